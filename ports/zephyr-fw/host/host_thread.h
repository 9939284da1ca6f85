// The host thread that runs the interpreter in the host programs.
#pragma once

#include <cstddef>

// The top (highest address) of the calling thread's stack; *size gets the stack's size.
void *host_thread_stack_top(size_t *size);
