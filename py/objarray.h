// bytearray, array.array and memoryview: typed item buffers with the buffer protocol.
#pragma once

#include "py/obj.h"

// One record for the three types.
struct vt_obj_array_t {
    vt_obj_base_t base;
    uint8_t typecode;  // 'b', 'B', 'h', 'H', 'i', 'I', 'l', 'L', 'q', 'Q', 'f', 'd'
    uint8_t flags;     // VT_ARRAY_FLAG_*
    uint16_t reserved;
    size_t free;  // spare item slots after the last item (owned storage only)
    size_t len;   // items
    void *items;  // memoryview: the start of the viewed memory when the view was made
    size_t offset;  // memoryview: items from `items` to the first item of this view
    vt_obj_t obj;   // memoryview: the object whose memory is viewed, kept alive
};

enum : uint8_t {
    VT_ARRAY_FLAG_REF = 0x01,  // items are not this object's own allocation (never resized in place)
    VT_ARRAY_FLAG_RO = 0x02,   // memoryview over read-only memory
};

// Bytes per item of a type code; 0 for an unknown code.
size_t vt_binary_get_size(char typecode);
// Item index of an item buffer of the given code, as an object (may allocate).
vt_obj_t vt_binary_get_val_array(char typecode, const void *items, size_t index);
// Store val at item index (integers are truncated to the item's width). May raise.
void vt_binary_set_val_array(char typecode, void *items, size_t index, vt_obj_t val);

// Append one item; extend by an iterable or buffer. May raise, may allocate.
vt_obj_t vt_obj_array_append(vt_obj_t self_in, vt_obj_t arg);
vt_obj_t vt_obj_array_extend(vt_obj_t self_in, vt_obj_t arg);
// A new array of the type code with n zeroed items.
vt_obj_t vt_obj_new_array(char typecode, size_t n);
