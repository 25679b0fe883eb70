// The developer's text-style dialog: every interface text style shown in itself, with its
// font, effects, colour and line height spelled out, and a sample of every named mark-up
// colour, in one scrolling list.
#pragma once

#include <cstdint>
#include <string>

#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t DLG_DEV_TEXT_COLOURS = 15;
// The list's items: the sample of style i at 2i, its description at 2i + 1, then the
// colours from 2 x CONST_TEXT_STYLES.
inline constexpr int32_t DLG_DEV_TEXT_COLOUR_FIRST = 2 * CONST_TEXT_STYLES;

// The description of a style: its name, font, effects, colour and line height.
std::u16string DlgDevTextDescribe(uint32_t index, const ConstTxtStyle& style, float height);
// The mark-up of a named colour (colour < DLG_DEV_TEXT_COLOURS).
std::u16string DlgDevTextColourMarkup(uint32_t colour);

uintptr_t DlgDevTextProc(const FrameMsgHdr* hdr, void* data, void* result);
