// The selectable text: see CtlTextSelectable.h.
#include "Engine/Controls/CtlTextSelectable.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Frame/FrText.h"

#include <algorithm>
#include <cstdio>

namespace {

// Shows text that can be hovered, selected and activated, with an optional number in a column to
// its left. The control does not select itself: mouse input, disabling and losing selectability
// send requests to the parent, and m_selected changes when CTL_TEXTSEL_MSG_SELECT or
// CTL_TEXTSEL_MSG_DESELECT arrives. Literal text is laid out at once, coded text when
// FRAME_MSG_TEXT_DECODED brings its result. Painting sends number, text and highlight back to the
// frame as messages, which the proc hands to DrawText and DrawHighlight. The comparison at the end
// orders such texts with their numbers taken by value.
constexpr uint32_t TEXT_LAYER = 6, HIGHLIGHT_LAYER = 0;
constexpr uint32_t TEXT_MASK = 1u << TEXT_LAYER;

struct Instance {
    FrameId frameId;
    // The select and deselect messages each assert that they find the opposite state, so neither
    // may be sent twice in a row.
    uint32_t m_selected = 0;
    uint32_t m_selectable = 1;
    CtlDecodedText text;  // decodedIndex is the resolved-text offset
    uint32_t alignFlags = 0;
    // -1 stands for no number, and columnWidth then has no effect on measuring or painting.
    int32_t number = -1;
    float columnWidth = 0;
};

Instance* Get(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param && *hdr->param, "ptr");
    return static_cast<Instance*>(*hdr->param);
}

// Leaves the highlight layer alone, as its colour does not depend on the text.
void Relayout(FrameId frameId) {
    FrameInvalidateLayers(frameId, TEXT_MASK);
    FrameInvalidateLayout(frameId);
}

bool Styled(FrameId frameId, uint32_t style) {
    return FrameTestStyles(frameId, style) != 0;
}

void SetText(Instance* inst, const char16_t* text, bool coded) {
    const FrameId self = inst->frameId;
    if (!text) {
        CtlTextClear(&inst->text, self);
        Relayout(self);
        return;
    }
    const char16_t* stored = CtlTextStored(inst->text);
    // Setting the stored text again changes nothing, so it costs no new decode or layout.
    if (stored && StrCmp(stored, text, 0xFFFFFFFF) == 0)
        return;
    // There is no relayout for coded text here, because its final form is not known yet;
    // FRAME_MSG_TEXT_DECODED does it.
    if (coded) {
        CtlTextStoreCoded(&inst->text, self, text);
    } else {
        CtlTextStoreLiteral(&inst->text, self, text);
        Relayout(self);
    }
}

void DrawText(FrameId self, const FrameTextMsg& m) {
    // The colour depends on whether the frame is enabled, which is why FRAME_MSG_ENABLE repaints
    // the text layer.
    FrameAddContentText(self, m.text, m.length, FrameRect{m.rect[0], m.rect[1], m.rect[2], m.rect[3]}, m.layoutFlags,
                        FRAME_TEXT_STYLE_DEFAULT, m.effects, FrameIsEnabledInTree(self) ? 0 : 0xFF808080,
                        static_cast<const FrameTextParams*>(m.params), nullptr, TEXT_LAYER);
}

void DrawHighlight(FrameId self, const Instance* inst, const FramePaintMsg& paint) {
    if (!(paint.layerMask & (1u << HIGHLIGHT_LAYER)) || !inst->m_selectable)
        return;
    const bool hovered = FrameIsHovered(self);
    // A selected control gets 0xFF808080, or the brighter 0xFF969696 under the mouse. An
    // unselected one gets 0xFF404040 under the mouse and otherwise 0, which means no quad at all.
    uint32_t color = inst->m_selected ? (hovered ? 0xFF969696 : 0xFF808080) : (hovered ? 0xFF404040 : 0);
    if (color)
        CtlDrawSolidQuad(self, paint.outer, color, HIGHLIGHT_LAYER, nullptr);
}

void Paint(FrameId self, const Instance* inst, const FramePaintMsg& paint) {
    if (paint.layerMask & TEXT_MASK) {
        FrameRect rect = paint.inner;
        if (inst->number != -1) {
            // The longest value, -2147483648, needs 11 characters and a terminator, so 21 is more
            // than enough.
            char16_t digits[21];
            char narrow[21];
            int n = std::snprintf(narrow, sizeof(narrow), "%i", inst->number);
            // Runs up to and including n to take the terminator along. Widening one character at a
            // time works because the output is just digits and perhaps a minus sign.
            for (int i = 0; i <= n; ++i)
                digits[i] = static_cast<char16_t>(narrow[i]);
            // Keeps the column inside the inner rectangle. With x0 1, x1 200 and a columnWidth of
            // 30, the number ends at 31 and the text starts there; a columnWidth of 300 would stop
            // at 200 and leave the text no width.
            const float right = std::min(rect.x0 + inst->columnWidth, rect.x1);
            const float r[4] = {rect.x0, rect.y0, right, rect.y1};
            FrameSendTextMsg(self, CTL_TEXTSEL_MSG_DRAW_NUMBER, digits, 0xFFFFFFFF, r, 0, FRAME_TEXT_STYLE_DEFAULT, 0,
                             0, nullptr);
            rect.x0 = right;
        }
        if (const char16_t* text = CtlTextReadable(inst->text)) {
            const float r[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
            FrameSendTextMsg(self, CTL_TEXTSEL_MSG_DRAW_TEXT, text, 0xFFFFFFFF, r, inst->alignFlags,
                             FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr);
        }
    }
    // Sent whichever layers are being painted, since DrawHighlight checks the mask itself.
    FrameSendMsg(self, CTL_TEXTSEL_MSG_DRAW_HIGHLIGHT, const_cast<FramePaintMsg*>(&paint), nullptr);
}

void Measure(FrameId self, const Instance* inst, const FrameMeasureMsg& m) {
    const float fontHeight = FrameGetFontHeight(self);
    // An empty single-line control still takes the height of one line, so it does not collapse. An
    // empty one without that style stays 0 by 0 unless it has a number.
    Coord2f size{0, 0};
    if (const char16_t* text = CtlTextReadable(inst->text))
        size = FrameMeasureText(self, text, 0xFFFFFFFF, FrameRect{0, 0, m.width, m.height}, inst->alignFlags,
                                FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    else if (Styled(self, CTL_TEXTSEL_STYLE_SINGLE_LINE))
        size = Coord2f{0, std::min(fontHeight, m.height)};
    if (inst->number != -1) {
        // The column is added to the text's width and the sum is capped: 30 and 100 within a width
        // of 120 give 120. The height becomes at least one line where the limit allows, so that
        // the number fits beside empty text.
        size.x = std::min(inst->columnWidth + size.x, m.width);
        size.y = std::min(std::max(size.y, fontHeight), m.height);
    }
    *m.size = size;
}

}  // namespace

uintptr_t CtlTextSelectableProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            auto* inst = new Instance;
            inst->frameId = self;
            *hdr->param = inst;
            if (Styled(self, CTL_TEXTSEL_STYLE_SINGLE_LINE))
                inst->alignFlags = FRAME_TEXT_SINGLE_LINE;
            FrameRegisterBroadcast(self, FRAME_MSG_FONT_SET_CHANGED);
            if (auto* coded = *static_cast<const char16_t**>(data))
                CtlTextStoreCoded(&inst->text, self, coded);
            return FrameCallBaseProc(hdr, data, result);
        }
        case FRAME_MSG_DESTROY:
            delete Get(hdr);
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        default: break;
    }
    // Without an instance the base proc still gets its turn.
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    Instance* inst = Get(hdr);
    switch (hdr->msgId) {
        case CTL_TEXTSEL_MSG_DESELECT:
            ASSERTMSG(inst->m_selected, "m_selected");
            inst->m_selected = 0;
            FrameInvalidate(self);
            return 0;
        case CTL_TEXTSEL_MSG_SELECT:
            ASSERTMSG(!inst->m_selected, "!m_selected");
            ASSERTMSG(inst->m_selectable, "m_selectable");
            inst->m_selected = 1;
            FrameInvalidate(self);
            return 0;
        case CTL_TEXTSEL_MSG_GET_NUMBER:
            ASSERTMSG(result, "param");
            *static_cast<CtlTextSelNumber*>(result) = CtlTextSelNumber{inst->number, inst->columnWidth};
            return 0;
        // The flag is written as a uintptr_t, so result must point to a variable of that size and
        // not to a 32-bit one.
        case CTL_TEXTSEL_MSG_GET_SELECTABLE:
            ASSERTMSG(result, "param");
            *static_cast<uintptr_t*>(result) = inst->m_selectable;
            return 0;
        case CTL_TEXTSEL_MSG_GET_SELECTED:
            ASSERTMSG(result, "param");
            *static_cast<uintptr_t*>(result) = inst->m_selected;
            return 0;
        case CTL_TEXTSEL_MSG_GET_TEXT: {
            ASSERTMSG(result, "param");
            auto* out = static_cast<TArray<char16_t>*>(result);
            const char16_t* text = CtlTextReadable(inst->text);
            out->Grow(0, 0);
            if (text)
                out->AppendRun(text, StrLen(text));
            out->Append(u'\0');
            return 0;
        }
        case CTL_TEXTSEL_MSG_SET_NUMBER: {
            const auto& n = *static_cast<const CtlTextSelNumber*>(data);
            if (n.number != inst->number || n.columnWidth != inst->columnWidth) {
                inst->number = n.number;
                inst->columnWidth = n.columnWidth;
                Relayout(self);
            }
            return 0;
        }
        case CTL_TEXTSEL_MSG_SET_SELECTABLE: {
            // Reduced to 0 or 1 so that the comparison below works for any nonzero data.
            uint32_t selectable = data ? 1 : 0;
            if (selectable == inst->m_selectable)
                return 0;
            inst->m_selectable = selectable;
            FrameInvalidate(self);
            // Just a request: the control remains selected until the deselect message comes.
            if (!selectable && inst->m_selected)
                FrameNotifyParent(self, CTL_TEXTSEL_NOTIFY_DESELECT_REQUEST, nullptr, nullptr);
            return 0;
        }
        case CTL_TEXTSEL_MSG_SET_CODED_TEXT: SetText(inst, static_cast<const char16_t*>(data), true); return 0;
        case CTL_TEXTSEL_MSG_SET_TEXT: SetText(inst, static_cast<const char16_t*>(data), false); return 0;
        case CTL_TEXTSEL_MSG_DRAW_TEXT:
        case CTL_TEXTSEL_MSG_DRAW_NUMBER: DrawText(self, *static_cast<const FrameTextMsg*>(data)); return 0;
        case CTL_TEXTSEL_MSG_DRAW_HIGHLIGHT:
            DrawHighlight(self, inst, *static_cast<const FramePaintMsg*>(data));
            return 0;
        case FRAME_MSG_PAINT: Paint(self, inst, *static_cast<const FramePaintMsg*>(data)); break;
        case FRAME_MSG_MEASURE: Measure(self, inst, *static_cast<const FrameMeasureMsg*>(data)); return 0;
        case FRAME_MSG_GET_INSETS: {
            auto* insets = static_cast<float*>(result);
            insets[0] = 1;
            insets[1] = 0;
            insets[2] = 1;
            insets[3] = 2;
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            if (m.button != 0 || !inst->m_selectable)
                break;
            // Selection is requested before activation, so a parent that selects at once finds the
            // control selected when it is told of the activation.
            if (!inst->m_selected) {
                FrameNotifyParent(self, CTL_TEXTSEL_NOTIFY_SELECT_REQUEST, nullptr, nullptr);
                // The parent may destroy the control during the notification, and inst is then
                // deleted. Neither inst nor the base proc may be used after that, so the other
                // notifications that are followed by more work make the same test.
                if (!FrameIsValid(self))
                    return 0;
            }
            // Activation comes either on press or, with this style, on release, but not on both.
            if (!Styled(self, CTL_TEXTSEL_STYLE_ACTIVATE_ON_RELEASE)) {
                FrameNotifyParent(self, CTL_TEXTSEL_NOTIFY_ACTIVATE, data, nullptr);
                if (!FrameIsValid(self))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            if (m.button == 0 && m.direct && inst->m_selectable && Styled(self, CTL_TEXTSEL_STYLE_ACTIVATE_ON_RELEASE)) {
                FrameNotifyParent(self, CTL_TEXTSEL_NOTIFY_ACTIVATE, data, nullptr);
                if (!FrameIsValid(self))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto& m = *static_cast<const FrameMouseMsg*>(data);
            // While the button is held, the request is repeated with each move until m_selected is
            // set.
            if ((m.buttonState & 1) && m.direct && inst->m_selectable && !inst->m_selected &&
                Styled(self, CTL_TEXTSEL_STYLE_SELECT_ON_DRAG)) {
                FrameNotifyParent(self, CTL_TEXTSEL_NOTIFY_SELECT_REQUEST, nullptr, nullptr);
                if (!FrameIsValid(self))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_HOVER:
            // Hovering changes just the highlight, and an unselectable control draws none.
            if (inst->m_selectable)
                FrameInvalidate(self);
            break;
        case FRAME_MSG_ENABLE:
            FrameInvalidateLayers(self, TEXT_MASK);
            // Null data means that the frame is being disabled, and a selected control then asks
            // to be deselected.
            if (!data && inst->m_selected) {
                FrameNotifyParent(self, CTL_TEXTSEL_NOTIFY_DESELECT_REQUEST, nullptr, nullptr);
                if (!FrameIsValid(self))
                    return 0;
            }
            break;
        case FRAME_MSG_TEXT_DECODED:
            if (inst->text.decodedIndex != 0) {
                const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(data);
                CtlTextStoreDecoded(&inst->text, decoded.text);
                // Comes before the notification, because the parent may destroy the control there;
                // inst is not touched afterwards.
                Relayout(self);
                FrameNotifyParent(self, CTL_TEXTSEL_NOTIFY_DECODED, reinterpret_cast<void*>(uintptr_t{decoded.key}),
                                  nullptr);
            }
            return 0;
        case FRAME_MSG_FONT_SET_CHANGED:
            if (inst->text.decodedIndex != 0)
                CtlTextRedecode(&inst->text, self, static_cast<const uint32_t*>(data)[1]);
            break;
        case FRAME_MSG_TEXT_STYLE: Relayout(self); break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

void CtlTextSelectableGetText(FrameId frameId, TArray<char16_t>* unencodedText) {
    ASSERTMSG(unencodedText, "unencodedText");
    unencodedText->Grow(0, 0);
    FrameSendMsg(frameId, CTL_TEXTSEL_MSG_GET_TEXT, nullptr, unencodedText);
}

void CtlTextSelectableSetNumber(FrameId frameId, int32_t number, float columnWidth) {
    CtlTextSelNumber n{number, columnWidth};
    FrameSendMsg(frameId, CTL_TEXTSEL_MSG_SET_NUMBER, &n, nullptr);
}

// Tells whether a sorts after b. Equal texts give false, as a strict ordering needs. An empty
// control still yields a terminator, so the comparison gets an empty string and not null.
bool CtlTextSelectableCompare(FrameId a, FrameId b) {
    TArray<char16_t> textA, textB;
    CtlTextSelectableGetText(a, &textA);
    CtlTextSelectableGetText(b, &textB);
    return CtlTextCompareNumeric(textA.Ptr(), textB.Ptr()) > 0;
}

namespace {

// A number as StrToUnsigned reads it with base 0; a run of up to nine decimal digits that
// does not start with 0 (the common case: no octal, hexadecimal or overflow) is read here.
uint32_t ReadNumber(const char16_t* text, const char16_t** end) {
    // Nine digits reach 999999999 at most, which fits in 32 bits, so the loop needs no overflow
    // test.
    if (*text != u'0') {
        uint32_t value = 0;
        const char16_t* p = text;
        for (; p - text < 9 && *p >= u'0' && *p <= u'9'; ++p)
            value = value * 10 + (*p - u'0');
        // A digit still waiting after nine means a longer number, such as 1234567890, which
        // StrToUnsigned then reads from its start.
        if (!(*p >= u'0' && *p <= u'9')) {
            *end = p;
            return value;
        }
    }
    return StrToUnsigned(text, end, 0);
}

}  // namespace

// Returns 1, -1 or 0. For "item2" and "item10" the letters match, a becomes 2 and b 10, both texts
// end and the result is -1, where comparing characters alone would put "item10" first.
int CtlTextCompareNumeric(const char16_t* str1, const char16_t* str2) {
    ASSERTMSG(str1, "str1");
    ASSERTMSG(str2, "str2");
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    uint32_t a = 0, b = 0;
    for (const char16_t *p = str1, *q = str2;; ++p, ++q) {
        if (digit(*p) && digit(*q)) {
            // a and b hold the last pair of numbers read. If they differ, they decide before the
            // next pair is read: "1.5" against "2.3" stops here with 1 and 2.
            if (a != b)
                return a > b ? 1 : -1;
            a = ReadNumber(p, &p);
            b = ReadNumber(q, &q);
        }
        // After a number, p and q stand on the character behind it, so that one is compared before
        // the loop steps on and no terminator is skipped. A difference here outranks a and b: "2b"
        // against "10a" gives 1.
        if (*p != *q)
            return *p > *q ? 1 : -1;
        if (!*p)
            return a == b ? 0 : a > b ? 1 : -1;
    }
}
