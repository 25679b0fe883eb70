// The chat window as the game view makes it: what Enter sends to the test game server on
// each tab, the history, the tab keys, the stored state, the tabs a player cannot use, and
// the log's reuse of its oldest line, its filters and its whisper links.
#include "GmUiTest.h"

#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/OsInput.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmChatLog.h"
#include "Ui/Game/GmPerson.h"
#include "Ui/Game/GmView.h"

namespace GmChatWindowTest_cpp {

namespace {

constexpr uint32_t kGmChatWindowMap = 11;
// Preferences are stored without scheduling a save (the fixture runs no event context).
const GmChatOps kOps{[](uint32_t pref, uint32_t value) { PrefStoreValue(pref, value, false); },
                     [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); }};

class GmChatWindowTest : public GmUiTest {
protected:
    void SetUp() override {
        GmUiTest::SetUp();
        SetMap(kGmChatWindowMap, 2);
        CtChatShutdown();  // the input's history and half-typed texts start empty
        CtChatEditSetReady();
        GmChatSetOps(&kOps);
    }
    void TearDown() override {
        if (m_game)
            FrameDestroy(m_game);
        m_game = 0;
        CtChatShutdown();
        CtChatEditClearReady();
        GmChatSetOps(nullptr);
        GmUiTest::TearDown();
    }
    void Enter(uint32_t observer = 0) {
        EnterGame(kGmChatWindowMap, MISSION_MAP_OUTPOST, observer);
        ASSERT_NE(Chat(), 0u);
        // The HUD customisation shows the chat as its window preference says: shown here.
        GmViewChildShow(View(), GM_VIEW_CHILD_CHAT, true, GM_VIEW_HIDE_CUSTOMIZATION);
        Tick();
        Sent();
    }
    FrameId Chat() const { return ViewChild(GM_VIEW_CHILD_CHAT); }
    FrameId Input(int32_t code) const { return FrameGetChild(Chat(), code); }
    FrameId Tabs() const { return Input(GM_CHAT_CHILD_TABS); }
    // A key typed into an input (which takes the focus first).
    void KeyIn(int32_t code, uint32_t key, uint32_t modifiers = 0) {
        FrameSetFocus(Input(code));
        ASSERT_EQ(FrameGetFocus(), Input(code));
        Key(key, modifiers);
        KeyUp(key, modifiers);
    }
    void Type(const char16_t* text, int32_t code = GM_CHAT_CHILD_MESSAGE) { CtlEditSetText(Input(code), text); }
    std::u16string Text(int32_t code = GM_CHAT_CHILD_MESSAGE) {
        char16_t buffer[128] = {};
        CtlEditGetText(Input(code), 128, buffer);
        return buffer;
    }
    void Tab(uint32_t tab) {
        FrameSendMsg(Tabs(), CTL_PAGE_MSG_SELECT_PAGE, reinterpret_cast<void*>(uintptr_t{tab}), nullptr);
        FrameNotifyParent(Tabs(), CTL_PAGE_NOTIFY_SELECTED, reinterpret_cast<void*>(uintptr_t{tab}), nullptr);
    }
    uint32_t CurrentTab() {
        uintptr_t page = 0;
        FrameSendMsg(Tabs(), CTL_PAGE_MSG_GET_PAGE, nullptr, &page);
        return static_cast<uint32_t>(page);
    }
    bool TabEnabled(uint32_t tab) {
        uintptr_t enabled = 0;
        FrameSendMsg(Tabs(), CTL_PAGE_MSG_IS_PAGE_ENABLED, reinterpret_cast<void*>(uintptr_t{tab}), &enabled);
        return enabled != 0;
    }
    bool Closed() {
        uintptr_t closed = 0;
        FrameSendMsg(Chat(), GM_CHAT_MSG_IS_CLOSED, nullptr, &closed);
        return closed != 0;
    }
    // The texts of the chat messages (100) that reached the server since the last call.
    std::vector<std::u16string> SaidTexts() {
        std::vector<std::u16string> texts;
        for (const std::vector<uint32_t>& record : Sent()) {
            if (record[0] != COMM_MSG_SAY)
                continue;
            // The text follows the id and the agent, two UTF-16 units a word.
            const size_t units = (record.size() - 2) * 2;
            std::vector<char16_t> text(units + 1, 0);
            memcpy(text.data(), record.data() + 2, units * sizeof(char16_t));
            texts.emplace_back(text.data());
        }
        return texts;
    }
};

TEST_F(GmChatWindowTest, EnterSendsTheComposedTextOfTheTabAndUpRecallsIt) {
    Enter();
    FrameSendMsg(Chat(), GM_CHAT_MSG_OPEN, nullptr, nullptr);
    struct Case {
        uint32_t tab;
        const char16_t* name;
        const char16_t* typed;
        std::vector<std::u16string> said;
    };
    const Case cases[] = {
        {2, u"", u"hello", {u"@hello"}},
        {3, u"", u"#hi", {u"#hi"}},
        {5, u"Ann", u"hi", {u"\"Ann,hi"}},
        {3, u"", u"   ", {}},  // spaces only: not sent, but kept in the history
    };
    for (const Case& c : cases) {
        Tab(c.tab);
        ASSERT_EQ(CurrentTab(), c.tab);
        Type(c.name, GM_CHAT_CHILD_NAME);
        Type(c.typed);
        KeyIn(GM_CHAT_CHILD_MESSAGE, OS_KEY_ENTER);
        EXPECT_EQ(SaidTexts(), c.said) << c.tab;
        EXPECT_EQ(Text(), u"") << "Enter empties the input";
    }
    KeyIn(GM_CHAT_CHILD_MESSAGE, OS_KEY_UP);
    EXPECT_EQ(Text(), u"   ");
    KeyIn(GM_CHAT_CHILD_MESSAGE, OS_KEY_UP);
    EXPECT_EQ(Text(), u"hi");
    KeyIn(GM_CHAT_CHILD_MESSAGE, OS_KEY_DOWN);
    EXPECT_EQ(Text(), u"   ");
}

TEST_F(GmChatWindowTest, ShiftAndATabKeySwitchTabsOnlyInAnEmptyInput) {
    Enter();
    FrameSendMsg(Chat(), GM_CHAT_MSG_OPEN, nullptr, nullptr);
    Tab(3);
    Type(u"x");
    KeyIn(GM_CHAT_CHILD_MESSAGE, OsKeyFromVirtualKey('4'), 4);
    EXPECT_EQ(CurrentTab(), 3u);
    Type(u"");
    KeyIn(GM_CHAT_CHILD_MESSAGE, OsKeyFromVirtualKey('4'), 4);
    EXPECT_EQ(CurrentTab(), 4u);
    KeyIn(GM_CHAT_CHILD_MESSAGE, OsKeyFromVirtualKey('3'), 0);  // without Shift: typed, no switch
    EXPECT_EQ(CurrentTab(), 4u);
}

TEST_F(GmChatWindowTest, TheStoredStateAboveQuickStartsClosedAndTheTabsFollowTheGameState) {
    struct Case {
        uint32_t storedState;
        bool closed;
    };
    for (const Case& c : {Case{1, false}, Case{2, false}, Case{3, true}, Case{7, true}}) {
        kOps.prefSetValue(PREF_VALUE_CHAT_STATE, c.storedState);
        Enter();
        EXPECT_EQ(Closed(), c.closed) << c.storedState;
        LeaveGame();
    }
    // Leaving the guild disables the guild tabs.
    Enter();
    ASSERT_TRUE(TabEnabled(0));
    FrameBroadcast(UI_MSG_GUILD_CLEARED, nullptr, nullptr);
    EXPECT_FALSE(TabEnabled(1));
    EXPECT_FALSE(TabEnabled(2));
    EXPECT_TRUE(TabEnabled(0));
    LeaveGame();
    // An observer cannot speak near others or trade.
    kOps.prefSetValue(PREF_VALUE_CHAT_TAB, 0);
    Enter(1);
    EXPECT_FALSE(TabEnabled(0));
    EXPECT_FALSE(TabEnabled(4));
    EXPECT_TRUE(TabEnabled(3));
    EXPECT_NE(CurrentTab(), 0u);
}

TEST_F(GmChatWindowTest, TheLogReusesItsOldestLineHidesFilteredChannelsAndOpensWhispers) {
    Enter();
    const FrameId list = GmChatLogGetList(Input(GM_CHAT_CHILD_LOG));
    ASSERT_NE(list, 0u);
    for (uint32_t i = 0; i < CHAT_LOG_SIZE + 1; ++i) {
        UiMsgChatLine line{i == CHAT_LOG_SIZE ? 12u : 3u, TextEncodeId(4)};  // "Second" in the test's strings
        FrameBroadcast(UI_MSG_CHAT_LINE, &line, nullptr);
    }

    FrameId first = 0, last = 0;
    int32_t firstCode = -1, lastCode = -1;
    CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, &firstCode);
    CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_LAST, 0, &last, &lastCode);
    EXPECT_EQ(firstCode, 1) << "the 513th line took the oldest item";
    EXPECT_EQ(lastCode, 0);
    EXPECT_EQ(FrameGetUserData(last), 12u);
    ServeTexts();
    Tick();
    // Hiding channel 12 hides its line, also after the chat opens.
    kOps.prefSetFlag(PREF_FLAG_CHAT_HIDE_CHANNEL_12, 1);
    FrameSendMsg(Chat(), GM_CHAT_MSG_OPEN, nullptr, nullptr);
    EXPECT_FALSE(FrameIsShown(last));
    EXPECT_TRUE(FrameIsShown(first));
    kOps.prefSetFlag(PREF_FLAG_CHAT_HIDE_CHANNEL_12, 0);
    EXPECT_TRUE(FrameIsShown(last));
    // A clicked sender's name opens a whisper to that name.
    FrameNotifyParent(Input(GM_CHAT_CHILD_LOG), GMCHATLOG_NOTIFY_NAME, const_cast<char16_t*>(u"Bo Dee (3)"), nullptr);
    EXPECT_EQ(CurrentTab(), CHAT_TAB_WHISPER);
    EXPECT_EQ(Text(GM_CHAT_CHILD_NAME), u"Bo Dee");
}

TEST_F(GmChatWindowTest, TheAnnouncementWindowScrollsTheTextItWasGiven) {
    const char16_t* coded = TextEncodeId(4);
    const FrameId window = Make(GmAnnouncementProc, coded, 0, {0, 0}, {300, 200});
    const FrameId view = FrameGetChild(window, 0);
    ASSERT_NE(view, 0u);
    TArray<char16_t> text;
    CtlTextMlGetCodedText(CtlViewGetPage(view), &text);
    EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(coded));
}

}  // namespace

}  // namespace GmChatWindowTest_cpp
