// The game-UI context: the one record of interface state that outlives the game view
// (a map change destroys and rebuilds the view and its windows, not this record), and the
// per-UI contexts of the window families that keep their own. It lives from the interface's
// start to its shutdown and is reset, not rebuilt, when another account signs in.
// Policies:
// - One context at a time: a second creation and a use before creation are fatal.
// - The per-UI contexts belong to their windows; each family hands its create, reset and
//   destroy operations in through one table (a family without one of them leaves that
//   entry null and is skipped), and they run in the fixed family order below.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

// The families with a per-UI context, in the order their contexts are made, reset and ended.
enum GmUiContextFamily : uint32_t {
    GM_UI_CONTEXT_AUTO_TOURN,
    GM_UI_CONTEXT_GUILD,
    GM_UI_CONTEXT_HELP_GUIDE,
    GM_UI_CONTEXT_OBSERVE_BROWSER,
    GM_UI_CONTEXT_FRIEND_NOTICES,
    GM_UI_CONTEXT_FAMILIES,
};

struct GmUiContextOps {
    void (*create[GM_UI_CONTEXT_FAMILIES])();
    void (*reset[GM_UI_CONTEXT_FAMILIES])();
    void (*destroy[GM_UI_CONTEXT_FAMILIES])();
    // The friend notices' further list, emptied after the contexts' resets.
    void (*friendNoticesClearList)();
};
// Replaces the table (null: the program's own families).
void GmContextSetUiOps(const GmUiContextOps* ops);

// One hero commander entry (Ui/Game/Hero/GmHeroCommander.h): the hero's place among the own
// heroes of the party (-1 until assigned), its agent commander dialog's slot 0..6, the hero.
struct GmHeroCommanderEntry {
    int32_t rosterIndex;
    uint32_t slot;
    uint32_t hero;
};

inline constexpr uint32_t GM_CONTEXT_HEAD_WORDS = 8;
inline constexpr uint32_t GM_CONTEXT_HERO_COMMANDER_ROOM = 7;
inline constexpr uint32_t GM_CONTEXT_HERO_COMMANDER_STEP = 21;
inline constexpr uint32_t GM_CONTEXT_PARTY_LIST_STEP = 128;
inline constexpr float GM_CONTEXT_MAP_ZOOM_DEFAULT = 1.0f;
inline constexpr uint32_t GM_CONTEXT_WORD_DEFAULT = 11;
inline constexpr uint32_t GM_PARTY_SEARCH_LISTS = 3;

struct GmContext {
    uint32_t head[GM_CONTEXT_HEAD_WORDS];  // the deck builder's per-agent state
    TArray<GmHeroCommanderEntry> heroCommanders{GM_CONTEXT_HERO_COMMANDER_STEP};  // sorted by hero
    uint32_t heroCommanderSlot[GM_CONTEXT_HERO_COMMANDER_ROOM];  // the hero in each slot, 0 free
    float worldMapZoom;  // kept within 1.0..3.5 by the map window
    uint32_t word11;
    // The party battle and party search windows' lists.
    TArray<uint16_t> partyBattleList{GM_CONTEXT_PARTY_LIST_STEP};
    TArray<uint16_t> partySearchList{GM_CONTEXT_PARTY_LIST_STEP};
    uint32_t partySearchTab;  // below GM_PARTY_SEARCH_LISTS
};

// At the interface's start: makes the record (fatal "!s_context" when one exists), then
// the per-UI contexts.
void GmContextCreate();
// At its shutdown: ends the per-UI contexts, then the record (nothing when none exists).
void GmContextDestroy();
// Another account signed in: resets the per-UI contexts, then the record.
void GmContextReset();
// The record (fatal "s_context" before creation).
GmContext* GmContextGet();
// Whether the context exists.
bool GmContextExists();
