// Helpers of the str, bytes and formatting tests: building argument values,
// calling a method by name, and reading results as their repr text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "py/objstr.h"
#include "py/runtime.h"
#include "tests/unit/test_env.h"

namespace str_test {

// An argument described without heap objects, so a table of them can live
// outside the collected heap.
struct arg_t {
    char kind;  // s str, b bytes, i int, f float, y bool, n None; t tuple and l list of str (of bytes when asked)
    std::vector<std::string> parts;
    vt_int_t i;
    vt_float_t f = 0;
};

inline arg_t S(const std::string &s) { return {'s', {s}, 0}; }
inline arg_t B(const std::string &s) { return {'b', {s}, 0}; }
inline arg_t I(vt_int_t i) { return {'i', {}, i}; }
inline arg_t F(vt_float_t f) { return {'f', {}, 0, f}; }
inline arg_t Y(bool b) { return {'y', {}, b}; }
inline arg_t N() { return {'n', {}, 0}; }
inline arg_t T(std::vector<std::string> p) { return {'t', std::move(p), 0}; }
inline arg_t L(std::vector<std::string> p) { return {'l', std::move(p), 0}; }

// Views, not strings: a temporary string made for the call would outlive a raise.
inline vt_obj_t str(std::string_view s) { return vt_obj_new_str(s.data(), s.size()); }
inline vt_obj_t bytes(const std::string &s) {
    return vt_obj_new_bytes(reinterpret_cast<const byte *>(s.data()), s.size());
}

inline vt_obj_t make(const arg_t &a, bool bytes_items = false) {
    switch (a.kind) {
        case 's':
            return str(a.parts[0]);
        case 'b':
            return bytes(a.parts[0]);
        case 'i':
            return vt_obj_new_int(a.i);
        case 'n':
            return vt_const_none;
        case 'y':
            return vt_obj_new_bool(a.i);
        case 'f':
            return vt_obj_new_float(a.f);
        default: {
            vt_obj_t items[8];
            size_t n = a.parts.size();
            for (size_t k = 0; k < n && k < 8; ++k) {
                items[k] = bytes_items ? bytes(a.parts[k]) : str(a.parts[k]);
            }
            return a.kind == 't' ? vt_obj_new_tuple(n, items) : vt_obj_new_list(n, items);
        }
    }
}

// Calls self.name(*args) with the words on the C stack (seen by the collector).
inline vt_obj_t call(vt_obj_t self, const char *name, size_t n_args, const vt_obj_t *args, size_t n_kw = 0) {
    vt_obj_t dest[12];
    vt_load_method(self, qstr_from_str(name), dest);
    for (size_t k = 0; k < n_args + 2 * n_kw; ++k) {
        dest[2 + k] = args[k];
    }
    return vt_call_method_n_kw(n_args, n_kw, dest);
}

inline vt_obj_t call(vt_obj_t self, const char *name, std::initializer_list<vt_obj_t> args) {
    return call(self, name, args.size(), args.begin());
}

inline std::string repr(vt_obj_t o) { return vt_test_print(o, PRINT_REPR); }

// The plain text of the result, or "TypeName: message" of what was raised. The result
// is printed once the handler is gone: no string lives inside it.
template <typename F>
std::string text_outcome(F &&fn) {
    vt_obj_t result = VT_OBJ_NULL;
    vt_obj_t exc = vt_test_catch([&] { result = fn(); });
    return exc == VT_OBJ_NULL ? vt_test_print(result) : vt_test_exception_text(exc);
}

// The repr of the result, or "TypeName: message" of what was raised.
template <typename F>
std::string outcome(F &&fn) {
    vt_obj_t result = VT_OBJ_NULL;
    vt_obj_t exc = vt_test_catch([&] { result = fn(); });
    return exc == VT_OBJ_NULL ? repr(result) : vt_test_exception_text(exc);
}

// One row of a method table: self.method(*args) and the repr expected.
struct method_case_t {
    arg_t self;
    const char *method;
    std::vector<arg_t> args;
    const char *expected;  // repr of the result, from Python 3
};

// Runs a row; list and tuple arguments hold bytes when self is bytes.
inline std::string run_method_case(const method_case_t &c) {
    return outcome([&] {
        vt_obj_t args[8];
        bool bytes_items = c.self.kind == 'b';
        for (size_t k = 0; k < c.args.size(); ++k) {
            args[k] = make(c.args[k], bytes_items);
        }
        vt_obj_t self = make(c.self);
        return call(self, c.method, c.args.size(), args);
    });
}

template <size_t N>
void expect_method_cases(const method_case_t (&cases)[N]) {
    for (const method_case_t &c : cases) {
        SCOPED_TRACE(std::string(c.self.parts[0]) + "." + c.method);
        EXPECT_EQ(run_method_case(c), c.expected);
    }
}

}  // namespace str_test
