# exit: 3
# args: a b
import sys
print("argv", sys.argv[1:], sys.argv[0].endswith(("exit_status.py", "exit_status.vty")))
try:
    sys.exit(5)
except SystemExit as e:
    print("SystemExit", e.args)
sys.exit(3)
print("not reached")
