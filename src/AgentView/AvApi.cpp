#include "AgentView/AvApi.h"

#include <cmath>
#include <cstring>

#include "AgentView/AvChar.h"
#include "AgentView/AvCharAnim.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvProj.h"
#include "AgentView/AvStreak.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvSelect.h"
#include "AgentView/AvShadow.h"
#include "AgentView/AvTrigger.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

using IAgentView::CView;
using IAgentView::CViewChar;

namespace {

constexpr uint32_t kNoAllegiance = 7;

uint32_t NoOwnAgent() {
    return 0;
}
uint32_t NoRelation(uint32_t) {
    return 0;
}
bool NoMarker(uint32_t, AgentPoint* position) {
    *position = {};
    return false;
}
constexpr AvCharQueries kNoCharClient = {NoOwnAgent, NoRelation, NoMarker};
const AvCharQueries* s_charQueries = &kNoCharClient;

constexpr AvViewMakers kNoMakers = {nullptr, nullptr};
const AvViewMakers* s_makers = &kNoMakers;

float s_eye[3] = {};
float s_target[3] = {};
float s_cameraDir[3] = {1.0f, 0.0f, 0.0f};
float s_cameraDir2[2] = {1.0f, 0.0f};
uint32_t s_savedShadowQuality = 0;
bool s_started = false;

CView* Need(uint32_t agentId) {
    CView* view = ManagerFindAgent(agentId);
    ASSERTMSG(view, "ptr");
    return view;
}

CViewChar* FindChar(uint32_t agentId) {
    return static_cast<CViewChar*>(ManagerFindChar(agentId));
}

void Broadcast(uint32_t msgId, uint32_t agentId) {
    FrameBroadcast(msgId, reinterpret_cast<void*>(uintptr_t{agentId}), nullptr);
}

void CreateChar(uint32_t agentId, uint32_t classId, uint32_t playerId) {
    // A server may name characters before the map (and so the views) is entered.
    if (!s_started)
        return;
    ManagerAdd(new CViewChar(agentId, AV_TYPE_CHAR, classId, s_charQueries->agentGetRelation(agentId), playerId));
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
    s_makers = makers ? makers : &kNoMakers;
}

// ---- Module ----

void AvInitAll() {
    ManagerInit();
    AvShadowInit();
    SelectInit();
    AvTriggerInit();
    s_started = true;
}

void AvShutdownAll() {
    AgentClearAll(1);
    s_started = false;
    AvUtilShutdown();
    AvGhostShutdown();
    AvStreakShutdown();
    AvProjShutdown();
    AvTriggerShutdown();
    SelectShutdown();
    CharDataShutdown();
    AnimSetCacheShutdown();
    AvShadowShutdown();
    AvViewPoolsShutdown();
    ManagerShutdown();
}

void AvUpdate(float dt) {
    if (dt == 0.0f)
        return;
    AvTriggerUpdate(dt);
    ManagerUpdate(dt);
    SelectUpdate(dt);
}

void AvCollectModels(float time, AvModelList* models, uint32_t* first, uint32_t* count) {
    AvGhostUpdateAll(time, models);
    *first = models->Count();
    ManagerCollectModels(time, models);
    *count = models->Count() - *first;
    AvProjUpdateAll(time, models);
    AvStreakUpdateAll(time, models);
}

void AvSetCamera(const float eye[3], const float target[3]) {
    std::memcpy(s_eye, eye, sizeof(s_eye));
    std::memcpy(s_target, target, sizeof(s_target));
    const float d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float lengthSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (lengthSq > 0.0f) {
        const float scale = MathFastRecipSqrt(lengthSq);
        for (int i = 0; i < 3; ++i)
            s_cameraDir[i] = d[i] * scale;
    }
    const float flatSq = s_cameraDir[0] * s_cameraDir[0] + s_cameraDir[1] * s_cameraDir[1];
    if (flatSq > 0.0f) {
        const float scale = MathFastRecipSqrt(flatSq);
        s_cameraDir2[0] = s_cameraDir[0] * scale;
        s_cameraDir2[1] = s_cameraDir[1] * scale;
    }
}

const float* AgentViewPoint() {
    return s_eye;
}

const float* AvGetCameraDir2() {
    return s_cameraDir2;
}

float AvCameraDistance(const float point[3]) {
    const float d[3] = {point[0] - s_eye[0], point[1] - s_eye[1], point[2] - s_eye[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

void AvCinematicBegin() {
    ManagerSetFlags(AV_MANAGER_FULL_OPACITY);
    ManagerHide();
    s_savedShadowQuality = AvShadowGetQuality();
    AvShadowSetQuality(1);
}

void AvCinematicEnd() {
    ManagerClearFlags(AV_MANAGER_FULL_OPACITY);
    ManagerShow();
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
    return ManagerFindAgent(agentId) && AgentValidate(agentId) ? 1 : 0;
}

uint32_t AvGetType(uint32_t agentId) {
    CView* view = ManagerFindAgent(agentId);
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
    Need(agentId)->SetBaseOpacity(uint8_t(opacity));
}

uint32_t AvTestKind(uint32_t agentId, uint32_t mask) {
    CView* view = ManagerFindAgent(agentId);
    return view && view->TestKind(mask, nullptr) ? 1 : 0;
}

void AvEnumAgents(uint32_t mask, std::vector<uint32_t>* ids) {
    ManagerEnumKind(mask, ids);
}

void AvQueryRect(const float rect[4], uint32_t mask, std::vector<uint32_t>* ids) {
    ManagerQueryRect(rect, mask, ids);
}

uint32_t AvPick(uint32_t mask, const float screenPoint[2]) {
    CView* view = ManagerPick(mask, screenPoint);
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

void AvWatchAgent(uint32_t agentId) {
    AvSetViewAgent(agentId);
    Broadcast(UI_MSG_VIEW_AGENT, agentId);
}

void AvWatchMarker(uint32_t markerId) {
    ManagerSetViewMarker(markerId);
    AvUiViewMarker record{markerId, {}};
    const bool result = s_charQueries->markerGetPosition(markerId, &record.position);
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
    if (CView* view = ManagerFindChar(agentId))
        ManagerRemove(view);
    Broadcast(UI_MSG_AV_CHAR_RELEASED, agentId);
}

void AvForgetCharData(uint32_t agentId) {
    CharDataReset(agentId);
}

void AvCreateGadgetView(uint32_t agentId, uint32_t gadgetId) {
    ASSERTMSG(!ManagerFindAgent(agentId), "!ManagerFindAgent(agent)");
    if (s_makers->gadget)
        ManagerAdd(s_makers->gadget(agentId, gadgetId));
}

void AvReleaseGadgetView(uint32_t agentId) {
    CView* view = ManagerFindGadget(agentId);
    ASSERTMSG(view, "ptr");
    ManagerRemove(view);
}

void AvCreateItemView(uint32_t agentId, uint32_t itemId) {
    if (CView* old = ManagerFindAgent(agentId)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Agentview type %d replaced by item", int(old->m_viewType));
        ManagerRemove(old);
    }
    if (s_makers->item)
        ManagerAdd(s_makers->item(agentId, itemId));
}

// ---- Character views ----

uint32_t AvCharGetAllegiance(uint32_t agentId) {
    CViewChar* view = FindChar(agentId);
    return view ? view->m_allegiance : kNoAllegiance;
}

uint32_t AvCharGetLevel(uint32_t agentId) {
    if (CViewChar* view = FindChar(agentId))
        return view->m_dataVisible.level;
    const IAgentView::CCharData* record = CharDataFind(agentId);
    return record ? record->level : 255;
}

void AvCharSetLevel(uint32_t agentId, uint32_t level) {
    CharDataGet(agentId)->level = uint8_t(level);
    if (CViewChar* view = FindChar(agentId))
        view->m_dataVisible.level = uint8_t(level);
}

uint32_t AvCharGetPlayerId(uint32_t agentId) {
    CViewChar* view = FindChar(agentId);
    return view ? view->m_playerId : 0;
}

uint32_t AvCharIsPlayer(uint32_t agentId) {
    return AvCharGetPlayerId(agentId) ? 1 : 0;
}

uint32_t AvCharGetStatus(uint32_t agentId) {
    if (CViewChar* view = FindChar(agentId))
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

CView* AvCharFind(uint32_t agentId) {
    return ManagerFindChar(agentId);
}

void AvCharSetRelation(uint32_t agentId, uint32_t relation) {
    if (CViewChar* view = FindChar(agentId))
        view->EffectAllegiance(relation);
}

void AvSetCharProfessions(uint32_t agentId, uint32_t primary, uint32_t secondary) {
    ASSERTMSG(agentId, "agent");
    if (CViewChar* view = FindChar(agentId)) {
        view->SetProfessions(primary, secondary);
        return;
    }
    CharDataSetProfessions(CharDataGet(agentId), agentId, primary, secondary);
}

void AvCharTransform(uint32_t agentId, uint32_t classId) {
    CViewChar* view = FindChar(agentId);
    ASSERTMSG(view, "agent");
    view->Transform(classId);
}

void AvCharTransformEnd(uint32_t agentId) {
    CViewChar* view = FindChar(agentId);
    ASSERTMSG(view, "agent");
    view->TransformEnd();
}

void AvCallAfterActions(uint32_t agentId, void (*callback)(void* argument), void* argument) {
    if (CViewChar* view = FindChar(agentId)) {
        view->SequenceCall(callback, argument);
        return;
    }
    callback(argument);
}
