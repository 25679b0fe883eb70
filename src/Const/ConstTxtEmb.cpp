// The short texts shown before any string file is available, in the system's language.
#include "Base/Os/Assert.h"
#include "Base/Os/OsSysInfo.h"
#include "Const/ConstApi.h"
#include "Const/Programmer/ConstTxtEmbData.h"

uint32_t ConstTxtEmbSelectVariant(uint32_t language) {
    // Narrow text is UTF-8, which shows every language: the language alone decides.
    return language >= 1 && language < CONST_TXTEMB_VARIANTS ? language : 0;
}

const char* ConstTxtEmbGetVariant(uint32_t textEmb, uint32_t variant) {
    ASSERTMSG(textEmb < TEXTEMBS, "textEmb < TEXTEMBS");
    ASSERTMSG(variant < CONST_TXTEMB_VARIANTS, "variant < CONST_TXTEMB_VARIANTS");
    const char* text = s_textEmb[textEmb].text[variant];
    return text ? text : s_textEmb[textEmb].text[0];
}

const char* ConstTxtEmbGet(uint32_t textEmb) {
    return ConstTxtEmbGetVariant(textEmb, ConstTxtEmbSelectVariant(OsGetDefaultLanguage()));
}
