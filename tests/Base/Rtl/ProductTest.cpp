/*
 * Pins the product's names, codes and numeric ids, so changing one means changing the value
 * expected here.
 */
#include "Base/Rtl/Product.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace ProductTest_cpp {

TEST(Product, Identity) {
    EXPECT_EQ(U8(ProductGetName()), "Kesterun");
    EXPECT_EQ(U8(ProductGetShortName()), "Ks");
    EXPECT_EQ(U8(ProductGetCode()), "ru1");
    // The narrow code must match the wide one.
    EXPECT_STREQ(ProductGetCodeAnsi(), "ru1");
    EXPECT_EQ(ProductGetProgramId(), 1u);
    EXPECT_EQ(ProductGetBuildId(), 37952u);
}

}  // namespace ProductTest_cpp
