// The effect monitor: a grid of square icons, one per effect lying on an agent (skill
// effects, its morale) or, as an upkeep monitor, one per buff the agent maintains on
// others. Icons follow the character client's buff messages, keep a sort group (mission,
// morale, counter, upkeeps, then skill effects by skill type) and are laid out from the
// screen corner the monitor is nearest; each plays an appear animation when it starts or
// moves. A timed effect dims its icon at its end and blinks faster as the end nears.
// The counter, morale and mission icons show pictures of image lists shared by their kind,
// made when a kind's first icon is (the skill overlays must exist by then).
// Policies: the icon's child code names its effect; ids from the server that do not fit a
// code are refused with a log line; flag preference 51 hides every icon's tooltip.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

enum : uint32_t {
    GM_EFFECT_STYLE_FILL = 0x1000,
    GM_EFFECT_STYLE_UPKEEP = 0x2000,
    GM_EFFECT_STYLE_COMPACT = 0x4000,
};

// Monitor control messages.
enum : uint32_t {
    GM_EFFECT_MSG_SET_AGENT = 84,      // data: the agent id itself
    GM_EFFECT_MSG_SET_ICON_SIZE = 85,  // data: const float*
};
// Icon control messages.
enum : uint32_t {
    GM_EFFECT_ICON_MSG_ACTIVATE = 84,
    GM_EFFECT_ICON_MSG_SET_LAYOUT_FLAGS = 85,  // data: the flags themselves
    GM_EFFECT_ICON_MSG_ADD_BUFF = 86,          // data: const CharBuffTarget*
};
// Notifications of an icon to its monitor.
enum : uint32_t {
    GM_EFFECT_NOTIFY_ACTIVATE = 7,
    GM_EFFECT_NOTIFY_DESTROY = 8,
};

// Child codes of icons.
enum : int32_t {
    CTL_EFFECT_MISSION = 1,
    CTL_EFFECT_COUNTER = 2,
    CTL_EFFECT_MORALE = 3,
    CTL_EFFECT_SKILL_FIRST = 4,
    CTL_EFFECT_SKILL_TERM = 0x1000004,
    CTL_EFFECT_UPKEEP_FIRST = 0x1000004,
    CTL_EFFECT_UPKEEP_TERM = 0x2000004,
};
// The side of an icon until the owner sets another (GM_EFFECT_MSG_SET_ICON_SIZE).
inline constexpr float GM_EFFECT_ICON_SIZE = 52;
inline constexpr uint32_t GM_EFFECT_GROUP_UNASSIGNED = 14;
inline constexpr uint32_t GM_EFFECT_SKILL_MISSION = 1912;

// Layout flags of a monitor.
enum : uint32_t {
    GM_EFFECT_LAYOUT_RIGHT = 1,     // its centre is at or right of the screen's middle
    GM_EFFECT_LAYOUT_TOP = 2,       // its centre is above the screen's middle
    GM_EFFECT_LAYOUT_VERTICAL = 4,  // higher than wide
};

// The icons' request to select an agent (UI_MSG_GAME_SELECT_AGENT).
struct GmUiSelectAgent {
    uint32_t flags;
    uint32_t agent;
};

// The sort group of an icon's code (skill type: of the skill effect's skill); 14 when a
// skill type has no group.
uint32_t GmEffectSortGroup(int32_t code, uint32_t skillType);
// When a timed effect of x seconds starts blinking.
float GmEffectBlinkStart(float seconds);
// The next blink time after one at blink of an effect of duration seconds.
float GmEffectBlinkNext(float blink, float duration);
// Icon positions of a w x h monitor with these layout flags: the icon side into *icon and
// count top-left corners into positions.
void GmEffectLayoutIcons(float width, float height, float iconSize, uint32_t layoutFlags, uint32_t count,
                         Coord2f* positions, float* icon);
// The size a monitor of n icons needs within the offered size (without the fill style).
Coord2f GmEffectMeasureIcons(float width, float height, float iconSize, uint32_t count);
// The morale icon's image index and text ("%+i%%") of a morale other than 100.
uint32_t GmEffectMoraleImage(uint32_t morale);
void GmEffectMoraleText(uint32_t morale, char16_t* out, uint32_t capacity);

// What an effect icon shows (fatal for another frame): its sort group, the image's
// opacity, the timer (seconds) and the number of buff instances.
struct GmEffectIconState {
    uint32_t group;
    float opacity;
    float total, elapsed, duration, blink;
    uint32_t instances;
    uint32_t level;
    uint32_t activations;  // appear animations started
};
void GmEffectGetIconState(FrameId icon, GmEffectIconState* out);

uintptr_t GmEffectProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmEffectSkillIconProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmEffectUpkeepIconProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmEffectMoraleIconProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmEffectCounterIconProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmEffectMissionIconProc(const FrameMsgHdr* hdr, void* data, void* result);

// The current map's mission (all three outputs required): whether it can be completed (a
// mission map), whether it earns medals, and whether the character has completed it.
void GmEffectGetMissionStatus(bool* canBeCompleted, bool* usesMedals, bool* isComplete);
// Whether the mission icon shows the mission as done: a counted mission while its first
// counter is not 0 is not; else a mission that cannot be completed or is complete is.
bool GmEffectIsMissionDone();
