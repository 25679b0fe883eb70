// The game view's reactions to the modules' UI messages: speech bubbles, NPC lines, the
// trade button, post-processing presets, death and revival, the error line, pet
// commanders, and every registered message taken once with a record.
#include "GmUiTest.h"

#include "Char/Cli/ChCliList.h"

#include <algorithm>
#include <string>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Char/Cli/ChCliBuff.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliRoster.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Support/LogCapture.h"
#include "AgentView/AvView.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Templates/TemplatesCode.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Game/Help/GmHint.h"
#include "Ui/Game/GmVote.h"
#include "Ui/Game/GmPromotion.h"
#include "Ui/Game/GmPerson.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Support/CodedText.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlText.h"
#include "Const/ConstApi.h"
#include "Char/Cli/AcctCliContext.h"

namespace GmViewMsgTest_cpp {

namespace {

constexpr uint32_t kGmViewMsgMap = 11;
constexpr uint32_t kOwnAgent = 40, kGmViewMsgOtherAgent = 41, kFoeAgent = 42, kMonster = 43, kPet = 44;
constexpr uint32_t kOtherPlayer = 78, kFoePlayer = 79;
// A player's character agent in the test server's syntax.
std::string Character(uint32_t agent, uint32_t classId, uint32_t allegiance) {
    return "msg 32 " + std::to_string(agent) + " " + std::to_string(classId) + " 1 " + std::to_string(allegiance) +
           " 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 0.0 0.0 0.0 0 0 0.0 0.0 0";
}
// The own character (player 77); the other players' records come after the entry.
const std::string kOwn = "msg 31 100000;" + Character(kOwnAgent, 0x3000004d, 1) + ";words 88 77 40;msg 34 40 1";

class GmViewMsgTest : public GmUiTest {
protected:
    void Enter(uint32_t observer = 0, uint32_t mapFlags = 0) {
        SetMap(kGmViewMsgMap, 2, mapFlags);
        // The characters' players and allegiances as their views would tell them.
        m_ops = *GmViewGetOps();
        m_ops.charPlayer = [](uint32_t agent) {
            return agent == kOwnAgent ? 77u : agent == kGmViewMsgOtherAgent ? kOtherPlayer : agent == kFoeAgent ? kFoePlayer : 0u;
        };
        m_ops.charAllegiance = [](uint32_t agent) { return agent == kFoeAgent || agent == kMonster ? 3u : 1u; };
        GmViewSetOps(&m_ops);
        EnterGame(kGmViewMsgMap, MISSION_MAP_OUTPOST, observer, 0, kOwn);
        ASSERT_NE(View(), 0u);
        Serve("words 88 78 41;words 88 79 42");
        ViewCalls();
    }
    // The children of the view with that code.
    uint32_t Count(int32_t code) const {
        uint32_t count = 0;
        for (FrameId f = FrameGetRelative(View(), FRAME_RELATION_CHILD_FIRST, 0); f;
             f = FrameGetRelative(View(), FRAME_RELATION_CHILD_NEXT, f))
            count += FrameGetChildCode(f) == code;
        return count;
    }
    static void Broadcast(uint32_t msgId, const void* data, void* result = nullptr) {
        FrameBroadcast(msgId, const_cast<void*>(data), result);
    }
    GmViewOps m_ops{};
    static void* Value(uint32_t value) { return reinterpret_cast<void*>(uintptr_t{value}); }
};

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

// Hears the chat lines the view broadcasts.
std::vector<std::string> s_named;
uintptr_t NamedLineProbe(const FrameMsgHdr* hdr, void* data, void*) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_CHAT_NAMED_LINE);
    if (hdr->msgId == UI_MSG_CHAT_NAMED_LINE) {
        const auto* line = static_cast<const CharUiChatNamedLine*>(data);
        s_named.push_back(std::to_string(line->channel) + " " + Narrow(line->codedText) + " " + Narrow(line->name) +
                          " " + std::to_string(line->agent) + " " + std::to_string(line->flag));
    }
    return 0;
}

// A trade window that says it is busy.
uintptr_t BusyTradeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == 85 && result) {
        *static_cast<uint32_t*>(result) = 1;
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Pet commander windows answer the query for the pet they show.
uint32_t s_shownPet;
uintptr_t PetQueryProbe(const FrameMsgHdr* hdr, void* data, void*) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_PET_COMMANDER_QUERY);
    if (hdr->msgId == UI_MSG_PET_COMMANDER_QUERY) {
        const auto* query = static_cast<const PtCommanderQuery*>(data);
        if (query->agentId == s_shownPet)
            *query->open = 1;
    }
    return 0;
}

}  // namespace

TEST_F(GmViewMsgTest, ASpeechBubbleReplacesTheAgentsOlderOneAndOnlyPlainSpeechLinesMakeOne) {
    Enter();
    const int32_t bubble = GM_VIEW_AGENT_RANGE_MONOLOGUE + kOwnAgent;
    const int32_t otherBubble = GM_VIEW_AGENT_RANGE_MONOLOGUE + kGmViewMsgOtherAgent;
    CharUiAgentText said{kOwnAgent, u"a"};
    Broadcast(UI_MSG_CHAR_AGENT_TEXT, &said);
    Broadcast(UI_MSG_CHAR_AGENT_TEXT, &said);
    EXPECT_EQ(Count(bubble), 1u);
    Broadcast(UI_MSG_CHAR_AGENT_TEXT_END, Value(kOwnAgent));
    EXPECT_EQ(Count(bubble), 0u);

    struct Case {
        uint32_t channel, flag;
        bool player;  // a player's line (else a named agent's)
        bool bubble;
    } cases[] = {
        {1, 0, false, true}, {11, 0, false, true}, {1, 1, false, false}, {3, 0, false, false}, {7, 0, false, false},
        {1, 0, true, true},  {3, 0, true, true},   {11, 0, true, true},  {7, 0, true, false},  {2, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel << " " << c.flag << " " << c.player);
        if (c.player) {
            CharUiChatPlayerLine line{c.channel, u"b", kOtherPlayer};
            Broadcast(UI_MSG_CHAT_PLAYER_LINE, &line);
        } else {
            CharUiChatNamedLine line{c.channel, u"b", u"Ann", kGmViewMsgOtherAgent, c.flag};
            Broadcast(UI_MSG_CHAT_NAMED_LINE, &line);
        }
        EXPECT_EQ(Count(otherBubble), c.bubble ? 1u : 0u);
        GmViewDestroyChildren(View(), otherBubble);
    }

    // An agent id a server sent beyond the overlays' range makes nothing and is logged.
    CLogCapture log;
    CharUiAgentText far{0x1000000, u"a"};
    Broadcast(UI_MSG_CHAR_AGENT_TEXT, &far);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
}

TEST_F(GmViewMsgTest, AnNpcLineJoinsItsQueueOrTheChatOnChannel11WhileTheLayoutHidesTheQueue) {
    Enter();
    s_named.clear();
    Make(NamedLineProbe, nullptr, 0, {0, 0}, {1, 1});
    const FrameId queue = ViewChild(GM_VIEW_CHILD_NPC_DIALOGUE_2);
    ASSERT_NE(queue, 0u);
    CharUiNamedNotice line{kGmViewMsgOtherAgent, u"Ann", u"hello", 0};
    Broadcast(UI_MSG_CHAR_NAMED_NOTICE, &line);
    EXPECT_NE(FrameGetChild(queue, static_cast<int32_t>(kGmViewMsgOtherAgent)), 0u);
    // The speech window, shown at once, copies its line to the chat log (flag 1: not speech).
    EXPECT_EQ(s_named, std::vector<std::string>{"11 hello Ann 41 1"});
    s_named.clear();

    GmViewChildShow(View(), GM_VIEW_CHILD_NPC_DIALOGUE_2, false, GM_VIEW_HIDE_CUSTOMIZATION);
    FrameDestroy(FrameGetChild(queue, static_cast<int32_t>(kGmViewMsgOtherAgent)));
    Broadcast(UI_MSG_CHAR_NAMED_NOTICE, &line);
    EXPECT_EQ(FrameGetChild(queue, static_cast<int32_t>(kGmViewMsgOtherAgent)), 0u);
    EXPECT_EQ(s_named, std::vector<std::string>{"11 hello Ann 41 0"});
    // The view hears its own line as speech.
    EXPECT_EQ(Count(GM_VIEW_AGENT_RANGE_MONOLOGUE + kGmViewMsgOtherAgent), 1u);
}

TEST_F(GmViewMsgTest, TheTradeButtonShowsOnlyForAnotherPlayersFriendlyCharacterWhileNoTradeIsBusy) {
    Enter();
    struct Case {
        uint32_t target;
        bool shown;
    } cases[] = {{0, false}, {kMonster, false}, {kOwnAgent, false}, {kFoeAgent, false}, {kGmViewMsgOtherAgent, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        AvUiTargetChanged change{c.target, 0, 0, 0, c.target, 0};
        Broadcast(UI_MSG_TARGET_CHANGED, &change);
        EXPECT_EQ(FrameIsShown(ViewChild(GM_VIEW_CHILD_TRADE_BUTTON)), c.shown);
    }
    // While a trade is busy the button goes.
    FrameCreate(View(), 0, GM_VIEW_CHILD_DIALOG_FIRST + static_cast<int32_t>(DLG_TRADE), BusyTradeProc, nullptr,
                nullptr);
    AvUiTargetChanged change{kGmViewMsgOtherAgent, 0, 0, 0, kGmViewMsgOtherAgent, 0};
    Broadcast(UI_MSG_TARGET_CHANGED, &change);
    EXPECT_FALSE(FrameIsShown(ViewChild(GM_VIEW_CHILD_TRADE_BUTTON)));
}

TEST_F(GmViewMsgTest, PresetsOneToEightSquareTheStrengthPresetZeroDoesNotAndStrengthZeroFadesOut) {
    Enter();
    struct Case {
        uint32_t preset;
        float strength;
        std::vector<std::string> calls;
    } cases[] = {
        {0, 0.5f, {"post pair 0.3 1.005", "post tint 0.375 0xff005cff 1", "post triple 0.0075 3.4 2", "post fade in 1"}},
        {2, 0.5f, {"post pair 0.15 1.0025", "post tint 0.25 0xff439500 1", "post triple 0.0025 2.5757 0.5",
                   "post fade in 1"}},
        {5, 2.0f, {"post pair 3.6 1.16", "post tint 0 0xffffffff 1", "post triple 0.16 0.7576 1", "post fade in 1"}},
        {3, 0.0f, {"post fade out 1"}},
        {9, 1.0f, {}},  // no such preset
    };
    CLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        CharUiScaled scaled{c.strength, c.preset};
        Broadcast(UI_MSG_CHAR_SCALED, &scaled);
        EXPECT_EQ(ViewCalls(), c.calls);
    }
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
}

TEST_F(GmViewMsgTest, DeathFadesToBlackWithItsSoundAndRevivalFadesBackButAnObserverOnlyMovesTheCamera) {
    struct Case {
        uint32_t observer;
        std::vector<std::string> death, revival;
    } cases[] = {
        {0,
         {"cam request 1 1", "post tint 0.4 0xff000000 1", "post fade in 4", "sound 0x40d99 0x41"},
         {"cam request 1 0", "post fade out 1", "sound 0x40d9a 0x41"}},
        {1, {"cam request 1 1"}, {"cam request 1 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.observer);
        Enter(c.observer);
        Broadcast(UI_MSG_AV_CHAR_DYING_DONE, Value(kOwnAgent));
        EXPECT_EQ(ViewCalls(), c.death);
        // Autorun set before the death ends with the revival.
        bool handled = false;
        GmWalkKeyDown(GMWALK_KEY_AUTORUN, &handled);
        EXPECT_EQ(GmWalkGetStatus().autorun, 1u);
        Broadcast(UI_MSG_AV_CHAR_RESURRECTED, Value(kOwnAgent));
        EXPECT_EQ(ViewCalls(), c.revival);
        EXPECT_EQ(GmWalkGetStatus().autorun, 0u);
        LeaveGame();
    }
}

TEST_F(GmViewMsgTest, AnErrorLineReplacesTheLastOneWithItsSoundAndOtherChannelsMakeNone) {
    Enter();
    UiMsgChatLine error{7, u"err"};
    Broadcast(UI_MSG_CHAT_LINE, &error);
    Broadcast(UI_MSG_CHAT_LINE, &error);
    EXPECT_EQ(Count(GM_VIEW_CHILD_ERROR_TEXT), 1u);
    EXPECT_EQ(FrameGetChildByName(View(), u"TxtError"), ViewChild(GM_VIEW_CHILD_ERROR_TEXT));
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"sound 0x38332 0x0", "sound 0x38332 0x0"}));
    GmViewDestroyChildren(View(), GM_VIEW_CHILD_ERROR_TEXT);
    UiMsgChatLine other{3, u"hi"};
    Broadcast(UI_MSG_CHAT_LINE, &other);
    EXPECT_EQ(Count(GM_VIEW_CHILD_ERROR_TEXT), 0u);
}

TEST_F(GmViewMsgTest, ThePetCommanderToggleClosesTheWindowThatShowsThePetAndOpensOneOtherwise) {
    constexpr uint32_t kPlayerPetDialog = 31;
    Enter();
    Serve("words 177 " + std::to_string(kPet) + " " + std::to_string(kOwnAgent));
    Make(PetQueryProbe, nullptr, 0, {0, 0}, {1, 1});
    s_shownPet = 0;
    Broadcast(UI_MSG_PET_COMMANDER_TOGGLE, Value(kPet));
    EXPECT_NE(DialogGetFrame(View(), kPlayerPetDialog), 0u);
    // The window answers for the pet: the toggle closes it (the minimal body answers the
    // agent query with none, so the pet here stands for it).
    s_shownPet = kPet;
    GmViewDialogShow(View(), kPlayerPetDialog, false, nullptr);
    Broadcast(UI_MSG_PET_COMMANDER_TOGGLE, Value(kPet));
    EXPECT_EQ(DialogGetFrame(View(), kPlayerPetDialog), 0u);
    // An unknown pet opens nothing and is logged.
    CLogCapture log;
    s_shownPet = 0;
    Broadcast(UI_MSG_PET_COMMANDER_TOGGLE, Value(kPet + 1));
    EXPECT_EQ(DialogGetFrame(View(), kPlayerPetDialog), 0u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
}

TEST_F(GmViewMsgTest, EveryRegisteredMessageTakesAZeroedRecordWithoutAFatalAssertion) {
    Enter();
    // Messages whose data is a value itself get 0; the rest a record of zero words, a few a
    // record of their own.
    const std::vector<uint32_t> values = {
        UI_MSG_AV_CHAR_CREATED,       UI_MSG_AV_CHAR_RELEASED,      UI_MSG_AGENT_FLOAT_TEXT_END,
        UI_MSG_AGENT_FLOAT_VALUE_END, UI_MSG_AGENT_FLOAT_EFFECT_END, UI_MSG_CHAR_AGENT_TEXT_END,
        UI_MSG_AGENT_TEXT_REMOVE,     UI_MSG_PLAYER_LINK_CHANGED,   UI_MSG_GAMEPAD_PROMPT_AGENT,
        UI_MSG_VIEW_AGENT,            UI_MSG_VIEW_MARKER,           UI_MSG_BUFF_TARGET_REMOVE,
        UI_MSG_HOVER_FORCE,           UI_MSG_STAT_CHANGED,          UI_MSG_ITEM_PICKED_UP,
        UI_MSG_MISSION_DISTRICT_INSTANCE, UI_MSG_PARTY_BATTLE_SHOW, UI_MSG_PET_COMMANDERS_CLOSE,
        UI_MSG_PET_COMMANDER_OPEN,    UI_MSG_PET_COMMANDER_TOGGLE,  UI_MSG_OPEN_DECK_BUILDER,
        UI_MSG_AV_CHAR_DYING_DONE,    UI_MSG_AV_CHAR_RESURRECTED,   UI_MSG_CINEMATIC_START,
    };
    // The placement message names a frame; closing a template names an open one.
    const FrameId chat = ViewChild(GM_VIEW_CHILD_CHAT);
    // The template code dialog is opened with its record (an empty code and name).
    TemplatesCodeOpen code{0, ACCOUNT_TEMPLATE_TYPE_EQUIP, u"", {}, u""};
    ASSERT_NE(GmViewDialogShow(View(), GmViewTemplatesDialog(0), true, &code), 0u);
    uint32_t count = 0;
    const uint32_t* messages = GmViewGetUiMessages(&count);
    ASSERT_EQ(count, 152u);
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(testing::Message() << std::hex << messages[i]);
        uint32_t record[32] = {};
        uint32_t result[32] = {};
        void* data = record;
        if (std::find(values.begin(), values.end(), messages[i]) != values.end())
            data = nullptr;
        // The chat window's whisper needs the chat's own context, which this fixture lacks.
        if (messages[i] == UI_MSG_CHAT_WINDOW_RECORD)
            continue;
        if (messages[i] == UI_MSG_DIALOG_PLACEMENT_CHANGED)
            data = const_cast<FrameId*>(&chat);
        if (messages[i] == UI_MSG_TEMPLATES_OPEN_CODE)
            data = &code;
        // The save request carries a whole build, longer than the zeroed record.
        TemplatesSaveOpen save{ACCOUNT_TEMPLATE_TYPE_SKILL, 0, {}};
        if (messages[i] == UI_MSG_TEMPLATES_OPEN_SAVE)
            data = &save;
        EXPECT_NO_THROW(Broadcast(messages[i], data, result));
        ASSERT_NE(View(), 0u);
    }
}

TEST_F(GmViewMsgTest, MessagesThatNameAWindowBringItUp) {
    struct Case {
        uint32_t msgId;
        const void* data;
        int32_t child;
    };
    static const uint32_t kZero[16] = {};
    static const uint32_t kAgentWords[4] = {kOwnAgent, 0, 0, 0};
    // The agent view's records of the texts over agents, each with its text.
    static const std::u16string kText = TextEncode(8, TEXT_PARAM_LIT1, u"Ann", TEXT_PARAM_END);
    static const IAgentView::AvUiFloatText kFloat{kOwnAgent, 0, kText.c_str(), 0xFFFFFFFF, 0, 0};
    static IAgentView::AvUiFloatValue kNumber{};
    kNumber.agentId = kGmViewMsgOtherAgent;
    kNumber.value = 12;
    static const IAgentView::AvUiFloatEffect kEffect{kFoeAgent, 0, kText.c_str(), 0xFFFFFFFF, 0, 0, 0, 0, 0, 0};
    static IAgentView::AvUiAgentText kName{};
    kName.agentId = kOwnAgent;
    kName.name = kText.c_str();
    static const CharUiNoticeShow kNpc{1, kGmViewMsgOtherAgent, u"hi"};
    static const CharUiNamedValue kVote{u"Bob", 1};
    // A capture offer of one boss and no skills (an offer without bosses opens nothing).
    static const uint32_t kBoss = kFoeAgent;
    static const CharUiListsView kCapture{1, &kBoss, 0, nullptr};
    const int32_t dialog = GM_VIEW_CHILD_DIALOG_FIRST;
    const Case cases[] = {
        {UI_MSG_AGENT_FLOAT_TEXT, &kFloat, GM_VIEW_AGENT_RANGE_TEXT + kOwnAgent},
        {UI_MSG_AGENT_FLOAT_VALUE, &kNumber, GM_VIEW_AGENT_RANGE_TEXT + kGmViewMsgOtherAgent},
        {UI_MSG_AGENT_FLOAT_EFFECT, &kEffect, GM_VIEW_AGENT_RANGE_TEXT + kFoeAgent},
        {UI_MSG_AGENT_TEXT_ADD, &kName, GM_VIEW_AGENT_RANGE_TEXT_2 + kOwnAgent},
        {UI_MSG_CHAR_TEXT_NOTICE, kZero, dialog + 7},
        {UI_MSG_CHAR_AGENT_NOTICE_0, kZero, dialog + 18},
        {UI_MSG_CHAR_AGENT_NOTICE_1, kZero, dialog + 9},
        {UI_MSG_CHAR_AGENT_NOTICE_2, kZero, dialog + 12},
        {UI_MSG_CHAR_AGENT_NOTICE_3, nullptr, dialog + 15},
        {UI_MSG_CHAR_AGENT_NOTICE_4, nullptr, dialog + 24},
        {UI_MSG_CHAR_LISTS_VIEW, &kCapture, dialog + 44},
        {UI_MSG_CHAR_NAMED_VALUE, &kVote, dialog + 57},
        {UI_MSG_CHAR_NOTICE_SHOW, &kNpc, dialog + 25},
        {UI_MSG_CHAR_FLAG_BIT, kAgentWords, dialog + 45},
        {UI_MSG_HELP_OPEN, nullptr, dialog + 16},
        {UI_MSG_ITEM_DYE_REQUEST, kZero, dialog + 11},
        {UI_MSG_ITEM_PAIR_360, nullptr, dialog + 22},
        {UI_MSG_ACCOUNT_PROMOTION_END, kZero, GM_VIEW_CHILD_PROMOTION},
        {UI_MSG_ACCOUNT_FLAG_SET, kZero, GM_VIEW_CHILD_UNLOCK_BLURB},
        {UI_MSG_REWARD_NOTICE_153, kZero, GM_VIEW_CHILD_QUEST_COMPLETE},
        {UI_MSG_CHAR_NOTICE_15B, kZero, GM_VIEW_CHILD_SCORE_SUMMARY},
        {UI_MSG_BOOK_OPEN, kZero, GM_VIEW_CHILD_BOOK},
        {UI_MSG_PARTY_REDIRECT, nullptr, GM_VIEW_CHILD_REDIRECT},
        {UI_MSG_CREDITS_OPEN, nullptr, GM_VIEW_CHILD_CREDITS_DIALOG},
        {UI_MSG_CREDITS_ROLL, kZero, GM_VIEW_CHILD_CREDITS},
    };
    Enter();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.msgId);
        EXPECT_EQ(ViewChild(c.child), 0u);
        Broadcast(c.msgId, c.data);
        EXPECT_NE(ViewChild(c.child), 0u);
    }
}

TEST_F(GmViewMsgTest, SalvageRefusesGuardedItemsAsksForFlaggedOnesAndOpensTheDialogForTheRest) {
    constexpr uint32_t kItem = 6, kSalvageDialog = 41;
    struct Case {
        uint32_t formula;  // 0: none, else the formula plus 1
        uint32_t flags;
        std::vector<uint32_t> sent;  // item requests
        bool dialog, confirm, refusedLine;
    } cases[] = {
        {5, 0x0, {122}, false, false, false},          // a formula's plain item: salvaged at once
        {5, 0x20000, {}, true, false, false},          // plain with a choice: the dialog
        {5, 0x800000, {}, false, true, false},         // asks first
        {0, 0x0, {120}, false, false, true},           // no formula: refused with a line
        {5, 0x100, {120}, false, false, true},         // guarded: refused
        {0, 0x10000, {}, true, false, false},          // not plain but allowed: the dialog
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.formula << " " << c.flags);
        Enter();
        // Item 6 of type 2 with the case's formula and flags (352: id, file, type, two model
        // words, formula, formula count, flags, value, ...).
        Serve("words 352 " + std::to_string(kItem) + " 0x100 2 0 0 " + std::to_string(c.formula) + " 1 " +
              std::to_string(c.flags) + " 10 4242 1");
        Sent();
        std::vector<std::string> lines;
        m_onViewCall = [&](const std::string& call) {
            if (call.starts_with("chat line"))
                lines.push_back(call);
        };
        GmViewKitUsed next{9, 0};
        Broadcast(UI_MSG_ITEM_KIT_USED, &next);
        // The server's salvage answer (354: a word, the item, a list).
        Serve("words 354 0 " + std::to_string(kItem));
        EXPECT_EQ(SentIds(), c.sent);
        EXPECT_EQ(DialogGetFrame(View(), kSalvageDialog) != 0, c.dialog);
        EXPECT_EQ(ViewChild(GM_VIEW_CHILD_SALVAGE_CONFIRM) != 0, c.confirm);
        EXPECT_EQ(lines, c.refusedLine ? std::vector<std::string>{"chat line 7 [2516]"} : std::vector<std::string>{});
        m_onViewCall = nullptr;
        LeaveGame();
    }
    // An item that is gone salvages nothing and is logged.
    Enter();
    CLogCapture log;
    Serve("words 354 0 99");
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
}

TEST_F(GmViewMsgTest, ACinematicHidesTheHudStopsSpeechAndAutorunAndItsEndBringsThemBack) {
    Enter();
    bool handled = false;
    GmWalkKeyDown(GMWALK_KEY_AUTORUN, &handled);
    EXPECT_EQ(GmWalkGetStatus().autorun, 1u);
    Broadcast(UI_MSG_CINEMATIC_START, nullptr);
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"cam request 0 1", "av hide all", "banner hide"}));
    EXPECT_EQ(GmWalkGetStatus().autorun, 0u);
    EXPECT_TRUE(GmViewGetHideByte(GM_VIEW_CHILD_CHAT) & (1u << GM_VIEW_HIDE_CINEMATIC));
    // No speech bubbles while it runs.
    CharUiAgentText said{kOwnAgent, u"a"};
    Broadcast(UI_MSG_CHAR_AGENT_TEXT, &said);
    EXPECT_EQ(Count(GM_VIEW_AGENT_RANGE_MONOLOGUE + kOwnAgent), 0u);
    Broadcast(UI_MSG_CINEMATIC_END, nullptr);
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"cam request 0 0", "av show all"}));
    EXPECT_FALSE(GmViewGetHideByte(GM_VIEW_CHILD_CHAT) & (1u << GM_VIEW_HIDE_CINEMATIC));
    Broadcast(UI_MSG_CHAR_AGENT_TEXT, &said);
    EXPECT_EQ(Count(GM_VIEW_AGENT_RANGE_MONOLOGUE + kOwnAgent), 1u);
}

TEST_F(GmViewMsgTest, AHerosCommanderOpensWithItsAgentTogglesAndClosesWhenTheHeroLeavesTheParty) {
    constexpr uint32_t kHero = 5, kHeroAgent = 43, kSlot = 2;
    Enter();
    // Hero 5 in the pool (114) and active as agent 43 (113), commanded from slot 2.
    Serve("words 114 5 1;words 113 5 43 9 0");
    GmContextGet()->heroCommanderSlot[kSlot] = kHero;
    GmContextGet()->heroCommanders.Append(GmHeroCommanderEntry{0, kSlot, kHero});
    Broadcast(UI_MSG_HERO_COMMANDER_TOGGLE, Value(kHero));
    EXPECT_NE(DialogGetFrame(View(), kSlot), 0u);
    Broadcast(UI_MSG_HERO_COMMANDER_TOGGLE, Value(kHero));
    EXPECT_EQ(DialogGetFrame(View(), kSlot), 0u);
    Broadcast(UI_MSG_HERO_COMMANDER_OPEN, Value(kHero));
    ASSERT_NE(DialogGetFrame(View(), kSlot), 0u);
    // Another player's hero leaving changes nothing; the own one's closes its commander.
    UiMsgPartyHeroRemove other{1, kHeroAgent, 78, kHero};
    Broadcast(UI_MSG_PARTY_HERO_REMOVE, &other);
    EXPECT_NE(DialogGetFrame(View(), kSlot), 0u);
    UiMsgPartyHeroRemove own{1, kHeroAgent, m_playerId, kHero};
    Broadcast(UI_MSG_PARTY_HERO_REMOVE, &own);
    EXPECT_EQ(DialogGetFrame(View(), kSlot), 0u);
    // A hero without a commander opens nothing and is logged.
    CLogCapture log;
    Broadcast(UI_MSG_HERO_COMMANDER_OPEN, Value(kHero + 1));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
    GmContextGet()->heroCommanders.SetCount(GM_CONTEXT_HERO_COMMANDER_ROOM, 0);
    GmContextGet()->heroCommanderSlot[kSlot] = 0;
}

TEST_F(GmViewMsgTest, AnActivatedHeroIsRemindedOfItsPointsAndHeroKind16GetsItsMapNote) {
    constexpr uint32_t kNoteFlag = 0x40000;
    // The hero named by its agent (hero 16's and hero 5's names), its points and the hero
    // panel's key.
    const std::string points16 = "chat line 11 [1643|[61147]|[56362|20|[8|k]]]",
                      points5 = "chat line 11 [1643|[61136]|[56362|20|[8|k]]]", note = "chat line 10 [82876|[82779]]";
    struct Case {
        uint32_t hero, mapFlags, points, pointTotal;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {16, kNoteFlag, 20, 30, {points16, note}},
        {16, 0, 20, 30, {points16}},
        {5, kNoteFlag, 20, 30, {points5}},
        {16, kNoteFlag, 9, 10, {note}},   // nine points are not reminded
        {5, 0, 20, 41, {}},               // not more than half of the total
    };
    uint32_t heroAgent = 45;  // a new agent each time: the character client keeps its heroes
    for (const Case& c : cases) {
        ++heroAgent;
        Enter(0, c.mapFlags);
        // The hero in the pool (114), its attribute points (55), then active (113).
        const std::string hero = std::to_string(c.hero);
        Serve("words 114 " + hero + " 1;words 55 " + std::to_string(heroAgent) + " " + std::to_string(c.points) + " " +
              std::to_string(c.pointTotal));
        EXPECT_EQ(ViewCalls(), std::vector<std::string>{});
        Serve("words 113 " + hero + " " + std::to_string(heroAgent) + " 9 0");
        std::vector<std::string> lines;
        for (const std::string& call : ViewCalls())
            if (call.starts_with("chat line"))
                lines.push_back(call);
        EXPECT_EQ(lines, c.lines) << "hero " << c.hero << " flags " << c.mapFlags << " points " << c.points;
        LeaveGame();
    }
}

// Hears the kinds of the hints that start.
std::vector<uintptr_t> s_hintsShown;
uintptr_t HintShownProbe(const FrameMsgHdr* hdr, void* data, void*) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_HINT_SHOWN);
    if (hdr->msgId == UI_MSG_HINT_SHOWN)
        s_hintsShown.push_back(reinterpret_cast<uintptr_t>(data));
    return 0;
}

// The coded text of a mark-up or plain text control, as "[id|param|...]".
std::string MarkupOf(FrameId text) {
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(text, &coded);
    coded.Append(0);
    return CodedText(coded.Ptr());
}
std::string TextOf(FrameId text) {
    TArray<char16_t> coded;
    FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    coded.Append(0);
    return CodedText(coded.Ptr());
}
std::u16string Literal(const char16_t* text) {
    return TextEncode(8, TEXT_PARAM_LIT1, text, TEXT_PARAM_END);
}

TEST_F(GmViewMsgTest, AHintShowsItsTextForItsTimeAndThenTellsTheQueueWhichStartsTheNext) {
    Enter();
    s_hintsShown.clear();
    Make(HintShownProbe, nullptr, 0, {0, 0}, {1, 1});
    const FrameId queue = ViewChild(GM_VIEW_CHILD_HINT);
    ASSERT_NE(queue, 0u);
    const std::u16string first = Literal(u"Press W"), second = Literal(u"Press S");
    // Shown for 2.5 s (the server's first value); kinds 4 and 5.
    CharUiHint one{31, {first.c_str(), u"", u""}, {0, 0, 0, 4}, 2500};
    CharUiHint two{32, {second.c_str(), u"", u""}, {0, 0, 0, 5}, 2500};
    Broadcast(UI_MSG_HINT_SHOW, &one);
    Broadcast(UI_MSG_HINT_SHOW, &one);  // already queued: no second one
    Broadcast(UI_MSG_HINT_SHOW, &two);
    const FrameId hint = FrameGetChild(queue, 31);
    ASSERT_NE(hint, 0u);
    EXPECT_TRUE(FrameHasClass(hint, GmHintProc));
    EXPECT_EQ(MarkupOf(FrameGetChild(hint, GM_HINT_CHILD_TEXT)), "[8|'Press W']");
    ASSERT_NE(FrameGetChild(queue, 32), 0u);
    EXPECT_EQ(s_hintsShown, std::vector<uintptr_t>{4});  // the second waits its turn
    // Its 1 s fade-in and 2.5 s: it fades out and the queue starts the next.
    for (int i = 0; i < 68; ++i)
        Tick(50);
    EXPECT_EQ(s_hintsShown, std::vector<uintptr_t>{4});
    for (int i = 0; i < 4; ++i)
        Tick(50);
    EXPECT_EQ(s_hintsShown, (std::vector<uintptr_t>{4, 5}));
    // The server takes the second back.
    uint32_t hidden = 32;
    Broadcast(UI_MSG_HINT_HIDE, &hidden);
    for (int i = 0; i < 25; ++i)
        Tick(50);
    EXPECT_EQ(FrameGetChild(queue, 32), 0u);
    EXPECT_EQ(FrameGetChild(queue, 31), 0u);
}

TEST_F(GmViewMsgTest, APromotionNoticeNamesThePromotionAndItsTimeAndANewOneReplacesIt) {
    Enter();
    AcctUiPromotionCurrent current{2, 600, 900, 0};
    Broadcast(UI_MSG_ACCOUNT_PROMOTION_CURRENT, &current);
    FrameId notice = ViewChild(GM_VIEW_CHILD_PROMOTION);
    ASSERT_NE(notice, 0u);
    EXPECT_TRUE(FrameHasClass(notice, GmPromotionProc));
    EXPECT_TRUE(FrameHasClass(notice, UiCtlHintProc));
    EXPECT_EQ(TextOf(FrameGetChild(notice, GM_PROMOTION_CHILD_TITLE)), "[51763]");
    EXPECT_EQ(MarkupOf(FrameGetChild(notice, GM_PROMOTION_CHILD_BODY)), "[73491]");
    EXPECT_EQ(TextOf(FrameGetChild(notice, GM_PROMOTION_CHILD_TIME)), CodedText(ConstTimeFormatElapsed(600)));
    // The end of a promotion: in the middle, without a time.
    AcctUiPromotionEnd end{8};
    Broadcast(UI_MSG_ACCOUNT_PROMOTION_END, &end);
    EXPECT_EQ(Count(GM_VIEW_CHILD_PROMOTION), 1u);
    notice = ViewChild(GM_VIEW_CHILD_PROMOTION);
    EXPECT_EQ(TextOf(FrameGetChild(notice, GM_PROMOTION_CHILD_TITLE)), "[82798]");
    EXPECT_EQ(FrameGetChild(notice, GM_PROMOTION_CHILD_TIME), 0u);
    // A promotion the game does not know shows an empty notice and is logged.
    CLogCapture log;
    AcctUiPromotionWarning unknown{12, 30, 0};
    Broadcast(UI_MSG_ACCOUNT_PROMOTION_WARNING, &unknown);
    EXPECT_EQ(FrameGetChild(ViewChild(GM_VIEW_CHILD_PROMOTION), GM_PROMOTION_CHILD_TITLE), 0u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
}

TEST_F(GmViewMsgTest, AVoteReachesTheServerAndAnAnnouncementReplacesTheLastOne) {
    constexpr uint32_t kVoteDialog = 57, kAnnouncementDialog = 7, kVoteRequest = 192;
    Enter();
    CharUiNamedValue vote{u"Troll", 1};
    Broadcast(UI_MSG_CHAR_NAMED_VALUE, &vote);
    const FrameId dialog = DialogGetFrame(View(), kVoteDialog);
    ASSERT_NE(dialog, 0u);
    EXPECT_TRUE(FrameHasClass(dialog, GmVoteProc));
    FrameNotifyParent(FrameGetChild(dialog, GM_VOTE_CHILD_SEND), 7, nullptr, nullptr);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{kVoteRequest});

    const std::u16string first = Literal(u"Maintenance at noon"), second = Literal(u"Maintenance done");
    Broadcast(UI_MSG_CHAR_TEXT_NOTICE, first.c_str());
    Broadcast(UI_MSG_CHAR_TEXT_NOTICE, second.c_str());
    EXPECT_EQ(Count(GM_VIEW_CHILD_DIALOG_FIRST + static_cast<int32_t>(kAnnouncementDialog)), 1u);
    const FrameId announcement = DialogGetFrame(View(), kAnnouncementDialog);
    ASSERT_NE(announcement, 0u);
    EXPECT_TRUE(FrameHasClass(announcement, GmAnnouncementProc));
    const FrameId view = FrameGetChild(announcement, 0);
    ASSERT_NE(view, 0u);
    EXPECT_EQ(MarkupOf(CtlViewGetPage(view)), "[8|'Maintenance done']");
}

TEST_F(GmViewMsgTest, TheVoteDialogShowsItsPictureBesideItsPartsAndIsMeasuredForThem) {
    constexpr uint32_t kVoteDialog = 57;
    constexpr float kBorders = 56, kPicture = 64, kNarrowest = 450, kDescription = 80;
    Enter();
    CharUiNamedValue vote{u"Troll", 1};
    Broadcast(UI_MSG_CHAR_NAMED_VALUE, &vote);
    const FrameId dialog = DialogGetFrame(View(), kVoteDialog);
    ASSERT_NE(dialog, 0u);
    const FrameId picture = FrameGetChild(dialog, GM_VOTE_CHILD_IMAGE);
    ASSERT_NE(picture, 0u);
    EXPECT_TRUE(FrameHasClass(picture, CtlImgProc));
    // The reasons and the title are narrower than the narrowest the dialog gets.
    const Coord2f space{4000, 4000};
    const float gap = FrameGetFontHeight(dialog) / 2;
    float parts = 0, widest = 0;
    for (int32_t code : std::initializer_list<int32_t>{GM_VOTE_CHILD_TITLE, 0, 1, 2, 3, 4, 5, GM_VOTE_CHILD_DESCRIPTION,
                                                     GM_VOTE_CHILD_SEND}) {
        Coord2f size{};
        FrameMeasure(&size, FrameGetChild(dialog, code), space);
        parts += (code == GM_VOTE_CHILD_DESCRIPTION ? std::max(size.y, kDescription) : size.y) + gap;
        if (code != GM_VOTE_CHILD_SEND)
            widest = std::max(widest, size.x + (code < static_cast<int32_t>(CHAR_VOTES) ? 2 * gap : 0));
    }
    ASSERT_LT(widest, kNarrowest);
    Coord2f measured{};
    FrameMeasure(&measured, dialog, space);
    float insets[4] = {};
    FrameGetInsets(dialog, insets);
    EXPECT_EQ(measured.x - insets[0] - insets[2], kBorders + kPicture + kNarrowest);
    EXPECT_EQ(measured.y - insets[1] - insets[3], parts);
    // The view's layout gives the dialog its measured size; the picture stands at the left
    // top at its own size, the parts beside it.
    FrameLayoutPass();
    Coord2f dialogSize{};
    FrameGetPlacement(dialog, nullptr, &dialogSize, nullptr, nullptr);
    EXPECT_EQ(dialogSize.x, measured.x);
    EXPECT_EQ(dialogSize.y, measured.y);
    Coord2f pictureAt{}, pictureSize{}, titleAt{}, parentSize{};
    FrameGetPlacement(picture, &pictureAt, &pictureSize, &parentSize, nullptr);
    FrameGetPlacement(FrameGetChild(dialog, GM_VOTE_CHILD_TITLE), &titleAt, nullptr, nullptr, nullptr);
    EXPECT_EQ(pictureSize.x, kPicture);
    EXPECT_EQ(pictureSize.y, kPicture);
    EXPECT_EQ(pictureAt.x, 0);
    EXPECT_EQ(pictureAt.y + kPicture, parentSize.y);
    EXPECT_EQ(titleAt.x, kPicture + 2 * gap);
}

}  // namespace GmViewMsgTest_cpp
