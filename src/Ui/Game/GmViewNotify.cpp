/*
 * Turns notifications from some of the game view's children into actions on other parts of the
 * view: dialogs, the walk, the compass, the party window. GmViewChildTableNotify first sorts by
 * child code for the fixed children, then tests dialogs by code and notification id together. Its
 * result tells the caller whether the notification was taken. GmViewProximityShow and
 * GmViewOnGamepadActive stand apart from that path and make or destroy the proximity list as the
 * gamepad comes and goes. Nothing is stored here: each call looks its frames up again, and most
 * steps are skipped when a frame is gone.
 */
#include "Ui/Game/GmViewNotify.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrNonclient.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Net/Cli/GcPlatform.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Controls/GmCtlVirtualJoystick.h"
#include "Ui/Game/GmMissionStatus.h"
#include "Ui/Game/GmProximityInteraction.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Game/Inventory/Inv.h"
#include "Ui/Game/Map/GmMapWindow.h"
#include "Ui/Game/Party/PtFrame.h"

namespace {

// Dialog numbers, not child codes: FromDialog adds GM_VIEW_CHILD_DIALOG_FIRST, so dialog 43
// notifies as that base plus 43.
enum : uint32_t {
    DLG_DECK_BUILDER = 10,
    DLG_MAP_WINDOW = 23,
    DLG_PARTY_BATTLE = 27,
    DLG_SELECT_MISSION = 43,
};
constexpr uint32_t NOTIFY_ACTIVATE = 7;
constexpr uint32_t NOTIFY_CONFIRM = 12;
constexpr uint32_t MOBILE_PAGE_PARTY = 5;
constexpr uint32_t PROXIMITY_TITLE = 79569;

// By child code: a dialog going away is no longer found as the view's child.
bool FromDialog(const FrameNotifyMsg& notify, uint32_t dialog) {
    return notify.childCode == GM_VIEW_CHILD_DIALOG_FIRST + static_cast<int32_t>(dialog);
}

// Outside leader mode nothing happens. Within it only the leader gets the dialog, but the mission
// status, if there is one, is told for leader and member alike.
void PartyLeaderActivated(FrameId view) {
    if (!PartyCliIsLeaderModeOn())
        return;
    if (PartyCliIsLeader())
        GmViewDialogShow(view, DLG_PARTY_BATTLE, true, nullptr);
    if (const FrameId status = FrameGetChild(view, GM_VIEW_CHILD_MISSION_STATUS))
        FrameSendMsg(status, GM_MISSION_STATUS_MSG_LOCKED, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
}

// A move closes the NPC dialogs even when it carries no value; the walk changes only when there is
// one.
void StickNotify(FrameId view, const FrameNotifyMsg& notify) {
    if (notify.notifyId == GM_JOYSTICK_NOTIFY_MOVE) {
        GmViewCloseNpcDialogs(view);
        if (const auto* value = static_cast<const GmCtlVirtualJoystickValue*>(notify.data))
            GmWalkSetStick(value->output);
    } else if (notify.notifyId == GM_JOYSTICK_NOTIFY_HELD) {
        // A stick let go stops the walk; one taken up waits for its first move.
        const auto* held = static_cast<const uint32_t*>(notify.data);
        // A missing record counts as a stick let go, so the walk stops rather than keeping its
        // last direction.
        if (!held || !*held)
            GmWalkSetStick({0.0f, 0.0f});
    }
}

}  // namespace

bool GmViewChildTableNotify(FrameId view, const FrameNotifyMsg& notify) {
    // These children's notifications are all claimed, also the ids nothing is done for. The dialog
    // tests below claim only the ids they name and leave the rest to the caller.
    switch (notify.childCode) {
        case GM_VIEW_CHILD_PARTY_LEADER:
            if (notify.notifyId == NOTIFY_ACTIVATE)
                PartyLeaderActivated(view);
            return true;
        case GM_VIEW_CHILD_JOYSTICK: StickNotify(view, notify); return true;
        case GM_VIEW_CHILD_LEVEL_PROGRESS:
            if (notify.notifyId == NOTIFY_ACTIVATE)
                GmViewDialogShow(view, DLG_DECK_BUILDER, true, nullptr);
            return true;
        case GM_VIEW_CHILD_MOBILE_CONTROL:
            if (notify.notifyId == NOTIFY_ACTIVATE)
                GmViewMobileMenuShow(view, true, MOBILE_PAGE_PARTY);
            return true;
        case GM_VIEW_CHILD_TRAVEL_QUESTION:
            if (notify.notifyId == NOTIFY_CONFIRM)
                FrameBroadcast(UI_MSG_TRAVEL_OWN_MAP, nullptr, nullptr);
            return true;
        default: break;
    }
    if (FromDialog(notify, DLG_INVENTORY) && notify.notifyId == INV_NOTIFY_CLOSE_AGGREGATE) {
        // Closing the aggregate also forgets that it was open, whether or not it still is.
        GmViewDialogShow(view, DLG_INV_AGGREGATE, false, nullptr);
        return true;
    }
    // While the aggregate inventory is open the inventory shows only its equipment pack; a
    // handheld's inventory lives inside the aggregate and goes with it.
    if (FromDialog(notify, DLG_INV_AGGREGATE) &&
        (notify.notifyId == FRAME_NOTIFY_CREATED || notify.notifyId == FRAME_NOTIFY_DESTROYING)) {
        const FrameId inventory = DialogGetFrame(view, DLG_INVENTORY);
        // With no inventory open there is nothing to adjust, yet the notification still counts as
        // answered.
        if (!inventory)
            return true;
        if (notify.notifyId == FRAME_NOTIFY_CREATED)
            FrameSendMsg(inventory, INV_MSG_SHOW_EQUIPMENT_PACK, nullptr, nullptr);
        else if (GcPlatformIsHandheld())
            FrameDestroy(inventory);
        else
            FrameSendMsg(inventory, INV_MSG_RESTORE_PAGE, nullptr, nullptr);
        return true;
    }
    if (FromDialog(notify, DLG_MAP_WINDOW) && notify.notifyId == GM_MAP_NOTIFY_DROP) {
        const FrameId compass = FrameGetChild(view, GM_VIEW_CHILD_COMPASS);
        // The drop's data goes to the compass unchanged; without a compass or a point the drop is
        // claimed and does nothing.
        if (compass && notify.data)
            FrameSendMsg(compass, COMPASS_MSG_PLACE_FLAG_AT_POINT, notify.data, nullptr);
        return true;
    }
    // The choice of mission closed: the party window may enter again.
    if (FromDialog(notify, DLG_SELECT_MISSION) && notify.notifyId == FRAME_NOTIFY_DESTROYING) {
        // The null payload undoes the 1 that GmViewPartyShow sends to a party window made while
        // this dialog is open.
        if (const FrameId party = FrameGetChild(view, CONTROL_PARTY_MAIN))
            FrameSendMsg(party, PT_FRAME_MSG_BUSY, nullptr, nullptr);
        return true;
    }
    return false;
}

void GmViewProximityShow(FrameId view, bool applyForm) {
    // Keeps a repeated call from making a second list under the same child code.
    if (!FrameGetChild(view, GM_VIEW_CHILD_PROXIMITY)) {
        const FrameId list = FrameCreate(view, 0, GM_VIEW_CHILD_PROXIMITY, GmProximityListProc, nullptr,
                                         GmViewIsMobileHud() ? nullptr : u"ProximityInteractions");
        FrameSetTitle(list, TextEncodeId(PROXIMITY_TITLE));
    }
    // Stands outside the creation test, so the form is applied even when the list was already
    // there.
    if (applyForm)
        FrameApplyForm(view, u"GmView");
}

void GmViewOnGamepadActive(FrameId view, bool active) {
    if (active) {
        GmViewProximityShow(view, true);
        return;
    }
    if (const FrameId list = FrameGetChild(view, GM_VIEW_CHILD_PROXIMITY))
        FrameDestroy(list);
    // Runs even when no list was shown, so the tracker is emptied whenever the gamepad goes idle.
    GmProximityTrackerClear();
}
