// The party window while observing: the team switch over the chosen party's roster, the
// window tinted after the chosen team, and the switch's row of buttons.
#include "../../GmUiTest.h"

#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Const/ConstApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Party/PtFrame.h"
#include "Ui/Game/Party/PtObserve.h"
#include "Ui/Game/Party/PtRoster.h"

namespace PtObserveTest_cpp {

namespace {

std::vector<PtObserveRecord> s_ptObserveOverviews;
std::vector<uint32_t> s_ptObserveTints;

// The party window's parent: keeps the overview records the window passes up.
uintptr_t PtObserveTestParentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY && data) {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId == PT_FRAME_NOTIFY_SWITCH && n.data)
            s_ptObserveOverviews.push_back(*static_cast<const PtObserveRecord*>(n.data));
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Most derived class of the party window: sees each tint the window gives itself.
uintptr_t PtObserveTestTintProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_DLG_MSG_SET_COLOR)
        s_ptObserveTints.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
    return FrameCallBaseProc(hdr, data, result);
}

class PtObserveTest : public GmUiTest {
protected:
    static constexpr uint32_t kMap = 11;
    void SetUp() override {
        GmUiTest::SetUp();
        s_ptObserveOverviews.clear();
        s_ptObserveTints.clear();
        SetMap(kMap, 2);
        EnterGame(kMap, MISSION_MAP_GAME, 1);
    }
    // Teams of parties 1..3 (428: party, token, flags, colour, territory): party 2 without a
    // colour, party 3 a guild's team showing its emblem (429: party, the emblem's words).
    void ServeTeams() {
        Serve("words 428 1 11 0 3 0; words 428 2 12 0 0 0; words 428 3 13 6 5 0;"
              "words 429 3 1 2 3 0 0 2 0");
    }
    FrameId OpenWindow(float width) {
        const FrameId parent = FrameCreate(View(), 0, 7001, PtObserveTestParentProc, nullptr, nullptr);
        FrameSetRect(parent, Coord2f{0, 0}, Coord2f{800, 600});
        const FrameId party = FrameCreate(parent, 0x20, 99, PtFrameProc, nullptr, u"Party");
        FrameAddClass(party, PtObserveTestTintProc, 0);
        FrameSetRect(party, Coord2f{10, 10}, Coord2f{width, 300});
        Tick();
        Tick();
        return party;
    }
    static FrameId Panel(FrameId party) { return FrameGetChild(party, PT_FRAME_CHILD_OBSERVE); }
    static FrameId Switch(FrameId party) { return FrameGetChild(Panel(party), PT_OBSERVE_CHILD_SWITCH); }
    static FrameId Button(FrameId party, uint32_t team) {
        return FrameGetChild(Switch(party), static_cast<int32_t>(team) + 1);
    }
    // The child codes of the switch in order, each with its checked state.
    static std::vector<std::pair<int32_t, bool>> Buttons(FrameId party) {
        std::vector<std::pair<int32_t, bool>> out;
        for (FrameId c = FrameGetRelative(Switch(party), FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(Switch(party), FRAME_RELATION_CHILD_NEXT, c))
            out.emplace_back(FrameGetChildCode(c), CtlSendMsgGet(c, CTL_BTN_MSG_GET_CHECKED) != 0);
        return out;
    }
    // The party the roster below the switch shows, 0 without a roster.
    static uint32_t RosterParty(FrameId party) {
        const FrameId view = FrameGetChild(Panel(party), PT_OBSERVE_CHILD_VIEW);
        const FrameId page = view ? CtlViewGetPage(view) : 0;
        return page ? static_cast<uint32_t>(CtlSendMsgGet(page, PT_ROSTER_MSG_GET_PARTY)) : 0;
    }
    static uint32_t Tint(uint32_t colorId) { return (ConstColorGetArgb(colorId) & 0x00FFFFFF) | 190u << 24; }
    // The placements of the switch's buttons, in child order.
    static std::vector<Coord2f> Placed(FrameId party) {
        std::vector<Coord2f> out;
        for (FrameId c = FrameGetRelative(Switch(party), FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(Switch(party), FRAME_RELATION_CHILD_NEXT, c)) {
            Coord2f offset{};
            FrameGetPlacement(c, &offset, nullptr, nullptr, nullptr);
            out.push_back(offset);
        }
        return out;
    }
};

TEST_F(PtObserveTest, ChoosingATeamShowsItsPartyAndRetintsTheWindow) {
    ServeTeams();
    const FrameId party = OpenWindow(400);
    using B = std::vector<std::pair<int32_t, bool>>;
    // A button per team in the teams' order, the first chosen, then the overview button.
    EXPECT_EQ(Buttons(party), (B{{2, true}, {3, false}, {4, false}, {0, false}}));
    EXPECT_EQ(RosterParty(party), 1u);

    // Each team button's look: its colour (7 for none) and the emblem over it when shown.
    const struct {
        uint32_t team;
        PtObserveButtonLook look;
    } looks[] = {{1, {3, 1}}, {2, {7, 1}}, {3, {5, 2}}};
    for (const auto& c : looks) {
        PtObserveButtonLook look{};
        FrameSendMsg(Button(party, c.team), PT_OBSERVE_BUTTON_MSG_GET_LOOK, nullptr, &look);
        EXPECT_EQ(look.colorId, c.look.colorId) << "team " << c.team;
        EXPECT_EQ(look.layers, c.look.layers) << "team " << c.team;
    }

    // Choosing team 3: its button alone checked, a roster of its party, the window retinted.
    CtlSendMsgNone(Button(party, 3), CTL_BTN_MSG_CLICK);
    EXPECT_EQ(Buttons(party), (B{{2, false}, {3, false}, {4, true}, {0, false}}));
    EXPECT_EQ(RosterParty(party), 3u);
    ASSERT_FALSE(s_ptObserveTints.empty());
    EXPECT_EQ(s_ptObserveTints.back(), Tint(5));

    // The overview button passes its rectangle in the switch and the current party up; the
    // same record sent back chooses that party again.
    Tick();
    CtlSendMsgNone(FrameGetChild(Switch(party), PT_OBSERVE_SWITCH_CHILD_OVERVIEW), CTL_BTN_MSG_CLICK);
    ASSERT_EQ(s_ptObserveOverviews.size(), 1u);
    PtObserveRecord record = s_ptObserveOverviews[0];
    EXPECT_EQ(record.party, 3u);
    EXPECT_EQ(record.left, 82) << "three teams, then the overview button 8 past the last";
    EXPECT_EQ(record.right - record.left, PT_OBSERVE_BUTTON_SIDE);
    EXPECT_EQ(record.top - record.bottom, PT_OBSERVE_BUTTON_SIDE);
    record.party = 1;
    FrameSendMsg(party, PT_FRAME_MSG_SHOW_PARTY, &record, nullptr);
    EXPECT_EQ(Buttons(party), (B{{2, true}, {3, false}, {4, false}, {0, false}}));
    EXPECT_EQ(RosterParty(party), 1u);
    EXPECT_EQ(s_ptObserveTints.back(), Tint(3));
    // A party the switch has no button for changes nothing.
    record.party = 9;
    FrameSendMsg(party, PT_FRAME_MSG_SHOW_PARTY, &record, nullptr);
    EXPECT_EQ(RosterParty(party), 1u);
}

TEST_F(PtObserveTest, ButtonsRunInRowsFromTheTopAndTheNextRowStarts25Lower) {
    ServeTeams();
    const FrameId party = OpenWindow(400);
    Coord2f size{};
    FrameGetPlacement(Switch(party), nullptr, &size, nullptr, nullptr);
    const float top = size.y - PT_OBSERVE_BUTTON_SIDE;
    EXPECT_EQ(size.y, 24) << "one row";
    using P = std::vector<std::pair<float, float>>;
    auto placed = [&] {
        P out;
        for (const Coord2f& p : Placed(party))
            out.emplace_back(p.x, p.y);
        return out;
    };
    EXPECT_EQ(placed(), (P{{0, top}, {25, top}, {50, top}, {82, top}}));

    // 80 wide: the overview button no longer fits after the third team and starts a row.
    FrameSetRect(Switch(party), Coord2f{0, 0}, Coord2f{80, 49});
    Tick();
    EXPECT_EQ(placed(), (P{{0, 25}, {25, 25}, {50, 25}, {0, 0}}));

    // The measure: 25 n + 56 wide for n teams in one row; a row of 25 more when the running
    // width passes the offered width less a button.
    const struct {
        uint32_t buttons;
        float width;
        Coord2f size;
    } cases[] = {
        {1, 400, {32 + 24, 24}}, {2, 400, {81, 24}}, {4, 400, {131, 24}}, {4, 80, {99, 49}}, {5, 60, {74, 74}},
    };
    for (const auto& c : cases) {
        const Coord2f measured = PtObserveSwitchMeasure(c.buttons, c.width);
        EXPECT_EQ(measured.x, c.size.x) << c.buttons << " buttons in " << c.width;
        EXPECT_EQ(measured.y, c.size.y) << c.buttons << " buttons in " << c.width;
    }
}

TEST_F(PtObserveTest, OneTeamShowsOneCheckedButtonAndNoTeamTheOverviewButtonAlone) {
    using B = std::vector<std::pair<int32_t, bool>>;
    const struct {
        const char* teams;
        B buttons;
        float overviewX;
        uint32_t roster;
    } cases[] = {
        {"words 428 0 11 0 3 0", {{0, false}}, 0, 0},  // a team without a party
        // The team table outlives the map: the team without a party is still listed.
        {"words 428 4 14 0 2 0", {{5, true}, {0, false}}, 32, 4},
    };
    bool first = true;
    for (const auto& c : cases) {
        if (!first) {
            LeaveGame();
            EnterGame(kMap, MISSION_MAP_GAME, 1);
        }
        first = false;
        Serve(c.teams);
        const FrameId party = OpenWindow(400);
        ASSERT_NE(Panel(party), 0u) << c.teams;
        EXPECT_EQ(Buttons(party), c.buttons) << c.teams;
        EXPECT_EQ(Placed(party).back().x, c.overviewX) << c.teams;
        EXPECT_EQ(RosterParty(party), c.roster) << c.teams;
    }
}

}  // namespace

}  // namespace PtObserveTest_cpp
