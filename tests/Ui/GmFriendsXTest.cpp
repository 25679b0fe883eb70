// The friends list and the district chooser driven through the test's own X server: real
// key presses and clicks on the game window reach the frames through the window layer and
// the event context. A name typed into the add box with Enter asks for the friend; another
// district chosen from the chooser's drop list (after the counts it asks for arrive) is
// confirmed with the message box's Yes and travelled to.
// gtest before Xlib: Xlib's macros clash with gtest's names.
#include <gtest/gtest.h>

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Friend/FriendApi.h"
#include "Net/Cli/GcApi.h"
#include "Support/XGameWindow.h"
#include "Support/XServer.h"
#include "Support/XTestInput.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Game/Friends/GmFriends.h"
#include "Ui/UiDistrict.h"
#include "Ui/UiGame.h"
#include "Ui/UiOps.h"
#include "UiTest.h"
#include "fakes/FakeGrBackEnd.h"

#include <string>
#include <vector>

namespace GmFriendsXTest_cpp {

namespace {

std::vector<std::string> g_requests;
FrameId g_frame;
bool g_district;
EvtContext* g_context;

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

const FriendOps kFriendOps{
    [](uint32_t msgId, void* data) { FrameBroadcast(msgId, data, nullptr); },
    [](const char16_t* characterName, const char16_t* friendName, uint32_t category) {
        g_requests.push_back("add " + Narrow(characterName) + "/" + Narrow(friendName) + " " +
                             std::to_string(category));
    },
    [](const uint8_t*, const char16_t*, uint32_t) {},
    [](const uint8_t*, const char16_t*) {},
    [](uint32_t) {},
    [](bool) {},
    [](uint32_t, const char16_t*) {},
};

// The chooser's holder records the travels it broadcasts.
uintptr_t HolderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_TRAVEL_DISTRICT) {
        const auto& d = *static_cast<const UiMsgTravelDistrict*>(data);
        g_requests.push_back("travel " + std::to_string(d.mapId) + " " + std::to_string(d.territory) + " " +
                             std::to_string(d.language) + " " + std::to_string(d.district));
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

void GmFriendsXOnQuit(const EvtMsgHdr*, const void*) {
    if (g_district) {
        UiDistrictCountsDestroy();
    }
    FrameShutdownTicks();
}

void GmFriendsXOnStart(const EvtMsgHdr*, const void*) {
    FrameStartup(CXGameWindow::Device());
    g_context = EventContextGetActive();
    UiTestTextUseStringFiles();
    EvtRegisterHandler(EVENT_QUIT, GmFriendsXOnQuit, 0);
    const FrameId holder = FrameCreate(0, 0, 1, HolderProc, nullptr, nullptr);
    FrameSetAnchors(holder, {0, 0}, FrameGetScreenSize(), FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    const Coord2f screen = FrameGetScreenSize();
    if (g_district) {
        UiDistrictCountsCreate();
        FrameRegisterBroadcast(holder, UI_MSG_TRAVEL_DISTRICT);
        g_frame = FrameCreate(holder, UI_CTL_DISTRICT_STYLE_TRAVEL, 0, UiCtlDistrictProc, nullptr, nullptr);
        FrameSetRect(g_frame, Coord2f{screen.x / 4, screen.y / 2}, Coord2f{screen.x / 3, screen.y / 20});
        UiCtlDistrictRecord here{11, 0, 0, 1};
        FrameSendMsg(g_frame, UI_CTL_DISTRICT_MSG_SET_DISTRICT, &here, nullptr);
    } else {
        g_frame = FrameCreate(holder, 0, 0, GmFriendsListProc, nullptr, nullptr);
        FrameSetRect(g_frame, Coord2f{screen.x / 4, screen.y / 8}, Coord2f{screen.x / 2, screen.y * 3 / 4});
    }
}

// Key positions (X key code - 8) of the test's typing.
constexpr uint32_t KEY_A = 30, KEY_L = 38, KEY_ENTER = 28;

void Press(uint32_t position) {
    TestXKey(position, true);
    TestXKey(position, false);
}

class GmFriendsX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestStartXServer())
            GTEST_SKIP() << "no X server";
        g_requests.clear();
        m_archive = UiTestOpenContentArchive(m_folder);
        ASSERT_NE(m_archive, nullptr);
        FriendSetOps(&kFriendOps);
        FriendClear();
        GmFriendsSetExpanded(GM_FRIENDS_EXPANDED_ALL);
        m_ops = *UiDefaultOps();
        m_ops.isLoggedIn = [] { return true; };
        m_ops.requestDistrictCounts = [](uint32_t, uint32_t key, uint32_t key2) {
            g_requests.push_back("counts " + std::to_string(key) + " " + std::to_string(key2));
        };
        UiSetOps(&m_ops);
    }
    void TearDown() override {
        UiSetOps(nullptr);
        FriendSetOps(nullptr);
        HandleCloseSafe(m_archive);
    }
    // Passes until the request list holds what is expected.
    static bool Asked(const std::vector<std::string>& want) {
        return CXGameWindow::PassUntil([&] { return g_requests == want; });
    }

    CFakeGrBackEnd m_backEnd;
    CTempFolder m_folder;
    HArchive m_archive = nullptr;
    UiOps m_ops{};
};

TEST_F(GmFriendsX, ANameTypedIntoTheAddBoxWithEnterAsksForTheFriend) {
    g_district = false;
    CXGameWindow window;
    ASSERT_TRUE(window.Start("friends", 800, 600, GmFriendsXOnStart));
    const FrameId page = CtlViewGetPage(FrameGetChild(g_frame, GM_FRIENDS_LIST_CHILD_VIEW));
    const FrameId box =
        FrameGetChild(CtlFrameListGetItemFrameId(page, GM_FRIENDS_ITEM_GROUP_FIRST), GM_FRIENDS_GROUP_CHILD_ADD_FRIEND);
    ASSERT_NE(box, 0u);
    ASSERT_TRUE(CXGameWindow::PassUntil([&] { return FrameIsVisible(box); }));
    TestXFocus(window.Handle());
    window.ClickOn(box);
    ASSERT_TRUE(CXGameWindow::PassUntil([&] { return FrameHasFocus(box); }));
    Press(KEY_A);
    Press(KEY_L);
    Press(KEY_ENTER);
    EXPECT_TRUE(Asked({"add Al/Al 1"})) << (g_requests.empty() ? "" : g_requests.back());
    EXPECT_FALSE(FrameIsEnabled(box));
}

TEST_F(GmFriendsX, AnotherDistrictFromTheDropListIsConfirmedAndTravelledTo) {
    g_district = true;
    CXGameWindow window;
    ASSERT_TRUE(window.Start("district", 800, 600, GmFriendsXOnStart));
    const FrameId list = FrameGetChild(g_frame, UI_CTL_DISTRICT_CHILD_LIST);
    TestXFocus(window.Handle());
    // Without counts the press asks for them; their answer opens the list.
    window.ClickOn(list);
    ASSERT_TRUE(Asked({"counts 11 0"}));
    GcDistrictCountsRecord answer{};
    answer.request[1] = 11;
    for (uint32_t& c : answer.counts)
        c = 3;
    // The answer comes as the connection layer posts it, into the window's context.
    ASSERT_TRUE(EvtPost(g_context, 0, GC_EVENT_DISTRICT_COUNTS, &answer, sizeof(answer)));
    ASSERT_TRUE(CXGameWindow::PassUntil([&] { return CtlDropListIsOpen(list); }));
    // A numbered row below the box (the drop-down lies over the box, with the selected row
    // on it), once a layout pass has given the drop-down its place.
    const FrameId drop = FrameGetChild(list, CTL_DROPLIST_CHILD_LIST);
    FrameRect d{};
    ASSERT_TRUE(CXGameWindow::PassUntil([&] {
        FrameGetInnerRect(drop, &d);
        return FrameIsVisible(drop) && d.y1 > d.y0;
    }));
    uintptr_t rows = 0;
    FrameSendMsg(list, CTL_DROPLIST_MSG_GET_COUNT, &rows, nullptr);
    ASSERT_EQ(rows, 6u);  // any, 1 to 3, international, more
    const float row = (d.y1 - d.y0) / static_cast<float>(rows);
    int x = 0, y = 0;
    uint32_t w = 0, h = 0;
    TestXGeometry(window.Handle(), &x, &y, &w, &h);
    const Coord2f screen = FrameGetScreenSize();
    const float px = (d.x0 + 20) / screen.x * static_cast<float>(w);
    const float py = (1 - (d.y1 - row * 3.5f) / screen.y) * static_cast<float>(h);
    TestXMove(x + static_cast<int>(px), y + static_cast<int>(py));
    ASSERT_TRUE(CXGameWindow::PassUntil([&] { return FrameIsAncestor(drop, FrameGetHovered()); }));
    TestXButton(1, true);
    TestXButton(1, false);
    FrameId box = 0, yes = 0;
    ASSERT_TRUE(CXGameWindow::PassUntil([&] { return (box = FrameGetChild(g_frame, UI_CTL_DISTRICT_CHILD_CONFIRM)) != 0; }));
    // Its Yes takes the click once the box is laid out and shown.
    ASSERT_TRUE(CXGameWindow::PassUntil([&] {
        yes = FrameGetChild(box, DLG_MSG_CHILD_YES);
        if (!yes || !FrameIsVisible(yes) || !FrameIsEnabledInTree(yes))
            return false;
        FrameRect r{};
        FrameGetOuterRect(yes, &r);
        return r.x1 > r.x0 && r.y1 > r.y0;
    }));
    // The chosen row is shown while the question is open.
    uintptr_t pair[2] = {0, 0};
    FrameSendMsg(list, CTL_DROPLIST_MSG_GET_SELECTION, &pair[0], nullptr);
    FrameSendMsg(list, CTL_DROPLIST_MSG_GET_ITEM_DATA, pair, nullptr);
    int32_t territory = 0, language = 0;
    uint32_t kind = 0, number = 0;
    UiCtlDistrictEntryUnpack(static_cast<uint32_t>(pair[1]), &territory, &language, &kind, &number);
    ASSERT_EQ(kind, DISTRICT_ENTRY_INSTANCE);
    EXPECT_NE(number, 1u) << "the current district asks nothing";
    EXPECT_FALSE(FrameIsEnabled(list));
    window.ClickOn(yes);
    EXPECT_TRUE(Asked({"counts 11 0", "travel 11 0 0 " + std::to_string(number)}));
}

}  // namespace

}  // namespace GmFriendsXTest_cpp
