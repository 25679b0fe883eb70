/*
 * Joins a skill's coded name with a literal piece holding its id, so that skill 12 ends in " #12".
 */
#include "Ui/Controls/UiSkillText.h"

#include "Const/ConstApi.h"
#include "Engine/Text/TextApi.h"

#include <string>

const char16_t* UiSkillBuildDescription(uint32_t skillId, bool /*concise*/) {
    const ConstSkillRec* skill = ConstSkillGet(skillId);
    std::u16string id(1, CONCAT_LITERAL);
    for (char c : " #" + std::to_string(skillId))
        id += static_cast<char16_t>(c);
    // Closes the literal piece opened by CONCAT_LITERAL.
    id += TERM_INTERMEDIATE;
    return TextConcatCoded(TextEncodeId(skill->word[UI_SKILL_WORD_NAME]), id.c_str());
}
