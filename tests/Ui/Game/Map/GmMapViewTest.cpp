// The world map view on the recording back end: chunks streamed around the view (one decode
// an update, a quarter-second fade-in, freed after ten unseen seconds, none once the device
// refuses their material), what each zoom fade draws, the satellite alpha patched from the
// exploration, the footstep trail and the markers.
#include "GmMapTestRows.h"

#include "Base/Rtl/Handle.h"
#include "Const/ConstApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/TestArchive.h"
#include "Ui/Game/Map/GmMapView.h"
#include "fakes/FakeGrBackEnd.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <thread>

namespace GmMapViewTest_cpp {

using namespace GmMapTest;

namespace {

// World 1: 4 x 8 chunks, one parchment and one satellite column of two 256-texel tiles, an
// exploration grid of 64 x 128 cells.
constexpr uint32_t kWorld = 1;
// One cell covers 32 map pixels each way, so the grid spans 2048 x 4096 map pixels: the same
// ground as 4 x 8 chunks of 512.
constexpr Coord2u kDims{64, 128};

// The colour is copied at the moment of the render call, so a later draw that recolours the same
// submodel cannot change a batch already recorded.
struct Drawn {
    HGrModel model;
    uint32_t colour;
};
using Batch = std::vector<Drawn>;

// What the view's callbacks answer from and record into. The callbacks capture nothing, so they
// reach the running test's instance through s_n, which is set only between SetUp and TearDown.
// Tests edit the bits, size and trail directly, and the view reads them through the pointers
// handed out here.
struct Neighbours {
    CBitArray bits;
    Coord2u dims = kDims;
    std::vector<uint16_t> trail;
    uint32_t trailSize[2] = {0, 0};
    std::vector<Batch> batches;
} * s_n;

const GmMapViewOps kOps = {
    .exploredDims = [] { return s_n->dims; },
    .exploredBits = [] { return static_cast<const CBitArray*>(&s_n->bits); },
    .trailGrid =
        [](uint32_t size[2]) {
            size[0] = s_n->trailSize[0];
            size[1] = s_n->trailSize[1];
            return static_cast<const uint16_t*>(s_n->trail.data());
        },
    .render =
        [](uint32_t count, const HGrModel* models) {
            // Each render call becomes one batch, even with a count of zero, so a test can tell
            // "no call" from "an empty call".
            Batch batch;
            for (uint32_t i = 0; i < count; ++i)
                batch.push_back({models[i], Submodel(models[i])->colour});
            s_n->batches.push_back(batch);
        },
};

// Turns the two leading characters of a content path back into the archive's file id. Both must be
// at least 256, or the unsigned subtraction wraps. The first counts ones and the second counts
// steps of 65280: characters (256, 256) give 1, (257, 256) give 2 and (256, 257) give 65281.
uint32_t IdOfPath(const char16_t* path) {
    return (uint32_t{path[0]} - 256) + (uint32_t{path[1]} - 256) * 65280 + 1;
}

// A DXT3 picture whose every block has no alpha and the colour half colour.
std::vector<uint8_t> Dxt3Picture(uint32_t side, uint64_t colour) {
    const Coord2u dims{side, side};
    void** bits = GrImageAlloc(GR_FORMAT_DXT3, dims, 1, nullptr);
    auto* blocks = static_cast<uint8_t*>(bits[0]);
    // A DXT3 block holds 4 x 4 texels in 16 bytes, eight of alpha and then eight of colour. A side
    // of 256 makes 4096 blocks; the side must be a multiple of 4 for the count to come out right.
    for (uint32_t b = 0; b < side * side / 16; ++b) {
        std::memset(blocks + 16 * b, 0, 8);
        std::memcpy(blocks + 16 * b + 8, &colour, 8);
    }
    TArray<uint8_t> sink;
    EXPECT_TRUE(GrImageWriteMemory(&sink, u"satellite.dds", bits, nullptr, GR_FORMAT_DXT3, dims, 1));
    GrImageFree(bits);
    return std::vector<uint8_t>(sink.begin(), sink.end());
}

// A single-colour picture encoded as the bytes of a file, so that the view has to read and decode
// it like any chunk of the archive.
std::vector<uint8_t> Image(uint32_t side, uint32_t argb) {
    const Coord2u dims{side, side};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    std::fill_n(static_cast<uint32_t*>(bits[0]), side * side, argb);
    TArray<uint8_t> sink;
    EXPECT_TRUE(GrImageWriteMemory(&sink, u"chunk.tga", bits, nullptr, GR_FORMAT_ARGB8888, dims, 1));
    GrImageFree(bits);
    return std::vector<uint8_t>(sink.begin(), sink.end());
}

class GmMapViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(m_archive.Open());
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        // The state must be in place before the callbacks are installed, since each of them
        // dereferences s_n.
        s_n = &m_n;
        BitArrayGrowZero(&m_n.bits, kDims.x * kDims.y / 32);
        GmMapViewSetOps(&kOps);
    }
    // The view goes first, while the device, the archive and the callbacks it uses still exist.
    // The callbacks are taken out before s_n is cleared, so none can run on a null pointer.
    void TearDown() override {
        m_view.reset();
        GmMapViewSetOps(nullptr);
        s_n = nullptr;
        HandleClose(m_device);
        GrDevShutdown();
        m_archive.Close();
    }
    // Stores the bytes under the id that the chunk's own path decodes to. Tests call it before the
    // Look that makes the chunk, because that is when the chunk's file is opened.
    void PutChunk(uint32_t x, uint32_t y, const std::vector<uint8_t>& bytes) {
        m_archive.Put(IdOfPath(ConstWorldMapGetChunkFile(kWorld, x, y)), bytes);
    }
    // Replaces any earlier view. Full transparency value 1 keeps the view's overall opacity out of
    // the alphas the tests compare, leaving only the zoom and fade-in.
    CGmMapView& View(uint32_t flags = 0) {
        m_view = std::make_unique<CGmMapView>(kWorld, flags);
        m_view->SetTransparency(1);
        return *m_view;
    }
    // The rectangle is in map pixels, low corner first. Chunks are made by this call itself;
    // decoding them waits for Update.
    void Look(float x0, float y0, float x1, float y1) {
        const float r[4] = {x0, y0, x1, y1};
        m_view->SetViewRect(r);
    }
    // Updates until the archive has every opened chunk's data.
    void Settle() {
        ASSERT_TRUE(WaitFilesIdle(m_view->ChunkCount()));
    }
    // Counts chunks that have a model, not those that merely exist: a chunk still waiting for its
    // file, or whose image was broken, is left out.
    uint32_t Loaded() const {
        uint32_t n = 0;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                if (const GmMapChunk* c = m_view->FindChunk(x, y); c && c->model)
                    ++n;
        return n;
    }
    // Returns the batches of this draw alone. DrawMarker is a separate call, so its batch is not
    // among them.
    std::vector<Batch> Draw() {
        m_n.batches.clear();
        m_view->Draw();
        return m_n.batches;
    }
    // Colour alpha of a model in the last draw; -1 when it was not drawn.
    static int32_t AlphaIn(const std::vector<Batch>& batches, HGrModel model) {
        for (const Batch& b : batches)
            for (const Drawn& d : b)
                if (d.model == model)
                    return static_cast<int32_t>(d.colour >> 24);
        return -1;
    }
    // Sets the bit row by row: cell (10, 64) is bit 64 * 64 + 10 = 4106. The view is not told; a
    // test must call OnExploredChanged afterwards to have the tiles patched.
    void Explore(uint32_t x, uint32_t y) { BitArraySet(&m_n.bits, y * kDims.x + x); }
    // The alpha (half 0) or colour half (1) of the block of the satellite tile at texel (x, y).
    uint64_t BlockHalf(uint32_t tile, uint32_t x, uint32_t y, uint32_t half = 0) {
        // Frames until the tile's queued blits ran (the missing picture first turns into
        // its placeholder, once the file layer has answered: on a busy machine that takes
        // longer than any fixed number of frames).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (IGrTextureGetPendingCount() && std::chrono::steady_clock::now() < deadline) {
            IGrTextureResetModifyCount();
            IGrTextureFrameUpdate();
            if (IGrTextureGetPendingCount())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Reached with blits still pending only when the deadline ran out, so a stuck texture
        // fails the test instead of hanging it.
        EXPECT_EQ(IGrTextureGetPendingCount(), 0u);
        void* bits = nullptr;
        uint32_t format = 0;
        Coord2u dims{};
        IGrTextureGetLevel(IGrTextureFromHandle(m_view->SatelliteTexture(tile)), 0, &bits, &format, &dims);
        EXPECT_EQ(format, uint32_t{GR_FORMAT_DXT3});
        uint64_t alpha = 0;
        // Blocks lie row by row, 16 bytes each. In a tile 256 texels wide, texel (252, 252) is in
        // block 63 * 64 + 63 = 4095, so its alpha starts at byte 65520 and its colour at 65528.
        std::memcpy(&alpha, static_cast<const uint8_t*>(bits) + ((y / 4) * (dims.x / 4) + x / 4) * 16 + 8 * half, 8);
        return alpha;
    }

    CTestArchive m_archive;
    CFakeGrBackEnd m_fake;
    HGrDevice m_device = nullptr;
    Neighbours m_n;
    std::unique_ptr<CGmMapView> m_view;
};

TEST_F(GmMapViewTest, ChunksStreamOneDecodeAnUpdateFadeInAndGoTenSecondsAfterLastSeen) {
    const std::vector<uint8_t> image = Image(64, 0xFF336699);
    PutChunk(0, 0, image);
    PutChunk(1, 0, image);
    PutChunk(2, 0, {1, 2, 3});  // no image
    CGmMapView& view = View();
    // The counts fit the rectangle's size in 512-pixel chunks, rounded up, plus one for a partly
    // covered chunk: 1600 wide gives 4 + 1 columns, 1000 high gives 2 + 1 rows. The next
    // rectangle, 1100 x 400, gives 4 x 2.
    Look(-600, -600, 1000, 400);  // 5 x 3 positions from (-2, -2): only (0..2, 0) lie in the world
    EXPECT_EQ(view.ChunkCount(), 3u) << "no chunk outside the world";
    Look(0, 0, 1100, 400);  // (0..3, 0..1)
    EXPECT_EQ(view.ChunkCount(), 8u);
    Settle();
    // Updates of zero seconds let the view decode without moving its clock, so the fade-in below
    // still starts from nothing.
    view.Update(0);
    EXPECT_EQ(Loaded(), 1u) << "one decode an update";
    view.Update(0);
    EXPECT_EQ(Loaded(), 2u);
    view.Update(0);
    EXPECT_EQ(Loaded(), 2u);
    EXPECT_EQ(view.FindChunk(2, 0)->file, nullptr) << "a broken image closes its file and stays empty";

    const HGrModel fresh = view.FindChunk(1, 0)->model;
    view.SetZoomFade(1);
    EXPECT_EQ(AlphaIn(Draw(), fresh), 0) << "fading in from nothing";
    // Half of the quarter second: 255 * 0.5 is 127.5, cut down to 127.
    view.Update(0.125f);
    EXPECT_EQ(AlphaIn(Draw(), fresh), 127);
    view.Update(0.125f);
    EXPECT_EQ(AlphaIn(Draw(), fresh), 255);

    const float seen = view.Time();
    Look(1536, 3584, 2047, 4095);  // chunk (3, 7) only
    // Look does not move the clock, so this steps 9.5 seconds and the next update brings the total
    // to ten. Both steps are exact in binary, which lets the test probe the limit itself.
    view.Update(10 - (view.Time() - seen) - 0.5f);
    EXPECT_NE(view.FindChunk(0, 0), nullptr);
    view.Update(0.5f);
    EXPECT_EQ(view.FindChunk(0, 0), nullptr) << "freed at exactly ten seconds";
    EXPECT_NE(view.FindChunk(3, 7), nullptr);
}

TEST_F(GmMapViewTest, ARefusedChunkMaterialStopsStreamingForTheViewsLife) {
    PutChunk(0, 0, Image(64, 0xFF00FF00));
    PutChunk(1, 0, Image(64, 0xFF00FF00));
    m_fake.SetCommandStatus(DDI_CMD_PREPARE_MATERIAL, 1);
    CGmMapView& view = View();
    Look(0, 0, 100, 100);
    Settle();
    view.Update(0);
    // The refusal shows only once an update tries to make the first chunk's material; cleared
    // flags are how the view remembers it.
    EXPECT_EQ(view.MaterialFlags(), 0u);
    EXPECT_EQ(view.FindChunk(0, 0)->model, nullptr);
    Look(1024, 0, 1100, 100);
    EXPECT_EQ(view.FindChunk(2, 0), nullptr) << "no new chunk is made";
    // The device accepts materials again, yet nothing loads: the view does not retry after a
    // refusal, even for chunks whose files are ready.
    m_fake.SetCommandStatus(DDI_CMD_PREPARE_MATERIAL, 0);
    view.Update(0);
    EXPECT_EQ(Loaded(), 0u);
}

TEST_F(GmMapViewTest, TheZoomFadeTradesTheSatelliteForChunks) {
    PutChunk(0, 0, Image(64, 0xFF808080));
    CGmMapView& view = View(GM_MAP_VIEW_ANIMATED);
    Look(0, 0, 300, 300);
    Settle();
    view.Update(0);
    // One second is well past the quarter-second fade-in, so the alphas below depend on the zoom
    // alone.
    view.Update(1);
    const HGrModel chunk = view.FindChunk(0, 0)->model;
    ASSERT_NE(chunk, nullptr);
    struct Case {
        float zoom;
        int32_t chunk, satellite;
        uint32_t marker;
    };
    // An alpha of -1 means the layer is not drawn at all. At zoom 0.5 the satellite has 0.5 * 255,
    // cut to 127, while the chunks have 0.8409 * 255, cut to 214.
    const Case cases[] = {
        {0.0f, -1, 255, 1},
        {1.0f, 255, -1, 0},
        {0.5f, 214, 127, 1},  // chunks at the fourth root: 0.84
    };
    view.SetMarkers(1, {100, 100}, {200, 200});
    for (const Case& c : cases) {
        view.SetZoomFade(c.zoom);
        const std::vector<Batch> batches = Draw();
        EXPECT_EQ(AlphaIn(batches, chunk), c.chunk) << c.zoom;
        EXPECT_EQ(AlphaIn(batches, view.SatelliteModel()), c.satellite) << c.zoom;
        EXPECT_EQ(AlphaIn(batches, view.ParchmentModel()), 255) << c.zoom;
        EXPECT_EQ(AlphaIn(batches, view.EdgeFadeModel()), 255) << c.zoom;
        EXPECT_EQ(view.MarkerToDraw(), c.marker) << c.zoom;
    }
    EXPECT_FATAL(view.SetZoomFade(1.5f), "amount >= 0.0f && amount <= 1.0f");
    EXPECT_FATAL(view.SetTransparency(-0.1f), "m_transparency >= 0.0f && m_transparency <= 1.0f");
}

TEST_F(GmMapViewTest, ExplorationPatchesPowerOfTwoPiecesOfTheTilesItTouches) {
    // Each tile gets a different colour, so the checks below can tell that a patch kept the right
    // tile's picture.
    constexpr uint64_t kColour = 0x0123456789ABCDEFu;
    for (uint32_t tile = 0; tile < 2; ++tile)
        m_archive.Put(IdOfPath(ConstWorldMapGetSatelliteFile(kWorld, 0, tile)), Dxt3Picture(256, kColour + tile));
    CGmMapView& view = View();
    EXPECT_EQ(BlockHalf(0, 0, 0), 0u) << "nothing explored yet";
    struct Case {
        const char* what;
        uint32_t cellX, cellY;
        std::vector<GmMapPatchPiece> pieces;
    };
    // Eight map pixels a texel; a cell is one 4 x 4 block; 16 texels of margin.
    const Case cases[] = {
        {"top-left corner cell", 0, 0, {{0, 0, 0, 32, 32}}},
        {"bottom-right corner cell, moved back to the mosaic's end", 63, 127, {{1, 224, 224, 32, 32}}},
        {"astride the tiles' border", 10, 64, {{0, 24, 240, 64, 16}, {1, 24, 0, 64, 32}}},
        {"rounded up past its tile: clipped to it", 0, 62, {{0, 0, 232, 32, 24}, {1, 0, 0, 32, 16}}},
    };
    for (const Case& c : cases) {
        Explore(c.cellX, c.cellY);
        const float rect[4] = {32.0f * c.cellX, 32.0f * c.cellY, 32.0f * (c.cellX + 1), 32.0f * (c.cellY + 1)};
        view.OnExploredChanged(rect);
        EXPECT_EQ(view.LastPieces(), c.pieces) << c.what;
    }
    // The corner cell alone: a quarter everywhere; its right neighbour fades 3, 2, 1, 0 across.
    EXPECT_EQ(BlockHalf(0, 0, 0), 0x3333333333333333u);
    // Each row of four texels is 16 bits with the leftmost texel in the lowest four, so 0x0123
    // reads 3, 2, 1, 0 from left to right.
    EXPECT_EQ(BlockHalf(0, 4, 0), 0x0123012301230123u);
    EXPECT_EQ(BlockHalf(0, 8, 0), 0u);
    EXPECT_EQ(BlockHalf(0, 0, 0, 1), kColour) << "the picture's colour is kept";
    EXPECT_EQ(BlockHalf(1, 252, 252, 1), kColour + 1);
    EXPECT_EQ(BlockHalf(1, 252, 252), 0x3333333333333333u);
    EXPECT_EQ(GmMapBlockAlpha(0x1FF), ~uint64_t{0}) << "fully explored";

    CLogCapture log;
    // 32 cells cover only 1024 of the world's 2048 map pixels. The pieces of the previous call
    // must be gone too, not just left unapplied.
    m_n.dims = {32, 128};
    const float rect[4] = {0, 0, 32, 32};
    view.OnExploredChanged(rect);
    EXPECT_TRUE(view.LastPieces().empty()) << "a grid that does not fit the world patches nothing";
    EXPECT_EQ(log.Take(2).size(), 1u);
}

// A cell's neighbourhood is the nine bits around it, row by row; cells off the grid and
// bits past the array's end count as unexplored. Rows of 37 cells straddle the words.
TEST(GmMapExplored, NeighboursAreTheNineBitsAroundACell) {
    const Coord2u dims{37, 9};
    // 37 * 9 = 333 bits need 11 words. Eight words hold 256 bits and end inside row 6, after its
    // cell 33, so the rest of that row and rows 7 and 8 lie past the array.
    for (const uint32_t words : {11u, 8u}) {  // the whole grid, and an array cut short
        CBitArray bits;
        BitArrayGrowZero(&bits, words);
        uint32_t seed = 5;
        for (uint32_t w = 0; w < words; ++w)
            bits[w] = seed = seed * 1664525u + 1013904223u;
        auto explored = [&](int32_t x, int32_t y) -> uint32_t {
            if (x < 0 || y < 0 || x >= int32_t(dims.x) || y >= int32_t(dims.y))
                return 0;
            const uint32_t bit = uint32_t(y) * dims.x + uint32_t(x);
            return bit / 32 < words ? bits[bit / 32] >> (bit % 32) & 1 : 0;
        };
        // The loops run one cell beyond the grid on every side, where part of the neighbourhood is
        // still inside.
        for (int32_t y = -1; y <= int32_t(dims.y); ++y)
            for (int32_t x = -1; x <= int32_t(dims.x); ++x) {
                uint32_t expected = 0;
                // Bit 0 is the upper left neighbour, bit 4 the cell itself and bit 8 the lower
                // right one.
                for (int32_t i = 0; i < 9; ++i)
                    expected |= explored(x + i % 3 - 1, y + i / 3 - 1) << i;
                ASSERT_EQ(GmMapGetExploredNeighbours(&bits, dims, x, y), expected)
                    << "cell " << x << ", " << y << " of " << words << " words";
            }
    }
}

TEST_F(GmMapViewTest, MarkerZeroFadesNearThePlayerOnlyFullyZoomedIn) {
    CGmMapView& view = View();
    const uint32_t mapRect[4] = {0, 0, 400, 400};
    view.SetMapRect(mapRect);
    view.SetPlayerPosition(100, 100);
    Look(0, 0, 400, 400);
    struct Case {
        float distance, zoom;
        uint32_t alpha;
    };
    // The alphas fit a straight ramp over 36 map pixels from the player: 9 / 36 * 255 is 63.75,
    // cut to 63, 18 gives 127, and 37 is capped at 255.
    const Case cases[] = {{0, 1, 0}, {9, 1, 63}, {18, 1, 127}, {37, 1, 255}};
    for (const Case& c : cases) {
        view.SetMarkers(3, {100 + c.distance, 100}, {kInf, kInf});
        view.SetZoomFade(c.zoom);
        Draw();
        // Draws the view first and then drops its batches, so the one batch counted below is the
        // marker's own.
        m_n.batches.clear();
        view.DrawMarker();
        ASSERT_EQ(m_n.batches.size(), 1u) << c.distance;
        EXPECT_EQ(m_n.batches[0][0].model, view.Marker(0).model);
        EXPECT_EQ(m_n.batches[0][0].colour >> 24, c.alpha) << c.distance << " at zoom " << c.zoom;
    }
    view.SetZoomFade(0.5f);
    Draw();
    EXPECT_EQ(view.MarkerToDraw(), 1u) << "below full zoom the satellite pass picks marker 1";
    // Marker 1 turns once in 16 s; none drawn without a position.
    view.SetMarkers(4, {kInf, kInf}, {200, 200});
    // Four of sixteen seconds is a quarter turn, and the angle runs downwards: 2 pi less pi / 2 is
    // 1.5 pi.
    view.Update(4);
    EXPECT_NEAR(view.Marker(1).angle, 1.5f * std::numbers::pi_v<float>, 1e-4f);
    // At full zoom marker 0 would be chosen, but it has no position now, so marker 1 takes its
    // place.
    view.SetZoomFade(1);
    Draw();
    EXPECT_EQ(view.MarkerToDraw(), 1u);
    view.ClearMarkers();
    m_n.batches.clear();
    view.DrawMarker();
    EXPECT_TRUE(m_n.batches.empty());
}

TEST_F(GmMapViewTest, TheTrailIsRebuiltOnlyInANewCell) {
    CGmMapView& view = View();
    // 24 map pixels across two cells make 12 a cell. Rows count up from the bottom edge, so the
    // player at y 2023 is in row 0.
    const uint32_t mapRect[4] = {1000, 2000, 1024, 2024};
    view.SetMapRect(mapRect);
    m_n.trailSize[0] = 2;
    m_n.trailSize[1] = 2;
    // A mark packs its place in the cell as six bits of x and then six of y, and zero means no
    // mark. The value 63 reaches the cell's very edge: the point lands on x = 1000 + 24 and y =
    // 2024 - 12.
    m_n.trail = {0, uint16_t(63 | 63 << 6), 0, 0};  // cell (1, 0) at its far corner
    view.ShowTrail(true);
    view.SetPlayerPosition(1001, 2023);  // cell (0, 0)
    Look(0, 0, 100, 100);
    Draw();
    ASSERT_EQ(view.TrailPoints().Count(), 1u);
    EXPECT_EQ(view.TrailPoints()[0].x, 1000.0f + 2 * 1152 / 96.0f);
    EXPECT_EQ(view.TrailPoints()[0].y, 2024.0f - 1152 / 96.0f);
    // All four cells now hold marks, but the view keeps its one point until the player enters
    // another cell; x 1005 is still in column 0, while 1013 is in column 1.
    m_n.trail = {1, 1, 1, 1};
    view.SetPlayerPosition(1005, 2020);  // still cell (0, 0)
    EXPECT_EQ(AlphaIn(Draw(), view.TrailModel()), 255) << "drawn at the zoom fade's grey";
    EXPECT_EQ(view.TrailPoints().Count(), 1u);
    view.SetPlayerPosition(1013, 2020);  // cell (1, 0)
    Draw();
    EXPECT_EQ(view.TrailPoints().Count(), 4u);
    view.ShowTrail(false);
    EXPECT_EQ(AlphaIn(Draw(), view.TrailModel()), -1);
}

}  // namespace

}  // namespace GmMapViewTest_cpp
