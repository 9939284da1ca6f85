# exp: by hand (traceback form)
# exit: 130
# sigint: 0.5
print("looping")
n = 0
try:
    while True:
        n += 1
finally:
    print("finally runs")
