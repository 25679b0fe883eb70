// Slider and progress bar: track presses that walk the thumb on the timer, drags that notify
// only on integer changes and snap on release, keys, silent set-value; progress drawing,
// texts, the rate animation and the rotation helpers.
#include "CtlTest.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Text/TextApi.h"
#include "Support/Fatal.h"

namespace CtlSliderTests_cpp {

namespace {

// Drives sliders and progress bars through pointer, key, message and timer input, then checks the
// values they report, the notices they raise and the geometry they draw. Slider and Bar make a
// control and run one tick, so its models exist before a test reads them. A value is up to date
// straight after a message or input, but drawn positions need another Tick. Quad vertices give
// sizes in the model's own space; the world matrix holds the thumb's shift and the vertical bar's
// turn.
class CtlSliderTest : public CtlTest {
protected:
    // 110 x 20 at (100, 100), range 0..10: thumb 8 wide, track 102 long.
    FrameId Slider(uint32_t styles = 0) {
        CtlSliderRange range{0, 10};
        FrameId id = Make(CtlSliderProc, &range, styles, {100, 100}, {110, 20});
        Tick();
        m_notices.clear();
        return id;
    }
    static int32_t Value(FrameId id) { return static_cast<int32_t>(CtlSendMsg86Get(id)); }
    // How far the thumb's model is moved along x.
    static float ThumbX(FrameId id) {
        // Layer 5 must hold one model, the thumb. The expectation does not leave the function, so
        // an empty layer needs its own -1 return.
        const auto& models = Models(id, 5);
        EXPECT_EQ(models.size(), 1u);
        return models.empty() ? -1 : IGrModelGetWorldMatrix(IGrModelFromHandle(models[0]), 0)->m[0][3];
    }
    std::vector<uint32_t> Ids() {
        std::vector<uint32_t> out;
        for (const CtlNotice& n : m_notices)
            out.push_back(n.notifyId);
        return out;
    }
};

TEST_F(CtlSliderTest, APressOnTheTrackWalksTheThumbOneStepAtOnceThenOnTheTimer) {
    FrameId s = Slider();
    Move(205, 110);
    Down(205, 110);
    // At value 0 the thumb covers 0 to 8 and the press lands at 105, so it is a track press; the
    // first step needs no Tick.
    EXPECT_EQ(Value(s), 1);
    EXPECT_EQ(m_notices, (std::vector<CtlNotice>{{s, CTL_SLIDER_NOTIFY_PRESS, 0, 0}, {s, CTL_SLIDER_NOTIFY_CHANGED, 1, 0}}));
    // The first repeat comes 250 ms after the press: 240 is too early, 10 more fires it. Later
    // steps follow at 100 ms.
    Tick(240);
    EXPECT_EQ(Value(s), 1);
    Tick(10);
    EXPECT_EQ(Value(s), 2);
    for (int32_t want = 3; want <= 10; ++want) {
        Tick(100);
        EXPECT_EQ(Value(s), want);
    }
    Tick(100);
    EXPECT_EQ(Value(s), 10);  // at the pointer: no further step
    // The full travel is 110 - 8 = 102. The thumb then covers 102 to 110, with the pointer at 105
    // inside it.
    EXPECT_FLOAT_EQ(ThumbX(s), 102);
    m_notices.clear();
    Up(205, 110);
    EXPECT_EQ(m_notices, (std::vector<CtlNotice>{{s, CTL_SLIDER_NOTIFY_RELEASED, 10, 0}}));
}

TEST_F(CtlSliderTest, DragsNotifyOnlyIntegerChangesAndTheReleaseSnaps) {
    FrameId s = Slider();
    Move(104, 110);
    Down(104, 110);  // on the thumb's centre
    // One step is 102 / 10 = 10.2 units. Offsets of 3, 6 and 8 units are about 0.29, 0.59 and 0.78
    // of a step, so the rounded value changes once, to 1.
    Move(107, 110, 1);
    Move(110, 110, 1);
    Move(112, 110, 1);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{CTL_SLIDER_NOTIFY_PRESS, CTL_SLIDER_NOTIFY_CHANGED}));
    EXPECT_EQ(m_notices[1].data, 1u);
    Up(112, 110);
    EXPECT_EQ(m_notices.back(), (CtlNotice{s, CTL_SLIDER_NOTIFY_RELEASED, 1, 0}));
    Tick();
    EXPECT_FLOAT_EQ(ThumbX(s), 10.2f);  // one tenth of the track, not where the pointer left it
}

TEST_F(CtlSliderTest, SetValueIsSilentKeysStepAndTheRangeIsChecked) {
    FrameId s = Slider(CTL_STYLE_TAB_STOP);
    CtlSendMsg85Arg(s, 7);
    EXPECT_EQ(Value(s), 7);
    EXPECT_TRUE(m_notices.empty());
    // The keys need the focus on the slider. From 7, right gives 8 and two ups give 6: up lowers
    // the value here.
    FrameSetFocus(s);
    Press(CTL_KEY_RIGHT);
    Press(CTL_KEY_UP);
    Press(CTL_KEY_UP);
    EXPECT_EQ(Value(s), 6);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{CTL_SLIDER_NOTIFY_CHANGED, CTL_SLIDER_NOTIFY_CHANGED,
                                            CTL_SLIDER_NOTIFY_CHANGED}));
    EXPECT_FATAL(CtlSendMsg85Arg(s, 11), "value <= m_range.max");
    // The message carries an unsigned word. It has to be read back as signed, or -1 would be a
    // huge number and pass the lower bound.
    EXPECT_FATAL(CtlSendMsg85Arg(s, static_cast<uintptr_t>(-1)), "value >= m_range.min");
    Coord2f size{};
    FrameMeasure(&size, s, {0, 0});
    EXPECT_EQ(size.x, 80);  // (max - min) x height / 2
    EXPECT_EQ(size.y, 16);
    // An empty range reports its minimum and never notifies a change.
    CtlSliderRange empty{3, 3};
    FrameSendMsg(s, CTL_SLIDER_MSG_SET_RANGE, &empty, nullptr);
    CtlSendMsg85Arg(s, 3);
    m_notices.clear();
    Press(CTL_KEY_RIGHT);
    EXPECT_EQ(Value(s), 3);
    EXPECT_TRUE(m_notices.empty());
}

TEST_F(CtlSliderTest, AVerticalSliderRunsUpward) {
    CtlSliderRange range{0, 4};
    FrameId s = Make(CtlSliderProc, &range, CTL_SLIDER_STYLE_VERTICAL, {100, 100}, {20, 116});
    Tick();
    CtlSendMsg85Arg(s, 2);
    Tick();
    // Value 2 of 4 is half way. A shift of 50 means a track of 100, which leaves 16 of the 116
    // height for the thumb.
    EXPECT_FLOAT_EQ(IGrModelGetWorldMatrix(IGrModelFromHandle(Models(s, 5)[0]), 0)->m[1][3], 50);
    EXPECT_EQ(QuadOf(Models(s, 4)[0]).rect.x1 - QuadOf(Models(s, 4)[0]).rect.x0, 4);
}

class CtlProgressTest : public CtlTest {
protected:
    FrameId Bar(uint32_t styles, Coord2f size = {200, 30}) {
        FrameId id = Make(CtlProgressProc, nullptr, styles, {50, 50}, size);
        Tick();
        return id;
    }
};

TEST_F(CtlProgressTest, TheBarFillsItsShareAndTheTextFollowsTheStyle) {
    FrameId percent = Bar(CTL_PROGRESS_STYLE_PERCENT | CTL_PROGRESS_STYLE_FRACTION);
    FrameId fraction = Bar(CTL_PROGRESS_STYLE_FRACTION);
    for (FrameId id : {percent, fraction})
        CtlSendMsg86Arg(id, 25);
    CtlSendMsg88Arg(fraction, 80);
    Tick();
    EXPECT_EQ(Strings(percent), std::vector<std::u16string>{u"25%"});
    EXPECT_EQ(Strings(fraction), std::vector<std::u16string>{u"25 / 80"});
    // This bar still has the default maximum of 100, so 25 fills a quarter of its 200 width.
    EXPECT_EQ(QuadOf(Models(percent, 4)[0]).rect.x1, 50);
    // Sets the value as a percentage of the maximum: 50% of 80 is 40.
    CtlSendMsg89Arg(fraction, 50);
    EXPECT_EQ(CtlSendMsg84Get(fraction), 40u);
    // Maximum 0: an empty bar and 0%.
    CtlSendMsg88Arg(percent, 0);
    Tick();
    EXPECT_EQ(Strings(percent), std::vector<std::u16string>{u"0%"});
    const FrameRect empty = QuadOf(Models(percent, 4)[0]).rect;
    EXPECT_EQ(empty.x1, empty.x0);
    // A bar lower than 0.85 of the font height shows no text.
    FrameId low = Bar(CTL_PROGRESS_STYLE_PERCENT, {200, 0.8f * FrameGetFontHeight(percent)});
    EXPECT_TRUE(Strings(low).empty());
    EXPECT_FATAL(CtlSendMsg90Arg(percent, 0), "!FrameTestStyles(m_frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)");
}

TEST_F(CtlProgressTest, ARateFillsTheBarAndReportsDoneOnce) {
    FrameId bar = Bar(0);
    CtlSendMsg86Arg(bar, 95);
    float rate = 10;
    CtlSendMsg87Args(bar, &rate);
    // The rate is in units per second: 10 adds 1 in each 100 ms tick, so four ticks take 95 to 99
    // and the fifth reaches 100.
    for (int i = 0; i < 4; ++i)
        Tick(100);
    EXPECT_EQ(CtlSendMsg84Get(bar), 99u);
    EXPECT_TRUE(m_notices.empty());
    Tick(100);
    EXPECT_EQ(CtlSendMsg84Get(bar), 100u);
    EXPECT_EQ(m_notices, (std::vector<CtlNotice>{{bar, CTL_PROGRESS_NOTIFY_DONE, 0, 0}}));
    Tick(100);
    EXPECT_EQ(m_notices.size(), 1u);
    // Counting down stops at 0.
    rate = -40;
    CtlSendMsg87Args(bar, &rate);
    Tick(2500);
    EXPECT_EQ(CtlSendMsg84Get(bar), 0u);
    EXPECT_EQ(m_notices.size(), 2u);
}

TEST_F(CtlProgressTest, ACodedTextIsDecodedAndAVerticalBarFillsUpward) {
    FrameId bar = Bar(0);
    // Id 7 is the last of kCtlTestStrings. Its decode waits until ServeTexts answers, so that call
    // precedes the Tick that paints.
    CtlSendMsg90Arg(bar, reinterpret_cast<uintptr_t>(TextEncodeId(7)));
    ServeTexts();
    Tick();
    EXPECT_EQ(Strings(bar), std::vector<std::u16string>{u"Apply"});
    CtlSendMsg90Arg(bar, 0);
    Tick();
    EXPECT_TRUE(Strings(bar).empty());

    FrameRect r{0, 0, 10, 40};
    EXPECT_TRUE(CtlProgressRectIsVertical(r));
    CtlProgressRotateRect(&r);
    // The 10 x 40 rectangle becomes 40 x 10 with y from -10 to 0. It is no longer vertical, so a
    // second turn is fatal.
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.y0, -10);
    EXPECT_EQ(r.x1, 40);
    EXPECT_EQ(r.y1, 0);
    EXPECT_FATAL(CtlProgressRotateRect(&r), "CtlProgressRectIsVertical(*rect)");
    FrameId tall = Bar(0, {10, 40});
    CtlSendMsg86Arg(tall, 50);
    Tick();
    // Drawn on its side and turned back: half the height from the bottom.
    const GrMatrix* m = IGrModelGetWorldMatrix(IGrModelFromHandle(Models(tall, 4)[0]), 0);
    const FrameRect side = QuadOf(Models(tall, 4)[0]).rect;
    EXPECT_EQ(side.x1 - side.x0, 20);
    // The matrix sends (x, y) to (-y, x): the corner (20, -10) of the side-drawn quad lands at
    // (10, 20).
    EXPECT_EQ(m->m[0][1], -1);
    EXPECT_EQ(m->m[1][0], 1);
}

}  // namespace

}  // namespace CtlSliderTests_cpp
