/*
 * Wraps the creation of option page controls and the messages that read and set them, and
 * implements the shared behaviour of the pages. A page's BuildLayout fills the layout object,
 * OnLayout applies it to the frame's size, and DlgOptPageDispatch answers measure messages from
 * it. When a child's rectangle changes, ArmRelayout starts a timer and OnTimer rebuilds the
 * layout.
 */
#include "Ui/Dialog/DlgOptControls.h"

#include <algorithm>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlStd.h"

namespace {

constexpr uint32_t RELAYOUT_TIMER = 0;

}  // namespace

FrameId DlgOptCreateLabel(FrameId parent, int32_t code, uint32_t styles, uint32_t textId, const char16_t* name,
                          bool header) {
    return FrameCreate(parent, styles, code, header ? UiCtlLabelProc : CtlTextProc,
                       const_cast<char16_t*>(TextEncodeId(textId)), name);
}

FrameId DlgOptCreateCheck(FrameId parent, int32_t code, uint32_t styles, uint32_t textId, bool checked,
                          const char16_t* name) {
    const FrameId check = FrameCreate(parent, styles | CTL_BTN_STYLE_CHECK, code, UiCtlBtnProc,
                                      const_cast<char16_t*>(TextEncodeId(textId)), name);
    // The initial state is sent as a message after creation, because the creation data is already
    // used for the text.
    DlgOptSetChecked(check, checked);
    return check;
}

FrameId DlgOptCreateSlider(FrameId parent, int32_t code, int32_t min, int32_t max, int32_t value,
                           const char16_t* name) {
    CtlSliderRange range{min, max};
    const FrameId slider = FrameCreate(parent, 0, code, UiCtlSliderProc, &range, name);
    DlgOptSetSliderValue(slider, value, min, max);
    return slider;
}

// Each item's data is its index, so for these lists selecting by data and selecting by index
// agree.
FrameId DlgOptCreateDropList(FrameId parent, int32_t code, const uint32_t* items, uint32_t count,
                             const char16_t* name) {
    const FrameId list = FrameCreate(parent, 0, code, UiCtlDropListProc, nullptr, name);
    for (uint32_t i = 0; i < count; ++i)
        CtlDropListAddItem(list, TextEncodeId(items[i]), i);
    return list;
}

void DlgOptSetChecked(FrameId check, bool checked) {
    FrameSendMsg(check, CTL_BTN_MSG_SET_CHECKED, reinterpret_cast<void*>(uintptr_t{checked}), nullptr);
}

bool DlgOptIsChecked(FrameId check) {
    uintptr_t checked = 0;
    FrameSendMsg(check, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
    return checked != 0;
}

// Values outside the range are held to its ends; min must not exceed max, as std::clamp requires.
void DlgOptSetSliderValue(FrameId slider, int32_t value, int32_t min, int32_t max) {
    FrameSendMsg(slider, CTL_SLIDER_MSG_SET_VALUE,
                 reinterpret_cast<void*>(static_cast<intptr_t>(std::clamp(value, min, max))), nullptr);
}

int32_t DlgOptGetSliderValue(FrameId slider) {
    uintptr_t value = 0;
    FrameSendMsg(slider, CTL_SLIDER_MSG_GET_VALUE, nullptr, &value);
    // The cast goes through the signed pointer-sized type, mirroring the setter, so negative
    // positions survive.
    return static_cast<int32_t>(static_cast<intptr_t>(value));
}

void DlgOptSetSelection(FrameId dropList, uint32_t index) {
    FrameSendMsg(dropList, CTL_DROPLIST_MSG_SET_SELECTION, reinterpret_cast<void*>(uintptr_t{index}), nullptr);
}

// The first item with this data wins. If none matches, the selection is left alone and the result
// is false.
bool DlgOptSelectData(FrameId dropList, uintptr_t data) {
    for (uint32_t i = 0, n = CtlDropListGetCount(dropList); i < n; ++i)
        if (CtlDropListGetItemData(dropList, i) == data) {
            DlgOptSetSelection(dropList, i);
            return true;
        }
    return false;
}

uint32_t DlgOptGetSelection(FrameId dropList) {
    // The answer comes back through the data argument, not the result as in the other getters. The
    // preset value is what the caller gets if nothing is written.
    uintptr_t index = CTL_DROPLIST_INDEX_NULL;
    FrameSendMsg(dropList, CTL_DROPLIST_MSG_GET_SELECTION, &index, nullptr);
    return static_cast<uint32_t>(index);
}

// Sets both modes, so the value is the same in full screen and in a window.
void DlgOptSetDeviceMetric(uint32_t metric, int32_t value) {
    GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, metric, value);
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, metric, value);
}

void CDlgOptPage::OnLayout(void* data) {
    const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
    m_layout.Apply(FrameRect{0, 0, layout.width, layout.height});
}

// Several rectangle changes before the timer fires lead to a single rebuild. True means the
// notification was consumed, even if a relayout was already pending.
bool CDlgOptPage::ArmRelayout(const FrameNotifyMsg& notify, int32_t below) {
    if (notify.notifyId != FRAME_NOTIFY_RECT || notify.childCode >= below)
        return false;
    if (!m_relayoutPending) {
        m_relayoutPending = true;
        FrameSetTimer(m_frameId, RELAYOUT_TIMER, 0);
    }
    return true;
}

void CDlgOptPage::OnTimer(void*) {
    BuildLayout();
    FrameInvalidateLayout(m_frameId);
    FrameUpdateLayout(m_frameId);
    // Cleared last, so rectangle notifications arriving during the calls above do not arm another
    // timer.
    m_relayoutPending = false;
}

// The instance made must derive from CDlgOptPage, because the measure branch casts to it.
uintptr_t DlgOptPageDispatch(const FrameMsgHdr* hdr, void* data, void* result, CUiCtlInstance* (*make)()) {
    const uintptr_t answer = UiCtlInstanceDispatch(hdr, data, result, make);
    if (hdr->msgId != FRAME_MSG_MEASURE)
        return answer;
    const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
    const Coord2f size = static_cast<CDlgOptPage*>(UiCtlInstanceGet(hdr))->m_layout.Measure(Coord2f{measure.width, 0});
    // An empty layout writes no size, so whatever the dispatch put there stands.
    if ((size.x != 0 || size.y != 0) && measure.size)
        *measure.size = size;
    return answer;
}
