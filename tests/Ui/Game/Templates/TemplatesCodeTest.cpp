// The template code dialog as the game view opens it: what it captures, how it reads a
// typed code, which buttons it enables, and what Apply and the chat link send.
#include "TemplatesTest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeIo.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "../../UiTest.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/FilesIdle.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Templates/TemplatesCode.h"
#include "Ui/Game/Templates/TemplatesSummary.h"

namespace TemplatesCodeTest_cpp {

namespace {

// Where the probe below stores inserted chat text. It points to a test's local vector, so the test
// has to set it back to null before that vector goes.
std::vector<std::u16string>* g_inserted = nullptr;
uintptr_t ChatProbeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The probe signs itself up for the broadcast on its own creation, so a test only has to
    // create the frame.
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_CHAT_INSERT_TEXT);
    if (hdr->msgId == UI_MSG_CHAT_INSERT_TEXT && g_inserted) {
        // The text is copied into a string and 0 returned without the base procedure. With
        // g_inserted null the message takes the normal way to the base.
        g_inserted->push_back(static_cast<const char16_t*>(data));
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Open remembers the type and Window picks the dialog by it, so Open has to come before any helper
// that reads a child. Type and Click stand in for the user by sending the control's notice to the
// dialog.
class TemplatesCodeTest : public TemplatesTest {
protected:
    TemplatesCodeTest() { m_withContent = true; }
    // Without code and name the dialog captures the agent's build; with them it shows what it is
    // given.
    void Open(uint32_t agent, uint32_t type, const char16_t* code = nullptr, const char16_t* name = nullptr) {
        m_type = type;
        TemplatesCodeOpen open{agent, type, code, {}, name};
        FrameBroadcast(UI_MSG_TEMPLATES_OPEN_CODE, &open, nullptr);
        Tick();
    }
    // Skills and equipment have dialogs of their own: 1 for the skill type, 0 for any other.
    FrameId Window() const {
        return DialogGetFrame(View(), GmViewTemplatesDialog(m_type == ACCOUNT_TEMPLATE_TYPE_SKILL ? 1 : 0));
    }
    FrameId Child(int32_t code) const { return FrameGetChild(Window(), code); }
    std::u16string Text(int32_t code) const {
        // Zeroed, so a box that writes nothing reads as an empty string.
        char16_t text[300] = {};
        CtlEditGetText(Child(code), 300, text);
        return text;
    }
    void Type(int32_t code, const std::u16string& text) {
        // The text goes in before the notice, so the box already holds it when the dialog hears of
        // the change.
        CtlEditSetText(Child(code), text.c_str());
        FrameNotifyParent(Child(code), CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }
    void Click(int32_t code) { FrameNotifyParent(Child(code), 7, nullptr, nullptr); }
    // Apply, Save and the link enabled.
    std::vector<bool> Buttons() const {
        return {FrameIsEnabled(Child(TEMPLATES_CODE_CHILD_APPLY)) != 0,
                FrameIsEnabled(Child(TEMPLATES_CODE_CHILD_SAVE)) != 0,
                FrameIsEnabled(Child(TEMPLATES_CODE_CHILD_LINK)) != 0};
    }
    // The name box filled once its text is decoded.
    std::u16string DecodedName() {
        // The name is a coded text that needs the string file, so it may come rounds later than
        // the code. After 50 rounds the empty text is returned and the caller's comparison fails.
        for (int i = 0; i < 50 && Text(TEMPLATES_CODE_CHILD_NAME).empty(); ++i) {
            WaitFilesIdle(1);  // the string file is read on the file thread; the archive stays open
            TextUpdate(100);
            Tick();
        }
        return Text(TEMPLATES_CODE_CHILD_NAME);
    }
    static std::u16string SkillCode(const AccountTemplateDataSkill& data) {
        char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS] = {};
        AccountCliTemplateSkillToCode(&data, code);
        // The return copies the local buffer up to its first zero.
        return code;
    }
    uint32_t m_type = 0;
};

TEST_F(TemplatesCodeTest, OpeningForTheCharactersSkillsShowsItsCodeThenItsName) {
    LoadForms();
    UiTestTextUseStringFiles();
    Enter(MISSION_MAP_OUTPOST, {.secondary = 10, .secondaryBits = 1u << 10},
          Bar(TPL_OWN, {TPL_SK_A, TPL_SK_SECOND, TPL_SK_LINKING}) + ";" + Ranks(TPL_OWN, {{TPL_ATTR_A, 9}}));
    Open(TPL_OWN, ACCOUNT_TEMPLATE_TYPE_SKILL);
    ASSERT_NE(Window(), 0u);
    AccountTemplateDataSkill read{};
    uint32_t error = 0;
    // Reading the code back checks the build it holds, field by field, instead of its characters.
    ASSERT_TRUE(AccountCliTemplateCodeToSkill(Text(TEMPLATES_CODE_CHILD_CODE).c_str(), &read, &error));
    EXPECT_EQ(read.profPrimary, 9u);
    EXPECT_EQ(read.profSecondary, 10u);
    EXPECT_EQ(read.attribCount, 1u);
    // The third slot of the bar was given TPL_SK_LINKING; the code carries TPL_SK_LINKED in its
    // place.
    EXPECT_EQ(std::vector<uint32_t>(read.skill, read.skill + 3),
              (std::vector<uint32_t>{TPL_SK_A, TPL_SK_SECOND, TPL_SK_LINKED}));
    EXPECT_EQ(DecodedName(), u"Skills of Ann");
    // Checked after the name has arrived, because the link needs one.
    EXPECT_EQ(Buttons(), (std::vector<bool>{true, true, true}));
    EXPECT_NE(FrameGetChild(Child(TEMPLATES_CODE_CHILD_SUMMARY), TEMPLATES_SUMMARY_CHILD_SKILLS), 0u);

    // Apply sends the build back; the dialog stays.
    Click(TEMPLATES_CODE_CHILD_APPLY);
    EXPECT_EQ(SentIds().size(), 3u);
    EXPECT_NE(Window(), 0u);
}

TEST_F(TemplatesCodeTest, AHerosEquipmentShowsOnceItsOwnInventoryReports) {
    Enter(MISSION_MAP_OUTPOST, {});
    Open(TPL_HERO, ACCOUNT_TEMPLATE_TYPE_EQUIP);
    ASSERT_NE(Window(), 0u);
    // Opening asks for the hero's inventory; until its record comes there is no build, so the box
    // is empty and no button is enabled.
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{133, TPL_HERO_INVENTORY}}));
    EXPECT_EQ(Text(TEMPLATES_CODE_CHILD_CODE), u"");
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, false}));

    Serve("words 323 7 0;words 347 7 1 4 330 0 0 0 0 0");  // the player's inventory: not the hero's
    EXPECT_EQ(Text(TEMPLATES_CODE_CHILD_CODE), u"");
    // Inventory 9 with 3 entries of seven words, starting with slots 4, 7 and 0. Slots 4 and 0
    // become the two items read below.
    Serve("words 347 9 3 4 330 1 381 0 0 2 7 333 0 0 0 0 0 0 332 0 0 0 0 0");
    AccountTemplateDataEquip read{};
    uint32_t error = 0;
    ASSERT_TRUE(AccountCliTemplateCodeToEquip(Text(TEMPLATES_CODE_CHILD_CODE).c_str(), &read, &error));
    ASSERT_EQ(read.itemCount, 2u);  // slot 7 never reaches the code
    EXPECT_EQ(read.item[0].slot, 4u);
    EXPECT_EQ(read.item[0].unlockId[0], TPL_RUNE_ANY);
    EXPECT_EQ(read.item[1].pvpItemIndex, TPL_PVP_OTHER_WEAPON);
    EXPECT_EQ(Buttons()[1], true);
}

TEST_F(TemplatesCodeTest, ATypedCodeIsReadAsItChangesAndSetsTheButtons) {
    Enter(MISSION_MAP_OUTPOST, {});
    const std::u16string valid = SkillCode(Skills(9, 0, {TPL_SK_A, TPL_SK_COMMON}));
    AccountTemplateDataSkill other = Skills(3, 0, {TPL_SK_OTHER});
    other.attribCount = 0;
    const std::u16string otherProfession = SkillCode(other);
    Open(0, ACCOUNT_TEMPLATE_TYPE_SKILL, u"", u"");
    ASSERT_NE(Window(), 0u);
    struct Step {
        const char* what;
        int32_t box;
        std::u16string text;
        std::vector<bool> buttons;  // apply, save, link
    };
    // The steps build on each other and cannot be reordered: the name "Ann" of the second keeps
    // the link enabled in the third and fifth, until the last empties it. A code of another
    // profession loses Apply alone; an unreadable one loses all three buttons.
    const Step steps[] = {
        {"a valid code without a name", TEMPLATES_CODE_CHILD_CODE, valid, {true, true, false}},
        {"a name", TEMPLATES_CODE_CHILD_NAME, u"Ann", {true, true, true}},
        {"a code the character cannot use", TEMPLATES_CODE_CHILD_CODE, otherProfession, {false, true, true}},
        {"no code at all", TEMPLATES_CODE_CHILD_CODE, u"not a code", {false, false, false}},
        {"the valid code again", TEMPLATES_CODE_CHILD_CODE, valid, {true, true, true}},
        {"the name emptied", TEMPLATES_CODE_CHILD_NAME, u"", {true, true, false}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Type(s.box, s.text);
        EXPECT_EQ(Buttons(), s.buttons);
    }
    // An unreadable code leaves an empty build in the summary.
    const FrameId skills = FrameGetChild(Child(TEMPLATES_CODE_CHILD_SUMMARY), TEMPLATES_SUMMARY_CHILD_SKILLS);
    ASSERT_NE(skills, 0u);
    EXPECT_EQ(GmCtlSkImageGetInfo(FrameGetChild(skills, 0)).skillId, TPL_SK_A);
    Type(TEMPLATES_CODE_CHILD_CODE, u"x");
    EXPECT_EQ(GmCtlSkImageGetInfo(FrameGetChild(skills, 0)).skillId, 0u);
}

TEST_F(TemplatesCodeTest, ALockedPartyDisablesApplyForSkillsOnly) {
    const AccountTemplateItem armour{4, TPL_PVP_OWN_ARMOUR, 0, {}, 0};
    char16_t equipCode[ACCOUNT_TEMPLATE_CODE_CHARS] = {};
    const AccountTemplateDataEquip equip = Equip({armour});
    AccountCliTemplateEquipToCode(&equip, equipCode);
    const std::u16string skillCode = SkillCode(Skills(9, 0, {TPL_SK_A}));
    struct Case {
        uint32_t type;
        const char16_t* code;
        bool apply;
    };
    // The pointers lead into skillCode and equipCode above, which outlive the loop.
    for (const Case& c : {Case{ACCOUNT_TEMPLATE_TYPE_SKILL, skillCode.c_str(), false},
                          Case{ACCOUNT_TEMPLATE_TYPE_EQUIP, equipCode, true}}) {
        SCOPED_TRACE(c.type);
        // Every row enters and leaves a game of its own, so the equipment row can start from three
        // enabled buttons after the skill row's lock.
        Enter(MISSION_MAP_OUTPOST, {.pvp = true});
        Open(0, c.type, c.code, u"Ann");
        ASSERT_EQ(Buttons(), (std::vector<bool>{true, true, true}));
        Serve("words 440");
        EXPECT_EQ(Buttons(), (std::vector<bool>{c.apply, true, true}));
        LeaveGame();
    }
}

TEST_F(TemplatesCodeTest, TheChatLinkHoldsTheNameWithoutLinkCharactersAndTheCode) {
    Enter(MISSION_MAP_OUTPOST, {});
    std::vector<std::u16string> inserted;
    g_inserted = &inserted;
    FrameCreate(View(), 0, 0x7777, ChatProbeProc, nullptr, nullptr);
    FrameDestroy(ViewChild(GM_VIEW_CHILD_CHAT));  // the chat window's insertion needs the mission context
    const std::u16string code = SkillCode(Skills(9, 0, {TPL_SK_A}));
    Open(0, ACCOUNT_TEMPLATE_TYPE_SKILL, code.c_str(), u"Ann;x]");
    Click(TEMPLATES_CODE_CHILD_LINK);
    // The probe was created under the view and is not destroyed here, so it must let go of the
    // local vector.
    g_inserted = nullptr;
    // "Ann;x]" loses its ';' and ']' and becomes "Annx", since these characters divide and close
    // the link itself.
    EXPECT_EQ(inserted, (std::vector<std::u16string>{u"[Annx;" + code + u"]"}));
}

// The dialog places the summary by its measure. A text of the summary (title, professions,
// attribute list) may arrive after the dialog's layout, from the string files: the dialog
// must place the summary again at its new measure.
TEST_F(TemplatesCodeTest, TheSummaryTakesItsNewMeasureWhenATextArrivesAfterTheLayout) {
    LoadForms();
    UiTestTextUseStringFiles();
    Enter(MISSION_MAP_OUTPOST, {});
    const std::u16string code = SkillCode(Skills(9, 10, {TPL_SK_A, TPL_SK_B}));
    Open(0, ACCOUNT_TEMPLATE_TYPE_SKILL, code.c_str(), u"Ann");
    ASSERT_NE(Window(), 0u);
    const FrameId summary = Child(TEMPLATES_CODE_CHILD_SUMMARY);
    const FrameId skills = FrameGetChild(summary, TEMPLATES_SUMMARY_CHILD_SKILLS);
    // Gives the height the summary has and the height it asks for at the window's inner width;
    // 100000 leaves the height practically free.
    auto placedAndMeasured = [&] {
        FrameRect inner{}, placed{};
        FrameGetInnerRect(Window(), &inner);
        FrameGetOuterRect(summary, &placed);
        Coord2f measured{};
        FrameMeasure(&measured, summary, Coord2f{inner.x1 - inner.x0, 100000});
        return std::pair{placed.y1 - placed.y0, measured.y};
    };
    struct Arrival {
        const char* what;
        FrameId text;
        // The setter also tells the kind of control: the lambda below compares it to choose the
        // matching getter.
        void (*set)(FrameId, const char16_t*);
    };
    const Arrival arrivals[] = {
        {"the title", FrameGetChild(summary, TEMPLATES_SUMMARY_CHILD_TITLE), CtlTextSetCodedText},
        {"the professions", FrameGetChild(skills, TEMPLATES_SKILLS_CHILD_PROFESSIONS), CtlTextMlSetCodedText},
        {"the attribute list", FrameGetChild(skills, TEMPLATES_SKILLS_CHILD_ATTRIBS), CtlTextMlSetCodedText}};
    const std::u16string twoLines =
        TextEncode(8, TEXT_PARAM_LIT1, u"A text that arrives late\nover two lines", TEXT_PARAM_END);
    // The texts of the opening first, so that only the arrivals below lay the dialog out again.
    auto decoded = [](const Arrival& a) {
        TArray<char16_t> text{64};
        if (a.set == CtlTextSetCodedText)
            CtlTextGetDecodedText(a.text, &text);
        else
            CtlTextMlGetDecodedText(a.text, &text);
        return text.Count() > 0 && text[0] != 0;
    };
    // The 1 ms sleeps leave time for the string files to be read; the loop ends as soon as all
    // three texts are there.
    for (int i = 0; i < 5000 && !std::all_of(std::begin(arrivals), std::end(arrivals), decoded); ++i) {
        IoSleep(1);
        TextUpdate(100);
        Tick();
    }
    Tick();
    float previous = placedAndMeasured().first;
    for (const Arrival& a : arrivals) {
        SCOPED_TRACE(a.what);
        ASSERT_NE(a.text, 0u);
        a.set(a.text, twoLines.c_str());  // as a decode that finishes after the layout does
        for (int i = 0; i < 3; ++i) {
            TextUpdate(100);
            Tick();
        }
        const auto [placed, measured] = placedAndMeasured();
        // Each text grows to two lines in turn, so the measure has to rise above the last one. A
        // summary that was not placed again would keep its former height and fail the comparison
        // with the measure.
        EXPECT_GT(measured, previous);
        EXPECT_NEAR(placed, measured, 0.5f);
        previous = measured;
    }
}

TEST_F(TemplatesCodeTest, SaveOffersTheShownBuildAndCloseEndsTheDialog) {
    Enter(MISSION_MAP_OUTPOST, {});
    const AccountTemplateDataSkill data = Skills(9, 0, {TPL_SK_A});
    // The temporary from SkillCode lives until the whole call has ended, so the pointer holds
    // during Open's broadcast and tick.
    Open(0, ACCOUNT_TEMPLATE_TYPE_SKILL, SkillCode(data).c_str(), u"Ann");
    Click(TEMPLATES_CODE_CHILD_SAVE);
    EXPECT_NE(DialogGetFrame(View(), GmViewTemplatesDialog(6)), 0u);  // the skills' save dialog
    // Save leaves the code dialog open, so Close still finds its button.
    Click(TEMPLATES_CODE_CHILD_CLOSE);
    Tick();
    EXPECT_EQ(Window(), 0u);
}

}  // namespace

}  // namespace TemplatesCodeTest_cpp
