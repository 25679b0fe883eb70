// The loading screen's snapshot on the OpenGL ES 3 device under the test's X server: a
// writer-made map of rolling hills with one tile texture, loaded and drawn over frames until
// its ground is built, then pictured by the screen's own snapshot operation.
#include "Ui/Loading/LdFrame.h"

#include "AgentView/AvApi.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Gles3/GlTestDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Model/ModelViewStack.h"
#include "MapWriter/MapWriter.h"
#include "MapWriter/TrnWriter.h"
#include "Support/TempFolder.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <vector>

namespace LdSnapshotTest_cpp {

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 1024;
constexpr float kChunk = 3072.0f;
const Coord3f kEye{0.0f, -2600.0f, -1200.0f}, kTarget{0.0f, 600.0f, 0.0f}, kUp{0.0f, 0.0f, -1.0f};

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

class LdSnapshotTest : public GlTestDevice {
protected:
    void SetUp() override {
        GlTestDevice::SetUp();
        if (IsSkipped())
            return;
        MakeDevice(kWidth, kHeight);
        // The agent views the snapshot hides and shows again, without the character client
        // (linked as in the program), whose answers need the mission context made at sign-in.
        m_charQueries = &AvGetCharQueries();
        AvSetCharQueries(nullptr);
        // The tile texture: the writer's 256 × 256 source of coloured blocks.
        const std::vector<std::vector<uint8_t>> levels = TrnWriterTileLevels();
        std::vector<void*> bits;
        for (const auto& level : levels)
            bits.push_back(const_cast<uint8_t*>(level.data()));
        TArray<uint8_t> dds;
        ASSERT_TRUE(GrImageWriteMemory(&dds, u"dds", bits.data(), nullptr, GR_FORMAT_DXT3, {256, 256},
                                       uint32_t(levels.size())));
        ASSERT_TRUE(WriteFile(m_temp.SysSub("tile.dds"), std::vector<uint8_t>(dds.begin(), dds.end())));

        TrnWriterTerrain terrain = TrnWriterMakeTerrain(64, 64, true);
        const float rect[4] = {-kChunk, -kChunk, kChunk, kChunk};
        const uint32_t words[4] = {1, 2, 3, 4};
        CMapWriter writer(MAP_STAGE_BLOAT);
        writer.Header()
            .Params(rect, 1, words, m_temp.Sub(u"hills.map"))
            .Chunk(MAP_CHUNK_TERRAIN, TrnWriterBloated(terrain))
            .Dependencies(MAP_CHUNK_TERRAIN, {m_temp.Sub(u"tile.dds")});
        ASSERT_TRUE(WriteFile(m_temp.SysSub("hills.map"), writer.Bytes()));
        ASSERT_TRUE(MapLoad(m_temp.Sub(u"hills.map").c_str(), nullptr, nullptr));
        ASSERT_NE(MapGet()->terrain, nullptr);
    }
    void TearDown() override {
        if (MapIsCreated())
            MapUnload();
        if (m_charQueries)
            AvSetCharQueries(m_charQueries);
        GlTestDevice::TearDown();
    }

    // The texture reads the map asked for are in.
    static void LoadTextures() {
        for (int i = 0; i < 5000 && (IGrTextureFileGetPendingCount() || IGrTextureGetPendingCount()); ++i) {
            IGrTextureFrameUpdate();
            IoSleep(1);
        }
    }
    // One frame of the map's view as the game draws it, with the snapshot's lens; the back
    // buffer read back as ARGB, rows top to bottom.
    static std::vector<uint32_t> Frame(float elapsed) {
        GrTransIdentity(GR_TRANSFORM_PROJECTION);
        GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.308997f, 48000.0f, float(kWidth) / float(kHeight),
                              GR_PERSPECTIVE_DIAGONAL);
        const float e[3] = {kEye.x, kEye.y, kEye.z}, t[3] = {kTarget.x, kTarget.y, kTarget.z},
                    u[3] = {kUp.x, kUp.y, kUp.z};
        GrTransIdentity(GR_TRANSFORM_VIEW);
        GrTransLookAt(GR_TRANSFORM_VIEW, e, t, u);
        Coord3f direction;
        MapUpdate(elapsed, kEye, kTarget, kUp, &direction);
        ModelViewSet(direction, kEye);
        LoadTextures();
        TArray<HGrModel> models;
        uint32_t clear = 0, colour = 0;
        MapRenderReflection(elapsed, 0, nullptr);
        MapRenderScene(elapsed, &models, nullptr, &clear, &colour);
        GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0xFF000000);
        PostProcRenderScene(&models, nullptr, clear != 0, &colour);
        GrDeviceFlush(nullptr);
        std::vector<uint32_t> argb(size_t{kWidth} * kHeight);
        const uint32_t dims[2] = {kWidth, kHeight};
        EXPECT_TRUE(GrDeviceReadPixels(nullptr, GR_FORMAT_ARGB8888, dims, argb.data()));
        GrDevicePresent(nullptr);
        return argb;
    }
    static std::vector<uint32_t> Texels(HGrTexture texture, Coord2u* dims) {
        void* bits = nullptr;
        uint32_t format = 0xFFFFFFFF;
        IGrTextureGetLevel(IGrTextureFromHandle(texture), 0, &bits, &format, dims);
        EXPECT_EQ(format, GR_FORMAT_ARGB8888);
        if (!bits)
            return {};
        const auto* texels = static_cast<const uint32_t*>(bits);
        return std::vector<uint32_t>(texels, texels + size_t{dims->x} * dims->y);
    }

    CTempFolder m_temp;
    const AvCharQueries* m_charQueries = nullptr;  // the answers in place before the test
};

TEST_F(LdSnapshotTest, TheSnapshotIsTheMapsOwnViewScaledToAPowerOfTwoTexture) {
    Coord2u backBuffer{};
    // A map that has had no camera yet has no view to picture.
    EXPECT_EQ(LdFrameGetOps()->snapshot(&backBuffer), nullptr);

    // The ground is built and installed over frames.
    bool built = false;
    for (int frame = 0; frame < 600 && !built; ++frame) {
        Frame(1.0f / 30.0f);
        built = frame > 0 && !MapGet()->terrain->taskMgr.taskCount;
    }
    ASSERT_TRUE(built);

    HGrTexture snapshot = LdFrameGetOps()->snapshot(&backBuffer);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(std::make_pair(backBuffer.x, backBuffer.y), std::make_pair(kWidth, kHeight));
    Coord2u dims{};
    const std::vector<uint32_t> texels = Texels(snapshot, &dims);
    HandleClose(snapshot);
    EXPECT_EQ(std::make_pair(dims.x, dims.y), std::make_pair(1024u, 1024u));

    // The same view drawn by a frame, read back and scaled, is the same picture; and that
    // picture shows the ground: many colours, most of it not the cleared black.
    const std::vector<uint32_t> frame = Frame(0.0f);
    const std::set<uint32_t> colours(frame.begin(), frame.end());
    EXPECT_GT(colours.size(), 50u);
    EXPECT_GT(std::count_if(frame.begin(), frame.end(), [](uint32_t c) { return (c & 0xFFFFFF) != 0; }),
              ptrdiff_t{kWidth} * kHeight / 4);
    HGrTexture expected = LdSnapshotTexture(frame.data(), {kWidth, kHeight});
    ASSERT_NE(expected, nullptr);
    Coord2u expectedDims{};
    const std::vector<uint32_t> wanted = Texels(expected, &expectedDims);
    HandleClose(expected);
    ASSERT_EQ(wanted.size(), texels.size());
    size_t differ = 0;
    for (size_t i = 0; i < texels.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int(texels[i] >> shift & 0xFF) - int(wanted[i] >> shift & 0xFF)) > 2) {
                ++differ;
                break;
            }
    EXPECT_EQ(differ, 0u);

    // Without a map there is no snapshot: the screen shows the region's picture.
    MapUnload();
    EXPECT_EQ(LdFrameGetOps()->snapshot(&backBuffer), nullptr);
}

}  // namespace

}  // namespace LdSnapshotTest_cpp
