#include "Ui/Game/GmViewParty.h"

#include "Base/Rtl/Log.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmSelectMission.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Party/PtFrame.h"
#include "Ui/Game/Party/PtObserve.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t PARTY_STYLES = 0x20;
constexpr uint32_t DLG_SELECT_MISSION = 43;
constexpr uint32_t PARTY_GAMEPAD_FLAGS = 64;
// The question dialog's answer: the action the player agreed to.
constexpr uint32_t QUESTION_NOTIFY_ANSWER = 7;
// While observing: whether the party window is shown.
constexpr uint32_t PREF_FLAG_PARTY_OBSERVING = 36;

uint32_t SpawnedFrames(FrameId view) {
    uint32_t count = 0;
    for (FrameId child = FrameGetRelative(view, FRAME_RELATION_CHILD_FIRST, 0); child;
         child = FrameGetRelative(view, FRAME_RELATION_CHILD_NEXT, child))
        count += FrameGetChildCode(child) == CONTROL_PARTY_SPAWNED && !FrameIsDestroying(child);
    return count;
}

bool PartyHidden() {
    return (GmViewGetHideByte(CONTROL_PARTY_MAIN) & (1u << GM_VIEW_HIDE_REQUEST)) != 0;
}

// Observer mode: a party frame closes. A spawned one goes; the party window only hides.
// With nothing of the party left on screen the choice to show it is forgotten.
void ObserverClose(FrameId view, const FrameNotifyMsg& notify) {
    if (notify.childCode == CONTROL_PARTY_SPAWNED)
        FrameDestroy(notify.frameId);
    else
        GmViewChildShow(view, CONTROL_PARTY_MAIN, false, GM_VIEW_HIDE_REQUEST);
    if (SpawnedFrames(view) == 0 && PartyHidden())
        UiGetOps()->prefSetFlag(PREF_FLAG_PARTY_OBSERVING, 0);
}

// An observed game offers a party frame per team: the party window counts while shown.
void Spawn(FrameId view, const FrameNotifyMsg& notify) {
    const auto* record = static_cast<const PtObserveRecord*>(notify.data);
    if (!record)
        return;
    const FrameId party = FrameGetChild(view, CONTROL_PARTY_MAIN);
    const uint32_t open = SpawnedFrames(view) + (party && FrameIsShown(party) ? 1 : 0);
    if (open >= MissionCliTeamGetCount())
        return;
    // The record's rectangle is the overview button's, in the switch's units.
    FrameId from = notify.frameId;
    if (const FrameId panel = FrameGetChild(notify.frameId, PT_FRAME_CHILD_OBSERVE))
        if (const FrameId sw = FrameGetChild(panel, PT_OBSERVE_CHILD_SWITCH))
            from = sw;
    Coord2f centre{};
    FrameMapPoint(&centre, from,
                  Coord2f{(record->left + record->right) * 0.5f, (record->top + record->bottom) * 0.5f}, view);
    Coord2f size{};
    FrameGetPlacement(notify.frameId, nullptr, &size, nullptr, nullptr);
    const FrameId spawned = FrameCreate(view, PARTY_STYLES, CONTROL_PARTY_SPAWNED, PtFrameProc, nullptr, nullptr);
    FrameSendMsg(spawned, PT_FRAME_MSG_SHOW_PARTY, const_cast<PtObserveRecord*>(record), nullptr);
    FrameSetDefSize(spawned, static_cast<uint32_t>(size.x), static_cast<uint32_t>(size.y));
    FrameSetRect(spawned, Coord2f{centre.x - size.x * 0.5f, centre.y - size.y * 0.5f}, size);
}

// The party to show: while observing, the observed game must have a team.
bool HasPartyToShow() {
    return MissionCliIsObserver() ? MissionCliGetMap() == MISSION_MAP_GAME && MissionCliTeamGetCount() > 0
                                  : PartyCliGetPlayerParty() != 0;
}

}  // namespace

void GmViewPartyShow(FrameId view, bool show) {
    const FrameId existing = FrameGetChild(view, CONTROL_PARTY_MAIN);
    if (!show) {
        if (existing)
            FrameDestroy(existing);
        return;
    }
    if (!HasPartyToShow())
        return;
    if (existing) {
        FrameShow(existing, GmViewGetHideByte(CONTROL_PARTY_MAIN) == 0);
        return;
    }
    const FrameId party = FrameCreate(view, PARTY_STYLES, CONTROL_PARTY_MAIN, PtFrameProc, nullptr, u"Party");
    FrameSetGamepadFlags(party, PARTY_GAMEPAD_FLAGS, 0);
    if (GmViewGetHideByte(CONTROL_PARTY_MAIN))
        FrameShow(party, false);
    if (DialogGetFrame(view, DLG_SELECT_MISSION))
        FrameSendMsg(party, PT_FRAME_MSG_BUSY, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
    FrameApplyForm(view, u"GmView-Party");
    // Where the player put it last, its height left to its content.
    GmViewDialogPlace(party, true, false, GM_DIALOG_PREF_PARTY);
    PtResizeWindow(party);
}

void GmViewPartyToggle(FrameId view) {
    const FrameId existing = FrameGetChild(view, CONTROL_PARTY_MAIN);
    if (!MissionCliIsObserver()) {
        if (MissionCliGetMap() == MISSION_MAP_GAME)
            GmViewPartyShow(view, !existing);
        else if (existing)
            FrameActivatePopup(existing);
        return;
    }
    const bool show = PartyHidden();
    GmViewChildShow(view, CONTROL_PARTY_MAIN, show, GM_VIEW_HIDE_REQUEST);
    UiGetOps()->prefSetFlag(PREF_FLAG_PARTY_OBSERVING, show ? 1 : 0);
    for (FrameId child = FrameGetRelative(view, FRAME_RELATION_CHILD_FIRST, 0); child;
         child = FrameGetRelative(view, FRAME_RELATION_CHILD_NEXT, child))
        if (FrameGetChildCode(child) == CONTROL_PARTY_SPAWNED)
            FrameShow(child, show);
    if (show && !existing)
        GmViewPartyShow(view, true);
}

bool GmViewPartyNotify(FrameId view, const FrameNotifyMsg& notify) {
    const FrameId party = FrameGetChild(view, CONTROL_PARTY_MAIN);
    if ((notify.childCode == CONTROL_PARTY_MAIN || notify.childCode == CONTROL_PARTY_SPAWNED) &&
        notify.notifyId == PT_FRAME_NOTIFY_CLOSE) {
        if (MissionCliIsObserver())
            ObserverClose(view, notify);
        return true;
    }
    if ((notify.childCode == CONTROL_PARTY_MAIN || notify.childCode == CONTROL_PARTY_SPAWNED) &&
        notify.notifyId == PT_FRAME_NOTIFY_SWITCH) {
        Spawn(view, notify);
        return true;
    }
    if (notify.childCode == CONTROL_PARTY_MAIN) {
        // The question goes to the player; the answer comes back from the dialog.
        if (notify.notifyId == PT_FRAME_NOTIFY_CONFIRM && notify.data)
            GmViewDialogShow(view, DLG_PARTY_CONTEXT_MENU, true, notify.data);
        // The missions and foes to choose from come from the server: a choice without a
        // usable map or foe is not offered.
        // The party window passes the party module's list pair: the maps, then the foe
        // options as {value, name text, description text}.
        const auto* lists = static_cast<const UiMsgPartyLists*>(notify.data);
        if (notify.notifyId == PT_FRAME_NOTIFY_PROMPT && lists && lists->lists) {
            GmSelectMissionParam choices;
            for (uint32_t map : lists->lists->values)
                choices.missions.Append(map);
            for (const PartyCliTriple& foe : lists->lists->triples)
                choices.foes.Append(GmFoeOption{foe.word[0], foe.word[1], foe.word[2]});
            if (GmSelectMissionUsable(choices) && choices.foes.Count())
                GmViewDialogShow(view, DLG_SELECT_MISSION, true, &choices);
            else
                LogMsgAnsi(LOG_TYPE_ERROR, "GmView: a mission choice without a usable map or foe opens nothing");
        }
        return true;
    }
    if (const FrameId choice = DialogGetFrame(view, DLG_SELECT_MISSION);
        choice && notify.frameId == choice && notify.notifyId == GM_SELECT_MISSION_NOTIFY_CHOSEN) {
        if (party && notify.data)
            FrameSendMsg(party, PT_FRAME_MSG_ENTER, notify.data, nullptr);
        return true;
    }
    const FrameId question = DialogGetFrame(view, DLG_PARTY_CONTEXT_MENU);
    if (!question || notify.frameId != question || notify.notifyId != QUESTION_NOTIFY_ANSWER)
        return false;
    const auto* action = static_cast<const PtConfirmedAction*>(notify.data);
    if (action && action->kind && action->value) {
        if (party)
            FrameSendMsg(party, PT_FRAME_MSG_CONFIRMED, const_cast<PtConfirmedAction*>(action), nullptr);
        GmViewDialogShow(view, DLG_PARTY_CONTEXT_MENU, false, nullptr);
    }
    return true;
}
