# exp: by hand (traceback form)
# exit: 130
print("interrupting")
raise KeyboardInterrupt("stop")
