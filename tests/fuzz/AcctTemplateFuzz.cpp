// libFuzzer target for template codes: arbitrary text (mostly code characters, some ends
// and foreign characters) through the skill and equipment readers and the type test.
// Nothing may read outside the text or fail an assertion; a code read as valid must
// encode again (the writer's checks hold for every valid record) and read back the same.
#include "Char/Cli/AcctTemplate.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

template <class Data, class Read, class Write>
void RoundTrip(const Data& data, Read read, Write write) {
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    write(&data, code);
    Data back{};
    uint32_t error = 0;
    if (!read(code, &back, &error) || memcmp(&back, &data, sizeof(Data)) != 0)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b < 224)
            text += static_cast<char16_t>(ALPHABET[b % 64]);
        else if (b < 240)
            text += u" ]\n\0"[b % 4];
        else
            text += static_cast<char16_t>(0x80 + b * 97);
    }
    const char16_t* code = text.c_str();
    uint32_t error = 0;
    AccountTemplateDataSkill skill{};
    AccountTemplateDataEquip equip{};
    const bool isSkill = AccountCliTemplateCodeToSkill(code, &skill, &error);
    const bool isEquip = AccountCliTemplateCodeToEquip(code, &equip, &error);
    const uint32_t type = AccountCliTemplateCodeGetType(code);
    if (isSkill) {
        RoundTrip(skill, AccountCliTemplateCodeToSkill, AccountCliTemplateSkillToCode);
        AccountCliTemplateSkillDropUnusedSecondary(&skill);
    }
    if (isEquip)
        RoundTrip(equip, AccountCliTemplateCodeToEquip, AccountCliTemplateEquipToCode);
    // The type test agrees with the readers it stands for.
    if ((type == ACCOUNT_TEMPLATE_TYPE_SKILL && !isSkill) || (type == ACCOUNT_TEMPLATE_TYPE_EQUIP && !isEquip))
        abort();
    return 0;
}
