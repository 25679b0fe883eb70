/*
 * Hides the cursor and switches off mouse hits after a spell without input, driven by a check
 * button whose frame owns one heap-allocated state object. Checking the button registers an input
 * handler and starts a delay timer; when the timer fires, a count-down begins that frame updates
 * advance, and its end does the hiding. Input at any stage shows everything again and restarts the
 * delay. The input handler receives no object, so it finds the state through a file-wide pointer
 * that is set on creation and cleared on destruction.
 */
#include "Ui/Controls/UiCtlHideUi.h"

#include "Base/Os/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Event/EvtDispatch.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/UiOps.h"
#include "Ui/UiReconnect.h"

namespace {

// Registering and unregistering both walk this one list, so an event added here is also released
// again.
constexpr uint32_t kInputEvents[] = {EVENT_MOUSE_MOVE, EVENT_MOUSE_BUTTON_DOWN, EVENT_KEY_DOWN,
                                     EVENT_GAMEPAD_BUTTON_DOWN, EVENT_GAMEPAD_AXIS};
constexpr uint32_t TEXT_LITERAL = 8;

struct HideUi {
    FrameId frameId;
    UiTimer countdown;
    bool shown;  // cursor and mouse hits are on (as far as this toggle is concerned)
};
HideUi* s_instance = nullptr;

void SetLabel(const HideUi& self) {
    CtlBtnSetCodedText(self.frameId, TextEncodeId(UI_HIDE_UI_TEXT_LABEL));
}

// Joins the label, a literal space and the timer's text into a single coded string, which the
// button takes the same way as the plain label.
void SetCountdownLabel(const HideUi& self) {
    CTextWords text;
    TextAppendIdInto(&text, UI_HIDE_UI_TEXT_LABEL);
    TextAppendInto(&text, TEXT_LITERAL, TEXT_PARAM_LIT1, u" ", TEXT_PARAM_END);
    TextAppendCodedInto(&text, UiTimerGetText(self.countdown));
    CtlBtnSetCodedText(self.frameId, text.Ptr());
}

void Show(HideUi* self, bool show) {
    // The flag starts true and repeated requests stop here, so every switch-off is matched by one
    // switch-on, even though input such as mouse movement calls this constantly.
    if (self->shown == show)
        return;
    self->shown = show;
    FrameEnableMouse(show ? 1 : 0);
    FrameShowCursor(show ? 1 : 0);
}

void OnInput(const EvtMsgHdr*, const void*);

void Watch(bool on) {
    const UiOps& ops = *UiGetOps();
    for (uint32_t id : kInputEvents) {
        if (on)
            ops.eventRegister(id, OnInput);
        else
            ops.eventUnregister(id, OnInput);
    }
}

void Arm(HideUi* self) {
    Watch(true);
    FrameSetTimer(self->frameId, UI_HIDE_UI_TIMER_DELAY, UI_HIDE_UI_DELAY_SECONDS);
}

void Disarm(HideUi* self) {
    FrameUnregisterBroadcast(self->frameId, FRAME_MSG_UPDATE);
    SetLabel(*self);
    Watch(false);
}

// Any input: everything back, and the wait starts over.
void OnInput(const EvtMsgHdr*, const void*) {
    ASSERTMSG(s_instance, "ptr");
    HideUi* self = s_instance;
    // Updates stop first, so a count-down in progress cannot go on to hide the interface after
    // this input.
    FrameUnregisterBroadcast(self->frameId, FRAME_MSG_UPDATE);
    SetLabel(*self);
    Show(self, true);
    // Dropping the pending timer and setting a new one measures the full delay from the latest
    // input, not from the first.
    FrameKillTimer(self->frameId, UI_HIDE_UI_TIMER_DELAY);
    FrameSetTimer(self->frameId, UI_HIDE_UI_TIMER_DELAY, UI_HIDE_UI_DELAY_SECONDS);
}

void OnTimer(HideUi* self, const FrameTimerMsg& timer) {
    ASSERTMSG(timer.timerId == UI_HIDE_UI_TIMER_DELAY, "msg.code == TIMER_COUNTDOWN_DELAY");
    uintptr_t checked = 0;
    FrameSendMsg(self->frameId, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
    // Disarm leaves the delay timer running, so it can still fire after an uncheck. Asking the
    // button for its state keeps that late tick from starting a count-down.
    if (!checked)
        return;
    // The count runs upwards from a negative start: from -10 it reaches -6 after four seconds,
    // where OnUpdate still returns early, and at 0 OnUpdate hides the interface.
    UiTimerSet(&self->countdown, -UI_HIDE_UI_COUNTDOWN_SECONDS);
    SetCountdownLabel(*self);
    FrameRegisterBroadcast(self->frameId, FRAME_MSG_UPDATE);
}

void OnUpdate(HideUi* self, const FrameUpdateMsg& update) {
    bool changed = false;
    UiTimerAdvance(&self->countdown, update.smoothed, &changed);
    // The text is rebuilt only when the timer reports a change, not on every frame.
    if (changed)
        SetCountdownLabel(*self);
    if (UiTimerGetSeconds(self->countdown) < 0)
        return;
    // Only the updates end here. The input watch stays registered, since it is what brings the
    // cursor back.
    FrameUnregisterBroadcast(self->frameId, FRAME_MSG_UPDATE);
    SetLabel(*self);
    Show(self, false);
}

}  // namespace

uintptr_t UiCtlHideUiProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* self = hdr->param ? static_cast<HideUi*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto* create = static_cast<FrameClassCreateMsg*>(data);
            *create->baseProc = UiCtlBtnProc;
            *create->styles |= CTL_BTN_STYLE_CHECK;
            break;
        }
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!self, "!*hdr.param");
            // The older toggle goes first, so that it gives back what it hid.
            if (s_instance)
                FrameDestroy(s_instance->frameId);
            self = new HideUi{hdr->frameId, {0.0f}, true};
            *hdr->param = self;
            // This must follow the older frame's destruction, whose handler asserts that the
            // pointer still names the old object and then clears it.
            s_instance = self;
            // The base button is created before it is given its label. Returning its answer
            // directly avoids a second base call at the end of the function.
            const uintptr_t handled = FrameCallBaseProc(hdr, data, result);
            SetLabel(*self);
            return handled;
        }
        case FRAME_MSG_NOTIFY:
            if (const auto* notify = static_cast<const FrameNotifyMsg*>(data); notify && self) {
                if (notify->notifyId == CTL_BTN_NOTIFY_CHECKED)
                    Arm(self);
                else if (notify->notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                    Disarm(self);
            }
            break;
        case CTL_BTN_MSG_SET_CHECKED:
            // Only a change arms or disarms: the same state twice would watch the input twice
            // and leave a watch behind after the uncheck.
            if (self) {
                uintptr_t checked = 0;
                // The base has not seen the message yet, so this reads the old state. Breaking out
                // afterwards lets the base store the new one.
                FrameSendMsg(hdr->frameId, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
                if (data && !checked)
                    Arm(self);
                else if (!data && checked)
                    Disarm(self);
            }
            break;
        case FRAME_MSG_TIMER:
            if (self && data)
                OnTimer(self, *static_cast<const FrameTimerMsg*>(data));
            break;
        case FRAME_MSG_UPDATE:
            if (self && data)
                OnUpdate(self, *static_cast<const FrameUpdateMsg*>(data));
            break;
        case FRAME_MSG_DESTROY:
            if (self) {
                Show(self, true);
                // The watch has to end before the file-wide pointer is cleared, because OnInput
                // asserts on that pointer and then uses it.
                Watch(false);
                ASSERTMSG(s_instance == self, "s_instance == this");
                s_instance = nullptr;
                delete self;
                *hdr->param = nullptr;
            }
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
