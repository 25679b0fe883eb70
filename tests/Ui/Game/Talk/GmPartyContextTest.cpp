// The party question (floating dialog "PartyContextMenu") between the party window and the
// game view.
#include "TalkTest.h"

#include <gtest/gtest.h>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmPartyContext.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Party/PtFrame.h"
#include "Ui/Game/GmView.h"

namespace GmPartyContextTest_cpp {

namespace {

class GmPartyContextTest : public TalkTest {
protected:
    void SetUp() override {
        TalkTest::SetUp();
        SetMap(kMap, 2);
        // A party (5) that the own player (77) leads, with player 78.
        EnterGame(kMap, MISSION_MAP_OUTPOST, 0, 0,
                  kOwnCharacter + ";words 465 5;words 458 5 77 1;words 458 5 78 1;words 466 5;words 433 5 1");
        // Drops what entering the game sent, so later checks see only the question's own traffic.
        Sent();
    }
    FrameId Question() const { return DialogGetFrame(View(), DLG_PARTY_CONTEXT_MENU); }
    // Plays the party window's part: the notice goes from its frame to the parent, and the view
    // opens the question. A failed ASSERT leaves only this helper, so the tests check Question()
    // themselves.
    void Ask(uint32_t kind, uint32_t value) {
        const FrameId party = ViewChild(CONTROL_PARTY_MAIN);
        ASSERT_NE(party, 0u);
        // Held in locals because the request carries bare pointers to them.
        const std::u16string header = Literal(u"Invite?"), yes = Literal(u"Yes"), no = Literal(u"No");
        PtConfirmRequest request{header.c_str(), yes.c_str(), no.c_str(), kind, 1, value};
        FrameNotifyParent(party, PT_FRAME_NOTIFY_CONFIRM, &request, nullptr);
        Tick();
    }
};

TEST_F(GmPartyContextTest, AcceptPassesThePayloadOnlyWithItsFirstAndThirdWords) {
    struct Case {
        const char* what;
        uint32_t kind, value;
        bool passed;  // handed to the party window, and the question closes
    };
    // {PT_ACTION_REMOVE, 78} passes; with either word at 0 the click neither sends anything nor
    // closes the question. The middle word is 1 throughout.
    const Case cases[] = {
        {"both words", PT_ACTION_REMOVE, 78, true},
        {"no kind", 0, 78, false},
        {"no value", PT_ACTION_REMOVE, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ask(c.kind, c.value);
        ASSERT_NE(Question(), 0u);
        const FrameId accept = FrameGetChild(Question(), GM_PARTY_CONTEXT_CHILD_ACCEPT);
        ASSERT_NE(accept, 0u);
        // The button gets its click as a message, so no mouse position is involved.
        FrameSendMsg(accept, CTL_BTN_MSG_CLICK, nullptr, nullptr);
        Tick();
        EXPECT_EQ(Question() == 0, c.passed);
        if (!c.passed) {
            EXPECT_TRUE(SentIds().empty());
        }
        // A refused question stays open and would still be there when the next row asks.
        if (Question())
            GmViewDialogShow(View(), DLG_PARTY_CONTEXT_MENU, false, nullptr);
        Tick();
    }
}

TEST_F(GmPartyContextTest, CancelClosesWithoutAWord) {
    Ask(PT_ACTION_REMOVE, 78);
    ASSERT_NE(Question(), 0u);
    FrameSendMsg(FrameGetChild(Question(), GM_PARTY_CONTEXT_CHILD_CANCEL), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    Tick();
    EXPECT_EQ(Question(), 0u);
    EXPECT_TRUE(SentIds().empty());
    // The width is the popup's own.
    Ask(PT_ACTION_REMOVE, 78);
    Coord2f size{};
    // Given 800 as the available width, the popup must still ask for at least its own.
    FrameMeasure(&size, Question(), Coord2f{800, 0});
    EXPECT_GE(size.x, GM_PARTY_CONTEXT_WIDTH);
}

}  // namespace

}  // namespace GmPartyContextTest_cpp
