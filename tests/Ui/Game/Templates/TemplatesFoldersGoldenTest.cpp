// The template manager's skills page drawn on the OpenGL ES 3 device, against its golden:
// the folder path, a folder, templates in natural order, and the page's buttons.
#include "../../UiGoldenFixture.h"

#include "Base/Rtl/File.h"
#include "Char/Cli/AcctCliTemplate.h"
#include "Support/TempHome.h"
#include "Ui/Game/Templates/TemplatesList.h"
#include "Ui/Game/Templates/TemplatesManage.h"
#include "Ui/UiStartup.h"

namespace TemplatesFoldersGoldenTest_cpp {

namespace {

class TemplatesFoldersGoldenTest : public UiGoldenFixture {
protected:
    void TearDown() override {
        AccountCliTemplateUnloadAll(ACCOUNT_TEMPLATE_TYPE_SKILL);
        UiGoldenFixture::TearDown();
    }
    CTempHome m_home;
};

}  // namespace

TEST_F(TemplatesFoldersGoldenTest, TheManagersSkillsPage) {
    char16_t forms[FILE_ID_PATH_CHARS];
    FileMakeIdPath(UI_FILE_FORMS, forms);
    FrameLoadFormFile(forms);
    const AccountTemplateDataSkill data{9, 10, 2, {40, 41}, {12, 9}, {3380, 3381, 3382, 3383, 0, 0, 0, 0}};
    uint32_t error = 0;
    for (const char16_t* name : {u"Storm 10", u"Storm 2", u"Healer", u"Arena\\Team"})
        ASSERT_TRUE(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, name, &data, &error));
    const FrameId ground = StartGround();
    const FrameId page = Make(ground, TemplatesManagePageProc, nullptr, 0, {0, 0}, {kWidth, kHeight});
    // The path label names the temporary home, which differs from run to run.
    FrameShow(FrameGetChild(FrameGetChild(page, TEMPLATES_MANAGE_PAGE_CHILD_LIST), TEMPLATES_LIST_CHILD_PATH), 0);
    Settle();
    Check("Ui/TemplatesManagePage", SteadyPicture());
}

}  // namespace TemplatesFoldersGoldenTest_cpp
