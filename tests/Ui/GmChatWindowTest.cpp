// The chat window as the game view makes it: what Enter sends to the test game server on
// each tab, the history, the tab keys, the stored state, the tabs a player cannot use, and
// the log's reuse of its oldest line (a reader scrolled up keeping the lines in view), its
// filters, its whisper links (a player's line shows its sender as a link that a click
// follows), template links in a player's words, the fade of a line while the chat is
// closed, and the lines written again when timestamps are switched.
#include "GmUiTest.h"
#include "UiTestWords.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/AcctTemplate.h"
#include "Char/Cli/ChCliChat.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmChatLog.h"
#include "Ui/Game/GmPerson.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Templates/TemplatesCode.h"
#include "AgentView/AvSelect.h"

namespace GmChatWindowTest_cpp {

namespace {

constexpr uint32_t kGmChatWindowMap = 11;
// Preferences are stored without scheduling a save (the fixture runs no event context).
const GmChatOps kOps{[](uint32_t pref, uint32_t value) { PrefStoreValue(pref, value, false); },
                     [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); }};

class GmChatWindowTest : public GmUiTest {
protected:
    GmChatWindowTest() { m_withContent = true; }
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
    // The chat at its place with the interface's own strings, open, so that its lines take
    // clicks.
    void EnterOpen() {
        LoadForms();
        UiTestTextUseStringFiles();
        Enter();
        FrameSendMsg(Chat(), GM_CHAT_MSG_OPEN, nullptr, nullptr);
    }
    // The code of a skill template of profession 2, as players paste it.
    static std::u16string SkillCode() {
        AccountTemplateDataSkill skill{};
        skill.profPrimary = 2;
        char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
        AccountCliTemplateSkillToCode(&skill, code);
        return code;
    }
    // The server's step of a player's words (92), which a line's sender step follows.
    static std::string SaidStep(const std::u16string& words) {
        const std::u16string said = TextEncode(8, TEXT_PARAM_LIT1, words.c_str(), TEXT_PARAM_END);
        return "words 92" + UiTestTextWords(said, (uint32_t(said.size()) + 1) / 2);
    }
    // The anchor of a line's text other than the sender's name: the first one the pointer finds
    // going along the text's rows.
    static FrameId OtherAnchor(FrameId text, FrameId sender) {
        FrameRect r{};
        FrameGetOuterRect(text, &r);
        for (float y = r.y1 - 2; y > r.y0; y -= 4) {
            for (float x = r.x0 + 1; x < r.x1; x += 3) {
                Move(x, y);
                const FrameId hovered = FrameGetHovered();
                if (hovered && hovered != sender && FrameGetChildCode(hovered) == CTL_TEXTML_CHILD_ANCHOR)
                    return hovered;
            }
        }
        return 0;
    }
    static Coord2f CentreOf(FrameId frame) {
        FrameRect r{};
        FrameGetOuterRect(frame, &r);
        return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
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

// A line of the log: its frame, its text control's coded text, whether it has expired.
struct GmChatLogLineSeen {
    FrameId frame;
    std::u16string coded;
};
GmChatLogLineSeen LogLine(FrameId list, int32_t code) {
    const FrameId item = CtlFrameListGetItemFrameId(list, code);
    TArray<char16_t> text;
    CtlTextMlGetCodedText(FrameGetChild(item, 0), &text);
    return {item, text.Count() ? std::u16string(text.Ptr()) : std::u16string()};
}
bool LogLineExpired(FrameId item) {
    uintptr_t expired = 0;
    FrameSendMsg(item, GMCHATLOG_ITEM_MSG_IS_EXPIRED, nullptr, &expired);
    return expired != 0;
}

TEST_F(GmChatWindowTest, WhileClosedALineStaysItsTimeThenFadesAndOpeningTheChatShowsItAgain) {
    Enter();
    FrameSendMsg(Chat(), GM_CHAT_MSG_CLOSE, nullptr, nullptr);
    ASSERT_TRUE(Closed());
    const FrameId list = GmChatLogGetList(Input(GM_CHAT_CHILD_LOG));
    UiMsgChatLine line{3, TextEncodeId(4)};
    FrameBroadcast(UI_MSG_CHAT_LINE, &line, nullptr);
    ServeTexts();
    const FrameId item = LogLine(list, 0).frame;
    ASSERT_NE(item, 0u);
    // {milliseconds since the line came, opacity, expired}, ticked in 100 ms steps.
    struct Case {
        uint32_t ms;
        float opacity;
        bool expired;
    };
    const Case cases[] = {{100, 1.0f, false}, {18400, 1.0f, false}, {18600, 0.96f, true},
                          {19800, 0.5f, true}, {21100, 0.0f, true}};
    uint32_t now = 0;
    for (const Case& c : cases) {
        for (; now < c.ms; now += 100)
            Tick(100);
        EXPECT_NEAR(FrameGetOpacity(item), c.opacity, 0.1f) << c.ms;  // a tick is 0.04
        EXPECT_EQ(LogLineExpired(item), c.expired) << c.ms;
    }
    // Opened, the chat shows every line opaque; closed again, the expired line goes.
    FrameSendMsg(Chat(), GM_CHAT_MSG_OPEN, nullptr, nullptr);
    Tick();
    EXPECT_TRUE(FrameIsShown(item));
    EXPECT_FLOAT_EQ(FrameGetOpacity(item), 1.0f);
    FrameSendMsg(Chat(), GM_CHAT_MSG_CLOSE, nullptr, nullptr);
    Tick();
    EXPECT_FALSE(FrameIsShown(item));
}

TEST_F(GmChatWindowTest, ANewLineOverAFullLogLeavesTheLinesOfAScrolledUpReaderWhereTheyStand) {
    LoadForms();  // the chat window at its size, so that the log scrolls
    Enter();
    FrameSendMsg(Chat(), GM_CHAT_MSG_OPEN, nullptr, nullptr);
    const FrameId log = Input(GM_CHAT_CHILD_LOG), view = FrameGetChild(log, 0), list = GmChatLogGetList(log);
    for (uint32_t i = 0; i < CHAT_LOG_SIZE; ++i) {
        UiMsgChatLine line{3, TextEncodeId(4)};
        FrameBroadcast(UI_MSG_CHAT_LINE, &line, nullptr);
    }
    ServeTexts();
    Tick();
    Tick();
    CtlScrollData scroll{};
    CtlViewGetScrollV(view, &scroll);
    ASSERT_GT(scroll.pageSize, 0);
    ASSERT_GT(scroll.rangeMax, 4 * scroll.pageSize) << "a log longer than its view";
    // Where line 300 stands on the screen.
    const FrameId watched = CtlFrameListGetItemFrameId(list, 300);
    const auto seen = [&] {
        FrameRect rect{};
        FrameGetOuterRect(watched, &rect);
        CtlViewGetScrollV(view, &scroll);
        return std::lround(rect.y0);
    };
    FrameRect watchedRect{};
    FrameGetOuterRect(watched, &watchedRect);
    const long lineHeight = std::lround(watchedRect.y1 - watchedRect.y0);
    ASSERT_GT(lineHeight, 0);
    struct Case {
        const char* reader;
        int32_t position;  // scrolled to; -1: the end
        bool linesStay;
    };
    const Case cases[] = {{"scrolled up", 0, true}, {"at the end", -1, false}};
    for (const Case& c : cases) {
        CtlViewGetScrollV(view, &scroll);
        const int32_t at = c.position < 0 ? scroll.rangeMax + 1 : scroll.rangeMax / 2;
        CtlViewSetScrollPosV(view, at);
        Tick();
        const long before = seen();
        UiMsgChatLine line{3, TextEncodeId(4)};
        FrameBroadcast(UI_MSG_CHAT_LINE, &line, nullptr);
        ServeTexts();
        Tick();
        Tick();
        if (c.linesStay) {
            EXPECT_EQ(seen(), before) << c.reader;
        } else {
            // The view follows the new line: every line moves on by one.
            EXPECT_EQ(std::labs(seen() - before), lineHeight) << c.reader;
            EXPECT_GE(scroll.position, scroll.rangeMax - scroll.pageSize) << c.reader;
        }
    }
}

TEST_F(GmChatWindowTest, SwitchingTimestampsWritesEveryStoredLineAgainIntoItsOwnItem) {
    // The chat module's store of lines, which the log writes again (its event handler
    // stays unregistered: the fixture runs no event context).
    static CtOps ops;
    ops = *CtGetOps();
    ops.eventRegister = [](bool) {};
    CtSetOps(&ops);
    struct ChatStore {
        ChatStore() { CtChatInit(); }
        ~ChatStore() {
            CtChatShutdown();
            CtSetOps(nullptr);
        }
    } store;
    Enter();
    const FrameId list = GmChatLogGetList(Input(GM_CHAT_CHILD_LOG));
    // Two more lines than the log holds: the oldest items carry the newest lines.
    std::vector<std::u16string> texts;
    for (uint32_t i = 0; i < CHAT_LOG_SIZE + 2; ++i) {
        const std::string digits = "line " + std::to_string(i);
        const std::u16string literal(digits.begin(), digits.end());
        texts.push_back(TextEncode(8, TEXT_PARAM_LIT1, literal.c_str(), TEXT_PARAM_END));
        // As the root does: the chat module keeps the line, the log shows it.
        CtChatLogAdd(texts.back().c_str(), 3);
        UiMsgChatLine line{3, texts.back().c_str()};
        FrameBroadcast(UI_MSG_CHAT_LINE, &line, nullptr);
    }
    const std::u16string stamp = TextEncodeId(100270);  // the time's text leads the line
    const auto endsWith = [](const std::u16string& s, const std::u16string& end) {
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    };
    // Item code k holds line k + 512 for k < 2, else line k.
    const auto lineOf = [&](int32_t code) { return texts[code < 2 ? code + CHAT_LOG_SIZE : code]; };
    for (const uint32_t timestamps : {1u, 0u}) {
        kOps.prefSetFlag(PREF_FLAG_CHAT_TIMESTAMPS, timestamps);
        for (const int32_t code : {0, 1, 2, 300, int32_t{CHAT_LOG_SIZE} - 1}) {
            const std::u16string coded = LogLine(list, code).coded;
            EXPECT_TRUE(endsWith(coded, lineOf(code))) << "item " << code << " timestamps " << timestamps;
            EXPECT_EQ(coded.compare(0, stamp.size(), stamp) == 0, timestamps == 1)
                << "item " << code << " timestamps " << timestamps;
        }
    }
}

TEST_F(GmChatWindowTest, APlayersLineShowsItsSenderAsALinkAndAClickOnTheNameOpensAWhisper) {
    LoadForms();  // the chat window at its place, so that its lines take clicks
    UiTestTextUseStringFiles();  // the line's texts from the interface's own strings
    Enter();
    FrameSendMsg(Chat(), GM_CHAT_MSG_OPEN, nullptr, nullptr);
    const FrameId list = GmChatLogGetList(Input(GM_CHAT_CHILD_LOG));
    const std::u16string name = TextEncode(8, TEXT_PARAM_LIT1, u"Tam", TEXT_PARAM_END);
    const std::u16string said = TextEncode(8, TEXT_PARAM_LIT1, u"hello", TEXT_PARAM_END);
    CharUiChatNamedLine line{3, said.c_str(), name.c_str(), 0, 0};
    FrameBroadcast(UI_MSG_CHAT_NAMED_LINE, &line, nullptr);
    Tick();
    ServeTexts();
    Tick();
    const FrameId text = FrameGetChild(LogLine(list, 0).frame, 0);
    ASSERT_TRUE(FrameIsShown(LogLine(list, 0).frame));
    EXPECT_EQ(Strings(text), (std::vector<std::u16string>{u": ", u"hello"}));  // the words quoted
    const FrameId sender = FrameGetChild(text, CTL_TEXTML_CHILD_ANCHOR);
    ASSERT_NE(sender, 0u);
    EXPECT_EQ(Strings(sender), (std::vector<std::u16string>{u"Tam"}));
    FrameRect at{};
    FrameGetOuterRect(sender, &at);
    Click((at.x0 + at.x1) / 2, (at.y0 + at.y1) / 2);
    Tick();
    EXPECT_EQ(CurrentTab(), CHAT_TAB_WHISPER);
    EXPECT_EQ(Text(GM_CHAT_CHILD_NAME), u"Tam");
    // With timestamps the line, written again, leads with its time in brackets.
    kOps.prefSetFlag(PREF_FLAG_CHAT_TIMESTAMPS, 1);
    const std::u16string coded = TextEncode(1643, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_CODED2, said.c_str(),
                                            TEXT_PARAM_END);
    const GmChatLogLine again{coded.c_str(), 3, TimeGetFileTime()};
    FrameSendMsg(LogLine(list, 0).frame, GMCHATLOG_ITEM_MSG_SET_LINE, const_cast<GmChatLogLine*>(&again), nullptr);
    Tick();
    ServeTexts();
    Tick();
    const std::vector<std::u16string> stamped = Strings(text);
    ASSERT_EQ(stamped.size(), 4u);  // the time in its own colour, the space, the text
    // "[h:mm]" or "[h:mm am]" by the locale's clock.
    ASSERT_GE(stamped[0].size(), 6u);
    EXPECT_EQ(stamped[0].front(), u'[');
    EXPECT_EQ(stamped[0].back(), u']');
    EXPECT_NE(stamped[0].find(u':'), std::u16string::npos);
    EXPECT_EQ(stamped[1], u" ");
    EXPECT_EQ(stamped[2], u": ");
    EXPECT_EQ(stamped[3], u"hello");
    kOps.prefSetFlag(PREF_FLAG_CHAT_TIMESTAMPS, 0);
}

// A player's words in every kind of line a player's text comes in (from an agent, from a
// name, to a player, a team line, an incoming whisper) are quoted by the line's text, so
// the template code in brackets among them becomes a link: the disclaimer and the build's
// name between the brackets.
TEST_F(GmChatWindowTest, ATemplateCodeInAPlayersWordsBecomesALinkInEveryKindOfPlayersLine) {
    EnterOpen();  // the lines' texts from the interface's own strings
    const std::u16string words = u"try [Fire build;" + SkillCode() + u"] now";
    const std::string saidStep = SaidStep(words);
    const std::u16string tam = TextEncode(8, TEXT_PARAM_LIT1, u"Tam", TEXT_PARAM_END);
    Serve("words 88 78 41 0 0 0 0" + UiTestTextWords(u"Rin", 2));
    struct Case {
        const char* line;
        std::string steps;  // empty: the whisper, added by the chat module
    };
    const Case cases[] = {
        {"from an agent (94)", saidStep + ";words 94 41 0" + UiTestTextWords(tam, 4)},
        {"from a name (95)", saidStep + ";words 95 0" + UiTestTextWords(u"Tam", 16)},
        {"to a player (96)", saidStep + ";msg 96 78 0"},
        {"to a player's team (96)", saidStep + ";msg 96 78 1"},
        {"a whisper", ""},
    };
    const FrameId list = GmChatLogGetList(Input(GM_CHAT_CHILD_LOG));
    int32_t item = 0;
    for (const Case& c : cases) {
        if (c.steps.empty())
            CommCliChatAddCoded(COMM_TYPE_WHISPER, TextEncode(CHAT_TEXT_WHISPER, TEXT_PARAM_LIT1, u"Tam",
                                                              TEXT_PARAM_LIT2, words.c_str(), TEXT_PARAM_END));
        else
            Serve(c.steps);
        Tick();
        ServeTexts();
        Tick();
        const FrameId line = CtlFrameListGetItemFrameId(list, item++);
        ASSERT_NE(line, 0u) << c.line;
        char16_t link[64] = {};
        CtlTextMlGetAnchorText(FrameGetChild(line, 0), 2, link, 64);
        // A link wrapped over two rows joins its pieces without the space at the break.
        std::u16string joined = link;
        std::erase(joined, u' ');
        EXPECT_EQ(joined, u"[Skilltemplate:Firebuild]") << c.line;
    }
}

// A click on a template link in a player's words opens the game view's template code dialog
// of the link's kind with the link's code and the build's name.
TEST_F(GmChatWindowTest, AClickOnATemplateLinkOpensTheCodeDialogWithItsCodeAndName) {
    EnterOpen();
    const std::u16string code = SkillCode();
    Serve(SaidStep(u"try [Fire build;" + code + u"]") + ";words 95 0" + UiTestTextWords(u"Tam", 16));
    Tick();
    ServeTexts();
    Tick();
    const FrameId codeDialog = GmViewTemplatesDialog(1);  // the skills' code dialog
    ASSERT_EQ(DialogGetFrame(View(), codeDialog), 0u);
    const FrameId text = FrameGetChild(LogLine(GmChatLogGetList(Input(GM_CHAT_CHILD_LOG)), 0).frame, 0);
    const FrameId link = OtherAnchor(text, FrameGetChild(text, CTL_TEXTML_CHILD_ANCHOR));
    ASSERT_NE(link, 0u);
    const Coord2f at = CentreOf(link);
    Click(at.x, at.y);
    Tick();
    const FrameId dialog = DialogGetFrame(View(), codeDialog);
    ASSERT_NE(dialog, 0u);
    char16_t shown[300] = {};
    CtlEditGetText(FrameGetChild(dialog, TEMPLATES_CODE_CHILD_CODE), 300, shown);
    EXPECT_EQ(std::u16string(shown), code);
    ServeTexts();
    Tick();
    char16_t name[64] = {};
    CtlEditGetText(FrameGetChild(dialog, TEMPLATES_CODE_CHILD_NAME), 64, name);
    EXPECT_EQ(std::u16string(name), u"Fire build");
    EXPECT_NE(CurrentTab(), CHAT_TAB_WHISPER) << "no whisper opened";
}

// A double click on the sender's name makes the sender's character the target and leaves
// the input; a single click opens a whisper to them.
TEST_F(GmChatWindowTest, ADoubleClickOnTheSendersNameTargetsTheirCharacterInsteadOfWhispering) {
    LoadForms();
    UiTestTextUseStringFiles();
    StartAgentViews();
    EnterGame(kGmChatWindowMap, MISSION_MAP_OUTPOST, 0, 0,
              OwnCharacter() + ";" + PlayerCharacter(41, 78, u"Tam", 300, 100));
    GmViewChildShow(View(), GM_VIEW_CHILD_CHAT, true, GM_VIEW_HIDE_CUSTOMIZATION);
    Tick();
    FrameSendMsg(Chat(), GM_CHAT_MSG_OPEN, nullptr, nullptr);
    Serve(SaidStep(u"hello") + ";words 95 0" + UiTestTextWords(u"Tam", 16));
    Tick();
    ServeTexts();
    Tick();
    const FrameId text = FrameGetChild(LogLine(GmChatLogGetList(Input(GM_CHAT_CHILD_LOG)), 0).frame, 0);
    const FrameId sender = FrameGetChild(text, CTL_TEXTML_CHILD_ANCHOR);
    ASSERT_NE(sender, 0u);
    FrameSetFocus(Input(GM_CHAT_CHILD_MESSAGE));
    const Coord2f at = CentreOf(sender);
    Down(at.x, at.y, 0, 1, 1);
    Up(at.x, at.y);
    Tick();
    EXPECT_EQ(AvSelectGetManualTarget(), 41u);
    EXPECT_EQ(FrameGetFocus(), 0u);
    EXPECT_NE(CurrentTab(), CHAT_TAB_WHISPER);
}

// A character the chat's rules refuse on the channel puts the warning label beside the
// input, with the rule's text; a text the rules take removes it.
TEST_F(GmChatWindowTest, ARefusedCharacterShowsTheWarningLabelBesideTheInputUntilTheTextIsFixed) {
    EnterOpen();
    constexpr int32_t kWarning = 0x1000000;
    const FrameId message = Input(GM_CHAT_CHILD_MESSAGE);
    const auto type = [&](const char16_t* text) {
        Type(text);
        FrameNotifyParent(message, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        Tick();
        ServeTexts();
        Tick();
    };
    type(u"hi \u4E2D");  // an ideograph, outside the scripts of the district's language group
    const FrameId label = FrameGetChild(message, kWarning);
    ASSERT_NE(label, 0u);
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(label, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncodeId(714)));
    FrameRect box{}, beside{};
    FrameGetOuterRect(message, &box);
    FrameGetOuterRect(label, &beside);
    EXPECT_GT(beside.x1 - beside.x0, 0.0f);
    EXPECT_LE(beside.x1 - beside.x0, 400.0f);
    // The chat stands in the screen's lower left: the label to the input's right, above it.
    EXPECT_GE(beside.x0, box.x1 - 0.5f);
    EXPECT_GE(beside.y0, box.y1 - 0.5f);
    type(u"hi");
    EXPECT_EQ(FrameGetChild(message, kWarning), 0u);
}

// The whisper name is the game's auto-complete field: the names the chat module offers pop
// up, in the game's list, under the letters typed.
TEST_F(GmChatWindowTest, TheWhisperNameOffersTheChatModulesNamesInTheGamesList) {
    EnterOpen();
    CtChatEditAddWhisperName(u"Tamsin Reed");
    Tick();
    Tab(CHAT_TAB_WHISPER);
    const FrameId name = Input(GM_CHAT_CHILD_NAME);
    ASSERT_TRUE(FrameHasClass(name, UiCtlEditBoxProc)) << "the game edit skin";
    FrameSetFocus(name);
    Type(u"Ta", GM_CHAT_CHILD_NAME);
    FrameNotifyParent(name, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    Tick();
    const FrameId list = FrameGetChild(name, CTL_EDIT_AUTO_CHILD_LIST);
    ASSERT_NE(list, 0u) << "no name offered";
    EXPECT_TRUE(FrameHasClass(list, UiCtlAutoCompleteListProc));
}

// The map's own rule, as the mission client reads it from the map table, lifts the
// district's character rule on the public channels.
TEST_F(GmChatWindowTest, AMapThatLiftsTheCharacterRuleTakesAnyScriptOnThePublicChannels) {
    struct Case {
        const char* what;
        uint32_t kind, flags;
        bool warned;
    };
    const Case cases[] = {
        {"an outpost of kind 2", 2, 0, true},
        {"a map of kind 4", 4, 0, false},
        {"an outpost with the game maps' flag", 2, 0x40000, true},
    };
    EnterOpen();
    const FrameId message = Input(GM_CHAT_CHILD_MESSAGE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMap(kGmChatWindowMap, c.kind, c.flags);
        Type(u"hi \u4E2D");  // an ideograph, outside the scripts of the district's language group
        FrameNotifyParent(message, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        Tick();
        EXPECT_EQ(FrameGetChild(message, 0x1000000) != 0, c.warned);
    }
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
