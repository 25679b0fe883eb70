/*
 * Checks the rectangles that ConstCompositeGetBlitRects returns for a profession, sex, blit and
 * component. A table of cases holds the expected corners as flat lists of numbers. The loop calls
 * the function, flattens its array in the same way and compares the two lists, so the number,
 * order and corners of the rectangles must all match. The closing calls confirm that an argument
 * past its range, or a null count, is a fatal error.
 */
#include "Const/ConstApi.h"

#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <vector>

namespace ConstCompositeRectsTest_cpp {

namespace {

TEST(ConstCompositeRectsTest, LayoutsByProfessionAndSex) {
    struct Case {
        uint32_t profession, sex, blit, component;
        // For profession 10, blit 1, component 2 the layout depends on sex: sex 1 gets the single
        // square 256,256 to 512,512, while sex 0 gets three rectangles that leave out its lower
        // right corner, 384,448 to 512,512.
        std::vector<uint32_t> rects;  // four words per rectangle
    };
    for (const Case& c : {
             Case{1, 0, 0, 0, {0, 0, 256, 128}},
             Case{1, 1, 0, 3, {256, 128, 512, 256, 384, 0, 512, 128}},
             Case{6, 0, 0, 3, {256, 0, 512, 256}},
             Case{5, 1, 0, 4, {}},
             Case{7, 0, 0, 5, {0, 128, 256, 256}},
             Case{7, 0, 0, 6, {}},
             Case{2, 0, 0, 7, {}},
             Case{2, 0, 1, 0, {384, 448, 512, 512}},
             Case{2, 1, 1, 0, {}},
             Case{4, 0, 1, 0, {}},
             Case{10, 0, 1, 1, {}},
             Case{7, 1, 1, 1, {256, 384, 384, 512}},
             Case{2, 0, 1, 2, {256, 256, 512, 384, 256, 384, 512, 448}},
             Case{4, 0, 1, 2, {256, 256, 512, 384, 256, 384, 512, 448, 384, 448, 512, 512}},
             Case{5, 1, 1, 2, {256, 256, 512, 384, 384, 384, 512, 512}},
             Case{10, 0, 1, 2, {256, 256, 512, 384, 256, 384, 512, 448, 256, 448, 384, 512}},
             Case{10, 1, 1, 2, {256, 256, 512, 512}},
             Case{5, 0, 1, 3, {0, 0, 256, 256, 256, 0, 384, 128, 256, 128, 512, 256}},
             Case{8, 0, 1, 4, {256, 0, 512, 128}},
             Case{7, 0, 1, 5, {384, 0, 512, 128, 256, 128, 512, 256}},
             Case{3, 1, 1, 6, {256, 0, 384, 128}},
             Case{1, 0, 1, 6, {0, 384, 256, 512}},
             Case{1, 0, 2, 0, {}},
         }) {
        // Starts at a wrong value so that a call which leaves count unwritten cannot pass. An
        // empty layout has to set it to 0, and then the loop does not touch rects.
        uint32_t count = 99;
        const ConstBlitRect* rects = ConstCompositeGetBlitRects(c.profession, c.sex, c.blit, c.component, &count);
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < count; ++i)
            words.insert(words.end(), {rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
        EXPECT_EQ(words, c.rects) << c.profession << " " << c.sex << " " << c.blit << " " << c.component;
    }
    uint32_t count = 0;
    // The first four calls put one argument at the first value past its bound and keep the others
    // at 0, so the message shows which check fired.
    EXPECT_FATAL(ConstCompositeGetBlitRects(11, 0, 0, 0, &count), "profession < CHAR_PROFESSIONS");
    EXPECT_FATAL(ConstCompositeGetBlitRects(0, 2, 0, 0, &count), "sex < CHAR_APPEARANCE_SEXES");
    EXPECT_FATAL(ConstCompositeGetBlitRects(0, 0, 6, 0, &count), "blitId < MODEL_NUM_TEX_BLITIDS");
    EXPECT_FATAL(ConstCompositeGetBlitRects(0, 0, 0, 8, &count), "component < COMPOSITE_COMPONENTS");
    EXPECT_FATAL(ConstCompositeGetBlitRects(0, 0, 0, 0, nullptr), "count");
}

}  // namespace

}  // namespace ConstCompositeRectsTest_cpp
