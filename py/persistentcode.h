// Precompiled files (.vty): the loader the import system and the run cycle use, and
// the saver of vty-cross.
#pragma once

#include "py/compile.h"
#include "py/reader.h"

// Header bytes of the format.
constexpr byte VT_PERSISTENT_MAGIC = 'F';
constexpr byte VT_PERSISTENT_FOREIGN_MAGIC = 'V';
constexpr byte VT_PERSISTENT_VERSION = 6;
constexpr byte VT_PERSISTENT_SUB_VERSION = 3;
constexpr byte VT_NATIVE_ARCH_NONE = 0;

// Constant-object kinds.
enum : byte {
    VT_PERSISTENT_OBJ_NONE = 1,
    VT_PERSISTENT_OBJ_FALSE = 2,
    VT_PERSISTENT_OBJ_TRUE = 3,
    VT_PERSISTENT_OBJ_ELLIPSIS = 4,
    VT_PERSISTENT_OBJ_STR = 5,
    VT_PERSISTENT_OBJ_BYTES = 6,
    VT_PERSISTENT_OBJ_INT = 7,
    VT_PERSISTENT_OBJ_FLOAT = 8,
    VT_PERSISTENT_OBJ_COMPLEX = 9,
    VT_PERSISTENT_OBJ_TUPLE = 10,
};

// Load a file's raw code tree and constant tables into cm (cm->context must be set,
// its module part filled). The reader is closed in every case. Raises ValueError for a
// refused file, OSError, MemoryError.
void vt_raw_code_load(vt_reader_t *reader, vt_compiled_module_t *cm);
void vt_raw_code_load_file(qstr filename, vt_compiled_module_t *cm);
void vt_raw_code_load_mem(const byte *buf, size_t len, vt_compiled_module_t *cm);

// Write a compiled module in the format through print (vty-cross). The constant
// tables' sizes are those the compiler recorded. May raise.
void vt_raw_code_save(const vt_compiled_module_t *cm, const vt_print_t *print);
