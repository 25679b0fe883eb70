/*
 * Checks how one alpha value is decoded from a DXT5 block. A helper builds a block with two end
 * values and a 3-bit code at one texel, samples that texel through uv coordinates and returns the
 * integer alpha. The order of the end values picks the form: a larger first value blends in
 * sevenths, otherwise the blend is in fifths and codes 6 and 7 mean 0 and 255. Another format or a
 * coordinate outside 0 to 1 must stop with the expected assertion text.
 */
#include "Engine/Gr/Img/ImgSample.h"

#include "Engine/Gr/Img/ImgFmt.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

namespace ImgSampleTest_cpp {

namespace {

// One 4 x 4 block whose texel 1 (x 1, y 0) carries code.
uint32_t SampleCode(uint8_t alpha0, uint8_t alpha1, uint32_t code) {
    uint8_t block[16] = {alpha0, alpha1};
    // Codes start at byte 2, lowest bits first, so texel 1 owns bits 3 to 5: code 7 gives 0x38.
    block[2] = uint8_t(code << 3);
    const Coord2u dims{4, 4};
    const float uv[2] = {0.34f, 0};  // floor(3 * 0.34) = 1
    return ImgSampleDxt5Alpha(block, GR_FORMAT_DXT5, &dims, uv);
}

TEST(ImgSample, BothAlphaForms) {
    struct Case {
        uint8_t alpha0, alpha1;
        uint32_t code, expected;
    } cases[] = {
        {200, 100, 0, 200}, {200, 100, 1, 100}, {200, 100, 2, 186},  // (6*200+100+3)/7
        {200, 100, 7, 114},                                          // (200+600+3)/7
        {100, 200, 2, 120},                                          // (400+200+3)/5
        {100, 200, 5, 180}, {100, 200, 6, 0}, {100, 200, 7, 255},
        {0, 0, 3, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SampleCode(c.alpha0, c.alpha1, c.code), c.expected) << int(c.alpha0) << " " << c.code;
}

TEST(ImgSample, RefusesOtherFormatsAndCoordinates) {
    uint8_t block[16] = {};
    const Coord2u dims{4, 4};
    const float uv[2] = {0, 0}, outside[2] = {1.01f, 0};
    EXPECT_FATAL(ImgSampleDxt5Alpha(block, GR_FORMAT_DXT3, &dims, uv), "format == GR_FORMAT_DXT5");
    EXPECT_FATAL(ImgSampleDxt5Alpha(block, GR_FORMAT_DXT5, &dims, outside),
                 "uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1");
}

}  // namespace

}  // namespace ImgSampleTest_cpp
