# exp: by hand (the safe-mode explanation the reset prints)
# exit: 1
# An enable without its disable is a fatal programming error: safe mode.
import microcontroller
microcontroller.disable_interrupts()
microcontroller.enable_interrupts()
print("one pair is fine")
microcontroller.enable_interrupts()
print("not reached")
