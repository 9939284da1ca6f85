// `ferrowick run [--root DIR] [--heap-start B] [--pystack B] [--ram B] [--cstack B]
// [--board FILE] [--trace-bus FILE] [--fail-alloc N] [--count-allocs] FILE [ARG...]`: one program
// in a fresh interpreter, with "/" being a host directory and the board file's devices attached.
// --fail-alloc makes the N-th heap or outer-heap allocation after start-up fail; --count-allocs
// prints how many there were ("allocations: N" on standard error), for sweeping N.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <zephyr/sys/reboot.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "extmod/vfs_hostdir.h"
#include "ports/zephyr-fw/host/devices/sim_device.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/tick.h"
#include "tools/host/host_commands.h"

// Runs one Python program in a new interpreter whose "/" is a host directory. The options are
// parsed and the paths resolved first; then the simulated board, the SIGINT thread and the reset
// handler start, followed by the heap, the stacks and the interpreter. The program runs once the
// root is mounted and sys.path and sys.argv are filled, and its result becomes the exit status. A
// reset takes another way out: its handler prints the reason and ends the process without
// returning. Both ways stop the board and report the allocation count.
extern bool vt_host_console_raw_line_ends;

namespace {

// parse_size refuses 0, so a 0 in ram, cstack or fail_alloc can only mean that the option was not
// given.
struct run_options_t {
    const char *root = nullptr;
    size_t heap_start = VT_DEFAULT_HEAP_START_SIZE;
    size_t pystack = VT_DEFAULT_PYSTACK_SIZE;
    size_t ram = 0;
    size_t cstack = 0;  // C-stack bytes the interpreter may use; 0: the host thread's
    const char *board = nullptr;      // board file of simulated devices
    const char *trace_bus = nullptr;  // bus trace file ("-": standard error)
    size_t fail_alloc = 0;
    bool count_allocs = false;
    const char *file = nullptr;
    int n_args = 0;
    char **args = nullptr;
};

int usage() {
    std::fprintf(stderr, "usage: ferrowick run [--root DIR] [--heap-start BYTES] [--pystack BYTES] [--ram BYTES] "
                         "[--cstack BYTES] [--board FILE] [--trace-bus FILE] [--fail-alloc N] [--count-allocs] "
                         "FILE [ARG...]\n");
    return 2;
}

// Takes a plain number from 1 to 0x7fffffff in decimal, hex or octal, with no k or m suffix. The
// upper limit also lets fail_alloc fit the uint32_t it is later cast to.
bool parse_size(const char *text, size_t *out) {
    char *end;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (*text == '\0' || *end != '\0' || v == 0 || v > 0x7fffffffULL) {
        return false;
    }
    *out = static_cast<size_t>(v);
    return true;
}

bool parse_options(int argc, char **argv, run_options_t *o) {
    int i = 0;
    // Options come in pairs of name and value. Parsing stops at the first argument that doesn't
    // start with "--", so options written after FILE reach the program untouched.
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
        const char *opt = argv[i];
        if (std::strcmp(opt, "--count-allocs") == 0) {
            o->count_allocs = true;
            // This option has no value: the step back by one and the loop's step of two move on by
            // a single argument.
            i--;
            continue;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const char *val = argv[i + 1];
        if (std::strcmp(opt, "--root") == 0) {
            o->root = val;
        } else if (std::strcmp(opt, "--heap-start") == 0) {
            if (!parse_size(val, &o->heap_start)) return false;
        } else if (std::strcmp(opt, "--pystack") == 0) {
            if (!parse_size(val, &o->pystack)) return false;
        } else if (std::strcmp(opt, "--ram") == 0) {
            if (!parse_size(val, &o->ram)) return false;
        } else if (std::strcmp(opt, "--cstack") == 0) {
            if (!parse_size(val, &o->cstack)) return false;
        } else if (std::strcmp(opt, "--board") == 0) {
            o->board = val;
        } else if (std::strcmp(opt, "--trace-bus") == 0) {
            o->trace_bus = val;
        } else if (std::strcmp(opt, "--fail-alloc") == 0) {
            if (!parse_size(val, &o->fail_alloc)) return false;
        } else {
            return false;
        }
    }
    if (i >= argc) {
        return false;
    }
    // For "--ram 65536 a.py x y", argc is 5 and i is 2, so the file is a.py and n_args is 2.
    o->file = argv[i];
    o->n_args = argc - i - 1;
    o->args = argv + i + 1;
    return true;
}

void *thread_stack_top(size_t *size) {
    pthread_attr_t attr;
    void *addr = nullptr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, size);
    pthread_attr_destroy(&attr);
    // pthread_attr_getstack gives the lowest address of the stack. The stack grows downwards, so
    // its top is that address plus the size.
    return static_cast<char *>(addr) + *size;
}

// SIGINT is taken by a thread of its own and delivered like the console's ctrl-C.
sigset_t sigint_set;

// Runs as an ordinary thread, so it may call functions that a signal handler could not. The
// interrupt is passed on only while the interrupt character is 3, the code of ctrl-C; otherwise
// the signal is swallowed. The wake-up lets a waiting main task notice it.
void *sigint_watcher(void *) {
    for (;;) {
        int sig;
        if (sigwait(&sigint_set, &sig) != 0) {
            continue;
        }
        if (vt_interrupt_char == 3) {
            vt_sched_keyboard_interrupt();
            port_wake_main_task();
        }
    }
    return nullptr;
}

void start_sigint_watcher() {
    sigemptyset(&sigint_set);
    sigaddset(&sigint_set, SIGINT);
    // Blocked before the thread is created, because a new thread inherits the mask and sigwait
    // needs the signal blocked. If it weren't, the default action could end the process.
    pthread_sigmask(SIG_BLOCK, &sigint_set, nullptr);
    pthread_t t;
    if (pthread_create(&t, nullptr, sigint_watcher, nullptr) == 0) {
        pthread_detach(t);
    }
}

// A reset (a fatal internal error) ends the host run with the safe-mode explanation.
bool count_allocs;  // --count-allocs, also for a run that ends in a reset

void report_allocations() {
    if (count_allocs) {
        std::fprintf(stderr, "allocations: %u\n", static_cast<unsigned>(vt_alloc_fail.count));
    }
    vt_alloc_fail_arm(0);
}

void reboot_handler(int type) {
    uint32_t w = port_get_saved_word();
    // The reason is kept in bits 8 to 15 of the saved word: 0x0300 gives reason 3.
    safe_mode_t reason = static_cast<safe_mode_t>((w >> 8) & 0xff);
    print_safe_mode_message(reason);
    sim_board_stop();
    report_allocations();
    // _Exit skips the exit handlers and the stdio flush, so buffered output has to be written out
    // by hand.
    std::fflush(nullptr);
    std::_Exit(1);
}

int exit_status(int result) {
    // Tested first because the low byte then carries the program's own exit code, which could
    // otherwise be mistaken for one of the results below.
    if (result & PYEXEC_FORCED_EXIT) {
        return result & 0xff;
    }
    if (result == PYEXEC_KEYBOARD_INTERRUPT) {
        return 130;
    }
    if (result == PYEXEC_EXCEPTION) {
        return 1;
    }
    return 0;
}

// The settings file is the root directory's settings.toml.
std::string settings_path;

bool host_settings_open(settings_file_t *file) {
    // A missing settings.toml gives a null handle and false. After a successful open the handle
    // belongs to the caller until host_settings_close.
    file->handle = std::fopen(settings_path.c_str(), "rb");
    return file->handle != nullptr;
}

size_t host_settings_read(settings_file_t *file, uint8_t *buf, size_t size) {
    return std::fread(buf, 1, size, static_cast<std::FILE *>(file->handle));
}

void host_settings_close(settings_file_t *file) { std::fclose(static_cast<std::FILE *>(file->handle)); }

const settings_file_ops_t host_settings_ops = {host_settings_open, host_settings_read, host_settings_close};

// The root directory and the program's path inside it ("" when it is outside).
bool locate(const run_options_t *o, std::string *root, std::string *inside) {
    char real_file[PATH_MAX];
    // realpath resolves links and "..", so the prefix comparison below works on the true locations
    // of both paths.
    if (realpath(o->file, real_file) == nullptr) {
        std::fprintf(stderr, "ferrowick run: can't open %s\n", o->file);
        return false;
    }
    char real_root[PATH_MAX];
    if (o->root != nullptr) {
        if (realpath(o->root, real_root) == nullptr) {
            std::fprintf(stderr, "ferrowick run: no directory %s\n", o->root);
            return false;
        }
    } else {
        // Without --root, the program's own directory is the root: "/srv/app/x.py" gives
        // "/srv/app". For "/x.py" the cut leaves an empty string, which is put right to "/".
        std::strcpy(real_root, real_file);
        *std::strrchr(real_root, '/') = '\0';
        if (real_root[0] == '\0') {
            std::strcpy(real_root, "/");
        }
    }
    *root = real_root;
    size_t n = std::strlen(real_root);
    // The root "/" already ends in the slash that the next test looks for, so it counts as length
    // 0.
    if (n == 1) {
        n = 0;
    }
    // The slash test stops a root "/srv/app" from matching "/srv/app2/x.py", where the character
    // after the prefix is "2". A file outside the root is refused.
    if (std::strncmp(real_file, real_root, n) != 0 || real_file[n] != '/') {
        std::fprintf(stderr, "ferrowick run: %s is not inside %s\n", o->file, real_root);
        return false;
    }
    *inside = real_file + n + 1;  // relative to "/", the current directory
    return true;
}

}  // namespace

int ferrowick_run_main(int argc, char **argv) {
    run_options_t o;
    if (!parse_options(argc, argv, &o)) {
        return usage();
    }
    std::string root, program;
    if (!locate(&o, &root, &program)) {
        return 1;
    }
    settings_path = root + "/settings.toml";
    settings_file_ops = &host_settings_ops;
    char board_error[300];
    if (!sim_board_start(o.board, o.trace_bus, board_error, sizeof(board_error))) {
        std::fprintf(stderr, "ferrowick run: %s\n", board_error);
        return 1;
    }
    start_sigint_watcher();
    host_set_reboot_handler(reboot_handler);
    vt_host_console_raw_line_ends = true;

    // The size has to be set before port_heap_init builds the heap.
    if (o.ram != 0) {
        port_heap_set_ram_size(o.ram);
    }
    port_heap_init();
    size_t stack_size;
    void *top = thread_stack_top(&stack_size);
    vt_stack_ctrl_init();
    vt_stack_set_top(top);
    // The host thread's stack less a margin for the C library; an unlimited stack rlimit
    // reports sizes the process could never map, so at most 8 MiB is counted.
    stack_size = stack_size < 8 * 1024 * 1024 ? stack_size : 8 * 1024 * 1024;
    // An 8 MiB stack leaves 8257536 bytes after the 128 KiB margin. At 256 KiB or less half is
    // kept instead, as the fixed margin would take too much or even underflow.
    size_t limit = stack_size > 256 * 1024 ? stack_size - 128 * 1024 : stack_size / 2;
    // --cstack can only lower the limit; a value at or above it is ignored.
    vt_stack_set_limit(o.cstack != 0 && o.cstack < limit ? o.cstack : limit);

    void *pystack = port_malloc(o.pystack, false);
    void *heap = port_malloc(o.heap_start, false);
    if (pystack == nullptr || heap == nullptr) {
        std::fprintf(stderr, "ferrowick run: not enough RAM for the heap and the Python stack\n");
        return 1;
    }
    vt_pystack_init(pystack, static_cast<char *>(pystack) + o.pystack);
    gc_init(heap, static_cast<char *>(heap) + o.heap_start);
    vt_init();
    count_allocs = o.count_allocs;
    // Armed after vt_init, so that N counts from the program's set-up and not from the
    // interpreter's start.
    vt_alloc_fail_arm(static_cast<uint32_t>(o.fail_alloc));

    // Volatile, so that the value survives the non-local jump back into nlr_push. The initial
    // value makes a failed set-up exit with 1.
    volatile int result = PYEXEC_EXCEPTION;
    nlr_buf_t nlr;
    // nlr_push returns 0 at first and non-zero when an exception in the set-up jumps back here,
    // with the exception in nlr.ret_val.
    if (nlr_push(&nlr) == 0) {
        vt_obj_t fs = vt_vfs_hostdir_new(root.c_str());
        vt_vfs_hostdir_mount_root(fs);
        vt_vfs_reader_install();
        vt_obj_t path = VT_STATE_VM(sys_mutable)[VT_SYS_MUTABLE_PATH];
        vt_obj_list_append(path, vt_obj_new_str_from_cstr("/"));
        vt_obj_list_append(path, vt_obj_new_str_from_cstr("/lib"));
        vt_obj_t argv_list = VT_OBJ_FROM_PTR(&VT_STATE_VM(vt_sys_argv_obj));
        vt_obj_list_append(argv_list, vt_obj_new_str_from_cstr(o.file));
        for (int i = 0; i < o.n_args; i++) {
            vt_obj_list_append(argv_list, vt_obj_new_str_from_cstr(o.args[i]));
        }
        // The guard covers the set-up only and is removed before the program starts; the program's
        // own exceptions come back through the result of pyexec_file.
        nlr_pop();
        result = pyexec_file(program.c_str(), &_exec_result);
    } else {
        vt_obj_print_exception(&vt_plat_print, VT_OBJ_FROM_PTR(nlr.ret_val));
    }

    // The interpreter and the collector are shut down before the memory they work in is freed.
    vt_deinit();
    gc_deinit();
    port_free(heap);
    port_free(pystack);
    sim_board_stop();
    report_allocations();
    std::fflush(nullptr);
    return exit_status(result);
}
