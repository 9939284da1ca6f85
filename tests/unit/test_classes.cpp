// User classes built from C: method resolution, special-method dispatch,
// attributes, descriptors, super, native bases, subclass tests, finalisers.
#include <string>
#include <utility>
#include <vector>

#include "py/bc_frame.h"
#include "py/gc.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "tests/unit/test_env.h"

namespace {

// Builds classes from C by calling the `type` constructor, then drives them through the runtime's
// generic operations: attribute access, operators, calls, iteration, printing and collection.
// Methods are small C functions wrapped in an object that binds like a Python function. The
// wrapper carries a tag, so the value an operation returns shows which method ran and with which
// argument. State that must survive between calls is kept in instance attributes, or in one global
// counter for finalisers. The heap test starts and stops the runtime itself because its result
// appears only at shutdown.
vt_obj_t I(vt_int_t v) { return VT_OBJ_NEW_SMALL_INT(v); }
vt_obj_t Q(qstr q) { return VT_OBJ_NEW_QSTR(q); }
vt_obj_t T(std::initializer_list<vt_obj_t> items) { return vt_obj_new_tuple(items.size(), items.begin()); }

// A method that binds like a Python function (its type is named `function`):
// fn receives its tag and the positional arguments, self first.
typedef vt_obj_t (*test_fn_t)(vt_obj_t tag, size_t n, const vt_obj_t *args);
// `base` comes first so that a pointer to the record is also a pointer to an object header. The
// tag gives one C function separate data for each method made from it, much as a closure would, so
// `return_tag` or `record` can serve many classes.
struct test_method_t {
    vt_obj_base_t base;
    test_fn_t fn;
    vt_obj_t tag;
};

// By the time this runs, binding has already put self in front, so `args[0]` is the instance and
// `n_args` counts it. A call x(8) on a bound method therefore arrives with two arguments. Keywords
// are turned down because the wrapped functions have no way to receive them.
vt_obj_t test_method_call(vt_obj_t self_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    test_method_t *m = VT_OBJ_TO_PTR<test_method_t>(self_in);
    if (n_kw != 0) {
        vt_arg_error_unimpl_kw();
    }
    return m->fn(m->tag, n_args, args);
}

// The binding flag is what makes a lookup through an instance supply self. A lookup through the
// class returns this object itself, which is why the first test can check for this exact type
// there.
VT_DEFINE_CONST_OBJ_TYPE(test_method_type, VT_QSTR_function, VT_TYPE_FLAG_BINDS_INSTANCE,
    call, test_method_call);

vt_obj_t M(test_fn_t fn, vt_obj_t tag = vt_const_none) {
    test_method_t *m = vt_obj_malloc(test_method_t, &test_method_type);
    m->fn = fn;
    m->tag = tag;
    return VT_OBJ_FROM_PTR(m);
}

// (tag, last argument): shows which method ran and with what.
vt_obj_t record(vt_obj_t tag, size_t n, const vt_obj_t *args) {
    // Self alone makes n equal to 1, and then None stands in for the missing argument. With a tag
    // of '__call__' and a call c(8), n is 2 and the result is ('__call__', 8).
    vt_obj_t items[2] = {tag, n > 1 ? args[n - 1] : vt_const_none};
    return vt_obj_new_tuple(2, items);
}
vt_obj_t return_tag(vt_obj_t tag, size_t, const vt_obj_t *) { return tag; }

// Lists, not vectors: what a helper is called with outlives a raise inside it.
typedef std::initializer_list<std::pair<qstr, vt_obj_t>> entries_t;

// Fills a dictionary from the entries and passes name, bases and dictionary to `type`, the same
// three-argument form a script would use. An empty base list is passed as an empty tuple, and the
// class then reports `object` as its base. Errors in class creation come out of this call, so it
// can be wrapped directly in an exception check.
vt_obj_t make_class(qstr name, std::initializer_list<vt_obj_t> bases, entries_t entries) {
    vt_obj_t dict = vt_obj_new_dict(0);
    for (const auto &e : entries) {
        vt_obj_dict_store(dict, Q(e.first), e.second);
    }
    vt_obj_t args[3] = {Q(name), T(bases), dict};
    return vt_call_function_n_kw(VT_OBJ_FROM_PTR(&vt_type_type), 3, 0, args);
}

vt_obj_t call0(vt_obj_t f) { return vt_call_function_0(f); }
vt_obj_t call1(vt_obj_t f, vt_obj_t a) { return vt_call_function_1(f, a); }
vt_obj_t call2(vt_obj_t f, vt_obj_t a, vt_obj_t b) { return vt_call_function_2(f, a, b); }

std::string P(vt_obj_t o, vt_print_kind_t kind = PRINT_REPR) { return vt_test_print(o, kind); }

class ClassesTest : public VtTest {};

// ---- Class creation and method resolution ----

TEST_F(ClassesTest, LookupIsDepthFirstLeftToRight) {
    vt_obj_t A = make_class(VT_QSTR_A, {}, {{VT_QSTR_f, M(return_tag, Q(VT_QSTR_A))}, {VT_QSTR_g, M(return_tag, Q(VT_QSTR_A))},
                                            {VT_QSTR_k, I(1)}});
    vt_obj_t B = make_class(VT_QSTR_B, {A}, {{VT_QSTR_g, M(return_tag, Q(VT_QSTR_B))}});
    vt_obj_t C = make_class(VT_QSTR_C, {A}, {{VT_QSTR_f, M(return_tag, Q(VT_QSTR_C))}, {VT_QSTR_h, M(return_tag, Q(VT_QSTR_C))}});
    // B and C share the base A, which makes a diamond. A is searched right after B and before C,
    // so C's override of f is not reached, although h, which only C defines, still is.
    vt_obj_t D = make_class(VT_QSTR_D, {B, C}, {});
    vt_obj_t d = call0(D);

    // D, B, A, C: A's f is found before C's.
    EXPECT_EQ(call0(vt_load_attr(d, VT_QSTR_f)), Q(VT_QSTR_A));
    EXPECT_EQ(call0(vt_load_attr(d, VT_QSTR_g)), Q(VT_QSTR_B));
    EXPECT_EQ(call0(vt_load_attr(d, VT_QSTR_h)), Q(VT_QSTR_C));
    EXPECT_EQ(vt_load_attr(d, VT_QSTR_k), I(1));
    EXPECT_EQ(vt_load_attr(D, VT_QSTR_k), I(1));

    // Instance attributes shadow class attributes; deleting uncovers them.
    vt_store_attr(d, VT_QSTR_k, I(7));
    EXPECT_EQ(vt_load_attr(d, VT_QSTR_k), I(7));
    EXPECT_EQ(vt_load_attr(D, VT_QSTR_k), I(1));
    // Storing VT_OBJ_NULL means delete. It removes the instance's own k, so the next load finds
    // the class value 1 again.
    vt_store_attr(d, VT_QSTR_k, VT_OBJ_NULL);
    EXPECT_EQ(vt_load_attr(d, VT_QSTR_k), I(1));
    // The second delete fails because the instance has no k of its own left. The one on the class
    // is still visible to loads but is not deleted through an instance.
    EXPECT_RAISES([&] { vt_store_attr(d, VT_QSTR_k, VT_OBJ_NULL); }, vt_type_AttributeError,
                  "AttributeError: can't set attribute 'k'");

    // Class attributes: through the class a function stays unbound.
    vt_obj_t f = vt_load_attr(D, VT_QSTR_f);
    EXPECT_TRUE(vt_obj_is_exact_type(f, &test_method_type));
    EXPECT_EQ(vt_load_attr(D, VT_QSTR___name__), Q(VT_QSTR_D));
    EXPECT_EQ(P(vt_load_attr(D, VT_QSTR___bases__)), "(<class 'B'>, <class 'C'>)");
    EXPECT_EQ(P(vt_load_attr(B, VT_QSTR___bases__)), "(<class 'A'>,)");
    EXPECT_EQ(P(vt_load_attr(A, VT_QSTR___bases__)), "(<class 'object'>,)");
    EXPECT_EQ(P(vt_load_attr(VT_OBJ_FROM_PTR(&vt_type_object), VT_QSTR___bases__)), "()");
    EXPECT_EQ(P(D), "<class 'D'>");

    // The record: flags and the slot count.
    const vt_obj_type_t *a = VT_OBJ_TO_PTR<vt_obj_type_t>(A);
    const vt_obj_type_t *b = VT_OBJ_TO_PTR<vt_obj_type_t>(B);
    // A carries the subclass flag because B and C have been created from it by now. Testing A
    // before that point would give a different flags value.
    EXPECT_EQ(a->flags, 0x021C | VT_TYPE_FLAG_HAS_SUBCLASS);
    EXPECT_EQ(b->slot_index_parent, 11);
    // An index of 0 means the slot is absent: A was given no explicit bases and so has no parent
    // slot, while B's parent sits at index 11, directly after the locals dictionary at 10.
    EXPECT_EQ(a->slot_index_parent, 0);
    EXPECT_EQ(a->slot_index_locals_dict, 10);
}

TEST_F(ClassesTest, ClassCreationErrors) {
    vt_obj_t type = VT_OBJ_FROM_PTR(&vt_type_type);
    // With one argument `type` reports the type of an object, with three it creates a class, and
    // two is an error.
    EXPECT_EQ(call1(type, I(3)), VT_OBJ_FROM_PTR(&vt_type_int));
    EXPECT_RAISES([&] { call2(type, I(1), I(2)); }, vt_type_TypeError, "TypeError: type takes 1 or 3 arguments");
    EXPECT_RAISES([&] { make_class(VT_QSTR_X, {VT_OBJ_FROM_PTR(&vt_type_int), VT_OBJ_FROM_PTR(&vt_type_list)}, {}); },
                  vt_type_TypeError, "TypeError: multiple bases have instance lay-out conflict");
    // The native layout of list reaches the new class through L, so the conflict with int must
    // also be found when one native base is hidden behind a user class.
    vt_obj_t L = make_class(VT_QSTR_L, {VT_OBJ_FROM_PTR(&vt_type_list)}, {});
    EXPECT_RAISES([&] { make_class(VT_QSTR_X, {L, VT_OBJ_FROM_PTR(&vt_type_int)}, {}); }, vt_type_TypeError,
                  "TypeError: multiple bases have instance lay-out conflict");
    EXPECT_RAISES([&] { make_class(VT_QSTR_X, {VT_OBJ_FROM_PTR(&vt_type_bound_meth)}, {}); }, vt_type_TypeError,
                  "TypeError: type 'bound_method' isn't an acceptable base type");
    EXPECT_RAISES([&] { make_class(VT_QSTR_X, {I(1)}, {}); }, vt_type_TypeError, "TypeError: ");
    // `type` is called directly here, because make_class would always supply a real dictionary and
    // the refusal of a list could not be reached.
    vt_obj_t bad[3] = {Q(VT_QSTR_X), vt_const_empty_tuple, vt_obj_new_list(0, nullptr)};
    EXPECT_RAISES([&] { vt_call_function_n_kw(type, 3, 0, bad); }, vt_type_TypeError, "TypeError: ");

    // __init__ must return None; object.__new__ needs a user class.
    vt_obj_t R = make_class(VT_QSTR_R, {}, {{VT_QSTR___init__, M(return_tag, I(1))}});
    EXPECT_RAISES([&] { call0(R); }, vt_type_TypeError, "TypeError: __init__() should return None, not 'int'");
    vt_obj_t new_fn = vt_load_attr(VT_OBJ_FROM_PTR(&vt_type_object), VT_QSTR___new__);
    EXPECT_RAISES([&] { call1(new_fn, VT_OBJ_FROM_PTR(&vt_type_int)); }, vt_type_TypeError,
                  "TypeError: __new__ arg must be a user-type");
    // R's `__init__` returns 1 and makes an ordinary call of R fail. This call succeeds, which
    // shows that `object.__new__` only creates the instance and leaves initialising to the class
    // call.
    EXPECT_EQ(vt_obj_get_type(call1(new_fn, R)), VT_OBJ_TO_PTR<vt_obj_type_t>(R));
}

vt_obj_t new_returns_tag(vt_obj_t tag, size_t, const vt_obj_t *) { return tag; }
// As a `__new__`, this receives the class in `args[0]` and not an instance. It gets the instance
// from `object.__new__` and marks it with `made`, so that a caller can tell this function ran and
// which argument it saw.
vt_obj_t new_makes_instance(vt_obj_t tag, size_t n, const vt_obj_t *args) {
    vt_obj_t inst = call1(vt_load_attr(VT_OBJ_FROM_PTR(&vt_type_object), VT_QSTR___new__), args[0]);
    vt_store_attr(inst, VT_QSTR_made, n > 1 ? args[1] : vt_const_none);
    return inst;
}
// Reads `args[1]` without looking at n, so a class using this as `__init__` has to be called with
// at least one argument.
vt_obj_t init_store_x(vt_obj_t, size_t n, const vt_obj_t *args) {
    vt_store_attr(args[0], VT_QSTR_x, args[1]);
    return vt_const_none;
}

TEST_F(ClassesTest, NewAndInit) {
    // __new__ is wrapped as a staticmethod; a result of another type skips __init__.
    vt_obj_t N = make_class(VT_QSTR_N, {}, {{VT_QSTR___new__, M(new_returns_tag, I(5))}, {VT_QSTR___init__, M(init_store_x)}});
    // Had `__init__` run on the returned 5, it would have tried to store x on a small integer.
    EXPECT_EQ(call1(N, I(9)), I(5));
    vt_obj_t dict = vt_load_attr(N, VT_QSTR___dict__);
    EXPECT_TRUE(vt_obj_is_exact_type(vt_obj_dict_get(dict, Q(VT_QSTR___new__)), &vt_type_staticmethod));

    vt_obj_t K = make_class(VT_QSTR_K, {}, {{VT_QSTR___new__, M(new_makes_instance)}, {VT_QSTR___init__, M(init_store_x)}});
    // The one argument 9 goes to both `__new__` and `__init__`, since the returned object is an
    // instance of K. It ends up in `made` and in `x`, and those are the two members counted below.
    vt_obj_t k = call1(K, I(9));
    EXPECT_EQ(vt_load_attr(k, VT_QSTR_made), I(9));
    EXPECT_EQ(vt_load_attr(k, VT_QSTR_x), I(9));

    // __dict__ of an instance is a read-only copy.
    vt_obj_t members = vt_load_attr(k, VT_QSTR___dict__);
    EXPECT_EQ(vt_obj_dict_len(members), 2u);
    EXPECT_RAISES([&] { vt_obj_dict_store(members, Q(VT_QSTR_y), I(1)); }, vt_type_TypeError, "TypeError: ");
    vt_store_attr(k, VT_QSTR_z, I(3));
    // The length stays 2 although z was added to the instance after the copy was taken. Code that
    // needs current attributes has to load `__dict__` again.
    EXPECT_EQ(vt_obj_dict_len(members), 2u);
}

// ---- Special methods ----

struct binary_case_t {
    vt_binary_op_t op;
    qstr defined;   // the only method the class defines
    bool reflected;  // the instance is the right operand
};

TEST_F(ClassesTest, BinaryOperatorsDispatchToSpecialMethods) {
    const binary_case_t cases[] = {
        {VT_BINARY_OP_ADD, VT_QSTR___add__, false},
        {VT_BINARY_OP_SUBTRACT, VT_QSTR___sub__, false},
        {VT_BINARY_OP_MULTIPLY, VT_QSTR___mul__, false},
        {VT_BINARY_OP_MAT_MULTIPLY, VT_QSTR___matmul__, false},
        {VT_BINARY_OP_FLOOR_DIVIDE, VT_QSTR___floordiv__, false},
        {VT_BINARY_OP_TRUE_DIVIDE, VT_QSTR___truediv__, false},
        {VT_BINARY_OP_MODULO, VT_QSTR___mod__, false},
        {VT_BINARY_OP_POWER, VT_QSTR___pow__, false},
        {VT_BINARY_OP_OR, VT_QSTR___or__, false},
        {VT_BINARY_OP_XOR, VT_QSTR___xor__, false},
        {VT_BINARY_OP_AND, VT_QSTR___and__, false},
        {VT_BINARY_OP_LSHIFT, VT_QSTR___lshift__, false},
        {VT_BINARY_OP_RSHIFT, VT_QSTR___rshift__, false},
        {VT_BINARY_OP_DIVMOD, VT_QSTR___divmod__, false},
        {VT_BINARY_OP_LESS, VT_QSTR___lt__, false},
        {VT_BINARY_OP_MORE, VT_QSTR___gt__, false},
        {VT_BINARY_OP_LESS_EQUAL, VT_QSTR___le__, false},
        {VT_BINARY_OP_MORE_EQUAL, VT_QSTR___ge__, false},
        {VT_BINARY_OP_EQUAL, VT_QSTR___eq__, false},
        {VT_BINARY_OP_NOT_EQUAL, VT_QSTR___ne__, false},
        // In-place: its own name where there is one, else the plain operator.
        {VT_BINARY_OP_INPLACE_ADD, VT_QSTR___iadd__, false},
        {VT_BINARY_OP_INPLACE_SUBTRACT, VT_QSTR___isub__, false},
        {VT_BINARY_OP_INPLACE_ADD, VT_QSTR___add__, false},
        {VT_BINARY_OP_INPLACE_MULTIPLY, VT_QSTR___mul__, false},
        {VT_BINARY_OP_INPLACE_OR, VT_QSTR___or__, false},
        // Reflected: a small integer on the left.
        {VT_BINARY_OP_ADD, VT_QSTR___radd__, true},
        {VT_BINARY_OP_SUBTRACT, VT_QSTR___rsub__, true},
        {VT_BINARY_OP_MULTIPLY, VT_QSTR___rmul__, true},
        {VT_BINARY_OP_POWER, VT_QSTR___rpow__, true},
        {VT_BINARY_OP_TRUE_DIVIDE, VT_QSTR___rtruediv__, true},
        {VT_BINARY_OP_INPLACE_ADD, VT_QSTR___radd__, true},
    };
    for (const binary_case_t &c : cases) {
        SCOPED_TRACE(qstr_str(c.defined));
        // The class defines a single method, so a wrong dispatch cannot be hidden by another one.
        // For the in-place rows that name a plain method, such as INPLACE_ADD with `__add__`, the
        // missing in-place method is what forces the fallback.
        vt_obj_t cls = make_class(VT_QSTR_X, {}, {{c.defined, M(record, Q(c.defined))}});
        vt_obj_t x = call0(cls);
        // The expected text is the same for both directions: x + 5 calls `__add__(x, 5)`, and 5 +
        // x calls `__radd__(x, 5)`. In both, 5 is the last argument and so the one that `record`
        // reports.
        vt_obj_t res = c.reflected ? vt_binary_op(c.op, I(5), x) : vt_binary_op(c.op, x, I(5));
        EXPECT_EQ(P(res), "('" + std::string(qstr_str(c.defined)) + "', 5)");
    }
}

vt_obj_t not_implemented(vt_obj_t, size_t, const vt_obj_t *) { return vt_const_notimplemented; }

TEST_F(ClassesTest, BinaryFallbacksAndErrors) {
    // __add__ returning NotImplemented hands the operation to the right operand's __radd__.
    vt_obj_t A = make_class(VT_QSTR_A, {}, {{VT_QSTR___add__, M(not_implemented)}});
    vt_obj_t B = make_class(VT_QSTR_B, {}, {{VT_QSTR___radd__, M(record, Q(VT_QSTR___radd__))}});
    vt_obj_t a = call0(A);
    vt_obj_t b = call0(B);
    // `__radd__` is called with b as self and a as the argument, so the recorded operand is a, the
    // left side of the expression.
    EXPECT_EQ(P(vt_binary_op(VT_BINARY_OP_ADD, a, b)), "('__radd__', " + P(a) + ")");
    // The int has no way to add an A either, so after NotImplemented the operation fails. The
    // message names the forward method and lists the operand types in source order.
    EXPECT_RAISES([&] { vt_binary_op(VT_BINARY_OP_ADD, a, I(1)); }, vt_type_TypeError,
                  "TypeError: unsupported types for __add__: 'A', 'int'");
    EXPECT_RAISES([&] { vt_binary_op(VT_BINARY_OP_SUBTRACT, I(1), a); }, vt_type_TypeError,
                  "TypeError: unsupported types for __sub__: 'int', 'A'");

    // Without __eq__ instances compare by identity, even against themselves.
    EXPECT_TRUE(vt_obj_equal(a, a));
    EXPECT_FALSE(vt_obj_equal(a, call0(A)));
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_NOT_EQUAL, a, call0(A)), vt_const_true);
}

vt_obj_t eq_false(vt_obj_t, size_t, const vt_obj_t *) { return vt_const_false; }
// Answers with the integers 1 and 0 on purpose, so that the `in` operator has to convert the
// result to a bool itself. `args[1]` is the item looked for and is taken to be a small integer.
vt_obj_t contains_len(vt_obj_t, size_t n, const vt_obj_t *args) { return I(VT_OBJ_SMALL_INT_VALUE(args[1]) > 2 ? 1 : 0); }

TEST_F(ClassesTest, EqualityAndHash) {
    // __eq__ is asked even for the same object.
    vt_obj_t E = make_class(VT_QSTR_E, {}, {{VT_QSTR___eq__, M(eq_false)}});
    vt_obj_t e = call0(E);
    EXPECT_FALSE(vt_obj_equal(e, e));
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_NOT_EQUAL, e, e), vt_const_true);  // negation of __eq__
    // __eq__ without __hash__: unhashable, so not a dictionary key.
    EXPECT_RAISES([&] { vt_unary_op(VT_UNARY_OP_HASH, e); }, vt_type_TypeError,
                  "TypeError: unsupported type for __hash__: 'E'");
    vt_obj_t d = vt_obj_new_dict(0);
    // Storing a key hashes it first, so the dictionary refuses the object with the same error as
    // the direct hash above.
    EXPECT_RAISES([&] { vt_obj_dict_store(d, e, I(1)); }, vt_type_TypeError,
                  "TypeError: unsupported type for __hash__: 'E'");

    // Without __eq__: identity hash, usable as a key.
    vt_obj_t P0 = make_class(VT_QSTR_P, {}, {});
    vt_obj_t p = call0(P0);
    EXPECT_EQ(vt_unary_op(VT_UNARY_OP_HASH, p), vt_unary_op(VT_UNARY_OP_HASH, p));
    vt_obj_dict_store(d, p, I(4));
    EXPECT_EQ(vt_obj_dict_get(d, p), I(4));

    // __hash__ results are truncated to a small integer.
    vt_obj_t H = make_class(VT_QSTR_H, {}, {{VT_QSTR___hash__, M(return_tag, vt_obj_new_int_from_ll(1LL << 40 | 6))}});
    // The method returns 2 to the power 40 plus 6, too wide for a small integer on a 32-bit word.
    // What is checked is the kind of the result, not its value, as the value depends on the word
    // size.
    EXPECT_TRUE(vt_obj_is_small_int(vt_unary_op(VT_UNARY_OP_HASH, call0(H))));

    // __contains__ answers `in` with a bool.
    vt_obj_t C = make_class(VT_QSTR_C, {}, {{VT_QSTR___contains__, M(contains_len)}});
    vt_obj_t c = call0(C);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, I(3), c), vt_const_true);
    // 1 is not greater than 2, so `__contains__` answers 0, and `not in` negates that to True.
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_NOT_IN, I(1), c), vt_const_true);
}

TEST_F(ClassesTest, UnaryOperatorsAndConversions) {
    struct unary_case_t {
        vt_unary_op_t op;
        qstr name;
    } cases[] = {
        {VT_UNARY_OP_POSITIVE, VT_QSTR___pos__},
        {VT_UNARY_OP_NEGATIVE, VT_QSTR___neg__},
        {VT_UNARY_OP_INVERT, VT_QSTR___invert__},
        {VT_UNARY_OP_ABS, VT_QSTR___abs__},
    };
    for (const unary_case_t &c : cases) {
        SCOPED_TRACE(qstr_str(c.name));
        vt_obj_t cls = make_class(VT_QSTR_X, {}, {{c.name, M(return_tag, Q(c.name))}});
        // The method's result is handed back unchanged, even a string for `abs`, so the returned
        // name proves which method was chosen.
        EXPECT_EQ(vt_unary_op(c.op, call0(cls)), Q(c.name));
        EXPECT_RAISES([&] { vt_unary_op(c.op, call0(make_class(VT_QSTR_Y, {}, {}))); }, vt_type_TypeError,
                      "TypeError: unsupported type for " + std::string(qstr_str(c.name)) + ": 'Y'");
    }

    // Truth: __bool__ first, then __len__, else true.
    vt_obj_t F = make_class(VT_QSTR_F, {}, {{VT_QSTR___bool__, M(return_tag, vt_const_false)}});
    vt_obj_t Z = make_class(VT_QSTR_Z, {}, {{VT_QSTR___len__, M(return_tag, I(0))}});
    vt_obj_t N = make_class(VT_QSTR_N, {}, {{VT_QSTR___len__, M(return_tag, I(3))}});
    EXPECT_FALSE(vt_obj_is_true(call0(F)));
    EXPECT_FALSE(vt_obj_is_true(call0(Z)));
    EXPECT_TRUE(vt_obj_is_true(call0(N)));
    EXPECT_TRUE(vt_obj_is_true(call0(make_class(VT_QSTR_Y, {}, {}))));
    EXPECT_EQ(vt_obj_len(call0(N)), I(3));
    // F has `__bool__` but no `__len__`. Being usable as a truth value does not give it a length.
    EXPECT_RAISES([&] { vt_obj_len(call0(F)); }, vt_type_TypeError, "TypeError: object of type 'F' has no len()");

    // __int__ and __float__ conversions.
    vt_obj_t IN = make_class(VT_QSTR_I, {}, {{VT_QSTR___int__, M(return_tag, I(12))},
                                             {VT_QSTR___float__, M(return_tag, vt_obj_new_float(0.5f))}});
    EXPECT_EQ(vt_obj_get_int(call0(IN)), 12);
    EXPECT_EQ(vt_obj_get_float(call0(IN)), 0.5f);
    // A result of `__int__` that is not an integer, here a string, is a TypeError and is not
    // converted further.
    vt_obj_t BAD = make_class(VT_QSTR_B, {}, {{VT_QSTR___int__, M(return_tag, Q(VT_QSTR_x))}});
    EXPECT_RAISES([&] { vt_obj_get_int(call0(BAD)); }, vt_type_TypeError, "TypeError: ");
}

// `args[1]` is the index and is unwrapped without a type check, so callers must use small
// integers. Indices 0, 1 and 2 give 0, 2 and 4. Index 3 raises IndexError, which also ends
// iteration over the object.
vt_obj_t getitem_twice(vt_obj_t, size_t, const vt_obj_t *args) {
    if (VT_OBJ_SMALL_INT_VALUE(args[1]) >= 3) {
        vt_raise_IndexError(VT_ERROR_TEXT("index out of range"));
    }
    return I(2 * VT_OBJ_SMALL_INT_VALUE(args[1]));
}
// Serves both `__setitem__` and `__delitem__`, and tells them apart by the argument count: self,
// key and value make 3, self and key make 2. What it saw is left in `last` as a pair or a
// one-element tuple.
vt_obj_t setitem_store(vt_obj_t, size_t n, const vt_obj_t *args) {
    vt_store_attr(args[0], VT_QSTR_last, n == 3 ? T({args[1], args[2]}) : T({args[1]}));
    return I(99);  // ignored: stores answer None
}
vt_obj_t iter_self(vt_obj_t, size_t, const vt_obj_t *args) { return args[0]; }
// The counter lives in the instance attribute n, which has to be stored before the first step. It
// yields 0, 1 and 2. At 3 it raises StopIteration with 42 and leaves n as it is, so the iterator
// stays exhausted until n is reset.
vt_obj_t next_count(vt_obj_t, size_t, const vt_obj_t *args) {
    vt_int_t n = VT_OBJ_SMALL_INT_VALUE(vt_load_attr(args[0], VT_QSTR_n));
    if (n == 3) {
        vt_raise_StopIteration(I(42));
    }
    vt_store_attr(args[0], VT_QSTR_n, I(n + 1));
    return I(n);
}

TEST_F(ClassesTest, ContainerAndIteratorProtocols) {
    vt_obj_t S = make_class(VT_QSTR_S, {}, {{VT_QSTR___getitem__, M(getitem_twice)},
                                            {VT_QSTR___setitem__, M(setitem_store)},
                                            {VT_QSTR___delitem__, M(setitem_store)}});
    vt_obj_t s = call0(S);
    EXPECT_EQ(vt_obj_subscr(s, I(2), VT_OBJ_SENTINEL), I(4));
    // The third argument of the subscript call chooses the operation: the sentinel loads, a value
    // stores and VT_OBJ_NULL deletes. Store and delete answer None whatever the method returned,
    // here 99.
    EXPECT_EQ(vt_obj_subscr(s, I(1), I(7)), vt_const_none);
    EXPECT_EQ(P(vt_load_attr(s, VT_QSTR_last)), "(1, 7)");
    EXPECT_EQ(vt_obj_subscr(s, I(5), VT_OBJ_NULL), vt_const_none);
    EXPECT_EQ(P(vt_load_attr(s, VT_QSTR_last)), "(5,)");
    // Without __iter__, iteration goes through __getitem__ until IndexError.
    vt_obj_t list = vt_obj_new_list(0, nullptr);
    vt_obj_t it = vt_getiter(s, nullptr);
    for (vt_obj_t v; (v = vt_iternext(it)) != VT_OBJ_NULL;) {
        vt_obj_list_append(list, v);
    }
    EXPECT_EQ(P(list), "[0, 2, 4]");
    EXPECT_RAISES([&] { vt_obj_subscr(call0(make_class(VT_QSTR_Y, {}, {})), I(0), VT_OBJ_SENTINEL); },
                  vt_type_TypeError, "TypeError: 'Y' object isn't subscriptable");

    // __iter__/__next__, with the StopIteration value kept; `in` falls back to iterating.
    vt_obj_t C = make_class(VT_QSTR_C, {}, {{VT_QSTR___iter__, M(iter_self)}, {VT_QSTR___next__, M(next_count)}});
    vt_obj_t c = call0(C);
    vt_store_attr(c, VT_QSTR_n, I(0));
    vt_obj_iter_buf_t buf;
    it = vt_getiter(c, &buf);
    EXPECT_EQ(it, c);
    EXPECT_EQ(vt_iternext(it), I(0));
    EXPECT_EQ(vt_iternext(it), I(1));
    EXPECT_EQ(vt_iternext(it), I(2));
    EXPECT_EQ(vt_iternext(it), VT_OBJ_NULL);
    // The StopIteration raised by `__next__` does not reach the caller as an exception. It becomes
    // a VT_OBJ_NULL result, and its value is left in the thread state.
    EXPECT_EQ(VT_STATE_THREAD(stop_iteration_arg), I(42));
    // The loop above left n at 3. Without this reset the membership test would meet the end at
    // once and never see the 2.
    vt_store_attr(c, VT_QSTR_n, I(0));
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, I(2), c), vt_const_true);
    EXPECT_RAISES([&] { vt_getiter(call0(make_class(VT_QSTR_Y, {}, {})), nullptr); }, vt_type_TypeError,
                  "TypeError: 'Y' object isn't iterable");
}

TEST_F(ClassesTest, CallPrintAndContextMethods) {
    vt_obj_t C = make_class(VT_QSTR_C, {}, {{VT_QSTR___call__, M(record, Q(VT_QSTR___call__))},
                                            {VT_QSTR___enter__, M(iter_self)}});
    vt_obj_t c = call0(C);
    EXPECT_TRUE(vt_obj_is_callable(c));
    EXPECT_EQ(P(call1(c, I(8))), "('__call__', 8)");
    vt_obj_t dest[2];
    // The load fills two slots, the method and its self, and the call below takes them from there.
    // The count of 0 covers only arguments beyond self.
    vt_load_method(c, VT_QSTR___enter__, dest);
    EXPECT_EQ(vt_call_method_n_kw(0, 0, dest), c);
    vt_obj_t Y = make_class(VT_QSTR_Y, {}, {});
    vt_obj_t y = call0(Y);
    EXPECT_FALSE(vt_obj_is_callable(y));
    EXPECT_TRUE(vt_obj_is_callable(Y));
    EXPECT_RAISES([&] { call0(y); }, vt_type_TypeError, "TypeError: 'Y' object isn't callable");

    // Printing: the default form, __repr__ for both kinds, __str__ for the string kind only.
    char addr[32];
    // The expected address is formatted from the object's own pointer, since it differs from run
    // to run.
    std::snprintf(addr, sizeof(addr), "%p", VT_OBJ_TO_PTR(y));
    EXPECT_EQ(P(y), std::string("<Y object at ") + addr + ">");
    vt_obj_t R = make_class(VT_QSTR_R, {}, {{VT_QSTR___repr__, M(return_tag, Q(VT_QSTR_rep))}});
    EXPECT_EQ(P(call0(R), PRINT_STR), "rep");
    EXPECT_EQ(P(call0(R), PRINT_REPR), "rep");
    // The subclass defines only `__str__` and inherits `__repr__`, so the two print kinds must
    // reach methods in different classes.
    vt_obj_t RS = make_class(VT_QSTR_S, {R}, {{VT_QSTR___str__, M(return_tag, Q(VT_QSTR_str))}});
    EXPECT_EQ(P(call0(RS), PRINT_STR), "str");
    EXPECT_EQ(P(call0(RS), PRINT_REPR), "rep");
}

// ---- Attributes: __getattr__, descriptors, properties ----

vt_obj_t getattr_record(vt_obj_t, size_t, const vt_obj_t *args) { return T({Q(VT_QSTR_ga), args[1]}); }

TEST_F(ClassesTest, GetattrOnlyForMissingAttributes) {
    vt_obj_t G = make_class(VT_QSTR_G, {}, {{VT_QSTR_x, I(1)}, {VT_QSTR___getattr__, M(getattr_record)}});
    vt_obj_t g = call0(G);
    EXPECT_EQ(vt_load_attr(g, VT_QSTR_x), I(1));
    vt_store_attr(g, VT_QSTR_y, I(2));
    EXPECT_EQ(vt_load_attr(g, VT_QSTR_y), I(2));
    EXPECT_EQ(P(vt_load_attr(g, VT_QSTR_zz)), "('ga', 'zz')");
    // Descriptor probes never reach __getattr__.
    vt_obj_t dest[2];
    // The `maybe` form reports a missing method by leaving `dest[0]` null. If the probe did reach
    // `__getattr__`, that would answer any name with a tuple and g would look like a descriptor.
    vt_load_method_maybe(g, VT_QSTR___get__, dest);
    EXPECT_EQ(dest[0], VT_OBJ_NULL);
    vt_load_method_maybe(g, VT_QSTR___set_name__, dest);
    EXPECT_EQ(dest[0], VT_OBJ_NULL);
    // A class holding g does not count it as a descriptor.
    vt_obj_t H = make_class(VT_QSTR_H, {}, {{VT_QSTR_g, g}});
    EXPECT_FALSE(VT_OBJ_TO_PTR<vt_obj_type_t>(H)->flags & VT_TYPE_FLAG_HAS_ACCESSORS);
    EXPECT_RAISES([&] { vt_load_attr(call0(H), VT_QSTR_zz); }, vt_type_AttributeError,
                  "AttributeError: 'H' object has no attribute 'zz'");
}

// The accessors share the instance attribute `_v` as their storage. Several properties on one
// class therefore see the same value, and `_v` must have been stored before the first read.
vt_obj_t prop_get(vt_obj_t, size_t, const vt_obj_t *args) { return T({Q(VT_QSTR_get), vt_load_attr(args[0], VT_QSTR__v)}); }
vt_obj_t prop_set(vt_obj_t, size_t, const vt_obj_t *args) {
    vt_store_attr(args[0], VT_QSTR__v, args[1]);
    return vt_const_none;
}
// Leaves a marker in `_v` where a real deleter would remove it, so that a later read through a
// getter can show that the deleter ran.
vt_obj_t prop_del(vt_obj_t, size_t, const vt_obj_t *args) {
    vt_store_attr(args[0], VT_QSTR__v, Q(VT_QSTR_deleted));
    return vt_const_none;
}
vt_obj_t make_property(vt_obj_t get, vt_obj_t set, vt_obj_t del) {
    vt_obj_t args[3] = {get, set, del};
    return vt_call_function_n_kw(VT_OBJ_FROM_PTR(&vt_type_property), 3, 0, args);
}

TEST_F(ClassesTest, PropertiesOnUserClasses) {
    // The three properties cover full access, read-only and write-only; None stands for an
    // accessor that is not there.
    vt_obj_t P1 = make_class(VT_QSTR_P, {}, {{VT_QSTR_p, make_property(M(prop_get), M(prop_set), M(prop_del))},
                                             {VT_QSTR_ro, make_property(M(prop_get), vt_const_none, vt_const_none)},
                                             {VT_QSTR_wo, make_property(vt_const_none, M(prop_set), vt_const_none)}});
    EXPECT_TRUE(VT_OBJ_TO_PTR<vt_obj_type_t>(P1)->flags & VT_TYPE_FLAG_HAS_ACCESSORS);
    vt_obj_t p = call0(P1);
    vt_store_attr(p, VT_QSTR_p, I(3));
    EXPECT_EQ(P(vt_load_attr(p, VT_QSTR_p)), "('get', 3)");
    vt_store_attr(p, VT_QSTR_p, VT_OBJ_NULL);
    // The deletion went through p but is read back through ro. That works because both getters
    // look at the same `_v`.
    EXPECT_EQ(P(vt_load_attr(p, VT_QSTR_ro)), "('get', 'deleted')");
    EXPECT_RAISES([&] { vt_store_attr(p, VT_QSTR_ro, I(1)); }, vt_type_AttributeError,
                  "AttributeError: can't set attribute 'ro'");
    EXPECT_RAISES([&] { vt_store_attr(p, VT_QSTR_ro, VT_OBJ_NULL); }, vt_type_AttributeError,
                  "AttributeError: can't set attribute 'ro'");
    EXPECT_RAISES([&] { vt_load_attr(p, VT_QSTR_wo); }, vt_type_AttributeError, "AttributeError: unreadable attribute");
    // Through the class the property object itself; subclasses inherit the flag.
    EXPECT_TRUE(vt_obj_is_exact_type(vt_load_attr(P1, VT_QSTR_p), &vt_type_property));
    vt_obj_t Q1 = make_class(VT_QSTR_Q, {P1}, {});
    EXPECT_TRUE(VT_OBJ_TO_PTR<vt_obj_type_t>(Q1)->flags & VT_TYPE_FLAG_HAS_ACCESSORS);
    vt_obj_t q = call0(Q1);
    vt_store_attr(q, VT_QSTR_p, I(6));
    EXPECT_EQ(P(vt_load_attr(q, VT_QSTR_p)), "('get', 6)");

    // A property added to a class later sets the flag, unless the class has subclasses.
    vt_obj_t Later = make_class(VT_QSTR_L, {}, {});
    vt_store_attr(Later, VT_QSTR_p, make_property(M(prop_get), vt_const_none, vt_const_none));
    vt_obj_t l = call0(Later);
    vt_store_attr(l, VT_QSTR__v, I(1));
    EXPECT_EQ(P(vt_load_attr(l, VT_QSTR_p)), "('get', 1)");
    vt_obj_t Base = make_class(VT_QSTR_B, {}, {});
    // The new class is not kept, but creating it is enough to mark Base as subclassed. From here
    // on an accessor can no longer be added to Base, as the next check shows.
    make_class(VT_QSTR_C, {Base}, {});
    EXPECT_RAISES([&] { vt_store_attr(Base, VT_QSTR_p, make_property(M(prop_get), vt_const_none, vt_const_none)); },
                  vt_type_AttributeError, "AttributeError: can't add special method to already-subclassed class");
    vt_store_attr(Base, VT_QSTR_k, I(5));  // plain values are fine
    EXPECT_EQ(vt_load_attr(Base, VT_QSTR_k), I(5));
    vt_store_attr(Base, VT_QSTR_k, VT_OBJ_NULL);
    EXPECT_RAISES([&] { vt_load_attr(Base, VT_QSTR_k); }, vt_type_AttributeError,
                  "AttributeError: type object 'B' has no attribute 'k'");
    // The types built into the runtime take no new attributes, unlike classes created by `type`.
    EXPECT_RAISES([&] { vt_store_attr(VT_OBJ_FROM_PTR(&vt_type_list), VT_QSTR_k, I(1)); }, vt_type_AttributeError,
                  "AttributeError: can't set attribute 'k'");
}

// A descriptor class records its calls in the owner instance's `log` attribute.
vt_obj_t desc_get(vt_obj_t, size_t, const vt_obj_t *args) { return T({Q(VT_QSTR___get__), args[2]}); }
// Receives the descriptor, the owner instance and the new value. Writing `log` on the instance
// does not come back here, because the descriptor sits in the class under another name, `attr`.
vt_obj_t desc_set(vt_obj_t, size_t, const vt_obj_t *args) {
    vt_store_attr(args[1], VT_QSTR_log, T({Q(VT_QSTR___set__), args[2]}));
    return vt_const_none;
}
vt_obj_t desc_delete(vt_obj_t, size_t, const vt_obj_t *args) {
    vt_store_attr(args[1], VT_QSTR_log, Q(VT_QSTR___delete__));
    return vt_const_none;
}
// Called while the owner class is being created, with the descriptor, that class and the attribute
// name. The pair is kept on the descriptor itself, where the test can read it before any instance
// of the class exists.
vt_obj_t desc_set_name(vt_obj_t, size_t, const vt_obj_t *args) {
    vt_store_attr(args[0], VT_QSTR_named, T({args[1], args[2]}));
    return vt_const_none;
}

TEST_F(ClassesTest, DescriptorsAndSetName) {
    vt_obj_t D = make_class(VT_QSTR_D, {}, {{VT_QSTR___get__, M(desc_get)}, {VT_QSTR___set__, M(desc_set)},
                                            {VT_QSTR___delete__, M(desc_delete)},
                                            {VT_QSTR___set_name__, M(desc_set_name)}});
    vt_obj_t d = call0(D);
    vt_obj_t O = make_class(VT_QSTR_O, {}, {{VT_QSTR_attr, d}});
    EXPECT_TRUE(VT_OBJ_TO_PTR<vt_obj_type_t>(O)->flags & VT_TYPE_FLAG_HAS_ACCESSORS);
    EXPECT_EQ(P(vt_load_attr(d, VT_QSTR_named)), "(<class 'O'>, 'attr')");
    vt_obj_t o = call0(O);
    EXPECT_EQ(P(vt_load_attr(o, VT_QSTR_attr)), "('__get__', <class 'O'>)");
    // The value 4 is not stored as an instance attribute. It goes to `__set__`, and deleting the
    // attribute goes to `__delete__` in the same way, each leaving its trace in `log`.
    vt_store_attr(o, VT_QSTR_attr, I(4));
    EXPECT_EQ(P(vt_load_attr(o, VT_QSTR_log)), "('__set__', 4)");
    vt_store_attr(o, VT_QSTR_attr, VT_OBJ_NULL);
    EXPECT_EQ(vt_load_attr(o, VT_QSTR_log), Q(VT_QSTR___delete__));
}

// Returns the arguments exactly as they arrived, which makes an added self or class visible as an
// extra first item.
vt_obj_t return_all(vt_obj_t, size_t n, const vt_obj_t *args) { return vt_obj_new_tuple(n, args); }

TEST_F(ClassesTest, StaticAndClassMethods) {
    vt_obj_t sm = call1(VT_OBJ_FROM_PTR(&vt_type_staticmethod), M(return_all));
    vt_obj_t cm = call1(VT_OBJ_FROM_PTR(&vt_type_classmethod), M(return_all));
    vt_obj_t A = make_class(VT_QSTR_A, {}, {{VT_QSTR_s, sm}, {VT_QSTR_c, cm}});
    vt_obj_t B = make_class(VT_QSTR_B, {A}, {});
    vt_obj_t b = call0(B);
    EXPECT_EQ(P(call1(vt_load_attr(b, VT_QSTR_s), I(1))), "(1,)");
    EXPECT_EQ(P(call1(vt_load_attr(B, VT_QSTR_s), I(1))), "(1,)");
    // The class passed in is B, through which the lookup started, and not A, where the method is
    // defined. The static method in the lines above receives nothing but the caller's own 1.
    EXPECT_EQ(P(call1(vt_load_attr(b, VT_QSTR_c), I(1))), "(<class 'B'>, 1)");
    EXPECT_EQ(P(call1(vt_load_attr(B, VT_QSTR_c), I(1))), "(<class 'B'>, 1)");
    EXPECT_RAISES([&] { call0(VT_OBJ_FROM_PTR(&vt_type_staticmethod)); }, vt_type_TypeError,
                  "TypeError: function takes 1 positional arguments but 0 were given");
}

// ---- super ----

vt_obj_t super_f(vt_obj_t tag, size_t, const vt_obj_t *args) {
    // super(B, self).f() with the tag as the class.
    vt_obj_t sup = call2(VT_OBJ_FROM_PTR(&vt_type_super), tag, args[0]);
    // The tag must be the class that defines the method, not the type of self. With an instance of
    // a subclass C, starting from C would find this same method again and recurse without end.
    return T({Q(VT_QSTR_B), call0(vt_load_attr(sup, VT_QSTR_f))});
}

TEST_F(ClassesTest, SuperForms) {
    vt_obj_t A = make_class(VT_QSTR_A, {}, {{VT_QSTR_f, M(record, Q(VT_QSTR_A))},
                                            {VT_QSTR_p, make_property(M(prop_get), vt_const_none, vt_const_none)}});
    vt_obj_t B = make_class(VT_QSTR_B, {A}, {});
    // The method needs B itself as its tag, so it can only be added once B has been created.
    vt_store_attr(B, VT_QSTR_f, M(super_f, B));
    vt_obj_t C = make_class(VT_QSTR_C, {B}, {});
    vt_obj_t c = call0(C);
    vt_store_attr(c, VT_QSTR__v, I(8));
    EXPECT_EQ(P(call0(vt_load_attr(c, VT_QSTR_f))), "('B', ('A', None))");

    // The bytecode shortcut: dest = (?, class, self) -> (method, self).
    vt_obj_t dest[3] = {VT_OBJ_NULL, B, c};
    vt_load_super_method(VT_QSTR_f, dest);
    EXPECT_EQ(dest[1], c);
    EXPECT_EQ(P(vt_call_method_n_kw(0, 0, dest)), "('A', None)");
    // The successful lookup replaced these slots with the method and self, so class and instance
    // have to be put back before the array is used again.
    dest[1] = B;
    dest[2] = c;
    EXPECT_RAISES([&] { vt_load_super_method(VT_QSTR_nope, dest); }, vt_type_AttributeError,
                  "AttributeError: 'super' object has no attribute 'nope'");

    // object is searched last: super().__init__() of a plain class.
    vt_obj_t sup = call2(VT_OBJ_FROM_PTR(&vt_type_super), A, call0(A));
    EXPECT_EQ(call0(vt_load_attr(sup, VT_QSTR___init__)), vt_const_none);
    // A property through super reads the instance.
    sup = call2(VT_OBJ_FROM_PTR(&vt_type_super), C, c);
    // The property is defined in A, two levels above C. The getter still receives c and reads the
    // 8 stored there.
    EXPECT_EQ(P(vt_load_attr(sup, VT_QSTR_p)), "('get', 8)");
    // The comparison stops after 24 characters, just before the part that holds the object's
    // address.
    EXPECT_EQ(P(sup, PRINT_STR).substr(0, 24), "<super: <class 'C'>, <C ");
    EXPECT_RAISES([&] { vt_store_attr(sup, VT_QSTR_x, I(1)); }, vt_type_AttributeError,
                  "AttributeError: can't set attribute 'x'");

    EXPECT_RAISES([&] { call2(VT_OBJ_FROM_PTR(&vt_type_super), I(1), c); }, vt_type_TypeError,
                  "TypeError: first argument to super() must be type");
    // An instance of A is not an instance of the subclass C, so the two arguments do not belong
    // together.
    EXPECT_RAISES([&] { call2(VT_OBJ_FROM_PTR(&vt_type_super), C, call0(A)); }, vt_type_TypeError, "TypeError: ");
    EXPECT_RAISES([&] { call1(VT_OBJ_FROM_PTR(&vt_type_super), C); }, vt_type_TypeError,
                  "TypeError: function takes 2 positional arguments but 1 were given");
}

// ---- Native bases ----

vt_obj_t init_without_super(vt_obj_t, size_t, const vt_obj_t *args) {
    vt_store_attr(args[0], VT_QSTR_x, I(1));
    return vt_const_none;
}
vt_obj_t init_with_super(vt_obj_t tag, size_t n, const vt_obj_t *args) {
    // The layout going in is a free slot, the class to search from and self. The lookup turns the
    // first two into method and self, which leaves the third free for the first real argument. The
    // call then passes one argument beyond self, the list [7].
    vt_obj_t dest[3] = {VT_OBJ_NULL, tag, args[0]};
    vt_load_super_method(VT_QSTR___init__, dest);
    dest[2] = vt_obj_new_list(0, nullptr);
    vt_obj_list_append(dest[2], I(7));
    vt_call_method_n_kw(1, 0, dest);
    return vt_const_none;
}
vt_obj_t init_append_early(vt_obj_t, size_t, const vt_obj_t *args) {
    // The `append` found here belongs to the native list, which does not exist yet, because
    // `__init__` has neither called the base nor returned.
    call1(vt_load_attr(args[0], VT_QSTR_append), I(1));
    return vt_const_none;
}

TEST_F(ClassesTest, ListSubclassGetsNativeObject) {
    vt_obj_t list_type = VT_OBJ_FROM_PTR(&vt_type_list);
    // No __init__ of its own calling the base: the list is made after __init__ returns.
    vt_obj_t L = make_class(VT_QSTR_L, {list_type}, {{VT_QSTR___init__, M(init_without_super)}});
    vt_obj_t items = T({I(1), I(2)});
    // The tuple is passed to `__init__`, which ignores it, and afterwards to the list constructor.
    // That is why x is 1 and the length is 2 although the method never touched the items.
    vt_obj_t l = call1(L, items);
    EXPECT_EQ(vt_load_attr(l, VT_QSTR_x), I(1));
    EXPECT_EQ(vt_obj_len(l), I(2));
    call1(vt_load_attr(l, VT_QSTR_append), I(3));
    EXPECT_EQ(vt_obj_subscr(l, I(-1), VT_OBJ_SENTINEL), I(3));
    vt_obj_subscr(l, I(0), I(9));
    EXPECT_EQ(P(l), "[9, 2, 3]");
    EXPECT_EQ(P(l, PRINT_STR), "[9, 2, 3]");
    vt_obj_t sum = vt_binary_op(VT_BINARY_OP_ADD, l, vt_obj_new_list(1, &items));
    // Plain addition gives an ordinary list, not an L. The in-place form below must instead return
    // the very same instance.
    EXPECT_TRUE(vt_obj_is_exact_type(sum, &vt_type_list));
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_INPLACE_ADD, l, vt_obj_new_list(0, nullptr)), l);  // += keeps the instance
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, I(2), l), vt_const_true);
    EXPECT_FALSE(vt_obj_is_true(call0(L)));
    vt_obj_t it = vt_getiter(l, nullptr);
    EXPECT_EQ(vt_iternext(it), I(9));
    EXPECT_EQ(vt_builtin_isinstance_obj.fun._2(l, list_type), vt_const_true);
    // The cast unwraps an instance to the native object it holds and gives VT_OBJ_NULL for a
    // native type it is not built on. An object that is native already comes back unchanged.
    EXPECT_EQ(vt_obj_cast_to_native_base(l, list_type), VT_OBJ_TO_PTR<vt_obj_instance_t>(l)->subobj[0]);
    EXPECT_EQ(vt_obj_cast_to_native_base(l, VT_OBJ_FROM_PTR(&vt_type_dict)), VT_OBJ_NULL);
    EXPECT_EQ(vt_obj_cast_to_native_base(items, VT_OBJ_FROM_PTR(&vt_type_tuple)), items);

    // super().__init__(...) makes the native object from its own arguments.
    vt_obj_t L2 = make_class(VT_QSTR_M, {list_type}, {});
    vt_store_attr(L2, VT_QSTR___init__, M(init_with_super, L2));
    // The result is [7] and not [1, 2]: once `__init__` has made the native object, the arguments
    // of the class call are not used to build another.
    EXPECT_EQ(P(call1(L2, items)), "[7]");

    // Using the native object before it exists is an error, not a crash.
    vt_obj_t L3 = make_class(VT_QSTR_N, {list_type}, {{VT_QSTR___init__, M(init_append_early)}});
    EXPECT_RAISES([&] { call0(L3); }, vt_type_NotImplementedError,
                  "NotImplementedError: Call super().__init__() before accessing native object.");
}

TEST_F(ClassesTest, ExceptionSubclass) {
    vt_obj_t E = make_class(VT_QSTR_E, {VT_OBJ_FROM_PTR(&vt_type_ValueError)}, {});
    // ValueError is two levels up, so printing, matching and the stored value must all find the
    // native exception through an intermediate user class.
    vt_obj_t F = make_class(VT_QSTR_F, {E}, {});
    vt_obj_t f = call1(F, Q(VT_QSTR_boom));
    EXPECT_EQ(P(f, PRINT_STR), "boom");
    // Only the first eight characters are compared, up to the closing quote, which leaves the end
    // of the argument list open.
    EXPECT_EQ(P(f, PRINT_REPR).substr(0, 8), "F('boom'");
    EXPECT_EQ(P(f, PRINT_EXC), "F: boom");
    EXPECT_TRUE(vt_obj_is_exception_instance(f));
    EXPECT_TRUE(vt_obj_exception_match(f, VT_OBJ_FROM_PTR(&vt_type_Exception)));
    EXPECT_TRUE(vt_obj_exception_match(f, E));
    // Matching goes from subclass to base and not back: an E is not caught by a handler for F.
    EXPECT_FALSE(vt_obj_exception_match(call0(E), F));
    EXPECT_EQ(vt_obj_exception_get_value(f), Q(VT_QSTR_boom));
    vt_obj_t caught = vt_test_catch([&] { nlr_raise(f); });
    EXPECT_EQ(caught, f);
}

// ---- isinstance / issubclass ----

TEST_F(ClassesTest, IsinstanceAndIssubclass) {
    // The two-argument C function inside the builtin object is called directly, without going
    // through the general call path.
    auto isinstance = [](vt_obj_t o, vt_obj_t c) { return vt_builtin_isinstance_obj.fun._2(o, c) == vt_const_true; };
    auto issubclass = [](vt_obj_t o, vt_obj_t c) { return vt_builtin_issubclass_obj.fun._2(o, c) == vt_const_true; };
    vt_obj_t A = make_class(VT_QSTR_A, {}, {});
    vt_obj_t B = make_class(VT_QSTR_B, {}, {});
    vt_obj_t C = make_class(VT_QSTR_C, {A, B}, {});
    // D reaches A and B through C and also has a native base, so the checks below have to follow
    // every branch of the tree and not just the first base.
    vt_obj_t D = make_class(VT_QSTR_D, {C, VT_OBJ_FROM_PTR(&vt_type_dict)}, {});
    vt_obj_t object = VT_OBJ_FROM_PTR(&vt_type_object);
    EXPECT_TRUE(issubclass(D, B));
    EXPECT_TRUE(issubclass(D, VT_OBJ_FROM_PTR(&vt_type_dict)));
    EXPECT_FALSE(issubclass(A, B));
    EXPECT_TRUE(issubclass(A, object));
    EXPECT_TRUE(issubclass(VT_OBJ_FROM_PTR(&vt_type_int), object));
    EXPECT_TRUE(issubclass(VT_OBJ_FROM_PTR(&vt_type_bool), VT_OBJ_FROM_PTR(&vt_type_int)));
    // With a tuple one match is enough. It follows that an empty tuple matches nothing, not even
    // for a valid class.
    EXPECT_TRUE(issubclass(A, T({B, A})));
    EXPECT_FALSE(issubclass(A, T({B, C})));
    EXPECT_FALSE(issubclass(A, vt_const_empty_tuple));
    EXPECT_TRUE(isinstance(call0(D), T({VT_OBJ_FROM_PTR(&vt_type_int), A})));
    EXPECT_TRUE(isinstance(I(3), object));
    EXPECT_FALSE(isinstance(call0(B), A));
    EXPECT_TRUE(isinstance(vt_const_true, VT_OBJ_FROM_PTR(&vt_type_int)));
    EXPECT_TRUE(isinstance(A, VT_OBJ_FROM_PTR(&vt_type_type)));
    EXPECT_RAISES([&] { issubclass(I(1), A); }, vt_type_TypeError, "TypeError: issubclass() arg 1 must be a class");
    EXPECT_RAISES([&] { issubclass(A, I(1)); }, vt_type_TypeError,
                  "TypeError: issubclass() arg 2 must be a class or a tuple of classes");
    EXPECT_RAISES([&] { isinstance(I(1), T({I(1)})); }, vt_type_TypeError,
                  "TypeError: issubclass() arg 2 must be a class or a tuple of classes");
}

// ---- __build_class__ ----

vt_obj_t body_fills_locals(vt_obj_t tag, size_t, const vt_obj_t *) {
    // Writes to whatever namespace is current. The name lands in the new class only because the
    // class builder has switched the locals before calling the body.
    vt_store_name(VT_QSTR_k, I(11));
    return tag;  // None, or a cell for the class
}
vt_obj_t body_raises(vt_obj_t, size_t, const vt_obj_t *) { vt_raise_ValueError(VT_ERROR_TEXT("in body")); }

TEST_F(ClassesTest, BuildClassRunsBodyInFreshNamespace) {
    vt_obj_dict_t *outer = vt_locals_get();
    vt_obj_t A = make_class(VT_QSTR_A, {}, {});
    vt_obj_t cell = vt_obj_new_cell(VT_OBJ_NULL);
    // The order is the body, the class name and then the bases. The cell starts empty, and since
    // the body returns it, the builder puts the finished class into it.
    vt_obj_t args[3] = {M(body_fills_locals, cell), Q(VT_QSTR_K), A};
    vt_obj_t K = vt_call_function_n_kw(VT_OBJ_FROM_PTR(&vt_builtin___build_class___obj), 3, 0, args);
    EXPECT_EQ(vt_locals_get(), outer);
    EXPECT_EQ(P(K), "<class 'K'>");
    EXPECT_EQ(vt_load_attr(K, VT_QSTR_k), I(11));
    EXPECT_EQ(vt_builtin_issubclass_obj.fun._2(K, A), vt_const_true);
    EXPECT_EQ(vt_obj_cell_get(cell), K);
    vt_map_t *outer_map = &outer->map;
    // Together with the load of k from K above, this shows that the body's assignment went to the
    // class alone and did not leak into the caller's namespace.
    EXPECT_EQ(vt_map_lookup(outer_map, Q(VT_QSTR_k), VT_MAP_LOOKUP), nullptr);

    vt_obj_t args2[2] = {M(body_raises), Q(VT_QSTR_K)};
    EXPECT_RAISES([&] { vt_call_function_n_kw(VT_OBJ_FROM_PTR(&vt_builtin___build_class___obj), 2, 0, args2); },
                  vt_type_ValueError, "ValueError: in body");
    // The caller's locals must be back in place after a raise as well. Otherwise later name stores
    // would go into the dictionary of a class that was never finished.
    EXPECT_EQ(vt_locals_get(), outer);
}

// ---- Finalisers ----

int del_count;
vt_obj_t del_counts(vt_obj_t, size_t, const vt_obj_t *) {
    ++del_count;
    return vt_const_none;
}

// A native type with a finaliser method, as hardware and socket classes have.
vt_obj_t closer_make_new(const vt_obj_type_t *type, size_t, size_t, const vt_obj_t *) {
    return VT_OBJ_FROM_PTR(vt_obj_malloc(vt_obj_base_t, type));
}
vt_obj_t closer_del(vt_obj_t self) {
    // Native finalisers add 100 and user ones add 1, so a single total tells how many of each kind
    // ran.
    del_count += 100;
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(closer_del_obj, closer_del);
const vt_rom_map_elem_t closer_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___del__), VT_ROM_PTR(&closer_del_obj)},
};
VT_DEFINE_CONST_DICT(closer_locals, closer_locals_table);
VT_DEFINE_CONST_OBJ_TYPE(closer_type, VT_QSTR_closer, VT_TYPE_FLAG_NONE,
    make_new, closer_make_new,
    locals_dict, VT_DICT_PTR(&closer_locals));

vt_obj_t init_raises(vt_obj_t, size_t, const vt_obj_t *) { vt_raise_ValueError(VT_ERROR_TEXT("no init")); }

TEST(ClassesFinaliser, DelRunsWhenTheHeapIsCollected) {
    // The runtime is started by hand, without the shared fixture, because the test has to stop it
    // partway and then look at the counter.
    vt_test_start();
    del_count = 0;
    vt_obj_t A = make_class(VT_QSTR_A, {}, {{VT_QSTR___del__, M(del_counts)}});
    vt_obj_t B = make_class(VT_QSTR_B, {A}, {});
    call0(A);
    // B defines no `__del__` itself, so this instance counts only if the inherited one is found.
    call0(B);
    call0(make_class(VT_QSTR_C, {}, {}));  // no __del__: nothing to run
    // A native base's __del__ runs on its native object; none exists while the
    // placeholder is there, and the sweep must not trip over it.
    vt_obj_t N = make_class(VT_QSTR_N, {VT_OBJ_FROM_PTR(&closer_type)}, {});
    call0(N);
    vt_obj_t F = make_class(VT_QSTR_F, {VT_OBJ_FROM_PTR(&closer_type)}, {{VT_QSTR___init__, M(init_raises)}});
    EXPECT_RAISES([&] { call0(F); }, vt_type_ValueError, "ValueError: no init");
    // Nothing has been finalised so far, so the whole total below comes from the stop.
    EXPECT_EQ(del_count, 0);
    vt_test_stop();  // the final sweep finalises everything left
    // A, B, and N's native object through its instance; F has none.
    EXPECT_EQ(del_count, 102);
}

}  // namespace
