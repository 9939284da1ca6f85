// Time points and timeouts of the virtual board (declared with the kernel).
#pragma once
#include <zephyr/kernel.h>
