/*
 * Runs the Ctrl+Shift chords, the examine mode and the skill-event chat log of a game master. A
 * chord enters at GmViewGmKeyDown, which checks the modifiers, the key list and the player's flags
 * before OnChord picks the tool; what a tool asks of the map, the models or the renderer goes
 * through the table that Ops() returns. The tools share the view's flag word, reached through
 * GmViewLoopGet, and a few file statics with cursors and toggles. GmViewGmEnd puts those statics
 * back and ends the held toggle, so it must run while the flag word can still be reached.
 */
#include "Ui/Game/GmViewGm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "AgentView/AvSelect.h"
#include "AgentView/AvSeq.h"
#include "Base/Rtl/Log.h"
#include "Base/Os/Assert.h"
#include "Char/Cli/ChCliRoster.h"
#include "Const/ConstApi.h"
#include "Engine/Agent/AgApi.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Dialog/DlgDevSound.h"
#include "Ui/Dialog/DlgDevText.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/GmViewLoop.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/GmWalk.h"
#include "Ui/Services/UiConstRows.h"
#include "Char/Cli/ChCliChat.h"
#include "Ui/UiOps.h"

namespace {

// The Ctrl bit (2) and the Shift bit (4) together. GmViewGmKeyDown compares the whole modifier
// word with it, so a further modifier held at the same time makes the key no chord.
constexpr uint32_t MODIFIERS_CTRL_SHIFT = 6;
// Chords need exactly Ctrl+Shift and outrank the key actions bound to the same keys; the
// held D chord, once engaged, is kept whatever modifiers are let go first.
constexpr uint32_t HOTKEY_FLAGS = FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_CTRL | FRAME_HOTKEY_SHIFT;
constexpr uint32_t HOTKEY_FLAGS_HELD = FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_ANY_MODIFIERS;
// Both the registration list and the filter of GmViewGmKeyDown. A new chord needs an entry here as
// well as a case in OnChord: with the case alone the key is neither registered nor let through.
constexpr uint32_t kKeys[] = {'A', 'D', 'E', 'F', 'K', 'L', 'O', 'P', 'R', 'S', 'T', 'V', 'Z',
                              GM_KEY_F2, GM_KEY_F3, GM_KEY_F4, GM_KEY_F5, GM_KEY_F6, GM_KEY_F7,
                              GM_KEY_F8, GM_KEY_F9, GM_KEY_F10, GM_KEY_F11, GM_KEY_PAGE_UP, GM_KEY_PAGE_DOWN};

constexpr uint32_t MISSION_POINT_KIND = 1;
constexpr uint32_t POST_PRESET_LAST = GM_VIEW_POST_PRESETS - 1;
constexpr float POST_FADE_OUT_SECONDS = 1.0f;
constexpr uint32_t DEV_SOUND_STYLES = 0x20, DEV_SOUND_DIALOG_FLAGS = 65;
// The first is the preference's index, the other two are its values.
constexpr uint32_t MAP_PREF_DEBUG = 0, MAP_PREF_DEBUG_ON = 1, MAP_PREF_DEBUG_OFF = 0;
constexpr uint32_t CHANNEL_SKILL_EVENTS = 5, CHANNEL_NOTICE = 10;
constexpr uint32_t TEXT_LITERAL = 8, TEXT_UNKNOWN_AGENT = 3;
// ToggleSkillLog registers and unregisters these broadcasts, and GmViewGmUiMsg recognises messages
// by the same list. GmViewLogSkillEvent asserts on an event it has no verb for, so an addition
// here needs a verb there.
constexpr uint32_t kSkillEvents[] = {UI_MSG_SKILL_EVENT_CANCELED, UI_MSG_SKILL_EVENT_EXECUTED, UI_MSG_SKILL_EVENT_USED,
                                     UI_MSG_SKILL_EVENT_INTERRUPTED, UI_MSG_SKILL_EVENT_WARMING_UP};

// The program's own neighbours.
uint32_t MissionPointCount() {
    // Without a map the count is 0, which makes the two walking chords do nothing.
    return MapGet() ? MapGetMissionStartCount(MISSION_POINT_KIND) : 0;
}
void WalkToMissionPoint(uint32_t index) {
    if (const MapMissionStart* point = MapGet() ? MapGetMissionStart(MISSION_POINT_KIND, index) : nullptr)
        GmWalkMoveToPoint({point->x, point->y, 0, 0});
}
void ModelSuppress(bool on) {
    ModelSuppressLod(on ? 1 : 0);
    ModelSuppressImpostors(on ? 1 : 0);
}
// Walls and obstacles of the path debug drawing.
constexpr uint32_t PATH_DEBUG_COLOUR = 0xFFFF4000;
// Does nothing without a map; PathDebug and MapApply keep the same rule, so their chords have no
// effect until a map exists.
void PathTexture() {
    if (MapGet())
        MapTogglePathTileDebug();
}
void PathDebug() {
    if (MapGet())
        MapTogglePathDebug(PATH_DEBUG_COLOUR);
}
void MapApply() {
    if (MapGet())
        MapApplyPrefs();
}
// The ray under the point from the near to the far plane, at most 25000 units and cut by
// the ground, against the props; a prop whose name is an archive id path is named by the id.
constexpr float PICK_MAX_LENGTH = 25000.0f;
// The outputs are written only on a hit, so the caller sets their defaults. t carries the ray's
// length from step to step: with the far plane 40000 units away it starts at 25000, and if the
// ground is met at 3000 the props are tested only up to there.
bool PickProp(const Coord2f& point, uint32_t* fileId, const char16_t** name) {
    if (!MapIsCreated())
        return false;
    float nearPoint[3], farPoint[3];
    GrTransScreenToWorld(nearPoint, point.x, point.y, 0.0f);
    GrTransScreenToWorld(farPoint, point.x, point.y, 1.0f);
    const Coord3f start{nearPoint[0], nearPoint[1], nearPoint[2]};
    Coord3f direction{farPoint[0] - nearPoint[0], farPoint[1] - nearPoint[1], farPoint[2] - nearPoint[2]};
    float t = std::min(std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z),
                       PICK_MAX_LENGTH);
    // Written as a negated comparison so that a NaN length, which std::min passes on here, is
    // refused along with zero. Neither gives a direction that can be normalised.
    if (!(t > 0.0f))
        return false;
    // The length has to be taken before this step; afterwards the direction is a unit vector and
    // only t knows the distance.
    MathVec3NormalizeInPlace(&direction);
    MapQueryTerrainIntersect(start, direction, &t);
    uint32_t index = 0;
    // A name of fewer than two characters is not tried as an archive id path; such a prop gets
    // FILE_ID_NONE.
    if (!MapPickProp(start, direction, &t, &index))
        return false;
    *name = MapGetPropName(index);
    *fileId = *name && (*name)[0] && (*name)[1] ? ExtractArchiveFileId(*name, nullptr) : FILE_ID_NONE;
    return true;
}

// The map's debug displays: F2 the terrain's chunk grid, F8 and K the occluders' planes.
void MapDebugDisplay() {
    if (const CMap* map = MapGet(); map && map->terrain)
        MapToggleTerrainDebug();
}
// The key is ignored here, so F8 and K act alike; the table still passes it, which lets another
// table tell them apart.
void MapDebugStep(uint32_t) {
    if (const CMap* map = MapGet(); map && map->occluders)
        MapShowOccluderPlanes();
}
// F9: the renderer's performance display.
constexpr uint32_t RENDER_DEBUG_MODE = 1;
void RendererDebugFlag(bool on) {
    if (GrDeviceIsCreated())
        GrDeviceSetDebugMode(nullptr, on ? RENDER_DEBUG_MODE : 0);
}
void AgentErrorLog(const char16_t* fileName) {
    AvWriteErrorLog(fileName);
}

// The table starts zeroed, so an entry added to the struct but forgotten here is null, and the
// null checks at the callers turn its key into a key without effect.
GmViewGmOps DefaultOps() {
    GmViewGmOps ops{};
    ops.missionPointCount = MissionPointCount;
    ops.walkToMissionPoint = WalkToMissionPoint;
    ops.walkToScreenPoint = GmWalkMoveToScreenPoint;
    ops.mapDebugDisplay = MapDebugDisplay;
    ops.mapDebugStep = MapDebugStep;
    ops.modelDebugStep = ModelToggleDebugFlag;
    ops.rendererDebugFlag = RendererDebugFlag;
    ops.modelSuppress = ModelSuppress;
    ops.pathTexture = PathTexture;
    ops.pathDebug = PathDebug;
    ops.mapGetPref = MapGetPref;
    ops.mapSetPref = MapSetPref;
    ops.mapApplyPrefs = MapApply;
    ops.agentSyncWorlds = AgentSyncWorlds;
    ops.agentErrorLog = AgentErrorLog;
    ops.pickProp = PickProp;
    return ops;
}
const GmViewGmOps kDefaultOps = DefaultOps();
// Never null, because GmViewGmSetOps turns null into the default table; Ops() relies on that. Only
// the address is kept, so a replacement table must outlive its use.
const GmViewGmOps* s_gmViewGmOps = &kDefaultOps;

// The tools' state: the mission point last walked to, the post-processing preset shown
// (-1: off), and the view's two developer toggles.
uint32_t s_missionPoint = 0;
int32_t s_postPreset = -1;
// This and the next static record what was last asked of the models and the renderer, which is how
// GmViewGmEnd knows what to undo.
bool s_modelsSuppressed = false;
bool s_rendererFlag = false;

const GmViewGmOps& Ops() {
    return *s_gmViewGmOps;
}
// A reference into the view loop's own word: callers change the view's flags in place, and the
// loop must have its flags pointer set.
uint32_t& Flags() {
    return *GmViewLoopGet()->flags;
}

// The player flags may have changed since the keys were registered: a player who is no
// longer a game master gets nothing, and loses examine mode.
bool GameMaster(const char* what) {
    if (MissionCliIsGameMaster())
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "GmView: %s refused, the player is not a game master", what);
    Flags() &= ~GM_VIEW_FLAG_GM_EXAMINE;
    return false;
}

void ChatCommand(const char16_t* text) {
    CommCliSendChat(text, 0);
}

void Notice(const char16_t* literal) {
    if (GmViewGetOps()->chatAddCoded)
        GmViewGetOps()->chatAddCoded(CHANNEL_NOTICE, TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, literal, TEXT_PARAM_END));
}

// The cursor moves before the walk, so from the initial 0 a forward press goes to point 1. Both
// directions wrap: with 4 points, forward from 3 gives 0 and backward from 0 gives 3. The count is
// read anew at each press because the cursor may exceed it: a cursor left at 7 with 4 points goes
// to 0 forward and to 3 backward.
void WalkToMissionPoint(bool forward) {
    const uint32_t count = Ops().missionPointCount ? Ops().missionPointCount() : 0;
    if (!count)
        return;
    if (forward)
        s_missionPoint = s_missionPoint + 1 >= count ? 0 : s_missionPoint + 1;
    else
        s_missionPoint = s_missionPoint == 0 || s_missionPoint > count ? count - 1 : s_missionPoint - 1;
    if (Ops().walkToMissionPoint)
        Ops().walkToMissionPoint(s_missionPoint);
}

// The child itself is the only record of whether the dialog is open. The sound dialog gets a
// dialog frame as an added class; the other one has the view's dialog form applied instead.
void ToggleChild(FrameId view, int32_t code, uint32_t styles, FrameProc proc, const char16_t* name) {
    if (const FrameId child = FrameGetChild(view, code)) {
        FrameDestroy(child);
        return;
    }
    const FrameId child = FrameCreate(view, styles, code, proc, nullptr, name);
    if (code == GM_VIEW_CHILD_DEV_SOUND)
        FrameAddClass(child, UiCtlDlgProc, DEV_SOUND_DIALOG_FLAGS);
    else
        FrameApplyForm(view, u"GmView-Dialog");
}

// Steps from -1 (off) through 0 up to the last preset and then back to -1, where the effect is
// faded out. The cast keeps the comparison signed: as an unsigned number -1 would lie past the
// last preset, and the first press would switch off instead of showing preset 0.
void NextPostPreset(FrameId view) {
    if (s_postPreset >= static_cast<int32_t>(POST_PRESET_LAST)) {
        s_postPreset = -1;
        if (GmViewGetOps()->postProcFadeOut)
            GmViewGetOps()->postProcFadeOut(POST_FADE_OUT_SECONDS);
        return;
    }
    ++s_postPreset;
    CharUiScaled preset{1.0f, static_cast<uint32_t>(s_postPreset)};
    GmViewUiMsg(view, UI_MSG_CHAR_SCALED, &preset, nullptr);
}

// The archive id is preferred in the log; the name is used only when the id is 0.
void PickProp() {
    const char16_t* name = nullptr;
    uint32_t fileId = 0;
    if (!Ops().pickProp)
        return;
    if (!Ops().pickProp(GmViewLoopGet()->mouse, &fileId, &name)) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "No prop intersection found");
        return;
    }
    if (fileId) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "Intersection with prop file 0x%x found", fileId);
        return;
    }
    // Characters outside ASCII become '?'. At most 259 are copied, so the last byte of the zeroed
    // buffer still ends the string; a null name is logged as an empty one.
    char narrow[260] = {};
    for (size_t i = 0; name && name[i] && i + 1 < sizeof narrow; ++i)
        narrow[i] = name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
    LogMsgAnsi(LOG_TYPE_DEBUG, "Intersection with prop file \"%s\" found", narrow);
}

// Holding D shows the other form of the skill descriptions until it is let go.
void ConciseToggle(FrameId view, bool engage) {
    // The flag records that the preference is at present inverted. A call that would not change
    // that state returns at once, so a repeated key down cannot flip the preference a second time.
    // With the preference at 0, holding D makes it 1 and letting go makes it 0 again.
    const UiOps& ui = *UiGetOps();
    const bool engaged = (Flags() & GM_VIEW_FLAG_GM_CONCISE) != 0;
    if (engage == engaged)
        return;
    LogMsgAnsi(LOG_TYPE_DEBUG, engage ? "Engaging quick-toggle of concise skill descriptions."
                                     : "Disengaging quick-toggle of concise skill descriptions.");
    ui.prefSetFlag(PREF_FLAG_CONCISE_SKILL_TEXT, ui.prefFlag(PREF_FLAG_CONCISE_SKILL_TEXT) ? 0 : 1);
    if (engage)
        Flags() |= GM_VIEW_FLAG_GM_CONCISE;
    else
        Flags() &= ~GM_VIEW_FLAG_GM_CONCISE;
    // A view that goes lets the held key up after its registrations are gone.
    if (!view || FrameIsDestroying(view))
        return;
    // The old registration is removed with the flags it was made with: the chord's when engaging,
    // the held form's when ending. Swapping them would leave the old one in place.
    FrameUnregisterHotkey(view, 'D', engage ? HOTKEY_FLAGS : HOTKEY_FLAGS_HELD);
    FrameRegisterHotkey(view, 'D', engage ? HOTKEY_FLAGS_HELD : HOTKEY_FLAGS);
}

// The flag is flipped first and the registrations follow it, so the view hears the skill
// broadcasts on this account only while the log is on.
void ToggleSkillLog(FrameId view) {
    Flags() ^= GM_VIEW_FLAG_GM_SKILL_LOG;
    const bool on = (Flags() & GM_VIEW_FLAG_GM_SKILL_LOG) != 0;
    for (uint32_t msg : kSkillEvents) {
        if (on)
            FrameRegisterBroadcast(view, msg);
        else
            FrameUnregisterBroadcast(view, msg);
    }
}

// Which keys are registered depends on the camera mode. The request is changed first because
// GmViewRegisterHotkeys reads it; that call also brings back the game master's own chords, dropped
// here with the rest.
void ToggleFreeFlight(FrameId view) {
    GmCamSetRequest(GMCAM_REQUEST_FREE_FLIGHT, GmCamGetRequest(GMCAM_REQUEST_FREE_FLIGHT) ? 0 : 1);
    FrameUnregisterAllHotkeys(view);
    GmViewRegisterHotkeys(view);
}

// A key with a case is taken even when its table entry is null or its tool finds nothing to do, so
// it does not fall through to the action bound to the same key.
bool OnChord(FrameId view, uint32_t key) {
    const GmViewGmOps& ops = Ops();
    auto run = [](void (*step)()) {
        if (step)
            step();
    };
    switch (key) {
        case GM_KEY_PAGE_DOWN: WalkToMissionPoint(false); return true;
        case GM_KEY_PAGE_UP: WalkToMissionPoint(true); return true;
        case GM_KEY_F2: run(ops.mapDebugDisplay); return true;
        case GM_KEY_F3:
            s_modelsSuppressed = !s_modelsSuppressed;
            if (ops.modelSuppress)
                ops.modelSuppress(s_modelsSuppressed);
            return true;
        case GM_KEY_F4: run(ops.modelDebugStep); return true;
        case GM_KEY_F5: ToggleChild(view, GM_VIEW_CHILD_DEV_SOUND, DEV_SOUND_STYLES, DlgDevSoundProc, nullptr); return true;
        case GM_KEY_F6: ToggleChild(view, GM_VIEW_CHILD_DEV_TEXT, 0, DlgDevTextProc, u"DevText"); return true;
        case GM_KEY_F7: NextPostPreset(view); return true;
        case GM_KEY_F8:
        case 'K':
            if (ops.mapDebugStep)
                ops.mapDebugStep(key);
            return true;
        case GM_KEY_F9:
            s_rendererFlag = !s_rendererFlag;
            if (ops.rendererDebugFlag)
                ops.rendererDebugFlag(s_rendererFlag);
            return true;
        case GM_KEY_F10: ChatCommand(u"/.write"); return true;
        case GM_KEY_F11: PickProp(); return true;
        case 'A':
            if (ops.agentErrorLog)
                ops.agentErrorLog(u"AvError.log");
            return true;
        case 'D': ConciseToggle(view, true); return true;
        case 'E': return true;
        case 'F': ToggleFreeFlight(view); return true;
        case 'L': ToggleSkillLog(view); return true;
        case 'O': run(ops.pathTexture); return true;
        case 'P': run(ops.pathDebug); return true;
        case 'S': run(ops.agentSyncWorlds); return true;
        case 'T':
            if (ops.walkToScreenPoint)
                ops.walkToScreenPoint(GmViewLoopGet()->mouse);
            return true;
        case 'V':
            // Only the value 1 counts as on, so a stored value other than 0 or 1 becomes 1 at the
            // first press. The map is refreshed only after the preference has been written.
            if (ops.mapGetPref && ops.mapSetPref) {
                ops.mapSetPref(MAP_PREF_DEBUG,
                               ops.mapGetPref(MAP_PREF_DEBUG) == MAP_PREF_DEBUG_ON ? MAP_PREF_DEBUG_OFF : MAP_PREF_DEBUG_ON);
                run(ops.mapApplyPrefs);
            }
            return true;
        case 'Z': ChatCommand(u"/.hotkey 1 4"); return true;
        default: return false;  // R is registered but left to the other keys
    }
}

}  // namespace

const GmViewGmOps* GmViewGmGetOps() {
    return s_gmViewGmOps;
}

void GmViewGmSetOps(const GmViewGmOps* ops) {
    s_gmViewGmOps = ops ? ops : &kDefaultOps;
}

void GmViewRegisterGmHotkeys(FrameId view) {
    if (!MissionCliIsGameMaster())
        return;
    // If the hot keys are rebuilt while D is held, as ToggleFreeFlight does, D must come back in
    // its held form. These are also the flags ConciseToggle will name when it unregisters the key.
    for (uint32_t key : kKeys)
        FrameRegisterHotkey(view, key, key == 'D' && (Flags() & GM_VIEW_FLAG_GM_CONCISE) ? HOTKEY_FLAGS_HELD : HOTKEY_FLAGS);
}

bool GmViewGmKeyDown(FrameId view, uint32_t key, uint32_t modifiers) {
    // The modifiers and the key are checked first because GameMaster logs an error and ends
    // examine mode on refusal; an ordinary key of an ordinary player must not set that off. After
    // a false return the view goes on to treat the key as its own.
    if (modifiers != MODIFIERS_CTRL_SHIFT || std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys))
        return false;
    if (!GameMaster("game-master key"))
        return false;
    return OnChord(view, key);
}

// There is no check for a game master here: the inverted preference has to be restored even if the
// player lost that standing while D was held.
void GmViewGmKeyUp(FrameId view, uint32_t key) {
    if (key == 'D' && (Flags() & GM_VIEW_FLAG_GM_CONCISE))
        ConciseToggle(view, false);
}

// The two examine messages are taken even when refused, whereas a skill event is taken only when
// it was logged.
bool GmViewGmUiMsg(FrameId view, uint32_t msgId, const void* data) {
    switch (msgId) {
        case UI_MSG_GM_EXAMINE:
            if (GameMaster("examine"))
                GmViewExamineTarget();
            return true;
        case UI_MSG_GM_TOGGLE_EXAMINE:
            if (!GameMaster("examine mode"))
                return true;
            Flags() ^= GM_VIEW_FLAG_GM_EXAMINE;
            Notice((Flags() & GM_VIEW_FLAG_GM_EXAMINE) ? u"Examine mode enabled." : u"Examine mode disabled.");
            return true;
        default: break;
    }
    if (std::find(std::begin(kSkillEvents), std::end(kSkillEvents), msgId) == std::end(kSkillEvents))
        return false;
    if (!(Flags() & GM_VIEW_FLAG_GM_SKILL_LOG))
        return false;  // the skill monitors' messages too; the log is off
    if (!data || !GameMaster("skill-event log")) {
        // A player who is no longer a game master has the log switched off, broadcasts included,
        // so the refusal is not repeated for each later event. A null record from a game master is
        // dropped and the log stays on.
        if (!MissionCliIsGameMaster())
            ToggleSkillLog(view);
        return false;
    }
    GmViewLogSkillEvent(msgId, *static_cast<const GmViewSkillEvent*>(data));
    return true;
}

void GmViewExamineTarget() {
    if (!GameMaster("examine"))
        return;
    const uint32_t target = AvSelectGetTarget();
    if (!target)
        return;
    char16_t command[32];
    char narrow[32];
    // The longest text, "/.examine 4294967295", has 20 characters and fits either buffer. The loop
    // below runs up to and including length, which copies the terminator too.
    const int length = std::snprintf(narrow, sizeof narrow, "/.examine %u", target);
    for (int i = 0; i <= length; ++i)
        command[i] = static_cast<char16_t>(narrow[i]);
    ChatCommand(command);
}

// The line is built as agent name, verb and skill name, then broadcast as a chat line.
void GmViewLogSkillEvent(uint32_t event, const GmViewSkillEvent& record) {
    const char16_t* verb = nullptr;
    switch (event) {
        case UI_MSG_SKILL_EVENT_CANCELED: verb = u" canceled "; break;
        case UI_MSG_SKILL_EVENT_EXECUTED: verb = u" executed "; break;
        case UI_MSG_SKILL_EVENT_USED: verb = u" used "; break;
        case UI_MSG_SKILL_EVENT_INTERRUPTED: verb = u" was interrupted while using "; break;
        case UI_MSG_SKILL_EVENT_WARMING_UP: verb = u" is warming up "; break;
        default: ASSERTMSG(false, "No valid case for switch variable");
    }
    // The skill comes from an agent view's record of a server message: a skill the table
    // lacks is refused here.
    const ConstSkillRec* skill = record.skill < CONST_SKILLS ? UiConstRowsGet()->skill(record.skill) : nullptr;
    if (!skill) {
        LogMsgAnsi(LOG_TYPE_ERROR, "GmView: skill event of skill %u refused", record.skill);
        return;
    }
    // Agent 0, an agent reported invalid and an agent without a name all get the unknown-agent
    // text. Without an agentValid entry a non-zero id is enough.
    const bool valid = record.agent && (!GmViewGetOps()->agentValid || GmViewGetOps()->agentValid(record.agent));
    const char16_t* name = valid ? CharCliAgentGetName(record.agent) : nullptr;
    CTextWords line;
    if (name)
        TextAppendCodedInto(&line, name);
    else
        TextAppendIdInto(&line, TEXT_UNKNOWN_AGENT);
    TextAppendInto(&line, TEXT_LITERAL, TEXT_PARAM_LIT1, verb, TEXT_PARAM_END);
    TextAppendIdInto(&line, skill->word[GM_SKILL_WORD_NAME]);
    // The message only points at the words held by line, which go when this function returns.
    UiMsgChatLine chat{CHANNEL_SKILL_EVENTS, line.Ptr()};
    FrameBroadcast(UI_MSG_CHAT_LINE, &chat, nullptr);
}

void GmViewGmEnd() {
    // Only what is switched on is undone. ConciseToggle gets view 0, which makes it restore the
    // preference and the flag but stop before it touches hot keys.
    if (s_modelsSuppressed && Ops().modelSuppress)
        Ops().modelSuppress(false);
    s_modelsSuppressed = false;
    if (s_rendererFlag && Ops().rendererDebugFlag)
        Ops().rendererDebugFlag(false);
    s_rendererFlag = false;
    if (Flags() & GM_VIEW_FLAG_GM_CONCISE)
        ConciseToggle(0, false);
    s_missionPoint = 0;
    s_postPreset = -1;
}
