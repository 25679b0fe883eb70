// The template list as the load dialog shows it, and the load dialog itself: which folder
// and entries it lists in which order, how it follows the store, which templates it lets
// the player load onto the character or a hero, and what a load sends and reports.
#include "TemplatesFoldersTest.h"

#include <string>
#include <vector>

#include "Char/Cli/AcctCliTemplate.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Templates/TemplatesCode.h"
#include "Ui/Game/Templates/TemplatesList.h"
#include "Ui/Game/Templates/TemplatesLoad.h"
#include "../../UiTest.h"

namespace TemplatesLoadTest_cpp {

namespace {

class TemplatesLoadTest : public TemplatesFoldersTest {
protected:
    TemplatesLoadTest() { m_withContent = true; }
    // Opens the load dialog of a type for an agent as the storage menu asks for it.
    void Open(uint32_t type, uint32_t agent) {
        m_type = type;
        GmTemplateLoad open{agent, type};
        FrameBroadcast(UI_MSG_TEMPLATES_OPEN_LOAD, &open, nullptr);
        Tick();
    }
    FrameId Window() const { return Dialog(m_type == ACCOUNT_TEMPLATE_TYPE_SKILL ? 3 : 2); }
    FrameId Child(int32_t code) const { return FrameGetChild(Window(), code); }
    FrameId List() const { return Child(TEMPLATES_LOAD_CHILD_LIST); }
    bool LoadEnabled() const {
        const FrameId load = Child(TEMPLATES_LOAD_CHILD_LOAD);
        return FrameIsShown(load) && FrameIsEnabled(load);
    }
    uint32_t m_type = 0;
};

TEST_F(TemplatesLoadTest, TheListShowsOneFolderAtATimeInItsOrderAndFollowsTheStore) {
    Enter(MISSION_MAP_OUTPOST, {});
    SaveSkills(u"b10", m_usable);
    SaveSkills(u"b2", m_usable);
    SaveSkills(u"Other", m_otherProfession);
    SaveSkills(u"A\\x", m_usable);
    SaveSkills(u"A\\B\\y", m_usable);
    SaveSkills(u"XA\\z", m_usable);
    WriteFile(ACCOUNT_TEMPLATE_TYPE_SKILL, "Broken.txt", "not a code");
    AccountCliTemplateUnloadAll(ACCOUNT_TEMPLATE_TYPE_SKILL);
    Open(ACCOUNT_TEMPLATE_TYPE_SKILL, TPL_OWN);
    ASSERT_NE(Window(), 0u);

    // Folders first, then what the character can use in natural order, then the rest.
    EXPECT_EQ(Path(List()), u"\\");
    EXPECT_EQ(Entries(List()), (std::vector<std::u16string>{u"A", u"XA", u"b2", u"b10", u"Broken*", u"Other*"}));

    struct Step {
        const char* what;
        std::u16string press;  // the entry pressed, then Open
        std::u16string path;
        std::vector<std::u16string> entries;
        uint32_t openText;  // of the selected folder entry before Open
    };
    const Step steps[] = {
        {"into A: only what lies directly in it", u"A", u"\\A\\", {u"..", u"B", u"x"}, 59775},
        {"into A\\B", u"B", u"\\A\\B\\", {u"..", u"y"}, 59775},
        {"the parent entry leads back to A", u"..", u"\\A\\", {u"..", u"B", u"x"}, 27},
    };
    const FrameId open = Child(TEMPLATES_LOAD_CHILD_OPEN);
    ProbeButton(open);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Press(List(), s.press);
        EXPECT_FALSE(FrameIsShown(Child(TEMPLATES_LOAD_CHILD_LOAD)));
        EXPECT_EQ(ButtonText(), "[" + std::to_string(s.openText) + "]");
        Click(open);
        EXPECT_EQ(Path(List()), s.path);
        EXPECT_EQ(Entries(List()), s.entries);
    }

    // Templates saved elsewhere show at once when they lie in this folder and are skills.
    SaveSkills(u"A\\new", m_usable);
    SaveSkills(u"elsewhere", m_usable);
    SaveEquip(u"A\\gear", Equip({{4, TPL_PVP_OWN_ARMOUR, 0, {}, 0}}));
    EXPECT_EQ(Entries(List()), (std::vector<std::u16string>{u"..", u"B", u"new", u"x"}));

    // A refresh reads the folder again and keeps the selection.
    Press(List(), u"x");
    Click(Child(TEMPLATES_LOAD_CHILD_REFRESH));
    EXPECT_EQ(Entries(List()), (std::vector<std::u16string>{u"..", u"B", u"new", u"x"}));
    EXPECT_EQ(std::u16string(AccountCliTemplateGetName(TemplatesListGetSelection(List()).id)), u"x");
    EXPECT_EQ(TemplatesListGetSelection(List()).isTemplate, 1u);

    // A removed template leaves every list.
    uint32_t error = 0;
    ASSERT_TRUE(AccountCliTemplateDelete(Find(ACCOUNT_TEMPLATE_TYPE_SKILL, u"A\\new"), &error));
    EXPECT_EQ(Entries(List()), (std::vector<std::u16string>{u"..", u"B", u"x"}));
}

TEST_F(TemplatesLoadTest, LoadActsOnlyOnTemplatesTheTargetCanUseAndReportsTheLoad) {
    LoadForms();
    Enter(MISSION_MAP_OUTPOST, {});
    SaveSkills(u"Usable", m_usable);
    SaveSkills(u"Other", m_otherProfession);
    Open(ACCOUNT_TEMPLATE_TYPE_SKILL, TPL_OWN);
    ASSERT_NE(Window(), 0u);
    EXPECT_FALSE(LoadEnabled());  // nothing selected

    // Another primary profession: Load disabled, the reason as its tooltip.
    Press(List(), u"Other");
    EXPECT_FALSE(LoadEnabled());
    const FrameId load = Child(TEMPLATES_LOAD_CHILD_LOAD);
    ASSERT_TRUE(FrameHasTip(load));
    // A double press on the greyed template loads nothing.
    Press(List(), u"Other", true);
    EXPECT_NE(Window(), 0u);
    EXPECT_TRUE(SentIds().empty());

    Press(List(), u"Usable");
    EXPECT_TRUE(LoadEnabled());
    EXPECT_FALSE(FrameHasTip(load));
    ChatLines();
    Press(List(), u"Usable", true);
    Tick();
    EXPECT_EQ(Window(), 0u);
    EXPECT_FALSE(SentIds().empty());  // the attribute ranks and the skill bar
    const std::vector<std::string> lines = ChatLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[50524|", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("Usable"), std::string::npos) << lines[0];
}

TEST_F(TemplatesLoadTest, ALockedPartyStopsSkillTemplatesButNotEquipment) {
    const AccountTemplateDataEquip gear = Equip({{4, TPL_PVP_OWN_ARMOUR, 0, {}, 0}});
    struct Case {
        uint32_t type;
        bool loadWhileLocked;
    };
    for (const Case& c : {Case{ACCOUNT_TEMPLATE_TYPE_SKILL, false}, Case{ACCOUNT_TEMPLATE_TYPE_EQUIP, true}}) {
        SCOPED_TRACE(c.type);
        Enter(MISSION_MAP_OUTPOST, {.pvp = true});
        if (c.type == ACCOUNT_TEMPLATE_TYPE_SKILL)
            SaveSkills(u"Build", m_usable);
        else
            SaveEquip(u"Build", gear);
        Open(c.type, TPL_OWN);
        Press(List(), u"Build");
        ASSERT_TRUE(LoadEnabled());
        Serve("words 440");  // the party's membership locked
        EXPECT_EQ(LoadEnabled(), c.loadWhileLocked);
        FrameNotifyParent(Child(TEMPLATES_LOAD_CHILD_CLOSE), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
        LeaveGame();
    }
}

TEST_F(TemplatesLoadTest, ADismissedTargetHeroLeavesTheDialogOpenButUnableToLoad) {
    LoadForms();
    Enter(MISSION_MAP_OUTPOST, {});
    SaveSkills(u"Build", m_usable);
    Open(ACCOUNT_TEMPLATE_TYPE_SKILL, TPL_HERO);
    Press(List(), u"Build");
    ASSERT_TRUE(LoadEnabled());
    EXPECT_EQ(Child(TEMPLATES_LOAD_CHILD_NOTICE), 0u);
    Serve("words 116 43");  // the hero leaves the party
    ASSERT_NE(Window(), 0u);
    EXPECT_FALSE(LoadEnabled());
    const FrameId notice = Child(TEMPLATES_LOAD_CHILD_NOTICE);
    ASSERT_NE(notice, 0u);
    TArray<char16_t> coded;
    FrameSendMsg(notice, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    EXPECT_EQ(UiTestCoded(coded.Ptr()).rfind("[54099|", 0), 0u) << UiTestCoded(coded.Ptr());
    Press(List(), u"Build", true);
    EXPECT_NE(Window(), 0u);
    EXPECT_TRUE(SentIds().empty());
}

}  // namespace

}  // namespace TemplatesLoadTest_cpp
