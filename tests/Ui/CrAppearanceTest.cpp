// The appearance page: four pickers of portraits, one per choice up to sixteen, the words
// their portraits show, which changes of the look reload which picker, and the mapping of
// choices to stored values.
#include "UiChDlgTest.h"

#include "Char/CharData.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Ui/Game/CharCreate/CrAppearance.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/GmDoll.h"
#include "UiChFake.h"

#include <string>
#include <vector>

namespace CrAppearanceTest_cpp {

namespace {

enum : int32_t { HAIR_STYLE = 0, HAIR_COLOR = 1, FACE = 2, SKIN = 3 };

class CrAppearanceTest : public UiChDlgTest {
protected:
    void SetUp() override {
        UiChDlgTest::SetUp();
        UiChFakeStart();
        g_chWorld.choiceCounts = {{CHAR_APPEARANCE_HAIR_STYLE, 20}, {CHAR_APPEARANCE_HAIR_COLOR, 5},
                                  {CHAR_APPEARANCE_FACE, 3}, {CHAR_APPEARANCE_SKIN_COLOR, 16}};
        CrContextSetOps(UiChFakeCreationOps());
        m_context = new CrContext(0);
        Open(CrAppearanceProc, m_context, {1000, 800});
        m_context->SetStep(3);
        Settle();
    }
    void TearDown() override {
        CloseDialog();
        delete m_context;
        CrContextSetOps(nullptr);
        UiChFakeStop();
        UiChDlgTest::TearDown();
    }
    FrameId Picker(int32_t code) const { return FrameGetChild(m_dialog, code); }
    FrameId Portrait(int32_t picker, uint32_t index) const {
        return FrameGetChild(Picker(picker), CR_PICKER_CHILD_PORTRAIT + static_cast<int32_t>(index));
    }
    // Loading runs one portrait a tick; the springs settle in a second.
    void Settle() {
        for (int i = 0; i < 40; ++i)
            Tick(33);
    }
    void Activate(int32_t picker) {
        for (int32_t i = 0; i < 4; ++i)
            FrameSendMsg(Picker(i), CR_PICKER_MSG_ACTIVE, reinterpret_cast<void*>(uintptr_t{i == picker}), nullptr);
        Settle();
    }
    static Coord2f Size(FrameId frame) {
        Coord2f size{};
        FrameGetPlacement(frame, nullptr, &size, nullptr, nullptr);
        return size;
    }
    static Coord2f Offset(FrameId frame) {
        Coord2f offset{};
        FrameGetPlacement(frame, &offset, nullptr, nullptr, nullptr);
        return offset;
    }
    // Words sent to new composites (the fake refuses changes, so every word builds one).
    static uint32_t Builds() {
        uint32_t builds = 0;
        for (const std::string& line : UiChFakeTake())
            builds += line.rfind("create ", 0) == 0;
        return builds;
    }

    CrContext* m_context = nullptr;
};

TEST_F(CrAppearanceTest, EachPickerShowsAPortraitPerChoiceUpToSixteenInItsGrid) {
    struct Case {
        int32_t picker;
        uint32_t field, shown;
        float height;
    };
    const Case cases[] = {
        {HAIR_STYLE, CHAR_APPEARANCE_HAIR_STYLE, 16, 4 * 73 + 27},  // 20 choices: 16 portraits
        {HAIR_COLOR, CHAR_APPEARANCE_HAIR_COLOR, 5, 2 * 73 + 27},   // two rows
        {FACE, CHAR_APPEARANCE_FACE, 3, 73 + 27},
        {SKIN, CHAR_APPEARANCE_SKIN_COLOR, 16, 4 * 73 + 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picker);
        EXPECT_EQ(Size(Picker(c.picker)).x, 308.0f);
        EXPECT_EQ(Size(Picker(c.picker)).y, c.height);
        for (uint32_t i = 0; i < CR_PICKER_CHOICES; ++i) {
            EXPECT_EQ(FrameIsShown(Portrait(c.picker, i)) != 0, i < c.shown) << i;
            if (i < c.shown) {
                // The portrait's word: the current word with the choice and the largest body.
                const uint32_t word = GmDollGetAppearance(Portrait(c.picker, i));
                EXPECT_EQ(CharDataAppearanceGet(c.field, word), i);
                EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_HEIGHT, word), 15u);
                EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_PROFESSION, word),
                          CharDataAppearanceGet(CHAR_APPEARANCE_PROFESSION, m_context->Word()));
            }
        }
    }
    // Choice 5 of the two-row picker sits in the second row's second column.
    const float h = Size(Picker(HAIR_COLOR)).y;
    EXPECT_NEAR(Offset(Portrait(HAIR_COLOR, 5 - 1)).x, 8, 0.01f);  // choice 4: first column
    m_context->SetField(CHAR_APPEARANCE_HAIR_COLOR, 0);
    Settle();
    EXPECT_NEAR(Offset(Portrait(HAIR_COLOR, 4)).y, h - 169, 0.01f);
    // Choice 5 exists only with six choices.
    g_chWorld.choiceCounts[CHAR_APPEARANCE_HAIR_COLOR] = 6;
    FrameBroadcast(CR_MSG_SEX, nullptr, nullptr);
    Activate(HAIR_COLOR);
    EXPECT_TRUE(FrameIsShown(Portrait(HAIR_COLOR, 5)));
    EXPECT_NEAR(Offset(Portrait(HAIR_COLOR, 5)).x, 81, 0.01f);
    EXPECT_NEAR(Offset(Portrait(HAIR_COLOR, 5)).y, Size(Picker(HAIR_COLOR)).y - 169, 0.01f);
}

// The dim background, the label's frame art and the portraits overlap: each lies on its own
// draw order, so their stacking never rests on the renderer's texture sort.
TEST_F(CrAppearanceTest, EachPickerStacksItsBackgroundUnderItsLabelUnderItsPortraits) {
    for (int32_t picker : {HAIR_STYLE, HAIR_COLOR, FACE, SKIN}) {
        SCOPED_TRACE(picker);
        Activate(picker);  // an idle picker hides its portraits
        uint32_t drawn = 0;
        ASSERT_NE(FrCacheGetDrawList(&drawn), nullptr);
        const Frame* background = FrameFromId(FrameGetChild(Picker(picker), CR_PICKER_CHILD_BACKGROUND));
        const Frame* label = FrameFromId(FrameGetChild(Picker(picker), CR_PICKER_CHILD_LABEL));
        const Frame* portrait = FrameFromId(Portrait(picker, 0));
        const Frame* selection = FrameFromId(FrameGetChild(Picker(picker), CR_PICKER_CHILD_SELECTION));
        ASSERT_TRUE(background && label && portrait && selection);
        EXPECT_LT(background->drawOrder, label->drawOrder);
        EXPECT_LT(label->drawOrder, portrait->drawOrder);
        EXPECT_LT(portrait->drawOrder, selection->drawOrder);
    }
}

TEST_F(CrAppearanceTest, AHairColourChangeReloadsTheOtherPickersAndABodyScaleChangeNone) {
    g_chWorld.refuseAppearance = true;
    Activate(HAIR_COLOR);
    UiChFakeTake();
    // The active hair-colour picker's key moves the choice: its own portraits stay, its
    // selection moves to the new choice.
    const uint32_t before = m_context->Field(CHAR_APPEARANCE_HAIR_COLOR);
    Press(CR_PICKER_KEY_RIGHT);
    Settle();
    EXPECT_EQ(m_context->Field(CHAR_APPEARANCE_HAIR_COLOR), (before + 1) % 5);
    EXPECT_EQ(Builds(), 0u);
    const Coord2f cell = CrPickerCell(m_context->Field(CHAR_APPEARANCE_HAIR_COLOR), Size(Picker(HAIR_COLOR)).y);
    const FrameId selection = FrameGetChild(Picker(HAIR_COLOR), CR_PICKER_CHILD_SELECTION);
    EXPECT_NEAR(Offset(selection).x, cell.x - 8.1f, 0.01f);
    EXPECT_NEAR(Offset(selection).y, cell.y - 7.1f, 0.01f);
    // Each other picker loads every portrait again when it becomes active, in the new colour.
    struct Case {
        int32_t picker;
        uint32_t portraits;
    };
    for (const Case& c : {Case{FACE, 3}, Case{HAIR_STYLE, 16}, Case{SKIN, 16}}) {
        SCOPED_TRACE(c.picker);
        Activate(c.picker);
        EXPECT_EQ(Builds(), c.portraits);
        EXPECT_EQ(CharDataAppearanceGet(CHAR_APPEARANCE_HAIR_COLOR, GmDollGetAppearance(Portrait(c.picker, 0))),
                  m_context->Field(CHAR_APPEARANCE_HAIR_COLOR));
    }
    Activate(HAIR_COLOR);
    EXPECT_EQ(Builds(), 0u);
    // A new body scale reloads no picker, active or not.
    m_context->SetField(CHAR_APPEARANCE_HEIGHT, 3);
    for (int32_t picker : {FACE, HAIR_STYLE, SKIN, HAIR_COLOR}) {
        Activate(picker);
        EXPECT_EQ(Builds(), 0u) << picker;
    }
}

TEST(CrAppearanceValues, HairAndSkinChoicesMapToTheirStoredValuesAndBack) {
    struct Case {
        uint32_t field, lookSet, profession, sex;
    };
    const Case cases[] = {
        {CHAR_APPEARANCE_HAIR_STYLE, 0, 1, 0}, {CHAR_APPEARANCE_HAIR_STYLE, 1, 1, 0}, {CHAR_APPEARANCE_HAIR_STYLE, 2, 3, 1},
        {CHAR_APPEARANCE_HAIR_COLOR, 1, 2, 0}, {CHAR_APPEARANCE_HAIR_COLOR, 2, 5, 1}, {CHAR_APPEARANCE_SKIN_COLOR, 1, 4, 0},
        {CHAR_APPEARANCE_SKIN_COLOR, 2, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " in " + std::to_string(c.lookSet));
        const uint32_t count = ConstCharGetAppearanceCount(c.field, c.lookSet, c.profession, c.sex);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t value = CrPickerValue(c.field, i, c.lookSet, c.profession, c.sex);
            if (c.lookSet == 0) {
                EXPECT_EQ(value, i);  // look set 0 stores the index
            }
            // Repeated choices store an earlier one's value: back to the first index with it.
            const uint32_t back = CrPickerIndex(c.field, value, c.lookSet, c.profession, c.sex);
            EXPECT_LE(back, i);
            EXPECT_EQ(CrPickerValue(c.field, back, c.lookSet, c.profession, c.sex), value);
        }
    }
    // Profession 2's chapter-1 hair colour 1 is stored as running index 8 (chapter 0 has 8).
    EXPECT_EQ(CrPickerValue(CHAR_APPEARANCE_HAIR_COLOR, 1, 1, 2, 0), 8u);
    EXPECT_EQ(CrPickerIndex(CHAR_APPEARANCE_HAIR_COLOR, 8, 1, 2, 0), 1u);
    // A value no choice stores maps to itself.
    EXPECT_EQ(CrPickerIndex(CHAR_APPEARANCE_SKIN_COLOR, 31, 1, 4, 0), 31u);
}

}  // namespace

}  // namespace CrAppearanceTest_cpp
