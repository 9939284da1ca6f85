// Exception objects: the built-in hierarchy, construction (also with a full
// heap, through the emergency objects), attributes, printing with tracebacks,
// and the raise helpers.
#include <cstring>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/runtime.h"
#include "py/vtprint.h"
#include "py/vtstate.h"

// Layout of a class instance (py/objtype.cpp): subobj[0] holds the native
// object of a class with a native base.
struct vt_exc_instance_layout_t {
    vt_obj_base_t base;
    vt_map_t members;
    vt_obj_t subobj[1];
};

// The cast lets a mutable pointer field hold a shared constant. Code that appends must first
// compare against this object and swap in one of its own, as vt_obj_exception_add_traceback does.
static vt_obj_traceback_t *empty_traceback() {
    return const_cast<vt_obj_traceback_t *>(&vt_const_empty_traceback_obj);
}

// Stands for "no arguments", so readers can test args->len without a null check. It is shared and
// constant, so args gets replaced as a whole, not written through.
static vt_obj_tuple_t *empty_tuple() {
    return const_cast<vt_obj_tuple_t *>(&vt_const_empty_tuple_obj);
}

// ---- Traceback objects ----

static void traceback_print(const vt_print_t *print, vt_obj_t o, vt_print_kind_t kind) {
    vt_cprintf(print, VT_ERROR_TEXT("<%q object at %p>"), (qstr)VT_QSTR_traceback, VT_OBJ_TO_PTR(o));
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_traceback, VT_QSTR_traceback, VT_TYPE_FLAG_NONE, print, traceback_print);

// The null data pointer makes vt_obj_exception_get_traceback report zero entries for an exception
// that has not been given a traceback yet.
const vt_obj_traceback_t vt_const_empty_traceback_obj = {{&vt_type_traceback}, 0, 0, nullptr};

// ---- Construction ----

void vt_obj_exception_initialize0(vt_obj_exception_t *o_exc, const vt_obj_type_t *type) {
    // Both heap-backed fields start at shared constants, so this allocates nothing and also works
    // on the emergency object. It overwrites all state, including links and the print mark left
    // from an earlier use.
    o_exc->base.type = type;
    o_exc->args = empty_tuple();
    o_exc->traceback = empty_traceback();
    o_exc->cause = nullptr;
    o_exc->context = nullptr;
    o_exc->suppress_context = false;
    o_exc->marked = false;
}

// The object itself never fails: the emergency object stands in. An exception that
// cannot keep its arguments raises MemoryError instead: a SystemExit without its status
// or a StopIteration without its value would change what the program does. A locked heap
// (a finaliser running) cannot raise that, so there the type stays, without the arguments.
static const vt_obj_type_t *type_without_room(const vt_obj_type_t *type) {
    return gc_is_locked() ? type : &vt_type_MemoryError;
}

// Builds the exception in two allocations, the object and then its argument tuple, with a
// different fallback for each. The address of this function also serves as the tag by which native
// exception types are recognised, so a type with another make_new is not seen as one.
vt_obj_t vt_obj_exception_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    if (n_kw != 0) {
        vt_raise_TypeError(VT_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    vt_obj_exception_t *o = static_cast<vt_obj_exception_t *>(m_malloc_maybe(sizeof(vt_obj_exception_t)));
    if (o == nullptr) {
        // There is one such object per VM state, so a second exception built while the heap is
        // full reuses this storage and replaces the contents of the first.
        o = &VT_STATE_VM(vt_emergency_exception_obj);
    }
    // Must come before the tuple allocation: if that fails under a locked heap, the object is
    // returned as it stands here, with args equal to the empty tuple.
    vt_obj_exception_initialize0(o, type);
    if (n_args > 0) {
        vt_obj_tuple_t *t =
            static_cast<vt_obj_tuple_t *>(m_malloc_maybe(sizeof(vt_obj_tuple_t) + n_args * sizeof(vt_obj_t)));
        if (t == nullptr) {
            // Raised, not returned: `ValueError("x")` must not quietly evaluate to a
            // MemoryError object.
            if (!gc_is_locked()) {
                m_malloc_fail(sizeof(vt_obj_tuple_t) + n_args * sizeof(vt_obj_t));
            }
        } else {
            t->base.type = &vt_type_tuple;
            t->len = n_args;
            std::memcpy(t->items, args, n_args * sizeof(vt_obj_t));
            o->args = t;
        }
    }
    return VT_OBJ_FROM_PTR(o);
}

vt_obj_t vt_obj_new_exception(const vt_obj_type_t *exc_type) {
    return vt_obj_exception_make_new(exc_type, 0, 0, nullptr);
}

vt_obj_t vt_obj_new_exception_args(const vt_obj_type_t *exc_type, size_t n_args, const vt_obj_t *args) {
    return vt_obj_exception_make_new(exc_type, n_args, 0, args);
}

vt_obj_t vt_obj_new_exception_msg(const vt_obj_type_t *exc_type, const compressed_string_t *msg) {
    // A null message means no arguments at all, not an empty string. vt_raise_StopIteration relies
    // on this to raise without a value.
    if (msg == nullptr) {
        return vt_obj_new_exception(exc_type);
    }
    // The message is itself run through the formatter with no arguments, so a literal percent sign
    // in it has to be written as a format escape.
    return vt_obj_new_exception_msg_varg(exc_type, msg);
}

vt_obj_t vt_obj_new_exception_msg_varg(const vt_obj_type_t *exc_type, const compressed_string_t *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vt_obj_t exc = vt_obj_new_exception_msg_vlist(exc_type, fmt, ap);
    va_end(ap);
    return exc;
}

namespace {

// Writer into a heap buffer that grows on demand; when growing fails it keeps
// what fits and notes it.
struct exc_text_writer_t {
    char *buf;
    size_t alloc;  // bytes, including room for the NUL
    size_t len;
    bool stop_growing;
};

void exc_text_write(void *data, const char *str, size_t n) {
    exc_text_writer_t *w = static_cast<exc_text_writer_t *>(data);
    // The extra 1 keeps a byte for the NUL. With alloc 20, len 15 and n 10, 26 bytes are needed,
    // so the buffer grows to 20 + 6 + 16 = 42, leaving slack for the next pieces.
    if (w->len + n + 1 > w->alloc && !w->stop_growing) {
        size_t new_alloc = w->alloc + (w->len + n + 1 - w->alloc) + 16;
        char *nb = static_cast<char *>(m_realloc_maybe(w->buf, new_alloc, true));
        if (nb == nullptr) {
            // From here on the buffer is no longer resized. The piece that did not fit is cut so
            // that it fills the remaining room exactly, hence later pieces find no room and the
            // text is a clean prefix without gaps.
            w->stop_growing = true;
        } else {
            w->buf = nb;
            w->alloc = new_alloc;
        }
    }
    // len stays at or below alloc - 1, so this unsigned subtraction does not wrap and the caller
    // can store the NUL at buf[len].
    size_t room = w->alloc - 1 - w->len;
    if (n > room) {
        n = room;
    }
    std::memcpy(w->buf + w->len, str, n);
    w->len += n;
}

// Expanded message formats, by their compressed text: an error raised in a
// loop expands its format once. Only the interpreter's thread builds
// exceptions. Formats longer than a slot are expanded every time.
constexpr size_t MSG_CACHE_SLOTS = 8;
constexpr size_t MSG_CACHE_TEXT = 60;
struct msg_cache_slot_t {
    const compressed_string_t *fmt;
    char text[MSG_CACHE_TEXT];
};
// Static storage starts zeroed, so the fmt pointers are null and a slot matches nothing until it
// has been filled.
msg_cache_slot_t msg_cache[MSG_CACHE_SLOTS];

const char *expanded_fmt(const compressed_string_t *fmt) {
    // Dividing by the pointer size drops the low address bits, which alignment tends to make
    // equal. With 8-byte pointers, address 0x1048 gives 0x209, and modulo 8 that is slot 1. Two
    // formats that share a slot evict each other, so the returned text holds good just until the
    // next lookup.
    msg_cache_slot_t &slot = msg_cache[(reinterpret_cast<uintptr_t>(fmt) / sizeof(void *)) % MSG_CACHE_SLOTS];
    // The key is the address of the compressed text, not its content. A caller must therefore not
    // reuse one address for different formats.
    if (slot.fmt != fmt) {
        // Null tells the caller to format straight from the compressed text. The slot is left as
        // it was, so the format cached there stays usable.
        if (decompress_length(fmt) > MSG_CACHE_TEXT) {
            return nullptr;
        }
        decompress(fmt, slot.text);
        // Set after the text is written, so a slot does not claim a format whose expansion is not
        // yet in place.
        slot.fmt = fmt;
    }
    return slot.text;
}

}  // namespace

vt_obj_t vt_obj_new_exception_msg_vlist(const vt_obj_type_t *exc_type, const compressed_string_t *fmt, va_list ap) {
    // When no allocation can be attempted, the requested type is kept and the message dropped.
    // This differs from the failures below, where an unlocked heap that runs out turns the
    // exception into a MemoryError.
    if (!gc_alloc_possible()) {
        return vt_obj_new_exception(exc_type);
    }
    // Without room for its whole message the exception is a MemoryError, as above.
    auto *s = static_cast<vt_obj_str_t *>(m_malloc_maybe(sizeof(vt_obj_str_t)));
    if (s == nullptr) {
        return vt_obj_new_exception(type_without_room(exc_type));
    }
    s->base.type = &vt_type_str;
    // The length of the expanded format is the first guess at the size. Substituted values can
    // make the text longer, and exc_text_write then grows the buffer.
    exc_text_writer_t w{nullptr, decompress_length(fmt), 0, false};
    w.buf = static_cast<char *>(m_malloc_maybe_without_collect(w.alloc));
    if (w.buf == nullptr) {
        return vt_obj_new_exception(type_without_room(exc_type));
    }
    vt_print_t print{&w, exc_text_write};
    // Just one branch runs, which matters because formatting consumes ap and it could not be
    // walked a second time.
    if (const char *plain = expanded_fmt(fmt)) {
        vt_vprintf(&print, plain, ap);
    } else {
        vt_vcprintf(&print, fmt, ap);
    }
    // A text that was cut short is given up for a MemoryError, except under a locked heap, where
    // the shortened message is kept with the requested type.
    if (w.stop_growing && !gc_is_locked()) {
        return vt_obj_new_exception(&vt_type_MemoryError);
    }
    w.buf[w.len] = '\0';
    s->data = reinterpret_cast<const byte *>(w.buf);
    s->len = w.len;
    s->hash = 0;  // computed when first asked for
    vt_obj_t arg = VT_OBJ_FROM_PTR(s);
    // The message becomes args[0], the place that printing and vt_obj_exception_get_value read.
    // This call allocates again, so it can itself raise MemoryError when there is no room for the
    // tuple.
    return vt_obj_exception_make_new(exc_type, 1, 0, &arg);
}

// ---- Queries ----

// Native types have one parent at most; a tuple of parents (user classes)
// goes to the general test.
static bool type_is_subclass(const vt_obj_type_t *t, const vt_obj_type_t *base) {
    // The starting type is kept because the general test has to see the whole ancestry, not the
    // point where the quick walk gave up.
    const vt_obj_type_t *orig = t;
    // Climbs the parent slots until base is met: KeyError against Exception goes KeyError,
    // LookupError, Exception and succeeds on the third pass. BaseException has no parent slot,
    // which ends an unsuccessful walk.
    while (t != nullptr) {
        if (t == base) {
            return true;
        }
        if (t->flags & VT_TYPE_FLAG_USER_CLASS) {
            return vt_obj_is_subclass_fast(VT_OBJ_FROM_PTR(orig), VT_OBJ_FROM_PTR(base));
        }
        if (!VT_OBJ_TYPE_HAS_SLOT(t, parent)) {
            return false;
        }
        t = static_cast<const vt_obj_type_t *>(VT_OBJ_TYPE_GET_SLOT(t, parent));
        // The parent slot may hold a tuple instead of a type. Reading base.type is valid for both,
        // since an object starts with its base, and it must be checked before the next pass reads
        // flags.
        if (t != nullptr && t->base.type != &vt_type_type) {
            return vt_obj_is_subclass_fast(VT_OBJ_FROM_PTR(orig), VT_OBJ_FROM_PTR(base));
        }
    }
    return false;
}

// True when self_in can be used directly as vt_obj_exception_t. Instances of user classes are
// excluded even if they derive from an exception, because their layout differs and the native
// object sits in subobj[0].
bool vt_obj_is_native_exception_instance(vt_obj_t self_in) {
    if (!vt_obj_is_obj(self_in)) {
        return false;
    }
    const vt_obj_type_t *t = VT_OBJ_TO_PTR<vt_obj_base_t>(self_in)->type;
    return !(t->flags & VT_TYPE_FLAG_USER_CLASS) && VT_OBJ_TYPE_HAS_SLOT(t, make_new) &&
           VT_OBJ_TYPE_GET_SLOT(t, make_new) == vt_obj_exception_make_new;
}

bool vt_obj_is_exception_type(vt_obj_t self_in) {
    if (!vt_obj_is_obj(self_in) || VT_OBJ_TO_PTR<vt_obj_base_t>(self_in)->type != &vt_type_type) {
        return false;
    }
    const vt_obj_type_t *t = VT_OBJ_TO_PTR<vt_obj_type_t>(self_in);
    // The make_new comparison settles native exception types without walking parents. A native
    // type that fails it is rejected at once, and just user classes go on to the subclass test.
    if (VT_OBJ_TYPE_HAS_SLOT(t, make_new) && VT_OBJ_TYPE_GET_SLOT(t, make_new) == vt_obj_exception_make_new) {
        return true;
    }
    if (!(t->flags & VT_TYPE_FLAG_USER_CLASS)) {
        return false;
    }
    return vt_obj_is_subclass_fast(self_in, VT_OBJ_FROM_PTR(&vt_type_BaseException));
}

bool vt_obj_is_exception_instance(vt_obj_t self_in) {
    return vt_obj_is_exception_type(VT_OBJ_FROM_PTR(vt_obj_get_type(self_in)));
}

bool vt_obj_exception_match(vt_obj_t exc, vt_obj_t exc_type) {
    // exc may be an instance or already a type. An instance is replaced by its type here, so the
    // tests below deal with types alone.
    if (!vt_obj_is_exception_type(exc)) {
        exc = VT_OBJ_FROM_PTR(vt_obj_get_type(exc));
    }
    // An exc_type that is not a plain type, such as the tuple of an except clause naming several
    // classes, cannot be compared by climbing parents and goes to the general test.
    if (!vt_obj_is_exact_type(exc_type, &vt_type_type)) {
        return vt_obj_is_subclass_fast(exc, exc_type);
    }
    return type_is_subclass(VT_OBJ_TO_PTR<vt_obj_type_t>(exc), VT_OBJ_TO_PTR<vt_obj_type_t>(exc_type));
}

// Returns normally for other exceptions, so a handler can call this first and then go on to
// swallow what is left.
void vt_obj_exception_reraise_memory_error(vt_obj_t exc) {
    if (vt_obj_exception_match(exc, VT_OBJ_FROM_PTR(&vt_type_MemoryError))) {
        nlr_raise(exc);
    }
}

// Gives the native part of an exception, whether it is the object itself or is embedded in a
// user-class instance. The caller must pass an exception instance: for other objects the read of
// subobj[0] would interpret unrelated memory.
vt_obj_exception_t *vt_obj_exception_get_native(vt_obj_t self_in) {
    if (vt_obj_is_native_exception_instance(self_in)) {
        return VT_OBJ_TO_PTR<vt_obj_exception_t>(self_in);
    }
    vt_obj_t native = VT_OBJ_TO_PTR<vt_exc_instance_layout_t>(self_in)->subobj[0];
    // A user class whose __init__ has not run the base one has no native exception in this slot
    // yet. Raising here keeps callers from reading args or traceback out of something else.
    if (!vt_obj_is_native_exception_instance(native)) {
        vt_raise_NotImplementedError(VT_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
    return VT_OBJ_TO_PTR<vt_obj_exception_t>(native);
}

vt_obj_t vt_obj_exception_get_value(vt_obj_t self_in) {
    vt_obj_exception_t *self = vt_obj_exception_get_native(self_in);
    // Just the first argument counts as the value: (7, 8) yields 7, and no arguments yield None.
    if (self->args->len == 0) {
        return vt_const_none;
    }
    return self->args->items[0];
}

// ---- Tracebacks ----

void vt_obj_exception_clear_traceback(vt_obj_t self_in) {
    vt_obj_exception_t *self = vt_obj_exception_get_native(self_in);
    // The chain links go together with the traceback, so an exception object that is raised again
    // does not print the history of its earlier use.
    self->traceback = empty_traceback();
    self->cause = nullptr;
    self->context = nullptr;
    self->suppress_context = false;
    self->marked = false;
}

// Never raises: an entry that cannot be stored is dropped.
void vt_obj_exception_add_traceback(vt_obj_t self_in, qstr file, size_t line, qstr block) {
    vt_obj_exception_t *self = vt_obj_exception_get_native(self_in);
    vt_obj_traceback_t *tb = self->traceback;
    vt_obj_traceback_t *emergency = &VT_STATE_VM(vt_emergency_traceback_obj);
    // The shared empty traceback cannot be appended to, so the first entry gives the exception a
    // traceback object of its own.
    if (tb == nullptr || tb == &vt_const_empty_traceback_obj) {
        tb = static_cast<vt_obj_traceback_t *>(m_malloc_maybe(sizeof(vt_obj_traceback_t)));
        if (tb == nullptr) {
            // The emergency traceback brings its own fixed array and needs no allocation. There is
            // one per VM state, and taking it restarts it at length zero for the new user.
            tb = emergency;
            tb->data = VT_STATE_VM(vt_emergency_traceback_data);
            tb->alloc = VT_ARRAY_SIZE(VT_STATE_VM(vt_emergency_traceback_data));
        } else {
            tb->data = nullptr;
            tb->alloc = 0;
        }
        tb->base.type = &vt_type_traceback;
        tb->len = 0;
        self->traceback = tb;
    }
    // Also reached on a later call when an earlier array allocation failed. The length is still
    // zero then, so recording starts cleanly at that later entry.
    if (tb->data == nullptr) {
        tb->data = static_cast<size_t *>(m_malloc_maybe_without_collect(3 * sizeof(size_t)));
        if (tb->data == nullptr) {
            return;
        }
        tb->alloc = 3;
    } else if (tb->len + 3 > tb->alloc) {
        if (tb == emergency) {
            return;  // its data is static
        }
        size_t *nd = static_cast<size_t *>(m_realloc_maybe(tb->data, (tb->alloc + 3) * sizeof(size_t), true));
        // The old array is still attached with its length unchanged, so the entries recorded so
        // far survive and just this one is lost.
        if (nd == nullptr) {
            return;
        }
        tb->data = nd;
        tb->alloc += 3;
    }
    // An entry is three consecutive words, so len and alloc count words and move in steps of 3.
    // With len 3 and alloc 3 a second entry needs 6, and the array grows by one entry.
    size_t *e = &tb->data[tb->len];
    e[0] = file;
    e[1] = line;
    e[2] = block;
    tb->len += 3;
}

// n receives the number of words, not entries: two frames give 6. values points into the live
// array, which a later vt_obj_exception_add_traceback may move.
void vt_obj_exception_get_traceback(vt_obj_t self_in, size_t *n, size_t **values) {
    vt_obj_exception_t *self = vt_obj_exception_get_native(self_in);
    if (self->traceback == nullptr || self->traceback->data == nullptr) {
        *n = 0;
        *values = nullptr;
    } else {
        *n = self->traceback->len;
        *values = self->traceback->data;
    }
}

// ---- Printing ----

static void exception_print(const vt_print_t *print, vt_obj_t o_in, vt_print_kind_t kind_in) {
    vt_obj_exception_t *o = vt_obj_exception_get_native(o_in);
    bool is_subclass = (kind_in & PRINT_EXC_SUBCLASS) != 0;
    // The subclass flag is a bit combined with the print kind. It has to be cleared before the
    // equality tests below, or none of them would match.
    int kind = kind_in & ~PRINT_EXC_SUBCLASS;
    if (!is_subclass && (kind == PRINT_REPR || kind == PRINT_EXC)) {
        vt_printf(print, "%q", (qstr)o->base.type->name);
    }
    // Written before the arguments are looked at, so an exception without arguments prints as its
    // name, a colon and a space.
    if (kind == PRINT_EXC) {
        vt_print_str(print, ": ");
    }
    if (kind == PRINT_STR || kind == PRINT_EXC) {
        size_t n = o->args->len;
        if (n == 0) {
            return;
        }
        vt_obj_t a0 = o->args->items[0];
        // Applies to OSError itself, not its subclasses. OSError(2, "f") prints as "[Errno 2]",
        // the error text, a colon and f. If the number has no text, control falls through and the
        // arguments print like those of another exception.
        if (o->base.type == &vt_type_OSError && n <= 2 && vt_obj_is_small_int(a0)) {
            char buf[50];
            const char *text = vt_common_errno_to_str(a0, buf, sizeof(buf));
            if (text != nullptr) {
                vt_cprintf(print, VT_ERROR_TEXT("[Errno %d] %s"), (int)VT_OBJ_SMALL_INT_VALUE(a0), text);
                if (n == 2) {
                    vt_print_str(print, ": ");
                    vt_obj_print_helper(print, o->args->items[1], PRINT_STR);
                }
                return;
            }
        }
        if (n == 1) {
            vt_obj_print_helper(print, a0, PRINT_STR);
            return;
        }
    }
    // Reached for repr, and for plain text with several arguments: the argument tuple is printed
    // as a whole, brackets included.
    vt_obj_print_helper(print, VT_OBJ_FROM_PTR(o->args), static_cast<vt_print_kind_t>(kind));
}

static void print_traceback_entry(const vt_print_t *print, const size_t *e) {
    vt_cprintf(print, VT_ERROR_TEXT("  File \"%q\", line %d"), (qstr)e[0], (int)e[1]);
    // A zero block name means there is none to show, so the line ends after the number.
    if (e[2] != 0) {
        vt_cprintf(print, VT_ERROR_TEXT(", in %q\n"), (qstr)e[2]);
    } else {
        vt_print_str(print, "\n");
    }
}

// The exception being printed stays marked until it is done, so a cycle of
// chained exceptions prints every member once.
static void print_exception_chain(const vt_print_t *print, vt_obj_t exc, vt_int_t limit) {
    vt_obj_exception_t *native = vt_obj_exception_get_native(exc);
    native->marked = true;

    vt_obj_exception_t *chained;
    const compressed_string_t *join;
    // The context wins unless it is suppressed or absent, otherwise the cause is used. Storing
    // __cause__ through exception_attr sets the suppress flag, so an explicit cause takes over.
    // The cleanup in vt_obj_print_exception_with_limit repeats this choice and must stay in step
    // with it.
    if (!native->suppress_context && native->context != nullptr) {
        chained = native->context;
        join = VT_ERROR_TEXT("During handling of the above exception, another exception occurred:");
    } else {
        chained = native->cause;
        join = VT_ERROR_TEXT("The above exception was the direct cause of the following exception:");
    }
    if (chained != nullptr && vt_obj_is_exception_instance(VT_OBJ_FROM_PTR(chained))) {
        vt_obj_exception_t *chained_native = vt_obj_exception_get_native(VT_OBJ_FROM_PTR(chained));
        // A marked exception is one that a caller up the recursion is still printing. If A has
        // context B and B has context A, printing A marks it and descends to B, which finds A
        // marked and stops. The output is B, the joining line, then A.
        if (!chained_native->marked) {
            print_exception_chain(print, VT_OBJ_FROM_PTR(chained), limit);
            vt_print_str(print, "\n");
            vt_cprintf(print, join);
            vt_print_str(print, "\n\n");
        }
    }

    size_t n;
    size_t *values;
    vt_obj_exception_get_traceback(exc, &n, &values);
    size_t count = n / 3;
    if (count > 0) {
        vt_cprintf(print, VT_ERROR_TEXT("Traceback (most recent call last):\n"));
        if (limit < 0) {
            size_t l = static_cast<size_t>(-limit);
            for (size_t i = 0; i < count && i < l; i++) {
                print_traceback_entry(print, &values[i * 3]);
            }
        } else {
            // A limit of 0 means no limit. Entries are stored innermost first, so they are read
            // from the end to put the most recent call last. With 5 entries and limit 2, entries 4
            // and 3 are printed, the two outermost calls.
            size_t l = (limit == 0 || static_cast<size_t>(limit) > count) ? count : static_cast<size_t>(limit);
            for (size_t i = 0; i < l; i++) {
                print_traceback_entry(print, &values[(count - 1 - i) * 3]);
            }
        }
    }
    // Prints exc and not native, so a Python subclass is shown through its own type. That can run
    // user code and raise, which would skip the unmarking below.
    vt_obj_print_helper(print, exc, PRINT_EXC);
    vt_print_str(print, "\n");
    native->marked = false;
}

void vt_obj_print_exception_with_limit(const vt_print_t *print, vt_obj_t exc, vt_int_t limit) {
    // Other objects have no native exception part, so they are printed plainly and kept away from
    // the chain code.
    if (!vt_obj_is_exception_instance(exc)) {
        vt_obj_print_helper(print, exc, PRINT_EXC);
        vt_print_str(print, "\n");
        return;
    }
    // A destination that raises (a stream) must not leave marks behind, or
    // later printouts would skip those exceptions.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        print_exception_chain(print, exc, limit);
        nlr_pop();
    } else {
        // cause and context may hold instances of Python subclasses.
        for (vt_obj_t cur = exc; cur != VT_OBJ_NULL;) {
            // Follows the same links the printer took and clears marks until it meets an unmarked
            // exception. Clearing on the way also ends a cycle: for A and B pointing at each
            // other, A and B are cleared, then A is found unmarked.
            vt_obj_exception_t *e = vt_obj_exception_get_native(cur);
            if (!e->marked) {
                break;
            }
            e->marked = false;
            cur = VT_OBJ_FROM_PTR((!e->suppress_context && e->context != nullptr) ? e->context : e->cause);
        }
        // Passes the original exception on to the next handler once the marks are gone. The failed
        // nlr_push frame is already off the stack, so no nlr_pop is due on this path.
        nlr_jump(nlr.ret_val);
    }
}

void vt_obj_print_exception(const vt_print_t *print, vt_obj_t exc) {
    vt_obj_print_exception_with_limit(print, exc, 0);
}

// ---- Attributes ----

static vt_obj_t exc_or_none(vt_obj_exception_t *e) {
    return e == nullptr ? vt_const_none : VT_OBJ_FROM_PTR(e);
}

VT_NORETURN static void raise_attr_type(qstr attr, qstr want, vt_obj_t got) {
    vt_raise_TypeError_varg(VT_ERROR_TEXT("%q must be of type %q or %q, not %q"), attr, want,
                            (qstr)VT_QSTR_None, vt_obj_get_type_qstr(got));
}

// One entry point for load, store and delete. dest[0] null on entry asks for a load; otherwise
// dest[1] holds the value to store, or null to delete. A completed store is reported by setting
// dest[0] to null, and returning with dest untouched means the request was not handled.
static void exception_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    vt_obj_exception_t *self = vt_obj_exception_get_native(self_in);
    if (dest[0] != VT_OBJ_NULL) {
        // Store or delete.
        vt_obj_t v = dest[1];
        if (v == VT_OBJ_NULL) {
            return;
        }
        if (attr == VT_QSTR___cause__ || attr == VT_QSTR___context__) {
            vt_obj_exception_t *e = nullptr;
            if (v != vt_const_none) {
                if (!vt_obj_is_exception_instance(v)) {
                    raise_attr_type(attr, VT_QSTR_BaseException, v);
                }
                // The pointer is to the whole instance, which for a Python subclass is not laid
                // out as vt_obj_exception_t. Readers of cause and context must go through
                // vt_obj_exception_get_native before touching fields.
                e = VT_OBJ_TO_PTR<vt_obj_exception_t>(v);
            }
            if (attr == VT_QSTR___cause__) {
                self->cause = e;
                // Set even when the cause is None, which is how "raise X from None" hides the
                // context in the printout.
                self->suppress_context = true;
            } else {
                self->context = e;
            }
        } else if (attr == VT_QSTR___suppress_context__) {
            self->suppress_context = vt_obj_is_true(v);
        } else if (attr == VT_QSTR___traceback__) {
            if (v == vt_const_none) {
                // None is stored as the shared empty traceback, and loading turns it back into
                // None. The field thus stays non-null, and the next added entry creates a fresh
                // traceback.
                self->traceback = empty_traceback();
            } else if (vt_obj_is_exact_type(v, &vt_type_traceback)) {
                self->traceback = VT_OBJ_TO_PTR<vt_obj_traceback_t>(v);
            } else {
                raise_attr_type(attr, VT_QSTR_traceback, v);
            }
        } else {
            return;
        }
        dest[0] = VT_OBJ_NULL;
        return;
    }

    size_t n = self->args->len;
    vt_obj_t *a = self->args->items;
    if (attr == VT_QSTR_args) {
        dest[0] = VT_OBJ_FROM_PTR(self->args);
    } else if (attr == VT_QSTR_value && self->base.type == &vt_type_StopIteration) {
        dest[0] = n > 0 ? a[0] : vt_const_none;
    } else if (attr == VT_QSTR___cause__) {
        dest[0] = exc_or_none(self->cause);
    } else if (attr == VT_QSTR___context__) {
        dest[0] = exc_or_none(self->context);
    } else if (attr == VT_QSTR___traceback__) {
        bool none = self->traceback == nullptr || self->traceback == &vt_const_empty_traceback_obj;
        dest[0] = none ? vt_const_none : VT_OBJ_FROM_PTR(self->traceback);
    } else if (attr == VT_QSTR___suppress_context__) {
        dest[0] = vt_obj_new_bool(self->suppress_context);
    } else if (type_is_subclass(self->base.type, &vt_type_OSError)) {
        if (attr == VT_QSTR_errno) {
            dest[0] = n > 0 ? a[0] : vt_const_none;
        } else if (attr == VT_QSTR_strerror) {
            if (n >= 2) {
                dest[0] = a[1];
            } else if (n == 1 && vt_obj_is_small_int(a[0])) {
                char buf[50];
                const char *text = vt_common_errno_to_str(a[0], buf, sizeof(buf));
                dest[0] = text != nullptr ? vt_obj_new_str(text, std::strlen(text)) : vt_const_none;
            } else {
                dest[0] = vt_const_none;
            }
        } else if (attr == VT_QSTR_filename) {
            dest[0] = n >= 3 ? a[2] : vt_const_none;
        } else if (attr == VT_QSTR_filename2) {
            // Index 4, not 3: the argument order is that of Python's OSError, where a Windows
            // error number stands between the two file names.
            dest[0] = n >= 5 ? a[4] : vt_const_none;
        } else {
            dest[1] = VT_OBJ_SENTINEL;
        }
    } else {
        // Marks the name as not supplied here, as opposed to a found value in dest[0].
        dest[1] = VT_OBJ_SENTINEL;
    }
}

// ---- The hierarchy ----

#define VT_DEFINE_EXCEPTION(exc_name, exc_qstr, base_name)                                                        \
    VT_DEFINE_CONST_OBJ_TYPE(vt_type_##exc_name, exc_qstr, VT_TYPE_FLAG_NONE, make_new,                           \
                             vt_obj_exception_make_new, print, exception_print, attr, exception_attr, parent,     \
                             &vt_type_##base_name)

// Defined without the macro because it has no parent, which makes it the root where
// type_is_subclass stops climbing.
VT_DEFINE_CONST_OBJ_TYPE(vt_type_BaseException, VT_QSTR_BaseException, VT_TYPE_FLAG_NONE, make_new,
                         vt_obj_exception_make_new, print, exception_print, attr, exception_attr);

// These four hang directly below BaseException, so a Python "except Exception" does not catch
// them. All entries built with the macro share the same make_new, print and attr functions and
// differ in name and parent.
VT_DEFINE_EXCEPTION(SystemExit, VT_QSTR_SystemExit, BaseException);
VT_DEFINE_EXCEPTION(KeyboardInterrupt, VT_QSTR_KeyboardInterrupt, BaseException);
VT_DEFINE_EXCEPTION(GeneratorExit, VT_QSTR_GeneratorExit, BaseException);
VT_DEFINE_EXCEPTION(ReloadException, VT_QSTR_ReloadException, BaseException);
VT_DEFINE_EXCEPTION(Exception, VT_QSTR_Exception, BaseException);
VT_DEFINE_EXCEPTION(ArithmeticError, VT_QSTR_ArithmeticError, Exception);
VT_DEFINE_EXCEPTION(AssertionError, VT_QSTR_AssertionError, Exception);
VT_DEFINE_EXCEPTION(AttributeError, VT_QSTR_AttributeError, Exception);
VT_DEFINE_EXCEPTION(EOFError, VT_QSTR_EOFError, Exception);
VT_DEFINE_EXCEPTION(ImportError, VT_QSTR_ImportError, Exception);
VT_DEFINE_EXCEPTION(LookupError, VT_QSTR_LookupError, Exception);
VT_DEFINE_EXCEPTION(MemoryError, VT_QSTR_MemoryError, Exception);
VT_DEFINE_EXCEPTION(NameError, VT_QSTR_NameError, Exception);
VT_DEFINE_EXCEPTION(OSError, VT_QSTR_OSError, Exception);
VT_DEFINE_EXCEPTION(RuntimeError, VT_QSTR_RuntimeError, Exception);
VT_DEFINE_EXCEPTION(StopIteration, VT_QSTR_StopIteration, Exception);
VT_DEFINE_EXCEPTION(StopAsyncIteration, VT_QSTR_StopAsyncIteration, Exception);
VT_DEFINE_EXCEPTION(SyntaxError, VT_QSTR_SyntaxError, Exception);
VT_DEFINE_EXCEPTION(TypeError, VT_QSTR_TypeError, Exception);
VT_DEFINE_EXCEPTION(ValueError, VT_QSTR_ValueError, Exception);
VT_DEFINE_EXCEPTION(Warning, VT_QSTR_Warning, Exception);
VT_DEFINE_EXCEPTION(OverflowError, VT_QSTR_OverflowError, ArithmeticError);
VT_DEFINE_EXCEPTION(ZeroDivisionError, VT_QSTR_ZeroDivisionError, ArithmeticError);
VT_DEFINE_EXCEPTION(IndexError, VT_QSTR_IndexError, LookupError);
VT_DEFINE_EXCEPTION(KeyError, VT_QSTR_KeyError, LookupError);
// The parent decides behaviour as well as matching: being below OSError gives these types errno,
// strerror and the file name attributes.
VT_DEFINE_EXCEPTION(ConnectionError, VT_QSTR_ConnectionError, OSError);
VT_DEFINE_EXCEPTION(TimeoutError, VT_QSTR_TimeoutError, OSError);
VT_DEFINE_EXCEPTION(BrokenPipeError, VT_QSTR_BrokenPipeError, ConnectionError);
VT_DEFINE_EXCEPTION(NotImplementedError, VT_QSTR_NotImplementedError, RuntimeError);
VT_DEFINE_EXCEPTION(IndentationError, VT_QSTR_IndentationError, SyntaxError);
VT_DEFINE_EXCEPTION(UnicodeError, VT_QSTR_UnicodeError, ValueError);
VT_DEFINE_EXCEPTION(FutureWarning, VT_QSTR_FutureWarning, Warning);

// ---- Raising ----

void vt_raise_msg(const vt_obj_type_t *exc_type, const compressed_string_t *msg) {
    nlr_raise(vt_obj_new_exception_msg(exc_type, msg));
}

void vt_raise_msg_varg(const vt_obj_type_t *exc_type, const compressed_string_t *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // Control leaves through nlr_raise inside this call, so nothing placed after it would run.
    vt_raise_msg_vlist(exc_type, fmt, ap);
}

void vt_raise_msg_vlist(const vt_obj_type_t *exc_type, const compressed_string_t *fmt, va_list ap) {
    nlr_raise(vt_obj_new_exception_msg_vlist(exc_type, fmt, ap));
}

void vt_raise_msg_str(const vt_obj_type_t *exc_type, const char *msg) {
    // The text is passed as an argument rather than as the format, so percent signs in msg come
    // out literally. It is formatted before the raise, into the exception's own buffer.
    vt_raise_msg_varg(exc_type, VT_ERROR_TEXT("%s"), msg);
}

void vt_raise_type_arg(const vt_obj_type_t *exc_type, vt_obj_t arg) {
    nlr_raise(vt_obj_new_exception_args(exc_type, 1, &arg));
}

// The plain form takes a fixed message, the _varg form a format with arguments. Both end in
// nlr_raise and do not return to the caller.
#define VT_RAISE_SHORTHAND(exc_name)                                                         \
    void vt_raise_##exc_name(const compressed_string_t *msg) { vt_raise_msg(&vt_type_##exc_name, msg); }
#define VT_RAISE_SHORTHAND_VARG(exc_name)                                     \
    void vt_raise_##exc_name##_varg(const compressed_string_t *fmt, ...) {    \
        va_list ap;                                                           \
        va_start(ap, fmt);                                                    \
        vt_raise_msg_vlist(&vt_type_##exc_name, fmt, ap);                     \
    }

VT_RAISE_SHORTHAND(ValueError)
VT_RAISE_SHORTHAND_VARG(ValueError)
VT_RAISE_SHORTHAND(TypeError)
VT_RAISE_SHORTHAND_VARG(TypeError)
VT_RAISE_SHORTHAND(AttributeError)
VT_RAISE_SHORTHAND(RuntimeError)
VT_RAISE_SHORTHAND_VARG(RuntimeError)
VT_RAISE_SHORTHAND(IndexError)
VT_RAISE_SHORTHAND_VARG(IndexError)
VT_RAISE_SHORTHAND(NotImplementedError)
VT_RAISE_SHORTHAND_VARG(NotImplementedError)
VT_RAISE_SHORTHAND_VARG(OverflowError)

void vt_raise_ZeroDivisionError() {
    vt_raise_msg(&vt_type_ZeroDivisionError, VT_ERROR_TEXT("division by zero"));
}

void vt_raise_OSError(int errno_) {
    // The number becomes args[0], where printing and the errno and strerror attributes look for
    // it.
    vt_raise_type_arg(&vt_type_OSError, VT_OBJ_NEW_SMALL_INT(errno_));
}

void vt_raise_OSError_msg(const compressed_string_t *msg) {
    // Here args[0] is a string, so exception_print skips the errno lookup and prints the message
    // as it is.
    vt_raise_msg(&vt_type_OSError, msg);
}

void vt_raise_OSError_errno_str(int errno_, vt_obj_t str) {
    // The order matters: the number must come first to be recognised as an errno, and str then
    // follows the error text after a colon.
    vt_obj_t args[2] = {VT_OBJ_NEW_SMALL_INT(errno_), str};
    nlr_raise(vt_obj_new_exception_args(&vt_type_OSError, 2, args));
}

void vt_raise_ConnectionError(const compressed_string_t *msg) {
    vt_raise_msg(&vt_type_ConnectionError, msg);
}

void vt_raise_BrokenPipeError() {
    // Because the type is not OSError itself, this prints as the bare number after the name, while
    // strerror still looks up its text.
    vt_raise_type_arg(&vt_type_BrokenPipeError, VT_OBJ_NEW_SMALL_INT(32));
}

void vt_raise_StopIteration(vt_obj_t arg) {
    // Null means "no value" and leaves args empty, so the value attribute reads as None.
    // vt_raise_msg does not return, so the call below is reached just with a real argument.
    if (arg == VT_OBJ_NULL) {
        vt_raise_msg(&vt_type_StopIteration, nullptr);
    }
    vt_raise_type_arg(&vt_type_StopIteration, arg);
}

void vt_raise_TypeError_int_conversion(vt_obj_t arg) {
    vt_raise_TypeError_varg(VT_ERROR_TEXT("can't convert %s to int"), vt_obj_get_type_str(arg));
}

void vt_raise_recursion_depth() {
    vt_raise_RuntimeError(VT_ERROR_TEXT("maximum recursion depth exceeded"));
}

vt_obj_t vt_make_raise_obj(vt_obj_t o) {
    // A class is instantiated without arguments, as for "raise ValueError". That call may run user
    // code and return something else, so the result still has to pass the instance test.
    if (vt_obj_is_exception_type(o)) {
        o = vt_call_function_0(o);
    }
    if (vt_obj_is_exception_instance(o)) {
        return o;
    }
    // The TypeError is returned, not raised: the caller raises whatever comes back and needs no
    // separate error path.
    return vt_obj_new_exception_msg(&vt_type_TypeError, VT_ERROR_TEXT("exceptions must derive from BaseException"));
}

// ---- Protected operations ----

void vt_call_function_1_protected(vt_obj_t fun, vt_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_call_function_1(fun, arg);
        nlr_pop();
    } else {
        // The exception ends here: it is printed and the caller carries on. Printing runs outside
        // the protected region, so an exception raised by it would propagate.
        vt_obj_print_exception(&vt_plat_print, VT_OBJ_FROM_PTR(nlr.ret_val));
    }
}

void vt_load_method_protected(vt_obj_t obj, qstr attr, vt_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_load_method(obj, attr, dest);
        nlr_pop();
    } else {
        vt_obj_t exc = VT_OBJ_FROM_PTR(nlr.ret_val);
        // Without catch_all_exc just AttributeError and its subclasses count as "no such method";
        // other exceptions continue to the next handler unchanged.
        if (!catch_all_exc && !vt_obj_exception_match(exc, VT_OBJ_FROM_PTR(&vt_type_AttributeError))) {
            nlr_jump(nlr.ret_val);
        }
        // A null dest[0] is the sign that nothing was loaded, so the caller must test it before
        // making the call.
        dest[0] = VT_OBJ_NULL;
    }
}
