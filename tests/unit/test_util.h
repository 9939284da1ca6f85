// Helpers shared by the unit tests: calling a method through the runtime and
// capturing what a piece of code writes to standard output.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "py/runtime.h"
#include "tests/unit/test_env.h"

namespace test_util {

// Call arguments in a plain array: a raise skips destructors, so the call helpers keep
// no object that has one alive across a call.
struct call_args_t {
    static constexpr size_t MAX = 32;
    vt_obj_t items[MAX];
    size_t n;
};

// `skip` empty slots (vt_load_method fills two), then the items of a, then those of b.
inline call_args_t call_args(size_t skip, std::initializer_list<vt_obj_t> a, std::initializer_list<vt_obj_t> b = {}) {
    call_args_t r;
    r.n = 0;
    if (skip + a.size() + b.size() > call_args_t::MAX) {
        ADD_FAILURE() << "more call arguments than call_args_t holds";
        return r;
    }
    for (; r.n < skip; r.n++) {
        r.items[r.n] = VT_OBJ_NULL;
    }
    for (vt_obj_t o : a) {
        r.items[r.n++] = o;
    }
    for (vt_obj_t o : b) {
        r.items[r.n++] = o;
    }
    return r;
}

// fun(pos..., key=value...); kw holds key, value pairs.
inline vt_obj_t call_function(vt_obj_t fun, std::initializer_list<vt_obj_t> pos,
                              std::initializer_list<vt_obj_t> kw = {}) {
    call_args_t a = call_args(0, pos, kw);
    return vt_call_function_n_kw(fun, pos.size(), kw.size() / 2, a.items);
}

// obj.name(args..., key=value...) through the runtime.
inline vt_obj_t call_method(vt_obj_t obj, qstr name, std::initializer_list<vt_obj_t> args,
                            std::initializer_list<vt_obj_t> kw = {}) {
    call_args_t a = call_args(2, args, kw);
    vt_load_method(obj, name, a.items);
    return vt_call_method_n_kw(args.size(), kw.size() / 2, a.items);
}

// What fn writes to standard output (through stdio or the file descriptor).
template <typename F>
std::string capture_stdout(F &&fn) {
    std::fflush(stdout);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    int saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    fn();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    return out;
}

}  // namespace test_util
