#include "Base/Rtl/FourCC.h"

#include <gtest/gtest.h>

namespace FourCCTest_cpp {

// Usable where constants are needed, e.g. as case labels.
static_assert(FourCC("grtx") == 0x67727478);

TEST(FourCC, FirstCharacterIsTheHighestByte) {
    EXPECT_EQ(FourCC("file"), 0x66696C65u);
    EXPECT_EQ(FourCC("cmd"), 0x00636D64u);   // short keys leave the top byte zero
    EXPECT_EQ(FourCC("mdl "), 0x6D646C20u);  // a trailing blank counts
    EXPECT_EQ(FourCC("\xFF" "abc"), 0xFF616263u);  // bytes above 0x7F are not sign-extended
}

}  // namespace FourCCTest_cpp
