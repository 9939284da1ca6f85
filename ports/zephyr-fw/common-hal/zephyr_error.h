// Operating-system status codes reaching Python.
#pragma once

// 0 returns. Otherwise writes the errno's name (or "Zephyr error %d") to the
// operating system's log and raises OSError(-err). May raise.
void raise_zephyr_error(int err);
