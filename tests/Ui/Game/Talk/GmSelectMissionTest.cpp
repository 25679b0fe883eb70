// The mission and foe selection dialog: its choices reported to its parent, and the game
// view opening it for the party window.
#include "TalkTest.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/LogCapture.h"
#include "Ui/Game/GmSelectMission.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Party/PtFrame.h"

namespace GmSelectMissionTest_cpp {

namespace {

// Three maps and two foes make six possible pairs. m_param feeds the dialogs by pointer and
// belongs to the fixture, so it outlives them within a test; m_choices gathers what they report.
class GmSelectMissionTest : public TalkTest {
protected:
    void SetUp() override {
        TalkTest::SetUp();
        SetMap(kMap, 2);
        for (uint32_t map : {11u, 12u, 13u})
            m_param.missions.Append(map);
        m_param.foes.Append(GmFoeOption{5, 1, 1});
        m_param.foes.Append(GmFoeOption{6, 1, 1});
    }
    // The dialog reports to its parent, and the chosen pair is copied out at once, since the
    // notice holds just a pointer to it. Other notices and a choice without data are passed over.
    void OnNotice(const CtlNotice& notice) override {
        if (notice.notifyId == GM_SELECT_MISSION_NOTIFY_CHOSEN && notice.data) {
            const auto& choice = *reinterpret_cast<const GmSelectMissionChoice*>(notice.data);
            m_choices.push_back({choice.mapId, choice.foeValue});
        }
    }
    FrameId Make() { return CtlTest::Make(GmSelectMissionProc, &m_param, 0, Coord2f{20, 20}, Coord2f{500, 600}); }
    // The entries belong to the page inside the view control, so selection messages go there.
    static FrameId List(FrameId dialog) {
        return CtlViewGetPage(FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_LIST));
    }
    static void Click(FrameId dialog, int32_t button) {
        FrameSendMsg(FrameGetChild(dialog, button), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    }

    GmSelectMissionParam m_param;
    std::vector<std::pair<uint32_t, uint32_t>> m_choices;
};

TEST_F(GmSelectMissionTest, RandomMapAndFoeAreChosenIndependentlyFromTheLists) {
    std::set<std::pair<uint32_t, uint32_t>> seen;
    // Each round needs a new dialog, because OK ends it. With six equally likely pairs, 40 rounds
    // would miss one with a chance of about 0.4 percent.
    for (int i = 0; i < 40; ++i) {
        const FrameId dialog = Make();
        // The random entry is the first and selected; the foe list starts at random.
        int32_t selected = -1;
        ASSERT_TRUE(CtlFrameListGetSelection(List(dialog), &selected));
        EXPECT_EQ(selected, static_cast<int32_t>(GM_SELECT_MISSION_RANDOM));
        Click(dialog, GM_SELECT_MISSION_CHILD_OK);
        EXPECT_FALSE(FrameIsValid(dialog));  // gone after the report
    }
    ASSERT_EQ(m_choices.size(), 40u);
    for (const auto& c : m_choices) {
        EXPECT_TRUE(c.first >= 11 && c.first <= 13) << c.first;
        EXPECT_TRUE(c.second == 5 || c.second == 6) << c.second;
        seen.insert(c);
    }
    // Every pairing turns up: the two choices do not follow each other.
    EXPECT_EQ(seen.size(), 6u);
}

TEST_F(GmSelectMissionTest, SelectionActivationAndCancel) {
    const FrameId dialog = Make();
    Tick();
    const FrameId list = List(dialog);
    const FrameId mapName = FrameGetChild(FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_FOE), GM_SELECT_FOE_CHILD_MAP);
    // The entry's code travels in the data pointer itself: 12 is the map's id, 0 the entry that
    // brings back the text "[841]".
    FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SELECTION, reinterpret_cast<void*>(intptr_t{12}), nullptr);
    EXPECT_NE(TextOf(mapName), "[841]");
    FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SELECTION, reinterpret_cast<void*>(intptr_t{0}), nullptr);
    EXPECT_EQ(TextOf(mapName), "[841]");

    // Activating an entry (a double click) selects it and acts as OK.
    const FrameId entry = CtlFrameListGetItemFrameId(list, 13);
    ASSERT_NE(entry, 0u);
    // Both notices come from the entry's own frame: first the wish to be selected, then the
    // activation that makes the dialog report map 13.
    FrameNotifyParent(entry, CTL_TEXTSEL_NOTIFY_SELECT_REQUEST, nullptr, nullptr);
    FrameNotifyParent(entry, CTL_TEXTSEL_NOTIFY_ACTIVATE, nullptr, nullptr);
    ASSERT_EQ(m_choices.size(), 1u);
    EXPECT_EQ(m_choices[0].first, 13u);
    EXPECT_FALSE(FrameIsValid(dialog));

    // Cancel reports nothing.
    const FrameId second = Make();
    Click(second, GM_SELECT_MISSION_CHILD_CANCEL);
    EXPECT_FALSE(FrameIsValid(second));
    // Still the one choice from the activation above.
    EXPECT_EQ(m_choices.size(), 1u);
}

TEST_F(GmSelectMissionTest, TheViewOpensAChoiceWithUsableMapsOnly) {
    EnterGame(kMap, MISSION_MAP_OUTPOST, 0, 0,
              kOwnCharacter + ";words 465 5;words 458 5 77 1;words 466 5;words 433 5 1");
    const FrameId party = ViewChild(CONTROL_PARTY_MAIN);
    ASSERT_NE(party, 0u);
    // The party window passes on the party module's list pair.
    PyCliLists unusable;
    unusable.values.Append(900u);
    // The foe is the same {5, 1, 1} that is accepted below, so the refusal comes from the map
    // list, left empty once 900 is dropped.
    unusable.triples.Append(PartyCliTriple{{5, 1, 1}});
    // The message points to the lists, so they have to live until the notify returns.
    UiMsgPartyLists unusableMsg{&unusable};
    {
        CLogCapture log;
        FrameNotifyParent(party, PT_FRAME_NOTIFY_PROMPT, &unusableMsg, nullptr);
        EXPECT_EQ(DialogGetFrame(View(), 43), 0u);
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 2u);  // the map dropped, the choice refused
    }
    PyCliLists usable;
    for (uint32_t map : m_param.missions)
        usable.values.Append(map);
    usable.values.Append(900u);  // dropped from the list
    // A triple holds value, name text and description text, in that order.
    for (const GmFoeOption& foe : m_param.foes)
        usable.triples.Append(PartyCliTriple{{foe.value, foe.nameText, foe.descriptionText}});
    UiMsgPartyLists usableMsg{&usable};
    FrameNotifyParent(party, PT_FRAME_NOTIFY_PROMPT, &usableMsg, nullptr);
    const FrameId dialog = DialogGetFrame(View(), 43);
    ASSERT_NE(dialog, 0u);
    // One unusable map costs only its own entry: 900 is missing, 13 is there.
    EXPECT_EQ(CtlFrameListGetItemFrameId(List(dialog), 900), 0u);
    EXPECT_NE(CtlFrameListGetItemFrameId(List(dialog), 13), 0u);
}

}  // namespace

}  // namespace GmSelectMissionTest_cpp
