// The parser: tokens to a parse tree, with simplifications and constant folding.
//
// A parse node (vt_parse_node_t) is one word:
//
//   0                                         the null node (an absent optional part)
//   xxxx xxxx xxxx xxxx xxxx xxxx xxxx xxx1   small integer, (value << 1) | 1 (as the object word)
//   qqqq qqqq qqqq qqqq qqqq qqqq qqqq 0010   identifier, (qstr << 4) | 2
//   qqqq qqqq qqqq qqqq qqqq qqqq qqqq 0110   interned string constant, (qstr << 4) | 6 (as the object word)
//   0000 0000 0000 0000 0000 kkkk kkkk 1010   token, (token kind << 4) | 10
//   pppp pppp pppp pppp pppp pppp pppp pp00   pointer to a struct node (not 0)
//
// A struct node holds the line on which its rule started, its rule id and child count
// in one word, then the children. A node of rule VT_RULE_const_object has one child that
// is an object word (a float, big integer, long string, bytes or tuple), not a node.
#pragma once

#include "py/grammar.h"
#include "py/lexer.h"
#include "py/obj.h"

typedef vt_uint_t vt_parse_node_t;

constexpr vt_parse_node_t VT_PARSE_NODE_NULL = 0;
// Leaf kinds: the low four bits (a small integer only needs its low bit).
constexpr vt_uint_t VT_PARSE_NODE_SMALL_INT = 0x1;
constexpr vt_uint_t VT_PARSE_NODE_ID = 0x02;
constexpr vt_uint_t VT_PARSE_NODE_STRING = 0x06;
constexpr vt_uint_t VT_PARSE_NODE_TOKEN = 0x0a;

struct vt_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes;  // rule id in bits 0-7, number of children above
    vt_parse_node_t nodes[];
};

// ---- Classification and access (all constexpr/inline, none raise) ----
constexpr bool vt_parse_node_is_null(vt_parse_node_t pn) { return pn == VT_PARSE_NODE_NULL; }
constexpr bool vt_parse_node_is_leaf(vt_parse_node_t pn) { return (pn & 3) != 0; }
constexpr bool vt_parse_node_is_struct(vt_parse_node_t pn) { return pn != VT_PARSE_NODE_NULL && (pn & 3) == 0; }
constexpr bool vt_parse_node_is_small_int(vt_parse_node_t pn) { return (pn & 1) != 0; }
constexpr bool vt_parse_node_is_id(vt_parse_node_t pn) { return (pn & 0x0f) == VT_PARSE_NODE_ID; }
constexpr bool vt_parse_node_is_string(vt_parse_node_t pn) { return (pn & 0x0f) == VT_PARSE_NODE_STRING; }
constexpr bool vt_parse_node_is_token(vt_parse_node_t pn) { return (pn & 0x0f) == VT_PARSE_NODE_TOKEN; }
constexpr bool vt_parse_node_is_token_kind(vt_parse_node_t pn, vt_token_kind_t k) {
    return pn == ((static_cast<vt_uint_t>(k) << 4) | VT_PARSE_NODE_TOKEN);
}
// Leaf kind of a non-small-int leaf: VT_PARSE_NODE_ID, _STRING or _TOKEN.
constexpr vt_uint_t vt_parse_node_leaf_kind(vt_parse_node_t pn) { return pn & 0x0f; }
// The qstr of an identifier or string leaf, the token kind of a token leaf.
constexpr vt_uint_t vt_parse_node_leaf_arg(vt_parse_node_t pn) { return pn >> 4; }
constexpr vt_int_t vt_parse_node_leaf_small_int(vt_parse_node_t pn) { return static_cast<vt_int_t>(pn) >> 1; }

constexpr vt_parse_node_t vt_parse_node_make_leaf(vt_uint_t kind, vt_uint_t arg) { return (arg << 4) | kind; }
constexpr vt_parse_node_t vt_parse_node_make_small_int(vt_int_t v) { return (static_cast<vt_uint_t>(v) << 1) | 1; }
constexpr vt_parse_node_t vt_parse_node_make_token(vt_token_kind_t k) {
    return vt_parse_node_make_leaf(VT_PARSE_NODE_TOKEN, k);
}

inline vt_parse_node_struct_t *vt_parse_node_struct(vt_parse_node_t pn) {
    return reinterpret_cast<vt_parse_node_struct_t *>(pn);
}
inline size_t vt_parse_node_struct_kind(const vt_parse_node_struct_t *pns) { return pns->kind_num_nodes & 0xff; }
inline size_t vt_parse_node_struct_num_nodes(const vt_parse_node_struct_t *pns) { return pns->kind_num_nodes >> 8; }
inline bool vt_parse_node_is_struct_kind(vt_parse_node_t pn, size_t rule_id) {
    return vt_parse_node_is_struct(pn) && vt_parse_node_struct_kind(vt_parse_node_struct(pn)) == rule_id;
}
// The object held by a const_object node.
inline vt_obj_t vt_parse_node_const_object(const vt_parse_node_struct_t *pns) {
    return static_cast<vt_obj_t>(pns->nodes[0]);
}

// ---- The tree ----

// Node memory. While a chunk is current its second word is `used`; once finished
// it links to the previous finished chunk.
struct vt_parse_chunk_t {
    size_t alloc;  // capacity of `data` in bytes
    union {
        size_t used;
        vt_parse_chunk_t *next;
    } union_;
    byte data[];
};

struct vt_parse_tree_t {
    vt_parse_node_t root;
    vt_parse_chunk_t *chunk;  // head of the list of finished chunks
};

enum vt_parse_input_kind_t {
    VT_PARSE_SINGLE_INPUT = 0,  // one interactive statement (single_input)
    VT_PARSE_FILE_INPUT = 1,    // a module (file_input)
    VT_PARSE_EVAL_INPUT = 2,    // an expression (eval_input)
};

// Parses the whole input. Takes ownership of the lexer and frees it, also when it
// raises (SyntaxError, IndentationError, MemoryError, NotImplementedError, OSError).
// May allocate and collect. C-stack use does not depend on the nesting of the source.
vt_parse_tree_t vt_parse(vt_lexer_t *lex, vt_parse_input_kind_t input_kind);
// Frees every chunk of the tree (the compiler calls it when done). Never raises.
void vt_parse_tree_clear(vt_parse_tree_t *tree);

// ---- Queries for the compiler (none raise) ----

// A constant: small integer, interned string, `...`/False/None/True token, a
// const_object node, or an atom_paren with a null child (the empty tuple).
bool vt_parse_node_is_const(vt_parse_node_t pn);
bool vt_parse_node_is_const_false(vt_parse_node_t pn);
bool vt_parse_node_is_const_true(vt_parse_node_t pn);
// The object of a constant node (see vt_parse_node_is_const).
vt_obj_t vt_parse_node_convert_to_obj(vt_parse_node_t pn);
// True and the value when the node is a number (small integer, or a const_object
// holding an int or float).
bool vt_parse_node_get_number_maybe(vt_parse_node_t pn, vt_obj_t *o);
// A struct node of `rule_id`: its child count and a pointer to them; null: 0;
// anything else: 1 and a pointer to *pn itself.
size_t vt_parse_node_extract_list(vt_parse_node_t *pn, size_t rule_id, vt_parse_node_t **nodes);

// Debug print of a (sub)tree, one node a line, indented by depth. Not recursive.
void vt_parse_node_print(const vt_print_t *print, vt_parse_node_t pn, size_t indent);
// Name of a rule id ("expr_stmt"), for debug output.
const char *vt_parse_rule_name(size_t rule_id);

// The read-only map of modules whose integer constants the parser folds
// (`errno.ENOENT`); one entry, the errno module.
extern const vt_map_t vt_constants_map;
