// A fresh interpreter for unit tests: outer heap, first heap area, Python stack,
// C-stack limit, then vt_init(). Use the fixture, or vt_test_start/stop directly.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "py/obj.h"

struct vt_test_options_t {
    size_t heap_bytes = 64 * 1024;
    size_t pystack_bytes = 2048;
};

void vt_test_start(const vt_test_options_t &opts = {});
void vt_test_stop();

// Runs fn inside a handler; returns the raised exception object, or VT_OBJ_NULL.
template <typename F>
vt_obj_t vt_test_catch(F &&fn);

// Text that an object prints as (kind PRINT_STR by default).
std::string vt_test_print(vt_obj_t o, vt_print_kind_t kind = PRINT_STR);
// Type name and message of an exception, "TypeError: text".
std::string vt_test_exception_text(vt_obj_t exc);
// Expand a message text.
std::string vt_test_message(const compressed_string_t *text);

class VtTest : public ::testing::Test {
protected:
    void SetUp() override { vt_test_start(); }
    void TearDown() override { vt_test_stop(); }
};

// Kernel time simulated for the test: sleeps and timeouts take no real time and
// nothing runs late on a loaded machine.
void vt_test_virtual_clock(bool on);

class VirtualClockTest : public ::testing::Test {
protected:
    void SetUp() override { vt_test_virtual_clock(true); }
    void TearDown() override { vt_test_virtual_clock(false); }
};

#include "py/nlr.h"

template <typename F>
vt_obj_t vt_test_catch(F &&fn) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fn();
        nlr_pop();
        return VT_OBJ_NULL;
    }
    return VT_OBJ_FROM_PTR(nlr.ret_val);
}

// Expect fn to raise an exception of exactly this type with this message.
#define EXPECT_RAISES(fn, exc_type, text)                                                  \
    do {                                                                                   \
        vt_obj_t exc_ = vt_test_catch(fn);                                                 \
        ASSERT_NE(exc_, VT_OBJ_NULL) << "nothing was raised";                              \
        EXPECT_EQ(vt_obj_get_type(exc_), &(exc_type)) << vt_test_exception_text(exc_);     \
        EXPECT_EQ(vt_test_exception_text(exc_), (text));                                   \
    } while (0)
