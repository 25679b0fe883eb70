// The deck builder through the test game server: whose skills and professions it offers,
// the requests it makes and how it follows their answers.
#include "DeckTest.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Char/Cli/ChCliSkill.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Deck/DeckBuilder.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmPosseRoster.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmSkSlot.h"
#include "Ui/Game/GmViewDialog.h"

namespace DeckBuilderTest_cpp {

namespace {

constexpr uint32_t DLG_DECK_BUILDER = 10;
constexpr uint32_t kKind5Map = 12, kLinkedMap = 13;

// Frame messages take pointers, so a plain number such as an agent id or a list index travels as
// the pointer's own value. It is never an address to read from.
void* DeckBuilderWord(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// The chat lines broadcast while a probe stands: {channel, coded text}.
std::vector<std::pair<uint32_t, std::u16string>>* g_chat = nullptr;
// Registers for chat lines when its frame is created, then records each one while g_chat points to
// a vector. With g_chat null a chat line goes to the base procedure like every other message. The
// text is copied into a string, so the records outlive the broadcast.
uintptr_t ChatProbeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_CHAT_LINE);
    if (hdr->msgId == UI_MSG_CHAT_LINE && g_chat) {
        const auto& line = *static_cast<const UiMsgChatLine*>(data);
        g_chat->emplace_back(line.commType, line.codedText);
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Opens the builder through the game view's dialogs and finds its parts by child code. The
// accessors look the frames up on each call and hold no ids, so they stay right when a test closes
// and reopens the window.
class DeckBuilderTest : public DeckTest {
protected:
    FrameId Open(uint32_t agent) {
        m_agent = agent;
        // The dialog gets the address of the member, not of the parameter, so the pointer stays
        // valid after Open returns. The tick lets the window settle before its frame is looked up.
        GmViewDialogShow(View(), DLG_DECK_BUILDER, true, &m_agent);
        Tick();
        return Window();
    }
    FrameId Window() const { return DialogGetFrame(View(), DLG_DECK_BUILDER); }
    FrameId Child(int32_t code) const { return FrameGetChild(Window(), code); }
    FrameId Chooser() const { return Child(DECK_CHILD_CHOOSER); }
    FrameId ChooserChild(int32_t code) const { return FrameGetChild(Chooser(), code); }
    FrameId List() const { return ChooserChild(DECK_CHOOSER_CHILD_LIST); }
    // The professions the chooser offers (item data) and the selected one.
    std::vector<uint32_t> Professions() const {
        const FrameId list = Child(DECK_CHILD_PROFESSIONS);
        std::vector<uint32_t> out;
        // Kept in list order, so comparing the whole vector also catches a wrong order, a
        // duplicate or an extra entry.
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            out.push_back(static_cast<uint32_t>(CtlDropListGetItemData(list, i)));
        return out;
    }
    uint32_t SelectedProfession() const {
        const FrameId list = Child(DECK_CHILD_PROFESSIONS);
        uintptr_t index = 0;
        FrameSendMsg(list, CTL_DROPLIST_MSG_GET_SELECTION, &index, nullptr);
        // The control answers with an index, which is turned into the item's profession. An index
        // outside the list gives 99, because 0 is a real answer: no secondary profession.
        return index < CtlDropListGetCount(list) ? static_cast<uint32_t>(CtlDropListGetItemData(list, index)) : 99;
    }
    // The agent the open window edits, as it answers the skill slots' query.
    static uint32_t Edited() {
        uint32_t agent = 0;
        // The answer comes back through the result pointer. With no builder open nobody writes to
        // it and the 0 stays, which makes 0 mean "no window".
        FrameBroadcast(UI_MSG_DECK_BUILDER_QUERY_DARKEN, nullptr, &agent);
        return agent;
    }
    void ChooseAgent(uint32_t agent) {
        // Takes the same way as a choice in the roster, so the window itself has to switch agents;
        // m_agent keeps the agent the window was opened with.
        FrameSendMsg(Child(DECK_CHILD_ROSTER), POSSE_MSG_SELECT, DeckBuilderWord(agent), nullptr);
        Tick();
    }
    uint32_t m_agent = 0;
};

// Each case sets an agent's professions (message 182) and its profession bits (message 181), then
// compares the offered list. Bit n stands for profession n: 1u << 3 | 1u << 5 is 40 and offers 3
// and 5. The hero's cases have no bits at all and still offer every profession but the primary.
TEST_F(DeckBuilderTest, ProfessionChoicesFollowTheAgentsBitsAndTheCurrentSecondary) {
    struct Case {
        const char* what;
        uint32_t agent, primary, secondary, bits;
        std::vector<uint32_t> offered;
    };
    const Case cases[] = {
        {"character without secondary: 0 and its bits", DECK_TEST_OWN, 1, 0, 1u << 3 | 1u << 5, {0, 3, 5}},
        {"character: its current secondary though not in its bits, no 0", DECK_TEST_OWN, 1, 3, 1u << 5, {3, 5}},
        {"character: the primary is never a secondary", DECK_TEST_OWN, 1, 0, 1u << 1 | 1u << 2, {0, 2}},
        {"hero: all ten other professions", DECK_TEST_HERO, 2, 0, 0, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"hero with a secondary: no 0", DECK_TEST_HERO, 2, 4, 0, {1, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"the server's equal professions: the primary alone", DECK_TEST_OWN, 1, 1, 0, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Enter(DECK_TEST_MAP, 2, MISSION_MAP_OUTPOST, 1, 0,
              "msg 182 " + std::to_string(c.agent) + " " + std::to_string(c.primary) + " " +
                  std::to_string(c.secondary) + " 0;msg 181 " + std::to_string(c.agent) + " " + std::to_string(c.bits));
        Open(c.agent);
        ASSERT_NE(Window(), 0u);
        EXPECT_EQ(Edited(), c.agent);
        EXPECT_EQ(Professions(), c.offered);
        // Equal primary and secondary count as having no secondary, so the last case expects 0 to
        // be selected and not 1.
        EXPECT_EQ(SelectedProfession(), c.primary == c.secondary ? 0 : c.secondary);
        // Left at the end of each pass so that the next case enters with a fresh game and window.
        LeaveGame();
    }
}

// The list is enabled only when both conditions hold: an outpost, and more than one entry. With
// bits 0 and no secondary the single entry is 0, so even the outpost leaves it disabled.
TEST_F(DeckBuilderTest, TheProfessionChoiceIsEnabledOnlyInOutpostsWithAChoiceToMake) {
    struct Case {
        uint32_t mapKind, bits;
        bool enabled;
    };
    const Case cases[] = {
        {MISSION_MAP_OUTPOST, 1u << 3, true},
        {MISSION_MAP_GAME, 1u << 3, false},
        {MISSION_MAP_OUTPOST, 0, false},  // the current secondary alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mapKind) + " " + std::to_string(c.bits));
        Enter(DECK_TEST_MAP, 2, c.mapKind, 1, 0, "msg 181 40 " + std::to_string(c.bits));
        Open(DECK_TEST_OWN);
        EXPECT_EQ(FrameIsEnabled(Child(DECK_CHILD_PROFESSIONS)), c.enabled);
        LeaveGame();
    }
}

TEST_F(DeckBuilderTest, ASecondaryProfessionChoiceGoesToTheServerAndItsAnswerIsShown) {
    Enter(DECK_TEST_MAP, 2, MISSION_MAP_OUTPOST, 1, 0, "msg 181 40 40");  // professions 3 and 5
    Open(DECK_TEST_OWN);
    ASSERT_EQ(Professions(), (std::vector<uint32_t>{0, 3, 5}));
    // The notification carries the index, not the profession: index 2 of {0, 3, 5} is profession
    // 5, and that is the number the request below must hold.
    FrameNotifyParent(Child(DECK_CHILD_PROFESSIONS), CTL_DROPLIST_NOTIFY_SELECTION, DeckBuilderWord(2), nullptr);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{65, DECK_TEST_OWN, 5}}));
    EXPECT_EQ(SelectedProfession(), 0u);  // nothing changes before the answer
    // With 5 as the secondary the 0 entry goes away, while 3 stays because its bit is still set.
    Serve("msg 182 40 1 5 0");
    EXPECT_EQ(Professions(), (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(SelectedProfession(), 5u);
}

// Starts with nothing owned, then adds skills while the window is open, and at last opens a new
// window over the same skills. The notice and the list take turns: the notice's frame exists only
// while the list is empty.
TEST_F(DeckBuilderTest, TheCharactersListHoldsEachOwnedCopyAndTheEmptyNoticeComesAndGoes) {
    PrefSetFlag(PREF_FLAG_DECK_BUILDER_SKILL_LIST, 1);
    Enter(DECK_TEST_MAP, 2, MISSION_MAP_OUTPOST, 1, 2);
    Open(DECK_TEST_OWN);
    EXPECT_TRUE(Skills(List()).empty());
    ASSERT_NE(ChooserChild(DECK_CHOOSER_CHILD_EMPTY), 0u);  // notice 43670 in the list's place
    EXPECT_TRUE(FrameIsShown(ChooserChild(DECK_CHOOSER_CHILD_EMPTY)));
    EXPECT_FALSE(FrameIsShown(List()));

    Serve("msg 219 3370 2");
    EXPECT_EQ(ChooserChild(DECK_CHOOSER_CHILD_EMPTY), 0u);
    EXPECT_TRUE(FrameIsShown(List()));
    Serve("msg 219 3371 1");
    // Two copies of skill 3370 were announced, yet the open window shows it once. The second copy
    // appears only in the window opened further down.
    EXPECT_EQ(Skills(List()), (std::vector<uint32_t>{SK_P1, SK_P2}));
    LeaveGame();

    // A new window lists every copy the character owns.
    Enter(DECK_TEST_MAP, 2, MISSION_MAP_OUTPOST, 1, 2, "msg 219 3370 2;msg 219 3371 1");
    Open(DECK_TEST_OWN);
    EXPECT_EQ(Skills(List()), (std::vector<uint32_t>{SK_P1, SK_P1, SK_P2}));
    EXPECT_EQ(ChooserChild(DECK_CHOOSER_CHILD_EMPTY), 0u);
    EXPECT_EQ(ChooserChild(DECK_CHOOSER_CHILD_NOTICE), 0u);  // the bar notice is for game maps
}

TEST_F(DeckBuilderTest, AHerosListHoldsTheAccountsUnlockedSkillsItsProfessionsMayTake) {
    // Only four of the seven are listed below: SK_P3 belongs to neither of the hero's professions
    // 1 and 2, and the titled and limited skills are left out as well.
    Unlock({SK_P1, SK_P2, SK_P2_ELITE, SK_P3, SK_COMMON, SK_P1_TITLED, SK_P1_LIMITED});
    Enter(DECK_TEST_MAP, 2, MISSION_MAP_OUTPOST, 1, 0, "msg 182 43 1 2 0");
    Open(DECK_TEST_HERO);
    ASSERT_EQ(Edited(), DECK_TEST_HERO);
    EXPECT_EQ(Skills(List()), (std::vector<uint32_t>{SK_P1, SK_P2, SK_P2_ELITE, SK_COMMON}));
    Unlock({SK_P1_ELITE});  // one more unlocked on the way
    EXPECT_EQ(Skills(List()), (std::vector<uint32_t>{SK_P1, SK_P2, SK_P2_ELITE, SK_P1_ELITE, SK_COMMON}));
    Serve("msg 182 43 3 2 0");  // the hero's professions change: its list follows
    // Going from professions 1 and 2 to 3 and 2 drops both skills of profession 1 and brings in
    // SK_P3, which was unlocked from the start. The common skill and those of profession 2 stay.
    EXPECT_EQ(Skills(List()), (std::vector<uint32_t>{SK_P2, SK_P2_ELITE, SK_P3, SK_COMMON}));
}

// The character's list comes from its owned skills (message 219), the hero's from the account's
// unlocks. SK_P2 is only in the first and SK_COMMON only in the second, so a selection carried
// over to the wrong agent would show.
TEST_F(DeckBuilderTest, EachAgentsListSelectionSurvivesRosterSwitchesAndTheWindow) {
    Unlock({SK_P1, SK_COMMON});
    Enter(DECK_TEST_MAP, 2, MISSION_MAP_OUTPOST, 1, 2, "msg 182 43 1 0 0;msg 219 3371 1;msg 219 3370 1");
    CLogCapture log;
    Open(DECK_TEST_OWN);
    // Nothing stored for the character yet: its list keeps its first skill, and asking the
    // list for the stored "no skill" is no error (the test skills' unnamed texts are refused
    // apart).
    EXPECT_EQ(Selection(List()).skillId, SK_P1);
    Select(List(), SK_P2);
    ChooseAgent(DECK_TEST_HERO);
    ASSERT_EQ(Edited(), DECK_TEST_HERO);
    // Nothing stored for the hero: the list shows its own first skill, not the character's choice.
    EXPECT_EQ(Selection(List()).skillId, SK_P1);
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        EXPECT_EQ(line.find("GmCtlSkList"), std::string::npos) << line;
    Select(List(), SK_COMMON);
    ChooseAgent(DECK_TEST_OWN);
    ASSERT_EQ(Edited(), DECK_TEST_OWN);
    EXPECT_EQ(Selection(List()).skillId, SK_P2);
    ChooseAgent(DECK_TEST_HERO);
    EXPECT_EQ(Selection(List()).skillId, SK_COMMON);

    // Closing the window destroys its lists, so the selection found after reopening must come from
    // the game context, where the character's is in head[0] and the hero's in head[1].
    GmViewDialogShow(View(), DLG_DECK_BUILDER, false, nullptr);
    Tick();
    Open(DECK_TEST_OWN);
    EXPECT_EQ(Selection(List()).skillId, SK_P2);
    EXPECT_EQ(GmContextGet()->head[0], SK_P2);
    EXPECT_EQ(GmContextGet()->head[1], SK_COMMON);
    // An agent the builder does not know has no place to store a selection and gets null.
    EXPECT_EQ(GmDeckBuilderGetListStateSlot(4242), nullptr);
}

// A sealed deal stored in the preferences unmarked; what stood before comes back at the end.
class DeckTestSealedDeal {
public:
    // The seed and count are read in the initializer list and each card flag just before it is
    // overwritten, so the destructor has the old values of all seven preferences.
    DeckTestSealedDeal(uint32_t seed, uint32_t count)
        : m_seed(PrefGetValue(PREF_VALUE_SEALED_SEED)), m_count(PrefGetValue(PREF_VALUE_SEALED_COUNT)) {
        for (uint32_t i = 0; i < 5; ++i) {
            m_cards[i] = PrefGetFlag(kCards[i]);
            PrefStoreFlag(kCards[i], 1, false);
        }
        PrefStoreValue(PREF_VALUE_SEALED_SEED, seed, false);
        PrefStoreValue(PREF_VALUE_SEALED_COUNT, count, false);
    }
    // Runs on every way out of the test, including the early return of a failed ASSERT, so the
    // deal does not leak into later tests.
    ~DeckTestSealedDeal() {
        PrefStoreValue(PREF_VALUE_SEALED_SEED, m_seed, false);
        PrefStoreValue(PREF_VALUE_SEALED_COUNT, m_count, false);
        for (uint32_t i = 0; i < 5; ++i)
            PrefStoreFlag(kCards[i], m_cards[i], false);
    }

private:
    static constexpr uint32_t kCards[5] = {PREF_FLAG_SEALED_C0, PREF_FLAG_SEALED_C1, PREF_FLAG_SEALED_C2,
                                           PREF_FLAG_SEALED_C3, PREF_FLAG_SEALED_C4};
    uint32_t m_seed, m_count, m_cards[5] = {};
};

// The sealed-deck seed message stores the deal in the preferences. The deal is put there
// beforehand without marking it for saving (a changed preference arms the save's timer, which
// needs the program's event loop), so that the message finds it unchanged; it is put back after.
TEST_F(DeckBuilderTest, ASealedDeckListIsFilteredByProfessionAndTheChatSaysSo) {
    constexpr uint32_t kSealedMap = 796, kSeed = 12345, kDealCount = 20;
    const DeckTestSealedDeal deal(kSeed, kDealCount);
    // The deal has to stand before this call, because the seed message is among the steps of
    // entering, and its seed must equal the stored one.
    Enter(kSealedMap, 2, MISSION_MAP_OUTPOST, 1, 2, "msg 222 40 " + std::to_string(kSeed));
    std::vector<std::pair<uint32_t, std::u16string>> chat;
    g_chat = &chat;
    // The probe must exist before the window opens, since the notice is broadcast during the
    // opening.
    const FrameId probe = FrameCreate(View(), 0, 9999, ChatProbeProc, nullptr, nullptr);
    Open(DECK_TEST_OWN);
    FrameDestroy(probe);
    // Cleared before the first ASSERT, which may return early and would otherwise leave the global
    // pointing at the dead local vector.
    g_chat = nullptr;
    const std::vector<uint32_t> listed = Skills(List());
    ASSERT_FALSE(listed.empty());
    for (uint32_t skill : listed) {
        SCOPED_TRACE(skill);
        const uint32_t p = GmSkGetProfession(skill);
        // With primary 1 and secondary 2, common skills (0) and all of profession 1 may be listed,
        // but of profession 2 only those that are not elite.
        EXPECT_TRUE(p == 0 || p == 1 || (p == 2 && !(GmSkGetFlags(skill) & SKILLFLAG_ELITE)));
    }
    const std::u16string notice = TextEncodeId(82871);
    // Compares the coded form of the text together with its channel, so the test does not depend
    // on the string files.
    EXPECT_NE(std::find(chat.begin(), chat.end(), std::make_pair(COMM_TYPE_NOTICE, notice)), chat.end());
}

TEST_F(DeckBuilderTest, ASkillFromABarIsTakenBackOnlyInOutposts) {
    struct Case {
        uint32_t mapKind, hotKey;
        uint32_t effect;
    };
    const Case cases[] = {
        {MISSION_MAP_OUTPOST, 2, DRAG_EFFECT_SKILL_RETURN},
        {MISSION_MAP_GAME, 2, 99},                        // refused in game maps
        {MISSION_MAP_OUTPOST, CHAR_SKILL_HOTKEYS, 99},  // from a list: nothing to take back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mapKind) + " " + std::to_string(c.hotKey));
        Enter(DECK_TEST_MAP, 2, c.mapKind, 1, 2);
        Open(DECK_TEST_OWN);
        const GmSkillDrag drag{SK_P1, DECK_TEST_OWN, c.hotKey};
        // 99 is a marker for "not touched": the window writes its effect through the pointer in
        // the message, and a refused drag leaves the value as it was.
        uint32_t effect = 99;
        FrameDropMsg msg{0, 0, MOUSE_OP_DRAG_SKILL, &drag, &effect, 0, 0};
        FrMsgSend(FrameFromId(Window()), FRAME_MSG_DRAG_OVER, &msg, nullptr);
        EXPECT_EQ(effect, c.effect);
        LeaveGame();
    }
}

// Covers both directions. A drop and a drag's end must each send one request, and a server message
// must change the bar. Slot 0 starts with skill 3371, so there is something to drag away.
TEST_F(DeckBuilderTest, BarChangesFromTheBuilderGoToTheServerAndTheAnswerIsShown) {
    PrefSetFlag(PREF_FLAG_DECK_BUILDER_SKILL_LIST, 1);
    Enter(DECK_TEST_MAP, 2, MISSION_MAP_OUTPOST, 1, 2,
          "msg 219 3370 1;msg 219 3371 1;words 217 40 1 3371 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 1");
    Open(DECK_TEST_OWN);
    const FrameId bar = ChooserChild(DECK_CHOOSER_CHILD_BAR);
    ASSERT_TRUE(FrameIsShown(bar));
    // A list skill dropped on the builder's slot 3.
    const GmSkillDrag fromList{SK_P1, DECK_TEST_OWN, CHAR_SKILL_HOTKEYS};
    uint32_t effect = DRAG_EFFECT_SKILL_SLOT;
    FrameDropMsg drop{0, 0, MOUSE_OP_DRAG_SKILL, &fromList, &effect, 0, 0};
    FrMsgSend(FrameFromId(FrameGetChild(bar, 3)), FRAME_MSG_DROP, &drop, nullptr);
    // Request 92 names the agent, the slot and the skill. Sent also empties the record, so the
    // next check sees only the removal.
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{92, DECK_TEST_OWN, 3, SK_P1, 0}}));
    // Slot 0's skill dragged onto the window and let go there: it leaves the bar.
    FrameDragMsg end{0, 0, MOUSE_OP_DRAG_SKILL, nullptr, DRAG_EFFECT_SKILL_RETURN, 0, 0};
    // Sent to the slot the drag began in. The effect says that the window took the skill back, and
    // the request then puts skill 0 into slot 0, which clears it.
    FrMsgSend(FrameFromId(FrameGetChild(bar, 0)), FRAME_MSG_DRAG_END, &end, nullptr);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{92, DECK_TEST_OWN, 0, 0, 0}}));
    // The server's own word on the bar wins.
    Serve("words 216 40 5 3371 0");
    uint32_t skill = 0, copy = 0;
    // Reads the client's stored bar, not the window: message 216 put 3371, which is SK_P2, into
    // slot 5.
    ChCliSkillGetHotKey(DECK_TEST_OWN, 5, &skill, &copy);
    EXPECT_EQ(skill, SK_P2);
}

TEST_F(DeckBuilderTest, OnAKind5MapOnlyTheChooserShowsWithTheBarsOwnSkills) {
    // The map's data must be changed before entering it; the assertion after Enter proves that the
    // map really counts as kind 5.
    SetMapWord(kKind5Map, 0, 5);
    // No owned copies are announced here, so the two skills in the list can only come from the
    // bar's first two slots.
    Enter(kKind5Map, 2, MISSION_MAP_OUTPOST, 1, 2, "words 217 40 3 3370 0 3371 0 0 0 0 0 3 0 0 0 0 0 0 0 0 1");
    ASSERT_TRUE(MissionCliIsMapKind5());
    Open(DECK_TEST_OWN);
    for (int32_t code : {DECK_CHILD_ATTRIB_PANEL, DECK_CHILD_PROFESSIONS, DECK_CHILD_TEMPLATES, DECK_CHILD_SEPARATOR,
                         DECK_CHILD_LABEL, DECK_CHILD_ROSTER})
        EXPECT_FALSE(FrameIsShown(Child(code))) << code;
    EXPECT_TRUE(FrameIsShown(Chooser()));
    EXPECT_EQ(Skills(List()), (std::vector<uint32_t>{SK_P1, SK_P2}));  // the bar's skills
}

TEST_F(DeckBuilderTest, LinkedSkillsStandInOnMapsThatShowThem) {
    SetMap(kLinkedMap, 4);
    Enter(kLinkedMap, 4, MISSION_MAP_OUTPOST, 1, 2, "msg 219 3378 1;msg 219 3370 1");
    Open(DECK_TEST_OWN);
    EXPECT_EQ(Skills(List()), (std::vector<uint32_t>{SK_P1, SK_P1_LINKED}));
    // A linked skill is its own substitute, so substituting it once more changes nothing.
    EXPECT_EQ(GmDeckBuilderSubstitute(SK_P1_LINKED), SK_P1_LINKED);
}

TEST_F(DeckBuilderTest, TheDeckButtonsAreDarkenedWhileTheWindowIsOpen) {
    Enter(DECK_TEST_MAP, 2, MISSION_MAP_OUTPOST, 1, 2);
    EXPECT_EQ(Edited(), 0u);
    Open(DECK_TEST_HERO);
    EXPECT_EQ(Edited(), DECK_TEST_HERO);
    GmViewDialogShow(View(), DLG_DECK_BUILDER, false, nullptr);
    Tick();
    EXPECT_EQ(Edited(), 0u);
    // The window has to be open for this, as it is the one that answers the query. A query without
    // a place for the answer is a fatal error that names agentId.
    EXPECT_FATAL(
        {
            Open(DECK_TEST_OWN);
            FrameBroadcast(UI_MSG_DECK_BUILDER_QUERY_DARKEN, nullptr, nullptr);
        },
        "agentId");
}

}  // namespace

}  // namespace DeckBuilderTest_cpp
