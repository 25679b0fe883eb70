// The stylist window: choice ranges and wrapping, the change note, the pickers' heads, and
// the appearance request, in a game entered over the test game server.
#include "../../GmHudTest.h"
#include "../../UiTest.h"

#include "Base/Rtl/Array.h"
#include "Char/CharData.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/HairStyle/HairStyle.h"

#include <string>
#include <vector>

namespace HairStyleTest_cpp {

namespace {

// Height is stored as its distance from 8: 8 packs as 0 and 10 as 2. The tests pass no height
// below 8, so the subtraction does not wrap. Colours are left at 0 unless the caller adds them.
uint32_t Appearance(uint32_t profession, uint32_t sex, uint32_t hairStyle, uint32_t face, uint32_t height) {
    return CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, profession) |
           CharDataAppearancePack(CHAR_APPEARANCE_SEX, sex) |
           CharDataAppearancePack(CHAR_APPEARANCE_HAIR_STYLE, hairStyle) |
           CharDataAppearancePack(CHAR_APPEARANCE_FACE, face) |
           CharDataAppearancePack(CHAR_APPEARANCE_HEIGHT, height - 8);
}

TEST(GmHairStyleRules, ChoicesWrapOnePastTheLastAndClampBeyond) {
    struct Case {
        uint32_t value, largest, expected;
    };
    // With a largest of 5, values up to 5 stay, 6 wraps to 0, and 7 or 40 stop at 5. Stepping past
    // the end thus returns to the start, while a wild value does not. With a largest of 0 every
    // value gives 0.
    const Case cases[] = {{3, 5, 3}, {5, 5, 5}, {6, 5, 0}, {7, 5, 5}, {40, 5, 5}, {16, 15, 0}, {0, 0, 0}, {1, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GmHairStyleClamp(c.value, c.largest), c.expected) << c.value << " of " << c.largest;
}

TEST(GmHairStyleRules, HairColourHeadsUseTheFirstMatchingReplacementStyle) {
    struct Case {
        uint32_t profession, sex, style, expected;
    };
    // The replacement depends on all three inputs: style 19 becomes 3 for profession 3 but 15 for
    // profession 4, and style 5 becomes 3 for sex 0 but stays 5 for sex 1. A style without a
    // replacement comes back unchanged.
    const Case cases[] = {
        {3, 0, 5, 3}, {3, 0, 19, 3}, {4, 0, 19, 15}, {3, 1, 4, 3}, {3, 1, 5, 5},  // sex 1 has only style 4
        {1, 1, 20, 10}, {2, 1, 22, 2}, {10, 0, 1, 0}, {9, 0, 3, 2}, {9, 1, 3, 3}, {5, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmHairStyleFixHairStyle(c.profession, c.sex, c.style), c.expected)
            << c.profession << "/" << c.sex << "/" << c.style;
}

TEST(GmHairStyleRules, TheAppearanceWordTakesOnlyChoicesInRange) {
    // The skin colour is added by hand because the helper does not pack it. With a nonzero value
    // there, the later check can tell a kept value from a cleared one.
    const uint32_t own = Appearance(3, 0, 5, 2, 8) | CharDataAppearancePack(CHAR_APPEARANCE_SKIN_COLOR, 1);
    // The choices are given in the order face, hair colour, hair style, skin colour, height. The
    // final true turns sex 0 into 1, while the profession carries over from the character's own
    // word.
    const uint32_t word = GmHairStyleMakeAppearance(own, {4, 6, 9, 2, 0}, true);
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_FACE, word), 4u);
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_HAIR_COLOR, word), 6u);
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_HAIR_STYLE, word), 9u);
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_SKIN_COLOR, word), 2u);
    // The character's own height is 8, so reading 0 here proves that the new height was taken.
    EXPECT_EQ(GmHairStyleHeightOf(word), 0u);
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_SEX, word), 1u);
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_PROFESSION, word), 3u);
    // Out of range: the character's own values stay, and so does the sex without a change.
    const uint32_t kept = GmHairStyleMakeAppearance(own, {32, 32, 64, 32, 16}, false);
    EXPECT_EQ(kept, own);
}

class HairStyleTest : public GmHudTest {
protected:
    // Set in the constructor so that it is already in place when GmHudTest::SetUp runs.
    HairStyleTest() { m_withContent = true; }
    static constexpr uint32_t kDialog = 15;  // the window's row in the view's dialog table
    void SetUp() override {
        GmHudTest::SetUp();
        LoadForms();
    }
    // The character's looks have to be in the world before the broadcast, since the window starts
    // from them. Returns 0 when no window was made, which the tests assert against before using
    // it.
    FrameId Open(uint32_t appearance) {
        g_gameWorld.hasComposite = true;
        g_gameWorld.equipment.appearance = appearance;
        FrameBroadcast(UI_MSG_HAIR_STYLE_OPEN, nullptr, nullptr);
        Tick();
        return DialogGetFrame(View(), kDialog);
    }
    // EXPECT is used because ASSERT cannot be used in a function that returns a value. On failure
    // the caller gets a zeroed state and the test goes on. Picker works the same way.
    static GmHairStyleState State(FrameId window) {
        GmHairStyleState state{};
        EXPECT_TRUE(GmHairStyleGetState(window, &state));
        return state;
    }
    static GmHairStylePickerState Picker(FrameId window, int32_t code) {
        GmHairStylePickerState state{};
        EXPECT_TRUE(GmHairStylePickerGetState(FrameGetChild(window, code), &state));
        return state;
    }
    static std::u16string Coded(FrameId text) {
        TArray<char16_t> buffer;
        FrameSendMsg(text, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &buffer);
        // Copies the text out, because the buffer is freed on return.
        return buffer.Count() ? std::u16string(buffer.Ptr()) : std::u16string();
    }
    void Click(FrameId window, int32_t code) {
        FrameSendMsg(FrameGetChild(window, code), CTL_BTN_MSG_CLICK, nullptr, nullptr);
        Tick();
    }
};

TEST_F(HairStyleTest, OpensOnTheOwnLooksWithinTheTablesRangesAndAFacePastTheLastWraps) {
    const FrameId window = Open(Appearance(3, 0, 5, 1, 10));
    ASSERT_NE(window, 0u);
    const GmHairStyleLooks counts = GmHairStyleCounts(3, 0);
    // At least three faces are needed, so that the character's face 1 is neither the first nor the
    // last.
    ASSERT_GT(counts.face, 2u);
    const GmHairStyleState state = State(window);
    EXPECT_EQ(state.looks.face, 1u);
    // Style 5 may lie past the end of the loaded table, in which case the window is expected to
    // settle on the last style.
    EXPECT_EQ(state.looks.hairStyle, std::min(5u, counts.hairStyle - 1));
    EXPECT_EQ(state.looks.height, 10u);
    EXPECT_EQ(state.largest.face, counts.face - 1);
    EXPECT_FALSE(state.changed);
    // With nothing changed there is nothing to buy, so Apply is disabled and the note is hidden.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(window, GMHAIR_CHILD_APPLY)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(window, GMHAIR_CHILD_COST)));
    // The face picker has a head per face, the own one selected.
    const GmHairStylePickerState faces = Picker(window, GMHAIR_CHILD_FACES);
    EXPECT_EQ(faces.largest, counts.face - 1);
    EXPECT_EQ(faces.selected, 1u);
    // Head codes run from 0 to one less than the count, so the count itself must find no head.
    EXPECT_EQ(FrameGetChild(FrameGetChild(window, GMHAIR_CHILD_FACES), static_cast<int32_t>(counts.face)), 0u);
    // A face one past the last is the first; a head's click picks its face.
    FrameNotifyParent(FrameGetChild(window, GMHAIR_CHILD_FACES), GMHAIR_NOTIFY_PICKED, reinterpret_cast<void*>(uintptr_t{counts.face}), nullptr);
    // With five faces the largest is 4, and picking 5 wraps to 0 by the clamp rule tested above.
    EXPECT_EQ(State(window).looks.face, 0u);
    // The picker's selection follows the value the window settled on, not the raw one in the
    // notification.
    EXPECT_EQ(Picker(window, GMHAIR_CHILD_FACES).selected, 0u);
    EXPECT_TRUE(State(window).changed);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(window, GMHAIR_CHILD_APPLY)));
    FrameNotifyParent(FrameGetChild(window, GMHAIR_CHILD_FACES), GMHAIR_NOTIFY_PICKED, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    // Changed is a comparison with the character's own looks, not a record of clicks, so going
    // back to face 1 clears it.
    EXPECT_FALSE(State(window).changed);
}

TEST_F(HairStyleTest, TheSexBoxAloneEnablesApplyWithItsOwnNote) {
    const FrameId window = Open(Appearance(3, 0, 0, 0, 8));
    ASSERT_NE(window, 0u);
    Click(window, GMHAIR_CHILD_GENDER);
    EXPECT_TRUE(State(window).sexChange);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(window, GMHAIR_CHILD_APPLY)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(window, GMHAIR_CHILD_COST)));
    // Compared in coded form, so the test does not depend on the text being decoded.
    EXPECT_EQ(Coded(FrameGetChild(window, GMHAIR_CHILD_COST)), std::u16string(TextEncodeId(87542)));
    // The ranges are the other sex's.
    EXPECT_EQ(State(window).largest.hairStyle, GmHairStyleCounts(3, 1).hairStyle - 1);
    // The style heads are rebuilt on a word with the other sex, so the picker previews the new
    // body and not just the new range.
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_SEX, Picker(window, GMHAIR_CHILD_HAIR_STYLES).base), 1u);
    // A second click takes the sex change back, and with no other choice altered, Apply and the
    // note return to their first state.
    Click(window, GMHAIR_CHILD_GENDER);
    EXPECT_FALSE(State(window).changed);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(window, GMHAIR_CHILD_APPLY)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(window, GMHAIR_CHILD_COST)));
}

TEST_F(HairStyleTest, HairColourHeadsShowAStyleThatShowsTheHairAndFadeInOverASecond) {
    const FrameId window = Open(Appearance(3, 0, 5, 0, 8));
    ASSERT_NE(window, 0u);
    const FrameId colours = FrameGetChild(window, GMHAIR_CHILD_HAIR_COLOURS);
    const uint32_t count = GmHairStyleCounts(3, 0).hairColour;
    // At least two colours, so that the heads really differ from one another.
    ASSERT_GT(count, 1u);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t word = GmDollGetAppearance(FrameGetChild(colours, static_cast<int32_t>(i)));
        // The character wears style 5, which for profession 3 and sex 0 is replaced by 3. Each
        // head keeps its own index as the colour.
        EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_HAIR_STYLE, word), 3u) << i;
        EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_HAIR_COLOR, word), i);
    }
    // The style picker's heads keep their own styles.
    const FrameId styles = FrameGetChild(window, GMHAIR_CHILD_HAIR_STYLES);
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_HAIR_STYLE, GmDollGetAppearance(FrameGetChild(styles, 5))), 5u);
    Tick(0);
    Tick(500);
    // Half a second into a fade of one second gives about 0.5, with a small tolerance. After 1200
    // ms in all, the opacity must be exactly 1, so it stops there instead of running on.
    EXPECT_NEAR(Picker(window, GMHAIR_CHILD_HAIR_COLOURS).opacity, 0.5f, 0.02f);
    Tick(700);
    EXPECT_EQ(Picker(window, GMHAIR_CHILD_HAIR_COLOURS).opacity, 1.0f);
}

TEST_F(HairStyleTest, ConfirmedLooksGoOutAsOneAppearanceRequest) {
    const FrameId window = Open(Appearance(3, 0, 0, 0, 8));
    ASSERT_NE(window, 0u);
    Click(window, GMHAIR_CHILD_RANDOM);
    // Sent after the random choice, so the height is known to be 12 whatever was drawn.
    FrameNotifyParent(FrameGetChild(window, GMHAIR_CHILD_SIZE), 8, reinterpret_cast<void*>(uintptr_t{12}), nullptr);
    // The sex is changed last, so the randomly drawn face and style must also fit the ranges of
    // sex 1. Their exact values cannot be known, which is why only upper bounds are checked.
    Click(window, GMHAIR_CHILD_GENDER);
    const GmHairStyleState state = State(window);
    const GmHairStyleLooks counts = GmHairStyleCounts(3, 1);
    EXPECT_LT(state.looks.face, counts.face);
    EXPECT_LT(state.looks.hairStyle, counts.hairStyle);
    EXPECT_EQ(state.looks.height, 12u);
    Click(window, GMHAIR_CHILD_APPLY);
    const FrameId box = FrameGetChild(window, GMHAIR_CHILD_CONFIRM);
    ASSERT_NE(box, 0u);
    // Apply only opens the question; nothing may reach the server before the player answers yes.
    EXPECT_TRUE(Sent().empty());
    FrameNotifyParent(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    Tick();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 2u);
    EXPECT_EQ(sent[0][0], 85u);
    // The expected word starts from the original looks and applies the window's choices with the
    // sex change, so the request must match what the window showed at confirmation.
    EXPECT_EQ(sent[0][1], GmHairStyleMakeAppearance(Appearance(3, 0, 0, 0, 8), state.looks, true));
    EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_SEX, sent[0][1]), 1u);
    // Confirming also closes the window.
    EXPECT_EQ(DialogGetFrame(View(), kDialog), 0u);
}

}  // namespace

}  // namespace HairStyleTest_cpp
