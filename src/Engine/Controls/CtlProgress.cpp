// The progress bar: see CtlProgress.h.
#include "Engine/Controls/CtlProgress.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Shows a value out of a maximum as a bar with optional text, and can run the value up or down by
// itself at a given rate. Setters and the timed run report through Changed, which sends the frame
// an invalidate message; painting likewise packs the state into a draw message, so a class added
// on top can replace either step. Text is either formatted from the numbers at paint time or
// handed in coded, stored, and drawn once its decoded form has come back. A vertical bar is worked
// out as a horizontal one and its model is then turned.
constexpr uint32_t BAR_LAYER = 4;
constexpr uint32_t TEXT_LAYER = 6;
constexpr uint32_t INVALIDATE_BAR = 0x2;
constexpr uint32_t INVALIDATE_TEXT = 0x4;

struct CtlProgress {
    FrameId frameId = 0;
    uint32_t current = 0;
    uint32_t maximum = 100;
    // Steps per second; the sign gives the direction and 0 means no run.
    float rate = 0;
    // Time in seconds, not steps, that has passed but not yet produced a whole step.
    float remainder = 0;
    // Kept after decoding so that a change of the font set can decode it again. Both buffers
    // include the terminator.
    std::vector<char16_t> coded;
    std::vector<char16_t> decoded;

    bool AutoText() const { return FrameTestStyles(frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK) != 0; }
};

void Invalidate(CtlProgress* p, uint32_t bits) {
    FrameSendMsg(p->frameId, CTL_PROGRESS_MSG_INVALIDATE, reinterpret_cast<void*>(uintptr_t{bits}), nullptr);
}

void Changed(CtlProgress* p) {
    // Coded text does not depend on the numbers, so its layer is left alone unless the text is
    // automatic.
    Invalidate(p, INVALIDATE_BAR | (p->AutoText() ? INVALIDATE_TEXT : 0));
}

// A maximum of 0 shows 0%: there is no share of nothing to show.
void FormatAutoText(CtlProgress* p) {
    char16_t text[64];
    if (FrameTestStyles(p->frameId, CTL_PROGRESS_STYLE_PERCENT)) {
        // Widened first because current * 100 leaves 32 bits from 42,949,673 on. The division
        // rounds down: 199 of 200 shows 99%, and 100% appears only once the maximum is reached.
        const uint64_t percent = p->maximum ? uint64_t{p->current} * 100 / p->maximum : 0;
        StrPrintf(text, 64, u"%u%%", static_cast<uint32_t>(percent));
    } else {
        StrPrintf(text, 64, u"%u / %u", p->current, p->maximum);
    }
    p->decoded.assign(text, text + StrLen(text) + 1);
}

void Paint(CtlProgress* p, const FramePaintMsg& paint) {
    // Building the text here means the setters only have to invalidate, however many changes fall
    // between two paints.
    if (p->AutoText())
        FormatAutoText(p);
    // An empty string still holds its terminator, so two characters are the least that gives
    // something to draw; otherwise Draw gets null and skips the text.
    const char16_t* text = p->decoded.size() >= 2 ? p->decoded.data() : nullptr;
    CtlProgressDrawMsg draw{paint.layerMask, paint.inner, paint.inner, p->current, p->maximum, text};
    FrameSendMsg(p->frameId, CTL_PROGRESS_MSG_DRAW, &draw, nullptr);
}

void Draw(FrameId self, const CtlProgressDrawMsg& d) {
    const bool vertical = CtlProgressRectIsVertical(d.rect);
    if (d.layerMask & (1u << BAR_LAYER)) {
        const float fraction = d.maximum ? static_cast<float>(d.current) / static_cast<float>(d.maximum) : 0;
        FrameRect r = d.rect;
        // The fill below grows along x only. A vertical rectangle is therefore laid on its side
        // first, and the finished model is turned back upright.
        if (vertical)
            CtlProgressRotateRect(&r);
        const FrameRect bar{r.x0, r.y0, r.x0 + (r.x1 - r.x0) * fraction, r.y1};
        HGrModel model = nullptr;
        FrameAddElement(self, CTL_PROGRESS_DRAW_BAR, 0, bar, BAR_LAYER, &model);
        // The model can still be null after the call, so it is tested before being turned.
        if (model && vertical)
            CtlProgressRotateModels(1, &model);
        HandleCloseSafe(model);
    }
    // Text is left out on vertical bars and where the bar is lower than 0.85 of the font height: a
    // font height of 20 needs at least 17.
    if ((d.layerMask & (1u << TEXT_LAYER)) && !vertical && d.text &&
        0.85f * FrameGetFontHeight(self) <= d.rect.y1 - d.rect.y0) {
        const float rect[4] = {d.rect.x0, d.rect.y0, d.rect.x1, d.rect.y1};
        FrameSendTextMsg(self, CTL_PROGRESS_MSG_DRAW_TEXT, d.text, 0xFFFFFFFF, rect,
                         FRAME_TEXT_ALIGN_CENTER | FRAME_TEXT_ALIGN_VCENTER | FRAME_TEXT_SINGLE_LINE,
                         FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr);
    }
}

void Update(CtlProgress* p, float seconds) {
    const FrameId self = p->frameId;
    // A value above the maximum, possible because the setters do not clamp, takes no steps and is
    // not pulled back; the run simply ends.
    if (p->current <= p->maximum) {
        const float speed = std::fabs(p->rate);
        p->remainder += seconds;
        // At rate 4 and 0.3 seconds this gives floor(1.2) = 1 step. That step uses up 0.25
        // seconds, and the other 0.05 carry over, so slow rates and short frames lose no time.
        const double steps = std::floor(static_cast<double>(p->remainder) * speed);
        if (steps < 1)
            return;
        // Capped so that the cast to 32 bits stays defined after a long pause or at a huge rate.
        const auto n = static_cast<uint32_t>(std::min(steps, 4294967295.0));
        p->remainder -= static_cast<float>(static_cast<double>(n) / speed);
        // The step is limited by the room left before it is applied, since the unsigned value
        // would otherwise wrap past either end.
        if (p->rate > 0)
            p->current += std::min(p->maximum - p->current, n);
        else
            p->current -= std::min(p->current, n);
        Changed(p);
        if (p->current != 0 && p->current != p->maximum)
            return;
    }
    // Cleared before the notification, so a new rate set by the parent from its handler is kept.
    p->rate = 0;
    FrameNotifyParent(self, CTL_PROGRESS_NOTIFY_DONE, nullptr, nullptr);
}

void SetCoded(CtlProgress* p, const char16_t* coded) {
    // Automatic and coded text share the decoded buffer, so a bar uses one or the other.
    ASSERTMSG(!FrameTestStyles(p->frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK),
              "!FrameTestStyles(m_frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)");
    if (!coded) {
        if (!p->coded.empty()) {
            p->coded.clear();
            p->decoded.clear();
            Invalidate(p, INVALIDATE_TEXT);
        }
        return;
    }
    // The same coded text again is ignored, which saves a decode and a redraw.
    if (!p->coded.empty() && StrCmp(p->coded.data(), coded, STR_COUNT_ALL) == 0)
        return;
    // The previous decoded text stays on the bar until FRAME_MSG_TEXT_DECODED brings the new one.
    p->coded.assign(coded, coded + StrLen(coded) + 1);
    FrameDecodeText(p->frameId, coded, 0);
}

}  // namespace

bool CtlProgressRectIsVertical(const FrameRect& rect) {
    ASSERTMSG(rect.x1 >= rect.x0 && rect.y1 >= rect.y0, "MathRectIsValid(rect)");
    // A square counts as horizontal, because the comparison is strict.
    return rect.y1 - rect.y0 > rect.x1 - rect.x0;
}

void CtlProgressRotateRect(FrameRect* rect) {
    ASSERTMSG(rect, "rect");
    ASSERTMSG(CtlProgressRectIsVertical(*rect), "CtlProgressRectIsVertical(*rect)");
    // A rectangle from (0, 0) to (10, 100) becomes (0, -10) to (100, 0), so its height now runs
    // along x. Half full, the bar covers x 0 to 50.
    const FrameRect r = *rect;
    *rect = FrameRect{r.y0, -r.x1, r.y1, -r.x0};
}

void CtlProgressRotateModels(uint32_t count, const HGrModel* models) {
    // The inverse of CtlProgressRotateRect: the new x is -y and the new y is x. The half-full bar
    // from 0 to 50 along x ends up 0 to 10 wide and 0 to 50 high, filled from the y0 edge.
    static const float row0[4] = {0, -1, 0, 0};
    static const float row1[4] = {1, 0, 0, 0};
    static const float row2[4] = {0, 0, 1, 0};
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
    for (uint32_t i = 0; i < count; ++i)
        GrModelSetWorldTransform(models[i], 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

uintptr_t CtlProgressProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            auto* p = new CtlProgress;
            *hdr->param = p;
            p->frameId = self;
            FrameSetMouseFlags(self, 0, 0xFFFFFFFF);
            // Needed for the case further down that decodes the stored text again.
            FrameRegisterBroadcast(self, FRAME_MSG_FONT_SET_CHANGED);
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            delete CtlInstanceGet<CtlProgress>(hdr);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* p = CtlInstanceGet<CtlProgress>(hdr);
    switch (hdr->msgId) {
        case CTL_PROGRESS_MSG_GET_CURRENT:
            ASSERTMSG(result, "curr");
            *static_cast<uintptr_t*>(result) = p->current;
            return 0;
        case CTL_PROGRESS_MSG_GET_MAXIMUM:
            ASSERTMSG(result, "max");
            *static_cast<uintptr_t*>(result) = p->maximum;
            return 0;
        case CTL_PROGRESS_MSG_SET_CURRENT:
            if (FrameWordOf(data) != p->current) {
                p->current = FrameWordOf(data);
                Changed(p);
            }
            return 0;
        // The rate comes through a pointer to a float, unlike the whole numbers of the other
        // setters, which travel in the data pointer itself.
        case CTL_PROGRESS_MSG_SET_RATE: {
            ASSERTMSG(data, "incrementsPerSecond");
            const float rate = *static_cast<const float*>(data);
            if (rate != p->rate) {
                p->rate = rate;
                // Time saved up at the old speed would count wrongly at the new one. Setting the
                // same rate again skips this and keeps the run even.
                p->remainder = 0;
                FrameRegisterBroadcast(self, FRAME_MSG_UPDATE);
            }
            return 0;
        }
        case CTL_PROGRESS_MSG_SET_MAXIMUM:
            if (FrameWordOf(data) != p->maximum) {
                p->maximum = FrameWordOf(data);
                Changed(p);
            }
            return 0;
        case CTL_PROGRESS_MSG_SET_PERCENT: {
            // Worked out in 64 bits and rounded down: 50 percent of a maximum of 5 sets 2. The
            // percentage itself is not kept, so a later change of the maximum does not rescale the
            // value.
            const auto current = static_cast<uint32_t>(uint64_t{FrameWordOf(data)} * p->maximum / 100);
            if (current != p->current) {
                p->current = current;
                Changed(p);
            }
            return 0;
        }
        case CTL_PROGRESS_MSG_SET_CODED_TEXT: SetCoded(p, static_cast<const char16_t*>(data)); return 0;
        case CTL_PROGRESS_MSG_DRAW_TEXT: {
            const auto& t = *static_cast<const FrameTextMsg*>(data);
            FrameAddContentTextRecord(self, FrameTextRecord{t.text, t.length, {t.rect[0], t.rect[1], t.rect[2], t.rect[3]},
                                                            t.layoutFlags, t.effects, 0, nullptr, nullptr});
            return 0;
        }
        case CTL_PROGRESS_MSG_DRAW: Draw(self, *static_cast<const CtlProgressDrawMsg*>(data)); return 0;
        case CTL_PROGRESS_MSG_INVALIDATE: {
            const uint32_t bits = FrameWordOf(data);
            // Either of the two low bits redraws the bar and 4 redraws the text; a request with
            // none of them does nothing.
            const uint32_t layers = (bits & 3 ? 1u << BAR_LAYER : 0) | (bits & 4 ? 1u << TEXT_LAYER : 0);
            if (layers)
                FrameInvalidateLayers(self, layers);
            return 0;
        }
        case FRAME_MSG_PAINT: Paint(p, *static_cast<const FramePaintMsg*>(data)); break;
        case FRAME_MSG_UPDATE:
            // Update divides by the speed, so it is entered only with a rate other than 0.
            if (p->rate != 0)
                Update(p, static_cast<const FrameUpdateMsg*>(data)->raw);
            break;
        case FRAME_MSG_TEXT_DECODED: {
            const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(data);
            p->decoded.assign(decoded.text, decoded.text + StrLen(decoded.text) + 1);
            Invalidate(p, INVALIDATE_TEXT);
            return 0;
        }
        case FRAME_MSG_FONT_SET_CHANGED:
            if (!p->coded.empty())
                FrameDecodeText(self, p->coded.data(), 0);
            break;
        // Measuring and the room test for the text both use the font height, so a new style needs
        // a new layout as well as a redraw.
        case FRAME_MSG_TEXT_STYLE:
            Invalidate(p, INVALIDATE_BAR | INVALIDATE_TEXT);
            FrameInvalidateLayout(self);
            break;
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            *m.size = Coord2f{m.width, 1.5f * FrameGetFontHeight(self)};
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
