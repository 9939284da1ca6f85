# exp: by hand (the exit text is printed to the console, like the board)
# exit: 1
print("start")
raise SystemExit("leaving with text")
