#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrFrame.h"

#include "Base/Rtl/Exe/FileTestSupport.h"
#include "Engine/Gr/GrDevFixture.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTexFile.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <vector>

namespace FrameCursorTests_cpp {

namespace {

std::vector<uintptr_t> g_shown;

uintptr_t ListenProc(const FrameMsgHdr* hdr, void* data, void*) {
    if (hdr->msgId == FRAME_MSG_CURSOR_SHOWN)
        g_shown.push_back(reinterpret_cast<uintptr_t>(data));
    return 0;
}

class FrameCursorTest : public GrDevTest {
protected:
    void SetUp() override {
        GrDevTest::SetUp();
        g_shown.clear();
        m_fake.SetAdapterCaps(GR_INTERFACE_GLES3, 0x40);
        m_device = Create();
        FrCursorSetDevice(m_device, 0);
        FrameStartup();
    }
    void TearDown() override {
        FrameShutdown();
        FrameReleaseIds();
        FrCursorSetDevice(nullptr, 0);
        GrDevTest::TearDown();
        EXPECT_EQ(IGrTextureFileGetPendingCount(), 0u);
        EXPECT_TRUE(FileTestDir::WaitIdle());
    }
    // The cursor the device was given by the tick's update: texture id and hot spot; 0s when
    // nothing was set.
    DdiCmdSetCursor Shown() {
        FrCursorUpdate();
        GrDeviceFlush(m_device);
        std::vector<FakeGrRecord> records = m_fake.Records(DDI_CMD_SET_CURSOR);
        m_fake.Clear();
        return records.empty() ? DdiCmdSetCursor{} : records.back().As<DdiCmdSetCursor>();
    }
    static Frame* F(FrameId id) { return FrameFromId(id); }

    HGrDevice m_device = nullptr;
    CLogCapture m_log;
};

TEST_F(FrameCursorTest, HidesAndShowsAreCounted) {
    FrameId listener = FrameCreate(0, 0, 1, ListenProc, nullptr, nullptr);
    FrameRegisterBroadcast(listener, FRAME_MSG_CURSOR_SHOWN);
    EXPECT_NE(Shown().textureId, 0u);
    FrameShowCursor(0);
    FrameShowCursor(0);
    EXPECT_EQ(GrDevFromHandle(m_device)->m_cursor, nullptr);  // the hide took the cursor away
    Shown();
    EXPECT_EQ(Shown().textureId, 0u);  // hidden: the update sets nothing
    FrameShowCursor(1);
    EXPECT_FALSE(FrameIsCursorShown());
    FrameShowCursor(1);
    EXPECT_TRUE(FrameIsCursorShown());
    EXPECT_EQ(g_shown, (std::vector<uintptr_t>{0, 1}));
    EXPECT_NE(Shown().textureId, 0u);  // shown again: the art is set anew
    EXPECT_NE(GrDevFromHandle(m_device)->m_cursor, nullptr);
}

TEST_F(FrameCursorTest, OwnersNonclientAreaAndStandardCursorsChooseTheArt) {
    DdiCmdSetCursor arrow = Shown();
    ASSERT_NE(arrow.textureId, 0u);
    EXPECT_EQ(arrow.hotSpotX, 0);
    FrameId parent = FrameCreate(0, 0, 1, ListenProc, nullptr, nullptr);
    FrameId child = FrameCreate(parent, 0, 1, ListenProc, nullptr, nullptr);
    FrameId copier = FrameCreate(0, 0, 2, ListenProc, nullptr, nullptr);
    FrameSetCursor(copier, FRAME_CURSOR_SIZE_WE);  // copies the arrow that cursor 2 still is
    FrameSetStandardCursorArt(FRAME_CURSOR_SIZE_WE, u"size-we.tga", {7, 9});
    FrameSetCursorArt(parent, u"own.tga", {3, 4});  // owner at once
    struct Step {
        FrameId owner;    // hovered frame, 0 for none
        uint32_t nonclient;
        int32_t hotX, hotY;
    };
    const Step steps[] = {
        {parent, 0, 3, 4},
        {child, 0, 0, 0},                      // no cursor of its own: the arrow, not the parent's
        {0, FRAME_CURSOR_SIZE_WE, 7, 9},       // on a resize edge nothing is hovered
        {parent, FRAME_CURSOR_SIZE_WE, 3, 4},  // back inside
        {copier, FRAME_CURSOR_SIZE_WE, 0, 0},  // kept its earlier copy of cursor 2
    };
    for (const Step& step : steps) {
        FrCursorSetNonclient(step.nonclient);
        FrCursorSetOwner(step.owner ? F(step.owner) : nullptr);
        DdiCmdSetCursor shown = Shown();
        EXPECT_NE(shown.textureId, 0u);
        EXPECT_EQ(shown.hotSpotX, step.hotX);
        EXPECT_EQ(shown.hotSpotY, step.hotY);
    }
    EXPECT_FATAL(FrCursorSetNonclient(FRAME_CURSORS), "cursor < arrsize(s_sysArt)");
    FrameClearCursor(copier);  // the owner keeps the arrow
    EXPECT_EQ(Shown().hotSpotX, 0);
    FrCursorSetNonclient(0);
}

TEST_F(FrameCursorTest, AFrameSystemStartedAgainShowsTheArrowWhateverTheLastOneLeft) {
    FrameShowCursor(0);
    FrCursorSetNonclient(FRAME_CURSOR_SIZE_WE);
    FrameShutdown();
    FrameStartup();
    EXPECT_TRUE(FrameIsCursorShown());
    EXPECT_EQ(FrCursorGetNonclient(), 0u);
    DdiCmdSetCursor arrow = Shown();
    EXPECT_NE(arrow.textureId, 0u);
    EXPECT_EQ(arrow.hotSpotX, 0);
}

// Where the centre of the art's texel (x, y from the top-left) lands, in normalised device
// coordinates, through the software model's world slot and the view its move captured.
Coord2f TexelOnScreen(uint32_t x, uint32_t y) {
    float pixel = FrameGetPixelSize();
    const float local[3] = {(static_cast<float>(x) + 0.5f) * pixel, (31.5f - static_cast<float>(y)) * pixel, 0};
    float world[3], ndc[2];
    GrMatrixTransformPoint(world, *IGrModelGetWorldMatrix(IGrModelFromHandle(FrCursorGetSoftwareModel()), 0), local);
    GrTransPointToView(ndc, world);
    return {ndc[0], ndc[1]};
}

TEST_F(FrameCursorTest, WithoutAHardwareCursorTheArtIsAQuadOnTheMousePoint) {
    FrameShutdown();
    m_fake.SetAdapterCaps(GR_INTERFACE_GLES3, 0);
    FrameStartup();
    ASSERT_TRUE(FrCursorIsSoftware());
    HGrModel model = FrCursorGetSoftwareModel();
    ASSERT_NE(model, nullptr);
    FrameId own = FrameCreate(0, 0, 1, ListenProc, nullptr, nullptr);
    const float halfPixel = FrameGetPixelSize() / FrameGetScreenSize().x;  // NDC across half a pixel
    struct Case {
        Coord2f mouse;
        bool ownArt;  // the frame's art with hot spot (3, 4), else the arrow's (0, 0)
    };
    for (const Case& c : {Case{{0.25f, 0.5f}, false}, Case{{0.75f, 0.125f}, true}, Case{{0.5f, 0.5f}, false}}) {
        FrCursorSetOwner(c.ownArt ? F(own) : nullptr);
        if (c.ownArt)
            FrameSetCursorArt(own, u"own.tga", {3, 4});
        FrCursorMouseMove(c.mouse);
        Coord2f hot = c.ownArt ? TexelOnScreen(3, 4) : TexelOnScreen(0, 0);
        EXPECT_NEAR(hot.x, c.mouse.x * 2 - 1, 1e-4f);
        EXPECT_NEAR(hot.y, c.mouse.y * 2 - 1, 1e-4f);
        // The next texel to the right lies a pixel further.
        Coord2f next = c.ownArt ? TexelOnScreen(4, 4) : TexelOnScreen(1, 0);
        EXPECT_NEAR(next.x - hot.x, 2 * halfPixel, 1e-4f);
    }
    // Drawn after the frames while shown; the hardware cursor is never set.
    auto draws = [&] {
        m_fake.Clear();
        FrCursorDraw(m_device);
        GrDeviceFlush(m_device);
        return m_fake.Records(DDI_CMD_BATCH_DRAW_GEOSET).size();
    };
    EXPECT_EQ(draws(), 1u);
    FrameShowCursor(0);
    EXPECT_EQ(draws(), 0u);
    FrameShowCursor(1);
    EXPECT_EQ(draws(), 1u);
    EXPECT_EQ(Shown().textureId, 0u);
    EXPECT_TRUE(g_shown.empty());  // a software cursor's count changes only
}

}  // namespace

}  // namespace FrameCursorTests_cpp
