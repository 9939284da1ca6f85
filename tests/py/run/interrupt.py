# exp: by hand (traceback form)
# exit: 130
# sigint: 2
print("looping")
n = 0
try:
    while True:
        n += 1
except KeyboardInterrupt:
    print("interrupted")
finally:
    print("finally runs")
raise KeyboardInterrupt("again")
