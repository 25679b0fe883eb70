// The input method's reading window: see CtlImeReading.h.
#include "Engine/Controls/CtlImeReading.h"

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrText.h"

#include <algorithm>
#include <string>

namespace {

// Keeps a copy of the input method's readings and draws them in a row or a column, measuring the
// text itself instead of using child frames. CtlImeReadingProc owns a CtlImeReading from create to
// destroy. SetReadings replaces its contents and asks for a repaint and a new layout, after which
// MeasureAll gives the size and Paint walks the same readings to place them. Paint sends each
// reading back to the proc as a draw message, so a subclass can draw it differently.
constexpr uint32_t TEXT_LAYER = 6;
constexpr uint32_t SELECTION_LAYER = 4;
constexpr uint32_t ELEMENT_BACKGROUND = 0;
constexpr uint32_t ELEMENT_SELECTED = 1;
constexpr uint32_t COLOR_BACKGROUND = 0x80000000;
constexpr uint32_t COLOR_SELECTED = 0xC8C83232;
constexpr float GAP_HORIZONTAL = 3;
constexpr float GAP_VERTICAL = 2;
constexpr uint32_t MIN_VERTICAL_LINES = 4;
constexpr uint32_t FLAGS_HORIZONTAL = 20;
constexpr uint32_t FLAGS_VERTICAL = 16;
// Serves as the width or height of a measuring rectangle that should not constrain the text.
constexpr float UNLIMITED = 1e6f;

struct CtlImeReading {
    uint32_t horizontal = 0;
    uint32_t count = 0;
    // Index of the marked reading; -1 matches none, since Paint compares it with indexes from 0.
    int32_t selected = -1;
    std::u16string readings[CTL_IME_READING_MAX];
};

// An empty reading takes no room and skips the text call, though the gap next to it still counts.
Coord2f Measure(FrameId self, const std::u16string& text, float width, uint32_t flags) {
    if (text.empty())
        return Coord2f{0, 0};
    return FrameMeasureText(self, text.c_str(), static_cast<uint32_t>(text.size()), FrameRect{0, 0, width, UNLIMITED},
                            flags, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
}

void SetReadings(FrameId self, CtlImeReading* r, const FrameImeReadingMsg& msg) {
    r->horizontal = msg.header[0];
    // A record that names more than 20 readings is cut to the first 20, the size of the array.
    r->count = std::min(msg.header[1], CTL_IME_READING_MAX);
    r->selected = static_cast<int32_t>(msg.header[2]);
    const auto* text = static_cast<const char16_t*>(msg.data);
    for (uint32_t i = 0; i < CTL_IME_READING_MAX; ++i) {
        // Every slot is cleared, including those past count, so nothing from an earlier record
        // remains.
        r->readings[i].clear();
        if (i < r->count && text) {
            r->readings[i] = text;
            // The strings lie one after another, so the step covers the text and its terminator:
            // after a reading of 2 characters the next starts 3 further on.
            text += r->readings[i].size() + 1;
        }
    }
    FrameInvalidate(self);
    FrameUpdateLayout(self);
}

// Horizontal readings advance x from the left; vertical ones go down from the frame's height. The
// selection quad belongs to the vertical branch alone.
void Paint(FrameId self, const CtlImeReading& r, const FramePaintMsg& paint) {
    if (!(paint.layerMask & (1u << TEXT_LAYER)))
        return;
    float x = 0, top = paint.height;
    for (uint32_t i = 0; i < r.count; ++i) {
        const std::u16string& text = r.readings[i];
        if (r.horizontal) {
            const Coord2f size = Measure(self, text, UNLIMITED, FLAGS_HORIZONTAL);
            FrameTextRecord record{text.c_str(), static_cast<uint32_t>(text.size()), {x, 0, x + size.x, paint.height},
                                   FLAGS_HORIZONTAL, 0, 0, nullptr, nullptr};
            FrameSendMsg(self, CTL_IME_READING_MSG_DRAW_TEXT, &record, nullptr);
            x += size.x + GAP_HORIZONTAL;
            continue;
        }
        const Coord2f size = Measure(self, text, paint.width, FLAGS_VERTICAL);
        // The rectangle hangs from top: at height 60 a reading 12 high covers y 48 to 60, and the
        // gap of 2 puts the next top at 46.
        FrameTextRecord record{text.c_str(), static_cast<uint32_t>(text.size()), {0, top - size.y, paint.width, top},
                               FLAGS_VERTICAL, 0, 0, nullptr, nullptr};
        FrameSendMsg(self, CTL_IME_READING_MSG_DRAW_TEXT, &record, nullptr);
        if (static_cast<int32_t>(i) == r.selected && (paint.layerMask & (1u << SELECTION_LAYER)))
            FrameAddElement(self, ELEMENT_SELECTED, 0, FrameRect{0, top - size.y, paint.width, top}, SELECTION_LAYER,
                            nullptr);
        top -= size.y + GAP_VERTICAL;
    }
}

// Gives the size of all readings with their gaps, and at least one font height across the list's
// direction, so an empty list still has a size.
Coord2f MeasureAll(FrameId self, const CtlImeReading& r) {
    const float line = FrameGetFontHeight(self);
    Coord2f total{0, 0};
    for (uint32_t i = 0; i < r.count; ++i) {
        const Coord2f size = Measure(self, r.readings[i], UNLIMITED, r.horizontal ? FLAGS_HORIZONTAL : FLAGS_VERTICAL);
        if (r.horizontal) {
            total.x += size.x;
            total.y = std::max(total.y, size.y);
        } else {
            total.x = std::max(total.x, size.x);
            total.y += size.y;
        }
    }
    if (r.horizontal) {
        // Gaps lie between readings, so three readings add 2 * 3 = 6. The test for 0 keeps the
        // unsigned count - 1 from wrapping.
        total.x += GAP_HORIZONTAL * static_cast<float>(r.count ? r.count - 1 : 0);
        total.y = std::max(total.y, line);
    } else {
        total.x = std::max(total.x, line);
        // A short list keeps the height of four readings.
        if (r.count < MIN_VERTICAL_LINES)
            total.y += line * static_cast<float>(MIN_VERTICAL_LINES - r.count);
        // Gaps are also counted for the padded lines. Two readings 12 high with a line of 12 give
        // 24 + 24 + 3 * 2 = 54, the same height as four such readings.
        total.y += GAP_VERTICAL * static_cast<float>(std::max(r.count, MIN_VERTICAL_LINES) - 1);
    }
    return total;
}

}  // namespace

uintptr_t CtlImeReadingProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE:
            // The slot must be empty, or an earlier instance would be overwritten and leak.
            ASSERTMSG(hdr->param && !*hdr->param, "!*hdr.param");
            *hdr->param = new CtlImeReading();
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY:
            delete CtlInstanceGet<CtlImeReading>(hdr);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_GET_INSETS: {
            ASSERTMSG(result, "clientBorder");
            const float insets[4] = {3, 2, 3, 2};
            std::copy(insets, insets + 4, static_cast<float*>(result));
            return 0;
        }
        // Answered before the instance check because the quads depend only on the message. Other
        // kinds fall through to the later code.
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            if (add.kind == ELEMENT_BACKGROUND || add.kind == ELEMENT_SELECTED) {
                CtlDrawSolidQuad(self, add.rect, add.kind == ELEMENT_BACKGROUND ? COLOR_BACKGROUND : COLOR_SELECTED,
                                 add.layer, add.outModel);
                return 0;
            }
            break;
        }
        default: break;
    }
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* r = CtlInstanceGet<CtlImeReading>(hdr);
    switch (hdr->msgId) {
        case CTL_IME_READING_MSG_SET_READINGS:
            SetReadings(self, r, *static_cast<const FrameImeReadingMsg*>(data));
            return 0;
        case CTL_IME_READING_MSG_DRAW_TEXT:
            // Draws the record that Paint sent; a subclass that handles this message first can
            // change or replace the text.
            FrameAddContentTextRecord(self, *static_cast<const FrameTextRecord*>(data));
            return 0;
        case FRAME_MSG_PAINT: Paint(self, *r, *static_cast<const FramePaintMsg*>(data)); break;
        case FRAME_MSG_MEASURE:
            *static_cast<const FrameMeasureMsg*>(data)->size = MeasureAll(self, *r);
            return 0;
        // The measured sizes depend on the font, so a new text style needs both a repaint and a
        // new layout before the base proc sees it.
        case FRAME_MSG_TEXT_STYLE:
            FrameInvalidate(self);
            FrameUpdateLayout(self);
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
