/* Runs one command and reports its wall time, CPU time and peak memory.
 *
 * bench/run starts the programs through this small launcher rather than
 * directly: a child forked by a large process (the Python runner) starts with
 * the parent's resident set, and the kernel keeps that figure as the child's
 * peak, so the ru_maxrss of a program started straight from the runner would
 * never be below the runner's own size. Forked from this small process, the
 * child's peak is its own.
 *
 * usage: rss_exec REPORT_FILE COMMAND [ARG...]
 * Writes "wall_ns maxrss_kb utime_us stime_us status" to REPORT_FILE, where
 * status is the exit code, or 128 + the signal number; exits with that status.
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: rss_exec REPORT_FILE COMMAND [ARG...]\n");
        return 2;
    }
    long long start = now_ns();
    pid_t pid = fork();
    if (pid < 0) {
        perror("rss_exec: fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        perror("rss_exec: exec");
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    while (wait4(pid, &status, 0, &ru) < 0) {
    }
    long long wall = now_ns() - start;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE *f = fopen(argv[1], "w");
    if (f == NULL) {
        perror("rss_exec: report");
        return 2;
    }
    fprintf(f, "%lld %ld %lld %lld %d\n", wall, ru.ru_maxrss,
            (long long)ru.ru_utime.tv_sec * 1000000 + ru.ru_utime.tv_usec,
            (long long)ru.ru_stime.tv_sec * 1000000 + ru.ru_stime.tv_usec, code);
    fclose(f);
    return code;
}
