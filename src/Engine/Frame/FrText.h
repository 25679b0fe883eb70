// The frame system's text engine: the table of text styles (font slot, font effects,
// colour and mark-up tag per style id), the layout of a string into lines inside a
// rectangle (wrapping at spaces and by the East Asian line-break rules, alignment,
// snapping to whole pixels, continuation of an inline flow) with one glyph model per line,
// and the decoding of coded strings for frames (FRAME_MSG_TEXT_DECODED).
// Policies:
// - Frame thread only; misuse is fatal with the failed expression.
// - Frame units: x to the right, y upward; a rectangle's y1 is its upper edge. A line
//   steps down by the font height plus two pixels.
// - Fonts come from the frame fonts' cache: one handle per layout, closed at its end.
#pragma once

#include "Engine/Frame/FrFont.h"  // and with it the font effect bits

#include <cstdint>
#include <vector>

// The frame's own style, where a style id is asked for.
inline constexpr uint32_t FRAME_TEXT_STYLE_DEFAULT = 0xFFFFFFFF;

// Layout flags.
inline constexpr uint32_t FRAME_TEXT_ALIGN_CENTER = 0x1;
inline constexpr uint32_t FRAME_TEXT_ALIGN_RIGHT = 0x2;    // wins over centre
inline constexpr uint32_t FRAME_TEXT_ALIGN_VCENTER = 0x4;
inline constexpr uint32_t FRAME_TEXT_ALIGN_BOTTOM = 0x8;   // wins over vertical centre
inline constexpr uint32_t FRAME_TEXT_SINGLE_LINE = 0x10;   // ends where the width runs out

// Which outputs of FrameTextParams a layout fills.
inline constexpr uint32_t FRAME_TEXT_PARAM_BOUNDS = 0x1;
inline constexpr uint32_t FRAME_TEXT_PARAM_CHARS = 0x2;
inline constexpr uint32_t FRAME_TEXT_PARAM_LINE_DATA = 0x4;
inline constexpr uint32_t FRAME_TEXT_PARAM_FLOW = 0x8;

struct TextStyleData {
    uint32_t font;   // font slot
    uint32_t flags;  // font effects
    uint32_t color;  // ARGB; a registered style never has alpha 0
    const char16_t* tag;
};

// One laid-out line; the rectangle is pixel-snapped.
struct TextLineData {
    const char16_t* start;
    uint32_t drawn;     // trailing spaces excluded
    uint32_t consumed;  // the break character included
    float x0, y0, x1, y1;
};

struct FrameTextParams {
    uint32_t flags;
    float* bounds;  // x0, y0, x1, y1 (out): the union of the line rectangles
    uint32_t* chars;  // (out) characters consumed
    std::vector<TextLineData>* lineData;  // appended to
    float* flowPos;  // x offset of the first line, y offset of the upper edge (in/out)
};

// Overwrites (and grows the table to) style; fatal for a colour of alpha 0.
void FrameRegisterTextStyle(uint32_t style, uint32_t font, uint32_t flags, uint32_t color, const char16_t* tag);
// The first style whose tag matches ignoring ASCII case; -1 when none.
int32_t FrameFindTextStyle(const char16_t* tag);
// Forgets every registered style (tests).
void FrTextResetStyles();
// A style record: the last registered one at or below style.
const TextStyleData* FrTextGetStyle(uint32_t style);

// Sets the frame's style and sends FRAME_MSG_TEXT_STYLE.
void FrameSetTextStyle(FrameId frameId, uint32_t style);
uint32_t FrameGetTextStyle(FrameId frameId);
// Line height of the frame's own style, in frame units.
float FrameGetFontHeight(FrameId frameId);
float FrameGetStyleFontHeight(uint32_t style);

// Lays text out in rect (length -1: up to the terminator). style -1 is frameStyle; a colour
// of alpha 0 is the style's; params and models are optional but not both absent.
void FrTextLayout(uint32_t frameStyle, const char16_t* text, uint32_t length, const FrameRect& rect,
                  uint32_t layoutFlags, uint32_t style, uint32_t effects, uint32_t color,
                  const FrameTextParams* params, std::vector<HGrModel>* models);
// FrTextLayout in the frame's style; one model per line is appended to models.
void FrameBuildTextModels(FrameId frameId, const char16_t* text, uint32_t length, const FrameRect& rect,
                          uint32_t layoutFlags, uint32_t style, uint32_t effects, uint32_t color,
                          const FrameTextParams* params, std::vector<HGrModel>* models);
// The size of the laid-out lines; (0, 0) when none.
Coord2f FrameMeasureText(FrameId frameId, const char16_t* text, uint32_t length, const FrameRect& rect,
                         uint32_t layoutFlags, uint32_t style, uint32_t effects, const FrameTextParams* params);

// Measures one line from *text and breaks it; moves *text and *remaining to the next line.
void FrTextMeasureLine(const char16_t** text, uint32_t* remaining, float maxWidth, float xOffset,
                       uint32_t layoutFlags, HGrFont font, float fontHeight, uint32_t effects, uint32_t* fit,
                       float* lineWidth);
// Whether a line may break before p (lineStart is where the line began).
bool FrTextCanBreakBefore(const char16_t* p, const char16_t* lineStart);
bool FrTextIsCjk(char16_t ch);

// Data of FRAME_MSG_TEXT_DECODED.
struct FrameTextDecodedMsg {
    uint32_t key;
    const char16_t* text;  // valid during the message
};
// Decodes a coded string for the frame; a newer request with the same key replaces it.
void FrameDecodeText(FrameId frameId, const char16_t* codedString, uint32_t key);
// Cancels the frame's running decode with that key, if any: its result is never sent.
void FrTextCancelDecode(FrameId frameId, uint32_t key);
