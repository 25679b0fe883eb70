#include "UiXGameTest.h"

#include <cmath>
#include <sstream>

#include "Base/Rtl/Handle.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgChannel.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"
#include "Ui/UiIcon.h"
#include "UiTest.h"

namespace {

GamePeerLoopback* s_uiXGameLoop = nullptr;

void UiXGameOnQuit(const EvtMsgHdr*, const void*) {
    FrameShutdownTicks();
}

}  // namespace

void UiXGameTest::SetUp() {
    if (!TestStartXServer())
        GTEST_SKIP() << "no X server";
    UiTestStartServices();
    m_archive = m_withContent ? UiTestOpenContentArchive(m_folder) : UiTestOpenArchive(m_folder);
    ASSERT_NE(m_archive, nullptr);
    s_uiXGameLoop = &m_loop;
}

void UiXGameTest::TearDown() {
    AgentSetConnection(nullptr);
    m_loop.Close();
    GamePeerUnregisterMirror();
    MsgChannelShutdown();
    s_uiXGameLoop = nullptr;
    HandleCloseSafe(m_archive);
    UiIconShutdown();  // the icons the windows drew
    UiTestStopServices();
}

void UiXGameTest::StartGame(void (*registerModule)(), bool (*onServer)(const void* record, void* param)) {
    FrameStartup(CXGameWindow::Device());
    EvtRegisterHandler(EVENT_QUIT, UiXGameOnQuit, 0);
    // The game channel with the module's messages, mirrored on the server's side.
    MsgChannelShutdown();
    registerModule();
    GameMsgRegisterRest();
    GamePeerRegisterMirror(onServer);
    static const uint8_t kKey[MSG_KEY_BYTES] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};
    ASSERT_NE(s_uiXGameLoop, nullptr);
    ASSERT_TRUE(s_uiXGameLoop->Open(kKey));
    AgentSetConnection(s_uiXGameLoop->client);
}

void UiXGameTest::Serve(const std::string& steps) {
    ASSERT_NE(s_uiXGameLoop, nullptr);
    std::istringstream all(steps);
    for (std::string step; std::getline(all, step, ';');) {
        std::istringstream in(step);
        std::string what;
        uint32_t id = 0;
        in >> what >> id;
        const MsgSendDef* def = GamePeerFindDef(false, id);
        ASSERT_NE(def, nullptr) << step;
        EXPECT_TRUE(s_uiXGameLoop->Play(GamePeerFullRecord(*def, in))) << step;
    }
}

void UiXGameTest::PointAt(const CXGameWindow& window, FrameId frame, int dx) {
    FrameRect r{};
    FrameGetOuterRect(frame, &r);
    PointAtScreen(window, Coord2f{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}, dx);
}

void UiXGameTest::PointAtScreen(const CXGameWindow& window, Coord2f at, int dx) {
    int x = 0, y = 0;
    uint32_t width = 0, height = 0;
    TestXGeometry(window.Handle(), &x, &y, &width, &height);
    const Coord2f screen = FrameGetScreenSize();
    // To the nearest pixel: a point made of fractions (a share of a frame's size) that lands
    // a hair below a pixel's edge is still that pixel.
    TestXMove(x + static_cast<int>(std::lround(at.x / screen.x * static_cast<float>(width))) + dx,
              y + static_cast<int>(std::lround((1 - at.y / screen.y) * static_cast<float>(height))));
}

float UiXGameTest::UnitsPerPixel(const CXGameWindow& window) {
    int x = 0, y = 0;
    uint32_t width = 0, height = 0;
    TestXGeometry(window.Handle(), &x, &y, &width, &height);
    return FrameGetScreenSize().x / static_cast<float>(width);
}

void UiXGameTest::Settle() {
    for (int i = 0; i < 20; ++i)
        CXGameWindow::Pass();
}

void UiXGameTest::Drag(const CXGameWindow& window, FrameId from, FrameId to) {
    // Each step waits for what its X event does in the frame system: the server delivers on
    // its own time, which no count of passes covers in every build.
    PointAt(window, from);
    ASSERT_TRUE(CXGameWindow::PassUntil([from] { return FrameIsAncestor(from, FrameGetHovered()); }));
    TestXButton(1, true);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return FrameIsMouseButtonDown(0); }));
    PointAt(window, from, 8);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return FrMouseIsDragging(); }));
    // The release drops where the last move left the pointer: the server keeps their order.
    PointAt(window, to);
    TestXButton(1, false);
    ASSERT_TRUE(CXGameWindow::PassUntil([] { return !FrMouseIsDragging() && !FrameIsMouseButtonDown(0); }));
}
