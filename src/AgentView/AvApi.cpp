/*
 * Turns calls that carry an agent id into work on the view object the manager holds for that id. A
 * character call looks the view up first and hands over to one of its methods; failing that, it
 * writes the agent's stored record, does nothing or asserts, depending on the call. Most numbered
 * character events pack their values into one argument struct and pass through a single switch on
 * an action code. The module keeps little state itself: two installable function tables, the
 * camera vectors, a saved shadow quality and a started flag. The camera should be set before
 * models are collected, because the mannequins are drawn from the stored eye.
 */
#include "AgentView/AvApi.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "AgentView/AvChar.h"
#include "AgentView/AvCharAnim.h"
#include "AgentView/AvCharQuery.h"
#include "AgentView/AvGadget.h"
#include "AgentView/AvDecal.h"
#include "AgentView/AvFootprint.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvProj.h"
#include "AgentView/AvStreak.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMannequin.h"
#include "AgentView/AvMusic.h"
#include "AgentView/AvMap.h"
#include "AgentView/AvSelect.h"
#include "AgentView/AvShadow.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvTrigger.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Const/ConstApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

namespace {

constexpr uint32_t kNoAllegiance = 7;

// This stub and the next two fill the entries of AvCharQueries that have no null default, so
// callers can use them without testing the pointer.
uint32_t NoOwnAgent() {
    return 0;
}
uint32_t NoRelation(uint32_t) {
    return 0;
}
// Clears the position before answering false, so the caller's struct holds zeros rather than
// leftovers.
bool NoMarker(uint32_t, AgentPoint* position) {
    *position = {};
    return false;
}
// The entries not named here keep the null initialisers of the struct.
constexpr AvCharQueries kNoCharClient = {.ownAgent = NoOwnAgent, .agentGetRelation = NoRelation, .markerGetPosition = NoMarker};
// Never null, because AvSetCharQueries swaps null for the defaults. The pointer is kept and the
// table is not copied, so an installed table must live as long as it is in use.
const AvCharQueries* s_charQueries = &kNoCharClient;

constexpr AvViewMakers kOwnMakers = {AvGadgetMakeView, AvItemMakeView};
// Follows the same rule as s_charQueries: never null, and it points at the owner's table. The
// entries inside may still be null.
const AvViewMakers* s_makers = &kOwnMakers;

float s_eye[3] = {};
float s_target[3] = {};
// Starts as a unit vector along x, and s_cameraDir2 likewise, so both are usable directions before
// the first AvSetCamera.
float s_cameraDir[3] = {1.0f, 0.0f, 0.0f};
float s_cameraDir2[2] = {1.0f, 0.0f};
// Holds the quality between AvCinematicBegin and AvCinematicEnd; there is room for one value, not
// a stack.
uint32_t s_savedShadowQuality = 0;
// Read only by CreateChar. It is true from the end of AvInitAll until AvShutdownAll has cleared
// the agents.
bool s_started = false;

// For entries whose caller must know that the view exists. They dereference the result directly,
// so this assertion is their only check.
IAgentView::CView* Need(uint32_t agentId) {
    IAgentView::CView* view = ManagerFindAgent(agentId);
    ASSERTMSG(view, "ptr");
    return view;
}

// The cast relies on ManagerFindChar returning nothing but character views. A null result stays
// null through the cast, so callers can test it.
IAgentView::CViewChar* FindChar(uint32_t agentId) {
    return static_cast<IAgentView::CViewChar*>(ManagerFindChar(agentId));
}

// The id itself travels in the pointer argument. A receiver must convert the pointer back to a
// number and must not dereference it. Going through uintptr_t widens the 32-bit id to pointer size
// first.
void Broadcast(uint32_t msgId, uint32_t agentId) {
    FrameBroadcast(msgId, reinterpret_cast<void*>(uintptr_t{agentId}), nullptr);
}

// Shared by monsters and players. A playerId of 0 marks a character that is not a player, which is
// what AvCharIsPlayer later tests.
void CreateChar(uint32_t agentId, uint32_t classId, uint32_t playerId) {
    // A server may name characters before the map (and so the views) is entered.
    if (!s_started)
        return;
    // The view is added to the manager before the selection code and the windows hear of it, so a
    // handler that looks the agent up finds it.
    ManagerAdd(new IAgentView::CViewChar(agentId, AV_TYPE_CHAR, classId, s_charQueries->agentGetRelation(agentId), playerId));
    SelectOnCharViewCreated(agentId);
    Broadcast(UI_MSG_AV_CHAR_CREATED, agentId);
}

}  // namespace

void AvSetCharQueries(const AvCharQueries* queries) {
    s_charQueries = queries ? queries : &kNoCharClient;
}

const AvCharQueries& AvGetCharQueries() {
    return *s_charQueries;
}

void AvSetViewMakers(const AvViewMakers* makers) {
    s_makers = makers ? makers : &kOwnMakers;
}

// ---- Module ----

void AvInitAll() {
    // The manager comes up first and goes down last in AvShutdownAll, so the other subsystems run
    // inside its lifetime.
    ManagerInit();
    AvMapInit();
    AvDecalInit();
    AvFootprintInit();
    AvShadowInit();
    AvCharInit();
    SelectInit();
    AvTriggerInit();
    AvSoundInit();
    AvMusicInit();
    // Set last, so CreateChar refuses characters until each subsystem above has been initialised.
    s_started = true;
}

void AvShutdownAll() {
    // Runs while all subsystems are still up, so whatever destroying an agent sets off can still
    // use the manager and the pools.
    AgentClearAll(1);
    // Cleared before the first subsystem stops, so no character view can be created during the
    // teardown below.
    s_started = false;
    // The subsystems that AvInitAll starts are stopped in the reverse of their start order: music,
    // sound, trigger, select, characters, shadow, footprint, decal, map, manager. The others are
    // slotted in between and have no start call there. Keep this mirror when adding a subsystem.
    AvUtilShutdown();
    AvMusicShutdown();
    AvSoundShutdown();
    AvGadgetShutdown();
    AvItemShutdown();
    AvMannequinShutdown();
    AvFlagShutdown();
    AvGhostShutdown();
    AvStreakShutdown();
    AvProjShutdown();
    AvTriggerShutdown();
    SelectShutdown();
    AvCharShutdown();
    CharDataShutdown();
    AnimSetCacheShutdown();
    AvShadowShutdown();
    AvFootprintShutdown();
    AvDecalShutdown();
    AvMapShutdown();
    AvViewPoolsShutdown();
    ManagerShutdown();
}

void AvUpdate(float dt) {
    // A zero step also skips the shadow call at the end, which takes no dt, so a paused frame
    // leaves the shadow transitions as they were.
    if (dt == 0.0f)
        return;
    AvDecalUpdate(dt);
    AvTriggerUpdate(dt);
    AvCharUpdate(dt);
    ManagerUpdate(dt);
    SelectUpdate(dt);
    AvMusicUpdate(dt);
    AvShadowEndTransitions();
}

void AvCollectModels(float time, AvModelList* models, uint32_t* first, uint32_t* count) {
    // The characters' figures are assembled here: until then a composite's model is its
    // bare skeleton, without the parts and textures its looks and items give it.
    if (const auto update = AvCharGetCompositeOps().update)
        update();
    // Shadow proximity is measured from the watched agent's position, not from the camera. It
    // stays at the origin when the view agent has no view, for instance while a marker is watched.
    Coord3f viewpoint{};
    if (IAgentView::CView* view = ManagerFindAgent(ManagerGetViewAgent()))
        viewpoint = {view->m_pos[0], view->m_pos[1], view->m_pos[2]};
    AvShadowUpdateProximity(viewpoint);
    AvFootprintCollectModels(models);
    AvGhostUpdateAll(time, models);
    // Uses the eye stored by the last AvSetCamera, so a camera set after this call shows up one
    // collection later.
    AvMannequinDrawAll(s_eye, time, models);
    *first = models->Count();
    // The range is found by reading the list's count before and after this call. If 5 models are
    // already listed and 12 are listed afterwards, first is 5 and count is 7. Anything the
    // manager's views must not include has to be appended outside these two reads.
    ManagerCollectModels(time, models);
    *count = models->Count() - *first;
    AvProjUpdateAll(time, models);
    AvStreakUpdateAll(time, models);
}

// Stores the camera and derives two unit directions from it. With the eye at (0, 0, 0) and the
// target at (3, 0, 4), lengthSq is 25 and the direction is about (0.6, 0, 0.8). Its flat part has
// flatSq 0.36, which rescales to the horizontal direction (1, 0).
void AvSetCamera(const float eye[3], const float target[3]) {
    std::memcpy(s_eye, eye, sizeof(s_eye));
    std::memcpy(s_target, target, sizeof(s_target));
    const float d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float lengthSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // When eye and target coincide there is no direction to compute, so the previous one is kept
    // and the reciprocal root of zero is avoided.
    if (lengthSq > 0.0f) {
        const float scale = MathFastRecipSqrt(lengthSq);
        for (int i = 0; i < 3; ++i)
            s_cameraDir[i] = d[i] * scale;
    }
    // Works from the stored direction rather than from d, so it is defined even when the step
    // above was skipped. A camera looking straight up or down has no horizontal part, and the last
    // heading then stands.
    const float flatSq = s_cameraDir[0] * s_cameraDir[0] + s_cameraDir[1] * s_cameraDir[1];
    if (flatSq > 0.0f) {
        const float scale = MathFastRecipSqrt(flatSq);
        s_cameraDir2[0] = s_cameraDir[0] * scale;
        s_cameraDir2[1] = s_cameraDir[1] * scale;
    }
}

// Returns the module's own storage, not a copy: the values behind the pointer change with the next
// AvSetCamera. The same holds for AvGetCameraDir2.
const float* AgentViewPoint() {
    return s_eye;
}

const float* AvGetCameraDir2() {
    return s_cameraDir2;
}

// Straight-line distance to the stored eye, height included.
float AvCameraDistance(const float point[3]) {
    const float d[3] = {point[0] - s_eye[0], point[1] - s_eye[1], point[2] - s_eye[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

void AvCinematicBegin() {
    ManagerSetFlags(AV_MANAGER_FULL_OPACITY);
    ManagerHide();
    // Read before the quality is overwritten on the next line. Each begin must be paired with one
    // AvCinematicEnd, which restores this single saved value.
    s_savedShadowQuality = AvShadowGetQuality();
    AvShadowSetQuality(1);
}

void AvCinematicEnd() {
    ManagerClearFlags(AV_MANAGER_FULL_OPACITY);
    ManagerShow();
    std::vector<IAgentView::CView*> chars;
    // The characters are gathered into a list first, and the loop then works through that list
    // rather than the manager's own structure. The cast below relies on this call listing
    // character views only.
    ManagerEnumChars(&chars);
    for (IAgentView::CView* view : chars) {
        static_cast<IAgentView::CViewChar*>(view)->EndCinematicSequence();
        // The second argument 0 asks for the hands' items back; a nonzero value would empty them.
        AvCharEquipHands(view->m_agentId, 0);
    }
    AvShadowSetQuality(s_savedShadowQuality);
}

uint32_t AvIsFullOpacity() {
    return ManagerTestFlags(AV_MANAGER_FULL_OPACITY) ? 1 : 0;
}

void AvLogSaved() {
    LogMsgAnsi(LOG_TYPE_ERROR, "AgentView log saved to disk");
}

// ---- Views in general ----

uint32_t AvValidate(uint32_t agentId) {
    // Both must hold: the manager has a view for the id, and the agent module still accepts the
    // agent. A view alone is not enough.
    return ManagerFindAgent(agentId) && AgentValidate(agentId) ? 1 : 0;
}

uint32_t AvGetType(uint32_t agentId) {
    IAgentView::CView* view = ManagerFindAgent(agentId);
    // 0 stands for no view, so callers can compare the result with a type without checking
    // existence first.
    return view ? view->m_viewType : 0;
}

void AvGetPosition(float out[3], uint32_t agentId) {
    std::memcpy(out, Need(agentId)->m_pos, 3 * sizeof(float));
}

float AvGetHeight(uint32_t agentId) {
    return Need(agentId)->Height();
}

void AvGetFacing(float out[2], uint32_t agentId) {
    std::memcpy(out, Need(agentId)->m_dir, 2 * sizeof(float));
}

void AvGetVelocity(float out[3], uint32_t agentId) {
    Need(agentId)->GetVelocity(out);
}

void AvSetBaseOpacity(uint32_t agentId, uint32_t opacity) {
    // Only the low eight bits are kept, so the useful range is 0 to 255; 256 would arrive as 0.
    Need(agentId)->SetBaseOpacity(uint8_t(opacity));
}

uint32_t AvTestKind(uint32_t agentId, uint32_t mask) {
    IAgentView::CView* view = ManagerFindAgent(agentId);
    return view && view->TestKind(mask, nullptr) ? 1 : 0;
}

void AvEnumAgents(uint32_t mask, std::vector<uint32_t>* ids) {
    ManagerEnumKind(mask, ids);
}

void AvQueryRect(const float rect[4], uint32_t mask, std::vector<uint32_t>* ids) {
    ManagerQueryRect(rect, mask, ids);
}

uint32_t AvPick(uint32_t mask, const float screenPoint[2]) {
    IAgentView::CView* view = ManagerPick(mask, screenPoint);
    return view ? view->m_agentId : 0;
}

uint32_t AvGetViewAgent() {
    return ManagerGetViewAgent();
}

uint32_t AvGetViewMarker() {
    return ManagerGetViewMarker();
}

void AvGetViewPos(float out[3]) {
    std::memcpy(out, ManagerGetViewPos(), 3 * sizeof(float));
}

bool AvHasView(uint32_t agentId) {
    // Id 0 means no agent and is answered false without asking the manager.
    return agentId && ManagerFindAgent(agentId);
}

void AvWatchAgent(uint32_t agentId) {
    // The view agent is changed before the message goes out, so that windows reacting to it can
    // already ask for the new one.
    AvSetViewAgent(agentId);
    Broadcast(UI_MSG_VIEW_AGENT, agentId);
}

void AvWatchMarker(uint32_t markerId) {
    ManagerSetViewMarker(markerId);
    // Unlike Broadcast, this message carries a real pointer, and it points at a local. A receiver
    // that wants the marker or position later must copy them while handling the message.
    AvUiViewMarker record{markerId, {}};
    const bool result = s_charQueries->markerGetPosition(markerId, &record.position);
    // The default table answers false for any marker, so this call needs an installed character
    // client as well as an existing marker.
    ASSERTMSG(result, "result");
    FrameBroadcast(UI_MSG_VIEW_MARKER, &record, nullptr);
}

void AvSetHighlightA(uint32_t mask) {
    ManagerSetHighlightA(mask);
}

void AvSetHighlightB(uint32_t mask) {
    ManagerSetHighlightB(mask);
}

void AvSetTextMode(uint32_t mode) {
    ManagerSetTextMode(mode);
}

void AvHideAll() {
    ManagerHide();
}

void AvShowAll() {
    ManagerShow();
}

// ---- Creation and removal ----

void AvCreateCharView(uint32_t agentId, uint32_t classId) {
    CreateChar(agentId, classId, 0);
}

void AvCreatePlayerView(uint32_t agentId, uint32_t classId, uint32_t playerId) {
    CreateChar(agentId, classId, playerId);
}

void AvCharRelease(uint32_t agentId) {
    // The view is gone before the message is sent, so a handler that looks the agent up no longer
    // finds a character view.
    if (IAgentView::CView* view = ManagerFindChar(agentId))
        ManagerRemove(view);
    Broadcast(UI_MSG_AV_CHAR_RELEASED, agentId);
}

void AvForgetCharData(uint32_t agentId) {
    CharDataReset(agentId);
}

void AvCreateGadgetView(uint32_t agentId, uint32_t gadgetId) {
    ASSERTMSG(!ManagerFindAgent(agentId), "!ManagerFindAgent(agent)");
    // The table pointer is never null here, but its gadget entry may be, and then the agent is
    // left without a view.
    if (s_makers->gadget)
        ManagerAdd(s_makers->gadget(agentId, gadgetId));
}

void AvReleaseGadgetView(uint32_t agentId) {
    IAgentView::CView* view = ManagerFindGadget(agentId);
    ASSERTMSG(view, "ptr");
    ManagerRemove(view);
}

void AvCreateItemView(uint32_t agentId, uint32_t itemId) {
    // The old view is removed before the new one is added, so the agent does not have two at once.
    // Its type is logged first, while the view still exists.
    if (IAgentView::CView* old = ManagerFindAgent(agentId)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Agentview type %d replaced by item", int(old->m_viewType));
        ManagerRemove(old);
    }
    // With a null item maker the old view has still been removed, which leaves the agent with
    // none.
    if (s_makers->item)
        ManagerAdd(s_makers->item(agentId, itemId));
}

void AvOnCarryEvent(uint32_t itemAgentId, uint32_t carrierAgentId) {
    IAgentView::CView* carrier = ManagerFindAgent(carrierAgentId);
    if (!carrier)
        return;
    // The drop is queued for any carrier that has a view; the branches below then add what the
    // item waits for. A carrier that is neither a character nor a gadget adds nothing further.
    AvItemQueueDrop(itemAgentId);
    if (carrier->m_viewType == AV_TYPE_CHAR)
        AvItemAddSource(itemAgentId, carrierAgentId);  // the character's loot
    else if (carrier->m_viewType == AV_TYPE_GADGET)
        AvGadgetQueueRelease(itemAgentId, carrierAgentId);
}

// The character picks the item up: the item goes with its pick-up animation (at once when
// the character has no view).
static void AvItemPickedUp(uint32_t itemAgentId, uint32_t pickingAgentId) {
    if (!ManagerFindItem(itemAgentId))
        return;
    // The queued form depends on the character's pick-up action, which AvCharOnEvent39 sends just
    // before calling this.
    if (ManagerFindChar(pickingAgentId))
        AvItemQueuePickup(itemAgentId, pickingAgentId);
    else
        AvItemRemove(itemAgentId);
}

void AvAgentSetTarget(uint32_t agentId, uint32_t targetAgentId) {
    IAgentView::CView* view = ManagerFindAgent(agentId);
    // Other view types ignore the call. The target id is stored as given, without checking that
    // the target has a view of its own.
    if (view && (view->m_viewType == AV_TYPE_CHAR || view->m_viewType == AV_TYPE_GADGET))
        view->m_target = targetAgentId;
}

// ---- Character views ----

namespace {

// An entry the caller may only use for a real agent.
void NeedAgent(uint32_t agentId) {
    ASSERTMSG(agentId, "agent");
}

// Code that changes a record goes through here and uses the result without a null test. Code that
// only reads calls CharDataFind instead and handles null.
IAgentView::CCharData* Record(uint32_t agentId) {
    return CharDataGet(agentId);
}

bool Outpost() {
    return AvQueryMapMode() == 0;
}

uint32_t StatOf(uint32_t stat) {
    // Server-chosen stat indexes reach array rows: anything but energy is health.
    return stat == AV_CHAR_STAT_ENERGY ? AV_CHAR_STAT_ENERGY : AV_CHAR_STAT_HEALTH;
}

}  // namespace

uint32_t AvCharGetAllegiance(uint32_t agentId) {
    IAgentView::CViewChar* view = FindChar(agentId);
    return view ? view->m_allegiance : kNoAllegiance;
}

uint32_t AvCharGetLevel(uint32_t agentId) {
    // The view's visible copy wins over the record. The record takes a change at once, while the
    // visible copy may wait for queued actions, so the two can differ for a while.
    if (IAgentView::CViewChar* view = FindChar(agentId))
        return view->m_dataVisible.level;
    const IAgentView::CCharData* record = CharDataFind(agentId);
    return record ? record->level : AV_CHAR_LEVEL_NONE;
}

uint32_t AvCharGetItemTextValue(uint32_t agentId) {
    return AvCharGetLevel(agentId);
}

void AvCharSetLevel(uint32_t agentId, uint32_t level) {
    // The usual shape of a setter here: with a view, the view takes the change and the function
    // returns; otherwise the record is written directly. Dropping the return would apply the
    // change by both routes.
    if (IAgentView::CViewChar* view = FindChar(agentId)) {
        view->SetLevel(level);
        return;
    }
    CharDataSetLevel(Record(agentId), agentId, level);
}

void AvCharSetHeroLevel(uint32_t agentId, uint32_t level) {
    if (IAgentView::CViewChar* view = FindChar(agentId)) {
        view->EffectLevelUp(level);
        return;
    }
    CharDataSetLevel(Record(agentId), agentId, level);
}

uint32_t AvCharGetPlayerId(uint32_t agentId) {
    IAgentView::CViewChar* view = FindChar(agentId);
    return view ? view->m_playerId : 0;
}

uint32_t AvCharIsPlayer(uint32_t agentId) {
    return AvCharGetPlayerId(agentId) ? 1 : 0;
}

uint32_t AvCharGetStatus(uint32_t agentId) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        return view->m_dataVisible.status;
    const IAgentView::CCharData* record = CharDataFind(agentId);
    return record ? record->status : 0;
}

uint32_t AvCharValidate(uint32_t agentId) {
    if (FindChar(agentId))
        return 1;
    const IAgentView::CCharData* record = CharDataFind(agentId);
    return record && record->status != 0xFFFFFFFFu ? 1 : 0;
}

IAgentView::CView* AvCharFind(uint32_t agentId) {
    return ManagerFindChar(agentId);
}

void AvCharGetEnergy(uint32_t agentId, AvCharStatRecord* out) {
    IAgentView::CViewChar* view = FindChar(agentId);
    // With neither a view nor a record, CharDataGetStat receives a null source and still has to
    // fill the output.
    CharDataGetStat(view ? &view->m_dataVisible : CharDataFind(agentId), AV_CHAR_STAT_ENERGY, out);
}

void AvCharGetStats(uint32_t agentId, AvCharStatRecord* out) {
    IAgentView::CViewChar* view = FindChar(agentId);
    CharDataGetStat(view ? &view->m_dataVisible : CharDataFind(agentId), AV_CHAR_STAT_HEALTH, out);
}

uint32_t AvCharGetNameColor(uint32_t agentId, uint32_t light) {
    IAgentView::CViewChar* view = FindChar(agentId);
    ASSERTMSG(view, "agent");
    return view->GetNameColour(light != 0);
}

void AvCharPlaySound(uint32_t agentId, const char16_t* name, uint32_t flags) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->PlaySound(name, flags);
}

uint32_t AvCharGetCallMarker(uint32_t agentId) {
    IAgentView::CViewChar* view = FindChar(agentId);
    ASSERTMSG(view, "agent");
    return view->m_marker;
}

uint32_t AvCharGetTeamColour(uint32_t agentId) {
    IAgentView::CViewChar* view = FindChar(agentId);
    ASSERTMSG(view, "agent");
    return view->m_dataVisible.teamColour;
}

void AvCharGetProfessions(uint32_t agentId, uint32_t* primary, uint32_t* secondary) {
    IAgentView::CViewChar* view = FindChar(agentId);
    const IAgentView::CCharData* data = view ? &view->m_dataVisible : CharDataFind(agentId);
    *primary = data ? data->primary : 0;
    *secondary = data ? data->secondary : 0;
    // A view's own answer replaces the primary profession read from the data, while the secondary
    // one keeps the data's value.
    if (view)
        *primary = view->Profession();
}

uint32_t AvCharHasHeadMarker(uint32_t agentId) {
    IAgentView::CViewChar* view = FindChar(agentId);
    // Tests the flag that AvCharOnEvent11 sets and AvCharOnEvent12 clears, not the attached
    // objects, so a marker whose table entry names no file still counts.
    return view && (view->m_state2 & AV_CHAR_HEAD_MARKER) ? 1 : 0;
}

uint32_t AvCharIsClassFlagged(uint32_t agentId) {
    IAgentView::CViewChar* view = FindChar(agentId);
    // Null both when there is no view and when the class has no record, so one test on the next
    // line covers the two cases.
    const uint32_t* record = view ? AvQueryClassRecord(view->m_class) : nullptr;
    return record && (record[4] & 0x10) ? 1 : 0;
}

void AvCharSetByte(uint32_t agentId, uint32_t value) {
    if (IAgentView::CViewChar* view = FindChar(agentId)) {
        // The bit means hidden, so the sense is inverted: a nonzero value clears it and 0 sets it.
        // The tint is applied again afterwards so that the change takes effect.
        view->m_state2 = value ? view->m_state2 & ~AV_CHAR_EMBLEM_HIDDEN : view->m_state2 | AV_CHAR_EMBLEM_HIDDEN;
        view->ApplyTint();
    }
}

void AvCharSetRelation(uint32_t agentId, uint32_t relation) {
    // The view's allegiance is not written here. The new value travels in the first word of an
    // effect of kind 8.
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->EffectCreate(8)->words[0] = relation;
}

void AvCharOnEvent31(uint32_t agentId, uint32_t guildId) {
    if (IAgentView::CViewChar* view = FindChar(agentId)) {
        // Event 31 reaches the guild id through the view, so nothing is stored when there is none;
        // event 30 below writes the record either way. The stored id is cut to 16 bits, while
        // SetGuild gets the full value.
        view->m_data->guildId = uint16_t(guildId);
        view->SetGuild(guildId);
    }
}

void AvCharOnEvent30(uint32_t agentId, uint32_t guildId) {
    // The record is written before the view is looked up, so the guild is kept even for an agent
    // that has no view.
    Record(agentId)->guildId = uint16_t(guildId);
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->SetGuild(guildId);
}

void AvSetCharProfessions(uint32_t agentId, uint32_t primary, uint32_t secondary) {
    NeedAgent(agentId);
    if (IAgentView::CViewChar* view = FindChar(agentId)) {
        view->SetProfessions(primary, secondary);
        return;
    }
    CharDataSetProfessions(Record(agentId), agentId, primary, secondary);
}

void AvCharOnEvent65(uint32_t agentId, uint32_t colourId) {
    NeedAgent(agentId);
    if (IAgentView::CViewChar* view = FindChar(agentId)) {
        view->SetTeamColour(colourId);
        return;
    }
    // The record keeps the colour in one byte, so values above 255 lose their upper bits. The pose
    // variant below is stored the same way.
    Record(agentId)->teamColour = uint8_t(colourId);
}

void AvCharOnEvent66(uint32_t agentId, uint32_t variant) {
    NeedAgent(agentId);
    if (IAgentView::CViewChar* view = FindChar(agentId)) {
        view->SetPoseVariant(variant);
        return;
    }
    Record(agentId)->poseVariant = uint8_t(variant);
}

void AvCharOnEvent29(uint32_t agentId, uint32_t glowId) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->SetGlow(glowId);
}

void AvCharRefreshTargetable(uint32_t agentId) {
    if (AvQueryMapMode() == 0)
        return;
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->ResetCounted();
}

void AvCharRefreshAllTargetable() {
    if (AvQueryMapMode() == 0)
        return;
    std::vector<IAgentView::CView*> views;
    ManagerEnumChars(&views);
    for (IAgentView::CView* view : views)
        if (IAgentView::CViewChar* character = FindChar(view->m_agentId))
            character->ResetCounted();
}

void AvCharRebuildModel(uint32_t agentId) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->RebuildKeepingItems();
}

void AvCharSetTwoValues(uint32_t agentId, float interval, float modifier) {
    IAgentView::CViewChar* view = FindChar(agentId);
    ASSERTMSG(view, "ptr");
    view->SetAttackSpeed(interval, modifier);
}

void AvCharPlayFile(uint32_t agentId, const char16_t* name, uint32_t flags) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->PlaySound(name, flags);
}

void AvCharMakeCopyModel(uint32_t agentId, HModel* model, HComposite* composite) {
    *model = nullptr;
    *composite = nullptr;
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->MakeCopyModel(model, composite);
}

void AvCharTransform(uint32_t agentId, uint32_t classId) {
    IAgentView::CViewChar* view = FindChar(agentId);
    ASSERTMSG(view, "agent");
    view->Transform(classId);
}

void AvCharTransformEnd(uint32_t agentId) {
    IAgentView::CViewChar* view = FindChar(agentId);
    ASSERTMSG(view, "agent");
    view->TransformEnd();
}

void AvCharAction(uint32_t agentId, const AvCharActionArgs& action) {
    IAgentView::CViewChar* view = FindChar(agentId);
    if (!view)
        return;
    // An agent without a view has already returned, so the failing default case is reached only
    // when a view exists. Each case reads just the fields its code carries. Where several codes
    // share a method that receives the code, the method has to tell them apart.
    switch (action.code) {
        case 0:
        case 17:
            view->ActionDamage(action.code);
            break;
        case 1:
        case 18:
            view->ActionStrike(action.code);
            break;
        case 2:
            view->ActionAttackStop();
            break;
        case 3:
        case 21:
            view->ActionAttack(action.code, action.target, action.value);
            break;
        case 5:
            view->ActionAnimation(action.sequenceId, action.value, action.flags);
            break;
        case 6:
        case 7:
        case 8:
            view->ActionClassAnimation(action.code, action.sequenceId, action.value);
            break;
        // Codes 9 and 27 lead to the same view methods that AvCharSetItem and AvCharClearItem call
        // directly, so equipment changes join the view's other actions by either route.
        case 9:
            view->ActionEquip(action.slot, action.item);
            break;
        case 11:
            view->ActionProjectile(action.point, action.seconds, action.value, action.projectileId);
            break;
        // AvCharCallback makes the same request without an action code, because it also serves
        // agent 0, which this function cannot reach.
        case 12:
            view->ActionAwaitProjectile(action.projectileId, action.value);
            break;
        case 13:
            view->ActionPickUp(action.value);
            break;
        case 15:
        case 19:
        case 22:
        case 23:
            view->ActionSimple(action.code);
            break;
        case 24:
            view->ActionSetSkillDuration(action.seconds);
            break;
        case 25:
            view->ActionSkillInstant(action.target, action.value);
            break;
        case 27:
            view->ActionUnequip(action.slot);
            break;
        default:
            ASSERTMSG(false, "No valid case for switch variable 'action->code'");
    }
}

// The server's events as the character client names them.
void AvCharOnEvent1(uint32_t agentId) {
    // Event numbers and action codes are separate series: event 1 is code 0, event 4 is code 3 and
    // event 50 is code 21. Fields not named in the braces keep their zero defaults from
    // AvCharActionArgs.
    AvCharAction(agentId, {.code = 0});
}
void AvCharOnEvent2(uint32_t agentId) {
    AvCharAction(agentId, {.code = 1});
}
void AvCharOnEvent3(uint32_t agentId) {
    AvCharAction(agentId, {.code = 2});
}
void AvCharOnEvent4(uint32_t agentId, uint32_t target, uint32_t value) {
    AvCharAction(agentId, {.code = 3, .target = target, .value = value});
}
void AvCharOnEvent46(uint32_t agentId) {
    AvCharAction(agentId, {.code = 17});
}
void AvCharOnEvent47(uint32_t agentId) {
    AvCharAction(agentId, {.code = 18});
}
void AvCharOnEvent49(uint32_t agentId) {
    AvCharAction(agentId, {.code = 19});
}
void AvCharOnEvent50(uint32_t agentId, uint32_t target, uint32_t skill) {
    AvCharAction(agentId, {.code = 21, .target = target, .value = skill});
}
void AvCharOnEvent58(uint32_t agentId) {
    AvCharAction(agentId, {.code = 22});
}
void AvCharOnEvent59(uint32_t agentId) {
    AvCharAction(agentId, {.code = 23});
}
void AvCharOnFloat61(uint32_t agentId, float seconds) {
    AvCharAction(agentId, {.code = 24, .seconds = seconds});
}
void AvCharOnEvent60(uint32_t agentId, uint32_t target, uint32_t skill) {
    AvCharAction(agentId, {.code = 25, .target = target, .value = skill});
}
void AvCharOnEvent22(uint32_t agentId, uint32_t sequenceId, uint32_t value, uint32_t flags) {
    AvCharAction(agentId, {.code = 5, .value = value, .sequenceId = sequenceId, .flags = flags});
}
// The variants C, D and E become codes 6, 7 and 8, which share ActionClassAnimation and carry no
// flags. Plain event 22 is code 5 and does pass flags.
void AvCharOnEvent22C(uint32_t agentId, uint32_t sequenceId, uint32_t value) {
    AvCharAction(agentId, {.code = 6, .value = value, .sequenceId = sequenceId});
}
void AvCharOnEvent22D(uint32_t agentId, uint32_t sequenceId, uint32_t value) {
    AvCharAction(agentId, {.code = 7, .value = value, .sequenceId = sequenceId});
}
void AvCharOnEvent22E(uint32_t agentId, uint32_t sequenceId, uint32_t value) {
    AvCharAction(agentId, {.code = 8, .value = value, .sequenceId = sequenceId});
}
void AvCharEffectAt(uint32_t agentId, const float point[3], float seconds, uint32_t value, uint32_t projectileId) {
    // The point is copied component by component, because an array member cannot be initialised
    // from a pointer.
    AvCharAction(agentId, {.code = 11, .value = value, .projectileId = projectileId, .seconds = seconds,
                           .point = {point[0], point[1], point[2]}});
}
// The event's value names the item agent picked up: it goes when the pick-up animation
// reaches its moment.
void AvCharOnEvent39(uint32_t agentId, uint32_t value) {
    // The action comes first so that the pick-up animation is queued before the item is told to
    // wait for it. Without a character view this line does nothing, and the next one removes the
    // item at once.
    AvCharAction(agentId, {.code = 13, .value = value});
    AvItemPickedUp(value, agentId);
}
void AvCharOnEvent13(uint32_t agentId) {
    AvCharAction(agentId, {.code = 15});
}

namespace {

// The link objects are addressed by kind and key together; for this kind the key is the marker
// number.
constexpr uint32_t kLinkHeadMarker = 3;
// Valid markers are 0 to 7. The value 8 therefore matches no marker's key, which lets it mean
// "keep none" in RemoveHeadMarkers.
constexpr uint32_t kHeadMarkers = 8;

// Fades the character's head markers except the one keyed keep (all with kHeadMarkers).
void RemoveHeadMarkers(IAgentView::CViewChar* view, uint32_t keep) {
    // Keys are collected first and removed in a second loop, because LinkObjectRemove works on the
    // view's objects and could disturb a walk over m_linkObjects. Objects already fading are left
    // out, so their fade is not requested twice.
    std::vector<uint32_t> keys;
    for (const IAgentView::LinkObject* object : view->m_linkObjects)
        if (object->kind == kLinkHeadMarker && object->key != keep && !object->fading)
            keys.push_back(object->key);
    for (uint32_t key : keys)
        view->LinkObjectRemove(kLinkHeadMarker, key);
}

}  // namespace

void AvCharOnEvent11(uint32_t agentId, uint32_t marker) {
    IAgentView::CViewChar* view = FindChar(agentId);
    if (!view)
        return;
    // Checked before the table lookup below, since the number comes from outside: 7 is the last
    // one accepted.
    if (marker >= kHeadMarkers) {
        LogMsgAnsi(LOG_TYPE_ERROR, "AvCharOnEvent11 (agent %u): marker %u", agentId, marker);
        return;
    }
    const uint32_t classFlags = AvQueryClassFlags(view->m_class);
    // The class flags choose which file word of the table entry is used, and bit 0x40 is tested
    // before 0x80. Flags 0x40 or 0xC0 give word 2, 0x80 alone gives word 3, and neither bit gives
    // word 1.
    const uint32_t fileId = ConstNpcBangGet(marker)->word[(classFlags & 0x40) ? 2 : (classFlags & 0x80) ? 3 : 1];
    // A marker already shown under this same key is spared, so repeating the event does not fade
    // the marker it asks for.
    RemoveHeadMarkers(view, marker);
    // File id 0 means there is no model to attach. The old markers still go, and the flag below is
    // still set.
    if (fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(fileId, path);
        view->LinkObjectAdd(kLinkHeadMarker, marker, path, 1.0f, 0x3);
    }
    // Set before the highlights are applied again, so that they are worked out from the new state.
    // AvCharOnEvent12 clears it in the same order.
    view->m_state2 |= AV_CHAR_HEAD_MARKER;
    ManagerApplyHighlights(view);
}

void AvCharOnEvent12(uint32_t agentId) {
    IAgentView::CViewChar* view = FindChar(agentId);
    if (!view)
        return;
    RemoveHeadMarkers(view, kHeadMarkers);
    view->m_state2 &= ~AV_CHAR_HEAD_MARKER;
    ManagerApplyHighlights(view);
}

void AvCharSetItem(uint32_t agentId, uint32_t slot, uint32_t item) {
    NeedAgent(agentId);
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->ActionEquip(slot, item);
}

void AvCharClearItem(uint32_t agentId, uint32_t slot) {
    ASSERTMSG(agentId, "agentPtr");
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->ActionUnequip(slot);
}

void AvCharEquipHands(uint32_t agentId, uint32_t empty) {
    IAgentView::CViewChar* view = FindChar(agentId);
    if (!view)
        return;
    for (uint32_t slot = 0; slot < 2; ++slot) {
        // When items are given back, a slot for which the character client reports item 0 is left
        // as it stands rather than unequipped.
        if (empty) {
            view->ActionUnequip(slot);
        } else if (const uint32_t item = AvQueryAgentEquipment(agentId, slot)) {
            view->ActionEquip(slot, item);
        }
    }
}

void AvCharCallback(uint32_t agentId, uint32_t projectileId, uint32_t value) {
    // Id 0 has no view to look up, so its wait is put on the template view instead; if that is
    // null, nothing happens.
    if (IAgentView::CViewChar* view = agentId ? FindChar(agentId) : AvCharTemplate())
        view->ActionAwaitProjectile(projectileId, value);
}

void AvCharOnEvent19(uint32_t agentId) {
    // The view is only an existence test. The call takes no agent, so what it sets is not tied to
    // this character here.
    if (FindChar(agentId))
        AvCharSetAlternateAttack();
}

void AvCharSetAura(uint32_t agentId, uint32_t aura, uint32_t on) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->EffectAura(aura, on);
}

void AvCharOnEvent9(uint32_t agentId) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->EffectPulse();
}

void AvCharOnEvent20(uint32_t agentId, uint32_t second, uint32_t effect) {
    IAgentView::CViewChar* view = FindChar(agentId);
    if (!view)
        return;
    // The lookup returns null for an effect number it does not know, which is logged and dropped
    // rather than asserted, since the number comes from an event.
    const ConstEffectRec* rec = ConstEffectTryGet(effect);
    if (!rec) {
        LogMsgAnsi(LOG_TYPE_ERROR, "AvCharOnEvent20 (agent %u): effect %u", agentId, effect);
        return;
    }
    // Word 1 is the file id of the effect's model; 0 means there is nothing to show.
    if (rec->word[1])
        view->PendingGhostByFile(rec->word[1], second);
}

CGhost* AvCharEvent160(uint32_t agentId, const float point[3], uint32_t effect, uint32_t seconds, uint32_t colour) {
    const ConstEffectRec* rec = ConstEffectTryGet(effect);
    if (!rec) {
        LogMsgAnsi(LOG_TYPE_ERROR, "AvCharEvent160 (agent %u): effect %u", agentId, effect);
        return nullptr;
    }
    if (!rec->word[1])
        return nullptr;
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(rec->word[1], path);
    // The model option is added only when the agent is the one being watched; ghosts for other
    // agents get the no-preload flag alone.
    const uint32_t flags = GHOST_FLAG_NO_PRELOAD | (agentId == ManagerGetViewAgent() ? uint32_t(GHOST_FLAG_MODEL_OPTION) : 0u);
    CGhost* ghost = AvGhostCreateFromFile(path, 0, float(seconds), {point[0], point[1], point[2]}, flags);
    // Colour 0 means no tint, so the ghost keeps its own colours. The creation result is tested as
    // well, because it can be null.
    if (ghost && colour)
        AvGhostSetColor(ghost, colour);
    return ghost;
}

void AvCharOnFloat16(uint32_t agentId, uint32_t source, float amount, uint32_t value, uint32_t flags) {
    NeedAgent(agentId);
    if (IAgentView::CViewChar* view = FindChar(agentId)) {
        view->EffectDamage(source, amount, value, flags);
        return;
    }
    // Without a view, bit 0x2 in the flags keeps the health record unchanged. Otherwise the amount
    // goes through AvCharCheckedDamage before it is applied.
    if (!(flags & 0x2))
        CharDataStatChange(Record(agentId), AV_CHAR_STAT_HEALTH, AvCharCheckedDamage(agentId, amount));
}

void AvCharOnOwnerEvent(uint32_t agentId, uint32_t value) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->EffectMarker(value);
}

void AvCharShowGain(uint32_t agentId, uint32_t n) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->EffectFloatNumber(n);
}

void AvCharShowStatGain(uint32_t agentId, uint32_t kind, uint32_t n) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->EffectFloatKind(kind, n);
}

void AvCharOnEvent38(uint32_t agentId, uint32_t source, uint32_t kind) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->EffectHit(source, kind);
}

void AvCharOnFloat52(uint32_t agentId, uint32_t source, uint32_t stat, float amount, uint32_t value,
                     uint32_t flags) {
    NeedAgent(agentId);
    if (IAgentView::CViewChar* view = FindChar(agentId)) {
        // StatOf is applied on both routes, so the view and the record get the same valid index
        // for the same event.
        view->EffectStatChange(source, StatOf(stat), amount, value, flags);
        return;
    }
    CharDataStatChange(Record(agentId), StatOf(stat), amount);
}

void AvCharSetPoolSecond(uint32_t agentId, uint32_t stat, float value, float rate) {
    NeedAgent(agentId);
    if (IAgentView::CViewChar* view = FindChar(agentId)) {
        view->EffectStatSet(StatOf(stat), value, rate);
        return;
    }
    // Without a view only the A pair is written, value and rate together; rateB belongs to
    // AvCharSetBarB.
    IAgentView::CharStat& s = Record(agentId)->stats[StatOf(stat)];
    s.valueA = value;
    s.rateA = rate;
}

void AvCharOnEvent54(uint32_t agentId, uint32_t kind, uint32_t value) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->EffectFloatValue(kind, value);
}

void AvCharSetBarA(uint32_t agentId, uint32_t stat, float value) {
    NeedAgent(agentId);
    // Unlike its neighbours, this writes the record first and then the visible copy as well, in
    // the same call. No effect is queued, so the bar does not wait for earlier actions.
    Record(agentId)->stats[StatOf(stat)].valueA = value;
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->m_dataVisible.stats[StatOf(stat)].valueA = value;
}

void AvCharOnEvent41(uint32_t agentId, uint32_t stat, uint32_t maximum) {
    NeedAgent(agentId);
    if (IAgentView::CViewChar* view = FindChar(agentId)) {
        view->EffectStatMax(StatOf(stat), maximum);
        return;
    }
    // The record does not know what kind of map is running, so the outpost state is passed along
    // with the new maximum.
    CharDataSetStatMax(Record(agentId), StatOf(stat), maximum, Outpost());
}

void AvCharSetBarB(uint32_t agentId, uint32_t stat, float rate) {
    NeedAgent(agentId);
    if (IAgentView::CViewChar* view = FindChar(agentId)) {
        view->EffectStatRate(StatOf(stat), rate);
        return;
    }
    Record(agentId)->stats[StatOf(stat)].rateB = rate;
}

void AvCharOnFloat62(uint32_t agentId, float amount) {
    if (IAgentView::CViewChar* view = FindChar(agentId)) {
        view->EffectEnergyChange(amount);
        return;
    }
    // Agent 0 is ignored here, whereas the other stat events assert on it.
    if (agentId)
        CharDataStatChange(Record(agentId), AV_CHAR_STAT_ENERGY, amount);
}

void AvCharSetStatusA(uint32_t agentId, uint32_t status) {
    NeedAgent(agentId);
    if (IAgentView::CViewChar* view = FindChar(agentId)) {
        view->EffectStatus(status, false);
        return;
    }
    CharDataSetStatus(Record(agentId), agentId, status, true, true);
}

void AvCharSetStatusB(uint32_t agentId, uint32_t status) {
    NeedAgent(agentId);
    if (IAgentView::CViewChar* view = FindChar(agentId)) {
        view->EffectStatus(status, true);
        return;
    }
    // Matches the call in AvCharSetStatusA exactly: the two differ only for an agent with a view,
    // through the second argument of EffectStatus.
    CharDataSetStatus(Record(agentId), agentId, status, true, true);
}

void AvCharOnEvent35(uint32_t agentId) {
    if (IAgentView::CViewChar* view = FindChar(agentId))
        view->EffectKnockDown(0.4f);
}

void AvCallAfterActions(uint32_t, void (*callback)(void* argument), void* argument) {
    // The agent id is unnamed and unused, because the wait covers the queued actions of all
    // characters. The callback may run later than this call, so its argument must stay valid until
    // then.
    IAgentView::CViewChar::SequenceCall(callback, argument);
}
