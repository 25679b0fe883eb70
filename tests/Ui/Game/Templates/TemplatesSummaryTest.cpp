// The template summary: its attribute list, its warnings, which equipment entries it shows,
// and saved templates (unreadable, changed, and opened as a code).
#include "TemplatesTest.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Os/OsPath.h"
#include "Char/Cli/AcctCliTemplate.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/TempHome.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Templates/TemplatesCode.h"
#include "Ui/Game/Templates/TemplatesSummary.h"

namespace TemplatesSummaryTest_cpp {

namespace {

// Creates a summary control inside the game view, feeds it a build, an equipment set or a stored
// template by message, and reads the answer from its child frames. Enter comes before Make, and
// Make before any lookup, since the lookups start at the frame it stored. Tests that read text
// also load the text forms first. One control usually serves a whole table of cases, so each case
// also checks that the previous content was replaced. The derived fixture adds a temporary home
// for templates that live as files.
class TemplatesSummaryTest : public TemplatesTest {
protected:
    TemplatesSummaryTest() { m_withContent = true; }
    // The given styles are added to the base flag, and the new frame becomes the one that all
    // later lookups use.
    FrameId Make(uint32_t styles = 0) {
        m_summary = FrameCreate(View(), 0x100 | styles, 0x7700, TemplatesSummaryProc, nullptr, nullptr);
        return m_summary;
    }
    FrameId Content(int32_t code) const { return FrameGetChild(m_summary, code); }
    // Two steps down: first the content block, then the child within it. The same child code means
    // different things in different blocks.
    FrameId Part(int32_t content, int32_t code) const { return FrameGetChild(Content(content), code); }
    // The display text of a mark-up child, its colour tags kept.
    std::u16string Shown(FrameId text) {
        // A missing frame and a hidden one read alike, so a table can expect "(hidden)" like any
        // other text.
        if (!text || !FrameIsShown(text))
            return u"(hidden)";
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(text, &coded);
        return Decoded(coded.Ptr());
    }
    FrameId m_summary = 0;
};

TEST_F(TemplatesSummaryTest, AttributesReadFromTheLowestRankUpAndEqualRanksListTheLaterFirst) {
    LoadForms();
    Enter(MISSION_MAP_OUTPOST, {});
    struct Case {
        uint32_t rankA, rankB, count;
        std::u16string shown;
    };
    // The first rank belongs to Windcraft, the second to Tidecall. Ranks 10 and 8 give "8
    // Tidecall, 10 Windcraft", and with 10 and 10 the later entry, Tidecall, comes first. With no
    // attributes the line is hidden rather than left empty.
    const Case cases[] = {
        {10, 10, 2, u"10 Tidecall, 10 Windcraft"},
        {10, 8, 2, u"8 Tidecall, 10 Windcraft"},
        {7, 9, 2, u"7 Windcraft, 9 Tidecall"},
        {5, 0, 1, u"5 Windcraft"},
        {0, 0, 0, u"(hidden)"},
    };
    // One control for all cases, so the last one must also hide a line that earlier cases had
    // shown.
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Each case starts from a new copy, so only the ranks and the count differ between cases.
        AccountTemplateDataSkill data = Skills(9, 0, {TPL_SK_A});
        data.attribValue[0] = c.rankA;
        data.attribValue[1] = c.rankB;
        // The count, not the rank, decides how many entries are read: with a count of 1 the second
        // attribute is left out.
        data.attribCount = c.count;
        FrameSendMsg(m_summary, TEMPLATES_SUMMARY_MSG_SET_SKILLS, &data, nullptr);
        EXPECT_EQ(Shown(Part(TEMPLATES_SUMMARY_CHILD_SKILLS, TEMPLATES_SKILLS_CHILD_ATTRIBS)), c.shown);
    }
}

TEST_F(TemplatesSummaryTest, WhatTheAgentCannotUseIsInTheWarningColour) {
    LoadForms();
    // An item lists its slot, its base item, the number of upgrades and then the upgrades
    // themselves.
    const AccountTemplateItem ownArmour{4, TPL_PVP_OWN_ARMOUR, 0, {}, 0};
    const AccountTemplateItem otherArmour{4, TPL_PVP_OTHER_ARMOUR, 0, {}, 0};
    const AccountTemplateItem otherWeapon{0, TPL_PVP_OTHER_WEAPON, 0, {}, 0};
    struct EquipCase {
        const char* what;
        std::vector<AccountTemplateItem> items;
        std::u16string line;
    };
    // In the second case the weapon comes first but asks for no profession, so the line names
    // Hunter from the armour behind it. That armour does not suit the character, hence the colour
    // tag.
    const EquipCase equip[] = {
        {"its own profession's armour", {ownArmour}, u"Herald"},
        {"another profession's armour", {otherWeapon, otherArmour}, u"<c=@Warning>Hunter</c>"},
        {"a weapon alone asks for no profession", {otherWeapon}, u"(hidden)"},
    };
    // Bit 3 unlocks profession 3 as a secondary, so below Healer is plain as a secondary while
    // Mystic, number 10, is marked.
    Enter(MISSION_MAP_OUTPOST, {.secondaryBits = 1u << 3, .pvp = true});
    Make();
    for (const EquipCase& c : equip) {
        // No agent has been set at this point, yet foreign armour is still expected in the warning
        // colour; skills judged with agent 0 carry no mark.
        SCOPED_TRACE(c.what);
        const AccountTemplateDataEquip data = Equip(c.items);
        FrameSendMsg(m_summary, TEMPLATES_SUMMARY_MSG_SET_EQUIP, const_cast<AccountTemplateDataEquip*>(&data), nullptr);
        EXPECT_EQ(Shown(Part(TEMPLATES_SUMMARY_CHILD_EQUIP, TEMPLATES_EQUIP_CHILD_PROFESSION)), c.line);
    }

    struct SkillCase {
        const char* what;
        uint32_t agent;
        AccountTemplateDataSkill data;
        std::u16string line;
    };
    // Without attributes only the profession and a single skill are left to be judged.
    AccountTemplateDataSkill other = Skills(3, 0, {TPL_SK_OTHER});
    other.attribCount = 0;
    // The first two cases use the same build: without an agent Mystic is plain, with the character
    // as agent it is marked as not unlocked. In the last case the only skill does not need Mystic,
    // so the secondary is left out altogether instead of being marked.
    const SkillCase skills[] = {
        {"no agent to judge by", 0, Skills(9, 10, {TPL_SK_SECOND}), u"Herald / Mystic"},
        {"a secondary not unlocked", TPL_OWN, Skills(9, 10, {TPL_SK_SECOND}), u"Herald / <c=@Warning>Mystic</c>"},
        {"an unlocked secondary", TPL_OWN, Skills(9, 3, {TPL_SK_OTHER}), u"Herald / Healer"},
        {"another primary", TPL_OWN, other, u"<c=@Warning>Healer</c>"},
        {"a secondary nothing uses", TPL_OWN, Skills(9, 10, {TPL_SK_A}), u"Herald"},
    };
    for (const SkillCase& c : skills) {
        SCOPED_TRACE(c.what);
        // The agent is sent with every case, 0 included, and before the build, so no case is
        // judged by the agent of the one before.
        FrameSendMsg(m_summary, TEMPLATES_SUMMARY_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{c.agent}), nullptr);
        FrameSendMsg(m_summary, TEMPLATES_SUMMARY_MSG_SET_SKILLS, const_cast<AccountTemplateDataSkill*>(&c.data),
                     nullptr);
        EXPECT_EQ(Shown(Part(TEMPLATES_SUMMARY_CHILD_SKILLS, TEMPLATES_SKILLS_CHILD_PROFESSIONS)), c.line);
    }
}

TEST_F(TemplatesSummaryTest, EntriesOfSlotsSevenAndEightAndWithoutABaseItemNeverShow) {
    Enter(MISSION_MAP_OUTPOST, {.pvp = true});
    Make();
    // Entry 1 lies in slot 7 and entry 2 has an upgrade but no base item, so neither may show
    // anything. Entries 0 and 3 must appear.
    const AccountTemplateDataEquip data = Equip({{4, TPL_PVP_OWN_ARMOUR, 2, {TPL_RUNE_ANY, TPL_RUNE_OTHER}, 3},
                                                 {7, TPL_PVP_ANY, 0, {}, 0},
                                                 {5, 0, 1, {TPL_RUNE_ANY}, 0},
                                                 {0, TPL_PVP_OTHER_WEAPON, 1, {TPL_RUNE_ANY}, 0}});
    FrameSendMsg(m_summary, TEMPLATES_SUMMARY_MSG_SET_EQUIP, const_cast<AccountTemplateDataEquip*>(&data), nullptr);
    std::vector<int32_t> shown;
    // An entry keeps its own number in the child codes: base item at 1 plus the entry, first
    // upgrade at 11 plus, second at 21 plus. Entry 0 gives 1, 11 and 21, and entry 3 gives 4 and
    // 14. Skipped entries leave gaps, so the later ones do not move up.
    for (int32_t code = 1; code < 38; ++code)
        if (const FrameId image = Part(TEMPLATES_SUMMARY_CHILD_EQUIP, code); image && FrameIsShown(image))
            shown.push_back(code);
    // Entry 0 with two upgrades, entry 3 with one.
    EXPECT_EQ(shown, (std::vector<int32_t>{1, 4, 11, 14, 21}));
}

// Adds template files to the summary tests. The files are written behind the store's back, so the
// store has to load the folder before it can know them.
class TemplatesSummaryStoreTest : public TemplatesSummaryTest {
protected:
    void Write(const std::string& name, const std::string& text) {
        char16_t folder[MAX_PATH];
        AccountCliTemplateGetFolder(ACCOUNT_TEMPLATE_TYPE_SKILL, folder);
        // The system form of a path may need several bytes for one character, hence the larger
        // buffer.
        char sys[4 * MAX_PATH];
        ASSERT_TRUE(OsPathToSystem(folder, sys, sizeof(sys)));
        // The folder need not exist in a new home, and opening the file would fail without it.
        std::filesystem::create_directories(sys);
        // Binary mode keeps the text exactly as given, without line-end conversion.
        std::ofstream(std::string(sys) + "/" + name, std::ios::binary) << text;
    }
    uint32_t Find(const std::u16string& name) {
        // Loading comes first, because files put there by Write have not passed through the store.
        AccountCliTemplateLoadAll(ACCOUNT_TEMPLATE_TYPE_SKILL);
        uint32_t id = 0;
        // The id is both cursor and result: it starts at 0 and moves on with each call. Only the
        // root folder is searched, and 0 means not found.
        while (AccountCliTemplateEnum(ACCOUNT_TEMPLATE_TYPE_SKILL, u"", &id))
            if (name == AccountCliTemplateGetName(id))
                return id;
        return 0;
    }
    void TearDown() override {
        // The store must drop its entries while the temporary home still exists; otherwise the
        // next test could meet templates from a folder that is gone.
        AccountCliTemplateUnloadAll(ACCOUNT_TEMPLATE_TYPE_SKILL);
        TemplatesSummaryTest::TearDown();
    }
    CTempHome m_home;
};

TEST_F(TemplatesSummaryStoreTest, ASavedTemplateShowsItsBuildOrWhyNotAndFollowsItsChanges) {
    LoadForms();
    Enter(MISSION_MAP_OUTPOST, {});
    char text[ACCOUNT_TEMPLATE_CODE_CHARS];
    // This form of the code is narrow text, which is what the file holds; the dialog's edit box is
    // compared with the wide form further down.
    AcctTemplateSkillToText(Skills(9, 0, {TPL_SK_A}), text);
    Write("Good.txt", text);
    Write("Broken.txt", "not a code");
    const uint32_t good = Find(u"Good"), broken = Find(u"Broken");
    ASSERT_NE(good, 0u);
    ASSERT_NE(broken, 0u);
    // This style asks for the code button, which the test later looks for and presses.
    Make(TEMPLATES_SUMMARY_STYLE_CODE_BUTTON);

    // The unreadable template goes first, so the next message also has to clear the error again.
    // Neither the code button nor the skills may exist beside the error.
    FrameSendMsg(m_summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, reinterpret_cast<void*>(uintptr_t{broken}), nullptr);
    EXPECT_EQ(Shown(Content(TEMPLATES_SUMMARY_CHILD_ERROR)), u"This template's code is not valid.");
    EXPECT_EQ(Content(TEMPLATES_SUMMARY_CHILD_CODE), 0u);
    EXPECT_EQ(Content(TEMPLATES_SUMMARY_CHILD_SKILLS), 0u);

    FrameSendMsg(m_summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, reinterpret_cast<void*>(uintptr_t{good}), nullptr);
    EXPECT_EQ(Content(TEMPLATES_SUMMARY_CHILD_ERROR), 0u);
    ASSERT_NE(Content(TEMPLATES_SUMMARY_CHILD_CODE), 0u);
    EXPECT_EQ(GmCtlSkImageGetInfo(Part(TEMPLATES_SUMMARY_CHILD_SKILLS, 0)).skillId, TPL_SK_A);

    // Saved again under its name: the change is told and shown.
    uint32_t error = 0;
    // No message goes to the summary after this save. It must learn of the change from the store,
    // so the new skill proves that it follows the template it shows.
    const AccountTemplateDataSkill changed = Skills(9, 0, {TPL_SK_B});
    ASSERT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Good", &changed, &error));
    EXPECT_EQ(GmCtlSkImageGetInfo(Part(TEMPLATES_SUMMARY_CHILD_SKILLS, 0)).skillId, TPL_SK_B);

    // The code button opens the code dialog with the build's code and the title as name.
    FrameNotifyParent(Content(TEMPLATES_SUMMARY_CHILD_CODE), 7, nullptr, nullptr);
    Tick();
    const FrameId dialog = DialogGetFrame(View(), GmViewTemplatesDialog(1));
    ASSERT_NE(dialog, 0u);
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS] = {}, shownCode[ACCOUNT_TEMPLATE_CODE_CHARS] = {}, name[32] = {};
    // The expected code is built from the changed build, so a dialog still holding the first build
    // would fail the comparison.
    AccountCliTemplateSkillToCode(&changed, code);
    CtlEditGetText(FrameGetChild(dialog, TEMPLATES_CODE_CHILD_CODE), ACCOUNT_TEMPLATE_CODE_CHARS, shownCode);
    CtlEditGetText(FrameGetChild(dialog, TEMPLATES_CODE_CHILD_NAME), 32, name);
    EXPECT_EQ(std::u16string(shownCode), std::u16string(code));
    EXPECT_EQ(std::u16string(name), u"Good");
}

}  // namespace

}  // namespace TemplatesSummaryTest_cpp
