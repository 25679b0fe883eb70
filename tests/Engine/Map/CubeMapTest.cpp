// The map's cube-map samples over writer-made CubeMap chunks.
#include "Engine/Map/CubeMap/CubeMap.h"

#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTexCube.h"
#include "MapWriter/MapWriter.h"
#include "Support/LogCapture.h"

namespace CubeMapTest_cpp {

namespace {

CCubeMapSet* Import(const std::vector<uint8_t>& chunk) {
    return CubeMapImport(uint32_t(chunk.size()), chunk.data(), nullptr);
}

// Has the DDS magic but is far shorter than a DDS header, so decoding fails whatever the last
// bytes are.
const std::vector<uint8_t> kNotADds = {'D', 'D', 'S', ' ', 1, 2, 3};

TEST(CubeMap, WithoutSamplesOneGreyCubeIsMadeOnce) {
    CCubeMapSet* set = Import(CMapWriter::CubeMapData({}));
    ASSERT_NE(set, nullptr);
    // Counted after the import, so the increase below comes from the first lookup: the grey cube
    // is made on demand, and later lookups reuse it.
    uint32_t before = IGrTextureCubeGetCount();
    HandleRec* grey = CubeMapGetNearest(set, {1, 2, 3});
    EXPECT_NE(grey, nullptr);
    EXPECT_EQ(IGrTextureCubeGetCount(), before + 1);
    EXPECT_EQ(CubeMapGetNearest(set, {-500, 7, 0}), grey);
    EXPECT_EQ(IGrTextureCubeGetCount(), before + 1);
    CubeMapDestroy(set);
    EXPECT_EQ(IGrTextureCubeGetCount(), before);
}

// Undecodable samples are logged, show white and still take part; equal distances go to
// the earlier sample.
TEST(CubeMap, TheNearestSampleWinsTiesGoToTheEarlierAndBrokenSamplesCount) {
    // The capture has to exist before the import, because that is when the errors are logged.
    CLogCapture log;
    CCubeMapSet* set = Import(CMapWriter::CubeMapData(
        {{100, 0, 0.0f, 0, kNotADds}, {-100, 0, 0.0f, 0, kNotADds}, {0, 300, 0.5f, 0, {}}}));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>(3, "Failed to load cubeMap sample cube texture data."));
    // (90, 0, 0) lies 10 from the first sample and 190 from the second. The third sample has no
    // data at all and still wins for a point near it.
    HandleRec* a = CubeMapGetNearest(set, {90, 0, 0});
    HandleRec* b = CubeMapGetNearest(set, {-90, 0, 0});
    HandleRec* c = CubeMapGetNearest(set, {0, 1000, 0});
    EXPECT_NE(a, b);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    // At the origin both samples on the x axis are 100 away. Moving by -5 in y and 40 in z adds
    // the same to both distances, so the tie remains.
    EXPECT_EQ(CubeMapGetNearest(set, {0, 0, 0}), a);
    EXPECT_EQ(CubeMapGetNearest(set, {0, -5, 40}), a);
    CubeMapDestroy(set);
}

TEST(CubeMap, ADecodableSampleLoadsWithoutALogLine) {
    CLogCapture log;
    // Counted before the import here, since a decodable sample gets its texture during the import
    // and not at the first lookup.
    uint32_t before = IGrTextureCubeGetCount();
    CCubeMapSet* set = Import(CMapWriter::CubeMapData({{0, 0, 0.0f, 0, MapWriterDdsCube(8, 0xFF102030)}}));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{});
    EXPECT_EQ(IGrTextureCubeGetCount(), before + 1);
    EXPECT_NE(CubeMapGetNearest(set, {0, 0, 0}), nullptr);
    CubeMapDestroy(set);
    EXPECT_EQ(IGrTextureCubeGetCount(), before);
}

TEST(CubeMap, OnlySelectorOneGivesTheFirstLoadedSample) {
    CCubeMapSet* set = Import(CMapWriter::CubeMapData({{0, 0, 0.0f, CUBEMAP_FLAG_LOADED, MapWriterDdsCube(4, ~0u)}}));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(CubeMapGetFirst(set, 0), nullptr);
    EXPECT_EQ(CubeMapGetFirst(set, 2), nullptr);
    HandleRec* first = CubeMapGetFirst(set, 1);
    ASSERT_NE(first, nullptr);
    // A handle from CubeMapGetFirst is the caller's to close, unlike those from CubeMapGetNearest,
    // which these tests leave to the set.
    HandleClose(first);
    CubeMapDestroy(set);
    // The first sample lacks the flag and the second has it without any image data, so there is
    // nothing to return.
    set = Import(CMapWriter::CubeMapData({{0, 0, 0.0f, 0, kNotADds}, {1, 0, 0.0f, CUBEMAP_FLAG_LOADED, {}}}));
    EXPECT_EQ(CubeMapGetFirst(set, 1), nullptr);
    CubeMapDestroy(set);
    EXPECT_EQ(CubeMapGetFirst(nullptr, 1), nullptr);
}

TEST(CubeMap, MalformedChunksAreRefused) {
    const std::vector<uint8_t> good = CMapWriter::CubeMapData({{0, 0, 0.0f, 0, kNotADds}});
    // Each copy gets one kind of damage, so a refusal can be traced to a single check.
    std::vector<uint8_t> signature = good, version = good, noEnd = good, cutHead = good, cutData = good;
    signature[0] ^= 1;
    version[4] = 1;
    noEnd.back() = 0;
    cutHead.resize(11 + 19);
    cutData.resize(good.size() - 2);
    CLogCapture log;
    for (const std::vector<uint8_t>& chunk : {signature, version, noEnd, cutHead, cutData}) {
        // The buffer is sized to the damaged chunk, so a read beyond the given size would leave
        // the vector's elements instead of finding the old bytes.
        std::vector<uint8_t> exact(chunk);
        EXPECT_EQ(Import(exact), nullptr);
    }
}

}  // namespace

}  // namespace CubeMapTest_cpp
