// The credits window over the test game server: the roll the server asks for (message 395),
// its pace and its end; the browsing dialog with its chapters; an entry's names centred or
// in two columns.
#include "Ui/GmUiTest.h"

#include "Engine/Text/TextApi.h"
#include "Support/FilesIdle.h"
#include "Ui/UiTest.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Ui/Game/Credits/CreditsCategory.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CreditsTest_cpp {

namespace {

class CreditsTest : public GmUiTest {
protected:
    CreditsTest() { m_withContent = true; }
    void SetUp() override {
        GmUiTest::SetUp();
        s_now = 5000;
        CreditsSetClock([] { return s_now; });
        EnterGame(11, MISSION_MAP_OUTPOST);
    }
    void TearDown() override {
        GmUiTest::TearDown();
        CreditsSetClock(nullptr);
    }
    // The roll's clock moved by ms before the tick.
    void Pass(uint32_t ms) {
        s_now += ms;
        Tick(ms);
    }
    static inline uint32_t s_now = 0;
    static uint32_t Count(FrameId list) {
        uint32_t n = 0;
        for (FrameId c = FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, c))
            n += !FrameIsDestroying(c);
        return n;
    }
    static float Bottom(FrameId frame) {
        FrameRect rect{};
        FrameGetOuterRect(frame, &rect);
        return rect.y0;
    }
    static std::u16string TextOf(FrameId text) {
        TArray<char16_t> decoded;
        CtlTextGetDecodedText(text, &decoded);
        return decoded.Count() ? decoded.Ptr() : u"";
    }
};

TEST_F(CreditsTest, TheServersRollMovesSixteenUnitsASecondAndEndsOnceTheListHasPassed) {
    Serve("msg 395 3");
    const FrameId roll = ViewChild(GM_VIEW_CHILD_CREDITS);
    ASSERT_NE(roll, 0u);
    const FrameId list = FrameGetChild(roll, CREDITS_CHILD_LIST);
    EXPECT_EQ(Count(list), 85u);
    // Time passes before the first tick, whose update comes before the roll's first layout.
    Pass(10);
    ASSERT_EQ(ViewChild(GM_VIEW_CHILD_CREDITS), roll) << "the roll ended before it was laid out";
    FrameRect frame{};
    FrameGetOuterRect(roll, &frame);
    const float start = Bottom(list);
    FrameRect listRect{};
    FrameGetOuterRect(list, &listRect);
    EXPECT_FLOAT_EQ(listRect.y1, frame.y0) << "the list starts just below the frame";

    for (int i = 0; i < 10; ++i)
        Pass(100);
    EXPECT_NEAR(Bottom(list) - start, 16, 1);
    Pass(5000);  // a stall moves it by the whole time at once
    EXPECT_NEAR(Bottom(list) - start, 96, 1);

    // It ends on the first update past the list's height plus the frame's.
    const float end = (listRect.y1 - listRect.y0) + (frame.y1 - frame.y0);
    const uint32_t msLeft = static_cast<uint32_t>((end - 96) * 1000 / CREDITS_ROLL_UNITS_PER_SECOND);
    Pass(msLeft - 100);
    EXPECT_EQ(ViewChild(GM_VIEW_CHILD_CREDITS), roll);
    Pass(200);
    EXPECT_EQ(ViewChild(GM_VIEW_CHILD_CREDITS), 0u);
}

TEST_F(CreditsTest, TheDialogBrowsesChaptersOneToFive) {
    FrameBroadcast(UI_MSG_CREDITS_OPEN, nullptr, nullptr);
    const FrameId dialog = ViewChild(GM_VIEW_CHILD_CREDITS_DIALOG);
    ASSERT_NE(dialog, 0u);
    const FrameId chapters = FrameGetChild(dialog, CREDITS_CHILD_CHAPTERS);
    const FrameId list = CtlViewGetPage(FrameGetChild(dialog, CREDITS_CHILD_LIST));
    ASSERT_EQ(CtlDropListGetCount(chapters), 5u);
    const uint32_t entries[] = {0, 41, 85, 83, 0};
    for (uint32_t index : {4u, 1u, 0u, 2u, 3u}) {
        SCOPED_TRACE(index);
        // As the drop list tells of a choice: the chapter is the item's data word.
        FrameNotifyParent(chapters, CTL_DROPLIST_NOTIFY_SELECTION, reinterpret_cast<void*>(uintptr_t{index}), nullptr);
        Tick();
        EXPECT_EQ(CtlDropListGetItemData(chapters, index), index + 1);
        EXPECT_EQ(Count(list), entries[index]);
    }
    // Opened, it shows the fifth chapter.
    FrameDestroy(dialog);
    Tick();
    FrameBroadcast(UI_MSG_CREDITS_OPEN, nullptr, nullptr);
    uintptr_t selected = 0;
    FrameSendMsg(FrameGetChild(ViewChild(GM_VIEW_CHILD_CREDITS_DIALOG), CREDITS_CHILD_CHAPTERS),
                 CTL_DROPLIST_MSG_GET_SELECTION, &selected, nullptr);
    EXPECT_EQ(selected, 4u);
}

TEST_F(CreditsTest, NamesAreCentredOrSplitIntoTwoColumnsAndALoneColumnNameIsCentred) {
    // The names as the interface's string files have them.
    LoadForms();
    UiTestTextUseStringFiles();
    FrameBroadcast(UI_MSG_CREDITS_OPEN, nullptr, nullptr);
    const FrameId dialog = ViewChild(GM_VIEW_CHILD_CREDITS_DIALOG);
    FrameSendMsg(dialog, CREDITS_MSG_FILL, reinterpret_cast<void*>(uintptr_t{2}), nullptr);
    const FrameId list = CtlViewGetPage(FrameGetChild(dialog, CREDITS_CHILD_LIST));
    // The strings come through the file layer: until the first record's last name reads.
    FrameId first = 0;
    for (int i = 0; i < 400; ++i) {
        WaitFilesIdle(1);
        TextUpdate(300);
        Tick();
        first = CtlFrameListGetItemFrameId(list, 1);
        const FrameId last = first ? FrameGetChild(first, CREDITS_NAME_COLUMNS + 4) : 0;
        if (i >= 5 && last && !TextOf(last).empty())
            break;
    }
    Tick();  // placed with the texts it has now
    // The first record: heading, sub-heading, two centred names, five in two columns.
    ASSERT_NE(first, 0u);
    EXPECT_EQ(TextOf(FrameGetChild(first, CREDITS_ENTRY_CHILD_HEADING)), u"Kesterun");
    EXPECT_EQ(TextOf(FrameGetChild(first, CREDITS_ENTRY_CHILD_SUBHEADING)), u"Client programming");
    EXPECT_EQ(TextOf(FrameGetChild(first, CREDITS_NAME_CENTRED)), u"Mira Vale");
    EXPECT_EQ(TextOf(FrameGetChild(first, CREDITS_NAME_CENTRED + 1)), u"Oren Hask");
    EXPECT_EQ(FrameGetChild(first, CREDITS_NAME_CENTRED + 2), 0u);
    const char16_t* columns[] = {u"Tam Quill", u"Bryn Osk", u"Lio Marr", u"Esk Dune", u"Ivo Pell"};
    FrameRect entry{};
    FrameGetOuterRect(first, &entry);
    const float middle = (entry.x0 + entry.x1) / 2;
    float lastTop = entry.y1;
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const FrameId name = FrameGetChild(first, CREDITS_NAME_COLUMNS + i);
        ASSERT_NE(name, 0u);
        EXPECT_EQ(TextOf(name), columns[i]);
        FrameRect rect{};
        FrameGetOuterRect(name, &rect);
        if (i % 2 == 0)
            EXPECT_NEAR(rect.x1, middle, 0.5f) << "the left column is right-aligned against the middle";
        else
            EXPECT_NEAR(rect.x0, middle, 0.5f) << "the right column is left-aligned against the middle";
        if (i % 2 == 0) {
            EXPECT_LT(rect.y1, lastTop + 0.5f) << "each row lies under the one before";
            lastTop = rect.y0;
        }
    }
    EXPECT_EQ(FrameGetChild(first, CREDITS_NAME_COLUMNS + 5), 0u);

    // The second: no centred names, a two-column list of one name, shown centred.
    const FrameId second = CtlFrameListGetItemFrameId(list, 2);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(FrameGetChild(second, CREDITS_ENTRY_CHILD_HEADING), 0u);
    EXPECT_EQ(TextOf(FrameGetChild(second, CREDITS_NAME_CENTRED)), u"Sela Wren");
    EXPECT_EQ(FrameGetChild(second, CREDITS_NAME_COLUMNS), 0u);
}

}  // namespace

}  // namespace CreditsTest_cpp
