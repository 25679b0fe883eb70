// The terrain chunk: expansion of writer-made Stripped streams, import of Bloated ones,
// the refusals of both, and the vertex light intensity they carry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Map/MapParams.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnLight.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "MapWriter/TrnWriter.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

namespace TrnDataTest_cpp {

namespace {

using Bytes = std::vector<uint8_t>;

// Progress callback: user points to the float that keeps the latest position, which is how a test
// sees how far a load got.
void Report(uint32_t, void* user, float position) {
    *static_cast<float*>(user) = position;
}

// Runs expansion and import with a progress of their own.
struct Loader {
    // Minimum x and y, then maximum x and y, in world units.
    float rect[4] = {0, 0, 0, 0};
    float reached = 0.0f;  // last reported progress
    MsProgress progress;

    // A tile is 96 units wide, so 64 tiles make 6144. Both stages compare the dims in their data
    // with this rectangle. The progress is given the address of reached, so a Loader should stay
    // where it was built.
    explicit Loader(uint32_t dimsX, uint32_t dimsY) {
        rect[2] = 96.0f * float(dimsX);
        rect[3] = 96.0f * float(dimsY);
        MsProgressInit(&progress, Report, &reached);
    }
    bool Bloat(const Bytes& stripped, Bytes* out) {
        // Each run starts a new progress; otherwise the import's steps would be added on top of
        // those of the expansion before it.
        MsProgressInit(&progress, Report, &reached);
        TArray<uint8_t> buffer;
        bool ok = TrnDataBloat(rect, uint32_t(stripped.size()), stripped.data(), &progress, &buffer);
        // The bytes are handed out even when expansion fails, so a test can look at what was
        // written before the failure.
        out->assign(buffer.begin(), buffer.end());
        return ok;
    }
    // The names form one run of zero-terminated strings closed by an empty one, hence the \0 at
    // the end of the literals. A terrain that is returned belongs to the caller and goes to
    // TrnDestroy; a failed import gives null.
    CTerrain* Import(const Bytes& bloated, uint32_t flags = 0, const char16_t* names = u"\0") {
        MsProgressInit(&progress, Report, &reached);
        MapParams params{};
        std::memcpy(params.rect, rect, sizeof(rect));
        return TrnImport(&params, flags, uint32_t(bloated.size()), bloated.data(), names, &progress);
    }
};

// The names of the terrain's tile records, in tile order.
std::vector<std::u16string> TileNames(const CTrnTex& tex) {
    std::vector<std::u16string> names;
    for (const CTrnTileTexture* record : tex.atlas.tiles)
        names.emplace_back(record->name);
    return names;
}

// Assembles the value from single bytes, low byte first, because record fields sit at odd offsets
// such as 9 and 13.
uint32_t U32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

float F32(const Bytes& b, size_t at) {
    uint32_t v = U32(b, at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Offset of the first Bloated record with the tag after the signature, or 0.
size_t FindRecord(const Bytes& b, uint8_t tag) {
    // A record is a tag byte, a four-byte size and that many bytes of content. The first begins at
    // 8, after the signature and version; with its 26 bytes of header the next one is at 8 + 5 +
    // 26 = 39.
    for (size_t at = 8; at + 5 <= b.size(); at += 5 + U32(b, at + 1))
        if (b[at] == tag)
            return at;
    // Offset 0 holds the signature, so it can never be a record.
    return 0;
}

// The signature and a Stripped header for a header word given byte by byte.
Bytes StrippedHeader(const uint8_t word[4], uint8_t elevation) {
    // Signature, two-byte version 17, the header word, the elevation byte, the 16-bit shadow
    // colour 0x1234, then ambient 70 and diffuse 90. The version takes four bytes in Bloated data
    // but two here.
    return {0x34, 0x11, 0x82, 0x87, 17, 0, word[0], word[1], word[2], word[3], elevation, 0x34, 0x12, 70, 90};
}

// The last two bytes of the word give the dims as chunks less one: 0x1F is (31 + 1) * 32 = 1024,
// 0x1E is 992 and 0x80 is 4128. The second byte is the tile size, 0x60 = 96. The loader's
// rectangle follows c.dims, so 4128 is refused for its size and not for a mismatch.
TEST(TrnDataBloat, HeaderWordsAreCheckedAndExpanded) {
    struct Case {
        const char* name;
        uint8_t word[4];
        uint8_t elevation;
        uint32_t dims;
        bool ok;
        float elevationOut;
    };
    // Elevation byte 254 is a quarter turn, and 255 lies one step beyond it. Expansion lets both
    // through; it is the import that refuses an elevation above pi/2.
    const Case cases[] = {
        {"1024 square", {0x80, 0x60, 0x1F, 0x1F}, 0, 1024, true, 0.0f},
        {"format marker 11", {0xC3, 0x60, 0x1F, 0x1F}, 0, 1024, false, 0.0f},
        {"tile size 128", {0x80, 0x80, 0x1F, 0x1F}, 0, 1024, false, 0.0f},
        {"dims beside the rectangle", {0x80, 0x60, 0x1F, 0x1E}, 0, 1024, false, 0.0f},
        {"elevation 254", {0x80, 0x60, 0x1F, 0x1F}, 254, 1024, true, 1.5707963705062866f},
        {"elevation 255", {0x80, 0x60, 0x1F, 0x1F}, 255, 1024, true, 1.5769805908203125f},
        {"dims above 4096", {0x80, 0x60, 0x80, 0x80}, 0, 4128, false, 0.0f},
    };
    for (const Case& c : cases) {
        Loader loader(c.dims, c.dims);
        Bytes out;
        // The stream stops after the header: the heights step fails, the header is written.
        EXPECT_FALSE(loader.Bloat(StrippedHeader(c.word, c.elevation), &out)) << c.name;
        // Both outcomes return false, so the output size tells them apart: an accepted word leaves
        // at least the signature, the version and one full header record.
        ASSERT_EQ(out.size() >= 8 + 5 + TRN_HEADER_BYTES, c.ok) << c.name;
        if (!c.ok)
            continue;
        EXPECT_EQ(U32(out, 0), TRN_DATA_SIGNATURE);
        EXPECT_EQ(U32(out, 4), TRN_DATA_VERSION);
        EXPECT_EQ(out[8], 0);
        EXPECT_EQ(U32(out, 9), TRN_HEADER_BYTES);
        EXPECT_EQ(U32(out, 13), c.dims) << c.name;
        EXPECT_EQ(U32(out, 17), c.dims);
        EXPECT_EQ(F32(out, 21), 0.0f);
        EXPECT_EQ(F32(out, 25), c.elevationOut) << c.name;
        // The colour takes only two bytes. The upper half of this read already belongs to the
        // ambient value at 31.
        EXPECT_EQ(U32(out, 29) & 0xFFFF, 0x1234u);
        // Light bytes are scaled from 0..255 to 0..2, so 70 becomes about 0.549.
        EXPECT_EQ(F32(out, 31), 70.0f * 2.0f / 255.0f);
    }
}

// A packed list is a count in eight bits, the value width in three bits, then the values, padded
// to a whole byte. In the Bloated data it becomes a record with one byte for the count and one for
// each value.
TEST(TrnDataBloat, PackedLists) {
    EXPECT_EQ(TrnWriterPackedList({1, 2, 3}, 2), (Bytes{0x03, 0x4D, 0x80}));  // 00000011 010 01 10 11
    TrnWriterTerrain t = TrnWriterMakeTerrain(32, 32, false);
    // All tiles use type 0, so the changed lists below cannot make a tile byte point outside them.
    t.tileMap.assign(32 * 32, 0);
    t.priorities = {1, 2, 3};
    t.kinds = {1, 3, 2};
    t.listWidth = 2;
    Loader loader(32, 32);
    Bytes out;
    ASSERT_TRUE(loader.Bloat(TrnWriterStripped(t), &out));
    size_t at = FindRecord(out, 4);
    ASSERT_NE(at, 0u);
    // Tag 4 carries the priorities and tag 5 the kinds. The size is 4: the count byte and three
    // values.
    EXPECT_EQ(Bytes(out.begin() + at, out.begin() + at + 9), (Bytes{4, 4, 0, 0, 0, 3, 1, 2, 3}));
    at = FindRecord(out, 5);
    EXPECT_EQ(Bytes(out.begin() + at, out.begin() + at + 9), (Bytes{5, 4, 0, 0, 0, 3, 1, 3, 2}));

    // An empty list takes its count byte and writes no record; the import then misses it.
    t.kinds = {};
    ASSERT_TRUE(loader.Bloat(TrnWriterStripped(t), &out));
    EXPECT_EQ(FindRecord(out, 5), 0u);
    CLogCapture log;
    // Expansion accepted the empty list, so a successful expansion does not yet mean that the
    // import will succeed.
    EXPECT_EQ(loader.Import(out), nullptr);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Terrain: Failed to import data."});
}

// A 64 × 32 terrain of hills with three tile types, shadow and shine, through both stages.
TEST(TrnDataImport, AWriterMadeTerrainExpandsAndImports) {
    TrnWriterTerrain t = TrnWriterMakeTerrain(64, 32, true);
    t.shadow = true;
    for (uint32_t i = 0; i < 2; ++i) {
        // One entry per chunk. The runs are filler and do not describe a full bitmap; the import
        // keeps them as they come, so the test looks only at their size and first byte.
        t.shadowRuns.push_back(Bytes(TRN_SHADOW_BITS, uint8_t(i + 1)));
        t.shadowSummaries.push_back(Bytes(128, uint8_t(0x40 + i)));
    }
    t.shine = true;
    const float shine[4] = {1.5f, 200.0f, 4.0f, 0.25f};
    std::memcpy(t.shineValues, shine, sizeof(shine));
    Loader loader(64, 32);
    Bytes bloated;
    ASSERT_TRUE(loader.Bloat(TrnWriterStripped(t), &bloated));
    // With the flag, the first name becomes the shine texture and the tile textures start at the
    // second, so a.dds is tile 0.
    CTerrain* terrain = loader.Import(bloated, TERRAIN_FLAG_SHINE_NAME, u"shine.dds\0a.dds\0b.dds\0");
    ASSERT_NE(terrain, nullptr);
    EXPECT_NEAR(loader.reached, 1.04f, 1e-5);  // the import's step weights add up to 1.04

    const CTrnMapMgr& mgr = terrain->mapMgr;
    std::vector<float> rows(64 * 33 + 64);
    // The bounds are inclusive because the map holds one more column and row than it has tiles, 65
    // by 33 here.
    for (uint32_t y = 0; y <= 32; ++y)
        for (uint32_t x = 0; x <= 64; ++x) {
            uint32_t sx = std::min(x, 63u), sy = std::min(y, 31u);  // the border repeats the last column and row
            ASSERT_EQ(mgr.heightMap.Height(x, y), t.heights[sy * 64 + sx]) << x << "," << y;
            ASSERT_EQ(*mgr.tileMap.At(x, y), t.tileMap[sy * 64 + sx]);
        }
    std::vector<uint8_t> expected(64 * 32);
    // The light is rebuilt from the imported elevation, so the expected bytes use the same rounded
    // angle as the expansion did.
    Coord3f light = {float(std::cos(double(terrain->tex.sunElevation))), 0.0f,
                     float(std::sin(double(terrain->tex.sunElevation)))};
    TrnIntensityGrid(64, 32, t.heights.data(), light, expected.data());
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(*mgr.intensityMap.At(x, y), expected[y * 64 + x]) << x << "," << y;
    EXPECT_EQ(std::vector<uint8_t>(mgr.tilePriorities.begin(), mgr.tilePriorities.end()), t.priorities);
    EXPECT_EQ(std::vector<uint32_t>(mgr.tileKinds.begin(), mgr.tileKinds.end()), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(std::vector<uint8_t>(mgr.tileVariants.begin(), mgr.tileVariants.end()), t.variants);
    EXPECT_EQ(mgr.shadowStore.entries[1].bytes, TRN_SHADOW_BITS);
    EXPECT_EQ(mgr.shadowStore.entries[1].runs[0], 2);
    EXPECT_EQ(mgr.shadowStore.entries[1].summary[0], 0x41);

    const CTrnTex& tex = terrain->tex;
    // The writer's elevation byte is 113 of the 254 steps to a quarter turn, about 0.699 radians.
    // The product is formed in double and rounded once, which makes an exact comparison possible.
    EXPECT_EQ(tex.sunElevation, float(113 * 282.74334716796875 / 45720.0));
    EXPECT_EQ(tex.ambient, 70.0f * 2.0f / 255.0f);
    EXPECT_EQ(tex.diffuse, 90.0f * 2.0f / 255.0f);
    // The 16-bit colour is repeated in both halves of the word.
    EXPECT_EQ(tex.shadowColor, 0x12341234u);
    EXPECT_EQ(terrain->update.viewRadius, 3u);
    EXPECT_EQ(tex.nScale, 1.5f);
    EXPECT_EQ(tex.shinyHeight, 200.0f);
    EXPECT_EQ(tex.shinyScale, 4.0f);
    EXPECT_EQ(tex.shinyStrength, 0.25f);
    EXPECT_NE(tex.shinyTexture, nullptr);
    EXPECT_EQ(TileNames(tex), (std::vector<std::u16string>{u"a.dds", u"b.dds"}));
    EXPECT_EQ(tex.tileColors.Count(), 2u);
    TrnBox box = TrnMapGetChunkBox(terrain, {1, 0});
    EXPECT_LT(box.zmin, box.zmax);
    TrnDestroy(terrain);

    // Without the flag every name is a tile texture.
    terrain = loader.Import(bloated, 0, u"shine.dds\0a.dds\0b.dds\0");
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->tex.shinyTexture, nullptr);
    EXPECT_EQ(TileNames(terrain->tex), (std::vector<std::u16string>{u"shine.dds", u"a.dds", u"b.dds"}));
    TrnDestroy(terrain);
}

TEST(TrnDataImport, WithoutShadowAndShineItStillImports) {
    TrnWriterTerrain t = TrnWriterMakeTerrain(32, 32, false);
    Loader loader(32, 32);
    Bytes bloated;
    ASSERT_TRUE(loader.Bloat(TrnWriterStripped(t), &bloated));
    EXPECT_EQ(FindRecord(bloated, 3) != 0, true);
    size_t shadow = FindRecord(bloated, 7);
    ASSERT_NE(shadow, 0u);
    // A chunk without shadow still has an entry: a run length of zero in four bytes and its
    // 128-byte summary. One chunk therefore makes 132 bytes.
    EXPECT_EQ(U32(bloated, shadow + 1), 4u + 128u);
    EXPECT_EQ(U32(bloated, shadow + 5), 0u);
    CTerrain* terrain = loader.Import(bloated);
    ASSERT_NE(terrain, nullptr);
    uint8_t bitmap[TRN_SHADOW_BYTES];
    // An entry without runs makes decompression report false, which callers have to treat as no
    // shadow.
    EXPECT_FALSE(TrnShadowDecompressChunk(&terrain->mapMgr.shadowStore, {0, 0}, bitmap));
    // No names: one white tile and no tile colours.
    EXPECT_EQ(TileNames(terrain->tex), (std::vector<std::u16string>{u"SolidWhite"}));
    EXPECT_EQ(terrain->tex.tileColors.Count(), 0u);
    TrnDestroy(terrain);
    // The writer's own Bloated stream imports the same way; kinds keep their low seven bits.
    t.kinds = {0x81, 0xFF, 3};
    terrain = loader.Import(TrnWriterBloated(t));
    ASSERT_NE(terrain, nullptr);
    // 0xFF loses its top bit and becomes 0x7F; the import does not refuse it.
    EXPECT_EQ(terrain->mapMgr.tileKinds[1], 0x7Fu);
    EXPECT_EQ(terrain->mapMgr.heightMap.Height(5, 5), 100.0f);
    EXPECT_EQ(*terrain->mapMgr.intensityMap.At(5, 5), 200);
    TrnDestroy(terrain);
}

// Bloated headers are refused by their dims, view distance and sun elevation; content that
// would index beyond the tile tables is refused too.
TEST(TrnDataImport, RefusedHeadersAndTables) {
    struct Case {
        const char* name;
        uint32_t dimsX, dimsY;
        float view, elevation;
        bool headerOk;
    };
    // Exactly 4096 * 4096 = 2^24 tiles is still accepted, as is an elevation of exactly pi/2 in
    // float. Each refused case breaks one rule and keeps the others.
    const Case cases[] = {
        {"4096 square", 4096, 4096, 0.0f, 0.5f, true},
        {"more than 2^24 tiles", 4096, 4128, 0.0f, 0.5f, false},
        {"not whole chunks", 1000, 1024, 0.0f, 0.5f, false},
        {"negative view", 32, 32, -1.0f, 0.5f, false},
        {"elevation pi/2", 32, 32, 0.0f, 1.5707963705062866f, true},
        {"elevation above pi/2", 32, 32, 0.0f, 1.5769805908203125f, false},
        {"negative elevation", 32, 32, 0.0f, -0.1f, false},
        {"zero dims", 0, 32, 0.0f, 0.5f, false},
    };
    for (const Case& c : cases) {
        // The rectangle is built from the same dims, so a mismatch between the two cannot be the
        // reason for a refusal.
        Loader loader(c.dimsX, c.dimsY);
        // Signature, version 17, then a record with tag 0 and size 26. The values put below have
        // to fill exactly those 26 bytes: four of four bytes, the two-byte colour and two floats.
        Bytes b = {0x34, 0x11, 0x82, 0x87, 17, 0, 0, 0, 0, 26, 0, 0, 0};
        auto put = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b.push_back(uint8_t(v >> (8 * i)));
        };
        auto putF = [&](float f) {
            uint32_t v;
            std::memcpy(&v, &f, 4);
            put(v);
        };
        put(c.dimsX);
        put(c.dimsY);
        putF(c.view);
        putF(c.elevation);
        b.push_back(0);
        b.push_back(0);
        putF(1.0f);
        putF(1.0f);
        // No heights follow: the import fails, after the header's step when it was accepted.
        CLogCapture log;
        EXPECT_EQ(loader.Import(b), nullptr) << c.name;
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
        // The import returns null in every case, so progress is what shows whether the header
        // passed: only an accepted header moves it beyond 0.2.
        EXPECT_EQ(loader.reached > 0.2f, c.headerOk) << c.name << " reached " << loader.reached;
    }

    TrnWriterTerrain base = TrnWriterMakeTerrain(32, 32, false);
    struct Table {
        const char* name;
        std::vector<uint8_t> priorities, kinds;
        uint8_t tile;
        bool ok;
    };
    // With three types the highest tile byte is 2. The limit of 63 types applies even when no tile
    // uses the last one, and the kinds must cover all the types.
    const Table tables[] = {
        {"tile byte below the count", {0, 1, 2}, {0, 1, 2}, 2, true},
        {"tile byte at the count", {0, 1, 2}, {0, 1, 2}, 3, false},
        {"63 tile types", std::vector<uint8_t>(63, 1), std::vector<uint8_t>(63, 1), 62, true},
        {"64 tile types", std::vector<uint8_t>(64, 1), std::vector<uint8_t>(64, 1), 0, false},
        {"fewer kinds than types", {0, 1, 2}, {0, 1}, 0, false},
    };
    for (const Table& c : tables) {
        // Each case changes its own copy, so the tile byte set for one does not reach the next.
        TrnWriterTerrain t = base;
        t.priorities = c.priorities;
        t.kinds = c.kinds;
        t.tileMap[100] = c.tile;
        Loader loader(32, 32);
        CLogCapture log;
        // The writer's Bloated stream goes straight to the import, so its table checks are tested
        // without expansion in between.
        CTerrain* terrain = loader.Import(TrnWriterBloated(t));
        EXPECT_EQ(terrain != nullptr, c.ok) << c.name;
        if (terrain)
            TrnDestroy(terrain);
    }
}

TEST(TrnDataImport, EveryTruncationFailsCleanly) {
    TrnWriterTerrain t = TrnWriterMakeTerrain(64, 32, true);
    t.shine = true;
    Bytes stripped = TrnWriterStripped(t);
    Loader loader(64, 32);
    Bytes bloated;
    ASSERT_TRUE(loader.Bloat(stripped, &bloated));
    // Every length up to 64 is tried, which cuts the leading fields at each byte; after that the
    // cuts are 61 bytes apart.
    for (size_t cut = 0; cut < stripped.size(); cut += cut < 64 ? 1 : 61) {
        Bytes part(stripped.begin(), stripped.begin() + cut), out;
        EXPECT_FALSE(loader.Bloat(part, &out)) << cut;
    }
    // Starts at 1 because the empty input has its own case below.
    for (size_t cut = 1; cut < bloated.size(); cut += cut < 64 ? 1 : 97) {
        Bytes part(bloated.begin(), bloated.begin() + cut);
        CLogCapture log;
        EXPECT_EQ(loader.Import(part), nullptr) << cut;
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Terrain: Failed to import data."}) << cut;
    }
    // A chunk with names but no data is refused as well.
    {
        CLogCapture log;
        EXPECT_EQ(loader.Import({}), nullptr);
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Terrain: Failed to import data."});
    }
    // A shadow record whose entry runs past its end.
    size_t shadow = FindRecord(bloated, 7);
    Bytes bad = bloated;
    // Raises the low byte of the first entry's run length to 255. Two chunks without shadow take 2
    // * (4 + 128) = 264 bytes, while this entry alone would now need 4 + 255 + 128 = 387.
    bad[shadow + 5] = 0xFF;
    EXPECT_EQ(loader.Import(bad), nullptr);
    // A map rectangle the dims do not cover.
    Loader wider(96, 32);
    // The rectangle is 96 tiles wide and the data 64. Expansion and import each make this
    // comparison, so neither relies on the other.
    EXPECT_EQ(wider.Import(bloated), nullptr);
    Bytes out;
    EXPECT_FALSE(wider.Bloat(stripped, &out));
}

// ---- Vertex light ----

Coord3f Light(float elevation) {
    // A unit vector in the x-z plane pointing towards the sun. y is exactly zero, which
    // TrnIntensityCompute insists on.
    return {float(std::cos(double(elevation))), 0.0f, float(std::sin(double(elevation)))};
}

TEST(TrnIntensity, FlatGroundByElevation) {
    struct Case {
        Coord3f light;
        uint8_t intensity;
    };
    // The intensity does not simply follow the sine of the elevation: at 0.3 radians that would
    // give about 75, and the expected value is 192.
    const Case cases[] = {{{TRN_DEFAULT_LIGHT_X, 0.0f, TRN_DEFAULT_LIGHT_Z}, 251},
                          {Light(1.5707963705062866f), 255},
                          {Light(0.0f), 0},
                          {Light(0.3f), 192}};
    for (const Case& c : cases)
        EXPECT_EQ(TrnVertexIntensity({0, -96, 7}, {-96, 0, 7}, {0, 0, 7}, {96, 0, 7}, {0, 96, 7}, c.light),
                  c.intensity)
            << c.light.z;
    // Steep ground facing away from the sun gets none.
    EXPECT_EQ(TrnVertexIntensity({0, -96, 0}, {-96, 0, -900}, {0, 0, 0}, {96, 0, 900}, {0, 96, 0}, Light(0.3f)), 0);
}

TEST(TrnIntensity, GridBordersRelightAndChunkOrder) {
    TrnWriterTerrain t = TrnWriterMakeTerrain(64, 32, true);
    Coord3f light = Light(0.5f);
    std::vector<uint8_t> grid(64 * 32);
    TrnIntensityGrid(64, 32, t.heights.data(), light, grid.data());
    auto h = [&](int x, int y) { return t.heights[y * 64 + x]; };
    // The left edge uses its own height as left neighbour; inside, the neighbours are read.
    EXPECT_EQ(grid[5 * 64 + 0], TrnVertexIntensity({0, -96, h(0, 4)}, {-96, 0, h(0, 5)}, {0, 0, h(0, 5)},
                                                   {96, 0, h(1, 5)}, {0, 96, h(0, 6)}, light));
    // Column 32 begins the second chunk, and its left neighbour is read from the first. In the
    // last row the centre's height stands in for the row below.
    EXPECT_EQ(grid[31 * 64 + 32], TrnVertexIntensity({0, -96, h(32, 30)}, {-96, 0, h(31, 31)}, {0, 0, h(32, 31)},
                                                     {96, 0, h(33, 31)}, {0, 96, h(32, 31)}, light));

    // Expansion's chunk order: tile (0, 0) row by row, then tile (1, 0).
    Bytes samples = TrnWriterChunkOrder(64, 32, t.heights.data(), 4);
    TArray<uint8_t> out;
    // The results must be appended after this byte, so the comparison starts at index 1.
    out.Append(9);
    TrnIntensityCompute({64, 32}, light, samples.data(), &out);
    ASSERT_EQ(out.Count(), 1u + 2048u);
    EXPECT_EQ(Bytes(out.begin() + 1, out.end()), TrnWriterChunkOrder(64, 32, grid.data(), 1));
    EXPECT_FATAL(TrnIntensityCompute({64, 32}, {0.5f, 0.1f, 0.5f}, samples.data(), &out), "lightDir.y == 0");

    // Relighting chunk (0, 0) and then (1, 0) gives the whole grid's bytes, shared column included.
    Loader loader(64, 32);
    CTerrain* terrain = loader.Import(TrnWriterBloated(t));
    ASSERT_NE(terrain, nullptr);
    // The elevation has to be set before relighting and must equal the 0.5 used for the grid,
    // since the relit bytes are compared with it exactly.
    TrnTexSetSunElevation(&terrain->tex, terrain, 0.5f);
    // Each rectangle spans 33 vertices, so column 32 is computed twice. Its neighbours lie in both
    // chunks, and both passes have to read them from the whole map to arrive at the grid's value.
    TrnTexRelightRect(&terrain->tex, terrain, {0, 0, 33, 33});
    TrnTexRelightRect(&terrain->tex, terrain, {32, 0, 65, 33});
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(*terrain->mapMgr.intensityMap.At(x, y), grid[y * 64 + x]) << x << "," << y;
    TrnDestroy(terrain);
}

}  // namespace

}  // namespace TrnDataTest_cpp
