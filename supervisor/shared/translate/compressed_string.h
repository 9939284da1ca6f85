// Message texts: every error and status text is written once, as a plain literal
// inside VT_ERROR_TEXT("..."). The build compresses all of them; the literal is
// only used at compile time to find its compressed form, so no plain text is
// kept in the firmware.
#pragma once

#include <cstddef>
#include <cstdint>

// Opaque: byte 0 is the expanded length, then the Huffman-coded bit stream.
struct compressed_string;
typedef compressed_string compressed_string_t;

struct vt_msg_index_entry_t {
    const char *text;
    uint16_t offset;
};

extern const uint8_t vt_compressed_blob[];

#include "genhdr/compressed_index.generated.h"

namespace vt_msg_detail {
// Not constexpr: reaching it during constant evaluation stops the compile.
void message_text_missing_from_generated_index();

consteval int compare(const char *a, const char *b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return (unsigned char)*a - (unsigned char)*b;
}
// Binary search of the generated, byte-sorted index.
consteval uint16_t offset_of(const char *text) {
    size_t lo = 0, hi = sizeof(vt_msg_index) / sizeof(vt_msg_index[0]);
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = compare(text, vt_msg_index[mid].text);
        if (c == 0) {
            return vt_msg_index[mid].offset;
        }
        if (c < 0) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    // Not in the index: the generated tables are out of date with the sources.
    message_text_missing_from_generated_index();
    return 0;
}
}  // namespace vt_msg_detail

#define VT_ERROR_TEXT(s) \
    (reinterpret_cast<const compressed_string_t *>(vt_compressed_blob + vt_msg_detail::offset_of(s)))

// Expansion (supervisor/shared/translate/translate.cpp).
uint16_t decompress_length(const compressed_string_t *text);   // N + 1, including the NUL
char *decompress(const compressed_string_t *text, char *buf);  // buf holds decompress_length bytes
void serial_write_compressed(const compressed_string_t *text);
