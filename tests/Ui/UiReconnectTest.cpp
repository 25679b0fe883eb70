// The reconnect dialog: its children, the countdown that holds "BtnYes" back, the answers
// it raises, and the seconds counter.
#include "UiTest.h"

#include <string>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "Support/Fatal.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiReconnect.h"

namespace UiReconnectTest_cpp {

namespace {

// Copies the coded text into an owned string whose length comes from TextCodedWords, so that two
// coded texts compare by content and not by pointer.
std::u16string UiReconnectCoded(const char16_t* text) {
    return std::u16string(text, TextCodedWords(text));
}

// Encodes text 1130 with both numbers as literals. The comparison stays between coded strings, so
// the test needs no decoded text.
std::u16string TimerText(const char16_t* minutes, const char16_t* seconds) {
    return UiReconnectCoded(TextEncode(1130, TEXT_PARAM_LIT1, minutes, TEXT_PARAM_LIT2, seconds, TEXT_PARAM_END));
}

TEST(UiTimerTest, TextShowsTheWholeSecondsMagnitudeAsMinutesAndSeconds) {
    struct Case {
        float value;
        int32_t seconds;
        const char16_t* minutesText;
        const char16_t* secondsText;
    };
    // The whole second is the floor of the value, also below zero: -2.5 gives -3 and -0.25 gives
    // -1. The text drops the sign, so -2.5 shows 00 and 03, while 3599.9 stays at 3599, which is
    // 59 and 59.
    const Case cases[] = {
        {-2.5f, -3, u"00", u"03"},
        {61.0f, 61, u"01", u"01"},
        {-0.25f, -1, u"00", u"01"},
        {0.0f, 0, u"00", u"00"},
        {3599.9f, 3599, u"59", u"59"},
    };
    for (const Case& c : cases) {
        const UiTimer timer{c.value};
        EXPECT_EQ(UiTimerGetSeconds(timer), c.seconds) << c.value;
        EXPECT_EQ(UiReconnectCoded(UiTimerGetText(timer)), TimerText(c.minutesText, c.secondsText)) << c.value;
    }
}

TEST(UiTimerTest, AdvanceTellsWhenTheWholeSecondMoves) {
    struct Case {
        float start, dt, end;
        bool changed;
    };
    // A change is a change of the floor: -3.0 to -2.5 stays within -3, but -2.5 to -2.0 moves from
    // -3 to -2. The third case crosses zero and several seconds in one step and still reports one
    // change.
    const Case cases[] = {
        {-3.0f, 0.5f, -2.5f, false},
        {-2.5f, 0.5f, -2.0f, true},
        {-0.5f, 4.0f, 3.5f, true},
        {1.25f, 0.5f, 1.75f, false},
    };
    for (const Case& c : cases) {
        UiTimer timer{};
        UiTimerSet(&timer, 0);
        timer.value = c.start;
        // Starts as the opposite of the expected answer, so the check passes only if
        // UiTimerAdvance writes the flag, for false as well as for true.
        bool changed = !c.changed;
        UiTimerAdvance(&timer, c.dt, &changed);
        EXPECT_EQ(changed, c.changed) << c.start << " + " << c.dt;
        EXPECT_FLOAT_EQ(timer.value, c.end);
    }
    UiTimer timer{};
    UiTimerSet(&timer, -3);
    EXPECT_EQ(UiTimerGetSeconds(timer), -3);
}

class UiReconnectTest : public UiFrameTest {
protected:
    FrameId Open(uint32_t countdown) {
        // The parameter is a member of the fixture, so the pointer handed to Make stays valid
        // until the test ends.
        m_param = UiReconnectParam{countdown, TextEncodeId(47343)};
        return Make(UiReconnectProc, &m_param, 0x20, {100, 100}, {400, 200});
    }
    static void Update(float seconds) {
        FrameUpdateMsg update{seconds, seconds};
        FrMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
    }

    UiReconnectParam m_param{};
};

TEST_F(UiReconnectTest, WithoutTheCountdownYesIsEnabledAtOnce) {
    const FrameId dialog = Open(0);
    for (const char16_t* name : {u"BtnYes", u"BtnNo", u"TxtMessage", u"ImgIcon"})
        EXPECT_NE(FrameGetChildByName(dialog, name), 0u);
    EXPECT_EQ(FrameGetChild(dialog, UI_RECONNECT_TIMER), 0u);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(dialog, UI_RECONNECT_YES)));
    // Starts at 1 so that the expected 0 must have been written by UiReconnectGetParam.
    uint32_t countdown = 1;
    const char16_t* text = nullptr;
    ASSERT_TRUE(UiReconnectGetParam(dialog, &countdown, &text));
    EXPECT_EQ(countdown, 0u);
    EXPECT_EQ(UiReconnectCoded(text), UiReconnectCoded(TextEncodeId(47343)));
    FrameDestroy(dialog);
}

TEST_F(UiReconnectTest, TheCountdownHoldsYesBackUntilZeroEvenWhenAFrameJumpsPastIt) {
    struct Case {
        std::vector<float> steps;
        size_t enabledAfter;  // index of the step after which "BtnYes" is enabled
    };
    // The button is released once the steps add up to 3 seconds. The first case stands at 2.5
    // after step 2 and reaches 3.0 at step 3; the second jumps from 0.2 to 5.2.
    const Case cases[] = {
        {{1.0f, 1.0f, 0.5f, 0.5f}, 3},
        {{0.2f, 5.0f}, 1},
        {{2.9f, 0.1f}, 1},
    };
    for (const Case& c : cases) {
        // The 1 switches the countdown on and is not its length: the button is still disabled
        // after two steps of one second.
        const FrameId dialog = Open(1);
        const FrameId yes = FrameGetChild(dialog, UI_RECONNECT_YES);
        EXPECT_FALSE(FrameIsEnabled(yes));
        EXPECT_NE(FrameGetChildByName(dialog, u"TxtTimer"), 0u);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            Update(c.steps[i]);
            const bool done = i >= c.enabledAfter;
            EXPECT_EQ(FrameIsEnabled(yes), done) << "step " << i;
            // The timer child must vanish in the same step that enables the button, neither
            // earlier nor later.
            EXPECT_EQ(FrameGetChild(dialog, UI_RECONNECT_TIMER) == 0, done) << "step " << i;
        }
        FrameDestroy(dialog);
    }
}

TEST_F(UiReconnectTest, TheButtonsAnswerTheParent) {
    const FrameId dialog = Open(0);
    // Drops the notices gathered so far, so that the comparison below sees just the two clicks.
    m_notices.clear();
    FrameNotifyParent(FrameGetChild(dialog, UI_RECONNECT_YES), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    FrameNotifyParent(FrameGetChild(dialog, UI_RECONNECT_NO), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    EXPECT_EQ(m_notices, (std::vector<CtlNotice>{{dialog, UI_RECONNECT_NOTIFY_YES, 0, 0},
                                                 {dialog, UI_RECONNECT_NOTIFY_NO, 0, 0}}));
    FrameDestroy(dialog);
}

TEST_F(UiReconnectTest, TheCreateParameterIsRequired) {
    void* slot = nullptr;
    // The procedure is called directly with a hand-made create message, whose slot is a local
    // variable.
    const FrameMsgHdr hdr{1, FRAME_MSG_CREATE, &slot, 0, 0, 0};
    void* none = nullptr;
    EXPECT_FATAL(UiReconnectProc(&hdr, &none, nullptr), "msg.createParam");
    // No frame owns an instance stored in the local slot, so the test deletes it. If the slot is
    // still null, the delete does nothing.
    delete static_cast<CUiCtlInstance*>(slot);
}

}  // namespace

}  // namespace UiReconnectTest_cpp
