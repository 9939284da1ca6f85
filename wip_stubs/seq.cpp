// Weak stand-ins the integer and sequence types need from others.
