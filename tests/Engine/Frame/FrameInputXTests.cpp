// A real key press and a real click on the game window, on the test process's own X server:
// the window layer queues them, the event context's pass translates them into events, and
// the frame system's handlers deliver them to a frame.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include "Base/Os/OsInput.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrApi.h"
#include "Support/XGameWindow.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"
#include "fakes/FakeGrBackEnd.h"

#include <string>
#include <cmath>
#include <vector>

namespace FrameInputXTests_cpp {

namespace {

struct Got {
    uint32_t msg;
    uint32_t value;  // key, or button
    float x, y;
};
std::vector<Got> g_got;
FrameId g_frame;

uintptr_t TargetProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_KEY_DOWN)
        g_got.push_back({hdr->msgId, static_cast<const FrameKeyMsg*>(data)->key, 0, 0});
    if (hdr->msgId == FRAME_MSG_MOUSE_DOWN) {
        const auto* m = static_cast<const FrameMouseMsg*>(data);
        g_got.push_back({hdr->msgId, m->button, m->x, m->y});
    }
    return FrameCallBaseProc(hdr, data, result);
}

void OnQuit(const EvtMsgHdr*, const void*) {
    FrameShutdownTicks();
}

// The context's start: the frame system with a frame over the whole screen holding the focus.
void OnStart(const EvtMsgHdr*, const void*) {
    FrameStartup(CXGameWindow::Device());
    EvtRegisterHandler(EVENT_QUIT, OnQuit, 0);
    g_frame = FrameCreate(0, 0, 1, TargetProc, nullptr, nullptr);
    FrameSetAnchors(g_frame, {0, 0}, FrameGetScreenSize(), FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    FrameSetFocus(g_frame);
}

const Got* Find(uint32_t msg) {
    for (const Got& g : g_got)
        if (g.msg == msg)
            return &g;
    return nullptr;
}

class FrameInputX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestStartXServer())
            GTEST_SKIP() << "no X server";
    }
    CFakeGrBackEnd m_backEnd;
};

TEST_F(FrameInputX, AKeyAndAClickOnTheGameWindowReachTheFrame) {
    g_got.clear();
    CXGameWindow window;
    ASSERT_TRUE(window.Start("input", 800, 600, OnStart)) << [] {
        uint32_t w, h;
        EvtGetClientSize(&w, &h);
        return std::to_string(w) + " x " + std::to_string(h) + " frame " + std::to_string(g_frame);
    }();

    int x, y;
    uint32_t w, h;
    TestXGeometry(window.Handle(), &x, &y, &w, &h);
    TestXFocus(window.Handle());
    const uint32_t position = 30;  // the A key
    TestXKey(position, true);
    TestXKey(position, false);
    TestXMove(x + 200, y + 150);
    TestXButton(1, true);
    TestXButton(1, false);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return Find(FRAME_MSG_KEY_DOWN) && Find(FRAME_MSG_MOUSE_DOWN); }));

    uint32_t key = OsInputTranslateKey(OsInputKeyMessage(0, position, true, false, false));
    EXPECT_EQ(Find(FRAME_MSG_KEY_DOWN)->value, key);
    const Got* click = Find(FRAME_MSG_MOUSE_DOWN);
    EXPECT_EQ(click->value, 0u);
    // The clicked pixel (200, 150) from the top-left, in frame units from the bottom-left.
    Coord2f screen = FrameGetScreenSize();
    EXPECT_NEAR(click->x, 200.0f / 800 * screen.x, screen.x / 800);
    EXPECT_NEAR(click->y, (600.0f - 150) / 600 * screen.y, screen.y / 600);
}

}  // namespace

}  // namespace FrameInputXTests_cpp
