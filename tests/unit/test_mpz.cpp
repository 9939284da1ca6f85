// Big-integer arithmetic checked against a table computed by Python (tools/gen_mpz_table.py).
#include <string>

#include "py/mpz.h"
#include "py/objint.h"
#include "py/objint_format.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "tests/unit/test_env.h"
#include "tests/unit/vm_source_env.h"

namespace {

struct mpz_case_t {
    const char *op;
    const char *lhs;
    const char *rhs;
    const char *result;
};

const mpz_case_t mpz_cases[] = {
#include "tests/unit/mpz_table.inc"
};

vt_obj_t from_hex(const std::string &s) { return vt_parse_num_integer(s.data(), s.size(), 16); }

std::string format_int(vt_obj_t o, int base, const char *prefix = "", char comma = 0) {
    char stack_buf[8];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size = 0;
    size_t at = vt_obj_int_formatted(&buf, &buf_size, &fmt_size, o, base, prefix, 'a', comma);
    return std::string(buf + at, fmt_size);
}

vt_binary_op_t op_code(const std::string &op) {
    static const struct {
        const char *name;
        vt_binary_op_t op;
    } ops[] = {
        {"+", VT_BINARY_OP_ADD},        {"-", VT_BINARY_OP_SUBTRACT}, {"*", VT_BINARY_OP_MULTIPLY},
        {"//", VT_BINARY_OP_FLOOR_DIVIDE}, {"%", VT_BINARY_OP_MODULO}, {"**", VT_BINARY_OP_POWER},
        {"<<", VT_BINARY_OP_LSHIFT},    {">>", VT_BINARY_OP_RSHIFT},  {"&", VT_BINARY_OP_AND},
        {"|", VT_BINARY_OP_OR},         {"^", VT_BINARY_OP_XOR},      {"divmod", VT_BINARY_OP_DIVMOD},
    };
    for (const auto &o : ops) {
        if (op == o.name) {
            return o.op;
        }
    }
    ADD_FAILURE() << "unknown operator " << op;
    return VT_BINARY_OP_ADD;
}

class Mpz : public VtTest {
protected:
    void SetUp() override { vt_test_start({.heap_bytes = 512 * 1024}); }
};

// Every operator on values from 1 to 3000 bits, both signs; results also must be in normal form.
TEST_F(Mpz, TableMatchesPython) {
    for (const mpz_case_t &c : mpz_cases) {
        vt_obj_t exc = vt_test_catch([&] {
            vt_obj_t a = from_hex(c.lhs);
            vt_obj_t b = from_hex(c.rhs);
            vt_binary_op_t op = op_code(c.op);
            vt_obj_t r = vt_obj_int_binary_op(op, a, b);
            ASSERT_NE(r, VT_OBJ_NULL);
            std::string expected = c.result;
            if (op == VT_BINARY_OP_DIVMOD) {
                size_t n;
                vt_obj_t *items;
                vt_obj_tuple_get(r, &n, &items);
                ASSERT_EQ(n, 2u);
                size_t comma = expected.find(',');
                EXPECT_EQ(format_int(items[0], 16) + "," + format_int(items[1], 16), expected)
                    << c.lhs << " divmod " << c.rhs;
                EXPECT_EQ(vt_obj_is_small_int(items[1]), vt_obj_is_small_int(from_hex(expected.substr(comma + 1))));
            } else {
                EXPECT_EQ(format_int(r, 16), expected) << c.lhs << " " << c.op << " " << c.rhs;
                EXPECT_EQ(vt_obj_is_small_int(r), vt_obj_is_small_int(from_hex(expected)))
                    << "not in normal form: " << c.op;
                // Decimal and octal text read back to the same value.
                for (int base : {10, 8}) {
                    std::string text = format_int(r, base);
                    vt_obj_t back = vt_parse_num_integer(text.data(), text.size(), base);
                    EXPECT_EQ(vt_obj_int_binary_op(VT_BINARY_OP_EQUAL, back, r), vt_const_true) << text;
                }
            }
            // The operands themselves are never changed.
            EXPECT_EQ(format_int(a, 16), c.lhs);
            EXPECT_EQ(format_int(b, 16), c.rhs);
        });
        ASSERT_EQ(exc, VT_OBJ_NULL) << vt_test_exception_text(exc) << " in " << c.lhs << " " << c.op << " " << c.rhs;
    }
}

// In-place forms where the destination is also an operand.
TEST_F(Mpz, AliasedDestinations) {
    mpz_t a, b;
    mpz_init_zero(&a);
    mpz_init_zero(&b);
    const char *big = "123456789abcdef0123456789abcdef";
    mpz_set_from_str(&a, big, strlen(big), false, 16);
    mpz_set(&b, &a);
    mpz_mul_inpl(&a, &a, &a);     // a = a^2
    mpz_t c;
    mpz_init_zero(&c);
    mpz_divmod_inpl(&c, nullptr, &a, &b);  // a / b = b
    EXPECT_EQ(mpz_cmp(&c, &b), 0);
    mpz_sub_inpl(&a, &a, &a);
    EXPECT_TRUE(mpz_is_zero(&a));
    mpz_add_inpl(&b, &b, &b);
    mpz_shr_inpl(&b, &b, 1);
    EXPECT_EQ(mpz_cmp(&c, &b), 0);
    mpz_sub_inpl(&c, &a, &c);  // c = 0 - c
    EXPECT_TRUE(mpz_is_neg(&c));
    mpz_deinit(&a);
    mpz_deinit(&b);
    mpz_deinit(&c);
}

// A fixed 2-digit buffer that must grow moves to the heap instead of overflowing.
TEST_F(Mpz, FixedBufferGrowsSafely) {
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t z;
    mpz_init_fixed_from_int(&z, dig, MPZ_NUM_DIG_FOR_INT, 0x7fffffff);
    mpz_shl_inpl(&z, &z, 100);
    EXPECT_FALSE(z.fixed_dig);
    EXPECT_EQ(mpz_bit_length(&z), 131u);
    mpz_deinit(&z);
}

TEST_F(Mpz, PrintingInBasesWithGrouping) {
    struct {
        const char *hex;
        int base;
        const char *prefix;
        char comma;
        const char *text;
    } cases[] = {
        {"100000000", 10, "", ',', "4,294,967,296"},
        {"-100000000", 10, "", ',', "-4,294,967,296"},
        {"100000000", 16, "0x", '_', "0x1_0000_0000"},
        {"100000000", 2, "0b", 0, "0b100000000000000000000000000000000"},
        {"100000000", 8, "0o", 0, "0o40000000000"},
        {"-1ffffffffffffffff", 8, "0o", '_', "-0o37_7777_7777_7777_7777_7777"},
        {"-100000000", 16, "", 0, "-100000000"},
        {"ffffffffffffffffffffffffffffffff", 10, "", 0, "340282366920938463463374607431768211455"},
        {"40000000", 10, "", '_', "1_073_741_824"},
        {"-40000000", 10, "", 0, "-1073741824"},  // small: the most negative small integer
    };
    for (const auto &c : cases) {
        EXPECT_EQ(format_int(from_hex(c.hex), c.base, c.prefix, c.comma), c.text) << c.hex;
    }
    EXPECT_EQ(vt_test_print(from_hex("-123456789abcdef")), "-81985529216486895");
}

// Each operation takes seconds on million-bit values and returns to no bytecode in that
// time: only the polls inside the digit loops can take the ctrl-C. Afterwards the operands
// (and a name bound to the same object as an in-place target) are unchanged. Should a poll
// be missing, the operation runs to its end and the ctrl-C lands outside the try.
TEST_F(Mpz, InterruptStopsLongOperations) {
    vt_test_stop();
    vt_test_start({8 * 1024 * 1024, 16 * 1024});
    static const char prelude[] =
        "a = (1 << 1000000) - 1\n"
        "b = a - 12345\n"
        "x = a\n"
        "d = '7' * 300000\n"
        "def intact():\n"
        "    return a == (1 << 1000000) - 1 and b == a - 12345 and x is a and len(d) == 300000\n";
    static const char *const ops[] = {
        "r = a * b",
        "x *= b",
        "x **= 3",
        "r = 1562555555554 ** 55555",
        // Not str(): a ctrl-C queued before it starts makes it return '' (the printer stops
        // at a pending ctrl-C) instead of raising. '%d' converts by the same digit loop.
        "r = '%d' % b",
        "r = a // (b >> 480000)",
        "r = divmod(a, b >> 480000)",
        "r = int(d)",
    };
    for (const char *op : ops) {
        std::thread interrupter = vm_source::ctrl_c_after(10);
        std::string src = std::string(prelude) + "try:\n    " + op +
                          "\n    print('finished')\nexcept KeyboardInterrupt:\n    print('stopped', intact())\n";
        std::string out = vm_source::run(src.c_str());
        interrupter.join();
        EXPECT_EQ(out, "stopped True\n") << op;
        EXPECT_EQ(vm_source::interrupt_cb_runs, 1) << op;
    }
}

}  // namespace
