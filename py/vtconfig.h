// Build-time configuration of the interpreter core: word sizes and the feature set.
#pragma once

#include <cstddef>
#include <cstdint>

// The object word, and integers of the same width.
typedef intptr_t vt_int_t;
typedef uintptr_t vt_uint_t;
typedef int64_t vt_longint_impl_t;
typedef float vt_float_t;

static_assert(sizeof(void *) == 4, "the firmware is a 32-bit program: build with -m32");

#define VT_BYTES_PER_OBJ_WORD (sizeof(vt_uint_t))
#define VT_BITS_PER_BYTE (8)
#define VT_OBJ_WORD_MSBIT_HIGH (((vt_uint_t)1) << (VT_BYTES_PER_OBJ_WORD * 8 - 1))

// Small integers are 31-bit signed values.
#define VT_SMALL_INT_MIN ((vt_int_t)(((vt_int_t)VT_OBJ_WORD_MSBIT_HIGH) >> 1))
#define VT_SMALL_INT_MAX ((vt_int_t)(~(VT_SMALL_INT_MIN)))
#define VT_SMALL_INT_FITS(n) ((((n) ^ ((n) << 1)) & VT_OBJ_WORD_MSBIT_HIGH) == 0)
#define VT_SMALL_INT_POSITIVE_MASK (~(VT_OBJ_WORD_MSBIT_HIGH | (VT_OBJ_WORD_MSBIT_HIGH >> 1)))

// Heap geometry.
#define VT_GC_BYTES_PER_BLOCK (16)
#define VT_GC_MARK_STACK_SIZE (64)

// Defaults the run cycle uses when settings.toml says nothing.
#define VT_DEFAULT_HEAP_START_SIZE (8192)
#define VT_DEFAULT_PYSTACK_SIZE (2048)

// Size of the RAM region behind the outer heap on the virtual board: what the
// RW612 leaves free after the operating system, its stacks and buffers are linked.
#define VT_PORT_HEAP_DEFAULT_SIZE (768 * 1024)

// Readline history depth.
#define VT_READLINE_HIST_SIZE (8)

// Maximum length of an interned string.
#define VT_MAX_QSTR_LEN (255)

// 1 when the address checker instruments this file (GCC says so with a macro, clang
// through __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define VT_ADDRESS_SANITIZER (1)
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_ADDRESS_SANITIZER (1)
#endif
#endif
#ifndef VT_ADDRESS_SANITIZER
#define VT_ADDRESS_SANITIZER (0)
#endif

// Run the code verifier on every code block the compiler emits and abort if it refuses
// one (Debug builds, unoptimised, and Sanitize builds; not Release).
#ifndef VT_VERIFY_COMPILED_CODE
#if !defined(__OPTIMIZE__) || VT_ADDRESS_SANITIZER
#define VT_VERIFY_COMPILED_CODE (1)
#else
#define VT_VERIFY_COMPILED_CODE (0)
#endif
#endif

#if VT_ADDRESS_SANITIZER
#define VT_NO_SANITIZE_ADDRESS __attribute__((no_sanitize_address))
#else
#define VT_NO_SANITIZE_ADDRESS
#endif

#define VT_NORETURN [[noreturn]]
#define VT_LIKELY(x) __builtin_expect(!!(x), 1)
#define VT_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define VT_ALWAYSINLINE __attribute__((always_inline)) inline
#define VT_NOINLINE __attribute__((noinline))
