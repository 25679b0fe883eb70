#include "Ui/Game/GmViewKeys.h"

#include <cstdint>
#include <iterator>

#include "AgentView/AvSelect.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmStartMenu.h"
#include "Ui/Game/GmStartMenuBase.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewLoop.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/GmViewWorld.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t WORLD_MAP_COVERING = 2;
constexpr uint32_t MODIFIER_CTRL = 0x2, MODIFIER_SHIFT = 0x4;
// The weapon bar's messages: show a set, step to the next (1) or previous (0) set.
constexpr uint32_t WEAPON_BAR_MSG_SET = 84, WEAPON_BAR_MSG_STEP = 85;
constexpr uint32_t PARTY_WINDOW_MSG_TOGGLE = 84;

// A key action and the span of actions that follow it, for the registration lists.
struct KeySpan {
    uint32_t first, last;
};
// Keys of a player who plays (not while observing).
constexpr KeySpan kPlayingKeys[] = {
    {175, 175}, {204, 204}, {129, 132}, {178, 181}, {205, 205}, {134, 134}, {316, 316}, {315, 315},
    {143, 143}, {138, 138}, {139, 139}, {194, 194}, {253, 253}, {142, 142}, {202, 202}, {203, 203},
    {184, 184}, {301, 301}, {164, 171}, {229, 236}, {237, 244}, {245, 252}, {262, 269}, {270, 277},
    {278, 285}, {286, 293},
};
// Keys of every mode.
constexpr KeySpan kCommonKeys[] = {
    {128, 128}, {302, 302}, {176, 176}, {206, 206}, {207, 207}, {133, 133}, {317, 317}, {310, 310},
    {140, 140}, {185, 185}, {186, 186}, {228, 228}, {194, 194}, {191, 191}, {189, 189}, {182, 182},
    {189, 189}, {309, 309}, {303, 303}, {209, 213}, {144, 144}, {208, 208}, {218, 218}, {136, 136},
    {190, 190}, {161, 161}, {137, 137}, {148, 148}, {304, 304}, {150, 157}, {198, 201}, {147, 147},
    {188, 188}, {195, 195}, {149, 149}, {227, 227}, {158, 158}, {196, 196}, {197, 197}, {159, 159},
    {160, 160}, {300, 300}, {305, 305}, {306, 306}, {214, 217}, {258, 261}, {219, 219}, {220, 222},
    {294, 297}, {223, 226}, {254, 257},
};

// Key actions that toggle a floating dialog (or its mobile-menu page on the mobile HUD).
struct DialogKey {
    uint32_t key, dialog;
};
constexpr DialogKey kDialogKeys[] = {
    {138, 8},  {139, 17}, {310, 17}, {142, 40}, {143, 10}, {182, 23},
    {185, 13}, {186, 14}, {189, 42}, {228, 16}, {253, 29},
};

bool Observing() {
    return MissionCliIsObserver();
}
bool FreeFlight() {
    return GmCamGetRequest(GMCAM_REQUEST_FREE_FLIGHT) != 0;
}
uint32_t& Flags() {
    return *GmViewLoopGet()->flags;
}
bool WorldMapCovers(FrameId view) {
    const FrameId map = FrameGetChild(view, GM_VIEW_CHILD_WORLD_MAP);
    return map && FrameGetUserData(map) == WORLD_MAP_COVERING;
}

void Register(FrameId view, const KeySpan* spans, size_t count) {
    for (size_t i = 0; i < count; ++i)
        for (uint32_t key = spans[i].first; key <= spans[i].last; ++key)
            FrameRegisterHotkey(view, key, FRAME_HOTKEY_ANY_MODIFIERS);
}

// A key bound to start-menu items none of which can be chosen now is dropped.
bool StartMenuBlocks(uint32_t key) {
    uint32_t index = 0;
    bool bound = false;
    for (uint32_t item = GmStartMenuEnumItemsForKeyAction(key, &index); item < START_MENU_ITEM_COUNT;
         item = GmStartMenuEnumItemsForKeyAction(key, &index)) {
        if (GmStartMenuIsItemAvailable(item))
            return false;
        bound = true;
    }
    return bound;
}

// A held display key shows the opposite of its preference until it is released.
void SetDisplayFlag(uint32_t flag, uint32_t pref, bool held) {
    const bool on = (UiGetOps()->prefFlag(pref) != 0) != held;
    Flags() = on ? (Flags() | flag) : (Flags() & ~flag);
    if (GmViewGetOps()->avUpdateDisplayMask)
        GmViewGetOps()->avUpdateDisplayMask();
}

// The way out: a manual target is cleared, else a carried thing dropped, else the open
// dialogs closed, else the current action cancelled.
void Escape(FrameId view) {
    if (AvSelectGetManualTarget()) {
        AvSelectSetTarget(0);
        return;
    }
    if (CharCliGetOwnAttachedId()) {
        CharCliRemoveAttached();
        return;
    }
    if (!GmViewCloseDialogs(view, true))
        GmViewCancelAction(view);
}

void SendToChild(FrameId view, int32_t childCode, uint32_t msgId, uintptr_t value) {
    if (const FrameId child = FrameGetChild(view, childCode))
        FrameSendMsg(child, msgId, reinterpret_cast<void*>(value), nullptr);
}

// The camera looks at the manual target, or else at the automatic one, which becomes the
// target.
void LookAtTarget() {
    uint32_t agent = AvSelectGetManualTarget();
    if (!agent) {
        agent = AvSelectGetAutoTarget();
        if (agent)
            AvSelectSetTarget(agent);
    }
    GmCamSetLookAtAgent(agent);
}

void OnAction(FrameId view, const FrameKeyMsg& key) {
    for (const DialogKey& d : kDialogKeys)
        if (d.key == key.key) {
            GmViewDialogToggle(view, d.dialog, nullptr);
            return;
        }
    const bool shift = (key.modifiers & MODIFIER_SHIFT) != 0;
    if (key.key >= GM_VIEW_KEY_WEAPON_SET_FIRST && key.key < GM_VIEW_KEY_WEAPON_SET_FIRST + 4) {
        SendToChild(view, GM_VIEW_CHILD_WEAPON_BAR, WEAPON_BAR_MSG_SET, key.key - GM_VIEW_KEY_WEAPON_SET_FIRST);
        return;
    }
    if (key.key >= GM_VIEW_KEY_SKILL_FIRST && key.key < GM_VIEW_KEY_SKILL_FIRST + 8) {
        GmSkUseHotkey(CharCliAgentGetControlled(), key.key - GM_VIEW_KEY_SKILL_FIRST);
        return;
    }
    switch (key.key) {
        case GM_VIEW_KEY_WEAPON_CYCLE: SendToChild(view, GM_VIEW_CHILD_WEAPON_BAR, WEAPON_BAR_MSG_STEP, shift ? 0 : 1); break;
        case GM_VIEW_KEY_WEAPON_NEXT: SendToChild(view, GM_VIEW_CHILD_WEAPON_BAR, WEAPON_BAR_MSG_STEP, 1); break;
        case GM_VIEW_KEY_WEAPON_PREVIOUS: SendToChild(view, GM_VIEW_CHILD_WEAPON_BAR, WEAPON_BAR_MSG_STEP, 0); break;
        case GM_VIEW_KEY_CHAT:
            // With Ctrl the key whispers to the targeted player, which comes with the party
            // and player lookups.
            if (!(key.modifiers & MODIFIER_CTRL)) {
                SendToChild(view, GM_VIEW_CHILD_CHAT, GM_CHAT_MSG_OPEN_QUICK, 0);
                SendToChild(view, GM_VIEW_CHILD_CHAT, GM_CHAT_MSG_FOCUS, 0);
            }
            break;
        case GM_VIEW_KEY_DROP_CARRIED: CharCliRemoveAttached(); break;
        case GM_VIEW_KEY_LOOK_AT_TARGET: LookAtTarget(); break;
        case GM_VIEW_KEY_START_MENU:
            if (const FrameId bar = FrameGetChild(view, GM_VIEW_CHILD_START_MENU_BAR))
                GmStartMenuToggle(bar);
            break;
        case GM_VIEW_KEY_PARTY_WINDOW:
            if (!GmViewGetHideByte(CONTROL_PARTY_MAIN))
                SendToChild(view, CONTROL_PARTY_MAIN, PARTY_WINDOW_MSG_TOGGLE, 0);
            break;
        case GM_VIEW_KEY_ACT_ON_TARGET: GmViewActOnAgent(AvSelectGetTarget(), 0, 0); break;
        case GM_VIEW_KEY_CLOSE_DIALOGS: GmViewCloseDialogs(view, false); break;
        case GM_VIEW_KEY_DISPLAY_89: SetDisplayFlag(GM_VIEW_FLAG_PREF_89, PREF_FLAG_VIEW_DISPLAY_89, true); break;
        case GM_VIEW_KEY_DISPLAY_90: SetDisplayFlag(GM_VIEW_FLAG_PREF_90, PREF_FLAG_VIEW_DISPLAY_90, true); break;
        case GM_VIEW_KEY_REVERSE_VIEW: GmCamSetReverseView(true); break;
        case CONST_KEY_ACTION_CANCEL: GmViewCancelAction(view); break;
        case GM_VIEW_KEY_FREE_LOOK: GmCamSetFreeLook(true); break;
        case GM_VIEW_KEY_ZOOM_IN: GmCamZoom(1.0f); break;
        case GM_VIEW_KEY_ZOOM_OUT: GmCamZoom(-1.0f); break;
        case GM_VIEW_KEY_CALL_MODIFIER: Flags() |= GM_VIEW_FLAG_CALL_MODIFIER; break;
        case GM_VIEW_KEY_CLEAR_TARGET: AvSelectSetTarget(0); break;
        case GM_VIEW_KEY_ESCAPE: Escape(view); break;
        default: break;
    }
}

}  // namespace

void GmViewRegisterHotkeys(FrameId view) {
    if (!Observing()) {
        Register(view, kPlayingKeys, std::size(kPlayingKeys));
        GmWalkRegisterKeys(view);
    }
    Register(view, kCommonKeys, std::size(kCommonKeys));
    if (FreeFlight())
        GmCamFreeFlightRegisterKeys(view);
}

void GmViewOnKeyDown(FrameId view, const FrameKeyMsg& key) {
    bool handled = false;
    if (FreeFlight()) {
        GmCamFreeFlightKeyDown(key.key, &handled);
        if (handled)
            return;
    }
    if (CiCliIsRunning() || StartMenuBlocks(key.key))
        return;
    if (WorldMapCovers(view) && key.key != GM_VIEW_KEY_ESCAPE && key.key != GM_VIEW_KEY_WORLD_MAP)
        return;
    if (!Observing() && !FreeFlight()) {
        GmWalkKeyDown(key.key, &handled);
        if (handled) {
            GmViewCloseNpcDialogs(view);
            return;
        }
    }
    OnAction(view, key);
}

void GmViewOnKeyUp(FrameId, const FrameKeyMsg& key) {
    switch (key.key) {
        case GM_VIEW_KEY_DISPLAY_89: SetDisplayFlag(GM_VIEW_FLAG_PREF_89, PREF_FLAG_VIEW_DISPLAY_89, false); break;
        case GM_VIEW_KEY_DISPLAY_90: SetDisplayFlag(GM_VIEW_FLAG_PREF_90, PREF_FLAG_VIEW_DISPLAY_90, false); break;
        case GM_VIEW_KEY_REVERSE_VIEW: GmCamSetReverseView(false); break;
        case GM_VIEW_KEY_FREE_LOOK: GmCamSetFreeLook(false); break;
        case GM_VIEW_KEY_CALL_MODIFIER: Flags() &= ~GM_VIEW_FLAG_CALL_MODIFIER; break;
        default: break;
    }
    bool handled = false;
    GmCamFreeFlightKeyUp(key.key, &handled);
    if (!Observing())
        GmWalkKeyUp(key.key, &handled);
}
