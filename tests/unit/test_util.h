// Helpers shared by the unit tests: calling a method through the runtime and
// capturing what a piece of code writes to standard output.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "py/runtime.h"
#include "tests/unit/test_env.h"

namespace test_util {

// obj.name(args..., key=value...) through the runtime; kw holds key, value pairs.
inline vt_obj_t call_method(vt_obj_t obj, qstr name, std::vector<vt_obj_t> args, std::vector<vt_obj_t> kw = {}) {
    std::vector<vt_obj_t> a(2);
    vt_load_method(obj, name, a.data());
    a.insert(a.end(), args.begin(), args.end());
    a.insert(a.end(), kw.begin(), kw.end());
    return vt_call_method_n_kw(args.size(), kw.size() / 2, a.data());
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
