// The parser: a table-driven walk of the grammar with explicit rule and result
// stacks (no recursion), building nodes in heap chunks and simplifying as it goes.
#include "py/parse.h"

#include "py/parsenum.h"
#include "py/objstr.h"
#include "py/parsenum_float.h"
#include "py/runtime.h"

// Turns the lexer's tokens into a parse tree without C++ recursion. vt_parse pops a rule, matches
// it against the current token or pushes the rule it needs next, and leaves finished results on
// the result stack; a backtrack flag tells a waiting rule that its argument did not match.
// push_result_rule replaces the results of a finished rule by one node, folding constants where it
// can. These steps share one parser_t, and the nodes lie in chunks that belong to the returned
// tree until vt_parse_tree_clear frees them. The functions after that inspect, convert and print
// finished nodes.
extern const vt_obj_module_t vt_module_errno;

// ---- Grammar tables, expanded from the definition list ----
// Not constexpr: reaching it while building the offset table stops the compile.
void vt_parse_rule_arg_offset_does_not_fit();

namespace {

// A rule's action is one byte: the low four bits hold the argument count, or the variant for a
// list rule, the next two the kind and the top two the flags. So 0xa0 | 8 is an AND rule with
// eight arguments that gets a blank child.
constexpr unsigned RULE_ACT_ARG_MASK = 0x0f;
constexpr unsigned RULE_ACT_KIND_MASK = 0x30;
constexpr unsigned RULE_ACT_ALLOW_IDENT = 0x40;
constexpr unsigned RULE_ACT_ADD_BLANK = 0x80;
constexpr unsigned RULE_ACT_OR = 0x10;
constexpr unsigned RULE_ACT_AND = 0x20;
constexpr unsigned RULE_ACT_LIST = 0x30;

// An argument takes 16 bits: its kind in the top four, and a token kind or rule id in the low
// twelve.
constexpr unsigned RULE_ARG_KIND_MASK = 0xf000;
constexpr unsigned RULE_ARG_ARG_MASK = 0x0fff;
constexpr unsigned RULE_ARG_TOK = 0x1000;
constexpr unsigned RULE_ARG_RULE = 0x2000;
// An optional rule that does not match leaves a null node in its place instead of failing the AND
// rule around it.
constexpr unsigned RULE_ARG_OPT_RULE = 0x3000;

// Variants of a list rule: elements with separators between them, elements with no separator, and
// elements with separators where one more separator may follow the last element.
constexpr unsigned LIST_PLAIN = 1;
constexpr unsigned LIST_ONE_OR_MORE = 2;
constexpr unsigned LIST_WITH_END = 3;

// A rule of this kind must not be pushed on the rule stack: the switch in vt_parse has no case for
// kind 0 and would treat it as a list.
constexpr uint8_t G_KIND_NONE = 0;
constexpr uint8_t G_KIND_OR = RULE_ACT_OR;
constexpr uint8_t G_KIND_AND = RULE_ACT_AND;
constexpr uint8_t G_KIND_AND_IDENT = RULE_ACT_AND | RULE_ACT_ALLOW_IDENT;
constexpr uint8_t G_KIND_AND_BLANK = RULE_ACT_AND | RULE_ACT_ADD_BLANK;
constexpr uint8_t G_KIND_LIST = RULE_ACT_LIST | LIST_PLAIN;
constexpr uint8_t G_KIND_ONE_OR_MORE = RULE_ACT_LIST | LIST_ONE_OR_MORE;
constexpr uint8_t G_KIND_LIST_WITH_END = RULE_ACT_LIST | LIST_WITH_END;

#define VT_G_TOK(k) static_cast<uint16_t>(RULE_ARG_TOK | unsigned{VT_TOKEN_##k})
#define VT_G_RULE(r) static_cast<uint16_t>(RULE_ARG_RULE | unsigned{VT_RULE_##r})
#define VT_G_OPT(r) static_cast<uint16_t>(RULE_ARG_OPT_RULE | unsigned{VT_RULE_##r})

// Counts macro arguments at compile time; a rule without arguments gives 0.
template <typename... A>
constexpr uint8_t count_args(A... a) {
    return static_cast<uint8_t>(sizeof...(a));
}

constexpr uint8_t rule_arg_count[] = {
#define X(name, kind, ...) count_args(__VA_ARGS__),
    VT_GRAMMAR_RULES(X)
#undef X
};

// The count shares a byte with the kind, so an AND or OR rule can have at most 15 arguments; 16
// would set a bit of the kind. List rules store their variant there instead.
constexpr uint8_t rule_act_table[] = {
#define X(name, kind, ...) \
    static_cast<uint8_t>(G_KIND_##kind | ((G_KIND_##kind & 0x30) == RULE_ACT_LIST ? 0 : count_args(__VA_ARGS__))),
    VT_GRAMMAR_RULES(X)
#undef X
};

// The arguments of all rules end to end in rule id order, so a rule starts at the sum of the
// counts before it. __VA_OPT__ drops the comma for a rule without arguments.
constexpr uint16_t rule_arg_combined_table[] = {
#define X(name, kind, ...) __VA_ARGS__ __VA_OPT__(, )
    VT_GRAMMAR_RULES(X)
#undef X
};

struct offsets_t {
    uint8_t v[VT_RULE_NUMBER_OF];
};
// Keeps each offset in one byte by storing those from rule id 100 on less 256. An offset of 300 in
// that range is stored as 44, and get_rule_arg adds the 256 back.
consteval offsets_t make_offsets() {
    offsets_t o{};
    size_t off = 0;
    for (size_t i = 0; i < VT_RULE_NUMBER_OF; ++i) {
        size_t stored = off - (i >= 100 ? 256 : 0);
        // The subtraction is unsigned, so an offset below 256 at id 100 or later wraps to a huge
        // number and is caught by the same test as one that is too large.
        if (stored > 255) {
            vt_parse_rule_arg_offset_does_not_fit();
        }
        o.v[i] = static_cast<uint8_t>(stored);
        off += rule_arg_count[i];
    }
    return o;
}
constexpr offsets_t rule_arg_offset_table = make_offsets();

static_assert(VT_ARRAY_SIZE(rule_act_table) == VT_RULE_NUMBER_OF);
static_assert(rule_act_table[VT_RULE_funcdef] == (0xa0 | 8));
static_assert(rule_act_table[VT_RULE_atom] == (0x10 | 12));
// 0x33 is the list kind 0x30 with variant 3, not a count of three arguments.
static_assert(rule_act_table[VT_RULE_testlist_comp_3c] == 0x33);

constexpr const char *rule_name_table[] = {
#define X(name, kind, ...) #name,
    VT_GRAMMAR_RULES(X)
#undef X
};

const uint16_t *get_rule_arg(size_t rule_id) {
    // Undoes the bias of make_offsets, so the limits 100 and 256 must be the same in both places.
    size_t off = rule_arg_offset_table.v[rule_id] + (rule_id >= 100 ? 256 : 0);
    return &rule_arg_combined_table[off];
}

// ---- Parser state ----

struct rule_stack_t {
    uint32_t src_line_rule_id;  // source line in bits 8-31, rule id in bits 0-7
    // Index at which the rule goes on when it is popped again; 0 means it has not started. A rule
    // waiting for an argument stores that argument's index plus one.
    size_t arg_i;
};

// State of one parse, held in the frame of vt_parse. For both stacks, alloc counts the slots and
// top the slots in use, so the newest entry is at top - 1.
struct parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    vt_parse_node_t *result_stack;

    vt_lexer_t *lexer;
    vt_parse_input_kind_t input_kind;
    vt_parse_tree_t tree;
    // The chunk now being filled, or null. It is linked into tree.chunk only when it can't grow
    // any more or when the parse ends.
    vt_parse_chunk_t *cur_chunk;
    // Values of the names defined by const() so far, keyed by name. A later atom that is such a
    // name is replaced by the value.
    vt_map_t consts;
};

// The handler receives the address of callback and casts it to the whole struct, so callback must
// stay the first member.
struct lexer_callback_t {
    nlr_jump_callback_node_t callback;
    vt_lexer_t *lexer;
};

void free_lexer_callback(void *ctx) {
    vt_lexer_free(static_cast<lexer_callback_t *>(ctx)->lexer);
}

// ---- Node memory ----

void *parser_alloc(parser_t *parser, size_t num_bytes) {
    // Hands out the next num_bytes of the current chunk. Nothing is rounded up here, so alignment
    // rests on callers asking for whole headers plus whole child slots.
    vt_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        // Nodes already handed out point into this chunk, so it may only grow in place; the last
        // argument, false, rules out a move.
        void *grown = m_realloc_maybe(chunk, sizeof(vt_parse_chunk_t) + chunk->alloc + num_bytes, false);
        if (grown != nullptr) {
            chunk->alloc += num_bytes;
        } else {
            // Finish this chunk: shrink it to what it holds, link it into the list.
            (void)m_realloc_maybe(chunk, sizeof(vt_parse_chunk_t) + chunk->union_.used, false);
            // The fill count is saved in alloc first, because union_ holds either the count or the
            // link and the next line overwrites it.
            chunk->alloc = chunk->union_.used;
            chunk->union_.next = parser->tree.chunk;
            parser->tree.chunk = chunk;
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        // A first request of 8 bytes makes a chunk of 16, one of 40 makes a chunk of exactly 40;
        // later requests then try to grow it.
        size_t alloc = num_bytes < 16 ? 16 : num_bytes;
        chunk = static_cast<vt_parse_chunk_t *>(m_malloc(sizeof(vt_parse_chunk_t) + alloc));
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    byte *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

// ---- Stacks ----

void push_rule(parser_t *parser, size_t src_line, size_t rule_id, size_t arg_i) {
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        // The array may move here, so a pointer to an entry must not be kept across a push.
        parser->rule_stack = m_renew(rule_stack_t, parser->rule_stack, parser->rule_stack_alloc,
                                     parser->rule_stack_alloc + 16);
        parser->rule_stack_alloc += 16;
    }
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line_rule_id = static_cast<uint32_t>((src_line << 8) | rule_id);
    rs->arg_i = arg_i;
}

// Starts a rule at argument 0 with the line of the current token, which later becomes the line of
// its node.
void push_rule_from_arg(parser_t *parser, size_t arg) {
    push_rule(parser, parser->lexer->tok_line, arg & RULE_ARG_ARG_MASK, 0);
}

void pop_rule(parser_t *parser, size_t *rule_id, size_t *arg_i, size_t *src_line) {
    // The stack must not be empty; vt_parse tests rule_stack_top before each call.
    rule_stack_t *rs = &parser->rule_stack[--parser->rule_stack_top];
    *rule_id = rs->src_line_rule_id & 0xff;
    *src_line = rs->src_line_rule_id >> 8;
    *arg_i = rs->arg_i;
}

// Rule id of the entry `depth` places below the top of the rule stack (0 = top), or -1.
int peek_rule(parser_t *parser, size_t depth) {
    // A rule near the bottom may have fewer rules waiting below it than the caller asks for; -1
    // equals no rule id, so the caller's comparison simply fails.
    if (depth >= parser->rule_stack_top) {
        return -1;
    }
    return parser->rule_stack[parser->rule_stack_top - 1 - depth].src_line_rule_id & 0xff;
}

void push_result_node(parser_t *parser, vt_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        parser->result_stack = m_renew(vt_parse_node_t, parser->result_stack, parser->result_stack_alloc,
                                       parser->result_stack_alloc + 16);
        parser->result_stack_alloc += 16;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

// There is no check for an empty stack: callers pop only the results they have counted for their
// own rule.
vt_parse_node_t pop_result(parser_t *parser) { return parser->result_stack[--parser->result_stack_top]; }

// Position 0 is the newest result, so the first of num_args operands is at num_args - 1.
vt_parse_node_t peek_result(parser_t *parser, size_t pos) {
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

// ---- Node making ----

vt_parse_node_t make_node_const_object(parser_t *parser, size_t src_line, vt_obj_t obj) {
    // The one child slot of this node holds an object, not a node. Code that walks children has to
    // test for VT_RULE_const_object before it follows them.
    vt_parse_node_struct_t *pn = static_cast<vt_parse_node_struct_t *>(
        parser_alloc(parser, sizeof(vt_parse_node_struct_t) + sizeof(vt_parse_node_t)));
    pn->source_line = static_cast<uint32_t>(src_line);
    // The rule id takes the low 8 bits and the number of children the bits above, here one.
    pn->kind_num_nodes = VT_RULE_const_object | (1 << 8);
    pn->nodes[0] = obj;
    return reinterpret_cast<vt_parse_node_t>(pn);
}

// A small integer becomes a leaf, anything else a const_object node.
vt_parse_node_t make_node_const_object_optimised(parser_t *parser, size_t src_line, vt_obj_t obj) {
    if (vt_obj_is_small_int(obj)) {
        return vt_parse_node_make_small_int(VT_OBJ_SMALL_INT_VALUE(obj));
    }
    return make_node_const_object(parser, src_line, obj);
}

// Takes num_args results off the stack and makes them the children of a new node. The caller
// pushes the node itself.
vt_parse_node_t make_node_struct(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args) {
    vt_parse_node_struct_t *pn = static_cast<vt_parse_node_struct_t *>(
        parser_alloc(parser, sizeof(vt_parse_node_struct_t) + sizeof(vt_parse_node_t) * num_args));
    pn->source_line = static_cast<uint32_t>(src_line);
    pn->kind_num_nodes = static_cast<uint32_t>(rule_id | (num_args << 8));
    // Results come off newest first, so filling from the end leaves the children in source order.
    for (size_t i = num_args; i > 0; --i) {
        pn->nodes[i - 1] = pop_result(parser);
    }
    return reinterpret_cast<vt_parse_node_t>(pn);
}

VT_NORETURN void raise_syntax_error(parser_t *parser) {
    // The message and line come from the token the lexer is on, so this has to be called before
    // the lexer moves past the offending token.
    vt_lexer_t *lex = parser->lexer;
    vt_obj_t exc;
    if (lex->tok_kind == VT_TOKEN_INDENT) {
        exc = vt_obj_new_exception_msg(&vt_type_IndentationError, VT_ERROR_TEXT("unexpected indent"));
    } else if (lex->tok_kind == VT_TOKEN_DEDENT_MISMATCH) {
        exc = vt_obj_new_exception_msg(&vt_type_IndentationError,
                                       VT_ERROR_TEXT("unindent doesn't match any outer indent level"));
    } else if (lex->tok_kind == VT_TOKEN_MALFORMED_FSTRING) {
        exc = vt_obj_new_exception_msg(&vt_type_SyntaxError, VT_ERROR_TEXT("malformed f-string"));
    } else {
        exc = vt_obj_new_exception_msg(&vt_type_SyntaxError, VT_ERROR_TEXT("invalid syntax"));
    }
    vt_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, 0);
    nlr_raise(exc);
}

// An integer literal; the ValueError of a malformed one becomes a SyntaxError here.
vt_obj_t parse_integer_token(vt_lexer_t *lex) {
    nlr_buf_t nlr;
    // nlr_push returns 0 when the handler is set, and control comes back here with a non-zero
    // value if something raises. On the normal path the handler must be popped before returning.
    if (nlr_push(&nlr) == 0) {
        vt_obj_t o = vt_parse_num_integer(lex->vstr.buf, lex->vstr.len, 0, lex);
        nlr_pop();
        return o;
    }
    vt_obj_t exc = VT_OBJ_FROM_PTR(nlr.ret_val);
    // Anything but a ValueError, such as a MemoryError, passes on unchanged.
    if (vt_obj_get_type(exc) != &vt_type_ValueError) {
        nlr_raise(exc);
    }
    vt_obj_tuple_t *args = VT_OBJ_TO_PTR<vt_obj_exception_t>(exc)->args;
    // Reusing the arguments keeps the original message; the traceback entry adds the source
    // position.
    vt_obj_t syn = vt_obj_new_exception_args(&vt_type_SyntaxError, args->len, args->items);
    vt_obj_exception_add_traceback(syn, lex->source_name, lex->tok_line, 0);
    nlr_raise(syn);
}

void push_result_token(parser_t *parser, size_t rule_id) {
    // Works on the lexer's current token and its text, so callers advance the lexer only
    // afterwards.
    vt_lexer_t *lex = parser->lexer;
    vt_parse_node_t pn;
    switch (lex->tok_kind) {
        case VT_TOKEN_NAME: {
            if (lex->vstr.len > VT_MAX_QSTR_LEN) {
                // Names are interned strings, which have a length limit.
                vt_obj_t exc = vt_obj_new_exception_msg(&vt_type_SyntaxError, VT_ERROR_TEXT("name too long"));
                vt_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, 0);
                nlr_raise(exc);
            }
            qstr id = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
            pn = vt_parse_node_make_leaf(VT_PARSE_NODE_ID, id);
            // Only a name that stands as a value is replaced. The name after a dot or after def
            // comes from another rule and has to stay a name.
            if (rule_id == VT_RULE_atom) {
                vt_map_elem_t *elem = vt_map_lookup(&parser->consts, VT_OBJ_NEW_QSTR(id), VT_MAP_LOOKUP);
                if (elem != nullptr) {
                    pn = make_node_const_object_optimised(parser, lex->tok_line, elem->value);
                }
            }
            break;
        }
        case VT_TOKEN_INTEGER:
            // A value outside the small-integer range gets a const_object node, any other becomes
            // a leaf without taking chunk memory.
            pn = make_node_const_object_optimised(parser, lex->tok_line, parse_integer_token(lex));
            break;
        case VT_TOKEN_FLOAT_OR_IMAG: {
            vt_obj_t o = vt_parse_num_decimal(lex->vstr.buf, lex->vstr.len, true, false, lex);
            pn = make_node_const_object(parser, lex->tok_line, o);
            break;
        }
        case VT_TOKEN_STRING: {
            // Short texts are interned; long ones only when they already are.
            qstr qst = 0;
            if (lex->vstr.len <= 10) {
                qst = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
            } else if (lex->vstr.len <= VT_MAX_QSTR_LEN) {
                qst = qstr_find_strn(lex->vstr.buf, lex->vstr.len);
            }
            // Still 0 when the text is too long to be interned, or is longer than 10 bytes and not
            // interned yet.
            if (qst != 0) {
                pn = vt_parse_node_make_leaf(VT_PARSE_NODE_STRING, qst);
            } else {
                // The text buffer belongs to the lexer, which goes on to the next token, so the
                // object needs its own copy.
                vt_obj_t o = vt_obj_new_str_copy(&vt_type_str, reinterpret_cast<const byte *>(lex->vstr.buf),
                                                 lex->vstr.len);
                pn = make_node_const_object(parser, lex->tok_line, o);
            }
            break;
        }
        case VT_TOKEN_BYTES: {
            vt_obj_t o = vt_obj_new_bytes(reinterpret_cast<const byte *>(lex->vstr.buf), lex->vstr.len);
            pn = make_node_const_object(parser, lex->tok_line, o);
            break;
        }
        default:
            // Other tokens become leaves holding only their kind. Folding reads operators such as
            // + and constants such as None back from it.
            pn = vt_parse_node_make_token(lex->tok_kind);
            break;
    }
    push_result_node(parser, pn);
}

// ---- Folding ----

// Integer powers and left shifts whose result would exceed this many bits are left
// to run time: folding them would stall the compiler on a line like `2 ** 10**10`.
constexpr vt_int_t FOLD_MAX_RESULT_BITS = 4096;

bool fold_result_too_big(vt_binary_op_t op, vt_obj_t lhs, vt_obj_t rhs) {
    // Only powers and left shifts of integers can grow this fast; other operations and float
    // operands are never held back here.
    if ((op != VT_BINARY_OP_POWER && op != VT_BINARY_OP_LSHIFT) || !vt_obj_is_int(lhs) || !vt_obj_is_int(rhs)) {
        return false;
    }
    if (!vt_obj_is_small_int(rhs)) {
        return true;  // an exponent or shift beyond the small-integer range
    }
    vt_int_t n = VT_OBJ_SMALL_INT_VALUE(rhs);
    if (n <= 0) {
        return false;  // a float, 1, or a ValueError
    }
    if (op == VT_BINARY_OP_LSHIFT) {
        // 1 << 4096 is still folded, 1 << 4097 is left to run time.
        return n > FOLD_MAX_RESULT_BITS;
    }
    if (!vt_obj_is_small_int(lhs)) {
        return true;
    }
    vt_int_t base = VT_OBJ_SMALL_INT_VALUE(lhs);
    // Powers of -1, 0 and 1 stay within one digit whatever the exponent.
    if (base >= -1 && base <= 1) {
        return false;
    }
    // Bit length of the base without its sign. 10 takes 4 bits, so the largest exponent folded is
    // 4096 / 4 = 1024. A base of b bits to the power n has at most b * n bits, so the estimate
    // errs on the high side.
    vt_int_t bits = 32 - vt_clz(static_cast<uint32_t>(base < 0 ? -base : base));
    return n > FOLD_MAX_RESULT_BITS / bits;
}

// An error of the folded operation leaves it to run time, where it is raised; a full
// heap is no such error and stops the parse, as any other allocation would.
vt_obj_t fold_failed(void *exc) {
    // Does not come back for a MemoryError. For other errors, such as the division by zero in 1 //
    // 0, the null result makes the caller keep the operands as they are.
    vt_obj_exception_reraise_memory_error(VT_OBJ_FROM_PTR(exc));
    return VT_OBJ_NULL;
}

// Runs op(lhs, rhs) or op(arg) under a handler; VT_OBJ_NULL if it raised or gave a
// complex number.
vt_obj_t fold_binary(vt_binary_op_t op, vt_obj_t lhs, vt_obj_t rhs) {
    // This has to come before the operation, since it is computing the huge result that takes the
    // time and memory.
    if (fold_result_too_big(op, lhs, rhs)) {
        return VT_OBJ_NULL;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_obj_t r = vt_binary_op(op, lhs, rhs);
        nlr_pop();
        // A negative base with a fractional exponent, as in (-1) ** 0.5, is one way to get here.
        if (vt_obj_is_exact_type(r, &vt_type_complex)) {
            return VT_OBJ_NULL;
        }
        return r;
    }
    return fold_failed(nlr.ret_val);
}

// Needs no test for a complex result, because its operand is an integer or a float, and the sign
// operators and ~ keep it real.
vt_obj_t fold_unary(vt_unary_op_t op, vt_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_obj_t r = vt_unary_op(op, arg);
        nlr_pop();
        return r;
    }
    return fold_failed(nlr.ret_val);
}

// Logical folding of or_test / and_test; returns true when one operand stands for the whole.
bool fold_logical_constant(parser_t *parser, size_t rule_id, size_t *num_args) {
    // Compacts the top n results in place. For 0 or x or 1 or y, the 0 is dropped, x is kept, 1 is
    // kept and ends the scan, and y is dropped; two operands remain and the caller builds a node
    // from them. For 0 or x only x is left, and it stands alone.
    size_t n = *num_args;
    size_t base = parser->result_stack_top - n;
    vt_parse_node_t *res = parser->result_stack + base;
    bool is_or = rule_id == VT_RULE_or_test;
    size_t kept = 0;
    for (size_t j = 0; j < n; ++j) {
        vt_parse_node_t pn = res[j];
        bool last = j + 1 == n;
        // An operand that isn't constant is neither neutral nor deciding, so it is kept and the
        // scan goes on.
        bool neutral = is_or ? vt_parse_node_is_const_false(pn) : vt_parse_node_is_const_true(pn);
        bool decides = is_or ? vt_parse_node_is_const_true(pn) : vt_parse_node_is_const_false(pn);
        // The last operand stays even if it is neutral, because it can be the value of the whole:
        // x or 0 gives 0 when x is false.
        if (neutral && !last) {
            continue;
        }
        res[kept++] = pn;
        // Operands after a deciding constant would never be evaluated at run time, so leaving them
        // out changes nothing.
        if (decides) {
            break;
        }
    }
    // kept is at least 1 for a non-empty operand list. The count goes back to the caller as well,
    // which must build its node from the kept operands only.
    parser->result_stack_top = base + kept;
    *num_args = kept;
    return kept == 1;
}

// Arithmetic folding; returns true when the operands were replaced by the result.
bool fold_constants(parser_t *parser, size_t rule_id, size_t num_args) {
    // Only peeks at the operands until the whole expression has been computed. A false return thus
    // leaves all num_args results in place for an ordinary node; 1 + 2 + x is not folded in part.
    vt_obj_t arg0;
    // Each of these rules stands for a single operator, so the results are operands only, with no
    // operator tokens between them.
    if (rule_id == VT_RULE_expr || rule_id == VT_RULE_xor_expr || rule_id == VT_RULE_and_expr ||
        rule_id == VT_RULE_power) {
        vt_binary_op_t op = rule_id == VT_RULE_expr       ? VT_BINARY_OP_OR
                            : rule_id == VT_RULE_xor_expr ? VT_BINARY_OP_XOR
                            : rule_id == VT_RULE_and_expr ? VT_BINARY_OP_AND
                                                          : VT_BINARY_OP_POWER;
        if (!vt_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        // Runs from the second operand to the newest, folding from left to right: for 1 | 2 | 4 it
        // computes 3, then 7.
        for (vt_int_t i = static_cast<vt_int_t>(num_args) - 2; i >= 0; --i) {
            vt_obj_t arg1;
            if (!vt_parse_node_get_number_maybe(peek_result(parser, i), &arg1)) {
                return false;
            }
            arg0 = fold_binary(op, arg0, arg1);
            if (arg0 == VT_OBJ_NULL) {
                return false;
            }
        }
    } else if (rule_id == VT_RULE_shift_expr || rule_id == VT_RULE_arith_expr || rule_id == VT_RULE_term) {
        // Operands and operator tokens alternate: a op b op c.
        if (!vt_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        // i points at an operator and i - 1 at its right operand. For 7 - 2 + 1 there are five
        // results: i = 3 takes - and 2, giving 5, then i = 1 takes + and 1, giving 6.
        for (vt_int_t i = static_cast<vt_int_t>(num_args) - 2; i >= 1; i -= 2) {
            vt_obj_t arg1;
            if (!vt_parse_node_get_number_maybe(peek_result(parser, i - 1), &arg1)) {
                return false;
            }
            vt_parse_node_t tok = peek_result(parser, i);
            if (!vt_parse_node_is_token(tok)) {
                return false;
            }
            vt_uint_t tk = vt_parse_node_leaf_arg(tok);
            // The mapping below holds only for this run of token kinds; an operator outside it is
            // left to run time.
            if (tk < VT_TOKEN_OP_DBL_LESS || tk > VT_TOKEN_OP_PERCENT) {
                return false;
            }
            // Turns a token kind into an operation by its distance from <<, so the tokens from
            // OP_DBL_LESS to OP_PERCENT must be declared in the same order as the binary
            // operations from LSHIFT on.
            vt_binary_op_t op = static_cast<vt_binary_op_t>(VT_BINARY_OP_LSHIFT + (tk - VT_TOKEN_OP_DBL_LESS));
            arg0 = fold_binary(op, arg0, arg1);
            if (arg0 == VT_OBJ_NULL) {
                return false;
            }
        }
    } else if (rule_id == VT_RULE_factor_2) {
        // Two results: the operator token below, its operand on top.
        vt_parse_node_t tok = peek_result(parser, 1);
        if (!vt_parse_node_get_number_maybe(peek_result(parser, 0), &arg0) || !vt_parse_node_is_token(tok)) {
            return false;
        }
        vt_uint_t tk = vt_parse_node_leaf_arg(tok);
        vt_unary_op_t op;
        if (tk == VT_TOKEN_OP_PLUS) {
            op = VT_UNARY_OP_POSITIVE;
        } else if (tk == VT_TOKEN_OP_MINUS) {
            op = VT_UNARY_OP_NEGATIVE;
        } else {
            // What is neither + nor - is taken to be ~.
            if (!vt_obj_is_int(arg0)) {
                return false;  // ~ only on integers
            }
            op = VT_UNARY_OP_INVERT;
        }
        arg0 = fold_unary(op, arg0);
        if (arg0 == VT_OBJ_NULL) {
            return false;
        }
    } else {
        return false;
    }
    // The result is known now, so the operands and any operator tokens can go.
    for (size_t i = 0; i < num_args; ++i) {
        pop_result(parser);
    }
    push_result_node(parser, make_node_const_object_optimised(parser, 0, arg0));
    return true;
}

// Matches a call of the plain name const with a single pair of parentheses after it, and hands
// back whatever node stands between them. Whether that node is a constant is for the caller to
// test.
bool is_const_call(vt_parse_node_t value, vt_parse_node_t *arg_out) {
    if (!vt_parse_node_is_struct_kind(value, VT_RULE_atom_expr_normal)) {
        return false;
    }
    vt_parse_node_struct_t *pns = vt_parse_node_struct(value);
    if (vt_parse_node_struct_num_nodes(pns) != 2 || !vt_parse_node_is_id(pns->nodes[0]) ||
        vt_parse_node_leaf_arg(pns->nodes[0]) != VT_QSTR_const ||
        !vt_parse_node_is_struct_kind(pns->nodes[1], VT_RULE_trailer_paren)) {
        return false;
    }
    *arg_out = vt_parse_node_struct(pns->nodes[1])->nodes[0];
    return true;
}

// const() definitions; returns true when the statement was replaced by `pass`.
bool fold_const_definition(parser_t *parser, size_t num_args) {
    // The value is on top and the target below it. A null value means an expression statement
    // without assignment.
    vt_parse_node_t value = peek_result(parser, 0);
    vt_parse_node_t target = peek_result(parser, 1);
    if (vt_parse_node_is_null(value) || vt_parse_node_is_struct_kind(value, VT_RULE_expr_stmt_augassign) ||
        vt_parse_node_is_struct_kind(value, VT_RULE_expr_stmt_assign_list)) {
        return false;
    }
    vt_parse_node_t arg;
    if (!vt_parse_node_is_id(target) || !is_const_call(value, &arg)) {
        return false;
    }
    // Names and arithmetic in the argument have been folded by now. After A = const(5), the
    // argument of B = const(A + 1) is already the leaf 6, while a call or an unknown name ends in
    // this error.
    if (!vt_parse_node_is_const(arg)) {
        vt_obj_t exc = vt_obj_new_exception_msg(&vt_type_SyntaxError, VT_ERROR_TEXT("not a constant"));
        vt_obj_exception_add_traceback(exc, parser->lexer->source_name,
                                       vt_parse_node_struct(value)->source_line, 0);
        nlr_raise(exc);
    }
    qstr id = vt_parse_node_leaf_arg(target);
    // A second definition of the same name replaces the value for atoms read after it; nodes built
    // earlier keep the old one.
    vt_map_lookup(&parser->consts, VT_OBJ_NEW_QSTR(id), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
        vt_parse_node_convert_to_obj(arg);
    // A name with a leading underscore leaves no trace at run time: _X = const(5) becomes pass. X
    // = const(5) goes on as X = 5, so the variable exists as well.
    if (qstr_str(id)[0] == '_') {
        pop_result(parser);
        pop_result(parser);
        push_result_node(parser, make_node_struct(parser, vt_parse_node_struct(value)->source_line,
                                                  VT_RULE_pass_stmt, 0));
        return true;
    }
    pop_result(parser);
    push_result_node(parser, arg);
    // Not the end of the statement: push_result_rule goes on to build the expr_stmt node, now with
    // the bare constant as its value.
    return false;
}

// errno.ENOENT and kin: a read-only module's number constant.
bool fold_module_constant(parser_t *parser, size_t num_args) {
    // Exactly a name and one trailer; anything longer is left to run time.
    if (num_args != 2) {
        return false;
    }
    vt_parse_node_t pn0 = peek_result(parser, 1);
    vt_parse_node_t pn1 = peek_result(parser, 0);
    if (!vt_parse_node_is_id(pn0) || !vt_parse_node_is_struct_kind(pn1, VT_RULE_trailer_period)) {
        return false;
    }
    // The cast only satisfies the parameter type; a plain VT_MAP_LOOKUP adds nothing to the
    // constant map.
    vt_map_elem_t *elem = vt_map_lookup(const_cast<vt_map_t *>(&vt_constants_map),
                                        VT_OBJ_NEW_QSTR(vt_parse_node_leaf_arg(pn0)), VT_MAP_LOOKUP);
    if (elem == nullptr) {
        return false;
    }
    vt_obj_t module = elem->value;
    if (!vt_obj_is_exact_type(module, &vt_type_module)) {
        return false;
    }
    vt_parse_node_t attr = vt_parse_node_struct(pn1)->nodes[0];
    vt_map_elem_t *val = vt_map_lookup(&vt_obj_module_get_globals(module)->map,
                                       VT_OBJ_NEW_QSTR(vt_parse_node_leaf_arg(attr)), VT_MAP_LOOKUP);
    // Functions, strings and other attributes are not folded, and an unknown attribute stays an
    // ordinary access that is resolved at run time.
    if (val == nullptr || !(vt_obj_is_int(val->value) || vt_obj_is_float(val->value))) {
        return false;
    }
    pop_result(parser);
    pop_result(parser);
    push_result_node(parser, make_node_const_object_optimised(parser, 0, val->value));
    return true;
}

// Tuples of constants; returns true when the elements were replaced by a tuple.
bool fold_tuple(parser_t *parser, size_t num_args) {
    // All elements are tested before the first is popped, so a false return leaves the stack as it
    // was.
    for (size_t i = 0; i < num_args; ++i) {
        if (!vt_parse_node_is_const(peek_result(parser, i))) {
            return false;
        }
    }
    vt_obj_t tuple = vt_obj_new_tuple(num_args, nullptr);
    vt_obj_tuple_t *t = VT_OBJ_TO_PTR<vt_obj_tuple_t>(tuple);
    vt_parse_chunk_t *chunk = parser->cur_chunk;
    // Elements are popped newest first, so they go into the tuple from its end.
    for (size_t i = num_args; i > 0; --i) {
        vt_parse_node_t pn = pop_result(parser);
        // The value must be read out before the node's memory is given back. Nothing is allocated
        // from the chunk inside this loop, so the given-back nodes stay intact until the tuple's
        // own node is made.
        t->items[i - 1] = vt_parse_node_convert_to_obj(pn);
        if (vt_parse_node_is_struct(pn) && chunk != nullptr) {
            // Give back the element's memory if it is in the current chunk.
            byte *p = reinterpret_cast<byte *>(pn);
            if (p >= chunk->data && p < chunk->data + chunk->union_.used) {
                vt_parse_node_struct_t *pns = vt_parse_node_struct(pn);
                size_t size = sizeof(vt_parse_node_struct_t) +
                              sizeof(vt_parse_node_t) * vt_parse_node_struct_num_nodes(pns);
                // Keeps the unsigned fill count from wrapping below zero.
                if (size <= chunk->union_.used) {
                    chunk->union_.used -= size;
                }
            }
        }
    }
    // The new node may take the space just given back by the elements.
    push_result_node(parser, make_node_const_object(parser, 0, tuple));
    return true;
}

void push_result_rule(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args) {
    // Turns the top num_args results into the single result of rule_id. Special cases come first,
    // then arithmetic, then constant tuples, and an ordinary node only if none of them applied. A
    // branch that changes num_args relies on the later steps using the new count.
    if (rule_id == VT_RULE_atom_paren) {
        vt_parse_node_t pn = peek_result(parser, 0);
        // A null child is the empty tuple () and a testlist_comp child needs the parentheses to
        // tell it from a list, so both get an atom_paren node.
        if (!vt_parse_node_is_null(pn) && !vt_parse_node_is_struct_kind(pn, VT_RULE_testlist_comp)) {
            return;  // (expr): the expression stands
        }
    } else if (rule_id == VT_RULE_testlist_comp) {
        vt_parse_node_t pn = peek_result(parser, 0);
        if (vt_parse_node_is_struct_kind(pn, VT_RULE_testlist_comp_3b)) {
            // Drops the marker that only records the trailing comma and leaves a tuple of one
            // element.
            pop_result(parser);  // (a,)
            --num_args;
        } else if (vt_parse_node_is_struct_kind(pn, VT_RULE_testlist_comp_3c)) {
            // The 3c node already holds every element; it becomes the testlist_comp.
            pop_result(parser);
            vt_parse_node_struct_t *pns = vt_parse_node_struct(pn);
            // Replaces the rule id in the low 8 bits and keeps the child count above them. The
            // other copy of this node is still on the stack and serves as the result.
            pns->kind_num_nodes = (pns->kind_num_nodes & ~0xffu) | VT_RULE_testlist_comp;
            return;
        }
    } else if (rule_id == VT_RULE_testlist_comp_3c) {
        // For (a, b, c) the list rule counts b and c; taking in the a below them gives one flat
        // node of three children.
        ++num_args;  // the first element lies below it
    } else if (rule_id == VT_RULE_or_test || rule_id == VT_RULE_and_test) {
        if (fold_logical_constant(parser, rule_id, &num_args)) {
            return;
        }
    } else if (rule_id == VT_RULE_not_test_2) {
        vt_parse_node_t pn = peek_result(parser, 0);
        // The result is a True or False token, so not 0 becomes True and an outer not or and can
        // fold further.
        if (vt_parse_node_is_const_false(pn)) {
            pop_result(parser);
            push_result_node(parser, vt_parse_node_make_token(VT_TOKEN_KW_TRUE));
            return;
        }
        if (vt_parse_node_is_const_true(pn)) {
            pop_result(parser);
            push_result_node(parser, vt_parse_node_make_token(VT_TOKEN_KW_FALSE));
            return;
        }
    } else if (rule_id == VT_RULE_expr_stmt) {
        // When this returns false, the value on the stack may have been changed from const(5) to
        // 5, but the number of results is the same.
        if (fold_const_definition(parser, num_args)) {
            return;
        }
    } else if (rule_id == VT_RULE_atom_expr_normal) {
        if (fold_module_constant(parser, num_args)) {
            return;
        }
    }

    // Called for every rule that gets this far; it returns false at once for those without
    // arithmetic.
    if (fold_constants(parser, rule_id, num_args)) {
        return;
    }

    // A testlist_comp is folded only directly inside parentheses. The same rule inside square
    // brackets makes a list, which must be a new object at each evaluation.
    bool tuple_case = rule_id == VT_RULE_testlist_star_expr || rule_id == VT_RULE_testlist ||
                      rule_id == VT_RULE_subscriptlist ||
                      (rule_id == VT_RULE_testlist_comp && peek_rule(parser, 0) == VT_RULE_atom_paren);
    // While a testlist_comp_3c finishes, two rules wait above the atom_paren, which is therefore
    // at depth 2.
    bool tuple_3c = rule_id == VT_RULE_testlist_comp_3c && peek_rule(parser, 2) == VT_RULE_atom_paren;
    if (tuple_case || tuple_3c) {
        if (fold_tuple(parser, num_args)) {
            if (tuple_3c) {
                // Both would only have passed the elements on. Without them the walk resumes in
                // atom_paren, which finds the tuple as its one result.
                parser->rule_stack_top -= 2;  // testlist_comp_3b and testlist_comp are done
            }
            return;
        }
    }

    vt_parse_node_t pn = make_node_struct(parser, src_line, rule_id, num_args);
    push_result_node(parser, pn);
    // The node took the first element, which belonged to testlist_comp. The second copy fills that
    // gap, so testlist_comp still finds as many results as it expects, and it drops one of them.
    if (rule_id == VT_RULE_testlist_comp_3c) {
        push_result_node(parser, pn);
    }
}

}  // namespace

// ---- The main loop ----

vt_parse_tree_t vt_parse(vt_lexer_t *lex, vt_parse_input_kind_t input_kind) {
    lexer_callback_t lexer_cb;
    lexer_cb.lexer = lex;
    // From here on an exception that leaves this function frees the lexer, so the raises below
    // need no cleanup of their own for it.
    nlr_push_jump_callback(&lexer_cb.callback, free_lexer_callback);

    parser_t parser;
    parser.rule_stack_alloc = 64;
    parser.rule_stack = nullptr;
    // On a full heap asks for half as much each time, 64, 32 and so on down to 2 entries, since
    // push_rule can enlarge the stack later. The pointer is still null if every try failed.
    while (parser.rule_stack_alloc > 1) {
        parser.rule_stack = static_cast<rule_stack_t *>(m_malloc_maybe(sizeof(rule_stack_t) * parser.rule_stack_alloc));
        if (parser.rule_stack != nullptr) {
            break;
        }
        parser.rule_stack_alloc /= 2;
    }
    parser.result_stack_alloc = 32;
    parser.result_stack = nullptr;
    while (parser.result_stack_alloc > 1) {
        parser.result_stack =
            static_cast<vt_parse_node_t *>(m_malloc_maybe(sizeof(vt_parse_node_t) * parser.result_stack_alloc));
        if (parser.result_stack != nullptr) {
            break;
        }
        parser.result_stack_alloc /= 2;
    }
    if (parser.rule_stack == nullptr || parser.result_stack == nullptr) {
        // Raised only after both attempts, and before any field that depends on the stacks is
        // used.
        vt_raise_msg(&vt_type_MemoryError, VT_ERROR_TEXT("Unable to init parser"));
    }
    parser.rule_stack_top = 0;
    parser.result_stack_top = 0;
    parser.lexer = lex;
    parser.input_kind = input_kind;
    parser.tree.root = VT_PARSE_NODE_NULL;
    parser.tree.chunk = nullptr;
    parser.cur_chunk = nullptr;
    vt_map_init(&parser.consts, 0);

    size_t top_level_rule = input_kind == VT_PARSE_SINGLE_INPUT ? VT_RULE_single_input
                            : input_kind == VT_PARSE_EVAL_INPUT ? VT_RULE_eval_input
                                                                : VT_RULE_file_input;
    push_rule(&parser, lex->tok_line, top_level_rule, 0);

    // Set when the rule that ran last did not match. Such a rule has consumed no token, so the
    // rule below can try something else at the same place.
    bool backtrack = false;
    while (parser.rule_stack_top > 0) {
        // A popped rule is put back only if it has to wait for an argument, so the loop ends once
        // the top-level rule is done or has failed.
        size_t rule_id, i, rule_src_line;
        pop_rule(&parser, &rule_id, &i, &rule_src_line);
        uint8_t act = rule_act_table[rule_id];
        const uint16_t *rule_arg = get_rule_arg(rule_id);
        size_t n = act & RULE_ACT_ARG_MASK;

        switch (act & RULE_ACT_KIND_MASK) {
            case RULE_ACT_OR: {
                // With i above 0 the rule is resuming after an alternative. Success means its
                // result is already on the stack and the rule is finished.
                if (i > 0 && !backtrack) {
                    break;  // the alternative tried last succeeded
                }
                backtrack = false;
                bool pushed = false;
                for (; i < n; ++i) {
                    uint16_t kind = rule_arg[i] & RULE_ARG_KIND_MASK;
                    if (kind == RULE_ARG_TOK) {
                        if (lex->tok_kind == (rule_arg[i] & RULE_ARG_ARG_MASK)) {
                            push_result_token(&parser, rule_id);
                            vt_lexer_to_next(lex);
                            pushed = true;
                            break;
                        }
                    } else {
                        // The last alternative needs no return to this rule: its result or failure
                        // passes straight to the rule below, which also keeps the rule stack
                        // short.
                        if (i + 1 < n) {
                            push_rule(&parser, rule_src_line, rule_id, i + 1);
                        }
                        push_rule_from_arg(&parser, rule_arg[i]);
                        pushed = true;
                        break;
                    }
                }
                // No alternative fits the current token, so the rule fails without having moved
                // the lexer.
                if (!pushed) {
                    backtrack = true;
                }
                break;
            }

            case RULE_ACT_AND: {
                // Set here, it tells that the argument this rule waited for did not match. A null
                // result replaces an optional one, and the loop goes on with the next argument.
                if (backtrack) {
                    // The argument at i - 1 failed.
                    if ((rule_arg[i - 1] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
                        push_result_node(&parser, VT_PARSE_NODE_NULL);
                        backtrack = false;
                    } else if (i > 1) {
                        // Once past its first argument an AND rule is committed, and there is no
                        // way to undo what was read. The grammar has to be written so that the
                        // first argument decides.
                        raise_syntax_error(&parser);
                    } else {
                        // backtrack stays true and carries the failure on to the rule below.
                        break;  // fails before consuming anything
                    }
                }
                bool suspended = false;
                for (; i < n; ++i) {
                    if ((rule_arg[i] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        size_t tok_kind = rule_arg[i] & RULE_ARG_ARG_MASK;
                        if (lex->tok_kind == tok_kind) {
                            // Only a name carries text worth keeping. Other fixed tokens, such as
                            // a bracket or a keyword, follow from the rule id and leave no result.
                            if (tok_kind == VT_TOKEN_NAME) {
                                push_result_token(&parser, rule_id);
                            }
                            vt_lexer_to_next(lex);
                        } else if (i > 0) {
                            raise_syntax_error(&parser);
                        } else {
                            backtrack = true;
                            suspended = true;
                            break;
                        }
                    } else {
                        // This rule goes below its argument, so the argument runs first and this
                        // rule then resumes at i + 1.
                        push_rule(&parser, rule_src_line, rule_id, i + 1);
                        push_rule_from_arg(&parser, rule_arg[i]);
                        suspended = true;
                        break;
                    }
                }
                if (suspended) {
                    break;
                }

                // Every argument matched: build the node.
                if (input_kind != VT_PARSE_SINGLE_INPUT && rule_id == VT_RULE_expr_stmt &&
                    vt_parse_node_is_null(peek_result(&parser, 0))) {
                    // The expression lies below the null value. With VT_PARSE_SINGLE_INPUT this
                    // step is skipped, so a constant entered alone stays in the tree.
                    vt_parse_node_t p = peek_result(&parser, 1);
                    if ((vt_parse_node_is_leaf(p) && !vt_parse_node_is_id(p)) ||
                        vt_parse_node_is_struct_kind(p, VT_RULE_const_object)) {
                        // A lone constant (a doc string): becomes `pass`.
                        pop_result(&parser);
                        // Both results go before the empty pass_stmt is built, which keeps the
                        // stack at one result for the statement.
                        pop_result(&parser);
                        push_result_rule(&parser, rule_src_line, VT_RULE_pass_stmt, 0);
                        break;
                    }
                }

                // Goes from the last argument to the first, because results are addressed from the
                // top: num_results is at once the count so far and the position of the next
                // result. For a rule of a keyword, a name and an unmatched optional rule it ends
                // at 2, with num_not_nil at 1.
                size_t num_results = 0;
                size_t num_not_nil = 0;
                for (size_t x = n; x > 0;) {
                    --x;
                    uint16_t a = rule_arg[x];
                    if ((a & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        if ((a & RULE_ARG_ARG_MASK) == VT_TOKEN_NAME) {
                            ++num_not_nil;
                            ++num_results;
                        }
                    } else {
                        if (!vt_parse_node_is_null(peek_result(&parser, num_results))) {
                            ++num_not_nil;
                        }
                        ++num_results;
                    }
                }
                // A rule that allows it and has one real child adds nothing, so the child takes
                // its place and the nulls around it are dropped.
                if (num_not_nil == 1 && (act & RULE_ACT_ALLOW_IDENT)) {
                    vt_parse_node_t pn = VT_PARSE_NODE_NULL;
                    for (size_t x = 0; x < num_results; ++x) {
                        vt_parse_node_t p = pop_result(&parser);
                        if (!vt_parse_node_is_null(p)) {
                            pn = p;
                        }
                    }
                    push_result_node(&parser, pn);
                } else {
                    // Adds a null as last child, an empty slot in the finished node.
                    if (act & RULE_ACT_ADD_BLANK) {
                        push_result_node(&parser, VT_PARSE_NODE_NULL);
                        ++num_results;
                    }
                    push_result_rule(&parser, rule_src_line, rule_id, num_results);
                }
                break;
            }

            default: {  // RULE_ACT_LIST
                // For a list i counts steps, with elements at even and separators at odd values.
                // Variant LIST_ONE_OR_MORE has no separator, so there each step is an element.
                size_t variant = act & RULE_ACT_ARG_MASK;
                size_t n_args = variant == LIST_ONE_OR_MORE ? 1 : 2;
                if (!backtrack) {
                    bool suspended = false;
                    for (;;) {
                        uint16_t arg = rule_arg[n_args == 2 ? (i & 1) : 0];
                        if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                            if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                                // A separator that is a plain token, such as a comma, is matched
                                // but not kept.
                                if (n_args == 1 || (i & 1) == 0) {
                                    push_result_token(&parser, rule_id);
                                }
                                vt_lexer_to_next(lex);
                                ++i;
                            } else {
                                // The failed step is counted too, so i is one more than the number
                                // of steps matched, just as when a pushed rule fails.
                                ++i;
                                break;  // the list ends
                            }
                        } else {
                            push_rule(&parser, rule_src_line, rule_id, i + 1);
                            push_rule_from_arg(&parser, arg);
                            suspended = true;
                            break;
                        }
                    }
                    if (suspended) {
                        break;
                    }
                }
                // The list has ended.
                if (i == 1) {
                    backtrack = true;  // nothing matched
                    break;
                }
                // A later element that does not match is the normal end of a list, not a failure
                // of the list.
                backtrack = false;
                bool had_trailing_sep = false;
                // An odd i means that an element failed after a separator: for a , the steps are
                // a, the comma and the missing element, so i is 3.
                if (n_args == 2 && (i & 1) == 1) {
                    if (variant == LIST_WITH_END) {
                        had_trailing_sep = true;
                    } else {
                        raise_syntax_error(&parser);
                    }
                }
                size_t num_results;
                // Separators that are rules, such as operators, leave results too: a + b ends with
                // i = 4 and 3 results. With token separators a , b also ends at 4 but has i / 2 =
                // 2 results.
                if (n_args == 1 || (rule_arg[1] & RULE_ARG_KIND_MASK) == RULE_ARG_RULE) {
                    num_results = i - 1;
                } else {
                    num_results = i / 2;
                }
                // A trailing separator still needs a node, since x, is a tuple and x is not.
                if (num_results == 1 && !had_trailing_sep) {
                    // One element stands for the list.
                } else {
                    push_result_rule(&parser, rule_src_line, rule_id, num_results);
                }
                break;
            }
        }
    }

    // The nodes already hold the constant values, so the names are of no use after the walk.
    vt_map_deinit(&parser.consts);

    if (parser.cur_chunk != nullptr) {
        vt_parse_chunk_t *chunk = parser.cur_chunk;
        (void)m_realloc_maybe(chunk, sizeof(vt_parse_chunk_t) + chunk->union_.used, false);
        // As in parser_alloc, the fill count has to move to alloc before next takes its place.
        chunk->alloc = chunk->union_.used;
        chunk->union_.next = parser.tree.chunk;
        parser.tree.chunk = chunk;
        parser.cur_chunk = nullptr;
    }

    // Catches tokens left over after a complete input, and a top-level rule that failed and left
    // no result. It reads the lexer, so it must come before the lexer is freed.
    if (lex->tok_kind != VT_TOKEN_END || parser.result_stack_top == 0) {
        raise_syntax_error(&parser);
    }
    parser.tree.root = parser.result_stack[0];

    m_free(parser.rule_stack);
    m_free(parser.result_stack);
    nlr_pop_jump_callback(true);  // frees the lexer
    return parser.tree;
}

void vt_parse_tree_clear(vt_parse_tree_t *tree) {
    // Frees every node at once, so no node pointer of this tree may be used afterwards. Objects
    // taken out of nodes are not freed here.
    vt_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        vt_parse_chunk_t *next = chunk->union_.next;
        m_free(chunk);
        chunk = next;
    }
    // With the list emptied, a second call on the same tree does nothing.
    tree->chunk = nullptr;
    tree->root = VT_PARSE_NODE_NULL;
}

// ---- Queries ----

bool vt_parse_node_is_const(vt_parse_node_t pn) {
    if (vt_parse_node_is_small_int(pn) || vt_parse_node_is_string(pn)) {
        return true;
    }
    if (vt_parse_node_is_token(pn)) {
        vt_uint_t k = vt_parse_node_leaf_arg(pn);
        return k == VT_TOKEN_ELLIPSIS || k == VT_TOKEN_KW_FALSE || k == VT_TOKEN_KW_NONE || k == VT_TOKEN_KW_TRUE;
    }
    if (vt_parse_node_is_struct_kind(pn, VT_RULE_const_object)) {
        return true;
    }
    if (vt_parse_node_is_struct_kind(pn, VT_RULE_atom_paren)) {
        // Parentheses with nothing inside are the empty tuple, which is constant; around anything
        // else this node is not.
        return vt_parse_node_is_null(vt_parse_node_struct(pn)->nodes[0]);
    }
    return false;
}

vt_obj_t vt_parse_node_convert_to_obj(vt_parse_node_t pn) {
    // Only for nodes that vt_parse_node_is_const accepts: a token it does not know gives None
    // here, and a node of another kind gives the empty tuple.
    if (vt_parse_node_is_small_int(pn)) {
        return VT_OBJ_NEW_SMALL_INT(vt_parse_node_leaf_small_int(pn));
    }
    if (vt_parse_node_is_string(pn)) {
        return VT_OBJ_NEW_QSTR(vt_parse_node_leaf_arg(pn));
    }
    if (vt_parse_node_is_token(pn)) {
        switch (vt_parse_node_leaf_arg(pn)) {
            case VT_TOKEN_ELLIPSIS:
                return vt_const_ellipsis;
            case VT_TOKEN_KW_FALSE:
                return vt_const_false;
            case VT_TOKEN_KW_TRUE:
                return vt_const_true;
            default:
                return vt_const_none;
        }
    }
    if (vt_parse_node_is_struct_kind(pn, VT_RULE_const_object)) {
        return vt_parse_node_const_object(vt_parse_node_struct(pn));
    }
    return vt_const_empty_tuple;  // atom_paren with a null child
}

bool vt_parse_node_is_const_false(vt_parse_node_t pn) {
    // Not the opposite of vt_parse_node_is_const_true: for a node that isn't constant both are
    // false.
    return vt_parse_node_is_const(pn) && !vt_obj_is_true(vt_parse_node_convert_to_obj(pn));
}

bool vt_parse_node_is_const_true(vt_parse_node_t pn) {
    return vt_parse_node_is_const(pn) && vt_obj_is_true(vt_parse_node_convert_to_obj(pn));
}

bool vt_parse_node_get_number_maybe(vt_parse_node_t pn, vt_obj_t *o) {
    // Accepts integers and floats only. True and False are tokens and are refused, so True + 1 is
    // left to run time. *o is set only when the result is true.
    if (vt_parse_node_is_small_int(pn)) {
        *o = VT_OBJ_NEW_SMALL_INT(vt_parse_node_leaf_small_int(pn));
        return true;
    }
    if (vt_parse_node_is_struct_kind(pn, VT_RULE_const_object)) {
        vt_obj_t obj = vt_parse_node_const_object(vt_parse_node_struct(pn));
        if (vt_obj_is_int(obj) || vt_obj_is_float(obj)) {
            *o = obj;
            return true;
        }
    }
    return false;
}

size_t vt_parse_node_extract_list(vt_parse_node_t *pn, size_t rule_id, vt_parse_node_t **nodes) {
    // Undoes the shortcut by which a single element stands for its list, so callers can loop over
    // any of the three forms: null gives 0 nodes, a rule_id node its children, anything else one
    // node.
    if (vt_parse_node_is_null(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (vt_parse_node_is_struct_kind(*pn, rule_id)) {
        vt_parse_node_struct_t *pns = vt_parse_node_struct(*pn);
        *nodes = pns->nodes;
        // The array is the node's own storage, so it lasts only as long as the tree.
        return vt_parse_node_struct_num_nodes(pns);
    }
    *nodes = pn;
    // Here *nodes points at the caller's own variable pn, which must outlive the use of the list.
    return 1;
}

const char *vt_parse_rule_name(size_t rule_id) {
    // An id out of range gives "?" rather than a read past the table.
    return rule_id < VT_RULE_NUMBER_OF ? rule_name_table[rule_id] : "?";
}

void vt_parse_node_print(const vt_print_t *print, vt_parse_node_t pn, size_t indent) {
    // An explicit stack of (node, depth) pairs on the heap, so deep trees print too.
    size_t alloc = 16, top = 0;
    // alloc counts pairs but top counts single words, hence the factors of 2.
    vt_parse_node_t *stack = m_new(vt_parse_node_t, alloc * 2);
    stack[top++] = pn;
    stack[top++] = indent;
    while (top > 0) {
        // Each pair was pushed as node, then depth, so the depth comes off first.
        size_t depth = stack[--top];
        vt_parse_node_t p = stack[--top];
        for (size_t i = 0; i < depth; ++i) {
            vt_print_str(print, "  ");
        }
        if (vt_parse_node_is_null(p)) {
            vt_printf(print, "NULL\n");
        } else if (vt_parse_node_is_small_int(p)) {
            vt_printf(print, "int(%d)\n", static_cast<int>(vt_parse_node_leaf_small_int(p)));
        } else if (vt_parse_node_is_id(p)) {
            vt_printf(print, "id(%q)\n", static_cast<qstr>(vt_parse_node_leaf_arg(p)));
        } else if (vt_parse_node_is_string(p)) {
            vt_printf(print, "str(%q)\n", static_cast<qstr>(vt_parse_node_leaf_arg(p)));
        } else if (vt_parse_node_is_token(p)) {
            vt_printf(print, "tok(%s)\n", vt_token_kind_name(static_cast<vt_token_kind_t>(vt_parse_node_leaf_arg(p))));
        } else {
            vt_parse_node_struct_t *pns = vt_parse_node_struct(p);
            size_t kind = vt_parse_node_struct_kind(pns);
            size_t nn = vt_parse_node_struct_num_nodes(pns);
            // Must be handled before the children are pushed, because the child slot of this kind
            // holds an object and not a node.
            if (kind == VT_RULE_const_object) {
                vt_printf(print, "const(");
                vt_obj_print_helper(print, vt_parse_node_const_object(pns), PRINT_REPR);
                vt_printf(print, ")\n");
                continue;
            }
            vt_printf(print, "%s(%u) (n=%u)\n", vt_parse_rule_name(kind), static_cast<unsigned>(pns->source_line),
                      static_cast<unsigned>(nn));
            // With alloc 16, an empty stack and 20 children, 40 words exceed the 32 there are, so
            // the stack grows to 0 + 20 + 16 = 36 pairs, or 72 words.
            if (top + 2 * nn > alloc * 2) {
                size_t new_alloc = (top / 2 + nn) + 16;
                stack = m_renew(vt_parse_node_t, stack, alloc * 2, new_alloc * 2);
                alloc = new_alloc;
            }
            for (size_t i = nn; i > 0; --i) {  // children in order, first on top
                stack[top++] = pns->nodes[i - 1];
                stack[top++] = depth + 1;
            }
        }
    }
    m_free(stack);
}

// Modules whose number constants the parser folds.
namespace {
// A number folded from one of these modules is fixed when the source is compiled, so a module
// belongs here only if its constants do not change at run time.
const vt_rom_map_elem_t constants_table[] = {
    {VT_ROM_QSTR(VT_QSTR_errno), VT_ROM_PTR(&vt_module_errno)},
};
}  // namespace
VT_DEFINE_CONST_MAP(vt_constants_map, constants_table);
