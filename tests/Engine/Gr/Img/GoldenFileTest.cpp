// The golden-picture files of the tests (Support/Golden.h): text art written as a grey PNG
// reads back as the same art, files that are no golden are refused, and a check compares
// within its tolerance or, when regenerating, writes the golden it then compares with.
#include "Support/Golden.h"

#include "Support/TempFolder.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace GoldenFileTest_cpp {

namespace {

// Every step, in a picture wider than it is high.
const GoldenArt kArt = {" .:-=+*#%@@", "@%#*+=-:. .", "  ..::--==+"};

// Sets or clears KS_REGEN_GOLDEN for one scope and puts back what the caller had.
class RegenScope {
public:
    explicit RegenScope(bool on) {
        if (const char* was = std::getenv("KS_REGEN_GOLDEN"))
            m_was = was;
        on ? setenv("KS_REGEN_GOLDEN", "1", 1) : unsetenv("KS_REGEN_GOLDEN");
    }
    ~RegenScope() { m_was ? setenv("KS_REGEN_GOLDEN", m_was->c_str(), 1) : unsetenv("KS_REGEN_GOLDEN"); }

private:
    std::optional<std::string> m_was;
};

}  // namespace

TEST(GoldenFile, ArtWrittenAsGreyPngReadsBackTheSameAndOtherFilesAreRefused) {
    CTempFolder temp;
    const std::string path = temp.SysSub("sub/art.png");
    ASSERT_TRUE(GoldenWriteArt(path, kArt));  // makes the folder
    GoldenArt back;
    ASSERT_TRUE(GoldenReadArt(path, &back));
    EXPECT_EQ(back, kArt);

    // Not art: ragged rows, a character that is no step, nothing.
    EXPECT_FALSE(GoldenWriteArt(temp.SysSub("bad.png"), {"..", "."}));
    EXPECT_FALSE(GoldenWriteArt(temp.SysSub("bad.png"), {".?"}));
    EXPECT_FALSE(GoldenWriteArt(temp.SysSub("bad.png"), {}));
    // Not a golden: missing, a grey level between two steps, a colour picture.
    EXPECT_FALSE(GoldenReadArt(temp.SysSub("missing.png"), &back));
    const uint8_t between[2] = {0, 27};
    ASSERT_TRUE(stbi_write_png(temp.SysSub("between.png").c_str(), 2, 1, 1, between, 2));
    EXPECT_FALSE(GoldenReadArt(temp.SysSub("between.png"), &back));
    const uint8_t colour[3] = {255, 255, 255};
    ASSERT_TRUE(stbi_write_png(temp.SysSub("colour.png").c_str(), 1, 1, 3, colour, 3));
    EXPECT_FALSE(GoldenReadArt(temp.SysSub("colour.png"), &back));
}

TEST(GoldenFile, PixelsMoreThanOneStepOffCount) {
    struct Case {
        GoldenArt golden, picture;
        uint32_t off;
    };
    const Case cases[] = {
        {{"@@ ."}, {"@@ ."}, 0},
        {{"@@ ."}, {"%@.:"}, 0},  // one step each way
        {{"@@ ."}, {"#@: "}, 2},  // @ to #, and blank to ':' are two steps
        {{"@@ ."}, {"   ."}, 2},
        {{"@@"}, {"@@@", "@@@"}, 4},  // cells the golden lacks
    };
    for (const Case& c : cases)
        EXPECT_EQ(GoldenOff(c.golden, c.picture), c.off) << GoldenText(c.picture);
}

TEST(GoldenFile, ACheckRegeneratesItsGoldenAndThenComparesWithinItsTolerance) {
    CTempFolder temp;
    const std::string name = temp.SysSub("Suite/Picture");
    {
        RegenScope regen(true);
        GoldenCheck(name, kArt, 0);
    }
    RegenScope compare(false);
    GoldenArt back;
    ASSERT_TRUE(GoldenReadArt(GoldenPath(name), &back));
    EXPECT_EQ(back, kArt);
    GoldenCheck(name, kArt, 0);
    GoldenArt moved = kArt;
    moved[0][0] = '@';
    moved[1][0] = ' ';
    GoldenCheck(name, moved, 2);
    EXPECT_NONFATAL_FAILURE(GoldenCheck(name, moved, 1), "Suite/Picture.png");
    // Another size is never the golden, whatever the tolerance.
    EXPECT_NONFATAL_FAILURE(GoldenCheck(name, {kArt[0], kArt[1]}, 100), "Suite/Picture.png");
}

TEST(GoldenFile, AColourCheckIsExact) {
    CTempFolder temp;
    const std::string name = temp.SysSub("Colour");
    std::vector<uint8_t> rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    {
        RegenScope regen(true);
        GoldenCheckRgb(name, rgb, 2, 2);
    }
    RegenScope compare(false);
    GoldenCheckRgb(name, rgb, 2, 2);
    rgb[10] += 1;
    EXPECT_NONFATAL_FAILURE(GoldenCheckRgb(name, rgb, 2, 2), "the first at (1, 1)");
}

}  // namespace GoldenFileTest_cpp
