// The game master's tools on the game view: physical keys pressed with exactly Ctrl+Shift
// that walk to mission points, toggle debug displays, open the developer dialogs, step the
// post-processing presets, send server commands and fly the camera; the examine mode that
// asks the server about the selected agent; and the chat log of skill events.
// Policies:
// - Only a game master (the mission client's player flags) gets any of it. The keys are
//   registered only for one, and every entry point checks again: the player flags come from
//   the server and may be cleared at any time, so a stale key or message is logged and
//   dropped, and examine mode ends, rather than acted on.
// - What the tools ask of the map, the models, walking and the agent module goes through
//   one table (GmViewGmSetOps), which the program fills whole; an entry a test's table
//   leaves null makes its key taken without effect.
// - Interactive thread only.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"

// The view's children the developer keys open.
enum : int32_t {
    GM_VIEW_CHILD_DEV_SOUND = 17,
    GM_VIEW_CHILD_DEV_TEXT = 18,
};

// Physical keys the game master's chords use (engine key codes).
enum : uint32_t {
    GM_KEY_PAGE_DOWN = 26,
    GM_KEY_PAGE_UP = 27,
    GM_KEY_F2 = 33,
    GM_KEY_F3 = 34,
    GM_KEY_F4 = 35,
    GM_KEY_F5 = 36,
    GM_KEY_F6 = 37,
    GM_KEY_F7 = 38,
    GM_KEY_F8 = 39,
    GM_KEY_F9 = 40,
    GM_KEY_F10 = 41,
    GM_KEY_F11 = 42,
};

// Skill events of the agent views the log follows; each carries {agent, skill}.
enum : uint32_t {
    UI_MSG_SKILL_EVENT_CANCELED = FRAME_UI_MSG + 0x23,
    UI_MSG_SKILL_EVENT_EXECUTED = FRAME_UI_MSG + 0x24,
    UI_MSG_SKILL_EVENT_USED = FRAME_UI_MSG + 0x25,
    UI_MSG_SKILL_EVENT_INTERRUPTED = FRAME_UI_MSG + 0x26,
    UI_MSG_SKILL_EVENT_WARMING_UP = FRAME_UI_MSG + 0x27,
};
struct GmViewSkillEvent {
    uint32_t agent, skill;
};

struct GmViewGmOps {
    // The map's kind-1 mission points, and a walk to one of them.
    uint32_t (*missionPointCount)();
    void (*walkToMissionPoint)(uint32_t index);
    // A walk to the ground under a screen point (device coordinates).
    void (*walkToScreenPoint)(const Coord2f& point);
    // Debug steps of the map (F2 display, F8 and K steps), the models (F4) and the renderer (F9).
    void (*mapDebugDisplay)();
    void (*mapDebugStep)(uint32_t key);
    void (*modelDebugStep)();
    void (*rendererDebugFlag)(bool on);
    // Level-of-detail and impostor suppression together.
    void (*modelSuppress)(bool on);
    // The path map's debug texture and its debug drawing.
    void (*pathTexture)();
    void (*pathDebug)();
    // Map preference 0 and the map's refresh after a change.
    uint32_t (*mapGetPref)(uint32_t pref);
    void (*mapSetPref)(uint32_t pref, uint32_t value);
    void (*mapApplyPrefs)();
    // The agent module: both worlds in step; the agent views' error log to a file.
    void (*agentSyncWorlds)();
    void (*agentErrorLog)(const char16_t* fileName);
    // The prop under a screen point: false when the ray meets none; else its file's archive
    // id (0 when it has none) and its name.
    bool (*pickProp)(const Coord2f& point, uint32_t* fileId, const char16_t** name);
};
const GmViewGmOps* GmViewGmGetOps();
// Replaces the table (null restores the program's own).
void GmViewGmSetOps(const GmViewGmOps* ops);

// Registers the game master's chords as hot keys of the view (nothing for other players).
void GmViewRegisterGmHotkeys(FrameId view);
// A key down: true when a game master's chord took it (the view then stops).
bool GmViewGmKeyDown(FrameId view, uint32_t key, uint32_t modifiers);
// A key up: ends the held quick toggle of concise skill descriptions.
void GmViewGmKeyUp(FrameId view, uint32_t key);
// The view's UI messages of the game master's tools (examine, the skill events); true when
// the message was one of them.
bool GmViewGmUiMsg(FrameId view, uint32_t msgId, const void* data);
// Sends "/.examine <agent>" for the selected target; nothing without one.
void GmViewExamineTarget();
// A skill event as a chat line on channel 5.
void GmViewLogSkillEvent(uint32_t event, const GmViewSkillEvent& record);
// The view goes: suppressions, the held quick toggle and the cursors are put back.
void GmViewGmEnd();
