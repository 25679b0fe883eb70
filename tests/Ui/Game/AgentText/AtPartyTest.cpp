// Party plates: a player alone shows the name with professions, a group the icon and its size.
#include "AtTest.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlText.h"
#include "Support/CodedText.h"
#include "Ui/Game/AgentText/AtAvoid.h"
#include "Ui/Game/AgentText/AtParty.h"

namespace AtPartyTest_cpp {

namespace {

using AtPartyTest = AtTest;

// Both plates are made directly by their procedure for agent 41, player 78, under the same child
// code. Only the party size in the creation record differs, and it decides which children are
// built.
TEST_F(AtPartyTest, AloneTheNameWithProfessionsInAGroupTheIconAndTheCount) {
    const AtPartyCreate alone{78, 1, AT_PARTY_COLOUR_ALONE}, group{78, 3, AT_PARTY_COLOUR_GROUP};
    const FrameId single = FrameCreate(View(), FRAME_STYLE_RELAYOUT_PARENT, GM_VIEW_AGENT_RANGE_PARTY_TAG + 41,
                                       AtPartyProc, const_cast<AtPartyCreate*>(&alone), nullptr);
    EXPECT_NE(FrameGetChild(single, AT_PARTY_CHILD_NAME), 0u);
    EXPECT_EQ(FrameGetChild(single, AT_PARTY_CHILD_ICON), 0u);
    EXPECT_EQ(FrameGetChild(single, AT_PARTY_CHILD_COUNT), 0u);
    CAtBase* at = AtBaseGet(single);
    EXPECT_EQ(at->m_agent, AT_TEST_OTHER);
    // A new plate starts hidden, and is shown only once the update below has placed it.
    EXPECT_EQ(at->m_flags, AT_FLAG_BACKGROUND | AT_FLAG_CLICKABLE | AT_FLAG_ANCHOR_HEAD | AT_FLAG_HIDDEN);
    // Creation alone enters the plate among the texts that avoid each other.
    EXPECT_EQ(AtAvoidCount(), 1u);

    const FrameId many = FrameCreate(View(), FRAME_STYLE_RELAYOUT_PARENT, GM_VIEW_AGENT_RANGE_PARTY_TAG + 41,
                                     AtPartyProc, const_cast<AtPartyCreate*>(&group), nullptr);
    EXPECT_EQ(FrameGetChild(many, AT_PARTY_CHILD_NAME), 0u);
    ASSERT_NE(FrameGetChild(many, AT_PARTY_CHILD_ICON), 0u);
    const FrameId count = FrameGetChild(many, AT_PARTY_CHILD_COUNT);
    ASSERT_NE(count, 0u);
    TArray<char16_t> coded;
    FrameSendMsg(count, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    // The count is compared in coded form, as a text with the number 3 as its parameter, so no
    // decoded string is needed.
    EXPECT_EQ(CodedText(coded.Ptr()), CodedText(TextEncode(4, TEXT_PARAM_NUM1, 3, TEXT_PARAM_END)));
    uintptr_t colour = 0;
    FrameSendMsg(count, CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
    EXPECT_EQ(colour, AT_PARTY_COLOUR_GROUP);

    // The icon beside the count: 17 more units wide, at least 16 tall, 4 round.
    Tick();
    // For a label of 10 by 12 the plate measures 10 + 17 + 4 = 31 by 16 + 4 = 20, the icon setting
    // the height.
    Coord2f label{0, 0}, whole{0, 0};
    FrameMeasure(&label, count, Coord2f{0, 0});
    FrameMeasure(&whole, many, Coord2f{0, 0});
    EXPECT_FLOAT_EQ(whole.x, label.x + 17 + 4);
    EXPECT_FLOAT_EQ(whole.y, std::max(label.y, 16.0f) + 4);

    // Both stack over their agent like name plates.
    LookAtOwn();
    // The update follows the camera call with no tick between them, since a tick would move the
    // camera back.
    AgentTextUpdate();
    EXPECT_TRUE(FrameIsShown(single));
    // The second plate begins exactly where the first ends, with neither gap nor overlap.
    EXPECT_FLOAT_EQ(AtBaseGet(many)->m_rect.y0, at->m_rect.y1);
}

}  // namespace

}  // namespace AtPartyTest_cpp
