/*
 * Runs a small panel of two check buttons whose states live in flag preferences. Creation builds
 * both buttons and sets their marks from the preferences; from then on a child notification
 * carries a press back to its preference, and for the camera also to the server and the game view.
 * Layout and measuring walk the same two children in the same order with the same margin flags, so
 * the measured height fits the stack that is placed later.
 */
#include "Ui/Game/Observe/ObserveAuto.h"

#include "Char/Cli/ChCliRequest.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlHideUi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t TEXT_AUTO_CAMERA = 828;

// The camera can follow the observed game only while the player observes one.
bool CameraAvailable() {
    return MissionCliIsObserver();
}

class CObserveAuto : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        // A HUD panel that stays dim until the mouse comes over it, on the panel background.
        FrameAddClass(m_frameId, UiCtlHoverPanelProc, 0);
        FrameAddClass(m_frameId, UiCtlPanelProc, UI_PANEL_FLAG_4);
        const FrameId camera = FrameCreate(m_frameId, CTL_BTN_STYLE_CHECK, OB_AUTO_PANEL_CHILD_CAMERA, UiCtlBtnProc,
                                           const_cast<char16_t*>(TextEncodeId(TEXT_AUTO_CAMERA)), nullptr);
        const FrameId hide = FrameCreate(m_frameId, 0, OB_AUTO_PANEL_CHILD_HIDE_UI, UiCtlHideUiProc, nullptr, nullptr);
        // The && gives 0 or 1 whatever value prefFlag returns, as the != 0 below does for the
        // other button. The preference itself is not changed when the player is no observer.
        CtlSendMsgArg(camera, CTL_BTN_MSG_SET_CHECKED, CameraAvailable() && UiGetOps()->prefFlag(OB_PREF_FLAG_AUTO_CAMERA));
        CtlSendMsgArg(hide, CTL_BTN_MSG_SET_CHECKED, UiGetOps()->prefFlag(OB_PREF_FLAG_HIDE_UI) != 0);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // Past this test the notification is one of two, so "on" is 0 just for an unchecking.
        if (n.notifyId != CTL_BTN_NOTIFY_CHECKED && n.notifyId != CTL_BTN_NOTIFY_UNCHECKED)
            return;
        const uint32_t on = n.notifyId == CTL_BTN_NOTIFY_CHECKED;
        if (n.childCode == OB_AUTO_PANEL_CHILD_CAMERA) {
            CharCliSendByte32(on);
            // The view's operations, or their camera entry, may be absent; the server message and
            // the preference do not depend on them.
            if (const GmViewOps* ops = GmViewGetOps(); ops && ops->camSetRequest)
                ops->camSetRequest(OB_CAMERA_REQUEST, on != 0);
            UiGetOps()->prefSetFlag(OB_PREF_FLAG_AUTO_CAMERA, on);
        } else if (n.childCode == OB_AUTO_PANEL_CHILD_HIDE_UI) {
            UiGetOps()->prefSetFlag(OB_PREF_FLAG_HIDE_UI, on);
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        FrameRect margins{0, 0, layout.width, layout.height};
        // A placed child consumes height from the margins, so the order of the codes is the order
        // from top to bottom.
        for (int32_t code : {OB_AUTO_PANEL_CHILD_CAMERA, OB_AUTO_PANEL_CHILD_HIDE_UI})
            FramePlaceInMargins(FrameGetChild(m_frameId, code),
                                FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, &margins,
                                nullptr);
    }
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        // The width is fixed and ignores the offered one; the height reported is what the two
        // stacked buttons occupy.
        FrameRect margins{0, 0, OB_AUTO_PANEL_WIDTH, measure.height};
        Coord2f occupied{};
        for (int32_t code : {OB_AUTO_PANEL_CHILD_CAMERA, OB_AUTO_PANEL_CHILD_HIDE_UI})
            FrameMeasureInMargins(FrameGetChild(m_frameId, code),
                                  FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, &margins,
                                  &occupied, nullptr);
        *measure.size = Coord2f{OB_AUTO_PANEL_WIDTH, occupied.y};
    }
};

}  // namespace

uintptr_t ObserveAutoProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Class creation names the base procedure and returns here without going through the instance
    // template.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlDefProc;
        return 0;
    }
    return UiCtlInstanceProc<CObserveAuto>(hdr, data, result);
}
