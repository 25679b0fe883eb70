// Frame text: the style table, line breaking and layout, and decoding for frames.
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrFrame.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextApi.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <iterator>

namespace {

// ---- Styles ---------------------------------------------------------------------------

constexpr TextStyleData kBuiltInStyle{0, 0, 0xFFFFFFFF, nullptr};

// data.tag points into this slot's own tag string, so it has to be set again whenever the slot
// moves or the string changes. A null data.tag marks a slot that only fills a gap in the table.
struct StyleSlot {
    TextStyleData data;
    std::u16string tag;
};

// Allocated on first use and never freed. The vector is indexed by style id, so growing or
// clearing it invalidates the pointers handed out by FrTextGetStyle.
std::vector<StyleSlot>& Styles() {
    static auto* s = new std::vector<StyleSlot>;
    return *s;
}

uint32_t Alpha(uint32_t color) {
    return color >> 24;
}

// ---- Line breaking ------------------------------------------------------------------

constexpr char16_t kNoLineStart[] = {
    0x21,   0x22,   0x25,   0x27,   0x29,   0x2C,   0x2E,   0x3A,   0x3B,   0x3F,   0x5D,   0x7D,
    0xB0,   0xB7,   0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033,
    0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045,
    0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E,
    0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0,
};
constexpr char16_t kNoLineEnd[] = {
    0x28,   0x5B,   0x5C,   0x7B,   0xA5,   0x2018, 0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x301D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6,
};
// The counts catch an entry dropped or added by accident when the tables are edited.
static_assert(std::size(kNoLineStart) == 71 && std::size(kNoLineEnd) == 23);

// Strictly ascending: a duplicate fails as well as a wrong order. InTable's binary search depends
// on it.
constexpr bool Sorted(const char16_t* a, size_t n) {
    for (size_t i = 1; i < n; ++i)
        if (a[i - 1] >= a[i])
            return false;
    return true;
}
static_assert(Sorted(kNoLineStart, std::size(kNoLineStart)) && Sorted(kNoLineEnd, std::size(kNoLineEnd)));

template <size_t N>
bool InTable(const char16_t (&table)[N], char16_t ch) {
    return std::binary_search(table, table + N, ch);
}

// ---- Layout -------------------------------------------------------------------------

struct LineSlot {
    // Points into the caller's text; nothing is copied.
    const char16_t* start;
    // Without the spaces before the break; this is what gets a glyph model.
    uint32_t drawn;
    // How far the text moved on, including a swallowed break character, so consumed can be larger
    // than drawn.
    uint32_t consumed;
    float lineWidth;
};

// Of the effects that draw around glyphs only one can apply; the first in this order wins.
uint32_t OneOutlineEffect(uint32_t effects) {
    constexpr uint32_t order[] = {FONT_EFFECT_THICKEN, FONT_EFFECT_OUTLINE, FONT_EFFECT_HALO, FONT_EFFECT_SHADOW};
    constexpr uint32_t all = FONT_EFFECT_THICKEN | FONT_EFFECT_OUTLINE | FONT_EFFECT_HALO | FONT_EFFECT_SHADOW;
    // With no such bit or just one there is no conflict. Otherwise the first hit in order stays
    // and the other three are cleared: OUTLINE with SHADOW keeps OUTLINE, and bits outside all are
    // untouched.
    if (std::popcount(effects & all) < 2)
        return effects;
    for (uint32_t e : order)
        if (effects & e)
            return (effects & ~all) | e;
    return effects;
}

// Returns how many characters from text fit into maxWidth and writes their width.
uint32_t Measure(HGrFont font, const char16_t* text, uint32_t count, float maxWidth, float height, uint32_t effects,
                 float* width) {
    return FrFontGetOps()->measureText(font, text, count, maxWidth, height, effects, width);
}

// ---- Decoding -----------------------------------------------------------------------

struct TextDecodeRequest {
    uint64_t qkey;  // (frame id, key): the table's key
    // The table links requests through this member, which is why Requests() passes its offset.
    HashLink link;
    FrameId frameId;
    uint32_t key;
};

THashTable<TextDecodeRequest>& Requests() {
    static auto* s = new THashTable<TextDecodeRequest>(offsetof(TextDecodeRequest, link));
    return *s;
}

// The frame id takes the low half and the key the high half: frame 5 with key 2 gives
// 0x0000000200000005, so equal keys of different frames never collide.
uint64_t RequestKey(FrameId frameId, uint32_t key) {
    return uint64_t{frameId} | (uint64_t{key} << 32);
}

// Declared early because CancelDecode has to name the same callback and parameter pair that
// FrameDecodeText gave to TextDecode.
void FrTextOnDecoded(void* param, const char16_t* text);

// The request is deleted last, since its address is what identifies the running decode to
// TextDecodeCancel.
void CancelDecode(TextDecodeRequest* request) {
    Requests().Unlink(request);
    TextDecodeCancel(FrTextOnDecoded, request);
    delete request;
}

void FrTextOnDecoded(void* param, const char16_t* text) {
    ASSERTMSG(param, "ptr");
    auto* request = static_cast<TextDecodeRequest*>(param);
    // Copied out because the request is freed before the message goes out. It also leaves the
    // table first, so a handler that calls FrameDecodeText again with the same key does not find
    // and cancel this finished request.
    FrameId frameId = request->frameId;
    uint32_t key = request->key;
    Requests().Unlink(request);
    delete request;
    // The frame may have gone while the decode ran; the text is then dropped.
    if (!FrameIsValid(frameId))
        return;
    FrameTextDecodedMsg msg{key, text};
    FrMsgSend(FrameFromId(frameId), FRAME_MSG_TEXT_DECODED, &msg, nullptr);
}

}  // namespace

// ---- Styles ---------------------------------------------------------------------------

void FrameRegisterTextStyle(uint32_t style, uint32_t font, uint32_t flags, uint32_t color, const char16_t* tag) {
    ASSERTMSG(Alpha(color) != 0, "color.a != 0");
    std::vector<StyleSlot>& styles = Styles();
    // Ids may be registered in any order. Registering 5 in an empty table makes six slots, and 0
    // to 4 hold the built-in style with a null tag until they are registered themselves.
    if (styles.size() <= style)
        styles.resize(style + 1, StyleSlot{kBuiltInStyle, {}});
    StyleSlot& slot = styles[style];
    // A null tag still yields a string, so a registered slot ends up with a non-null data.tag,
    // unlike a gap.
    slot.tag = tag ? tag : u"";
    // The tag is null only until the loop below, which picks this slot out by its address.
    slot.data = TextStyleData{font, flags, color, nullptr};
    // Re-point every tag: growth moved the strings.
    for (StyleSlot& s : styles)
        if (s.data.tag || &s == &slot)
            s.data.tag = s.tag.c_str();
}

int32_t FrameFindTextStyle(const char16_t* tag) {
    ASSERTMSG(tag, "textMlFontTag");
    const std::vector<StyleSlot>& styles = Styles();
    // Gaps are skipped by their null tag; where several styles share a tag, the lowest id wins.
    for (size_t i = 0; i < styles.size(); ++i)
        if (styles[i].data.tag && !StrCmpI(styles[i].data.tag, tag, STR_COUNT_ALL))
            return static_cast<int32_t>(i);
    return -1;
}

void FrTextResetStyles() {
    Styles().clear();
}

const TextStyleData* FrTextGetStyle(uint32_t style) {
    const std::vector<StyleSlot>& styles = Styles();
    if (styles.empty())
        return &kBuiltInStyle;
    // An id past the end takes the last slot: with 5 slots, style 9 reads slot 4.
    size_t index = std::min<size_t>(style, styles.size() - 1);
    while (index > 0 && Alpha(styles[index].data.color) == 0)
        --index;
    ASSERTMSG(Alpha(styles[index].data.color) != 0, "s_styleData[style].color.a != 0");
    return &styles[index].data;
}

void FrameSetTextStyle(FrameId frameId, uint32_t style) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameFromId(frameId);
    // Stored before the message is sent, so a handler that asks for the style sees the new one.
    // The message goes out even when the style did not change.
    frame->textStyle = style;
    FrMsgSend(frame, FRAME_MSG_TEXT_STYLE, nullptr, nullptr);
}

uint32_t FrameGetTextStyle(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameFromId(frameId)->textStyle;
}

float FrameGetStyleFontHeight(uint32_t style) {
    // There is no frame here whose style could stand in for the default, so the caller has to
    // resolve it first.
    ASSERTMSG(style != FRAME_TEXT_STYLE_DEFAULT, "style != FRAME_TEXT_STYLE_DEFAULT");
    float height;
    FrFontGet(FrTextGetStyle(style)->font, nullptr, &height, nullptr, nullptr);
    return height;
}

float FrameGetFontHeight(FrameId frameId) {
    // A frame whose own textStyle is FRAME_TEXT_STYLE_DEFAULT trips the assertion in
    // FrameGetStyleFontHeight.
    return FrameGetStyleFontHeight(FrameGetTextStyle(frameId));
}

// ---- Line breaking ------------------------------------------------------------------

bool FrTextIsCjk(char16_t ch) {
    // Tests a single UTF-16 unit, so halves of surrogate pairs answer false.
    return (ch >= 0x3000 && ch <= 0x9FAF) || (ch >= 0xAC00 && ch <= 0xD7A3) || (ch >= 0xF900 && ch <= 0xFAFF) ||
           (ch >= 0xFF00 && ch <= 0xFFDC);
}

bool FrTextCanBreakBefore(const char16_t* p, const char16_t* lineStart) {
    char16_t c = *p;
    // Nothing before lineStart may be looked at, so at the start only a space or control character
    // counts as a break.
    if (p == lineStart)
        return c < 0x21;
    char16_t b = p[-1];
    // In "a b" the break lies before the space, not before the b: a word's first letter is no
    // break by itself. Next to a CJK character a break needs no space.
    if (!(c < 0x21 || FrTextIsCjk(c) || FrTextIsCjk(b)))
        return false;
    // Even then the two tables can forbid it: 0x3002 may not begin a line and 0x300C may not end
    // one.
    return !InTable(kNoLineStart, c) && !InTable(kNoLineEnd, b);
}

void FrTextMeasureLine(const char16_t** text, uint32_t* remaining, float maxWidth, float xOffset,
                       uint32_t layoutFlags, HGrFont font, float fontHeight, uint32_t effects, uint32_t* fit,
                       float* lineWidth) {
    ASSERTMSG(fit || lineWidth, "chars || width");
    const char16_t* start = *text;
    float width = 0;
    uint32_t n = Measure(font, start, *remaining, maxWidth - xOffset, fontHeight, effects, &width);
    const char16_t* next;
    uint32_t drawn;
    // No break search and no look at newlines: the line is simply the n characters that fit.
    if (layoutFlags & FRAME_TEXT_SINGLE_LINE) {
        next = start + n;
        drawn = n;
    } else {
        const char16_t* end = start + n;
        // A newline among the fitting characters ends the line there; the search below then starts
        // at it.
        for (const char16_t* q = start; q < start + n; ++q)
            if (*q == u'\n') {
                end = q;
                break;
            }
        // The rest of the text fits, so no break is needed. The length is compared first, so that
        // *end is not read past a text of known length.
        if (static_cast<uint32_t>(end - start) == *remaining || *end == 0) {
            next = end;
            drawn = static_cast<uint32_t>(end - start);
        } else {
            // The search walks back from the first character left out, which may itself be the
            // space. For "hello world" with 8 characters fitting it goes from the r back to the
            // space at index 5: 5 characters are drawn and 6 consumed.
            const char16_t* p = end;
            bool found = false;
            for (;; --p) {
                if (FrTextCanBreakBefore(p, start)) {
                    found = true;
                    break;
                }
                if (p == start)
                    break;
            }
            if (found) {
                // A space or newline at the break is swallowed, but just that one; a CJK break
                // loses nothing.
                next = *p < 0x21 ? p + 1 : p;
                const char16_t* e = p;
                // Drops the whole run of spaces before the break: "ab   cd" broken before its last
                // space draws 2 characters and consumes 5.
                while (e > start && e[-1] < 0x21)
                    --e;
                drawn = static_cast<uint32_t>(e - start);
            } else if (xOffset > 0) {
                // The word does not fit behind the inline offset. An empty line is returned
                // without moving on, and the word is tried again on the next line, which has no
                // offset.
                next = start;
                drawn = 0;
            } else {
                // A word wider than a full line is cut where the width ends. If not one character
                // fits, the text does not advance, and Layout's slot limit is what ends its loop.
                next = end;
                drawn = static_cast<uint32_t>(end - start);
            }
        }
        // The width so far belongs to n characters; a shorter line is measured again, and an empty
        // one is 0 wide.
        if (drawn != n) {
            width = 0;
            if (drawn)
                Measure(font, start, drawn, maxWidth - xOffset, fontHeight, effects, &width);
        }
    }
    // 0xFFFFFFFF means that the terminator ends the text, so it must not be counted down.
    if (*remaining != 0xFFFFFFFF)
        *remaining -= static_cast<uint32_t>(next - start);
    *text = next;
    if (fit)
        *fit = drawn;
    if (lineWidth)
        *lineWidth = width;
}

// ---- Layout -------------------------------------------------------------------------

namespace {

// The layout; the number of lines laid out.
uint32_t Layout(uint32_t frameStyle, const char16_t* text, uint32_t length, const FrameRect& rect,
                uint32_t layoutFlags, uint32_t style, uint32_t effects, uint32_t color, const FrameTextParams* params,
                std::vector<HGrModel>* models) {
    ASSERTMSG(text, "text");
    ASSERTMSG(params || models, "params || models");
    if (style == FRAME_TEXT_STYLE_DEFAULT)
        style = frameStyle;
    static const FrameTextParams kNoParams{};
    if (!params)
        params = &kNoParams;

    const TextStyleData* sd = FrTextGetStyle(style);
    HGrFont font = nullptr;
    float fontHeight = 0, yOffset = 0;
    uint32_t fontFlags = 0;
    FrFontGet(sd->font, &font, &fontHeight, &fontFlags, &yOffset);
    ASSERTMSG(fontHeight != 0, "fontHeight");
    // Effects of the caller, the style and the font add up before the conflict between outline
    // effects is settled.
    effects = OneOutlineEffect(effects | sd->flags | fontFlags);
    if (Alpha(color) == 0)
        color = sd->color;
    ASSERTMSG(Alpha(color) != 0, "color.a");

    const float pixel = FrameGetPixelSize();
    float* flowPos = (params->flags & FRAME_TEXT_PARAM_FLOW) ? params->flowPos : nullptr;
    FrameRect r = rect;
    // flowPos[1] is zero or negative as the flow moves down: -30 turns an upper edge of 100 into
    // 70, though never below the lower edge.
    if (flowPos)
        r.y1 = std::max(r.y1 + flowPos[1], r.y0);
    // An inverted rectangle counts as zero size, which still leaves one slot below.
    bool valid = r.x1 >= r.x0 && r.y1 >= r.y0;
    float width = valid ? r.x1 - r.x0 : 0;
    float height = valid ? r.y1 - r.y0 : 0;

    // Lines are counted with a gap of 2 between them and none after the last: height 40 with font
    // height 12 gives 42 / 14 = 3 lines.
    uint32_t slots;
    if (layoutFlags & FRAME_TEXT_SINGLE_LINE)
        slots = 1;
    else if (height > 4194303)
        slots = 1000;
    else
        slots = static_cast<uint32_t>(std::max(MathRoundToInt((height + 2) / (fontHeight + 2)), 1));
    std::vector<LineSlot> lines;
    lines.reserve(slots);
    const char16_t* p = text;
    uint32_t remaining = length;
    while (lines.size() < slots && remaining != 0 && *p != 0) {
        LineSlot line{p, 0, 0, 0};
        // Only the first line continues the inline flow; later ones have the full width.
        float xOffset = lines.empty() && flowPos ? flowPos[0] : 0;
        FrTextMeasureLine(&p, &remaining, width, xOffset, layoutFlags, font, fontHeight, effects, &line.drawn,
                          &line.lineWidth);
        line.consumed = static_cast<uint32_t>(p - line.start);
        lines.push_back(line);
    }
    const auto n = static_cast<uint32_t>(lines.size());

    if (params->flags & FRAME_TEXT_PARAM_LINE_DATA) {
        ASSERTMSG(params->lineData, "params->lineData");
        params->lineData->reserve(params->lineData->size() + n);
    }
    if (params->flags & FRAME_TEXT_PARAM_CHARS) {
        ASSERTMSG(params->chars, "params->chars");
        *params->chars = static_cast<uint32_t>(p - text);
    }
    float* bounds = nullptr;
    if (params->flags & FRAME_TEXT_PARAM_BOUNDS) {
        ASSERTMSG(params->bounds, "params->bounds");
        bounds = params->bounds;
        // Starts with the edges swapped so that the min and max per line can pull them in. With no
        // lines they stay swapped, which is why FrameMeasureText checks the line count first.
        bounds[0] = r.x1;
        bounds[1] = r.y1;
        bounds[2] = r.x0;
        bounds[3] = r.y0;
    }

    const float lineStep = fontHeight + 2 * pixel;
    // y is the lower edge of the first line, and the loop steps down from it. With n 0 the value
    // is never used.
    float y;
    if (layoutFlags & FRAME_TEXT_ALIGN_BOTTOM)
        y = r.y0 + (fontHeight + 2) * static_cast<float>(n - 1);
    else if (layoutFlags & FRAME_TEXT_ALIGN_VCENTER)
        y = (r.y0 + r.y1) / 2 + ((fontHeight + 2) * static_cast<float>(n) - 2) / 2 - fontHeight;
    else
        y = r.y1 - fontHeight;
    y += yOffset;
    if (y > r.y1)
        y = r.y1;

    const bool right = layoutFlags & FRAME_TEXT_ALIGN_RIGHT;
    const bool centred = !right && (layoutFlags & FRAME_TEXT_ALIGN_CENTER);
    for (uint32_t k = 0; k < n; ++k) {
        const LineSlot& line = lines[k];
        float x = right ? r.x1 - line.lineWidth : centred ? (r.x0 + r.x1) / 2 - line.lineWidth / 2 : r.x0;
        if (flowPos) {
            if (k == 0) {
                if (bounds)
                    bounds[0] = x;
                // When centred, offset and line are centred as one run: offset 20 and width 40 in
                // 0 to 100 give x 30 + 10 = 40, so the run covers 20 to 80.
                x += centred ? flowPos[0] / 2 : flowPos[0];
            } else {
                // Only wraps lower the flow, so a next call starts level with the last line here.
                flowPos[1] -= lineStep;
            }
            // The end of this line relative to the left edge; after the loop it is where the next
            // piece of text continues. It uses the unsnapped x, so rounding does not build up from
            // piece to piece.
            flowPos[0] = x + line.lineWidth - r.x0;
        }
        // Only the corner is snapped; width and height are added as they are. With pixel 0.5, x
        // 10.3 becomes 0.5 * 21 = 10.5.
        float xs = pixel * MathRound(x / pixel);
        float ys = pixel * MathRound(y / pixel);
        FrameRect lr{xs, ys, xs + line.lineWidth, ys + fontHeight};
        if (bounds) {
            bounds[0] = std::min(bounds[0], lr.x0);
            bounds[1] = std::min(bounds[1], lr.y0);
            bounds[2] = std::max(bounds[2], lr.x1);
            bounds[3] = std::max(bounds[3], lr.y1);
        }
        if (params->flags & FRAME_TEXT_PARAM_LINE_DATA)
            params->lineData->push_back(TextLineData{line.start, line.drawn, line.consumed, lr.x0, lr.y0, lr.x1, lr.y1});
        // The font gives no model when it draws nothing of the line (its glyphs still
        // loading); the line then adds nothing rather than an empty handle.
        if (models)
            if (HGrModel model = FrFontGetOps()->buildModel(font, line.start, line.drawn, fontHeight,
                                                           Coord2f{xs, ys}, lr, color, effects))
                models->push_back(model);
        y -= lineStep;
    }
    // Releases the handle from FrFontGet; an early return added above would have to do the same.
    HandleClose(font);
    return n;
}

}  // namespace

void FrTextLayout(uint32_t frameStyle, const char16_t* text, uint32_t length, const FrameRect& rect,
                  uint32_t layoutFlags, uint32_t style, uint32_t effects, uint32_t color,
                  const FrameTextParams* params, std::vector<HGrModel>* models) {
    Layout(frameStyle, text, length, rect, layoutFlags, style, effects, color, params, models);
}

void FrameBuildTextModels(FrameId frameId, const char16_t* text, uint32_t length, const FrameRect& rect,
                          uint32_t layoutFlags, uint32_t style, uint32_t effects, uint32_t color,
                          const FrameTextParams* params, std::vector<HGrModel>* models) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(text, "text");
    FrTextLayout(FrameFromId(frameId)->textStyle, text, length, rect, layoutFlags, style, effects, color, params,
                 models);
}

Coord2f FrameMeasureText(FrameId frameId, const char16_t* text, uint32_t length, const FrameRect& rect,
                         uint32_t layoutFlags, uint32_t style, uint32_t effects, const FrameTextParams* params) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(text, "text");
    // A copy, so that asking for bounds does not change the caller's flags. The pointers are
    // shared: the caller's chars, lineData and flowPos are still written, and measuring with
    // FRAME_TEXT_PARAM_FLOW advances the flow.
    FrameTextParams own = params ? *params : FrameTextParams{};
    float internal[4];
    if (!(own.flags & FRAME_TEXT_PARAM_BOUNDS)) {
        own.flags |= FRAME_TEXT_PARAM_BOUNDS;
        own.bounds = internal;
    }
    // Colour 0 takes the style's, and without models the lines are only measured.
    if (!Layout(FrameFromId(frameId)->textStyle, text, length, rect, layoutFlags, style, effects, 0, &own, nullptr))
        return Coord2f{0, 0};
    const float* b = own.bounds;
    return Coord2f{b[2] - b[0], b[3] - b[1]};
}

// ---- Decoding -----------------------------------------------------------------------

void FrameDecodeText(FrameId frameId, const char16_t* codedString, uint32_t key) {
    ASSERTMSG(codedString, "string");
    auto* request = new TextDecodeRequest{RequestKey(frameId, key), {}, frameId, key};
    HashLinkInit(&request->link);
    // Has to come before Add, or it would find and delete the new request. TextDecode comes last
    // because its callback expects a request that is already in the table.
    FrTextCancelDecode(frameId, key);
    Requests().Add(request, HashKeyQword(request->qkey));
    TextDecode(codedString, FrTextOnDecoded, request);
}

void FrTextCancelDecode(FrameId frameId, uint32_t key) {
    THashTable<TextDecodeRequest>& table = Requests();
    // CancelDecode unlinks what was found, so the loop ends once no request with this key is left.
    while (TextDecodeRequest* old = table.FindQword(RequestKey(frameId, key)))
        CancelDecode(old);
}

void FrTextCancelFrameDecodes(FrameId frameId) {
    THashTable<TextDecodeRequest>& table = Requests();
    // The hash covers frame and key together, so finding every request of one frame takes a walk
    // of the whole table.
    for (TextDecodeRequest* r = table.Head(); r;) {
        // Fetched first, because CancelDecode frees r.
        TextDecodeRequest* next = table.Next(r);
        if (r->frameId == frameId)
            CancelDecode(r);
        r = next;
    }
}
