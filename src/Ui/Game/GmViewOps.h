// What the game view asks of neighbours whose calls have effects of their own (the camera,
// walking, the agent views' settings, the chat module, sounds, the help guide). The program's
// own table calls them; an entry left null (listed with its reason in tools/check-default-ops)
// has nothing to do in this program, and its step is skipped. Tests swap in a table that
// records the calls.
#pragma once

#include <cstdint>
#include <vector>

struct GmViewOps {
    // The chat module: the player entered (true) or left (false) a map.
    void (*chatGameEntered)(bool entered);
    // A chat line of a channel from a coded text.
    void (*chatAddCoded)(uint32_t channel, const char16_t* coded);
    // The agent views: preference flags 57 and 58 with the gamepad state; whether the map
    // is a game map with preference flag 102 on; preference flag 17; the pick mask; all
    // views hidden; the display mask recomputed.
    void (*avSetInputPrefs)(uint32_t flag57, uint32_t flag58, bool gamepadActive);
    void (*avSetGameMapHighlight)(bool on);
    void (*avSetPref17)(uint32_t value);
    void (*avSetPickMask)(uint32_t mask);
    bool (*avHiddenByFrames)();
    void (*avHideAll)();
    void (*avUpdateDisplayMask)();
    // The agents of a view enumeration mask, and whether an agent is valid.
    void (*avEnumAgents)(uint32_t mask, std::vector<uint32_t>* agents);
    bool (*agentValid)(uint32_t agentId);
    // Caches and overlays.
    void (*iconCacheReset)();
    void (*partyNameTagsReset)();
    void (*agentTextShutdown)();
    void (*iconCachesRelease)();
    // The camera: aimed at the view agent, reset, a request on or off, an option's value,
    // preference flag 22.
    void (*camAimAtViewAgent)();
    void (*camReset)();
    void (*camSetRequest)(uint32_t request, bool on);
    void (*camSetOption)(uint32_t option, uint32_t value);
    void (*camSetPref22)(uint32_t value);
    // The character client: the observer's follow option (preference flag 24) is off.
    void (*charObserveFollowOff)();
    // Walking: the player who walks, reset, preference flag 66, a stop (a point move was
    // ordered elsewhere).
    void (*walkSetPlayer)(uint32_t playerId);
    void (*walkReset)();
    void (*walkSetPref66)(uint32_t value);
    void (*walkStop)();
    void (*skillControlsReset)();
    // Floating dialogs remembered as visible are reopened; the view's hot keys.
    void (*dialogsReopen)(uint32_t view);
    void (*registerHotkeys)(uint32_t view);
    // The map-name banner, the help guide's note of the mission.
    void (*mapBanner)(uint32_t view, uint32_t mapId);
    void (*helpGuideNoteMission)(uint32_t mapId);
    // The coded text of the outpost's state of a kind (0..2), null when it has none.
    const char16_t* (*outpostStateText)(uint32_t kind);
    // The end: a sound by file id and flags; the proximity interactions cleared.
    void (*playSound)(uint32_t fileId, uint32_t flags);
    void (*proximityClear)();
    // Post-processing: whether it is on, its fades, its tint (an ARGB colour) and its two
    // target sets.
    bool (*postProcIsEnabled)();
    void (*postProcFadeIn)(float seconds);
    void (*postProcFadeOut)(float seconds);
    void (*postProcSetTint)(float strength, const uint32_t* colour, float saturation);
    void (*postProcSetTargetPair)(float a, float b);
    void (*postProcSetTargetTriple)(float amplitude, float frequency, float speed);
    // A character's player (0: none) and allegiance.
    uint32_t (*charPlayer)(uint32_t agent);
    uint32_t (*charAllegiance)(uint32_t agent);
    // The agent views shown again one level; the map-name banner hidden.
    void (*avShowAll)();
    void (*mapBannerHide)();
};

const GmViewOps* GmViewGetOps();
// Replaces the table (null restores the program's own).
void GmViewSetOps(const GmViewOps* ops);
