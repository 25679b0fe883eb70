// The deck builder, floating dialog 10 of the game view: whose bar is edited (the posse
// roster), the secondary profession, the template menu, the attribute panel and the skill
// chooser. The chooser shows either the skills the agent may equip above the agent's bar
// (list mode) or the eight skills of the bar with their descriptions; skills are equipped
// by dragging them from the list onto the bar, and a skill dragged from a bar onto the
// window in an outpost leaves the bar. While the window is open the deck-builder buttons of
// the skill bars are darkened.
// Policies: the window changes nothing itself: professions, bars and skills change through
// the character client and come back as UI messages. Each agent's list selection outlives
// the window in the head of the game-UI context. Server data that breaks the window's rules
// (an agent whose secondary profession equals its primary) is shown as safely as it can be
// and logged.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

#include <cstdint>

enum : uint32_t {
    PREF_FLAG_DECK_BUILDER_ATTRIBUTES_OPEN = 11,
    PREF_FLAG_DECK_BUILDER_SKILL_LIST = 12,
};

// Children of the window.
enum : int32_t {
    DECK_CHILD_ATTRIB_PANEL = 0,
    DECK_CHILD_PROFESSIONS = 1,
    DECK_CHILD_SEPARATOR = 2,
    DECK_CHILD_LABEL = 3,
    DECK_CHILD_ROSTER = 4,
    DECK_CHILD_CHOOSER = 5,
    DECK_CHILD_TEMPLATES = 6,
};
// Children of the attribute panel.
enum : int32_t {
    DECK_ATTRIB_CHILD_LIST = 0,
    DECK_ATTRIB_CHILD_HEADER = 1,
};
// Children of the chooser.
enum : int32_t {
    DECK_CHOOSER_CHILD_TOGGLE = 0,
    DECK_CHOOSER_CHILD_VIEW = 1,
    DECK_CHOOSER_CHILD_BAR = 2,
    DECK_CHOOSER_CHILD_LIST = 3,
    DECK_CHOOSER_CHILD_EMPTY = 4,
    DECK_CHOOSER_CHILD_NOTICE = 5,
};
// Children of the description panel: the images 0..7 and their texts 8..15.
inline constexpr int32_t DECK_DESCRIPTION_CHILD_TEXT_FIRST = 8;

// Control message of the attribute panel, the chooser and the description panel.
inline constexpr uint32_t DECK_MSG_SET_AGENT = 84;  // data: the agent itself

// The filter record of a chooser's list: the deck seed (0: no sealed deck), the count, the
// five card flags, and a word that lifts the profession filter.
struct DeckFilter {
    uint32_t seed;
    uint32_t count;
    uint32_t flag[5];
    uint32_t unfiltered;
};
static_assert(sizeof(DeckFilter) == 32);

uintptr_t DeckBuilderProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmDeckBuilderAttribPanelProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmDeckBuilderChooserProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmDeckBuilderDescriptionProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmDeckBuilderToggleProc(const FrameMsgHdr* hdr, void* data, void* result);

// The word of the game-UI context's head that keeps the agent's list selection: 0 for the
// player's character, 1..7 for the first seven active heroes; null for any other agent.
uint32_t* GmDeckBuilderGetListStateSlot(uint32_t agent);
// The chooser's fill of its list (also run on the UI messages that change what it holds).
void GmDeckBuilderFillSkillList(FrameId chooser);
// The shown skill a skill stands for on this map (a linked skill on maps that show them).
uint32_t GmDeckBuilderSubstitute(uint32_t skill);
