// The agent views' flat API: the character, gadget and item clients create and feed views
// from the server's messages, the game view sets the camera, drives the per-frame update
// and collects the models, and the windows ask for positions, kinds and the view agent.
// Every entry finds the view of an agent id through the manager and forwards to it.
// Policies: interactive thread only; the views exist between AvInitAll and AvShutdownAll.
// Without a view an entry that only presents something does nothing, one that changes what
// the server reports about a character writes the character record, and one that may only
// be called for an agent with a view is fatal. The character client's answers and the
// makers of the gadget and item views come in through tables their owners install.
#pragma once

#include <cstdint>
#include <vector>

#include "AgentView/AvView.h"

struct CGhost;

struct AvCharStatRecord;
using HComposite = HandleRec*;

// What the agent views ask the character client; the default answers 0 (no client).
struct AvCharQueries {
    // The agent of the player's own character (0: none).
    uint32_t (*ownAgent)();
    uint32_t (*agentGetRelation)(uint32_t agentId);
    // The position of a map marker; false when there is no such marker.
    bool (*markerGetPosition)(uint32_t markerId, AgentPoint* position);
    // What the character views ask; a null entry answers the default in brackets.
    // The class record's words [none]: [3] a player's appearance, [4] the class flags and
    // [7] the level of a monster class.
    const uint32_t* (*classRecord)(uint32_t classId) = nullptr;
    uint32_t (*ownPlayerId)() = nullptr;                      // [0]
    uint32_t (*compositeBase)(uint32_t agentId) = nullptr;    // [0]
    // A composite part's file word and its dye [0].
    uint32_t (*compositePart)(uint32_t agentId, uint32_t part, uint32_t* dye) = nullptr;
    bool (*itemKnown)(uint32_t itemId) = nullptr;             // [false]
    const void* (*agentName)(uint32_t agentId) = nullptr;     // coded text [null]
    // In the party, a hero of the party, or listed for display [false].
    bool (*isCounted)(uint32_t agentId, uint32_t classFlags, uint32_t playerId) = nullptr;
    uint32_t (*linkedCount)(uint32_t playerId) = nullptr;     // entries of its linked member list [0]
    uint32_t (*mapMode)() = nullptr;                          // 0 outpost, 1 game map, 2 none [2]
    uint32_t (*mapFlags)() = nullptr;                         // the map's mission record word 4 [0]
    uint32_t (*mapClass)() = nullptr;                         // word 2 [0]
    uint32_t (*gameMapValue)() = nullptr;                     // [0]
    bool (*isObserver)() = nullptr;                           // [false]
    bool (*fullDetail)() = nullptr;  // every character at full model detail [false]
    uint32_t (*agentEquipment)(uint32_t agentId, uint32_t slot) = nullptr;  // [0]
    bool (*cinematicRunning)() = nullptr;  // a cinematic plays [false]
    int32_t (*shadowPreference)() = nullptr;  // the shadow-quality preference's value [0]
    // The item client's type of a known item, its held option and weapon sub-type [0].
    uint32_t (*itemType)(uint32_t itemId) = nullptr;
    bool (*itemHeldOption)(uint32_t itemId) = nullptr;  // [false]
    uint32_t (*itemWeaponSubtype)(uint32_t itemId) = nullptr;
    uint32_t (*itemModelFile)(uint32_t itemId) = nullptr;  // a known item's model file [0]
    // Tells the server the shown target and the marked automatic target [nothing].
    void (*targetSync)(uint32_t shownTarget, uint32_t autoTarget) = nullptr;
    uint32_t (*mapId)() = nullptr;  // the current map's id [0]
    // The own character's name as the character client knows it [null].
    const char16_t* (*ownName)() = nullptr;
    // A guild's tag [null], the own guild, a guild's record flag 0x1 [false] and count [0].
    const char16_t* (*guildTag)(uint32_t guildId) = nullptr;
    uint32_t (*playerGuild)() = nullptr;  // [0]
    bool (*guildFlagged)(uint32_t guildId) = nullptr;
    uint32_t (*guildCount)(uint32_t guildId) = nullptr;
    // The guild's seven-word emblem record, null below the emblem level [null].
    const uint32_t* (*guildEmblem)(uint32_t guildId) = nullptr;
};

// UI_MSG_VIEW_MARKER: the marker the views are centred on and its position.
struct AvUiViewMarker {
    uint32_t markerId;
    AgentPoint position;
};
// Installs the queries; null restores the defaults.
void AvSetCharQueries(const AvCharQueries* queries);
const AvCharQueries& AvGetCharQueries();

// Makers of the views of the gadget and item clients (each constructs, nothing more); a
// null maker makes no view. Without a table the views are the gadget and item views.
struct AvViewMakers {
    IAgentView::CView* (*gadget)(uint32_t agentId, uint32_t gadgetId);
    IAgentView::CView* (*item)(uint32_t agentId, uint32_t itemId);
};
void AvSetViewMakers(const AvViewMakers* makers);

// ---- Module ----
// Starts the agent views (when the player enters a map).
void AvInitAll();
// Destroys every agent and stops the agent views, leaving every pool empty.
void AvShutdownAll();
// The per-frame update; nothing when dt is 0.
void AvUpdate(float dt);
// Rebuilds the composites waiting for it, then appends this frame's models; first and count
// tell the views' own among them.
void AvCollectModels(float time, AvModelList* models, uint32_t* first, uint32_t* count);
void AvSetCamera(const float eye[3], const float target[3]);
// The camera eye.
const float* AgentViewPoint();
// The camera's horizontal direction (unit x, y).
const float* AvGetCameraDir2();
float AvCameraDistance(const float point[3]);
// Full-opacity mode while a cinematic runs: views hidden, shadows at quality 1. Its end
// also ends the characters' scripted sequences and gives them their held items back.
void AvCinematicBegin();
void AvCinematicEnd();
uint32_t AvIsFullOpacity();
void AvLogSaved();

// ---- Views in general ----
uint32_t AvValidate(uint32_t agentId);
uint32_t AvGetType(uint32_t agentId);
void AvGetPosition(float out[3], uint32_t agentId);
float AvGetHeight(uint32_t agentId);
void AvGetFacing(float out[2], uint32_t agentId);
void AvGetVelocity(float out[3], uint32_t agentId);
void AvSetBaseOpacity(uint32_t agentId, uint32_t opacity);
uint32_t AvTestKind(uint32_t agentId, uint32_t mask);
void AvEnumAgents(uint32_t mask, std::vector<uint32_t>* ids);
void AvQueryRect(const float rect[4], uint32_t mask, std::vector<uint32_t>* ids);
// The agent under a screen point (normalised device coordinates), 0 for none.
uint32_t AvPick(uint32_t mask, const float screenPoint[2]);
uint32_t AvGetViewAgent();
// The agent has a view (what a target needs).
bool AvHasView(uint32_t agentId);
uint32_t AvGetViewMarker();
void AvGetViewPos(float out[3]);
// Centres the views on the agent and tells the windows (UI_MSG_VIEW_AGENT).
void AvWatchAgent(uint32_t agentId);
// Centres the views on a map marker, which must exist, and tells the windows (UI_MSG_VIEW_MARKER).
void AvWatchMarker(uint32_t markerId);
void AvSetHighlightA(uint32_t mask);
void AvSetHighlightB(uint32_t mask);
void AvSetTextMode(uint32_t mode);
void AvHideAll();
void AvShowAll();

// ---- Creation and removal ----
// A character view (UI_MSG_AV_CHAR_CREATED); its allegiance comes from the character client.
// Nothing while the views are stopped (no map): the agent's record still takes what the
// server reports.
void AvCreateCharView(uint32_t agentId, uint32_t classId);
void AvCreatePlayerView(uint32_t agentId, uint32_t classId, uint32_t playerId);
// Removes the character view when there is one; UI_MSG_AV_CHAR_RELEASED in any case.
void AvCharRelease(uint32_t agentId);
void AvForgetCharData(uint32_t agentId);
// Fatal when the agent already has a view.
void AvCreateGadgetView(uint32_t agentId, uint32_t gadgetId);
void AvReleaseGadgetView(uint32_t agentId);
// Replaces any view the agent has (logged).
void AvCreateItemView(uint32_t agentId, uint32_t itemId);
// The item leaves its carrier: hidden until a carrying character dies or a carrying gadget
// opens; nothing when the carrier has no view.
void AvOnCarryEvent(uint32_t itemAgentId, uint32_t carrierAgentId);
// The target the server gives a character's or a gadget's view (0: none).
void AvAgentSetTarget(uint32_t agentId, uint32_t targetAgentId);

// ---- Character views ----
// Without a view, entries that present something do nothing; those that change what the
// server reports write the agent's record; those marked "agent" are fatal for agent 0.

// The allegiance byte; 7 without a character view.
uint32_t AvCharGetAllegiance(uint32_t agentId);
// The level presented, or the record's (255 when there is none).
uint32_t AvCharGetLevel(uint32_t agentId);
// The character's value the item text builder scales an item's worn values by: its level
// as presented (255 when the agent has none).
uint32_t AvCharGetItemTextValue(uint32_t agentId);
void AvCharSetLevel(uint32_t agentId, uint32_t level);
// The level after a level-up effect (the record at once).
void AvCharSetHeroLevel(uint32_t agentId, uint32_t level);
uint32_t AvCharGetPlayerId(uint32_t agentId);
uint32_t AvCharIsPlayer(uint32_t agentId);
uint32_t AvCharGetStatus(uint32_t agentId);
// 1 with a view; without one, whether a record exists whose status is not all ones.
uint32_t AvCharValidate(uint32_t agentId);
IAgentView::CView* AvCharFind(uint32_t agentId);
// Energy and health as presented (or recorded): a dead character's fraction and rate 0, value 1.
void AvCharGetEnergy(uint32_t agentId, AvCharStatRecord* out);
void AvCharGetStats(uint32_t agentId, AvCharStatRecord* out);
// Fatal without a view.
uint32_t AvCharGetNameColor(uint32_t agentId, uint32_t light);
uint32_t AvCharGetCallMarker(uint32_t agentId);
// Plays a sound (coded path) at the agent's character view; nothing without one or while its
// previous sound still plays.
void AvCharPlaySound(uint32_t agentId, const char16_t* name, uint32_t flags);
uint32_t AvCharGetTeamColour(uint32_t agentId);
void AvCharGetProfessions(uint32_t agentId, uint32_t* primary, uint32_t* secondary);
uint32_t AvCharHasHeadMarker(uint32_t agentId);
uint32_t AvCharIsClassFlagged(uint32_t agentId);
// Shows (nonzero) or hides the guild emblem and team colour.
void AvCharSetByte(uint32_t agentId, uint32_t value);
// The allegiance presented (after a team change); nothing without a view.
void AvCharSetRelation(uint32_t agentId, uint32_t relation);
void AvCharOnEvent31(uint32_t agentId, uint32_t guildId);
void AvCharOnEvent30(uint32_t agentId, uint32_t guildId);
// The agent's professions, in the record and the presented copy (UI_MSG_AV_CHAR_PROFESSIONS).
void AvSetCharProfessions(uint32_t agentId, uint32_t primary, uint32_t secondary);
// Team colour and pose variant ("agent").
void AvCharOnEvent65(uint32_t agentId, uint32_t colourId);
void AvCharOnEvent66(uint32_t agentId, uint32_t variant);
void AvCharOnEvent29(uint32_t agentId, uint32_t glowId);
// Rebuilds the composite with the items kept.
void AvCharRebuildModel(uint32_t agentId);
// The attack interval (seconds) and its modifier, both non-zero; the view must exist ("ptr").
void AvCharSetTwoValues(uint32_t agentId, float interval, float modifier);
// Plays a sound file at the character; nothing without a view.
void AvCharPlayFile(uint32_t agentId, const char16_t* name, uint32_t flags);
// Both null without a view.
void AvCharMakeCopyModel(uint32_t agentId, HModel* model, HComposite* composite);
// The character is shown as another class (a monster class id) and back; fatal without a view.
void AvCharTransform(uint32_t agentId, uint32_t classId);
void AvCharTransformEnd(uint32_t agentId);

// A character action by its code, with what that code carries.
struct AvCharActionArgs {
    uint32_t code;
    uint32_t target = 0;
    uint32_t value = 0;  // the value, or the skill of codes 21 and 25
    uint32_t sequenceId = 0;
    uint32_t flags = 0;
    uint32_t slot = 0;
    uint32_t item = 0;
    uint32_t projectileId = 0;
    float seconds = 0.0f;
    float point[3] = {};
};
// Queued in the agent's view; nothing without one. Codes the views never queue are fatal.
void AvCharAction(uint32_t agentId, const AvCharActionArgs& action);
void AvCharOnEvent1(uint32_t agentId);
void AvCharOnEvent2(uint32_t agentId);
void AvCharOnEvent3(uint32_t agentId);
void AvCharOnEvent4(uint32_t agentId, uint32_t target, uint32_t value);
void AvCharOnEvent46(uint32_t agentId);
void AvCharOnEvent47(uint32_t agentId);
void AvCharOnEvent49(uint32_t agentId);
void AvCharOnEvent50(uint32_t agentId, uint32_t target, uint32_t skill);
void AvCharOnEvent58(uint32_t agentId);
void AvCharOnEvent59(uint32_t agentId);
void AvCharOnFloat61(uint32_t agentId, float seconds);
void AvCharOnEvent60(uint32_t agentId, uint32_t target, uint32_t skill);
void AvCharOnEvent22(uint32_t agentId, uint32_t sequenceId, uint32_t value, uint32_t flags);
void AvCharOnEvent22C(uint32_t agentId, uint32_t sequenceId, uint32_t value);
void AvCharOnEvent22D(uint32_t agentId, uint32_t sequenceId, uint32_t value);
void AvCharOnEvent22E(uint32_t agentId, uint32_t sequenceId, uint32_t value);
void AvCharEffectAt(uint32_t agentId, const float point[3], float seconds, uint32_t value, uint32_t projectileId);
void AvCharOnEvent39(uint32_t agentId, uint32_t value);
void AvCharOnEvent13(uint32_t agentId);
// Equip and empty a slot ("agent"; "agentPtr").
void AvCharSetItem(uint32_t agentId, uint32_t slot, uint32_t item);
void AvCharClearItem(uint32_t agentId, uint32_t slot);
// Empty hands, or the hands' items again.
void AvCharEquipHands(uint32_t agentId, uint32_t empty);
// A cut scene's controls of a character's view; nothing without one.
// Fades to alpha (held to 0..1) over ms (0: at once).
void AvCharSetFade(uint32_t agentId, float alpha, uint32_t ms);
// The mouth follows the sound until it ends or is stopped; the caller keeps its handle.
void AvCharSetLipSync(uint32_t agentId, HandleRec* sound);
void AvCharStopLipSync(uint32_t agentId);
// A scripted sequence (occurrence 0: a random one of the id) until ended.
void AvCharPlayCinematic(uint32_t agentId, uint32_t sequenceId, uint32_t looping, uint32_t occurrence);
void AvCharEndCinematic(uint32_t agentId);
void AvCharStartDeformer(uint32_t agentId, uint32_t sequenceId, uint32_t shortPlay);
void AvCharStopDeformer(uint32_t agentId, uint32_t sequenceId);
void AvCharSetDeformerWeight(uint32_t agentId, uint32_t sequenceId, float weight);
// Waits for the projectile (agent 0: a global wait released by its arrival).
void AvCharCallback(uint32_t agentId, uint32_t projectileId, uint32_t value);
void AvCharOnEvent19(uint32_t agentId);
// Outside outposts: whether the character (every character) counts for the party again.
void AvCharRefreshTargetable(uint32_t agentId);
void AvCharRefreshAllTargetable();
// The NPC mark's head marker over the character (a marker beyond the table is refused with
// a line) and its removal; both re-apply the highlights.
void AvCharOnEvent11(uint32_t agentId, uint32_t marker);
void AvCharOnEvent12(uint32_t agentId);

// Effects: presented in their action's turn; the record takes the change at once.
void AvCharSetAura(uint32_t agentId, uint32_t aura, uint32_t on);
void AvCharOnEvent9(uint32_t agentId);
// The effect's ghost on the character with a second agent (events 20 and 21); an effect
// beyond the table is refused with a line.
void AvCharOnEvent20(uint32_t agentId, uint32_t second, uint32_t effect);
// The effect's ghost at a point for seconds (0: the ghost's own), tinted by the colour; also
// without a view. Null when the effect has no model.
CGhost* AvCharEvent160(uint32_t agentId, const float point[3], uint32_t effect, uint32_t seconds, uint32_t colour);
// Damage (amount not above 0; "agent").
void AvCharOnFloat16(uint32_t agentId, uint32_t source, float amount, uint32_t value, uint32_t flags);
void AvCharOnOwnerEvent(uint32_t agentId, uint32_t value);
void AvCharShowGain(uint32_t agentId, uint32_t n);
void AvCharShowStatGain(uint32_t agentId, uint32_t kind, uint32_t n);
void AvCharOnEvent38(uint32_t agentId, uint32_t source, uint32_t kind);
// Stat changes ("agent").
void AvCharOnFloat52(uint32_t agentId, uint32_t source, uint32_t stat, float amount, uint32_t value, uint32_t flags);
void AvCharSetPoolSecond(uint32_t agentId, uint32_t stat, float value, float rate);
void AvCharOnEvent54(uint32_t agentId, uint32_t kind, uint32_t value);
void AvCharSetBarA(uint32_t agentId, uint32_t stat, float value);
void AvCharOnEvent41(uint32_t agentId, uint32_t stat, uint32_t maximum);
void AvCharSetBarB(uint32_t agentId, uint32_t stat, float rate);
void AvCharOnFloat62(uint32_t agentId, float amount);
// Status flags, told to the windows (A) or quietly (B) ("agent").
void AvCharSetStatusA(uint32_t agentId, uint32_t status);
void AvCharSetStatusB(uint32_t agentId, uint32_t status);
void AvCharOnEvent35(uint32_t agentId);
// Runs callback(argument) once every character action queued before it is done: at once
// when none is queued.
void AvCallAfterActions(uint32_t agentId, void (*callback)(void* argument), void* argument);
