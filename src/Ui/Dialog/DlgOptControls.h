// The option pages' shared steps: making their labels, check boxes and sliders, reading a
// notification's data word, and setting a control's shown state without a notification.
// Option controls write their setting the moment they change, so a page sets its controls
// only through these quiet setters (the standard controls notify only on user input).
#pragma once

#include "Engine/Controls/CtlLayout.h"
#include "Engine/Frame/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

// The pages' common base: a layout tree over the page's children (bound to the frame by
// the page's OnCreate), applied on FRAME_MSG_LAYOUT; DlgOptPageProc answers
// FRAME_MSG_MEASURE with its size.
class CDlgOptPage : public CUiCtlInstance {
public:
    void OnLayout(void* data) override;
    void OnTimer(void* data) override;
    Ui::CLayout m_layout;

protected:
    // The page's layout, built afresh (at creation and at a relayout).
    virtual void BuildLayout() {}
    // A child below `below` whose size changed (its text arrived, say) has the page laid out
    // again on a timer of 0 s, one relayout pending at a time; true when the notification
    // was that.
    bool ArmRelayout(const FrameNotifyMsg& notify, int32_t below);

private:
    bool m_relayoutPending = false;
};
uintptr_t DlgOptPageDispatch(const FrameMsgHdr* hdr, void* data, void* result, CUiCtlInstance* (*make)());
// The frame procedure of page class T (derived from CDlgOptPage).
template <class T>
uintptr_t DlgOptPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return DlgOptPageDispatch(hdr, data, result, [] { return static_cast<CUiCtlInstance*>(new T); });
}

// A static text of the text id (text style 8 when header is set).
FrameId DlgOptCreateLabel(FrameId parent, int32_t code, uint32_t styles, uint32_t textId, const char16_t* name,
                          bool header = false);
// A game check button of the text id, checked as given.
FrameId DlgOptCreateCheck(FrameId parent, int32_t code, uint32_t styles, uint32_t textId, bool checked,
                          const char16_t* name);
// A game slider over min..max at value (held to the range).
FrameId DlgOptCreateSlider(FrameId parent, int32_t code, int32_t min, int32_t max, int32_t value,
                           const char16_t* name);
// A game drop list of the items' text ids (each item's data its index).
FrameId DlgOptCreateDropList(FrameId parent, int32_t code, const uint32_t* items, uint32_t count,
                             const char16_t* name);
void DlgOptSetChecked(FrameId check, bool checked);
bool DlgOptIsChecked(FrameId check);
// Held to min..max, the slider's range.
void DlgOptSetSliderValue(FrameId slider, int32_t value, int32_t min, int32_t max);
int32_t DlgOptGetSliderValue(FrameId slider);
void DlgOptSetSelection(FrameId dropList, uint32_t index);
// Selects the item carrying data; false when the list has none.
bool DlgOptSelectData(FrameId dropList, uintptr_t data);
uint32_t DlgOptGetSelection(FrameId dropList);
// Sets a device metric of both the full-screen and the windowed mode (GrDev.h metrics).
void DlgOptSetDeviceMetric(uint32_t metric, int32_t value);
// A notification's data as a word.
inline uint32_t DlgOptNotifyWord(const FrameNotifyMsg& notify) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(notify.data));
}
