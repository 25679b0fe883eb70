/*
 * Each gadget view turns client records and agent commands into model sequences, and times their
 * side effects with triggers. The free functions at the end look a view up by agent id and forward
 * to it. A launch runs as a chain: Launch links a release trigger, QueueProjectile hangs an action
 * on it, FireProjectile sends the projectile and links an arrival trigger, and RunCallback reports
 * the arrival. OnAgentEvent is the point where fired triggers enter this chain. Client data comes
 * only through s_queries, which falls back to a table of stubs so that it is never null.
 */
#include "AgentView/AvGadget.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "AgentView/AvChar.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvProj.h"
#include "AgentView/AvSeq.h"
#include "AgentView/AvTrigger.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelSeq.h"

namespace {

constexpr uint32_t kTriggerOpened = 0;
constexpr uint32_t kTriggerArrival = 14;
constexpr uint32_t kTriggerRelease = 15;
constexpr uint32_t kActionProjectile = 11;
constexpr uint32_t kActionCallback = 12;
constexpr uint32_t kModelFlags = 2;
constexpr uint32_t kRenderGroup = 3;
constexpr uint8_t kUnscaled = 100;
constexpr float kTargetAltitudeMode = 5.0f;

bool NoRecord(uint32_t, AvGadgetRecord*) {
    return false;
}
const void* NoName(uint32_t) {
    return nullptr;
}
bool NoTeam(uint32_t, uint32_t*) {
    return false;
}
// The two optional entries stay null by default, and NoTeam makes SetTeam return before it looks
// at them.
constexpr AvGadgetQueries kNoGadgetClient = {NoRecord, NoName, NoTeam};
const AvGadgetQueries* s_queries = &kNoGadgetClient;

// The cast yields null both for an id without a view and for a view of another class, so callers
// need only one test.
IAgentView::CGadgetView* Find(uint32_t agentId) {
    return dynamic_cast<IAgentView::CGadgetView*>(ManagerFindGadget(agentId));
}

// The release moment of a sequence: its event-1 time, 0 when it has none.
float ReleaseTime(HModel model, int32_t index, bool* missing) {
    // A sequence without the event is recognised by a non-finite time, which must not reach a
    // trigger as its delay.
    const float at = AvSeqGetEventTime(model, index, IAgentView::TriggerTypeGet(kTriggerRelease).eventId);
    *missing = !std::isfinite(at);
    return *missing ? 0.0f : at;
}

// Bit 8 of the flags drops play flag 4, and the caller's hold bit drops play flags 3. With hold
// bit 2, flags 0 give 7, flags 2 give 4 and flags 10 give 0. Open holds with bit 2 and Close with
// bit 4, so one flags word can mean different things to the two.
uint32_t PlayFlags(uint32_t flags, uint32_t holdBit) {
    return ((flags & 8) ? 0u : 4u) | ((flags & holdBit) ? 0u : 3u);
}

// The model's blit texture 2 (a duplicate the caller closes), null when it has none.
HGrTexture BlitTexture2(HModel model) {
    HGrTexture texture = nullptr;
    ModelGetBlitTextures(model, 2, &texture, nullptr);
    return texture;
}

// Picks the blit texture that takes the colour: 2 when the model has one, otherwise 1. The texture
// is fetched just to see whether it exists, so its duplicate handle is closed at once.
uint32_t BlitOf(HModel model) {
    HGrTexture texture = BlitTexture2(model);
    if (!texture)
        return 1;
    HandleClose(texture);
    return 2;
}

}  // namespace

void AvGadgetSetQueries(const AvGadgetQueries* queries) {
    // The pointer is kept and the table is not copied, so the table must stay valid until another
    // one is installed.
    s_queries = queries ? queries : &kNoGadgetClient;
}

namespace IAgentView {

// The link offsets are set before anything can be queued. Each early return leaves a usable view
// without a model: the other methods test m_model. For an unknown gadget the interaction flags
// also stay 0, so TestKind never selects it.
CGadgetView::CGadgetView(uint32_t agentId, uint32_t gadgetId) : CView(agentId, AV_TYPE_GADGET), m_gadgetRecord(gadgetId) {
    m_actionQueue.SetLinkOffset(offsetof(ActionChar, queueLink));
    m_triggers.SetLinkOffset(offsetof(CTrigger, listLink));
    m_flags &= ~(AV_GADGET_OPEN | AV_GADGET_FLAG_B);
    AvGadgetRecord record{};
    if (!s_queries->record(gadgetId, &record)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Gadget %u of agent %u unknown", gadgetId, agentId);
        return;
    }
    m_interactionFlags = record.interactionFlags;
    if (!record.modelFile)
        return;
    // The server names the model; an id no path can hold names no file.
    if (record.modelFile > FILE_ID_PATH_MAX) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Gadget %u of agent %u: model file %u is no file id", gadgetId, agentId,
                   record.modelFile);
        return;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(record.modelFile, path);
    HModel model = ModelCreate(path, m_pos, kModelFlags, nullptr);
    SetModel(model);
    // The local reference is dropped once SetModel has the model; from here on the code works
    // through m_model.
    HandleClose(model);
    ModelSetRenderGroup(m_model, kRenderGroup);
    // The scale is a percentage, so 150 becomes 1.5.
    if (record.scale != kUnscaled)
        SetScale(record.scale * 0.01f, true);
    const int32_t closed = AvSeqFind(m_model, AV_GADGET_SEQ_CLOSED, 0);
    // Play flags 7 are what PlayFlags gives for flags 0. A model without a closed sequence is left
    // as it was created.
    if (closed >= 0)
        ModelPlaySequenceIndex(m_model, uint32_t(closed), 7);
}

CGadgetView::~CGadgetView() {
    // Both loops fetch the head afresh each time and end only because freeing an action or
    // cancelling a trigger takes it off its list.
    while (ActionChar* action = m_actionQueue.Head())
        AvActionFree(action);
    while (CTrigger* trigger = m_triggers.Head())
        AvTriggerCancel(trigger);
}

void CGadgetView::GetSelectStyle(int kind, SelectStyle* out) {
    AvGadgetSelectStyle(kind, out);
}

void CGadgetView::GetText(TextInfo* name, TextInfo* title) {
    if (name)
        *name = {s_queries->agentName(m_agentId), 0, 0xFFFFFF00, 0xC0FFFF00, 0};
    if (title)
        *title = {};
}

void CGadgetView::FlushPending() {
    // Triggers that complete on a flush fire now; the others are dropped.
    CTrigger* last = m_triggers.Tail();
    // The tail is noted before the loop because firing can append triggers: a release that fires
    // here links an arrival. Such late ones lie behind the old tail, so this loop does not reach
    // them and the last loop cancels them without running their callback. The successor is read
    // before the current trigger is fired or cancelled, as its link is no longer usable
    // afterwards.
    for (CTrigger* t = m_triggers.Head(); t;) {
        CTrigger* next = t == last ? nullptr : m_triggers.Next(t);
        if (TriggerTypeGet(t->type).fireOnFlush & 1)
            AvTriggerFire(t);
        else
            AvTriggerCancel(t);
        t = next;
    }
    while (ActionChar* action = m_actionQueue.Head())
        AvActionFree(action);
    while (CTrigger* trigger = m_triggers.Head())
        AvTriggerCancel(trigger);
}

int CGadgetView::CollectModels(int culled, float elapsed, AvModelList* out) {
    if (culled || !m_model)
        return 0;
    // The fade is advanced before the opacity is read, so a view that has just faded out adds no
    // model in this same call.
    UpdateFade();
    if (!m_opacity)
        return 0;
    AvAnimateInto(m_model, elapsed, out);
    // Set only once the model has really been animated; ghosts test this flag before they use
    // points on a view's model.
    m_flags |= AV_FLAG_MODEL_HITS;
    return 1;
}

uint32_t CGadgetView::TestKind(uint32_t mask, float* pickBias) {
    if (pickBias)
        *pickBias = 0.0f;
    // Yields 1 only if the mask holds the view's type, the gadget is not disabled and at least one
    // of the two selectable bits is set. Interaction flags 4 pass, for example, while 1 fails.
    return (mask & m_viewType) && (m_interactionFlags & AV_GADGET_SELECTABLE) && !(m_flags & AV_GADGET_DISABLED);
}

void CGadgetView::OnAgentEvent(CTrigger* trigger) {
    switch (trigger->type) {
        case kTriggerOpened:
            // Open stores the sequence id as the trigger's data, and items are released for that
            // id alone.
            if (trigger->data == AV_GADGET_SEQ_OPEN)
                ReleaseItems();
            break;
        case kTriggerRelease:
            FireProjectile(trigger);
            break;
        case kTriggerArrival:
            RunCallback(trigger);
            break;
        default:
            break;
    }
}

// The open flag is set at once, while the items wait for the trigger at the sequence's event time.
// The trigger is made even without a model, with a delay of 0, so a gadget that shows nothing
// still drops its items.
void CGadgetView::Open(uint32_t flags) {
    const int32_t index = m_model ? AvSeqFind(m_model, AV_GADGET_SEQ_OPEN, 0) : -1;
    if (index >= 0)
        ModelPlaySequenceIndex(m_model, uint32_t(index), PlayFlags(flags, 2));
    bool missing = false;
    const float at = m_model ? ReleaseTime(m_model, index, &missing) : 0.0f;
    AvTriggerCreateForView(kTriggerOpened, at, AV_GADGET_SEQ_OPEN, 0, m_agentId);
    m_flags |= AV_GADGET_OPEN;
}

void CGadgetView::Close(uint32_t flags) {
    if (m_model) {
        int32_t index = AvSeqFind(m_model, AV_GADGET_SEQ_CLOSED, 0);
        // A model without the closed sequence falls back to sequence id 0; if that is missing too,
        // only the flag changes.
        if (index < 0)
            index = AvSeqFind(m_model, 0, 0);
        if (index >= 0)
            ModelPlaySequenceIndex(m_model, uint32_t(index), PlayFlags(flags, 4));
    }
    m_flags &= ~AV_GADGET_OPEN;
}

// Linking the release trigger into m_triggers lets PendingTrigger find it, so a projectile queued
// after Launch leaves at the release moment of the animation. Without a model, or without the
// event, the delay is 0.
void CGadgetView::Launch() {
    float at = 0.0f;
    if (m_model) {
        int32_t index = AvSeqFind(m_model, AV_GADGET_SEQ_LAUNCH, 0);
        if (index < 0) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Gadget lacks launch animation");
            index = 0;
        }
        ModelPlaySequenceIndex(m_model, uint32_t(index), 4);
        bool missing = false;
        at = ReleaseTime(m_model, index, &missing);
        if (missing)
            LogMsgAnsi(LOG_TYPE_ERROR, "Gadget launch animation lacks execute trigger");
    }
    m_triggers.LinkTail(AvTriggerCreateForView(kTriggerRelease, at, 0, 0, m_agentId));
}

// The action is linked into the view's queue here and into a trigger's list by the caller. The
// queue lets the destructor and FlushPending free it even if its trigger never fires.
ActionChar* CGadgetView::QueueAction(uint32_t code) {
    ActionChar* action = AvActionAlloc();
    action->code = code;
    action->agentId = m_agentId;
    action->createTime = float(AvTriggerGetClock());
    m_actionQueue.LinkTail(action);
    return action;
}

CTrigger* CGadgetView::PendingTrigger(uint32_t type) {
    // A trigger that is already firing is passed over, so a new action is not added to a list that
    // is just being worked off.
    for (CTrigger* t = m_triggers.Head(); t; t = m_triggers.Next(t))
        if (t->type == type && !t->firing)
            return t;
    return AvTriggerCreateForView(type, 0.0f, 0, 0, m_agentId);
}

void CGadgetView::QueueProjectile(const float target[3], float flightTime, uint32_t effectId, uint32_t value) {
    ActionChar* action = QueueAction(kActionProjectile);
    action->args[0] = effectId;
    action->args[1] = value;
    // The floats travel as raw bits in integer slots: 1.0 is stored as 0x3F800000 and cast back in
    // FireProjectile. Slots 3 to 5 hold x, y and z.
    for (int i = 0; i < 3; ++i)
        action->args[3 + i] = std::bit_cast<uint32_t>(target[i]);
    action->seconds = flightTime;
    PendingTrigger(kTriggerRelease)->actions.LinkTail(action);
}

// While a projectile is in flight its arrival trigger is pending and takes the callback. With none
// pending, the callback gets a trigger with delay 0.
void CGadgetView::QueueCallback(uint32_t callback, uint32_t value) {
    ActionChar* action = QueueAction(kActionCallback);
    action->args[0] = callback;
    action->args[1] = value;
    PendingTrigger(kTriggerArrival)->actions.LinkTail(action);
    // The global wait of the character views ends with the same arrival.
    if (CViewChar* waiting = AvCharView(0))
        waiting->ActionAwaitProjectile(callback, value);
}

void CGadgetView::FireProjectile(CTrigger* trigger) {
    ActionChar* action = trigger->actions.Head();
    if (!action)
        return;
    const uint32_t effectId = uint32_t(action->args[0]);
    const float target[3] = {std::bit_cast<float>(uint32_t(action->args[3])),
                             std::bit_cast<float>(uint32_t(action->args[4]))};
    const ConstEffectRec* effect = ConstEffectTryGet(effectId);
    if (effect && effect->word[1]) {
        float start[3];
        GetActionPoint(AV_GADGET_POINT_LAUNCH, start);
        // The stored height is not used: the end point takes its z from the map at the target's x
        // and y, on the gadget's own plane.
        const float ground = MapGetAltitude({target[0], target[1], m_plane, 0}, kTargetAltitudeMode);
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(effect->word[1], path);
        AvProjCreate(path, {start[0], start[1], start[2]}, {target[0], target[1], ground}, action->seconds, 0);
    }
    // The arrival is scheduled even when the effect has no file and nothing is shown, so that
    // waiting callbacks keep their timing. The flight time is read from the action, which
    // therefore must be freed last.
    m_triggers.LinkTail(AvTriggerCreateForView(kTriggerArrival, action->seconds, 0, 0, m_agentId));
    AvActionFree(action);
}

void CGadgetView::RunCallback(CTrigger* trigger) {
    ActionChar* action = trigger->actions.Head();
    if (!action)
        return;
    AvCharProjectileArrived(uint32_t(action->args[0]));
    AvActionFree(action);
}

void CGadgetView::ReleaseItems() {
    AvItemReleaseFromSource(m_agentId);
}

void CGadgetView::SetColor(uint32_t colour) {
    if (!m_model)
        return;
    const uint32_t blit = BlitOf(m_model);
    // The tint changes the texture in place, so the original is restored first; otherwise each new
    // colour would be laid over the last. Colour 0 stops after this step and thus removes the
    // tint.
    ModelResetBlitTexture(m_model, blit);
    if (!colour)
        return;
    HGrTexture texture = nullptr;
    ModelGetBlitTextures(m_model, blit, &texture, nullptr);
    if (!texture)
        return;
    float tint[5];
    ConstColorGetTint(colour, tint);
    GrTextureAdjust(texture, tint[0], tint[1], tint[2], tint[3], tint[4]);
    HandleClose(texture);
}

void CGadgetView::SetTeam(uint32_t token) {
    uint32_t colour = 0;
    // A token a server names may match no team: the gadget keeps no team colour.
    if (!s_queries->teamColour(token, &colour)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Gadget %u: no mission team for token %u", m_agentId, token);
        return;
    }
    const uint32_t* emblem = s_queries->teamEmblem ? s_queries->teamEmblem(token) : nullptr;
    // The emblem needs a model with blit texture 2, an emblem record and a draw function. If one
    // of them is missing, the texture stays null and the gadget gets the plain team colour.
    HGrTexture texture = m_model && emblem && s_queries->drawTabard ? BlitTexture2(m_model) : nullptr;
    if (!texture) {
        SetColor(colour);
        return;
    }
    ModelResetBlitTexture(m_model, 2);
    s_queries->drawTabard(texture, emblem, colour);
    HandleClose(texture);
}

// Disabling also drops the target and auto marks. Enabling clears the flag but does not bring the
// marks back.
void CGadgetView::SetDisabled(bool disabled) {
    if (!disabled) {
        m_flags &= ~AV_GADGET_DISABLED;
        return;
    }
    m_flags |= AV_GADGET_DISABLED;
    SetTargeted(false);
    SetAutoMark(false);
}

}  // namespace IAgentView

void AvGadgetSelectStyle(int kind, IAgentView::SelectStyle* out) {
    // Only the top byte differs: FF for kind 1 and 60 for the other kinds.
    out->colour = kind == 1 ? 0xFF00FF00 : 0x6000FF00;
    out->art = 1;
}

IAgentView::CView* AvGadgetMakeView(uint32_t agentId, uint32_t gadgetId) {
    return new IAgentView::CGadgetView(agentId, gadgetId);
}

void AvGadgetOpen(uint32_t agentId, uint32_t flags) {
    if (IAgentView::CGadgetView* view = Find(agentId))
        view->Open(flags);
}

uint32_t AvGadgetGetInteractionFlags(uint32_t agentId) {
    const IAgentView::CGadgetView* view = Find(agentId);
    return view ? view->m_interactionFlags : 0;
}

void AvGadgetClose(uint32_t agentId, uint32_t flags) {
    if (IAgentView::CGadgetView* view = Find(agentId))
        view->Close(flags);
}

void AvGadgetLaunch(uint32_t agentId) {
    if (IAgentView::CGadgetView* view = Find(agentId))
        view->Launch();
}

void AvGadgetQueueProjectile(uint32_t agentId, const float target[3], float flightTime, uint32_t effectId,
                             uint32_t value) {
    if (IAgentView::CGadgetView* view = Find(agentId))
        view->QueueProjectile(target, flightTime, effectId, value);
}

void AvGadgetQueueCallback(uint32_t agentId, uint32_t callback, uint32_t value) {
    if (IAgentView::CGadgetView* view = Find(agentId))
        view->QueueCallback(callback, value);
}

void AvGadgetQueueRelease(uint32_t itemAgentId, uint32_t gadgetAgentId) {
    // This needs no gadget view: the link is kept under the gadget's agent id, and ReleaseItems
    // later passes the same id.
    AvItemAddSource(itemAgentId, gadgetAgentId);
}

void AvGadgetSetColor(uint32_t agentId, uint32_t colour) {
    if (IAgentView::CGadgetView* view = Find(agentId))
        view->SetColor(colour);
}

void AvGadgetSetTeam(uint32_t agentId, uint32_t token) {
    if (IAgentView::CGadgetView* view = Find(agentId))
        view->SetTeam(token);
}

void AvGadgetSetDisabled(uint32_t agentId, uint32_t disabled) {
    if (IAgentView::CGadgetView* view = Find(agentId))
        view->SetDisabled(disabled != 0);
}

void AvGadgetShutdown() {
    // Gadget views hold pooled actions and triggers: they go before the pools do.
    for (uint32_t agentId = 0; agentId < ManagerGetViewCount(); ++agentId)
        if (IAgentView::CGadgetView* view = Find(agentId))
            ManagerRemove(view);
}
