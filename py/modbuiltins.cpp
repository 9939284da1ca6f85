// The builtins module: the built-in functions, types, singletons and exceptions
// that every name lookup falls back to.
#include <cmath>

#include "extmod/vfs.h"
#include "py/lexer.h"
#include "py/objint_format.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "py/stream.h"

// The import statement's function (py/builtinimport.cpp).
extern const vt_obj_fun_builtin_var_t vt_builtin___import___obj;
// The console's line input for input(): false at the end of input. May raise.
// (A weak stand-in in wip_stubs/builtins.cpp until the console has one.)
bool vt_console_input_line(vstr_t *line);

// ---- __repl_print__ ----

static vt_obj_t builtin___repl_print__(vt_obj_t o) {
    // A None result prints nothing and leaves the name _ as it was, so a statement such as a call
    // to print() at the prompt does not wipe the last value. Printing comes before storing: if the
    // object's repr raises, _ still holds the previous result.
    if (o != vt_const_none) {
        vt_obj_print_helper(&vt_sys_stdout_print, o, PRINT_REPR);
        vt_print_str(&vt_sys_stdout_print, "\n");
        // The builtins table at the end is constant, so _ goes into a separate override dict, made
        // on first use with room for one entry. The pointer is stored in the VM state before the
        // dict is written to, and later results replace the value under the same key.
        if (VT_STATE_VM(vt_module_builtins_override_dict) == nullptr) {
            VT_STATE_VM(vt_module_builtins_override_dict) = VT_OBJ_TO_PTR<vt_obj_dict_t>(vt_obj_new_dict(1));
        }
        vt_obj_dict_store(VT_OBJ_FROM_PTR(VT_STATE_VM(vt_module_builtins_override_dict)), VT_OBJ_NEW_QSTR(VT_QSTR__),
                          o);
    }
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_1(vt_builtin___repl_print___obj, builtin___repl_print__);

// ---- Simple operations ----

static vt_obj_t builtin_abs(vt_obj_t o) { return vt_unary_op(VT_UNARY_OP_ABS, o); }
static VT_DEFINE_CONST_FUN_OBJ_1(vt_builtin_abs_obj, builtin_abs);

// Shared loop of all() and any(): want is the truth value that settles the answer early. all()
// passes false, so the first false item returns False; any() passes true, so the first true item
// returns True. If the iterator runs out the answer is the opposite of want, which makes all([])
// True and any([]) False. Items after the deciding one are not fetched.
static vt_obj_t builtin_all_any(vt_obj_t o, bool want) {
    vt_obj_iter_buf_t iter_buf;
    vt_obj_t iter = vt_getiter(o, &iter_buf);
    vt_obj_t item;
    while ((item = vt_iternext(iter)) != VT_OBJ_NULL) {
        if (vt_obj_is_true(item) == want) {
            return vt_obj_new_bool(want);
        }
    }
    return vt_obj_new_bool(!want);
}
static vt_obj_t builtin_all(vt_obj_t o) { return builtin_all_any(o, false); }
static VT_DEFINE_CONST_FUN_OBJ_1(vt_builtin_all_obj, builtin_all);
static vt_obj_t builtin_any(vt_obj_t o) { return builtin_all_any(o, true); }
static VT_DEFINE_CONST_FUN_OBJ_1(vt_builtin_any_obj, builtin_any);

// An integer in base 2, 8 or 16 with its prefix.
static vt_obj_t builtin_format_int(vt_obj_t o, int base, const char *prefix) {
    // A bool is turned into the small integer 0 or 1 first, so hex(True) gives 0x1. The test has
    // to come before the integer test, since the formatter below is meant to receive a plain
    // integer object.
    if (vt_obj_is_bool(o)) {
        o = VT_OBJ_NEW_SMALL_INT(o == vt_const_true);
    } else if (!vt_obj_is_int(o)) {
        o = vt_obj_new_int(vt_obj_get_int(o));  // raises for non-integers
    }
    // The formatter starts with this stack buffer and may replace buf with a larger one for long
    // integers, updating buf and buf_size. The returned offset is where the text begins inside the
    // buffer, so the text is at buf + at and not at buf.
    char stack_buf[48];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size;
    size_t at = vt_obj_int_formatted(&buf, &buf_size, &fmt_size, o, base, prefix, 'a', 0);
    vt_obj_t s = vt_obj_new_str(buf + at, fmt_size);
    // A changed pointer means the formatter allocated its own buffer, which this function then
    // owns. It is released only after the string has been made from it; freeing the stack buffer
    // must not happen, hence the comparison.
    if (buf != stack_buf) {
        m_free(buf);
    }
    return s;
}
static vt_obj_t builtin_bin(vt_obj_t o) { return builtin_format_int(o, 2, "0b"); }
static VT_DEFINE_CONST_FUN_OBJ_1(vt_builtin_bin_obj, builtin_bin);
static vt_obj_t builtin_hex(vt_obj_t o) { return builtin_format_int(o, 16, "0x"); }
static VT_DEFINE_CONST_FUN_OBJ_1(vt_builtin_hex_obj, builtin_hex);
static vt_obj_t builtin_oct(vt_obj_t o) { return builtin_format_int(o, 8, "0o"); }
static VT_DEFINE_CONST_FUN_OBJ_1(vt_builtin_oct_obj, builtin_oct);

static vt_obj_t builtin_callable(vt_obj_t o) { return vt_obj_new_bool(vt_obj_is_callable(o)); }
static VT_DEFINE_CONST_FUN_OBJ_1(vt_builtin_callable_obj, builtin_callable);

// ---- compile, eval, exec ----

static void builtin_restore_namespaces(void *ctx_in) {
    // The address registered with the jump callback is that of the callback member, and this cast
    // takes it for the whole context, so callback has to stay the first member of the struct.
    nlr_jump_callback_node_globals_locals_t *ctx = static_cast<nlr_jump_callback_node_globals_locals_t *>(ctx_in);
    vt_globals_set(ctx->globals);
    vt_locals_set(ctx->locals);
}

// Makes the lexer for compile(), eval() and exec() over the text of a str or bytes object; any
// other type raises TypeError. name is the source name given to the lexer, the caller's filename
// for compile() and a fixed one for eval() and exec().
static vt_lexer_t *builtin_source_lexer(vt_obj_t source, qstr name) {
    if (!vt_obj_is_str_or_bytes(source)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("can't convert %s to str"), vt_obj_get_type_str(source));
    }
    size_t len;
    const char *data = vt_obj_str_get_data(source, &len);
    return vt_lexer_new_from_str_len(name, data, len, 0);
}

// The mode string selects the grammar's start rule: exec for a whole file, eval for one
// expression, single for one interactive statement. Null namespaces go to the shared compile step,
// and the result can later be passed to eval() or exec(), which recognise it as a function.
// Arguments after the third are accepted but not read.
static vt_obj_t builtin_compile(size_t n_args, const vt_obj_t *args) {
    qstr filename = vt_obj_str_get_qstr(args[1]);
    qstr mode = vt_obj_str_get_qstr(args[2]);
    int kind;
    // Both sides are interned string numbers, so equality of the numbers is equality of the texts.
    // This is why mode is interned above instead of being compared as bytes.
    if (mode == VT_QSTR_exec) {
        kind = VT_PARSE_FILE_INPUT;
    } else if (mode == VT_QSTR_eval) {
        kind = VT_PARSE_EVAL_INPUT;
    } else if (mode == VT_QSTR_single) {
        kind = VT_PARSE_SINGLE_INPUT;
    } else {
        vt_raise_ValueError(VT_ERROR_TEXT("bad compile mode"));
    }
    return vt_parse_compile_execute(builtin_source_lexer(args[0], filename), kind, nullptr, nullptr);
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_builtin_compile_obj, 3, 6, builtin_compile);

// Checks that a namespace argument is a dict or ordered dict and returns the object itself, not a
// copy, so names that the executed code assigns appear in the caller's dict.
static vt_obj_dict_t *builtin_namespace_arg(vt_obj_t o) {
    if (!vt_obj_is_dict_or_ordereddict(o)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)VT_QSTR_globals,
                                (qstr)VT_QSTR_dict, vt_obj_get_type_qstr(o));
    }
    return VT_OBJ_TO_PTR<vt_obj_dict_t>(o);
}

// Common part of eval() and exec(). Namespaces default to the current ones. Giving only globals
// makes it serve as locals too; giving None for globals and a dict for locals keeps the current
// globals and replaces just the locals. The first argument is either a compiled function, run
// here, or source text, compiled and run by the shared helper.
static vt_obj_t builtin_eval_exec(size_t n_args, const vt_obj_t *args, int kind) {
    vt_obj_dict_t *globals = vt_globals_get();
    vt_obj_dict_t *locals = vt_locals_get();
    if (n_args > 1 && args[1] != vt_const_none) {
        globals = builtin_namespace_arg(args[1]);
        locals = globals;
    }
    if (n_args > 2 && args[2] != vt_const_none) {
        locals = builtin_namespace_arg(args[2]);
    }
    if (vt_obj_is_fun(args[0])) {
        // Compiled earlier by compile(): run it in the chosen namespaces.
        nlr_jump_callback_node_globals_locals_t ctx;
        // The current namespaces are saved and the restoring callback is registered before either
        // is switched. If the called code raises, the unwinding runs the callback, so the caller
        // does not continue in the wrong namespaces.
        ctx.globals = vt_globals_get();
        ctx.locals = vt_locals_get();
        nlr_push_jump_callback(&ctx.callback, builtin_restore_namespaces);
        vt_globals_set(globals);
        vt_locals_set(locals);
        vt_obj_t ret = vt_call_function_0(args[0]);
        // The argument true makes the pop also run the callback, so a normal return restores the
        // namespaces through the same path as an exception.
        nlr_pop_jump_callback(true);
        return ret;
    }
    return vt_parse_compile_execute(builtin_source_lexer(args[0], VT_QSTR__lt_string_gt_), kind, globals, locals);
}

static vt_obj_t builtin_eval(size_t n_args, const vt_obj_t *args) {
    return builtin_eval_exec(n_args, args, VT_PARSE_EVAL_INPUT);
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_builtin_eval_obj, 1, 3, builtin_eval);

static vt_obj_t builtin_exec(size_t n_args, const vt_obj_t *args) {
    // The value of the executed code is dropped: exec() returns None whatever the helper gives
    // back.
    builtin_eval_exec(n_args, args, VT_PARSE_FILE_INPUT);
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_builtin_exec_obj, 1, 3, builtin_exec);

// ---- chr, attributes, dir ----

static vt_obj_t builtin_chr(vt_obj_t o) {
    // Encodes the code point as UTF-8 by hand into at most four bytes. Each continuation byte
    // carries six bits under the prefix 0x80, and the first byte carries what is left under a
    // prefix that tells the length.
    vt_int_t c = vt_obj_get_int(o);
    if (c < 0 || c > 0x10ffff) {
        vt_raise_ValueError(VT_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    char buf[4];
    size_t len;
    if (c < 0x80) {
        buf[0] = static_cast<char>(c);
        len = 1;
    } else if (c < 0x800) {
        // Two bytes hold 11 bits. For 0xe9 the first is 0xc0 | 3 = 0xc3 and the second 0x80 | 0x29
        // = 0xa9.
        buf[0] = static_cast<char>(0xc0 | (c >> 6));
        buf[1] = static_cast<char>(0x80 | (c & 0x3f));
        len = 2;
    } else if (c < 0x10000) {
        // Three bytes hold 16 bits. For 0x20ac they are 0xe0 | 2 = 0xe2, 0x80 | 2 = 0x82 and 0x80
        // | 0x2c = 0xac.
        buf[0] = static_cast<char>(0xe0 | (c >> 12));
        buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        buf[2] = static_cast<char>(0x80 | (c & 0x3f));
        len = 3;
    } else {
        // Four bytes cover the rest up to 0x10ffff. For 0x1f600 they are 0xf0, 0x9f, 0x98 and
        // 0x80; the range check above keeps the first byte at 0xf4 or below.
        buf[0] = static_cast<char>(0xf0 | (c >> 18));
        buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        buf[3] = static_cast<char>(0x80 | (c & 0x3f));
        len = 4;
    }
    return vt_obj_new_str(buf, len);
}
static VT_DEFINE_CONST_FUN_OBJ_1(vt_builtin_chr_obj, builtin_chr);

// Attribute names are looked up by interned string number, so the name is interned here. The test
// comes first so that a bytes object or another type is refused with a message that speaks of
// attributes.
static qstr builtin_attr_name(vt_obj_t name) {
    if (!vt_obj_is_str(name)) {
        vt_raise_TypeError(VT_ERROR_TEXT("attribute name must be string"));
    }
    return vt_obj_str_get_qstr(name);
}

static vt_obj_t builtin_delattr(vt_obj_t o, vt_obj_t name) {
    // A null value is the request to delete: vt_store_attr serves both setattr() and delattr(). It
    // is not the same as storing None, which is an ordinary value.
    vt_store_attr(o, builtin_attr_name(name), VT_OBJ_NULL);
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_2(vt_builtin_delattr_obj, builtin_delattr);

static vt_obj_t builtin_setattr(vt_obj_t o, vt_obj_t name, vt_obj_t value) {
    vt_store_attr(o, builtin_attr_name(name), value);
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_3(vt_builtin_setattr_obj, builtin_setattr);

// The attribute, or VT_OBJ_NULL when reading it raised AttributeError; any
// other exception propagates. A plain miss is answered without building the
// AttributeError (and its message) that vt_load_attr would raise for it; an
// AttributeError raised by a getter or __getattr__ is still caught.
static vt_obj_t builtin_load_attr_or_null(vt_obj_t o, qstr attr) {
    // nlr_push returns 0 when the handler is set up, and control comes back here a second time
    // with a non-zero result if the lookup raises. The handler lives in this stack frame, so it
    // has to be popped before any normal return.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_obj_t dest[2];
        vt_load_method_maybe(o, attr, dest);
        nlr_pop();
        // A null first word means the attribute is absent, and null is returned as it stands. A
        // null second word means a plain value with no self to bind. When both are set the lookup
        // found a method and its self, which are joined below into one bound object, since the
        // caller wants a single value.
        if (dest[0] == VT_OBJ_NULL || dest[1] == VT_OBJ_NULL) {
            return dest[0];
        }
        return vt_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (vt_obj_exception_match(VT_OBJ_FROM_PTR(nlr.ret_val), VT_OBJ_FROM_PTR(&vt_type_AttributeError))) {
        return VT_OBJ_NULL;
    }
    // The exception was not an AttributeError, so it is raised again for the next outer handler.
    nlr_jump(nlr.ret_val);
}

// With two arguments a missing attribute raises through vt_load_attr. With three, the lookup that
// returns null on a miss is used, so an attribute whose value is None is still returned as None
// and does not give way to the default.
static vt_obj_t builtin_getattr(size_t n_args, const vt_obj_t *args) {
    qstr attr = builtin_attr_name(args[1]);
    if (n_args == 2) {
        return vt_load_attr(args[0], attr);
    }
    vt_obj_t value = builtin_load_attr_or_null(args[0], attr);
    return value == VT_OBJ_NULL ? args[2] : value;
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_builtin_getattr_obj, 2, 3, builtin_getattr);

static vt_obj_t builtin_hasattr(vt_obj_t o, vt_obj_t name) {
    // The attribute is really read, so a property getter or __getattr__ runs, and an exception
    // other than AttributeError leaves hasattr(). An attribute that holds None counts as present.
    return vt_obj_new_bool(builtin_load_attr_or_null(o, builtin_attr_name(name)) != VT_OBJ_NULL);
}
static VT_DEFINE_CONST_FUN_OBJ_2(vt_builtin_hasattr_obj, builtin_hasattr);

static vt_obj_t builtin_dir(size_t n_args, const vt_obj_t *args) {
    vt_obj_t list = vt_obj_new_list(0, nullptr);
    if (n_args == 0) {
        vt_map_t *map = &vt_locals_get()->map;
        // The whole capacity is walked and unfilled slots are skipped, because a hashed table has
        // empty and deleted slots between its keys. The names come out in slot order and are not
        // sorted.
        for (size_t i = 0; i < map->alloc; ++i) {
            if (vt_map_slot_is_filled(map, i)) {
                vt_obj_list_append(list, map->table[i].key);
            }
        }
        return list;
    }
    // An object with its own __dir__ decides the result, and what that method returns is passed on
    // as it is.
    vt_obj_t dest[2];
    vt_load_method_maybe(args[0], VT_QSTR___dir__, dest);
    if (dest[0] != VT_OBJ_NULL) {
        return vt_call_method_n_kw(0, 0, dest);
    }
    // Otherwise the object is asked for each interned string in turn, and the names it answers to
    // are collected. The time taken grows with the number of interned strings in the system and
    // not with the size of the object. The total is read once, so strings interned during the walk
    // are not tried.
    size_t total = qstr_total();
    for (size_t q = 2; q < total; ++q) {
        // Both words are cleared on every round; a name that is not found would otherwise leave
        // the previous round's result in place and be listed by mistake.
        dest[0] = dest[1] = VT_OBJ_NULL;
        vt_load_method_protected(args[0], q, dest, true);
        if (dest[0] != VT_OBJ_NULL) {
            vt_obj_list_append(list, VT_OBJ_NEW_QSTR(q));
        }
    }
    return list;
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_builtin_dir_obj, 0, 1, builtin_dir);

static vt_obj_t builtin_divmod(vt_obj_t a, vt_obj_t b) { return vt_binary_op(VT_BINARY_OP_DIVMOD, a, b); }
static VT_DEFINE_CONST_FUN_OBJ_2(vt_builtin_divmod_obj, builtin_divmod);

static vt_obj_t builtin_globals() { return VT_OBJ_FROM_PTR(vt_globals_get()); }
static VT_DEFINE_CONST_FUN_OBJ_0(vt_builtin_globals_obj, builtin_globals);
static vt_obj_t builtin_locals() { return VT_OBJ_FROM_PTR(vt_locals_get()); }
static VT_DEFINE_CONST_FUN_OBJ_0(vt_builtin_locals_obj, builtin_locals);

static vt_obj_t builtin_hash(vt_obj_t o) { return vt_unary_op(VT_UNARY_OP_HASH, o); }
static VT_DEFINE_CONST_FUN_OBJ_1(vt_builtin_hash_obj, builtin_hash);

// ---- help ----

static const char builtin_help_text[] =
    "Welcome to Ferrowick, Python on the FRDM-RW612 board.\n"
    "\n"
    "Files on the board's drive run when it starts: boot.py once, then code.py.\n"
    "At the prompt, CTRL-C interrupts a program, CTRL-D reloads, CTRL-E enters paste mode.\n"
    "\n"
    "help(obj) lists the names an object offers; help('modules') lists the built-in modules.\n";

static vt_obj_t builtin_help(size_t n_args, const vt_obj_t *args) {
    const vt_print_t *print = &vt_sys_stdout_print;
    if (n_args == 0) {
        vt_print_str(print, builtin_help_text);
        return vt_const_none;
    }
    vt_obj_t o = args[0];
    // The argument is compared as a word with the interned string, which needs no call and is
    // false for objects of other kinds; those go on to the description of the object below.
    if (o == VT_OBJ_NEW_QSTR(VT_QSTR_modules)) {
        vt_print_str(print, "Built-in modules:\n");
        vt_module_print_builtin_names(print);
        vt_print_str(print, "Plus any modules on the filesystem\n");
        vt_map_t *map = &VT_STATE_VM(vt_loaded_modules_dict).map;
        vt_print_str(print, "Modules loaded so far:\n");
        // The loaded modules are kept in a map keyed by name, so its slots are walked in the same
        // way as in dir(), skipping the unfilled ones.
        for (size_t i = 0; i < map->alloc; ++i) {
            if (vt_map_slot_is_filled(map, i)) {
                vt_printf(print, "  %q\n", vt_obj_str_get_qstr(map->table[i].key));
            }
        }
        return vt_const_none;
    }
    vt_print_str(print, "object ");
    vt_obj_print_helper(print, o, PRINT_REPR);
    vt_printf(print, " is of type %q\n", vt_obj_get_type_qstr(o));
    // The names of a module, a type, or the object's type.
    const vt_obj_type_t *t = vt_obj_is_type(o, &vt_type_type) ? VT_OBJ_TO_PTR<vt_obj_type_t>(o) : vt_obj_get_type(o);
    // A module shows its globals; anything else shows the locals dict of the type chosen above, if
    // it has one. Only that one type is read, so names inherited from its bases are not listed.
    // With no map, the line about the object's type is all that is printed.
    vt_map_t *map = nullptr;
    if (vt_obj_is_type(o, &vt_type_module)) {
        map = &vt_obj_module_get_globals(o)->map;
    } else if (VT_OBJ_TYPE_HAS_SLOT(t, locals_dict)) {
        map = &VT_OBJ_TYPE_GET_SLOT(t, locals_dict)->map;
    }
    if (map != nullptr) {
        for (size_t i = 0; i < map->alloc; ++i) {
            if (vt_map_slot_is_filled(map, i)) {
                vt_print_str(print, "  ");
                vt_obj_print_helper(print, map->table[i].key, PRINT_STR);
                vt_print_str(print, " -- ");
                vt_obj_print_helper(print, map->table[i].value, PRINT_STR);
                vt_print_str(print, "\n");
            }
        }
    }
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_builtin_help_obj, 0, 1, builtin_help);

static vt_obj_t builtin_id(vt_obj_t o) { return vt_obj_id(o); }
static VT_DEFINE_CONST_FUN_OBJ_1(vt_builtin_id_obj, builtin_id);

// Prints the prompt, if given, with str() formatting and no newline, then reads a line into a
// growable buffer that starts at 16 bytes. An empty line gives an empty string, while the end of
// input raises EOFError.
static vt_obj_t builtin_input(size_t n_args, const vt_obj_t *args) {
    if (n_args == 1) {
        vt_obj_print_helper(&vt_sys_stdout_print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    if (!vt_console_input_line(&line)) {
        // The buffer is released before the exception is raised, because nlr_raise does not return
        // here.
        vstr_clear(&line);
        nlr_raise(vt_obj_new_exception(&vt_type_EOFError));
    }
    // Every trailing newline and carriage return is dropped by shortening the length, without
    // moving any bytes. For abc followed by CR and LF the length goes from 5 to 3.
    while (line.len > 0 && (line.buf[line.len - 1] == '\n' || line.buf[line.len - 1] == '\r')) {
        --line.len;
    }
    return vt_obj_new_str_from_vstr(&line);
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_builtin_input_obj, 0, 1, builtin_input);

// iter(callable, sentinel): calls until the result equals the sentinel.
struct builtin_call_iter_t {
    // The base has to come first, as in other objects, so that a pointer to the record can be used
    // as an object pointer. The other two words are object references taken from the arguments of
    // iter().
    vt_obj_base_t base;
    vt_obj_t fun;
    vt_obj_t sentinel;  // VT_OBJ_NULL once exhausted
};

// One step: calls the function with no arguments and returns its result, or null to end the
// iteration. The null sentinel is tested before the call, so once the sentinel value has been seen
// the function is not called again.
static vt_obj_t builtin_call_iter_iternext(vt_obj_t self_in) {
    builtin_call_iter_t *self = VT_OBJ_TO_PTR<builtin_call_iter_t>(self_in);
    if (self->sentinel == VT_OBJ_NULL) {
        return VT_OBJ_NULL;
    }
    // The pair has the layout of a method call, with a null second word because there is no self.
    // A null result from the step means the call ended the iteration itself.
    vt_obj_t call[2] = {self->fun, VT_OBJ_NULL};
    vt_obj_t value = vt_call_iter_step(0, call);
    if (value == VT_OBJ_NULL) {
        return VT_OBJ_NULL;
    }
    // The value equal to the sentinel is swallowed and not returned. Equality is that of ==, so a
    // type's own __eq__ takes part.
    if (vt_obj_equal(value, self->sentinel)) {
        self->sentinel = VT_OBJ_NULL;
        return VT_OBJ_NULL;
    }
    return value;
}

// The iter slot holds the step function itself, which the flag declares; the object is thus its
// own iterator.
VT_DEFINE_CONST_OBJ_TYPE(builtin_call_iter_type, VT_QSTR_callable_iterator, VT_TYPE_FLAG_ITER_NEXT,
    iter, builtin_call_iter_iternext);

static vt_obj_t builtin_iter(size_t n_args, const vt_obj_t *args) {
    if (n_args == 1) {
        // No stack buffer is offered here, unlike in the loops of all(), sum() and others: the
        // iterator is returned and outlives this call, so it must not live in this frame.
        return vt_getiter(args[0], nullptr);
    }
    builtin_call_iter_t *o = vt_obj_malloc(builtin_call_iter_t, &builtin_call_iter_type);
    o->fun = args[0];
    o->sentinel = args[1];
    return VT_OBJ_FROM_PTR(o);
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_builtin_iter_obj, 1, 2, builtin_iter);

static vt_obj_t builtin_len(vt_obj_t o) { return vt_obj_len(o); }
static VT_DEFINE_CONST_FUN_OBJ_1(vt_builtin_len_obj, builtin_len);

// ---- max, min ----

static vt_obj_t builtin_min_max(size_t n_args, const vt_obj_t *args, vt_map_t *kwargs, vt_binary_op_t op,
                                qstr name) {
    // Both options are keyword-only. The default of default is null and not None, so that
    // default=None can be told apart from no default at all.
    static const vt_arg_t allowed_args[] = {
        {VT_QSTR_key, VT_ARG_KW_ONLY | VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_default, VT_ARG_KW_ONLY | VT_ARG_OBJ, {.u_rom_obj = vt_rom_obj_t(VT_OBJ_NULL)}},
    };
    vt_arg_val_t vals[2];
    vt_arg_parse_all(0, nullptr, kwargs, VT_ARRAY_SIZE(allowed_args), allowed_args, vals);
    vt_obj_t key_fn = vals[0].u_obj;
    vt_obj_t default_value = vals[1].u_obj;
    vt_obj_t best = VT_OBJ_NULL;
    vt_obj_t best_key = VT_OBJ_NULL;
    // Takes one candidate. The key function is called once for each item, and its result is kept
    // beside the best item so it need not be computed again. For the first item best is null, and
    // the test stops before comparing with the unset best_key. For max of 3, 5, 5 the first 5
    // replaces 3, and the second does not replace the first, since 5 > 5 is false.
    auto consider = [&](vt_obj_t item) {
        vt_obj_t k = key_fn == vt_const_none ? item : vt_call_function_1(key_fn, item);
        // Strictly better only: the first of equal best items wins.
        if (best == VT_OBJ_NULL || vt_obj_is_true(vt_binary_op(op, k, best_key))) {
            best = item;
            best_key = k;
        }
    };
    // A single positional argument is taken as an iterable, several as the candidates themselves.
    // Only the first form can turn out empty, so only there does default have a use.
    if (n_args == 1) {
        vt_obj_iter_buf_t iter_buf;
        vt_obj_t iter = vt_getiter(args[0], &iter_buf);
        vt_obj_t item;
        while ((item = vt_iternext(iter)) != VT_OBJ_NULL) {
            consider(item);
        }
        // Null still in best means the iterator gave nothing. The given default is returned as it
        // is, without passing through the key function.
        if (best == VT_OBJ_NULL) {
            if (default_value == VT_OBJ_NULL) {
                vt_raise_ValueError(VT_ERROR_TEXT("arg is an empty sequence"));
            }
            return default_value;
        }
        return best;
    }
    // Several positional arguments always give a result, so a default could have no effect and is
    // refused. The name passed in serves only for this message.
    if (default_value != VT_OBJ_NULL) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("can't specify a default for %q() with multiple positional arguments"),
                                name);
    }
    for (size_t i = 0; i < n_args; ++i) {
        consider(args[i]);
    }
    return best;
}

static vt_obj_t builtin_max(size_t n_args, const vt_obj_t *args, vt_map_t *kwargs) {
    return builtin_min_max(n_args, args, kwargs, VT_BINARY_OP_MORE, VT_QSTR_max);
}
static VT_DEFINE_CONST_FUN_OBJ_KW(vt_builtin_max_obj, 1, builtin_max);

static vt_obj_t builtin_min(size_t n_args, const vt_obj_t *args, vt_map_t *kwargs) {
    return builtin_min_max(n_args, args, kwargs, VT_BINARY_OP_LESS, VT_QSTR_min);
}
static VT_DEFINE_CONST_FUN_OBJ_KW(vt_builtin_min_obj, 1, builtin_min);

// ---- next, ord, pow ----

static vt_obj_t builtin_next_1(vt_obj_t it) {
    vt_obj_t ret = vt_iternext(it);
    if (ret == VT_OBJ_NULL) {
        // vt_iternext reports the end as null and leaves the value of the StopIteration, such as a
        // generator's return value, in the thread state. It is read straight after the step,
        // before another iteration can change it.
        vt_obj_t arg = VT_STATE_THREAD(stop_iteration_arg);
        vt_raise_StopIteration(arg);
    }
    return ret;
}
// One argument: the runtime binds it as __next__ of native iterators.
extern const vt_obj_fun_builtin_fixed_t vt_builtin_next_obj;
// The extern declaration above gives this object external linkage; a const at namespace scope
// would otherwise be private to this unit. The table below does not use it: the name next maps to
// the object that also takes a default.
VT_DEFINE_CONST_FUN_OBJ_1(vt_builtin_next_obj, builtin_next_1);

static vt_obj_t builtin_next(size_t n_args, const vt_obj_t *args) {
    if (n_args == 1) {
        return builtin_next_1(args[0]);
    }
    // With a default, the end of the iteration gives that value instead of an exception.
    // Exceptions raised by the iterator itself still propagate.
    vt_obj_t ret = vt_iternext(args[0]);
    return ret == VT_OBJ_NULL ? args[1] : ret;
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_builtin_next_default_obj, 1, 2, builtin_next);

static vt_obj_t builtin_ord(vt_obj_t o) {
    size_t len;
    const byte *data;
    if (vt_obj_is_str(o)) {
        data = reinterpret_cast<const byte *>(vt_obj_str_get_data(o, &len));
        // Characters are counted, not bytes: a string holding only the code point 0xe9 has two
        // bytes but one character, and gives 233. On failure the character count replaces the byte
        // length, so the message states the length as Python code sees it.
        size_t chars = utf8_charlen(data, len);
        if (chars == 1) {
            return VT_OBJ_NEW_SMALL_INT(utf8_get_char(data));
        }
        len = chars;
    } else {
        // Other objects go through the buffer protocol, and here the length is in bytes: one byte
        // gives its value from 0 to 255. An object without a readable buffer is refused by the
        // conversion error.
        vt_buffer_info_t info;
        if (!vt_get_buffer(o, &info, VT_BUFFER_READ)) {
            vt_obj_str_bad_implicit_conversion(o);
        }
        data = static_cast<const byte *>(info.buf);
        len = info.len;
        if (len == 1) {
            return VT_OBJ_NEW_SMALL_INT(data[0]);
        }
    }
    vt_raise_TypeError_varg(VT_ERROR_TEXT("ord() expected a character, but string of length %d found"), (int)len);
}
static VT_DEFINE_CONST_FUN_OBJ_1(vt_builtin_ord_obj, builtin_ord);

static vt_obj_t builtin_pow(size_t n_args, const vt_obj_t *args) {
    // The third argument is admitted by the definition below so that it gets this specific error
    // and not a complaint about the argument count.
    if (n_args == 3) {
        vt_raise_NotImplementedError(VT_ERROR_TEXT("3-arg pow() not supported"));
    }
    return vt_binary_op(VT_BINARY_OP_POWER, args[0], args[1]);
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_builtin_pow_obj, 2, 3, builtin_pow);

// ---- print, repr ----

// Output through an object's write method: data points at {method, self, text}.
static void builtin_write_method_strn(void *data, const char *str, size_t len) {
    // The data pointer is the two-word pair that vt_load_method filled in builtin_print. The text
    // goes into a third word of a local array, so the pair is left unchanged for the next piece.
    // Each piece of output makes a new string and one call of the method, and the method's result
    // is not used.
    vt_obj_t *dest = static_cast<vt_obj_t *>(data);
    vt_obj_t args[3] = {dest[0], dest[1], vt_obj_new_str(str, len)};
    vt_call_method_n_kw(1, 0, args);
}

// Returns the text and length of sep or end, with None standing for the given default. The pointer
// leads into the string object's own data, which stays referenced through the parsed arguments
// while print() runs. An empty string is accepted and writes nothing.
static const char *builtin_text_arg(vt_obj_t o, const char *none_text, size_t *len) {
    if (o == vt_const_none) {
        *len = strlen(none_text);
        return none_text;
    }
    if (!vt_obj_is_str(o)) {
        vt_obj_str_bad_implicit_conversion(o);
    }
    return vt_obj_str_get_data(o, len);
}

static vt_obj_t builtin_print(size_t n_args, const vt_obj_t *args, vt_map_t *kwargs) {
    enum { ARG_sep, ARG_end, ARG_flush, ARG_file };
    static const vt_arg_t allowed_args[] = {
        {VT_QSTR_sep, VT_ARG_KW_ONLY | VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_end, VT_ARG_KW_ONLY | VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_flush, VT_ARG_KW_ONLY | VT_ARG_BOOL, {.u_bool = false}},
        {VT_QSTR_file, VT_ARG_KW_ONLY | VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
    };
    // The positional arguments are the objects to print and are not given to the parser, hence the
    // count of 0. Options are checked before any output, so a wrong sep or end raises with nothing
    // written.
    vt_arg_val_t vals[4];
    vt_arg_parse_all(0, nullptr, kwargs, VT_ARRAY_SIZE(allowed_args), allowed_args, vals);
    size_t sep_len, end_len;
    const char *sep = builtin_text_arg(vals[ARG_sep].u_obj, " ", &sep_len);
    const char *end = builtin_text_arg(vals[ARG_end].u_obj, "\n", &end_len);

    vt_obj_t file = vals[ARG_file].u_obj;
    vt_obj_t write_dest[2];
    vt_print_t print = vt_sys_stdout_print;
    const vt_stream_p_t *stream = nullptr;
    if (file != vt_const_none) {
        stream = vt_get_stream(file);
        // A native stream with a write function is written to directly. A type without a stream
        // protocol, or with one that cannot write, goes to the method lookup, which raises if
        // there is no write method. In that case print points at write_dest in this frame and must
        // not outlive the call.
        if (stream != nullptr && stream->write != nullptr) {
            print = vt_stream_print(file);
        } else {
            // Any object with a write method will do.
            stream = nullptr;
            vt_load_method(file, VT_QSTR_write, write_dest);
            print = vt_print_t{write_dest, builtin_write_method_strn};
        }
    }
    // The separator is written before each item except the first, so print() with no arguments
    // writes only end. Output goes out piece by piece: if an item's str() raises, the earlier
    // items have already been written.
    for (size_t i = 0; i < n_args; ++i) {
        if (i > 0) {
            print.print_strn(print.data, sep, sep_len);
        }
        vt_obj_print_helper(&print, args[i], PRINT_STR);
    }
    print.print_strn(print.data, end, end_len);
    // Flushing looks for a method named flush and does without it if the object has none. With no
    // file given, the option has no effect here.
    if (vals[ARG_flush].u_bool && file != vt_const_none) {
        if (stream != nullptr && stream->ioctl != nullptr) {
            vt_obj_t dest[2];
            vt_load_method_maybe(file, VT_QSTR_flush, dest);
            if (dest[0] != VT_OBJ_NULL) {
                vt_call_method_n_kw(0, 0, dest);
            }
        } else if (stream == nullptr) {
            vt_obj_t dest[2];
            vt_load_method_maybe(file, VT_QSTR_flush, dest);
            if (dest[0] != VT_OBJ_NULL) {
                vt_call_method_n_kw(0, 0, dest);
            }
        }
    }
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_KW(vt_builtin_print_obj, 0, builtin_print);

static vt_obj_t builtin_repr(vt_obj_t o) {
    vstr_t vstr;
    vt_print_t print;
    // The printer appends to the growable buffer, so the repr can have any length; 16 is just its
    // starting size.
    vstr_init_print(&vstr, 16, &print);
    vt_obj_print_helper(&print, o, PRINT_REPR);
    return vt_obj_new_str_from_utf8_vstr(&vstr);
}
static VT_DEFINE_CONST_FUN_OBJ_1(vt_builtin_repr_obj, builtin_repr);

// ---- round ----

// An integer rounded to a multiple of 10**digits (digits > 0), ties to the even multiple.
static vt_obj_t builtin_round_int(vt_obj_t x, vt_int_t digits) {
    // The arithmetic goes through the object operations and not machine integers, so it also holds
    // for integers and powers of ten too large for a word.
    vt_obj_t mult = vt_binary_op(VT_BINARY_OP_POWER, VT_OBJ_NEW_SMALL_INT(10), VT_OBJ_NEW_SMALL_INT(digits));
    // The Python modulo is never negative for a positive divisor, so down is the multiple at or
    // below x for negative x as well. For x = -25 and mult = 10, rem is 5 and down is -30.
    vt_obj_t rem = vt_binary_op(VT_BINARY_OP_MODULO, x, mult);  // 0 <= rem < mult
    vt_obj_t down = vt_binary_op(VT_BINARY_OP_SUBTRACT, x, rem);
    vt_obj_t twice = vt_binary_op(VT_BINARY_OP_MULTIPLY, rem, VT_OBJ_NEW_SMALL_INT(2));
    bool up;
    // Twice the remainder is compared with mult to avoid halving. On a tie the parity of down /
    // mult decides: 25 has down 20 and quotient 2, even, so it stays 20; 35 has quotient 3, odd,
    // and goes up to 40; -25 has quotient -3, odd, and goes up to -20.
    if (vt_obj_is_true(vt_binary_op(VT_BINARY_OP_EQUAL, twice, mult))) {
        vt_obj_t quot = vt_binary_op(VT_BINARY_OP_FLOOR_DIVIDE, down, mult);
        up = vt_obj_is_true(vt_binary_op(VT_BINARY_OP_AND, quot, VT_OBJ_NEW_SMALL_INT(1)));
    } else {
        up = vt_obj_is_true(vt_binary_op(VT_BINARY_OP_MORE, twice, mult));
    }
    return up ? vt_binary_op(VT_BINARY_OP_ADD, down, mult) : down;
}

// Integers, floats and other objects take separate paths. Passing None for the digits equals
// leaving them out for the built-in numbers, and a float then gives an int; with digits given it
// stays a float.
static vt_obj_t builtin_round(size_t n_args, const vt_obj_t *args) {
    vt_obj_t x = args[0];
    bool have_digits = n_args > 1 && args[1] != vt_const_none;
    if (vt_obj_is_int(x) || vt_obj_is_bool(x)) {
        if (vt_obj_is_bool(x)) {
            x = VT_OBJ_NEW_SMALL_INT(x == vt_const_true);
        }
        if (have_digits) {
            // Only negative digits change an integer: round(1234, -2) calls the helper with 2 and
            // gives 1200. Zero or positive digits return the integer as it is.
            vt_int_t digits = vt_obj_get_int(args[1]);
            if (digits < 0) {
                return builtin_round_int(x, -digits);
            }
        }
        return x;
    }
    if (vt_obj_is_float(x)) {
        vt_float_t f = vt_obj_float_get(x);
        if (!have_digits) {
            return vt_obj_new_int_from_float(std::nearbyint(f));  // ties to even
        }
        vt_int_t digits = vt_obj_get_int(args[1]);
        // Infinities, NaN and both zeros are returned unchanged, since scaling could not alter
        // them usefully. The digits are converted above this test, so a digits argument of the
        // wrong type raises even for these values.
        if (!std::isfinite(f) || f == 0) {
            return x;
        }
        // The scale is 10 to the absolute number of digits, and the direction is chosen by
        // multiplying or dividing. Negative powers such as 0.01 have no exact binary form, while
        // small whole powers of ten do, so this adds less error.
        vt_float_t scale = std::pow(vt_float_t(10), vt_float_t(digits < 0 ? -digits : digits));
        if (!std::isfinite(scale)) {
            // More digits than a float holds: unchanged; far left of its digits: zero.
            return digits > 0 ? x : vt_obj_new_float(std::copysign(vt_float_t(0), f));
        }
        vt_float_t scaled = digits < 0 ? f / scale : f * scale;
        // The product can overflow even when the scale is finite. The requested place then lies
        // beyond the digits the float carries, so the value is returned as it is.
        if (!std::isfinite(scaled)) {
            return x;
        }
        // nearbyint follows the current rounding mode, which by default sends ties to even.
        // round(1250.0, -2) scales to 12.5, rounds to 12 and gives 1200.0.
        vt_float_t r = std::nearbyint(scaled);
        r = digits < 0 ? r * scale : r / scale;
        // The sign of the input is kept even if the result is zero, so round(-0.04, 1) gives -0.0.
        return vt_obj_new_float(std::copysign(r, f));
    }
    // Other types answer through __round__. The third word leaves room for the digits after the
    // method and self, and they are passed on exactly as given, None included.
    vt_obj_t dest[3];
    vt_load_method_maybe(x, VT_QSTR___round__, dest);
    if (dest[0] == VT_OBJ_NULL) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("type %s doesn't define __round__ method"), vt_obj_get_type_str(x));
    }
    if (n_args > 1) {
        dest[2] = args[1];
        return vt_call_method_n_kw(1, 0, dest);
    }
    return vt_call_method_n_kw(0, 0, dest);
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_builtin_round_obj, 1, 2, builtin_round);

// ---- sorted, sum ----

static vt_obj_t builtin_sorted(size_t n_args, const vt_obj_t *args, vt_map_t *kwargs) {
    // The definition below sets only a minimum of one positional argument, so extra ones arrive
    // here and are refused.
    if (n_args > 1) {
        vt_raise_TypeError(VT_ERROR_TEXT("must use keyword argument for key function"));
    }
    // Calling the list type collects the items of any iterable into a new list, which is then
    // sorted in place. The argument itself is thus not reordered, and the keyword arguments go
    // unchanged to the list's sort.
    vt_obj_t list = vt_call_function_1(VT_OBJ_FROM_PTR(&vt_type_list), args[0]);
    vt_obj_list_sort(1, &list, kwargs);
    return list;
}
static VT_DEFINE_CONST_FUN_OBJ_KW(vt_builtin_sorted_obj, 1, builtin_sorted);

static vt_obj_t builtin_sum(size_t n_args, const vt_obj_t *args) {
    // The start value is the left operand of the first addition, and the items are added from left
    // to right, which matters for types whose + is not commutative. An empty iterable returns the
    // start value itself, 0 by default.
    vt_obj_t value = n_args > 1 ? args[1] : VT_OBJ_NEW_SMALL_INT(0);
    vt_obj_iter_buf_t iter_buf;
    vt_obj_t iter = vt_getiter(args[0], &iter_buf);
    vt_obj_t item;
    while ((item = vt_iternext(iter)) != VT_OBJ_NULL) {
        value = vt_binary_op(VT_BINARY_OP_ADD, value, item);
    }
    return value;
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_builtin_sum_obj, 1, 2, builtin_sum);

// ---- The table ----


static const vt_rom_map_elem_t builtins_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_builtins)},
    {VT_ROM_QSTR(VT_QSTR___build_class__), VT_ROM_PTR(&vt_builtin___build_class___obj)},
    {VT_ROM_QSTR(VT_QSTR___import__), VT_ROM_PTR(&vt_builtin___import___obj)},
    {VT_ROM_QSTR(VT_QSTR___repl_print__), VT_ROM_PTR(&vt_builtin___repl_print___obj)},

    {VT_ROM_QSTR(VT_QSTR_bool), VT_ROM_PTR(&vt_type_bool)},
    {VT_ROM_QSTR(VT_QSTR_bytes), VT_ROM_PTR(&vt_type_bytes)},
    {VT_ROM_QSTR(VT_QSTR_bytearray), VT_ROM_PTR(&vt_type_bytearray)},
    {VT_ROM_QSTR(VT_QSTR_complex), VT_ROM_PTR(&vt_type_complex)},
    {VT_ROM_QSTR(VT_QSTR_dict), VT_ROM_PTR(&vt_type_dict)},
    {VT_ROM_QSTR(VT_QSTR_enumerate), VT_ROM_PTR(&vt_type_enumerate)},
    {VT_ROM_QSTR(VT_QSTR_filter), VT_ROM_PTR(&vt_type_filter)},
    {VT_ROM_QSTR(VT_QSTR_float), VT_ROM_PTR(&vt_type_float)},
    {VT_ROM_QSTR(VT_QSTR_frozenset), VT_ROM_PTR(&vt_type_frozenset)},
    {VT_ROM_QSTR(VT_QSTR_int), VT_ROM_PTR(&vt_type_int)},
    {VT_ROM_QSTR(VT_QSTR_list), VT_ROM_PTR(&vt_type_list)},
    {VT_ROM_QSTR(VT_QSTR_map), VT_ROM_PTR(&vt_type_map)},
    {VT_ROM_QSTR(VT_QSTR_memoryview), VT_ROM_PTR(&vt_type_memoryview)},
    {VT_ROM_QSTR(VT_QSTR_object), VT_ROM_PTR(&vt_type_object)},
    {VT_ROM_QSTR(VT_QSTR_property), VT_ROM_PTR(&vt_type_property)},
    {VT_ROM_QSTR(VT_QSTR_range), VT_ROM_PTR(&vt_type_range)},
    {VT_ROM_QSTR(VT_QSTR_reversed), VT_ROM_PTR(&vt_type_reversed)},
    {VT_ROM_QSTR(VT_QSTR_set), VT_ROM_PTR(&vt_type_set)},
    {VT_ROM_QSTR(VT_QSTR_slice), VT_ROM_PTR(&vt_type_slice)},
    {VT_ROM_QSTR(VT_QSTR_str), VT_ROM_PTR(&vt_type_str)},
    {VT_ROM_QSTR(VT_QSTR_super), VT_ROM_PTR(&vt_type_super)},
    {VT_ROM_QSTR(VT_QSTR_tuple), VT_ROM_PTR(&vt_type_tuple)},
    {VT_ROM_QSTR(VT_QSTR_type), VT_ROM_PTR(&vt_type_type)},
    {VT_ROM_QSTR(VT_QSTR_zip), VT_ROM_PTR(&vt_type_zip)},
    {VT_ROM_QSTR(VT_QSTR_classmethod), VT_ROM_PTR(&vt_type_classmethod)},
    {VT_ROM_QSTR(VT_QSTR_staticmethod), VT_ROM_PTR(&vt_type_staticmethod)},

    {VT_ROM_QSTR(VT_QSTR_Ellipsis), VT_ROM_PTR(&vt_const_ellipsis_obj)},
    {VT_ROM_QSTR(VT_QSTR_NotImplemented), VT_ROM_PTR(&vt_const_notimplemented_obj)},

    {VT_ROM_QSTR(VT_QSTR_abs), VT_ROM_PTR(&vt_builtin_abs_obj)},
    {VT_ROM_QSTR(VT_QSTR_all), VT_ROM_PTR(&vt_builtin_all_obj)},
    {VT_ROM_QSTR(VT_QSTR_any), VT_ROM_PTR(&vt_builtin_any_obj)},
    {VT_ROM_QSTR(VT_QSTR_bin), VT_ROM_PTR(&vt_builtin_bin_obj)},
    {VT_ROM_QSTR(VT_QSTR_hex), VT_ROM_PTR(&vt_builtin_hex_obj)},
    {VT_ROM_QSTR(VT_QSTR_oct), VT_ROM_PTR(&vt_builtin_oct_obj)},
    {VT_ROM_QSTR(VT_QSTR_callable), VT_ROM_PTR(&vt_builtin_callable_obj)},
    {VT_ROM_QSTR(VT_QSTR_compile), VT_ROM_PTR(&vt_builtin_compile_obj)},
    {VT_ROM_QSTR(VT_QSTR_eval), VT_ROM_PTR(&vt_builtin_eval_obj)},
    {VT_ROM_QSTR(VT_QSTR_exec), VT_ROM_PTR(&vt_builtin_exec_obj)},
    {VT_ROM_QSTR(VT_QSTR_chr), VT_ROM_PTR(&vt_builtin_chr_obj)},
    {VT_ROM_QSTR(VT_QSTR_delattr), VT_ROM_PTR(&vt_builtin_delattr_obj)},
    {VT_ROM_QSTR(VT_QSTR_setattr), VT_ROM_PTR(&vt_builtin_setattr_obj)},
    {VT_ROM_QSTR(VT_QSTR_getattr), VT_ROM_PTR(&vt_builtin_getattr_obj)},
    {VT_ROM_QSTR(VT_QSTR_hasattr), VT_ROM_PTR(&vt_builtin_hasattr_obj)},
    {VT_ROM_QSTR(VT_QSTR_dir), VT_ROM_PTR(&vt_builtin_dir_obj)},
    {VT_ROM_QSTR(VT_QSTR_divmod), VT_ROM_PTR(&vt_builtin_divmod_obj)},
    {VT_ROM_QSTR(VT_QSTR_globals), VT_ROM_PTR(&vt_builtin_globals_obj)},
    {VT_ROM_QSTR(VT_QSTR_locals), VT_ROM_PTR(&vt_builtin_locals_obj)},
    {VT_ROM_QSTR(VT_QSTR_hash), VT_ROM_PTR(&vt_builtin_hash_obj)},
    {VT_ROM_QSTR(VT_QSTR_help), VT_ROM_PTR(&vt_builtin_help_obj)},
    {VT_ROM_QSTR(VT_QSTR_id), VT_ROM_PTR(&vt_builtin_id_obj)},
    {VT_ROM_QSTR(VT_QSTR_input), VT_ROM_PTR(&vt_builtin_input_obj)},
    {VT_ROM_QSTR(VT_QSTR_isinstance), VT_ROM_PTR(&vt_builtin_isinstance_obj)},
    {VT_ROM_QSTR(VT_QSTR_issubclass), VT_ROM_PTR(&vt_builtin_issubclass_obj)},
    {VT_ROM_QSTR(VT_QSTR_iter), VT_ROM_PTR(&vt_builtin_iter_obj)},
    {VT_ROM_QSTR(VT_QSTR_len), VT_ROM_PTR(&vt_builtin_len_obj)},
    {VT_ROM_QSTR(VT_QSTR_max), VT_ROM_PTR(&vt_builtin_max_obj)},
    {VT_ROM_QSTR(VT_QSTR_min), VT_ROM_PTR(&vt_builtin_min_obj)},
    {VT_ROM_QSTR(VT_QSTR_next), VT_ROM_PTR(&vt_builtin_next_default_obj)},
    {VT_ROM_QSTR(VT_QSTR_open), VT_ROM_PTR(&vt_vfs_open_obj)},
    {VT_ROM_QSTR(VT_QSTR_ord), VT_ROM_PTR(&vt_builtin_ord_obj)},
    {VT_ROM_QSTR(VT_QSTR_pow), VT_ROM_PTR(&vt_builtin_pow_obj)},
    {VT_ROM_QSTR(VT_QSTR_print), VT_ROM_PTR(&vt_builtin_print_obj)},
    {VT_ROM_QSTR(VT_QSTR_repr), VT_ROM_PTR(&vt_builtin_repr_obj)},
    {VT_ROM_QSTR(VT_QSTR_round), VT_ROM_PTR(&vt_builtin_round_obj)},
    {VT_ROM_QSTR(VT_QSTR_sorted), VT_ROM_PTR(&vt_builtin_sorted_obj)},
    {VT_ROM_QSTR(VT_QSTR_sum), VT_ROM_PTR(&vt_builtin_sum_obj)},

    {VT_ROM_QSTR(VT_QSTR_BaseException), VT_ROM_PTR(&vt_type_BaseException)},
    {VT_ROM_QSTR(VT_QSTR_SystemExit), VT_ROM_PTR(&vt_type_SystemExit)},
    {VT_ROM_QSTR(VT_QSTR_KeyboardInterrupt), VT_ROM_PTR(&vt_type_KeyboardInterrupt)},
    {VT_ROM_QSTR(VT_QSTR_GeneratorExit), VT_ROM_PTR(&vt_type_GeneratorExit)},
    {VT_ROM_QSTR(VT_QSTR_ReloadException), VT_ROM_PTR(&vt_type_ReloadException)},
    {VT_ROM_QSTR(VT_QSTR_Exception), VT_ROM_PTR(&vt_type_Exception)},
    {VT_ROM_QSTR(VT_QSTR_ArithmeticError), VT_ROM_PTR(&vt_type_ArithmeticError)},
    {VT_ROM_QSTR(VT_QSTR_AssertionError), VT_ROM_PTR(&vt_type_AssertionError)},
    {VT_ROM_QSTR(VT_QSTR_AttributeError), VT_ROM_PTR(&vt_type_AttributeError)},
    {VT_ROM_QSTR(VT_QSTR_EOFError), VT_ROM_PTR(&vt_type_EOFError)},
    {VT_ROM_QSTR(VT_QSTR_ImportError), VT_ROM_PTR(&vt_type_ImportError)},
    {VT_ROM_QSTR(VT_QSTR_LookupError), VT_ROM_PTR(&vt_type_LookupError)},
    {VT_ROM_QSTR(VT_QSTR_MemoryError), VT_ROM_PTR(&vt_type_MemoryError)},
    {VT_ROM_QSTR(VT_QSTR_NameError), VT_ROM_PTR(&vt_type_NameError)},
    {VT_ROM_QSTR(VT_QSTR_OSError), VT_ROM_PTR(&vt_type_OSError)},
    {VT_ROM_QSTR(VT_QSTR_RuntimeError), VT_ROM_PTR(&vt_type_RuntimeError)},
    {VT_ROM_QSTR(VT_QSTR_StopIteration), VT_ROM_PTR(&vt_type_StopIteration)},
    {VT_ROM_QSTR(VT_QSTR_StopAsyncIteration), VT_ROM_PTR(&vt_type_StopAsyncIteration)},
    {VT_ROM_QSTR(VT_QSTR_SyntaxError), VT_ROM_PTR(&vt_type_SyntaxError)},
    {VT_ROM_QSTR(VT_QSTR_TypeError), VT_ROM_PTR(&vt_type_TypeError)},
    {VT_ROM_QSTR(VT_QSTR_ValueError), VT_ROM_PTR(&vt_type_ValueError)},
    {VT_ROM_QSTR(VT_QSTR_Warning), VT_ROM_PTR(&vt_type_Warning)},
    {VT_ROM_QSTR(VT_QSTR_OverflowError), VT_ROM_PTR(&vt_type_OverflowError)},
    {VT_ROM_QSTR(VT_QSTR_ZeroDivisionError), VT_ROM_PTR(&vt_type_ZeroDivisionError)},
    {VT_ROM_QSTR(VT_QSTR_IndexError), VT_ROM_PTR(&vt_type_IndexError)},
    {VT_ROM_QSTR(VT_QSTR_KeyError), VT_ROM_PTR(&vt_type_KeyError)},
    {VT_ROM_QSTR(VT_QSTR_ConnectionError), VT_ROM_PTR(&vt_type_ConnectionError)},
    {VT_ROM_QSTR(VT_QSTR_TimeoutError), VT_ROM_PTR(&vt_type_TimeoutError)},
    {VT_ROM_QSTR(VT_QSTR_BrokenPipeError), VT_ROM_PTR(&vt_type_BrokenPipeError)},
    {VT_ROM_QSTR(VT_QSTR_NotImplementedError), VT_ROM_PTR(&vt_type_NotImplementedError)},
    {VT_ROM_QSTR(VT_QSTR_IndentationError), VT_ROM_PTR(&vt_type_IndentationError)},
    {VT_ROM_QSTR(VT_QSTR_UnicodeError), VT_ROM_PTR(&vt_type_UnicodeError)},
    {VT_ROM_QSTR(VT_QSTR_FutureWarning), VT_ROM_PTR(&vt_type_FutureWarning)},
};


// The declaration gives the constant dict external linkage, so that the module object defined
// elsewhere can refer to it.
extern const vt_obj_dict_t vt_module_builtins_globals;
// Wraps the constant table as a dict. It is not written to at run time: __repl_print__ puts its
// value in the override dict instead. A new builtin needs its function object defined above and an
// entry in the table.
VT_DEFINE_CONST_DICT(vt_module_builtins_globals, builtins_globals_table);
// The module object vt_module_builtins over this table is in py/objmodule.cpp.
