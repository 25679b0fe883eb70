// Mark-up text: the tag language of game texts (breaks, bold, underline, strike-through,
// colours, text styles, indents, list items with bullets, anchors and inline images) with
// its layout engine, and the control that shows a coded text laid out with it.
// Policies:
// - The engine draws nothing itself: it hands every run of text and every image to the
//   caller's callbacks (draw, measure, make anchor buttons, collect anchor texts).
// - The text comes from outside (game files, servers): every mark-up error is logged at
//   severity 2 with its context and the rest of the text is still laid out. A tag left
//   open at the end of the text is closed there with a logged error.
// - The control draws plain runs on content layer 6, turns each anchor run into a text
//   button child (code 2) and each image into an image child (code 0, or 1 inside an
//   anchor); children are rebuilt at every layout.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr uint32_t CTL_TEXTML_PARAM_CHARS = 128;

// The style a run is laid out in: the control's base with every open paired tag applied.
struct CtlTextMlStyle {
    int32_t anchorId;  // -1 for none
    uint32_t anchorColor;
    uint32_t anchorTextFlags;
    uint32_t anchorHoverColor;
    uint32_t textColor;  // alpha 0: the text style's own colour
    uint32_t textFlags;  // 1 bold, 0x80 strike-through, 0x100 underline
    int32_t textStyle;   // -1: the frame's own text style
    uint32_t indentLevel;
    uint32_t inAnchor;
    char16_t anchorText[CTL_TEXTML_PARAM_CHARS];
};
static_assert(sizeof(CtlTextMlStyle) == 73 * 4);

// The parameters of one parsed tag; bit n of specifiedParams marks parameter n given.
struct CtlTextMlTagParams {
    uint32_t specifiedParams;
    float artSize[2];
    int32_t halign;  // 1 center, 2 left, 3 right
    uint32_t consumeV;
    uint32_t fileId;
    uint32_t textFlow;
    uint32_t color;
    float size[2];
    uint32_t hoverColor;
    float viewPos[2];
    float viewSize[2];
    uint32_t value;  // the "=" written right after the tag name
    char16_t text[CTL_TEXTML_PARAM_CHARS];
};
static_assert(sizeof(CtlTextMlTagParams) == 80 * 4);

// Parameter numbers (bits of specifiedParams).
enum : uint32_t {
    CTL_TEXTML_PARAM_HALIGN = 0,
    CTL_TEXTML_PARAM_ART_SIZE = 1,
    CTL_TEXTML_PARAM_CONSUME_V = 2,
    CTL_TEXTML_PARAM_FILE_ID = 3,
    CTL_TEXTML_PARAM_COLOR = 4,
    CTL_TEXTML_PARAM_SIZE = 5,
    CTL_TEXTML_PARAM_HOVER_COLOR = 6,
    CTL_TEXTML_PARAM_TEXT_FLOW = 7,
    CTL_TEXTML_PARAM_VIEW_POS = 8,
    CTL_TEXTML_PARAM_VIEW_SIZE = 9,
    CTL_TEXTML_PARAM_VALUE = 10,
    CTL_TEXTML_PARAM_TEXT = 11,
    CTL_TEXTML_TAG_PARAMS = 12,
};

// Places up to *charCount characters of text from the pen (offset from the area's left
// edge in its first line, y 0) wrapping inside area; writes back the characters placed
// (never more than offered), the pen after them (y: how far below the first line's top)
// and the bounds of what it placed.
using CtlTextMlSnippetFunc = void (*)(const CtlTextMlStyle& style, const FrameRect& area, Coord2f* offset,
                                      FrameRect* bounds, uint32_t* charCount, const char16_t* text, void* control);
// Shows one image: a material at position (bottom-left) with size, and the part of the
// art (artSize) that viewPos and viewSize pick.
using CtlTextMlImageFunc = void (*)(const CtlTextMlStyle& style, HGrMaterial material, Coord2f position,
                                    Coord2f size, Coord2f artSize, Coord2f viewPos, Coord2f viewSize, void* control);

namespace CtlTextMl {

// Lays text out in rect {left, bottom, right, top} from its top-left corner; bounds (may be
// null) gets the union of every placed run and image. Null text does nothing. Without an
// image callback, images and bullets are skipped.
void Markup(const CtlTextMlStyle& baseStyle, float lineHeight, const FrameRect& rect, FrameRect* bounds,
            const char16_t* text, const HGrMaterial* images, uint32_t imageCount, CtlTextMlImageFunc imageFunc,
            CtlTextMlSnippetFunc snippetFunc, void* control);
// Parses the parameters after a tag name up to '>' or the end; the '>' (or the end).
const char16_t* ConvertParamSeries(const char16_t* text, CtlTextMlTagParams* params);
// One unsigned value (#RRGGBB, @colour, $style, 0xhex, decimal); the text after it, or
// null with *value -1.
const char16_t* ConvertParamUnsigned(const char16_t* text, uint32_t* value, bool warnSeparators);
// "(a, b)" for dimensions 2; the text after it, or null.
const char16_t* ConvertParamCoordinateFloat(const char16_t* text, uint32_t dimensions, float* values);

}  // namespace CtlTextMl

// Logs a mark-up error or warning at severity 2, cut after its first '>' so the quoted
// context ends with the offending tag.
void CtlTextMlReportError(const char16_t* format, ...);
// The bullet of list items (null file name: none); the view size is the default size.
void CtlTextMlSetBulletArt(const char16_t* filename, Coord2f artSize, Coord2f viewPos, Coord2f viewSize,
                           Coord2f offset);
// A one-layer material of an image file for mark-up images; null (logged) when the file
// does not load.
HGrMaterial CtlTextMlLoadImageMaterial(const char16_t* filename);

// ---- The control ---------------------------------------------------------------------

inline constexpr uint32_t CTL_TEXTML_STYLE_SINGLE_LINE = 0x2000;
inline constexpr uint32_t CTL_TEXTML_STYLE_REPORT_ANCHORS = 0x4000;
inline constexpr uint32_t CTL_TEXTML_STYLE_ANCHOR_BUTTON_STYLE = 0x8000;

// Child codes.
inline constexpr int32_t CTL_TEXTML_CHILD_IMAGE = 0;
inline constexpr int32_t CTL_TEXTML_CHILD_ANCHOR_IMAGE = 1;
inline constexpr int32_t CTL_TEXTML_CHILD_ANCHOR = 2;

enum : uint32_t {
    CTL_TEXTML_MSG_REDECODE = 84,
    CTL_TEXTML_MSG_GET_ANCHOR_TEXT = 85,       // data: CtlTextMlAnchorQuery; result: the buffer
    CTL_TEXTML_MSG_GET_ANCHOR_PARAM = 86,      // data: CtlTextMlAnchorQuery; result: the buffer
    CTL_TEXTML_MSG_GET_DECODED_TEXT = 87,      // result: TArray<char16_t>
    CTL_TEXTML_MSG_GET_CODED_TEXT = 88,        // result: TArray<char16_t>
    CTL_TEXTML_MSG_SET_ANCHOR_COLOR = 89,      // data: const uint32_t*
    CTL_TEXTML_MSG_SET_ANCHOR_TEXT_FLAGS = 90, // data: the word
    CTL_TEXTML_MSG_SET_ANCHOR_HOVER_COLOR = 91,// data: const uint32_t*
    CTL_TEXTML_MSG_SET_TEXT_COLOR = 92,        // data: const uint32_t*
    CTL_TEXTML_MSG_SET_FILTER = 93,            // data: the flag
    CTL_TEXTML_MSG_SET_TEXT_FLAGS = 94,        // data: the word
    CTL_TEXTML_MSG_SET_CODED_TEXT = 96,        // data: the coded text
    CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES = 97, // data: CtlTextMlImagesMsg
};

enum : uint32_t {
    CTL_TEXTML_NOTIFY_ANCHORS = 7,         // data: CtlTextMlAnchorsMsg
    CTL_TEXTML_NOTIFY_ANCHOR_CLICKED = 8,  // data: the anchor id
    CTL_TEXTML_NOTIFY_FILTER = 9,          // result: TArray<char16_t> with the decoded text
    CTL_TEXTML_NOTIFY_DECODED = 10,        // data: the decode key
};

struct CtlTextMlAnchorQuery {
    int32_t anchorId;
    uint32_t maxChars;
};
struct CtlTextMlImagesMsg {
    const char16_t* codedText;
    uint32_t imageCount;
    const char16_t* const* imageFilenames;
};
struct CtlTextMlAnchorText {
    int32_t anchorId;
    char16_t* text;
};
struct CtlTextMlAnchorsMsg {
    const CtlTextMlAnchorText* texts;  // null when none
    uint32_t count;
};

// Create parameter: a coded text or null.
uintptr_t CtlTextMlProc(const FrameMsgHdr* hdr, void* data, void* result);
void CtlTextMlSetCodedText(FrameId frameId, const char16_t* codedText);
void CtlTextMlGetCodedText(FrameId frameId, TArray<char16_t>* codedText);
void CtlTextMlGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText);
// The joined texts of an anchor's buttons, at most maxChars characters with the terminator.
void CtlTextMlGetAnchorText(FrameId frameId, int32_t anchorId, char16_t* buffer, uint32_t maxChars);
void CtlTextMlGetAnchorParam(FrameId frameId, int32_t anchorId, char16_t* buffer, uint32_t maxChars);
