// The template folder windows drawn on the OpenGL ES 3 device, against their goldens: the
// manager's skills page (the folder path, a folder, templates in natural order, the page's
// buttons) and the load dialog opened for the own character in an outpost (a folder, an
// applicable template and one of another profession greyed after it).
#include "../../GmGoldenFixture.h"

#include "Char/Cli/AcctCliTemplate.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/TempHome.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Templates/TemplatesList.h"
#include "Ui/Game/Templates/TemplatesLoad.h"
#include "Ui/Game/Templates/TemplatesManage.h"
#include "Ui/UiIcon.h"

namespace TemplatesFoldersGoldenTest_cpp {

namespace {

class TemplatesFoldersGoldenTest : public GmGoldenFixture {
protected:
    void TearDown() override {
        AccountCliTemplateUnloadAll(ACCOUNT_TEMPLATE_TYPE_SKILL);
        GmGoldenFixture::TearDown();
        UiIconShutdown();
    }
    // A skill template saved through the account client.
    static void Save(const char16_t* name, const AccountTemplateDataSkill& data) {
        uint32_t error = 0;
        ASSERT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, name, &data, &error)) << error;
    }
    // The path label names the temporary home, which differs from run to run.
    static void HidePath(FrameId list) { FrameShow(FrameGetChild(list, TEMPLATES_LIST_CHILD_PATH), 0); }

    CTempHome m_home;
};

}  // namespace

TEST_F(TemplatesFoldersGoldenTest, TheManagersSkillsPage) {
    const AccountTemplateDataSkill data{9, 10, 2, {40, 41}, {12, 9}, {3380, 3381, 3382, 3383, 0, 0, 0, 0}};
    for (const char16_t* name : {u"Storm 10", u"Storm 2", u"Healer", u"Arena\\Team"})
        Save(name, data);
    const FrameId ground = StartGround();
    const FrameId page = Make(ground, TemplatesManagePageProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
    HidePath(FrameGetChild(page, TEMPLATES_MANAGE_PAGE_CHILD_LIST));
    Settle();
    Check("Ui/TemplatesManagePage", SteadyPicture());
}

TEST_F(TemplatesFoldersGoldenTest, TheLoadDialogWithAFolderAnApplicableAndAGreyedTemplate) {
    constexpr uint32_t kMap = 11, kOwn = 40, kLoadSkills = 3;
    // The test's constant rows: skills 3380 and 3383 and attributes 40 and 41 of profession
    // 9 (the character's), skill 3386 of profession 3.
    const AccountTemplateDataSkill usable{9, 0, 2, {40, 41}, {10, 8}, {3380, 3383, 0, 0, 0, 0, 0, 0}};
    const AccountTemplateDataSkill other{3, 0, 0, {}, {}, {3386, 0, 0, 0, 0, 0, 0, 0}};
    Save(u"Storm 2", usable);
    Save(u"Tidal", other);
    Save(u"Arena\\Team", usable);
    AccountCliTemplateUnloadAll(ACCOUNT_TEMPLATE_TYPE_SKILL);
    SetMap(kMap, 2);
    // "Ann", of profession 9 with its attribute points.
    Enter(kMap, MISSION_MAP_OUTPOST, OwnCharacter(kOwn, u"Ann") + ";msg 182 40 9 0 0;msg 55 40 0 200");
    GmTemplateLoad open{kOwn, ACCOUNT_TEMPLATE_TYPE_SKILL};
    const FrameId dialog = OpenDialog(GmViewTemplatesDialog(kLoadSkills), &open);
    ASSERT_NE(dialog, 0u);
    Settle();
    HidePath(FrameGetChild(dialog, TEMPLATES_LOAD_CHILD_LIST));
    Check("Ui/TemplatesLoad", SteadyPicture());
}

}  // namespace TemplatesFoldersGoldenTest_cpp
