// getpass: getpass(prompt="Password: ", stream=None) writes the prompt and reads a line
// from the console (sys.stdin) without echoing it. Backspace removes a character,
// ctrl-C raises KeyboardInterrupt, ctrl-D on an empty line or the end of input EOFError.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// Prompts for a line of text and returns it as a string without echoing what is typed. The prompt
// goes to the given stream's write method, or to the console when stream is None, while input
// comes from sys.stdin in both cases. Bytes are read one at a time into a growing buffer, where
// control bytes edit the line, end it or raise.
vt_obj_t getpass_getpass(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    enum { ARG_prompt, ARG_stream };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_prompt, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_stream, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
    };
    vt_arg_val_t vals[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args, args, kw_args, VT_ARRAY_SIZE(allowed), allowed, vals);
    // None stands for the default prompt, so leaving the argument out and passing None explicitly
    // both give "Password: ".
    const char *prompt = vals[ARG_prompt].u_obj == vt_const_none ? "Password: " : vt_obj_str_get_str(vals[ARG_prompt].u_obj);
    vt_obj_t out = vals[ARG_stream].u_obj;
    if (out == vt_const_none) {
        vt_print_str(&vt_sys_stdout_print, prompt);
    } else {
        vt_obj_t write = vt_load_attr(out, VT_QSTR_write);
        vt_call_function_1(write, vt_obj_new_str_from_cstr(prompt));
    }
    vt_obj_t dest[2];
    vt_load_method_maybe(VT_OBJ_FROM_PTR(&vt_module_sys), VT_QSTR_stdin, dest);
    vt_obj_t in = dest[0];
    if (in == VT_OBJ_NULL || vt_get_stream(in) == nullptr) {
        vt_raise_msg(&vt_type_EOFError, nullptr);  // no console input
    }
    vstr_t line;
    vstr_init(&line, 16);
    for (;;) {
        byte c;
        int err;
        vt_uint_t n = vt_stream_rw(in, &c, 1, &err, VT_STREAM_RW_READ);
        if (n == VT_STREAM_ERROR) {
            vt_raise_OSError(err);
        }
        // Ctrl-D ends the input only while the line is empty; after other text it is added like an
        // ordinary byte.
        if (n == 0 || (c == 0x04 && line.len == 0)) {
            vt_raise_msg(&vt_type_EOFError, nullptr);
        }
        if (c == 0x03) {
            vt_print_str(&vt_sys_stdout_print, "\n");
            nlr_raise(vt_obj_new_exception(&vt_type_KeyboardInterrupt));
        }
        if (c == '\r' || c == '\n') {
            break;
        }
        // For "é", stored as C3 A9, the loop drops A9 and the step after it drops C3, so one key
        // press removes one character. On an empty line neither runs.
        if (c == 0x08 || c == 0x7f) {
            // Back one character (a UTF-8 sequence may be several bytes).
            while (line.len > 0 && utf8_is_cont_byte(static_cast<byte>(line.buf[line.len - 1]))) {
                line.len--;
            }
            if (line.len > 0) {
                line.len--;
            }
            continue;
        }
        vstr_add_byte(&line, c);
    }
    vt_print_str(&vt_sys_stdout_print, "\n");
    return vt_obj_new_str_from_vstr(&line);
}
VT_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

const vt_rom_map_elem_t getpass_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_getpass)},
    {VT_ROM_QSTR(VT_QSTR_getpass), VT_ROM_PTR(&getpass_getpass_obj)},
};
VT_DEFINE_CONST_DICT(getpass_module_globals, getpass_module_globals_table);

}  // namespace

// A const object at namespace scope is private to its file by default in C++; this declaration
// makes the module object visible to others.
extern const vt_obj_module_t vt_module_getpass;
const vt_obj_module_t vt_module_getpass = {{&vt_type_module}, VT_DICT_PTR(&getpass_module_globals)};
