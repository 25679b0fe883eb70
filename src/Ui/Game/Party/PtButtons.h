// The small buttons of the formation panel: the party buttons (remove the selected member,
// leave the party, open the party search), the invite button of the invite area, and the
// mission mode row with its two mode buttons. Each follows the party client's state when
// the party's UI messages say it changed; the requests go through the party client.
// Policies: the buttons keep only what the roster told them (the selection) and what they
// show; a selection that the rules no longer allow leaves the remove button disabled.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Party button types (create parameter of PtPartyButtonProc).
enum : uint32_t {
    PARTY_BUTTON_KICK = 0,
    PARTY_BUTTON_LEAVE = 1,
    PARTY_BUTTON_SEARCH = 3,
    PARTY_BUTTON_TYPES = 4,
};

// Control messages of the party and invite buttons.
enum : uint32_t {
    PT_BUTTON_MSG_SELECTION = 95,  // data: const PtSelection*, the roster's selection
    PT_BUTTON_MSG_PRESS = 96,
    PT_BUTTON_MSG_GET_TIP = 97,    // result: uintptr_t, the tooltip's text id now set
};
// Notifications of the party and invite buttons.
enum : uint32_t {
    PT_BUTTON_NOTIFY_PRESSED = 10,
    PT_BUTTON_NOTIFY_VISIBILITY = 11,
};
// The mode row's refresh.
inline constexpr uint32_t PT_MODE_ROW_MSG_REFRESH = 84;

uintptr_t PtPartyButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t PtInviteButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t PtModeRowProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the mode (0 normal, 1 alternative) as a word.
uintptr_t PtModeButtonProc(const FrameMsgHdr* hdr, void* data, void* result);

// The own player's flag menu icons (base: the toggle icon, which asks for the elements).
// Create parameter: the entry as a word; 0 is the menu button's own icon, which shows the
// player's flag now, 1 and 2 the menu's raise and lower entries.
uintptr_t PtPlayerFlagIconProc(const FrameMsgHdr* hdr, void* data, void* result);

// The image lists a flag menu icon draws from.
enum : uint32_t {
    PT_FLAG_LIST_NONE = 0,
    PT_FLAG_LIST_ICONS = 1,        // the party icons
    PT_FLAG_LIST_BACKGROUNDS = 2,  // the icon backgrounds
    PT_FLAG_LIST_HIGHLIGHT = 3,
};
struct PtFlagIconImage {
    uint32_t list;
    uint32_t index;
    bool operator==(const PtFlagIconImage&) const = default;
};
// What a flag menu icon draws for an element kind (1..5) of an entry, given the player's
// flag and whether the icon is enabled. A flag icon of an entry beyond 2 is fatal.
PtFlagIconImage PtPlayerFlagIconImage(uint32_t kind, uint32_t entry, bool flagSet, bool enabled);

// The image a mode button shows now: 1 for the party's current mode, else 2 when this client
// cannot switch (not leading, or the party locked), else 0; the alternative mode adds 3.
uint32_t PtModeButtonImage(uint32_t mode);
// The invite button's party icon: 6 enabled, 7 pressed, 8 disabled.
uint32_t PtInviteButtonImage(bool enabled, bool pressed);
