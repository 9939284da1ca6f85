// json: dumps/dump through the JSON print kind, loads/load with an iterative parser
// (nesting costs heap, never C stack). The output is CPython's json.dumps with its
// default ensure_ascii: a filter between the printer and the destination escapes
// every byte outside 0x20-0x7E as \uXXXX (surrogate pairs beyond U+FFFF), writes
// \b and \f short, and spells the floats inf and nan Infinity and NaN.
#include <cmath>

#include "py/objexcept_derived.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// ---- Output ----

struct json_filter_t {
    // Its base carries the print callback, with data pointing back at this whole struct, and it
    // also holds the two separators.
    vt_print_ext_t ext;       // what the printers see
    const vt_print_t *out;    // the destination
    // Tracks unescaped quotes in the printed output; it decides whether letters are collected as a
    // word or passed on.
    bool in_string;
    char esc[6];              // an escape sequence being read: "\", "\u", "\u00", ...
    size_t esc_len;
    unichar cp;               // a UTF-8 sequence being decoded
    int cont_left;
    // Four bytes suffice because only the three-letter words are rewritten; a longer word leaves
    // in pieces.
    char word[4];             // letters outside strings ("inf", "nan", "true", ...)
    size_t word_len;
};

void filter_emit(json_filter_t *f, const char *s, size_t n) { f->out->print_strn(f->out->data, s, n); }

// Writes out the collected letters, replacing the two float spellings. For "-inf" the minus sign
// has already gone out, so the result is "-Infinity". It has to run before the next non-letter
// byte is written and once more at the end, or letters would be misplaced or lost.
void filter_flush_word(json_filter_t *f) {
    if (f->word_len == 0) {
        return;
    }
    if (f->word_len == 3 && std::memcmp(f->word, "inf", 3) == 0) {
        filter_emit(f, "Infinity", 8);
    } else if (f->word_len == 3 && std::memcmp(f->word, "nan", 3) == 0) {
        filter_emit(f, "NaN", 3);
    } else {
        filter_emit(f, f->word, f->word_len);
    }
    f->word_len = 0;
}

void filter_emit_u(json_filter_t *f, unichar c) {
    char buf[8];
    static const char hex[] = "0123456789abcdef";
    buf[0] = '\\';
    buf[1] = 'u';
    for (int i = 0; i < 4; i++) {
        buf[2 + i] = hex[(c >> (12 - 4 * i)) & 0xf];
    }
    filter_emit(f, buf, 6);
}

void filter_emit_code_point(json_filter_t *f, unichar c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        filter_emit_u(f, 0xd800 + (c >> 10));
        filter_emit_u(f, 0xdc00 + (c & 0x3ff));
    } else {
        filter_emit_u(f, c);
    }
}

// A state machine fed one byte at a time. The order of the tests matters: an unfinished UTF-8
// sequence comes first, then an unfinished escape, and only then the meaning of the byte itself.
// All state lives in the struct, so a sequence may be split across two print calls.
void filter_byte(json_filter_t *f, byte b) {
    if (f->cont_left > 0) {
        if ((b & 0xc0) == 0x80) {
            f->cp = (f->cp << 6) | (b & 0x3f);
            if (--f->cont_left == 0) {
                filter_emit_code_point(f, f->cp);
            }
            return;
        }
        f->cont_left = 0;  // a broken sequence: what came so far is dropped
    }
    if (f->esc_len > 0) {
        f->esc[f->esc_len++] = static_cast<char>(b);
        if (f->esc_len == 2 && b != 'u') {
            filter_emit(f, f->esc, 2);
            f->esc_len = 0;
        } else if (f->esc_len == 6) {
            if (std::memcmp(f->esc, "\\u0008", 6) == 0) {
                filter_emit(f, "\\b", 2);
            } else if (std::memcmp(f->esc, "\\u000c", 6) == 0) {
                filter_emit(f, "\\f", 2);
            } else {
                filter_emit(f, f->esc, 6);
            }
            f->esc_len = 0;
        }
        return;
    }
    if (b >= 0x80) {
        // The lead byte tells how many continuation bytes follow and which of its own bits belong
        // to the code point. Nothing is written until the last one arrives.
        f->cont_left = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : 1;
        f->cp = b & (b >= 0xf0 ? 0x07 : b >= 0xe0 ? 0x0f : 0x1f);
        return;
    }
    if (f->in_string) {
        if (b == '\\') {
            f->esc[0] = '\\';
            f->esc_len = 1;
        } else if (b == '"') {
            f->in_string = false;
            filter_emit(f, "\"", 1);
        } else if (b == 0x7f) {
            // DEL is below 0x80, so the UTF-8 branch above lets it through and it needs its own
            // escape.
            filter_emit_u(f, 0x7f);
        } else {
            char c = static_cast<char>(b);
            filter_emit(f, &c, 1);
        }
        return;
    }
    if (b >= 'a' && b <= 'z') {
        // A full buffer is written before the next letter is stored: "false" leaves as "fals" and
        // then "e". Neither piece can be mistaken for inf or nan.
        if (f->word_len == sizeof(f->word)) {
            filter_emit(f, f->word, f->word_len);
            f->word_len = 0;
        }
        f->word[f->word_len++] = static_cast<char>(b);
        return;
    }
    // Held letters must go out before this byte to keep the order. In 1e+20 the "e" waits in the
    // buffer until the plus sign releases it.
    filter_flush_word(f);
    if (b == '"') {
        f->in_string = true;
    }
    char c = static_cast<char>(b);
    filter_emit(f, &c, 1);
}

void filter_strn(void *data, const char *s, size_t n) {
    json_filter_t *f = static_cast<json_filter_t *>(data);
    for (size_t i = 0; i < n; i++) {
        filter_byte(f, static_cast<byte>(s[i]));
    }
}

// Separators: None gives CPython's defaults, else a pair of strings.
void separators_of(vt_obj_t sep, const char **item, const char **key) {
    *item = ", ";
    *key = ": ";
    // Both None and a missing object keep the defaults set above.
    if (sep == vt_const_none || sep == VT_OBJ_NULL) {
        return;
    }
    vt_obj_t *items;
    vt_obj_get_array_fixed_n(sep, 2, &items);
    *item = vt_obj_str_get_str(items[0]);
    *key = vt_obj_str_get_str(items[1]);
}

// The filter lives on this stack frame and points to itself, so it is valid only during this call.
// Zeroing it starts the machine outside a string with nothing pending. The final flush is needed
// because a word may end the output: a bare nan has no later byte to release it.
void json_print(const vt_print_t *out, vt_obj_t obj, vt_obj_t separators) {
    json_filter_t f = {};
    f.ext.base.data = &f;
    f.ext.base.print_strn = filter_strn;
    separators_of(separators, &f.ext.item_separator, &f.ext.key_separator);
    f.out = out;
    vt_obj_print_helper(&f.ext.base, obj, PRINT_JSON);
    filter_flush_word(&f);
}

// Shared by both functions. json_dumps takes entries 0 and 2 because it has no fp, so separators
// is its vals[1] but vals[2] in json_dump.
const vt_arg_t dump_args[] = {
    {VT_QSTR_obj, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
    {VT_QSTR_fp, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
    {VT_QSTR_separators, VT_ARG_OBJ | VT_ARG_KW_ONLY, {.u_rom_obj = VT_ROM_NONE}},
};

vt_obj_t json_dumps(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    static const vt_arg_t allowed[] = {dump_args[0], dump_args[2]};
    vt_arg_val_t vals[2];
    vt_arg_parse_all(n_args, args, kw_args, 2, allowed, vals);
    vstr_t vstr;
    vt_print_t print;
    vstr_init_print(&vstr, 16, &print);
    json_print(&print, vals[0].u_obj, vals[1].u_obj);
    return vt_obj_new_str_from_vstr(&vstr);
}
VT_DEFINE_CONST_FUN_OBJ_KW(json_dumps_obj, 1, json_dumps);

vt_obj_t json_dump(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    vt_arg_val_t vals[3];
    vt_arg_parse_all(n_args, args, kw_args, 3, dump_args, vals);
    vt_obj_t stream = vals[1].u_obj;
    vt_print_t print = vt_stream_print(stream);
    // Comes before json_print, so that if this check raises, nothing has been written yet.
    vt_get_stream_raise(stream, VT_STREAM_OP_WRITE);
    json_print(&print, vals[0].u_obj, vals[2].u_obj);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_KW(json_dump_obj, 2, json_dump);

// ---- Input ----

// Containers open at once; deeper input raises RecursionError as CPython's does.
constexpr size_t MAX_DEPTH = 1000;

// A cursor over text that need not end in a zero byte: p stays between start and end, and reads
// are guarded by a comparison with end. The start is kept for working out error positions.
struct parser_t {
    const byte *start;
    const byte *p;
    const byte *end;
};

VT_NORETURN void decode_error(const parser_t *ps, const char *msg, const byte *at) {
    size_t line = 1;
    const byte *line_start = ps->start;
    for (const byte *q = ps->start; q < at; q++) {
        if (*q == '\n') {
            line++;
            line_start = q + 1;
        }
    }
    size_t col = utf8_charlen(line_start, static_cast<size_t>(at - line_start)) + 1;
    size_t pos = utf8_charlen(ps->start, static_cast<size_t>(at - ps->start));
    vt_raise_msg_varg(&vt_type_json_decode_error, VT_ERROR_TEXT("%s: line %d column %d (char %d)"), msg,
                      static_cast<int>(line), static_cast<int>(col), static_cast<int>(pos));
}

void skip_ws(parser_t *ps) {
    while (ps->p < ps->end && (*ps->p == ' ' || *ps->p == '\t' || *ps->p == '\n' || *ps->p == '\r')) {
        ps->p++;
    }
}

// Compares the length first, so it does not read past the end. What follows the word is not
// examined: in "nullx" the null is accepted and the x is left for the caller to reject.
bool at_word(const parser_t *ps, const char *w) {
    size_t n = std::strlen(w);
    return static_cast<size_t>(ps->end - ps->p) >= n && std::memcmp(ps->p, w, n) == 0;
}

// Needs four readable bytes, which the callers check beforehand. Returns -1 at the first byte that
// is no hex digit; "00e9" gives 14 * 16 + 9 = 233.
int hex4(const byte *p) {
    int v = 0;
    for (int i = 0; i < 4; i++) {
        int d = unichar_xdigit_value(p[i]);
        if (!unichar_isxdigit(p[i])) {
            return -1;
        }
        v = v * 16 + d;
    }
    return v;
}

// A string; ps->p is at the opening quote.
vt_obj_t parse_string(parser_t *ps) {
    // The opening quote's position is kept because an unterminated string is reported there and
    // not at the end of the text.
    const byte *open = ps->p++;
    vstr_t vstr;
    vstr_init(&vstr, 8);
    for (;;) {
        if (ps->p >= ps->end) {
            decode_error(ps, "Unterminated string starting at", open);
        }
        byte c = *ps->p;
        if (c == '"') {
            ps->p++;
            break;
        }
        if (c < 0x20) {
            decode_error(ps, "Invalid control character at", ps->p);
        }
        // Other bytes are copied unchanged, so multi-byte UTF-8 characters pass through whole
        // without being decoded.
        if (c != '\\') {
            vstr_add_byte(&vstr, c);
            ps->p++;
            continue;
        }
        const byte *esc = ps->p;
        if (esc + 1 >= ps->end) {
            decode_error(ps, "Unterminated string starting at", open);
        }
        byte e = esc[1];
        // Steps over the backslash and the letter at once; the error cases below therefore use
        // esc, which still points at the backslash.
        ps->p += 2;
        switch (e) {
            case '"': case '\\': case '/': vstr_add_byte(&vstr, e); break;
            case 'b': vstr_add_byte(&vstr, '\b'); break;
            case 'f': vstr_add_byte(&vstr, '\f'); break;
            case 'n': vstr_add_byte(&vstr, '\n'); break;
            case 'r': vstr_add_byte(&vstr, '\r'); break;
            case 't': vstr_add_byte(&vstr, '\t'); break;
            case 'u': {
                int u = ps->end - ps->p >= 4 ? hex4(ps->p) : -1;
                if (u < 0) {
                    decode_error(ps, "Invalid \\uXXXX escape", esc + 1);
                }
                ps->p += 4;
                unichar cp = static_cast<unichar>(u);
                // A high surrogate followed by a low one is one character.
                if (cp >= 0xd800 && cp < 0xdc00 && ps->end - ps->p >= 6 && ps->p[0] == '\\' && ps->p[1] == 'u') {
                    int lo = hex4(ps->p + 2);
                    if (lo >= 0xdc00 && lo < 0xe000) {
                        cp = 0x10000 + ((cp - 0xd800) << 10) + (static_cast<unichar>(lo) - 0xdc00);
                        ps->p += 6;
                    }
                }
                vstr_add_char(&vstr, cp);
                break;
            }
            default:
                decode_error(ps, "Invalid \\escape", esc);
        }
    }
    return vt_obj_new_str_from_vstr(&vstr);
}

// Includes the bounds check, so callers may pass a pointer equal to end.
bool is_digit(const parser_t *ps, const byte *q) { return q < ps->end && *q >= '0' && *q <= '9'; }

// A number, a literal or a string; VT_OBJ_NULL when none starts here.
vt_obj_t parse_scalar(parser_t *ps) {
    // Where no scalar starts, p is left unmoved, so that parse_document can report the error at
    // exactly this place.
    const byte *s = ps->p;
    if (s >= ps->end) {
        return VT_OBJ_NULL;
    }
    switch (*s) {
        case '"': return parse_string(ps);
        case 't': if (at_word(ps, "true")) { ps->p += 4; return vt_const_true; } return VT_OBJ_NULL;
        case 'f': if (at_word(ps, "false")) { ps->p += 5; return vt_const_false; } return VT_OBJ_NULL;
        case 'n': if (at_word(ps, "null")) { ps->p += 4; return vt_const_none; } return VT_OBJ_NULL;
        case 'N': if (at_word(ps, "NaN")) { ps->p += 3; return vt_obj_new_float(NAN); } return VT_OBJ_NULL;
        case 'I': if (at_word(ps, "Infinity")) { ps->p += 8; return vt_obj_new_float(INFINITY); } return VT_OBJ_NULL;
        default: break;
    }
    const byte *q = s;
    if (*q == '-') {
        // Tested before the digits, since a minus sign is otherwise only the start of a number.
        if (at_word(ps, "-Infinity")) {
            ps->p += 9;
            return vt_obj_new_float(-INFINITY);
        }
        q++;
    }
    if (!is_digit(ps, q)) {
        return VT_OBJ_NULL;
    }
    // A leading zero ends the integer part. The text "012" yields 0 and leaves "12", which
    // json_loads then reports as extra data at char 1.
    if (*q == '0') {
        q++;
    } else {
        while (is_digit(ps, q)) {
            q++;
        }
    }
    bool is_float = false;
    // The point belongs to the number only if a digit follows: "1." yields the integer 1 and
    // leaves the point unread.
    if (q < ps->end && *q == '.' && is_digit(ps, q + 1)) {
        is_float = true;
        q++;
        while (is_digit(ps, q)) {
            q++;
        }
    }
    if (q < ps->end && (*q == 'e' || *q == 'E')) {
        const byte *e = q + 1;
        if (e < ps->end && (*e == '+' || *e == '-')) {
            e++;
        }
        // An exponent without digits is likewise left unread, and q moves on only once a digit has
        // been seen. "1e5" is a float even though it has no point.
        if (is_digit(ps, e)) {
            is_float = true;
            q = e;
            while (is_digit(ps, q)) {
                q++;
            }
        }
    }
    ps->p = q;
    // The text is handed to Python's own int or float type, so an integer is not rounded by
    // passing through a float.
    vt_obj_t text = vt_obj_new_str(reinterpret_cast<const char *>(s), static_cast<size_t>(q - s));
    return vt_call_function_1(VT_OBJ_FROM_PTR(is_float ? &vt_type_float : &vt_type_int), text);
}

// The key of a dict entry and its ':'; ps->p is where the key should start.
vt_obj_t parse_key(parser_t *ps) {
    skip_ws(ps);
    if (ps->p >= ps->end || *ps->p != '"') {
        decode_error(ps, "Expecting property name enclosed in double quotes", ps->p);
    }
    vt_obj_t key = parse_string(ps);
    skip_ws(ps);
    if (ps->p >= ps->end || *ps->p != ':') {
        decode_error(ps, "Expecting ':' delimiter", ps->p);
    }
    ps->p++;
    return key;
}

// The outer loop reads a value and the inner loop stores it, closing containers as they end. In
// {"a":[1,2]} the dict and key "a" are pushed, then the list; 1 and 2 are appended; "]" pops the
// list, which becomes the value for "a"; "}" pops the dict, and with the stack empty it is
// returned. When a value is stored into a dict, that dict's key is the last entry of keys.
vt_obj_t parse_document(parser_t *ps) {
    // Open containers, and for each open dict the key whose value comes next.
    vt_obj_t stack = vt_obj_new_list(0, nullptr);
    vt_obj_t keys = vt_obj_new_list(0, nullptr);
    vt_obj_t value;
    for (;;) {
        // A value.
        skip_ws(ps);
        // Zero stands for the end of the text. It opens no container, so parse_scalar gets to
        // reject it.
        byte c = ps->p < ps->end ? *ps->p : 0;
        if (c == '[' || c == '{') {
            // Counts the containers already open, so with 1000 open a further one is refused, even
            // an empty one.
            if (VT_OBJ_TO_PTR<vt_obj_list_t>(stack)->len >= MAX_DEPTH) {
                vt_raise_recursion_depth();
            }
            ps->p++;
            skip_ws(ps);
            if (c == '[') {
                vt_obj_t list = vt_obj_new_list(0, nullptr);
                // An empty container is a finished value and is not pushed. The closing bracket is
                // accepted here and after a value, but not after a comma, so "[1,]" fails with
                // "Expecting value".
                if (ps->p < ps->end && *ps->p == ']') {
                    ps->p++;
                    value = list;
                } else {
                    vt_obj_list_append(stack, list);
                    continue;
                }
            } else {
                vt_obj_t dict = vt_obj_new_dict(0);
                if (ps->p < ps->end && *ps->p == '}') {
                    ps->p++;
                    value = dict;
                } else {
                    vt_obj_list_append(keys, parse_key(ps));
                    vt_obj_list_append(stack, dict);
                    continue;
                }
            }
        } else {
            value = parse_scalar(ps);
            if (value == VT_OBJ_NULL) {
                decode_error(ps, "Expecting value", ps->p);
            }
        }
        // Put it into the containers it completes.
        for (;;) {
            size_t depth;
            vt_obj_t *open;
            // Fetched anew on each turn, because the stack list changes between turns and its
            // storage may move.
            vt_obj_list_get(stack, &depth, &open);
            if (depth == 0) {
                return value;
            }
            vt_obj_t top = open[depth - 1];
            bool is_list = vt_obj_is_type(top, &vt_type_list);
            if (is_list) {
                vt_obj_list_append(top, value);
            } else {
                size_t nk;
                vt_obj_t *ks;
                vt_obj_list_get(keys, &nk, &ks);
                // Storing under a key that is already present replaces its value, so the last
                // duplicate wins. The key is dropped afterwards, which uncovers that of the
                // enclosing dict.
                vt_obj_dict_store(top, ks[nk - 1], value);
                vt_obj_list_set_len(keys, nk - 1);
            }
            skip_ws(ps);
            byte d = ps->p < ps->end ? *ps->p : 0;
            if (d == ',') {
                ps->p++;
                if (!is_list) {
                    // The outer loop reads values only, so the next key must be taken here. In
                    // {"a":1,} this is where the closing brace is rejected.
                    vt_obj_list_append(keys, parse_key(ps));
                }
                break;  // the next value
            }
            // The closing mark must match the container's kind; the end of the text matches
            // neither and is reported here too.
            if (d != (is_list ? ']' : '}')) {
                decode_error(ps, "Expecting ',' delimiter", ps->p);
            }
            ps->p++;
            vt_obj_list_set_len(stack, depth - 1);
            // The closed container is now itself a value, to be stored in its parent on the next
            // turn.
            value = top;
        }
    }
}

vt_obj_t json_loads(vt_obj_t text) {
    size_t len;
    const char *data;
    if (vt_obj_is_str(text)) {
        data = vt_obj_str_get_data(text, &len);
    } else if (vt_obj_is_type(text, &vt_type_bytes) || vt_obj_is_type(text, &vt_type_bytearray)) {
        vt_buffer_info_t info;
        vt_get_buffer_raise(text, &info, VT_BUFFER_READ);
        data = static_cast<const char *>(info.buf);
        len = info.len;
        // Bytes are validated up front because the parser copies them into strings without looking
        // at their encoding.
        if (!utf8_check(reinterpret_cast<const byte *>(data), len)) {
            vt_raise_msg(&vt_type_UnicodeError, nullptr);
        }
    } else {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("the JSON object must be str, bytes or bytearray, not %s"),
                                vt_obj_get_type_str(text));
    }
    parser_t ps = {reinterpret_cast<const byte *>(data), reinterpret_cast<const byte *>(data),
                   reinterpret_cast<const byte *>(data) + len};
    // A text from a bytearray is read through a copy: conversions may run Python code.
    if (!vt_obj_is_str(text)) {
        vt_obj_t copy = vt_obj_new_bytes(ps.start, len);
        // The three pointers move to the copy together; mixing them with the old buffer would
        // break both the bounds checks and the error positions.
        ps.start = ps.p = reinterpret_cast<const byte *>(vt_obj_str_get_data(copy, &len));
        ps.end = ps.start + len;
    }
    vt_obj_t value = parse_document(&ps);
    skip_ws(&ps);
    // Only white space may follow the value: "1 2" fails at char 2.
    if (ps.p != ps.end) {
        decode_error(&ps, "Extra data", ps.p);
    }
    return value;
}
VT_DEFINE_CONST_FUN_OBJ_1(json_loads_obj, json_loads);

// Reads the stream whole with a single read() call. Whatever that returns goes through the type
// checks of json_loads, so text and binary streams both work.
vt_obj_t json_load(vt_obj_t stream) { return json_loads(vt_call_function_0(vt_load_attr(stream, VT_QSTR_read))); }
VT_DEFINE_CONST_FUN_OBJ_1(json_load_obj, json_load);

const vt_rom_map_elem_t json_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_json)},
    {VT_ROM_QSTR(VT_QSTR_JSONDecodeError), VT_ROM_PTR(&vt_type_json_decode_error)},
    {VT_ROM_QSTR(VT_QSTR_dump), VT_ROM_PTR(&json_dump_obj)},
    {VT_ROM_QSTR(VT_QSTR_dumps), VT_ROM_PTR(&json_dumps_obj)},
    {VT_ROM_QSTR(VT_QSTR_load), VT_ROM_PTR(&json_load_obj)},
    {VT_ROM_QSTR(VT_QSTR_loads), VT_ROM_PTR(&json_loads_obj)},
};
VT_DEFINE_CONST_DICT(json_module_globals, json_module_globals_table);

}  // namespace

extern const vt_obj_module_t vt_module_json;
const vt_obj_module_t vt_module_json = {{&vt_type_module}, VT_DICT_PTR(&json_module_globals)};
