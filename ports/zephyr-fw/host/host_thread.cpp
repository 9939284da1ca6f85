// The host thread that runs the interpreter in the host programs.
#include "ports/zephyr-fw/host/host_thread.h"

#include <pthread.h>

void *host_thread_stack_top(size_t *size) {
    pthread_attr_t attr;
    void *addr = nullptr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(addr) + *size;
}
