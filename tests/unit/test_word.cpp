/*
 * Pins the object word's encoding of None, small ints, qstrs and floats; 5, for example, becomes 5
 * * 2 + 1 = 11.
 */
#include <gtest/gtest.h>

#include "py/obj.h"

TEST(ObjectWord, ImmediateConstantsAndSmallInts) {
    EXPECT_EQ(vt_const_none, 0x0Eu);
    EXPECT_EQ(VT_OBJ_NEW_SMALL_INT(5), 11u);
    EXPECT_EQ(VT_OBJ_SMALL_INT_VALUE(VT_OBJ_NEW_SMALL_INT(-(1 << 30))), -(1 << 30));
    EXPECT_TRUE(vt_obj_is_qstr(VT_OBJ_NEW_QSTR(VT_QSTR_append)));
    EXPECT_FALSE(vt_obj_is_float(VT_OBJ_NEW_QSTR(VT_QSTR_append)));
    EXPECT_EQ(vt_obj_new_float(0.0f), 0x80800002u);
}
