/*
 * Builds map parameter chunks in memory and checks how parameters are defaulted, imported and
 * refused, and when they change the model shader variant. Chunk wraps a MapParams, usually one
 * from Level, in the header that MapParamsImport expects; the import then fills another MapParams,
 * or returns false and leaves it alone. The shader variant lives outside the parameters and
 * outlasts a test, so the tests set it to a known value before checking it and finish with
 * MapModelShaderVariantReset.
 */
#include "Engine/Map/MapParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Engine/Model/ModelEffect.h"
#include "Support/Fatal.h"

namespace MapParamsTest_cpp {

namespace {

// Lays out the signature low byte first, then one version byte, then the struct's memory as it
// stands. The default arguments give the header the import accepts; a test passes others to have
// the chunk refused.
std::vector<uint8_t> Chunk(const MapParams& params, uint32_t signature = MAP_PARAMS_SIGNATURE,
                           uint8_t version = MAP_PARAMS_VERSION) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(signature >> (8 * i)));
    out.push_back(version);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&params);
    out.insert(out.end(), bytes, bytes + sizeof(params));
    return out;
}

// The level sits in the top byte of the flags, so Level(4) stores 0x04000000. The words 1 to 4 are
// known values from which a test can recover the scrambling mask.
MapParams Level(uint32_t level) {
    MapParams p = {{-3072, -3072, 3072, 3072}, level << 24, {1, 2, 3, 4}};
    return p;
}

TEST(MapParams, DefaultRectangleIsCentredInWholeChunks) {
    struct Case {
        float w, h;
        float rect[4];
    };
    // The low corner lies half the chunk count, rounded down, below zero, so an odd chunk goes to
    // the high side: 9216 is 3 chunks of 3072, 1 below zero and 2 above, giving -3072 to 6144.
    const Case cases[] = {
        {6144, 3072, {-3072, 0, 3072, 3072}},
        {9216, 9216, {-3072, -3072, 6144, 6144}},
        {6144, 6144, {-3072, -3072, 3072, 3072}},
    };
    for (const Case& c : cases) {
        // Starting from 0 in each round shows that the 1 found below was set by
        // MapParamsInitDefault.
        ModelSetShaderVariant(0);
        MapParams p;
        MapParamsInitDefault(&p, c.w, c.h);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(p.rect[i], c.rect[i]) << c.w << "x" << c.h << " corner " << i;
        EXPECT_EQ(MapParamsGetLevel(&p), 3u);
        EXPECT_TRUE(p.flags & MAP_PARAMS_FLAG_DETAIL);
        EXPECT_EQ(ModelGetShaderVariant(), 1u);
    }
    MapParams p;
    EXPECT_FATAL(MapParamsInitDefault(&p, 1000, 3072), "chunkDims.x * CHUNK_DIMS == dims.x");
    MapModelShaderVariantReset();
    EXPECT_EQ(ModelGetShaderVariant(), 0u);
}

TEST(MapParams, ImportOnlyReadsAndApplyingSetsTheVariant) {
    // A stored level of 0 is read back as 1, while 4 is kept.
    std::vector<uint8_t> zero = Chunk(Level(0));
    std::vector<uint8_t> high = Chunk(Level(4));
    MapParams p;
    // Level 1 selects variant 0, so starting from 1 would expose an import that applied the
    // variant itself.
    ModelSetShaderVariant(1);
    ASSERT_TRUE(MapParamsImport(&p, u"FILT", uint32_t(zero.size()), zero.data()));
    EXPECT_EQ(MapParamsGetLevel(&p), 1u);
    EXPECT_EQ(ModelGetShaderVariant(), 1u);  // unchanged by the import
    MapParamsApplyShaderVariant(&p);
    EXPECT_EQ(ModelGetShaderVariant(), 0u);

    ASSERT_TRUE(MapParamsImport(&p, u"FILT", uint32_t(high.size()), high.data()));
    EXPECT_EQ(MapParamsGetLevel(&p), 4u);
    EXPECT_TRUE(p.flags & MAP_PARAMS_FLAG_DETAIL);
    EXPECT_EQ(ModelGetShaderVariant(), 0u);
    MapParamsApplyShaderVariant(&p);
    EXPECT_EQ(ModelGetShaderVariant(), 1u);
    MapModelShaderVariantReset();
}

TEST(MapParams, WordsAreScrambledByTheFileName) {
    // All three imports read the same bytes, so any difference in the words comes from the file
    // name.
    std::vector<uint8_t> chunk = Chunk(Level(2));
    MapParams a, b, again;
    ASSERT_TRUE(MapParamsImport(&a, u"maps/one.map", uint32_t(chunk.size()), chunk.data()));
    ASSERT_TRUE(MapParamsImport(&b, u"maps/two.map", uint32_t(chunk.size()), chunk.data()));
    ASSERT_TRUE(MapParamsImport(&again, u"MAPS/ONE.MAP", uint32_t(chunk.size()), chunk.data()));
    EXPECT_NE(memcmp(a.words, b.words, sizeof(a.words)), 0);
    EXPECT_EQ(memcmp(a.words, again.words, sizeof(a.words)), 0);  // case does not matter
    // The same hash scrambles every word.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(a.words[i] ^ uint32_t(i + 1), a.words[0] ^ 1u);
    EXPECT_FATAL(MapParamsImport(&a, u"", uint32_t(chunk.size()), chunk.data()), "filename[0]");
}

TEST(MapParams, BadChunksAreRefused) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<uint8_t> good = Chunk(Level(1));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    auto rect = [](float x0, float y0, float x1, float y1) {
        MapParams p = Level(1);
        p.rect[0] = x0, p.rect[1] = y0, p.rect[2] = x1, p.rect[3] = y1;
        return Chunk(p);
    };
    // The size cases cut into the header or the struct. The last one is 128 chunks high, which is
    // already too many.
    const Case cases[] = {
        {"16 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 16)},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 4)},
        {"short body", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"signature", Chunk(Level(1), 0x12345678)},
        {"version", Chunk(Level(1), MAP_PARAMS_SIGNATURE, 3)},
        {"empty", rect(0, 0, 0, 3072)},
        {"inverted", rect(3072, 0, 0, 3072)},
        {"infinite", rect(-inf, 0, 3072, 3072)},
        {"nan", rect(0, nan, 3072, 3072)},
        {"part chunk", rect(0, 0, 3000, 3072)},
        {"at the cap", rect(0, 0, 3072, 3072.0f * 128)},
    };
    for (const Case& c : cases) {
        // The chunks carry level 1, so a level still at 7 shows that the refused import did not
        // store its own.
        MapParams p = Level(7);
        EXPECT_FALSE(MapParamsImport(&p, u"a", uint32_t(c.bytes.size()), c.bytes.data())) << c.name;
        EXPECT_EQ(MapParamsGetLevel(&p), 7u) << c.name;  // untouched
    }
    // The unaltered chunk passes, so the refusals above come from what each case changed.
    MapParams p;
    EXPECT_TRUE(MapParamsImport(&p, u"a", uint32_t(good.size()), good.data()));
}

}  // namespace

}  // namespace MapParamsTest_cpp
