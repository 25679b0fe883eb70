#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrFrame.h"

#include "Base/Rtl/Exe/FileTestSupport.h"
#include "Engine/Gr/GrDevFixture.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTexFile.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <vector>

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

}  // namespace
