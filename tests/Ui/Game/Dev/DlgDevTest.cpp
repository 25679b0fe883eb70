// The developer's sound and text-style dialogs: what the sound sliders show and hand to the
// sound engine, and how a text style is described.
#include "Ui/UiTest.h"

#include <string>
#include <vector>

#include "Const/ConstApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Dialog/DlgDevSound.h"
#include "Ui/Dialog/DlgDevText.h"

namespace DlgDevTest_cpp {

namespace {

// Holds the arguments of one call to the 3D sound function, which the fixture replaces with a
// recorder. A slider move goes through the dialog, which updates its texts and calls the recorder
// once if the slider belongs to the four distance settings. Those settings outlive the dialog, so
// the fixture saves them before a test and moves the sliders back afterwards; the group values
// start afresh with each dialog. The text-style tests use the same fixture but touch none of this.
struct Applied {
    float rolloff, minimum, maximum, range;
};
// At file scope because the recording lambda captures nothing; SetUp has to empty it, as it would
// otherwise carry calls from one test to the next.
std::vector<Applied> s_applied;

class DlgDevTest : public UiFrameTest {
protected:
    void SetUp() override {
        UiFrameTest::SetUp();
        s_applied.clear();
        DlgDevSoundSet3dFunc([](float r, float mn, float mx, float d) { s_applied.push_back({r, mn, mx, d}); });
        // Read before the test can open a dialog, so these are the values from before any move.
        m_saved = DlgDevSoundGetSettings();
    }
    void TearDown() override {
        // The settings are the process's: put back what the test moved.
        if (FrameId dialog = m_sound) {
            // The settings are put back through the sliders, which needs a living dialog. A test
            // that destroys the sound dialog itself must therefore set m_sound to 0.
            Move(dialog, DLG_DEV_SOUND_FALL_OFF, static_cast<int32_t>(m_saved.fallOff));
            Move(dialog, DLG_DEV_SOUND_MIN_DIST, static_cast<int32_t>(m_saved.minPercent));
            Move(dialog, DLG_DEV_SOUND_MAX_DIST, static_cast<int32_t>(m_saved.maxPercent));
            Move(dialog, DLG_DEV_SOUND_DEF_DIST, static_cast<int32_t>(m_saved.defDistance));
            FrameDestroy(dialog);
        }
        // Dropped only after the moves above, so that the calls they cause still end in s_applied.
        DlgDevSoundSet3dFunc(nullptr);
        UiFrameTest::TearDown();
    }
    FrameId OpenSound() {
        m_sound = Make(DlgDevSoundProc, nullptr, 0, {10, 10}, {404, 460});
        return m_sound;
    }
    // The slider moved by the player: its value and the notification it raises.
    static void Move(FrameId dialog, int32_t slider, int32_t value) {
        const FrameId child = FrameGetChild(dialog, slider);
        // Both steps are needed: the message sets the slider's own value, and the notification
        // tells the dialog. The value travels in the pointer argument through intptr_t, which
        // keeps the sign of a value such as -2500.
        FrameSendMsg(child, CTL_SLIDER_MSG_SET_VALUE, reinterpret_cast<void*>(static_cast<intptr_t>(value)), nullptr);
        FrameNotifyParent(child, CTL_SLIDER_NOTIFY_CHANGED, reinterpret_cast<void*>(static_cast<intptr_t>(value)),
                          nullptr);
    }
    static std::u16string Text(FrameId dialog, int32_t code) {
        TArray<char16_t> text;
        CtlTextGetDecodedText(FrameGetChild(dialog, code), &text);
        return text.Ptr();
    }
    FrameId m_sound = 0;
    DlgDevSoundSettings m_saved{};
};

}  // namespace

TEST_F(DlgDevTest, SoundSlidersShowTheirValuesAndApplyTheSettings) {
    const FrameId dialog = OpenSound();
    ASSERT_NE(dialog, 0u);
    Tick();
    // The four settings with their start values, and the distances they make.
    EXPECT_EQ(Text(dialog, 0), u"FallOff");
    // Each setting takes three codes in a row: label, slider, value text. The value texts are thus
    // 2, 5, 8 and 11, and a slider's text is its own code plus 1. The derived distances are
    // percentages of the default one: 30% of 40' is 12.00' and 400% of it is 160.00'.
    EXPECT_EQ(Text(dialog, 2), u"1.50");
    EXPECT_EQ(Text(dialog, 5), u"30%");
    EXPECT_EQ(Text(dialog, 8), u"400%");
    EXPECT_EQ(Text(dialog, 11), u"40'");
    EXPECT_EQ(Text(dialog, DLG_DEV_SOUND_DEF_MIN_TEXT), u"DefMinDist: 12.00'");
    EXPECT_EQ(Text(dialog, DLG_DEV_SOUND_DEF_MAX_TEXT), u"DefMaxDist: 160.00'");
    // Opening the dialog only shows the settings; the sound function is first called when a slider
    // moves.
    EXPECT_EQ(s_applied.size(), 0u);

    // The rows build on one another, so their order matters: each keeps what the earlier ones set.
    // After the first, 30% and 400% of 100' make 30.00' and 400.00'. The function receives
    // percentages as factors (55% as 0.55) and the distance times 12 (100' as 1200).
    struct Case {
        int32_t slider, value;
        std::u16string shown, minText, maxText;
        Applied applied;
    } cases[] = {
        // The default distance moves both derived distances.
        {DLG_DEV_SOUND_DEF_DIST, 100, u"100'", u"DefMinDist: 30.00'", u"DefMaxDist: 400.00'", {1.5f, 0.3f, 4.0f, 1200.0f}},
        {DLG_DEV_SOUND_MIN_DIST, 55, u"55%", u"DefMinDist: 55.00'", u"DefMaxDist: 400.00'", {1.5f, 0.55f, 4.0f, 1200.0f}},
        {DLG_DEV_SOUND_MAX_DIST, 1000, u"1000%", u"DefMinDist: 55.00'", u"DefMaxDist: 1000.00'", {1.5f, 0.55f, 10.0f, 1200.0f}},
        {DLG_DEV_SOUND_FALL_OFF, 0, u"0.00", u"DefMinDist: 55.00'", u"DefMaxDist: 1000.00'", {0.0f, 0.55f, 10.0f, 1200.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        // Emptied for each move, so that the size check below proves one call per move.
        s_applied.clear();
        Move(dialog, c.slider, c.value);
        EXPECT_EQ(Text(dialog, c.slider + 1), c.shown);
        EXPECT_EQ(Text(dialog, DLG_DEV_SOUND_DEF_MIN_TEXT), c.minText);
        EXPECT_EQ(Text(dialog, DLG_DEV_SOUND_DEF_MAX_TEXT), c.maxText);
        ASSERT_EQ(s_applied.size(), 1u);
        EXPECT_FLOAT_EQ(s_applied[0].rolloff, c.applied.rolloff);
        EXPECT_FLOAT_EQ(s_applied[0].minimum, c.applied.minimum);
        EXPECT_FLOAT_EQ(s_applied[0].maximum, c.applied.maximum);
        EXPECT_FLOAT_EQ(s_applied[0].range, c.applied.range);
    }
    // A group slider keeps its value in its row only.
    s_applied.clear();
    // Groups use the same three codes per row, so group 22 starts 66 codes after the first group,
    // and the 1 steps from its label to its slider.
    const int32_t speech = DLG_DEV_SOUND_GROUP_FIRST + 3 * 22 + 1;
    EXPECT_EQ(Text(dialog, speech - 1), u"speech");
    Move(dialog, speech, -2500);
    EXPECT_EQ(Text(dialog, speech + 1), u"-2500");
    EXPECT_EQ(DlgDevSoundGroupValue(22), -2500);
    // Group values are read through DlgDevSoundGroupValue and never reach the 3D function.
    EXPECT_EQ(s_applied.size(), 0u);
    // The dialog keeps its width.
    FrameRect rect{};
    FrameGetOuterRect(dialog, &rect);
    EXPECT_FLOAT_EQ(rect.x1 - rect.x0, DLG_DEV_SOUND_WIDTH);
}

TEST_F(DlgDevTest, ReopenedSoundDialogStartsItsGroupsAtZero) {
    FrameId dialog = OpenSound();
    // Moved away from zero first, so that the zero found after reopening shows a reset.
    Move(dialog, DLG_DEV_SOUND_GROUP_FIRST + 1, -4000);
    EXPECT_EQ(DlgDevSoundGroupValue(0), -4000);
    FrameDestroy(dialog);
    // Cleared because the frame is gone; TearDown would otherwise move sliders of a destroyed
    // dialog.
    m_sound = 0;
    dialog = OpenSound();
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(DlgDevSoundGroupValue(0), 0);
    EXPECT_EQ(Text(dialog, DLG_DEV_SOUND_GROUP_FIRST + 2), u"0");
}

TEST_F(DlgDevTest, StyleDescriptionsListOnlyTheEffectsSet) {
    // The cases cover both ends of the naming: no effects print a bare 0 without brackets, 0x11
    // names its two bits, and a style, font or effect without a name shows as a question mark
    // beside its number.
    struct Case {
        uint32_t index, font, effects;
        const char16_t* text;
    } cases[] = {
        {0, 0, 0,
         u"    * Style: BODY (0)\n    * Font: BODY (0)\n    * Effects: 0\n"
         u"    * Color (RGB): 0xA0FF (10, 0, 255)\n    * Height: 14.0\n\n"},
        {7, 3, 0x11,
         u"    * Style: HEADER_1 (7)\n    * Font: HEADER_1 (3)\n    * Effects: 0x11 (Bold, Shadow)\n"
         u"    * Color (RGB): 0xA0FF (10, 0, 255)\n    * Height: 14.0\n\n"},
        {12, 9, 0x100,
         u"    * Style: ? (12)\n    * Font: ? (9)\n    * Effects: 0x100 (Underline)\n"
         u"    * Color (RGB): 0xA0FF (10, 0, 255)\n    * Height: 14.0\n\n"},
        // A bit with no name ends the list.
        {3, 1, 0x208,
         u"    * Style: CONTROL (3)\n    * Font: BODY_EMPHASIS (1)\n    * Effects: 0x208 (Outline, ?)\n"
         u"    * Color (RGB): 0xA0FF (10, 0, 255)\n    * Height: 14.0\n\n"},
        {4, 7, 0x400,
         u"    * Style: CONTROL_DISABLED (4)\n    * Font: BANNER (7)\n    * Effects: 0x400 (?)\n"
         u"    * Color (RGB): 0xA0FF (10, 0, 255)\n    * Height: 14.0\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const ConstTxtStyle style{c.index, c.font, c.effects, 10, 0, 255, u""};
        EXPECT_EQ(DlgDevTextDescribe(c.index, style, 14.0f), c.text);
    }
    // The colour's name serves as both the markup's colour and its text, so the entry is shown in
    // the colour it names.
    EXPECT_EQ(DlgDevTextColourMarkup(14), u"<c=@Warning>@Warning</c>");
}

TEST_F(DlgDevTest, TextDialogListsEveryStyleAndColour) {
    const FrameId dialog = Make(DlgDevTextProc, nullptr, 0, {10, 10}, {400, 400});
    ASSERT_NE(dialog, 0u);
    // The items belong to the list that is the page inside the dialog's scrolling view, not to the
    // dialog itself.
    const FrameId list = CtlViewGetPage(FrameGetChild(dialog, 0));
    ASSERT_NE(list, 0u);
    // Style items and colour items share one unbroken run of codes, the colours last, so a single
    // loop finds a gap in either.
    for (int32_t code = 0; code < DLG_DEV_TEXT_COLOUR_FIRST + static_cast<int32_t>(DLG_DEV_TEXT_COLOURS); ++code)
        EXPECT_NE(CtlFrameListGetItemFrameId(list, code), 0u) << code;
    // The description of style 1 names it.
    TArray<char16_t> text;
    CtlTextGetDecodedText(CtlFrameListGetItemFrameId(list, 3), &text);
    // Searching backwards from position 0 can match only at the start, so this checks the first
    // line and leaves the rest of the description open.
    EXPECT_EQ(std::u16string(text.Ptr()).rfind(u"    * Style: BODY_EMPHASIS (1)\n", 0), 0u);
    // Destroyed here because TearDown looks after the sound dialog only.
    FrameDestroy(dialog);
}

}  // namespace DlgDevTest_cpp
