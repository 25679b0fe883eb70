// The observed parties display: as many rosters as the row's width allows, in the ranking's
// order, frozen while the mouse is over the row.
#include "../../GmUiTest.h"

#include <map>
#include <string>
#include <vector>

#include "Char/Cli/ChCliObserver.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/Party/PtObservedPartiesHud.h"
#include "Ui/Game/Party/PtRoster.h"

namespace PtObservedPartiesTest_cpp {

namespace {

class PtObservedPartiesTest : public GmUiTest {
protected:
    static constexpr uint32_t kMap = 11;
    void SetUp() override {
        GmUiTest::SetUp();
        SetMap(kMap, 2);
        EnterGame(kMap, MISSION_MAP_GAME, 1);
        // Teams of parties 1..3 with tokens 11..13 (428: party, token, flags, colour, territory).
        Serve("words 428 1 11 0 1 0; words 428 2 12 0 2 0; words 428 3 13 0 3 0");
        FrameSendMsg(Hud(), UI_MSG_PARTY_LATE, nullptr, nullptr);  // the party client enables the display
    }
    FrameId Hud() const { return ViewChild(GM_VIEW_CHILD_OBSERVED_PARTIES); }
    FrameId Row() const { return FrameGetChild(Hud(), PT_OBSERVED_CHILD_ROW); }
    void Rank(std::vector<uint32_t> tokens) {
        CharUiObserverRanking ranking{static_cast<uint32_t>(tokens.size()), tokens.data()};
        FrameBroadcast(UI_MSG_OBSERVER_RANKING, &ranking, nullptr);
        Tick();
        Tick();
    }
    // The shown rosters' teams and widths, left to right, each 4 right of the one before.
    std::vector<std::pair<uint32_t, float>> Shown() const {
        std::map<float, std::pair<uint32_t, float>> byX;
        for (FrameId c = FrameGetRelative(Row(), FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(Row(), FRAME_RELATION_CHILD_NEXT, c))
            if (FrameIsShown(c)) {
                Coord2f offset{}, size{};
                FrameGetPlacement(c, &offset, &size, nullptr, nullptr);
                byX[offset.x] = {static_cast<uint32_t>(FrameGetChildCode(c) - PT_OBSERVED_ROSTER_CODE), size.x};
            }
        std::vector<std::pair<uint32_t, float>> out;
        float next = 0;
        for (const auto& [x, roster] : byX) {
            EXPECT_EQ(x, next);
            next = x + roster.second + PT_OBSERVED_GAP;
            out.push_back(roster);
        }
        return out;
    }
    void Width(float width) {
        float insets[4];
        FrameGetInsets(Row(), insets);
        FrameSetRect(Hud(), Coord2f{0, 0}, Coord2f{width + insets[0] + insets[2], 300});
        Tick();
        Tick();
    }
};

TEST_F(PtObservedPartiesTest, AsManyRostersAsFitEachAnEqualShareFrozenWhileHovered) {
    ASSERT_NE(Row(), 0u);
    EXPECT_FALSE(FrameIsShown(Row())) << "hidden while the list is empty";
    Width(660);
    Rank({13, 11, 99, 12});  // token 99 has no team
    EXPECT_TRUE(FrameIsShown(Row()));
    using S = std::vector<std::pair<uint32_t, float>>;
    EXPECT_EQ(Shown(), (S{{3, 220}, {1, 220}, {2, 220}}));
    Width(400);
    EXPECT_EQ(Shown(), (S{{3, 200}, {1, 200}})) << "two fit; the third keeps its frame, hidden";
    EXPECT_NE(FrameGetChild(Row(), PT_OBSERVED_ROSTER_CODE + 2), 0u);

    // The mouse over the row: a new ranking changes nothing until it leaves.
    FrameHoverChangedMsg over{Row(), 0};
    FrMsgSend(FrameFromId(Row()), FRAME_MSG_HOVER_CHANGED, &over, nullptr);
    Rank({12, 13});
    EXPECT_EQ(Shown(), (S{{3, 200}, {1, 200}}));
    FrameHoverChangedMsg away{0, Row()};
    FrMsgSend(FrameFromId(Row()), FRAME_MSG_HOVER_CHANGED, &away, nullptr);
    Rank({12, 13});
    EXPECT_EQ(Shown(), (S{{2, 200}, {3, 200}}));
    Rank({});
    EXPECT_FALSE(FrameIsShown(Row()));
}

// A team whose account information carries a number shows "number, name" in its roster's
// header; a team without one shows its name alone.
TEST_F(PtObservedPartiesTest, ATeamsNumberStandsBeforeItsName) {
    // Party 4's team is an account's (flag 1), number 5 (427: party, value A, value B).
    Serve("words 428 4 14 1 4 0; words 427 4 5 0");
    Width(660);
    Rank({14, 11});
    const auto header = [this](uint32_t party) {
        TArray<char16_t> coded;
        const FrameId roster = FrameGetChild(Row(), PT_OBSERVED_ROSTER_CODE + static_cast<int32_t>(party));
        FrameSendMsg(FrameGetChild(roster, PT_ROSTER_CHILD_TEAM_HEADER), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    };
    const std::u16string name = MissionCliTeamGetName(4);
    EXPECT_EQ(header(4),
              std::u16string(TextEncode(2655, TEXT_PARAM_NUM1, 5, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_END)));
    EXPECT_EQ(header(1), std::u16string(MissionCliTeamGetName(1)));
}

}  // namespace

}  // namespace PtObservedPartiesTest_cpp
