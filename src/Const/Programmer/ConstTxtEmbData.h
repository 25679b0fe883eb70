// The embedded texts' table, read only by ConstTxtEmb.
#pragma once

#include "Const/ConstApi.h"

// Variants: 0 English, 1..10 the texts of languages 1..10 (null: none written).
inline constexpr uint32_t CONST_TXTEMB_VARIANTS = 11;

struct ConstTxtEmbRec {
    uint32_t index;
    const char* text[CONST_TXTEMB_VARIANTS];
};

extern const ConstTxtEmbRec s_textEmb[TEXTEMBS];
