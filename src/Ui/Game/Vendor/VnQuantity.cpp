/*
 * Keeps a number chosen by typing or with a spinner, fitted to a step and a maximum. The
 * instance's value is what counts; the edit's text is written from it, or read into it while the
 * player types. Changes by the player are stored first and then told to the parent, while changes
 * by message are silent. Every new value passes through VnQuantityClamp, except when a spin
 * upwards overflows, which is worked out separately.
 */
#include "Ui/Game/Vendor/VnQuantity.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"

namespace {

constexpr uint32_t LABEL_STYLES = 0x28000, SPINNER_STYLES = 0x8000;
constexpr uint32_t TEXT_LABEL = 1044;
// Ten digits hold the largest 32-bit number, 4294967295; the buffers add one character for the
// terminating null.
constexpr uint32_t EDIT_MAX_CHARS = 10;
constexpr uint32_t NOTIFY_SPIN_UP = 8, NOTIFY_SPIN_DOWN = 7;

class CVnQuantity : public CUiCtlInstance {
public:
    // These defaults stand when the control is created without a parameter.
    uint32_t m_step = 1, m_maximum = 1, m_value = 1;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    uint32_t Clamp(uint32_t value) const { return VnQuantityClamp(value, m_step, m_maximum); }

    void OnCreate(void* data) override {
        // The create data points to the parameter pointer, which may be null. Step and maximum are
        // stored first because Clamp reads both.
        if (const auto* param = *static_cast<const VnQuantityParam* const*>(data)) {
            m_step = param->step;
            m_maximum = param->maximum;
            m_value = Clamp(param->value);
        }
        FrameCreate(m_frameId, LABEL_STYLES, VN_QUANTITY_CHILD_LABEL, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_LABEL)), u"TxtLabel");
        const FrameId edit =
            FrameCreate(m_frameId, CTL_EDIT_STYLE_NUMERIC, VN_QUANTITY_CHILD_EDIT, UiCtlEditProc, nullptr, u"Edit");
        CtlEditSetMaxChars(edit, EDIT_MAX_CHARS + 1);
        const FrameId spinner =
            FrameCreate(m_frameId, SPINNER_STYLES, VN_QUANTITY_CHILD_SPINNER, UiCtlScrollProc, nullptr, u"Spinner");
        // The spinner's position is never read; its up and down notifications alone move the
        // value.
        CtlScrollRange range{0, 1};
        FrameSendMsg(spinner, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
        // Needs the edit child, so it comes after the children are created.
        WriteText();
        FrameApplyForm(m_frameId, u"VnQuantity");
    }

    void WriteText() const {
        char16_t text[EDIT_MAX_CHARS + 1] = {};
        const uint32_t written = StrPrintf(text, EDIT_MAX_CHARS + 1, u"%u", m_value);
        ASSERTMSG(written != static_cast<uint32_t>(-1), "charsWritten != (unsigned)-1");
        CtlEditSetText(Child(VN_QUANTITY_CHILD_EDIT), text);
    }

    // The page's own setting: no notification.
    void SetSilently(uint32_t value) {
        const uint32_t clamped = Clamp(value);
        // An equal value also leaves the text alone, so a number still being typed is not
        // overwritten.
        if (clamped == m_value)
            return;
        m_value = clamped;
        WriteText();
    }

    // The player's change from the spinner.
    void Spin(bool up) {
        uint32_t next;
        if (up) {
            // The sum can wrap around. With step 10, maximum 4294967295 and value 4294967290 it
            // becomes 4, which Clamp would turn into 10; the branch below gives 4294967290
            // instead. A step of 0 cannot wrap, so the modulo never divides by zero.
            const uint32_t candidate = m_value + m_step;
            if (candidate < m_value)  // past the largest number: the largest step that fits
                next = m_maximum < m_step ? m_step : m_maximum - m_maximum % m_step;
            else
                next = Clamp(candidate);
        } else {
            // Testing before subtracting keeps the value from wrapping below zero. At exactly one
            // step the result is 0, which Clamp raises back to the step unless the maximum is 0.
            next = Clamp(m_value < m_step ? m_step : m_value - m_step);
        }
        if (next == m_value)
            return;
        // Value and text are updated before the parent is told, so a parent that asks for the
        // value while handling the notification gets the new one.
        m_value = next;
        WriteText();
        FrameNotifyParent(m_frameId, VN_QUANTITY_NOTIFY_CHANGED, reinterpret_cast<void*>(uintptr_t{m_value}), nullptr);
    }

    // Typing: the text stays as typed; the value follows it.
    void OnTyped() {
        // With step 5 and maximum 100, typing "17" first reads 1, which counts as 5, then 17,
        // which counts as 15. The parent hears the fitted numbers while the edit still shows 17.
        char16_t text[EDIT_MAX_CHARS + 1] = {};
        CtlEditGetText(Child(VN_QUANTITY_CHILD_EDIT), EDIT_MAX_CHARS + 1, text);
        const uint32_t value = Clamp(StrToUnsigned(text, nullptr, 10));
        if (value == m_value)
            return;
        m_value = value;
        FrameNotifyParent(m_frameId, VN_QUANTITY_NOTIFY_CHANGED, reinterpret_cast<void*>(uintptr_t{m_value}), nullptr);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode == VN_QUANTITY_CHILD_SPINNER) {
            if (n.notifyId == NOTIFY_SPIN_UP || n.notifyId == NOTIFY_SPIN_DOWN)
                Spin(n.notifyId == NOTIFY_SPIN_UP);
            return;
        }
        if (n.childCode != VN_QUANTITY_CHILD_EDIT)
            return;
        switch (n.notifyId) {
            case CTL_EDIT_NOTIFY_CHANGED: OnTyped(); break;
            // Replaces the typed text with the fitted value, such as 17 with 15.
            case CTL_EDIT_NOTIFY_BLUR: WriteText(); break;
            // These keys just give up the focus. Escape does not bring back the earlier number,
            // since the value has already followed the typing.
            case CTL_EDIT_NOTIFY_ENTER:
            case CTL_EDIT_NOTIFY_ESCAPE:
            case CTL_EDIT_NOTIFY_TAB: FrameSetFocus(0); break;
            default: break;
        }
    }
};

}  // namespace

// The maximum is tested first, so it wins even when it is smaller than the step, and a maximum of
// 0 always gives 0. With step 10 and maximum 25, 27 gives 25, 24 gives 20 and 3 gives 10. A step
// of 0 means no rounding.
uint32_t VnQuantityClamp(uint32_t value, uint32_t step, uint32_t maximum) {
    // The maximum itself stays as it is, also when it is no multiple of the step.
    if (value >= maximum)
        return maximum;
    if (value < step)
        return step;
    return step ? value - value % step : value;
}

uintptr_t VnQuantityProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc; return 0;
        case VN_QUANTITY_MSG_GET_VALUE:
            ASSERTMSG(result, "value");
            *static_cast<uintptr_t*>(result) = UiCtlInstanceGet<CVnQuantity>(hdr)->m_value;
            return 0;
        // Only stores the step; value and text stay until the next change. With value 15, a step
        // of 10 takes effect when a maximum of 100 is sent afterwards, giving 10.
        case VN_QUANTITY_MSG_SET_STEP: UiCtlInstanceGet<CVnQuantity>(hdr)->m_step = FrameWordOf(data); return 0;
        case VN_QUANTITY_MSG_SET_MAXIMUM: {
            auto* self = UiCtlInstanceGet<CVnQuantity>(hdr);
            self->m_maximum = FrameWordOf(data);
            // Fits the current value to the new maximum without notifying the parent, so a page
            // that needs the result has to ask for it.
            self->SetSilently(self->m_value);
            return 0;
        }
        case VN_QUANTITY_MSG_SET_VALUE: UiCtlInstanceGet<CVnQuantity>(hdr)->SetSilently(FrameWordOf(data)); return 0;
        default: break;
    }
    return UiCtlInstanceProc<CVnQuantity>(hdr, data, result);
}
