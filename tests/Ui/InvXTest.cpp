// A bag page driven through the test's own X server: a real press on an item's slot, the
// pointer moved over another slot and released there. The slot broadcasts the move request;
// answered as the game view answers it, the item module's move reaches the test game server,
// whose records scripted the bag and the item.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "GamePeer/GamePeer.h"
#include "GmUiTest.h"
#include "Item/Cli/ItCliApi.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"
#include "Support/XGameWindow.h"
#include "Support/XServer.h"
#include "UiXGameTest.h"
#include "Support/XTestInput.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/UiIcon.h"
#include "fakes/FakeGrBackEnd.h"
#include "UiTest.h"

namespace InvXTest_cpp {

namespace {

constexpr uint32_t kItem = 50, kBag = 70;

struct XRun {
    FrameId page = 0;
    std::vector<GmViewMoveRequest> moves;
    std::vector<std::vector<uint32_t>> sent;
};
XRun* g_run;

bool OnServer(const void* record, void*) {
    g_run->sent.push_back(GmUiTestRecordWords(record));
    return true;
}

// The page's parent, which answers the move request as the game view does.
uintptr_t HolderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_ITEM_MOVE_REQUEST);
    if (hdr->msgId != UI_MSG_ITEM_MOVE_REQUEST)
        return FrameCallBaseProc(hdr, data, result);
    const auto& move = *static_cast<const GmViewMoveRequest*>(data);
    g_run->moves.push_back(move);
    ItemCliMoveItem(move.item, move.bag, move.slot);
    return 0;
}

void OnStart(const EvtMsgHdr*, const void*) {
    UiXGameTest::StartGame(ItCliMsgRegister, OnServer);
    // The player's inventory: bag 70 of six slots in bag slot 0, the item in its slot 0.
    UiXGameTest::Serve("words 323 7 0;words 352 30 0x100 3 0 0 0 0 0 10 4030 1;words 318 7 1 0 70 6 30;"
                       "words 352 50 0x100 11 0 0 0 0 0 10 4050 1;words 317 7 50 70 0");
    const FrameId holder = FrameCreate(0, 0, 1, HolderProc, nullptr, nullptr);
    FrameSetAnchors(holder, {0, 0}, FrameGetScreenSize(), FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    g_run->page = FrameCreate(holder, 0, 0, InvBagProc, nullptr, nullptr);
    FrameSetRect(g_run->page, Coord2f{100, 200}, Coord2f{211, 106});
}

class InvX : public UiXGameTest {
protected:
    void SetUp() override {
        UiXGameTest::SetUp();
        g_run = &m_run;
    }
    void TearDown() override {
        UiXGameTest::TearDown();
        g_run = nullptr;
    }

    XRun m_run;
};

TEST_F(InvX, ARealDragMovesTheItemToAnotherSlot) {
    CXGameWindow window;
    ASSERT_TRUE(window.Start("inventory", 800, 600, OnStart));
    Settle();
    const FrameId from = FrameGetChild(m_run.page, INV_BAG_CHILD_FIRST_SLOT);
    const FrameId to = FrameGetChild(m_run.page, INV_BAG_CHILD_FIRST_SLOT + 4);
    ASSERT_NE(from, 0u);
    ASSERT_NE(to, 0u);
    ASSERT_NO_FATAL_FAILURE(Drag(window, from, to));
    ASSERT_TRUE(CXGameWindow::PassUntil([this] { return !m_run.moves.empty(); }));
    EXPECT_EQ(m_run.moves.size(), 1u);
    EXPECT_EQ(m_run.moves[0].item, kItem);
    EXPECT_EQ(m_run.moves[0].slot, 4u);
    ASSERT_TRUE(m_loop.Deliver());
    EXPECT_EQ(m_run.sent, (std::vector<std::vector<uint32_t>>{{114, kItem, kBag, 4}}));
}

}  // namespace

}  // namespace InvXTest_cpp
