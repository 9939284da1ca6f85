// The program execution entry.
#include "shared/runtime/pyexec.h"

#include <cstring>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/vtprint.h"

// Runs a program from a file, a vstr or a reader and reduces the outcome to one return code.
// parse_compile_execute has compile_source turn the input into a module function, then calls it,
// all under one nlr handler, so errors from compiling and from running end in the same place.
// There the exception is sorted into exit, reload, interrupt or plain failure, and its details go
// into the caller's result. The interrupt character is switched on after compiling and off again
// on both ways out.
pyexec_result_t _exec_result = {0, VT_OBJ_NULL, -1, {0}};

// -1 equals no byte value, so it stands for no interrupt key.
volatile int vt_interrupt_char = -1;

void vt_hal_set_interrupt_char(int c) { vt_interrupt_char = c; }

namespace {

bool is_vty_name(const char *name) {
    size_t len = std::strlen(name);
    // The length test keeps name + len - 4 from pointing before the start of a short name.
    return len >= 4 && std::strcmp(name + len - 4, ".vty") == 0;
}

// The module function for the source, compiled with the current globals. May raise.
// *reader_taken is set once a reader source belongs to the lexer (which closes it).
vt_obj_t compile_source(const void *source, int input_kind, int exec_flags, volatile bool *reader_taken) {
    // The source is a C string only under the filename flag, so that is tested first. A
    // precompiled file needs no lexer or compiler: the loader gets cm to fill, and the function is
    // made from its raw code over the current globals.
    if ((exec_flags & EXEC_FLAG_SOURCE_IS_FILENAME) && is_vty_name(static_cast<const char *>(source))) {
        qstr name = qstr_from_str(static_cast<const char *>(source));
        vt_module_context_t *context = m_new0(vt_module_context_t, 1);
        context->module.base.type = &vt_type_module;
        context->module.globals = vt_globals_get();
        vt_compiled_module_t cm = {nullptr, context};
        vt_raw_code_load_file(name, &cm);
        vt_store_global(VT_QSTR___file__, VT_OBJ_NEW_QSTR(name));
        return vt_make_function_from_proto_fun(cm.raw_code, context, nullptr);
    }
    vt_lexer_t *lex;
    if (exec_flags & EXEC_FLAG_SOURCE_IS_VSTR) {
        const vstr_t *vstr = static_cast<const vstr_t *>(source);
        lex = vt_lexer_new_from_str_len(VT_QSTR__lt_stdin_gt_, vstr->buf, vstr->len, 0);
    } else if (exec_flags & EXEC_FLAG_SOURCE_IS_READER) {
        lex = vt_lexer_new(VT_QSTR__lt_stdin_gt_, *static_cast<const vt_reader_t *>(source));
        *reader_taken = true;
    } else {
        lex = vt_lexer_new_from_file(qstr_from_str(static_cast<const char *>(source)));
    }
    qstr source_name = lex->source_name;
    if (input_kind == VT_PARSE_FILE_INPUT) {
        vt_store_global(VT_QSTR___file__, VT_OBJ_NEW_QSTR(source_name));
    }
    vt_parse_tree_t tree = vt_parse(lex, static_cast<vt_parse_input_kind_t>(input_kind));
    vt_obj_t fun = vt_compile(&tree, source_name, (exec_flags & EXEC_FLAG_IS_REPL) != 0);
    // Parsing and compiling leave garbage behind; collecting it now gives the program that memory
    // back before it starts.
    if (input_kind == VT_PARSE_FILE_INPUT) {
        gc_collect();
    }
    return fun;
}

void write_eot() { vt_hal_stdout_tx_strn("\x04", 1); }

// None gives 0 and an integer its low byte, so 256 becomes 0 and -1 becomes 255. Any other value
// is printed as a message and gives 1.
int system_exit_result(vt_obj_t exc) {
    vt_obj_t value = vt_obj_exception_get_value(exc);
    int status;
    if (value == vt_const_none) {
        status = 0;
    } else if (vt_obj_is_int(value)) {
        status = static_cast<int>(vt_obj_get_int_truncated(value));
    } else {
        vt_obj_print_helper(&vt_plat_print, value, PRINT_STR);
        vt_print_str(&vt_plat_print, "\n");
        status = 1;
    }
    // An exit status is one byte wide; wider values keep their low byte.
    return PYEXEC_FORCED_EXIT | (status & 0xff);
}

void record_exception(pyexec_result_t *result, vt_obj_t exc) {
    result->exception = exc;
    result->exception_line = -1;
    if (!vt_obj_is_exception_instance(exc)) {
        return;
    }
    size_t n;
    size_t *values;
    vt_obj_exception_get_traceback(exc, &n, &values);
    // values[0] is the file name as a qstr and values[1] the line. With fewer than three values
    // there is no position, and the line stays -1.
    if (n >= 3) {
        result->exception_line = static_cast<int>(values[1]);
        const char *file = qstr_str(values[0]);
        std::strncpy(result->exception_filename, file, sizeof(result->exception_filename) - 1);
        // strncpy writes no terminator when the name fills the space, so the last byte is set by
        // hand.
        result->exception_filename[sizeof(result->exception_filename) - 1] = '\0';
    }
}

}  // namespace

int parse_compile_execute(const void *source, int input_kind, int exec_flags, pyexec_result_t *result) {
    // volatile because it changes between nlr_push and a possible jump back to it; an ordinary
    // local could then hold a stale value in the handler.
    volatile bool reader_taken = false;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_obj_t module_fun = compile_source(source, input_kind, exec_flags, &reader_taken);
        if (!(exec_flags & EXEC_FLAG_NO_INTERRUPT)) {
            vt_hal_set_interrupt_char(3);
        }
        if (module_fun != VT_OBJ_NULL) {
            vt_call_function_0(module_fun);
        }
        vt_hal_set_interrupt_char(-1);
        // Something that arrived after the code finished is raised here.
        vt_handle_pending(true);
        // The handler stays in place until here, so an exception raised by vt_handle_pending also
        // reaches the code below.
        nlr_pop();
        // A normal end sends both 0x04 bytes together. After an exception, whatever is printed
        // about it goes between the two, so the receiver can tell output from error text.
        if (exec_flags & EXEC_FLAG_PRINT_EOF) {
            write_eot();
            write_eot();
        }
        if (result != nullptr) {
            result->return_code = PYEXEC_NORMAL;
        }
        return PYEXEC_NORMAL;
    }

    vt_obj_t exc = VT_OBJ_FROM_PTR(nlr.ret_val);
    // Switched off before the pending work is dropped, so that ctrl-C does not queue another
    // interrupt during the handling.
    vt_hal_set_interrupt_char(-1);
    // Anything pending now is discarded.
    vt_handle_pending(false);
    // A reader the lexer took is closed with the lexer; closing it twice would free twice.
    if ((exec_flags & EXEC_FLAG_SOURCE_IS_READER) && !reader_taken) {
        const vt_reader_t *reader = static_cast<const vt_reader_t *>(source);
        reader->close(reader->data);
    }
    if (exec_flags & EXEC_FLAG_PRINT_EOF) {
        write_eot();
    }
    int ret;
    // Exit and reload are requests rather than errors, so neither prints a traceback. The reload
    // test accepts the VM's own exception object as well as anything matching the type.
    if (vt_obj_exception_match(exc, VT_OBJ_FROM_PTR(&vt_type_SystemExit))) {
        ret = system_exit_result(exc);
    } else if (exc == VT_OBJ_FROM_PTR(&VT_STATE_VM(vt_reload_exception)) ||
               vt_obj_exception_match(exc, VT_OBJ_FROM_PTR(&vt_type_ReloadException))) {
        ret = PYEXEC_RELOAD;
    } else {
        vt_obj_print_exception(&vt_plat_print, exc);
        ret = vt_obj_exception_match(exc, VT_OBJ_FROM_PTR(&vt_type_KeyboardInterrupt)) ? PYEXEC_KEYBOARD_INTERRUPT
                                                                                        : PYEXEC_EXCEPTION;
    }
    // The exception fields are written on this path only; a normal end sets just return_code.
    if (result != nullptr) {
        result->return_code = ret;
        record_exception(result, exc);
    }
    if (exec_flags & EXEC_FLAG_PRINT_EOF) {
        write_eot();
    }
    return ret;
}

// Passes neither the end-marker flag nor EXEC_FLAG_NO_INTERRUPT, so no 0x04 is sent and ctrl-C can
// stop the program. A name ending in .vty is loaded precompiled.
int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, VT_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_FILENAME, result);
}
