# microcontroller: cpu, the enumerations, delay_us, interrupt nesting, on_next_reset.
import microcontroller
from microcontroller import ResetReason, RunMode

cpu = microcontroller.cpu
print(type(cpu).__name__, cpu.frequency, cpu.temperature, cpu.voltage)
print(cpu.reset_reason, cpu.reset_reason is ResetReason.UNKNOWN)
uid = cpu.uid
print(type(uid).__name__, len(uid), uid[:12], uid[16:] == bytearray(16), cpu.uid is not uid)
for name in ("frequency", "reset_reason", "temperature", "uid", "voltage"):
    try:
        setattr(cpu, name, 1)
        print("set", name)
    except AttributeError:
        pass
print(microcontroller.nvm, microcontroller.watchdog)
print([k for k in ResetReason.__dict__], ResetReason.RESCUE_DEBUG)
print([k for k in RunMode.__dict__], RunMode.SAFE_MODE, RunMode.NORMAL is RunMode.NORMAL)
try:
    RunMode()
except TypeError:
    print("RunMode has no constructor")
try:
    microcontroller.Processor()
except TypeError:
    print("Processor has no constructor")

print(microcontroller.delay_us(1000), microcontroller.delay_us(True))
try:
    microcontroller.delay_us("1")
except TypeError as e:
    print("TypeError", e)

# Nesting: only the outermost pair locks and unlocks.
microcontroller.disable_interrupts()
microcontroller.disable_interrupts()
microcontroller.enable_interrupts()
microcontroller.enable_interrupts()
print("balanced")

for mode in (RunMode.UF2, RunMode.NORMAL, RunMode.BOOTLOADER):
    print(microcontroller.on_next_reset(mode))
for bad in (0, None, "SAFE_MODE"):
    try:
        microcontroller.on_next_reset(bad)
    except ValueError as e:
        print("ValueError", e)
