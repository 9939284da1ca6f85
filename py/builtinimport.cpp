// The import system: __import__, the search of sys.path with packages and namespace
// packages, relative imports, loading .py and .vty files, and the from-import steps.
#include <cstring>

#include "extmod/vfs.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/runtime.h"

namespace {

// The size includes the closing NUL, so the longest path that fits has 95 characters; path_set and
// path_add refuse a length of 96.
constexpr size_t IMPORT_PATH_MAX = 96;

// A path being built in a fixed buffer; an overlong path is simply not found.
struct import_path_t {
    char buf[IMPORT_PATH_MAX];
    size_t len;
    bool overflow;
};

// Module names, sys.path entries and __path__ become a C path here.
void path_set(import_path_t *p, const char *s, size_t n) {
    vt_path_check_no_nul(s, n);
    p->len = 0;
    p->overflow = false;
    // On overflow the length is cut to zero, so the copy below writes nothing and the buffer still
    // ends up as a valid, empty C string.
    if (n >= IMPORT_PATH_MAX) {
        p->overflow = true;
        n = 0;
    }
    std::memcpy(p->buf, s, n);
    p->len = n;
    p->buf[n] = '\0';
}

void path_add(import_path_t *p, const char *s, size_t n) {
    vt_path_check_no_nul(s, n);
    // The flag is sticky: once one piece did not fit, later pieces are dropped too, so a short
    // tail is never joined to a path that lacks its middle. The text from before the failed piece
    // stays as it was, with its NUL.
    if (p->overflow || p->len + n >= IMPORT_PATH_MAX) {
        p->overflow = true;
        return;
    }
    std::memcpy(p->buf + p->len, s, n);
    p->len += n;
    p->buf[p->len] = '\0';
}

void path_add_str(import_path_t *p, const char *s) { path_add(p, s, std::strlen(s)); }

vt_import_stat_t stat_path(const import_path_t *p) {
    return p->overflow ? VT_IMPORT_STAT_NO_EXIST : vt_vfs_import_stat(p->buf);
}

// A file with the source or the precompiled extension: path grows by it when found.
vt_import_stat_t stat_file_py_or_vty(import_path_t *p) {
    // Both extensions are tried from this length: "lib/foo" is looked up as "lib/foo.py" and then
    // as "lib/foo.vty", so source wins when both exist.
    size_t base = p->len;
    path_add_str(p, ".py");
    if (stat_path(p) == VT_IMPORT_STAT_FILE) {
        return VT_IMPORT_STAT_FILE;
    }
    p->len = base;
    p->overflow = false;
    p->buf[base] = '\0';
    path_add_str(p, ".vty");
    if (stat_path(p) == VT_IMPORT_STAT_FILE) {
        return VT_IMPORT_STAT_FILE;
    }
    p->len = base;
    p->overflow = base >= IMPORT_PATH_MAX;
    p->buf[base] = '\0';
    return VT_IMPORT_STAT_NO_EXIST;
}

// Works on a copy because the lookup appends to the path, while stat_module's caller still needs
// the bare directory name for __path__.
bool dir_has_init(const import_path_t *dir) {
    import_path_t p = *dir;
    path_add_str(&p, "/__init__");
    return stat_file_py_or_vty(&p) == VT_IMPORT_STAT_FILE;
}

// Picks what a path without extension stands for, in the order package, file, namespace package.
// For "lib/foo" with lib/foo/__init__.py the result is DIR and the path stays "lib/foo"; with a
// plain directory lib/foo and a file lib/foo.py it is FILE and the path becomes "lib/foo.py".
// do_load relies on that added extension.
vt_import_stat_t stat_module(import_path_t *p) {
    vt_import_stat_t stat = stat_path(p);
    if (stat == VT_IMPORT_STAT_DIR) {
        if (dir_has_init(p)) {
            return VT_IMPORT_STAT_DIR;  // a package
        }
        // A source file beside a plain directory wins over a namespace package.
        if (stat_file_py_or_vty(p) == VT_IMPORT_STAT_FILE) {
            return VT_IMPORT_STAT_FILE;
        }
        return VT_IMPORT_STAT_DIR;  // a namespace package
    }
    return stat_file_py_or_vty(p);
}

// Gets the address of the callback node and casts it to the whole context, so the node has to be
// the first member of that struct.
void restore_globals_locals(void *ctx_in) {
    auto *ctx = static_cast<nlr_jump_callback_node_globals_locals_t *>(ctx_in);
    vt_globals_set(ctx->globals);
    vt_locals_set(ctx->locals);
}

// Runs the module body as a function without arguments, with the module's dictionary as both
// globals and locals, so that top-level assignments become module attributes. The result of the
// call is dropped.
void do_execute_raw_code(const vt_compiled_module_t *cm) {
    vt_obj_dict_t *globals = cm->context->module.globals;
    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = vt_globals_get();
    ctx.locals = vt_locals_get();
    // Pushed after the old dictionaries are saved and before they are replaced: if the module body
    // raises, the importer gets its own globals and locals back. The pop with true at the end does
    // the same restore on normal return.
    nlr_push_jump_callback(&ctx.callback, restore_globals_locals);
    vt_globals_set(globals);
    vt_locals_set(globals);
    vt_obj_t fun = vt_make_function_from_proto_fun(cm->raw_code, cm->context, nullptr);
    vt_call_function_0(fun);
    nlr_pop_jump_callback(true);
}

// Fills an existing module object from a file and runs its code. The extension found by
// stat_file_py_or_vty decides between the precompiled loader and the compiler.
void do_load(vt_obj_t module_obj, const import_path_t *path) {
    vt_obj_dict_t *globals = vt_obj_module_get_globals(module_obj);
    qstr file_qstr = qstr_from_strn(path->buf, path->len);
    // The length test comes first because a path shorter than four characters would make the
    // pointer start before the buffer.
    if (path->len >= 4 && std::strcmp(path->buf + path->len - 4, ".vty") == 0) {
        vt_module_context_t *context = m_new0(vt_module_context_t, 1);
        context->module.base.type = &vt_type_module;
        // The context shares the module's own dictionary, so what the precompiled code defines
        // shows up in module_obj.
        context->module.globals = globals;
        vt_compiled_module_t cm = {nullptr, context};
        vt_raw_code_load_file(file_qstr, &cm);
        // Stored before the code runs, so that the module body can already read __file__; the
        // source branch below keeps the same order.
        vt_obj_dict_store(VT_OBJ_FROM_PTR(globals), VT_OBJ_NEW_QSTR(VT_QSTR___file__), VT_OBJ_NEW_QSTR(file_qstr));
        do_execute_raw_code(&cm);
        return;
    }
    vt_lexer_t *lex = vt_lexer_new_from_file(file_qstr);
    vt_obj_dict_store(VT_OBJ_FROM_PTR(globals), VT_OBJ_NEW_QSTR(VT_QSTR___file__),
                      VT_OBJ_NEW_QSTR(lex->source_name));
    vt_parse_compile_execute(lex, VT_PARSE_FILE_INPUT, globals, globals);
}

// Takes a module whose loading raised out of the table of loaded modules. Otherwise the next
// import would find the half-filled module there and return it as if it had loaded.
void unregister_module(void *ctx_in) {
    auto *ctx = static_cast<nlr_jump_callback_node_unregister_module_t *>(ctx_in);
    vt_map_lookup(&VT_STATE_VM(vt_loaded_modules_dict).map, VT_OBJ_NEW_QSTR(ctx->name),
                  VT_MAP_LOOKUP_REMOVE_IF_FOUND);
}

vt_obj_t builtin_with_init(vt_obj_t module) {
    vt_module_call_init(module);
    return module;
}

vt_obj_t global_lookup(vt_obj_t module, qstr name) {
    vt_map_elem_t *e = vt_map_lookup(&vt_obj_module_get_globals(module)->map, VT_OBJ_NEW_QSTR(name), VT_MAP_LOOKUP);
    return e != nullptr ? e->value : VT_OBJ_NULL;
}

// Imports one component of a dotted name and returns its module. For "a.b" it is called with "a",
// "a" and no outer module, then with "a.b", "b" and module a. full_name is the key among the
// loaded modules, while level_name is what is searched for on disk and stored in the outer module.
vt_obj_t process_import_at_level(qstr full_name, qstr level_name, vt_obj_t outer_module) {
    // A sys.path that is no list or tuple fails the search below, not this check.
    vt_obj_t path_list = VT_STATE_VM(sys_mutable)[VT_SYS_MUTABLE_PATH];
    // Starts at one so that a sys.path of a wrong type does not count as empty: loaded modules and
    // built-ins are still found, and the TypeError comes only when the path has to be searched.
    size_t path_num = 1;
    vt_obj_t *path_items = nullptr;
    if (vt_obj_is_type(path_list, &vt_type_list) || vt_obj_is_type(path_list, &vt_type_tuple)) {
        vt_obj_get_array(path_list, &path_num, &path_items);
    }

    // With an empty search path, loaded modules are ignored (built-ins are forced).
    if (path_num > 0) {
        vt_map_elem_t *e =
            vt_map_lookup(&VT_STATE_VM(vt_loaded_modules_dict).map, VT_OBJ_NEW_QSTR(full_name), VT_MAP_LOOKUP);
        if (e != nullptr) {
            return e->value;
        }
    }

    import_path_t path;
    path.len = 0;
    path.overflow = false;
    path.buf[0] = '\0';
    vt_import_stat_t stat = VT_IMPORT_STAT_NO_EXIST;
    if (outer_module == VT_OBJ_NULL) {
        // Built-ins are asked for twice. Those returned with false win over the file system; those
        // returned with true are tried only after the search found nothing, so a file or directory
        // on sys.path can replace them.
        vt_obj_t builtin = vt_module_get_builtin(level_name, false);
        if (builtin != VT_OBJ_NULL) {
            return builtin_with_init(builtin);
        }
        if (path_items == nullptr) {
            vt_obj_get_array(path_list, &path_num, &path_items);  // raises TypeError
        }
        size_t name_len;
        const char *name = reinterpret_cast<const char *>(qstr_data(level_name, &name_len));
        // The first entry with any match ends the search and leaves its path in the buffer. A bare
        // directory counts as a match, so a namespace package in an early entry hides a regular
        // package of the same name in a later one.
        for (size_t i = 0; i < path_num && stat == VT_IMPORT_STAT_NO_EXIST; i++) {
            size_t entry_len;
            const char *entry = vt_obj_str_get_data(path_items[i], &entry_len);
            // An empty entry stands for the current directory: the name is used alone, since a
            // leading slash would turn "foo" into "/foo" at the root.
            if (entry_len == 0) {
                path_set(&path, name, name_len);
            } else {
                path_set(&path, entry, entry_len);
                path_add(&path, "/", 1);
                path_add(&path, name, name_len);
            }
            stat = stat_module(&path);
        }
        if (stat == VT_IMPORT_STAT_NO_EXIST) {
            builtin = vt_module_get_builtin(level_name, true);
            if (builtin != VT_OBJ_NULL) {
                return builtin_with_init(builtin);
            }
        }
    } else {
        vt_obj_dict_t *outer_globals = vt_obj_module_get_globals(outer_module);
        // A module with a fixed table may carry its submodules as entries in it. They are returned
        // directly, without a file search; if there is none, the search goes on through __path__.
        if (outer_globals->map.is_fixed) {
            vt_obj_t sub = global_lookup(outer_module, level_name);
            if (sub != VT_OBJ_NULL && vt_obj_is_exact_type(sub, &vt_type_module)) {
                return sub;
            }
        }
        vt_obj_t outer_path = global_lookup(outer_module, VT_QSTR___path__);
        // An outer module without __path__ is not a package. The status then stays at NO_EXIST,
        // and importing "a.b" from a plain module a ends in the ImportError below.
        if (outer_path != VT_OBJ_NULL) {
            size_t len;
            const char *p = vt_obj_str_get_data(outer_path, &len);
            path_set(&path, p, len);
            path_add(&path, "/", 1);
            size_t name_len;
            const char *name = reinterpret_cast<const char *>(qstr_data(level_name, &name_len));
            path_add(&path, name, name_len);
            stat = stat_module(&path);
        }
    }

    if (stat == VT_IMPORT_STAT_NO_EXIST) {
        vt_raise_msg_varg(&vt_type_ImportError, VT_ERROR_TEXT("no module named '%q'"), full_name);
    }

    vt_obj_t module_obj = vt_obj_new_module(full_name);
    nlr_jump_callback_node_unregister_module_t ctx;
    ctx.name = full_name;
    // From here until the pop, an exception in loading, in the module body or in the store into
    // the outer module unregisters the new module.
    nlr_push_jump_callback(&ctx.callback, unregister_module);

    if (stat == VT_IMPORT_STAT_DIR) {
        vt_obj_t path_obj = vt_obj_new_str(path.buf, path.len);
        // __path__ must be set before __init__ runs: relative imports inside it look for this key
        // to tell that the module is a package. The string is also made before the path grows by
        // "/__init__".
        vt_obj_dict_store(VT_OBJ_FROM_PTR(vt_obj_module_get_globals(module_obj)), VT_OBJ_NEW_QSTR(VT_QSTR___path__),
                          path_obj);
        path_add_str(&path, "/__init__");
        // A namespace package has no such file; it stays a module with __path__ and no code of its
        // own.
        if (stat_file_py_or_vty(&path) == VT_IMPORT_STAT_FILE) {
            do_load(module_obj, &path);
        }
    } else {
        do_load(module_obj, &path);
    }
    // Loading leaves much garbage from the compiler behind.
    gc_collect();

    // The submodule becomes an attribute of its package only after it loaded, which makes a.b
    // usable after "import a.b". While b still runs, the package does not have this entry yet.
    if (outer_module != VT_OBJ_NULL) {
        vt_obj_dict_store(VT_OBJ_FROM_PTR(vt_obj_module_get_globals(outer_module)), VT_OBJ_NEW_QSTR(level_name),
                          module_obj);
    }
    // Popped with false, so the callback is dropped without running and the module stays
    // registered.
    nlr_pop_jump_callback(false);
    return module_obj;
}

VT_NORETURN void raise_no_message(const vt_obj_type_t *type) { nlr_raise(vt_obj_new_exception(type)); }

}  // namespace

// A const object at namespace scope has internal linkage in C++ unless it was declared extern
// before; this line lets other units link to the object defined below.
extern const vt_obj_fun_builtin_var_t vt_builtin___import___obj;

// Arguments are name, globals, locals, fromlist and level; locals are not read. A relative name is
// first turned into an absolute one, then the components are imported from left to right.
vt_obj_t vt_builtin___import___default(size_t n_args, const vt_obj_t *args) {
    vt_obj_t fromlist = n_args > 3 ? args[3] : vt_const_none;
    vt_int_t level = n_args > 4 ? vt_obj_get_int(args[4]) : 0;
    if (level < 0) {
        raise_no_message(&vt_type_ValueError);
    }
    size_t name_len;
    const char *name = vt_obj_str_get_data(args[0], &name_len);
    qstr module_name_q;
    if (level > 0) {
        vt_obj_dict_t *globals;
        if (n_args > 1 && args[1] != vt_const_none) {
            if (!vt_obj_is_dict_or_ordereddict(args[1])) {
                raise_no_message(&vt_type_TypeError);
            }
            globals = VT_OBJ_TO_PTR<vt_obj_dict_t>(args[1]);
        } else {
            globals = vt_globals_get();
        }
        vt_map_elem_t *e = vt_map_lookup(&globals->map, VT_OBJ_NEW_QSTR(VT_QSTR___name__), VT_MAP_LOOKUP);
        size_t cur_len = 0;
        const char *cur = e != nullptr ? vt_obj_str_get_data(e->value, &cur_len) : "";
        // A package is its own parent: one component less is stripped.
        if (vt_map_lookup(&globals->map, VT_OBJ_NEW_QSTR(VT_QSTR___path__), VT_MAP_LOOKUP) != nullptr) {
            level--;
        }
        // Counts how much of __name__ survives. In module "a.b.c", level 1 goes from 5 to 3 and
        // keeps "a.b", level 2 keeps "a", and level 3 reaches 0 and is refused. For a package
        // "a.b" at level 1 the loop does not run and the whole name is kept. A missing __name__
        // starts at 0 and is refused as well.
        size_t keep = cur_len;
        for (; level > 0; level--) {
            while (keep > 0 && cur[keep - 1] != '.') {
                keep--;
            }
            if (keep == 0) {
                break;
            }
            keep--;  // the dot
        }
        if (keep == 0) {
            vt_raise_msg(&vt_type_ImportError, VT_ERROR_TEXT("can't perform relative import"));
        }
        // With an empty name, as in "from . import x", the parent package itself is imported and
        // no dot is added. Otherwise "a.b" and "c" give 3 + 1 + 1 = 5 characters.
        size_t new_len = keep + (name_len > 0 ? 1 + name_len : 0);
        char *buf = static_cast<char *>(vt_pystack_alloc(new_len + 1));
        std::memcpy(buf, cur, keep);
        if (name_len > 0) {
            buf[keep] = '.';
            std::memcpy(buf + keep + 1, name, name_len);
        }
        module_name_q = qstr_from_strn(buf, new_len);
        vt_pystack_free(buf);
    } else {
        // An empty name has a meaning only in a relative import.
        if (name_len == 0) {
            raise_no_message(&vt_type_ValueError);
        }
        module_name_q = qstr_from_strn(name, name_len);
    }

    size_t len;
    const char *full = reinterpret_cast<const char *>(qstr_data(module_name_q, &len));
    vt_obj_t top = VT_OBJ_NULL;
    vt_obj_t outer = VT_OBJ_NULL;
    size_t level_start = 0;
    for (size_t i = 1; i <= len; i++) {
        // For "a.b.c" this holds at i = 1, 3 and 5, giving the pairs "a" and "a", "a.b" and "b",
        // "a.b.c" and "c". The test for the end comes first, so the last component needs no dot
        // after it.
        if (i == len || full[i] == '.') {
            qstr full_q = qstr_from_strn(full, i);
            qstr level_q = qstr_from_strn(full + level_start, i - level_start);
            // qstr_from_strn may grow the pool: the text pointer is fetched again.
            full = reinterpret_cast<const char *>(qstr_data(module_name_q, &len));
            outer = process_import_at_level(full_q, level_q, outer);
            if (top == VT_OBJ_NULL) {
                top = outer;
            }
            level_start = i + 1;
        }
    }
    // "import a.b" binds a, so the first module is returned; "from a.b import c" needs the last
    // one. Any fromlist other than None counts, even an empty tuple.
    return fromlist != vt_const_none ? outer : top;
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_builtin___import___obj, 1, 5, vt_builtin___import___default);

// Entry for the import statement. The current globals go along because a relative level is
// resolved against their __name__ and __path__. A program's own __import__ in the override
// dictionary is called with the same five positional arguments.
vt_obj_t vt_import_name(qstr name, vt_obj_t fromlist, vt_obj_t level) {
    vt_obj_t args[5] = {VT_OBJ_NEW_QSTR(name), VT_OBJ_FROM_PTR(vt_globals_get()), vt_const_none, fromlist, level};
    vt_obj_dict_t *override = VT_STATE_VM(vt_module_builtins_override_dict);
    if (override != nullptr) {
        vt_map_elem_t *e = vt_map_lookup(&override->map, VT_OBJ_NEW_QSTR(VT_QSTR___import__), VT_MAP_LOOKUP);
        if (e != nullptr) {
            return vt_call_function_n_kw(e->value, 5, 0, args);
        }
    }
    return vt_builtin___import___default(5, args);
}

vt_obj_t vt_import_from(vt_obj_t module, qstr name) {
    vt_obj_t dest[2];
    vt_load_method_maybe(module, name, dest);
    // A filled second slot means a method together with its self; the two are bound into one
    // object, because the imported name must work alone.
    if (dest[1] != VT_OBJ_NULL) {
        return vt_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != VT_OBJ_NULL) {
        return dest[0];
    }
    // A package: the name may be a submodule not imported yet.
    if (vt_obj_is_exact_type(module, &vt_type_module) && global_lookup(module, VT_QSTR___path__) != VT_OBJ_NULL) {
        vt_obj_t pkg_name = global_lookup(module, VT_QSTR___name__);
        size_t pkg_len;
        const char *pkg = vt_obj_str_get_data(pkg_name, &pkg_len);
        size_t name_len;
        const char *sub = reinterpret_cast<const char *>(qstr_data(name, &name_len));
        size_t n = pkg_len + 1 + name_len;
        char *buf = static_cast<char *>(vt_pystack_alloc(n + 1));
        std::memcpy(buf, pkg, pkg_len);
        buf[pkg_len] = '.';
        std::memcpy(buf + pkg_len + 1, sub, name_len);
        qstr full = qstr_from_strn(buf, n);
        vt_pystack_free(buf);
        // The name is already absolute, hence level 0. The fromlist only has to differ from None,
        // so that "a.b.c" returns the submodule c and not the top package a.
        vt_obj_t args[5] = {VT_OBJ_NEW_QSTR(full), vt_const_none, vt_const_none, vt_const_true,
                            VT_OBJ_NEW_SMALL_INT(0)};
        return vt_builtin___import___default(5, args);
    }
    vt_raise_msg_varg(&vt_type_ImportError, VT_ERROR_TEXT("can't import name %q"), name);
}

void vt_import_all(vt_obj_t module) {
    vt_map_t *map = &vt_obj_module_get_globals(module)->map;
    // Walks all allocated slots and not just the count of used ones, since a hash table can have
    // gaps between its entries.
    for (size_t i = 0; i < map->alloc; i++) {
        if (!vt_map_slot_is_filled(map, i)) {
            continue;
        }
        vt_obj_t key = map->table[i].key;
        size_t len;
        const char *text = vt_obj_str_get_data(key, &len);
        // Names with a leading underscore stay private to the module. __all__ is not consulted; it
        // is skipped here like other such names.
        if (len > 0 && text[0] == '_') {
            continue;
        }
        vt_store_name(vt_obj_str_get_qstr(key), map->table[i].value);
    }
}
