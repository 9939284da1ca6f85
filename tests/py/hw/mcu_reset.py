# exit: 1
# microcontroller.reset() flushes the drive and reboots: the program ends there
# (the host run ends with status 1, without a safe-mode explanation).
import microcontroller
print("resetting")
microcontroller.reset()
print("not reached")
