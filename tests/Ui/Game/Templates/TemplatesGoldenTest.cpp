// The template code dialog's golden picture on the OpenGL ES 3 device: a typed skill code
// decoded into its summary (professions, attribute ranks, eight skill images).
#include "../../UiGoldenFixture.h"

#include "Char/Cli/AcctTemplate.h"
#include "Engine/Event/EvtOs.h"
#include "Ui/Game/Templates/TemplatesCode.h"

namespace TemplatesGoldenTest_cpp {

namespace {

class TemplatesGoldenTest : public UiGoldenFixture {};

}  // namespace

TEST_F(TemplatesGoldenTest, TheCodeDialogWithADecodedSkillCode) {
    LoadForms();
    // A focused input-method edit elsewhere leaves its state to the whole process; the name
    // box would show that state's indicator.
    const uint32_t noIme[3] = {0, 0, 0};
    EvtSetImeState(noIme);
    const FrameId ground = StartGround();
    AccountTemplateDataSkill data{9, 10, 2, {40, 41}, {12, 9}, {3380, 3381, 3382, 3383, 3384, 3385, 0, 0}};
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS] = {};
    AccountCliTemplateSkillToCode(&data, code);
    TemplatesCodeOpen open{0, ACCOUNT_TEMPLATE_TYPE_SKILL, code, {}, u"Storm caller"};
    Make(ground, TempltCodeProc, &open, 0, {0, 0}, {kWidth, kHeight});
    Settle();
    Check("Ui/TemplatesCode", SteadyPicture());
}

}  // namespace TemplatesGoldenTest_cpp
