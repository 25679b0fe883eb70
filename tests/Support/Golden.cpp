// Golden pictures as PNG files: see Golden.h.
#include "Golden.h"

#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Darkest to brightest; a character's place is its step, so the order matters and kStepCount must
// match the length.
constexpr char kSteps[] = " .:-=+*#%@";
constexpr uint32_t kStepCount = 10;

int StepOf(char c) {
    for (uint32_t i = 0; i < kStepCount; ++i)
        if (kSteps[i] == c)
            return int(i);
    // Far enough from steps 0 to 9 that GoldenOff counts an unknown character against any real
    // one, and negative so that GoldenWriteArt refuses it.
    return -100;
}

uint8_t LevelOf(uint32_t step) {
    // Spreads the steps over the whole byte: step 1 gives 28, step 5 gives 141, step 9 gives 255.
    // All ten levels differ, which lets GoldenReadArt turn them back exactly.
    return uint8_t(step * 255 / (kStepCount - 1));
}

// The file's pixels and size, with the channel count the file holds; empty when unreadable.
std::vector<uint8_t> Load(const std::string& path, int channels, int* width, int* height, int* inFile) {
    // stb converts to the channel count asked for, while inFile still reports what the file itself
    // holds.
    stbi_uc* pixels = stbi_load(path.c_str(), width, height, inFile, channels);
    if (!pixels)
        return {};
    std::vector<uint8_t> all(pixels, pixels + size_t(*width) * size_t(*height) * size_t(channels));
    stbi_image_free(pixels);
    return all;
}

bool MakeFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // create_directories also returns false when the folder already exists, so the error code
    // decides instead.
    return !error;
}

}  // namespace

// value must be below range, or the index runs past the last step. With a range of 768, 76 gives
// step 0, 77 gives step 1 and 767 gives step 9.
char GoldenStep(uint32_t value, uint32_t range) {
    return kSteps[value * kStepCount / range];
}

GoldenArt GoldenArtOf(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerPixel) {
    GoldenArt art(height, std::string(width, ' '));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = pixels + (size_t{y} * width + x) * bytesPerPixel;
            // Sums the first three bytes, so a pixel needs at least three and a fourth is ignored.
            // The highest sum, 765, stays below the range.
            art[y][x] = GoldenStep(uint32_t{p[0]} + p[1] + p[2], 3 * 256);
        }
    return art;
}

// Neighbouring steps count as equal, so a slight shift in shade passes: '-' against '=' is fine,
// '-' against '+' is off. Picture cells outside the golden count as off, but golden cells outside
// the picture are not looked at, so GoldenCheck compares the sizes first.
uint32_t GoldenOff(const GoldenArt& golden, const GoldenArt& picture) {
    uint32_t off = 0;
    for (size_t y = 0; y < picture.size(); ++y)
        for (size_t x = 0; x < picture[y].size(); ++x) {
            char want = y < golden.size() && x < golden[y].size() ? golden[y][x] : '?';
            off += std::abs(StepOf(want) - StepOf(picture[y][x])) > 1;
        }
    return off;
}

std::string GoldenText(const GoldenArt& art) {
    std::string all;
    for (const std::string& row : art)
        all += row + "\n";
    return all;
}

std::string GoldenPath(const std::string& name) {
    // A name that starts with a slash is already a full path; both kinds get the extension here.
    return (name.starts_with('/') ? name : std::string(KS_GOLDEN_DIR) + "/" + name) + ".png";
}

// Checks every row and character before touching the disk, so empty, ragged or unknown art leaves
// neither a folder nor a file behind.
bool GoldenWriteArt(const std::string& path, const GoldenArt& art) {
    if (art.empty() || art[0].empty())
        return false;
    const size_t width = art[0].size();
    std::vector<uint8_t> levels;
    levels.reserve(width * art.size());
    for (const std::string& row : art) {
        if (row.size() != width)
            return false;
        for (char c : row) {
            int step = StepOf(c);
            if (step < 0)
                return false;
            levels.push_back(LevelOf(uint32_t(step)));
        }
    }
    return MakeFolder(path) &&
           stbi_write_png(path.c_str(), int(width), int(art.size()), 1, levels.data(), int(width)) != 0;
}

bool GoldenReadArt(const std::string& path, GoldenArt* art) {
    int width = 0, height = 0, inFile = 0;
    std::vector<uint8_t> levels = Load(path, 1, &width, &height, &inFile);
    // A colour file would have been converted to grey on loading, so the file's own channel count
    // is what rules it out.
    if (levels.empty() || inFile != 1)
        return false;
    // The inverse of LevelOf. Zero marks a level that no step produces: 28 reads as '.', but 29
    // makes the whole read fail. Black is still valid, as it maps to a space and not to zero.
    char byLevel[256] = {};
    for (uint32_t i = 0; i < kStepCount; ++i)
        byLevel[LevelOf(i)] = kSteps[i];
    art->assign(size_t(height), std::string(size_t(width), ' '));
    for (size_t y = 0; y < size_t(height); ++y)
        for (size_t x = 0; x < size_t(width); ++x) {
            char c = byLevel[levels[y * size_t(width) + x]];
            if (!c)
                return false;
            (*art)[y][x] = c;
        }
    return true;
}

bool GoldenRegenerating() {
    // Being set is enough; even an empty value turns regeneration on.
    return std::getenv("KS_REGEN_GOLDEN") != nullptr;
}

void GoldenCheck(const std::string& name, const GoldenArt& picture, uint32_t maxOff) {
    const std::string path = GoldenPath(name);
    GoldenArt golden;
    if (GoldenRegenerating()) {
        ASSERT_TRUE(GoldenWriteArt(path, picture)) << path << " cannot be written";
        // Reads the new file back at once, so a picture that does not survive the round trip fails
        // while regenerating. maxOff plays no part here.
        ASSERT_TRUE(GoldenReadArt(path, &golden)) << path;
        EXPECT_EQ(golden, picture) << path << " reads back otherwise";
        return;
    }
    ASSERT_TRUE(GoldenReadArt(path, &golden)) << path << " is missing or no golden";
    // golden has at least one row after a successful read, and picture[0] is reached only when the
    // row counts match.
    if (golden.size() != picture.size() || golden[0].size() != picture[0].size()) {
        ADD_FAILURE() << path << " is " << golden[0].size() << " x " << golden.size() << ", the picture "
                      << (picture.empty() ? 0 : picture[0].size()) << " x " << picture.size() << ":\n"
                      << GoldenText(picture);
        return;
    }
    EXPECT_LE(GoldenOff(golden, picture), maxOff) << path << ":\n" << GoldenText(picture);
}

void GoldenCheckRgb(const std::string& name, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
    ASSERT_EQ(rgb.size(), size_t{width} * height * 3) << name;
    const std::string path = GoldenPath(name);
    if (GoldenRegenerating()) {
        // Unlike GoldenCheck, this goes on after writing, so the new file is compared by the same
        // code as an old one.
        ASSERT_TRUE(MakeFolder(path) &&
                    stbi_write_png(path.c_str(), int(width), int(height), 3, rgb.data(), int(width * 3)) != 0)
            << path << " cannot be written";
    }
    int fileWidth = 0, fileHeight = 0, inFile = 0;
    const std::vector<uint8_t> golden = Load(path, 3, &fileWidth, &fileHeight, &inFile);
    ASSERT_FALSE(golden.empty()) << path << " is missing";
    if (uint32_t(fileWidth) != width || uint32_t(fileHeight) != height) {
        ADD_FAILURE() << path << " is " << fileWidth << " x " << fileHeight << ", the picture " << width << " x "
                      << height;
        return;
    }
    // first keeps the pixel index of the first difference only, because off is zero just that
    // once. A difference at i = 33 is pixel 11, which in a picture 4 wide is reported as (3, 2).
    size_t off = 0, first = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        if (rgb[i] != golden[i] || rgb[i + 1] != golden[i + 1] || rgb[i + 2] != golden[i + 2])
            first = off++ ? first : i / 3;
    EXPECT_EQ(off, 0u) << path << ": pixels differ, the first at (" << first % width << ", " << first / width << ")";
}
