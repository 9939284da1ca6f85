// UTF-8 walking and ASCII character classes.
#include "py/misc.h"

namespace {

// Each class has its own bit, so one table entry can belong to several classes and one lookup can
// test for several.
enum : uint8_t {
    FL_PRINT = 0x01,
    FL_SPACE = 0x02,
    FL_DIGIT = 0x04,
    FL_ALPHA = 0x08,
    FL_UPPER = 0x10,
    FL_LOWER = 0x20,
    FL_XDIGIT = 0x40,
};

// Lacks FL_PRINT, which the table adds only for the space character itself.
constexpr uint8_t AT_SP = FL_SPACE;                      // control whitespace
constexpr uint8_t AT_PR = FL_PRINT;                      // punctuation
constexpr uint8_t AT_DI = FL_PRINT | FL_DIGIT | FL_XDIGIT;
// Hex letters need their own entries: a to f also carry FL_XDIGIT, g to z do not.
constexpr uint8_t AT_LX = FL_PRINT | FL_ALPHA | FL_LOWER | FL_XDIGIT;
constexpr uint8_t AT_UX = FL_PRINT | FL_ALPHA | FL_UPPER | FL_XDIGIT;
constexpr uint8_t AT_LO = FL_PRINT | FL_ALPHA | FL_LOWER;
constexpr uint8_t AT_UP = FL_PRINT | FL_ALPHA | FL_UPPER;

// One entry per ASCII code.
constexpr uint8_t attr[128] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0, AT_SP, AT_SP, AT_SP, AT_SP, AT_SP, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    AT_SP | FL_PRINT, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR,
    AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR,
    AT_DI, AT_DI, AT_DI, AT_DI, AT_DI, AT_DI, AT_DI, AT_DI,
    AT_DI, AT_DI, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR,
    AT_PR, AT_UX, AT_UX, AT_UX, AT_UX, AT_UX, AT_UX, AT_UP,
    AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP,
    AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP,
    AT_UP, AT_UP, AT_UP, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR,
    AT_PR, AT_LX, AT_LX, AT_LX, AT_LX, AT_LX, AT_LX, AT_LO,
    AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO,
    AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO,
    AT_LO, AT_LO, AT_LO, AT_PR, AT_PR, AT_PR, AT_PR, 0,
};
static_assert(sizeof(attr) == 128);

// The range test must come first, as attr covers only ASCII; larger code points belong to no
// class. Any one of the bits in f is enough.
inline bool has(unichar c, uint8_t f) { return c < 128 && (attr[c] & f) != 0; }

}  // namespace

unichar utf8_get_char(const byte *s) {
    unichar ord = *s++;
    if (!utf8_is_nonascii(static_cast<byte>(ord))) {
        return ord;
    }
    ord &= 0x7f;
    // Clears the remaining length bits of the lead byte. For 0xe2 0x82 0xac, ord goes from 0x62 to
    // 0x22 to 0x02, and the loop below builds 0x82 and then 0x20ac.
    for (unichar mask = 0x40; ord & mask; mask >>= 1) {
        ord &= ~mask;
    }
    // Stops only at a byte that is no continuation, so a readable one, such as a terminator, must
    // follow the last character.
    while (utf8_is_cont_byte(*s)) {
        ord = (ord << 6) | (*s++ & 0x3f);
    }
    return ord;
}

const byte *utf8_next_char(const byte *s) {
    // Steps off the first byte without a test, then skips its continuation bytes; the same end
    // condition applies as in utf8_get_char.
    ++s;
    while (utf8_is_cont_byte(*s)) {
        ++s;
    }
    return s;
}

size_t utf8_ptr_to_index(const byte *s, const byte *ptr) {
    size_t i = 0;
    // Walks back from ptr and counts the bytes that start a character. In "é!", a pointer to "!"
    // passes 0xa9 and 0xc3 and gives index 1.
    while (ptr > s) {
        if (!utf8_is_cont_byte(*--ptr)) {
            i++;
        }
    }
    return i;
}

size_t utf8_charlen(const byte *str, size_t len) {
    size_t charlen = 0;
    for (const byte *top = str + len; str < top; ++str) {
        if (!utf8_is_cont_byte(*str)) {
            ++charlen;
        }
    }
    return charlen;
}

bool utf8_check(const byte *p, size_t len) {
    // Number of continuation bytes still owed to the last lead byte.
    size_t need = 0;
    for (const byte *end = p + len; p < end; p++) {
        byte c = *p;
        if (need) {
            if (!utf8_is_cont_byte(c)) {
                return false;
            }
            need--;
        } else if (c >= 0xc0) {
            // Such a byte would announce more than the three continuation bytes handled here.
            if (c >= 0xf8) {
                return false;
            }
            need = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
        } else if (c >= 0x80) {
            return false;  // a continuation byte without a lead
        }
    }
    // Fails text that ends inside a character; empty input passes.
    return need == 0;
}

bool unichar_isspace(unichar c) { return has(c, FL_SPACE); }
bool unichar_isalpha(unichar c) { return has(c, FL_ALPHA); }
bool unichar_isprint(unichar c) { return has(c, FL_PRINT); }
bool unichar_isdigit(unichar c) { return has(c, FL_DIGIT); }
bool unichar_isxdigit(unichar c) { return has(c, FL_XDIGIT); }
// The underscore is punctuation in the table, so it is tested by itself. Digits pass too, so a
// caller must rule out a leading digit itself.
bool unichar_isident(unichar c) { return has(c, FL_ALPHA | FL_DIGIT) || c == '_'; }
bool unichar_isalnum(unichar c) { return has(c, FL_ALPHA | FL_DIGIT); }
bool unichar_isupper(unichar c) { return has(c, FL_UPPER); }
bool unichar_islower(unichar c) { return has(c, FL_LOWER); }

// ASCII cases lie 0x20 apart: "A" is 0x41 and "a" is 0x61. Characters without an ASCII counterpart
// come back unchanged.
unichar unichar_tolower(unichar c) { return unichar_isupper(c) ? c + 0x20 : c; }
unichar unichar_toupper(unichar c) { return unichar_islower(c) ? c - 0x20 : c; }

int unichar_xdigit_value(unichar c) {
    // Only called on hex digits: fold case, then map a-f above 9.
    int n = static_cast<int>(c - '0');
    // For "b", n is 50; clearing the case bit 0x20 gives 18, the same as for "B", and taking away
    // 7 gives 11.
    if (n > 9) {
        n &= ~('a' - 'A');
        n -= ('A' - ('9' + 1));
    }
    return n;
}
