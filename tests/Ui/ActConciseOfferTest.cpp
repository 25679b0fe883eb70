// The offer of concise skill texts: the choice is stored, the offer cleared and the dialog
// ends; it is never narrower than 400.
#include "UiChDlgTest.h"

#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrText.h"
#include "Pref/PrIds.h"
#include "Ui/Account/ActDlgConciseSkillTextOffer.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Support/CodedText.h"

#include <map>
#include <string>

namespace ActConciseOfferTest_cpp {

namespace {

// Backs the dialog's preference reads and writes with a map in memory, so a test can seed the
// flags, click, and read back what was stored. The fixture points both preference operations at
// that map and empties it before each test, since it is shared by the whole group. One test opens
// a fresh dialog for each choice and follows the click to its stored flags, its notice and the end
// of the frame. The other compares the shown texts and then measures the frame around short ones.
std::map<uint32_t, uint32_t> g_flags;

class ActConciseOfferTest : public UiChDlgTest {
protected:
    void SetUp() override {
        UiChDlgTest::SetUp();
        g_flags.clear();
        // Indexing the map inserts 0 for a flag nobody set, so an unseeded preference reads as
        // off.
        m_ops.prefFlag = [](uint32_t pref) { return g_flags[pref]; };
        m_ops.prefSetFlag = [](uint32_t pref, uint32_t value) { g_flags[pref] = value; };
    }
};

TEST_F(ActConciseOfferTest, EitherChoiceClearsTheOfferStoresTheFormAndEndsTheDialog) {
    const struct {
        int32_t button;
        uint32_t concise;
        uint32_t notified;
    } cases[] = {
        {ACT_CONCISE_OFFER_CHILD_CONCISE, 1, ACT_CONCISE_OFFER_NOTIFY_CONCISE},
        {ACT_CONCISE_OFFER_CHILD_FULL, 0, ACT_CONCISE_OFFER_NOTIFY_FULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // The stored form starts as the opposite of the one expected, 1 - 1 = 0 for the concise
        // button and 1 - 0 = 1 for the full one, so the check below passes only if the click
        // really wrote the flag.
        g_flags = {{PREF_FLAG_OFFER_CONCISE_SKILL_TEXT, 1}, {PREF_FLAG_CONCISE_SKILL_TEXT, 1 - c.concise}};
        const FrameId dialog = Open(ActDlgConciseSkillTextOfferProc, nullptr);
        FrameNotifyParent(Child(c.button), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
        EXPECT_EQ(g_flags[PREF_FLAG_OFFER_CONCISE_SKILL_TEXT], 0u);
        EXPECT_EQ(g_flags[PREF_FLAG_CONCISE_SKILL_TEXT], c.concise);
        EXPECT_EQ(Raised(), std::vector<uint32_t>{c.notified});
        EXPECT_FALSE(FrameIsValid(dialog));
        // The dialog has ended by itself, so its id is dropped before the next pass opens another
        // one.
        m_dialog = 0;
    }
}

TEST_F(ActConciseOfferTest, TheSkillIsShownBothWaysAndTheDialogIsAtLeast400Wide) {
    Open(ActDlgConciseSkillTextOfferProc, nullptr);
    const std::string name = std::to_string(ConstSkillGet(ACT_CONCISE_OFFER_SKILL)->word[GM_SKILL_WORD_NAME]);
    EXPECT_EQ(MarkupOf(Child(ACT_CONCISE_OFFER_CHILD_QUESTION)), "[81867]");
    EXPECT_EQ(MarkupOf(Child(ACT_CONCISE_OFFER_CHILD_CONCISE_TEXT)),
              "[81868|[" + name + "]|" + CodedText(GmSkBuildDescription(ACT_CONCISE_OFFER_SKILL, 0, 12, true)) + "]");
    // Searching backwards from position 0 can match only at the start, so this compares the prefix
    // with the skill name and leaves the full description unchecked.
    EXPECT_EQ(MarkupOf(Child(ACT_CONCISE_OFFER_CHILD_FULL_TEXT)).rfind("[81869|[" + name + "]|", 0), 0u);
    // Narrow texts leave the dialog at its least width.
    for (int32_t code : {ACT_CONCISE_OFFER_CHILD_QUESTION, ACT_CONCISE_OFFER_CHILD_CONCISE_TEXT,
                         ACT_CONCISE_OFFER_CHILD_FULL_TEXT})
        CtlTextMlSetCodedText(Child(code), u"\x0003ab\x0001");
    ServeTexts();
    Coord2f size{};
    FrameMeasure(&size, m_dialog, Coord2f{0, 0});
    float insets[4] = {};
    FrameGetInsets(m_dialog, insets);  // the dialog frame's border
    // The least width applies inside the border: insets 0 and 2 are added to the width, 1 and 3 to
    // the height. With 8 on each side the frame would measure 416.
    EXPECT_EQ(size.x, 400 + insets[0] + insets[2]);
    EXPECT_GE(size.y, 6 * FrameGetFontHeight(m_dialog) + insets[1] + insets[3]);
    EXPECT_TRUE(FrameHasClass(m_dialog, UiCtlDlgProc));
}

}  // namespace

}  // namespace ActConciseOfferTest_cpp
