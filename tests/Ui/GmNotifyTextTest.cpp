// Notification texts in the game view's queue: shown for as long as they take to read
// (at least 4 seconds), one at a time, and closed by the queue with their own fade.
#include "GmHudTest.h"

#include <string>

#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Ui/Game/GmView.h"
#include "Ui/Services/UiFrameQueue.h"

namespace GmNotifyTextTest_cpp {

namespace {

class GmNotifyTextTest : public GmHudTest {
protected:
    FrameId Queue() const { return ViewChild(GM_VIEW_CHILD_NOTIFY_TEXT); }
    // A notification of a literal text of that many characters.
    void Notify(size_t characters) {
        const std::u16string text(characters, u'a');
        UiMsgMissionNoticeText record{TextEncode(8, TEXT_PARAM_LIT1, text.c_str(), TEXT_PARAM_END)};
        FrameBroadcast(UI_MSG_MISSION_NOTICE_TEXT, &record, nullptr);
    }
    size_t Items() const { return Codes(Queue()).size(); }
    FrameId Item(size_t index) const {
        FrameId c = FrameGetRelative(Queue(), FRAME_RELATION_CHILD_FIRST, 0);
        for (size_t i = 0; c && i < index; ++i)
            c = FrameGetRelative(Queue(), FRAME_RELATION_CHILD_NEXT, c);
        return c;
    }
};

}  // namespace

TEST_F(GmNotifyTextTest, ShowsOneAtATimeForAtLeastFourSeconds) {
    Notify(20);
    Notify(20);
    ASSERT_EQ(Items(), 2u);
    const FrameId first = Item(0), second = Item(1);
    Run(3.8f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(first), 1);
    EXPECT_FLOAT_EQ(FrameGetOpacity(second), 0);  // held back by the queue
    Run(0.4f);
    EXPECT_LT(FrameGetOpacity(first), 1);
    Run(1);
    ASSERT_EQ(Items(), 1u);
    EXPECT_GT(FrameGetOpacity(second), 0);
    Run(4.5f);
    EXPECT_EQ(Items(), 0u);
}

TEST_F(GmNotifyTextTest, QueueClosesItByItsOwnFadeAndEmptyTextsAreDropped) {
    Notify(20);
    const FrameId item = Item(0);
    Run(1.5f);
    uintptr_t mayHide = 1;
    FrameSendMsg(item, UI_QUEUE_ITEM_MSG_MAY_HIDE, nullptr, &mayHide);
    EXPECT_EQ(mayHide, 0u);  // it goes by its own fade
    Run(0.5f);
    EXPECT_LT(FrameGetOpacity(item), 0.8f);
    Run(0.6f);
    EXPECT_EQ(Items(), 0u);

    for (const char16_t* text : {static_cast<const char16_t*>(nullptr), u""}) {
        UiMsgMissionNoticeText record{text};
        FrameBroadcast(UI_MSG_MISSION_NOTICE_TEXT, &record, nullptr);
        EXPECT_EQ(Items(), 0u);
    }
}

}  // namespace GmNotifyTextTest_cpp
