/*
 * Plays effect models that stand at a point or follow an agent, and ends them by timed triggers. A
 * ghost moves through three lists: it is live while AvGhostUpdateAll places, turns and animates
 * it, destroyed once its model and triggers are released, and free from the next update on, when
 * Construct may reuse it. Triggers carry the ghost's pointer as their data, so they are cancelled
 * before a ghost leaves the live list. A separate table maps agents to their water effects. The
 * creation functions differ in position and model reference, then share Construct.
 */
#include "AgentView/AvGhost.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "AgentView/AvManager.h"
#include "AgentView/AvTrigger.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstApi.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelPreload.h"
#include "Engine/Model/ModelSeq.h"
#include "Engine/Model/ModelTrack.h"
#include "Engine/Model/ModelViewStack.h"

namespace {

// The three lists use the same link member, so a ghost can be on only one of them at a time.
TList<CGhost> s_live(offsetof(CGhost, listLink));
TList<CGhost> s_destroyed(offsetof(CGhost, listLink));
TList<CGhost> s_free(offsetof(CGhost, listLink));
std::vector<std::pair<uint32_t, CGhost*>> s_waterEffects;

// The last entry is moved into the gap, so the index must not advance: the moved entry has not
// been tested yet. Removing A from A, B, A gives A, B, then B, and only then does the index move
// on.
void RemoveWaterEntries(CGhost* ghost) {
    for (size_t i = 0; i < s_waterEffects.size();) {
        if (s_waterEffects[i].second == ghost) {
            s_waterEffects[i] = s_waterEffects.back();
            s_waterEffects.pop_back();
        } else {
            ++i;
        }
    }
}

void FreeActions(IAgentView::CTrigger* trigger) {
    while (IAgentView::ActionChar* action = trigger->actions.Head())
        AvActionFree(action);
}

// Can be called again on a ghost already released, as AvGhostShutdown does: the model is null by
// then and the trigger list empty. Cancelling the triggers matters because each holds a raw
// pointer to the ghost.
void Release(CGhost* ghost) {
    if (ghost->model) {
        HandleClose(ghost->model);
        ghost->model = nullptr;
    }
    while (IAgentView::CTrigger* trigger = ghost->triggers.Head()) {
        FreeActions(trigger);
        trigger->listLink.Unlink();
        AvTriggerCancel(trigger);
    }
    if (ghost->m_flags & GHOST_FLAG_WATER_EFFECT)
        RemoveWaterEntries(ghost);
}

// The object is not deleted but parked until the next AvGhostUpdateAll, so its memory stays valid
// for code still working with it in the current update.
void DestroyNow(CGhost* ghost) {
    Release(ghost);
    ghost->listLink.Unlink();
    s_destroyed.LinkTail(ghost);
}

// Declared early because OnTrigger schedules the final trigger while Schedule names OnTrigger as
// the handler.
void Schedule(CGhost* ghost, uint32_t type, float delay);

void OnTrigger(IAgentView::CTrigger* trigger) {
    ASSERTMSG(trigger->type == IAgentView::TRIGGER_TYPE_GHOST_DESTROY_START ||
                  trigger->type == IAgentView::TRIGGER_TYPE_GHOST_DESTROY_FINAL ||
                  trigger->type == IAgentView::TRIGGER_TYPE_SEQUENCE_CHANGE,
              "trigger->GetType() == TRIGGER_TYPE_GHOST_DESTROY_START || trigger->GetType() == "
              "TRIGGER_TYPE_GHOST_DESTROY_FINAL || trigger->GetType() == TRIGGER_TYPE_SEQUENCE_CHANGE");
    auto* ghost = reinterpret_cast<CGhost*>(trigger->data);
    switch (trigger->type) {
        case IAgentView::TRIGGER_TYPE_GHOST_DESTROY_START: {
            // The callback runs first, while the ghost still has its model.
            if (ghost->destroyCallback)
                ghost->destroyCallback(ghost);
            // The firing trigger is taken off the ghost's list before DestroyNow can run, or
            // Release would cancel it in the middle of its own callback.
            trigger->listLink.Unlink();
            // The result is the time the model still needs after its emitters stop. With 0 the
            // ghost goes at once; with 1.5 a final trigger destroys it 1.5 seconds later, and
            // until then the destroying flag is passed on to ModelAnimate.
            const float remaining = ModelStopEmitters(ghost->model, 1);
            if (remaining == 0.0f) {
                DestroyNow(ghost);
            } else {
                Schedule(ghost, IAgentView::TRIGGER_TYPE_GHOST_DESTROY_FINAL, remaining);
                ghost->m_flags |= GHOST_FLAG_DESTROYING;
            }
            break;
        }
        case IAgentView::TRIGGER_TYPE_GHOST_DESTROY_FINAL:
            trigger->listLink.Unlink();
            DestroyNow(ghost);
            break;
        default:
            // Freeing an action takes it off the trigger's list, which is what ends the loop.
            while (IAgentView::ActionChar* action = trigger->actions.Head()) {
                ASSERTMSG(action->code == ACTION_GHOST_CHANGE_SEQUENCE, "ptr->code == ACTION_GHOST_CHANGE_SEQUENCE");
                ModelPlaySequence(ghost->model, uint32_t(action->args[0]), 0);
                AvActionFree(action);
            }
            trigger->listLink.Unlink();
            break;
    }
}

void Schedule(CGhost* ghost, uint32_t type, float delay) {
    IAgentView::CTrigger* trigger = AvTriggerCreate(type, delay, reinterpret_cast<uintptr_t>(ghost), 0, OnTrigger);
    // The trigger joins the ghost's own list so that Release can find and cancel it.
    ghost->triggers.LinkTail(trigger);
}

// Checked before any reference is taken.
void CheckFlags(uint32_t flags) {
    ASSERTMSG(!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT),
              "!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT)");
}

// Takes over the model reference.
CGhost* Construct(HModel model, uint32_t sequenceId, float duration, const Coord3f& position, uint32_t flags) {
    CGhost* ghost = s_free.Head();
    if (ghost)
        ghost->listLink.Unlink();
    else
        ghost = new CGhost{};
    // A reused ghost still carries values from its last life, so each field has to be set again
    // here. A field added to CGhost needs a line here too.
    ghost->followAgent = 0;
    ghost->linkPoint = 0;
    ghost->destroyCallback = nullptr;
    ghost->dir[0] = 1.0f;
    ghost->dir[1] = 0.0f;
    ghost->m_flags = flags;
    ghost->model = model;
    ghost->targetAgent = 0;
    ghost->position = position;
    ghost->triggers.SetLinkOffset(offsetof(IAgentView::CTrigger, listLink));

    uint32_t count = 0, first = 0;
    ModelGetSequenceRange(model, sequenceId, &count, &first);
    // A model without the sequence plays its first one, index 0, instead.
    if (!count)
        first = 0;
    uint32_t playFlags = MODEL_PLAY_CUT;
    // Duration 0 means one run of the sequence: if it lasts 2.5 seconds, it plays once and the end
    // starts after 2.5. Another duration, say 4, sets the end by itself and leaves out the
    // play-once flag. Infinity schedules no end, so such a ghost stays until it is destroyed by a
    // call.
    if (duration == 0.0f) {
        ModelSequenceInfo info{};
        ModelQuerySequence(model, first, &info);
        duration = info.seconds;
        playFlags |= MODEL_PLAY_ONCE;
    }
    ModelPlaySequenceIndex(model, first, playFlags);
    if (duration != std::numeric_limits<float>::infinity())
        Schedule(ghost, IAgentView::TRIGGER_TYPE_GHOST_DESTROY_START, duration);
    s_live.LinkTail(ghost);
    return ghost;
}

// A point on a view's model, or its middle.
Coord3f ViewPoint(IAgentView::CView* view, uint32_t pointId) {
    float at[3];
    if (view->m_model && AvGetActionPoint(view->m_model, pointId, at))
        return {at[0], at[1], at[2]};
    // Up is negative z, so half the height is subtracted: a view at z -100 with height 80 has its
    // middle at -140.
    return {view->m_pos[0], view->m_pos[1], view->m_pos[2] - view->Height() * 0.5f};
}

void SetParam(HModel model, uint32_t index, const Coord3f& point) {
    // The parameter slots take raw float bits; the fourth value is filled with 0.
    const uint32_t values[4] = {std::bit_cast<uint32_t>(point.x), std::bit_cast<uint32_t>(point.y),
                                std::bit_cast<uint32_t>(point.z), 0};
    ModelSetMaterialParam(model, index, values);
}

bool IsAnimated(const IAgentView::CView* view) {
    return (view->m_flags & AV_FLAG_MODEL_HITS) != 0;
}

// Tries three placements in order: a link between two agents, the link point on the followed
// agent, and the agent's position. If the agent is gone, the ghost keeps its last position.
void PlaceOnAgent(CGhost* ghost) {
    IAgentView::CView* view = ManagerFindAgent(ghost->followAgent);
    if (!view)
        return;
    ghost->m_flags |= GHOST_FLAG_ORIENT;
    bool placed = false;
    if (ghost->linkPoint && IsAnimated(view)) {
        IAgentView::CView* target = (ghost->m_flags & GHOST_FLAG_LINK_TARGET) ? ManagerFindAgent(ghost->targetAgent) : nullptr;
        if (target && IsAnimated(target)) {
            // The model gets both end points through material parameters 1 and 2, found with the
            // same link point id on each agent. The ghost itself then only needs to stand at the
            // followed agent.
            SetParam(ghost->model, 1, ViewPoint(view, ghost->linkPoint));
            SetParam(ghost->model, 2, ViewPoint(target, ghost->linkPoint));
            ghost->position = {view->m_pos[0], view->m_pos[1], view->m_pos[2]};
            placed = true;
        } else {
            float at[3];
            if (view->m_model && AvGetActionPoint(view->m_model, ghost->linkPoint, at)) {
                ghost->position = {at[0], at[1], at[2]};
                placed = true;
            }
        }
    }
    if (!placed) {
        ghost->position = {view->m_pos[0], view->m_pos[1], view->m_pos[2]};
        if (ghost->m_flags & GHOST_FLAG_CENTER_ON_BODY)
            ghost->position.z -= view->Height() * 0.5f;
    }
    // Comes last so that it overrides the height from each placement above; the effect lies 0.5
    // above the water, whatever the agent's own height.
    if (ghost->m_flags & GHOST_FLAG_WATER_EFFECT)
        ghost->position.z = MapGetWaterHeight() - 0.5f;
}

}  // namespace

CGhost* AvGhostCreateAt(HModel model, uint32_t sequenceId, float duration, const Coord3f& position, uint32_t flags) {
    CheckFlags(flags);
    // The caller keeps its own reference; the ghost owns the duplicate and closes it in Release.
    return Construct(HandleDuplicate(model), sequenceId, duration, position, flags);
}

CGhost* AvGhostCreateOnAgent(HModel model, uint32_t sequenceId, float duration, uint32_t agentId, uint32_t flags) {
    CheckFlags(flags);
    // An unknown agent leaves the position at the origin. The agent only gives the starting
    // position here; the ghost moves along only after AvGhostFollowAgent.
    Coord3f position{};
    if (IAgentView::CView* view = ManagerFindAgent(agentId)) {
        position = {view->m_pos[0], view->m_pos[1], view->m_pos[2]};
        if (flags & GHOST_FLAG_CENTER_ON_BODY)
            position.z -= view->Height() * 0.5f;
    }
    ModelSetPositionOnly(model, position);
    return Construct(HandleDuplicate(model), sequenceId, duration, position, flags);
}

CGhost* AvGhostCreateFromFile(const char16_t* fileName, uint32_t sequenceId, float duration,
                              const Coord3f& position, uint32_t flags) {
    CheckFlags(flags);
    // Returns null, with no ghost made, when the preload call reports false, so callers must check
    // the result. The no-preload flag skips this test.
    if (!(flags & GHOST_FLAG_NO_PRELOAD) && !ModelPreload(fileName))
        return nullptr;
    const float at[3] = {position.x, position.y, position.z};
    HModel model = ModelCreate(fileName, at, (flags & GHOST_FLAG_MODEL_OPTION) ? 10 : 2, nullptr);
    ModelSetRenderGroup(model, 2);
    // The new model's reference goes straight to the ghost, so it is not duplicated here.
    return Construct(model, sequenceId, duration, position, flags);
}

void AvGhostFollowAgent(CGhost* ghost, uint32_t agentId) {
    ghost->followAgent = agentId;
    ghost->linkPoint = ModelGetLinkPoint(ghost->model);
    ghost->m_flags |= GHOST_FLAG_FOLLOW_AGENT | GHOST_FLAG_ORIENT;
    // Only a followed water effect enters the table, so AvGhostFindWaterEffect cannot find one
    // that was merely created.
    if (ghost->m_flags & GHOST_FLAG_WATER_EFFECT)
        s_waterEffects.emplace_back(agentId, ghost);
}

void AvGhostLinkToAgent(CGhost* ghost, uint32_t agentId) {
    // Linking and facing share this one field, so a later AvGhostFaceAgent call also changes the
    // agent that a link ends at.
    ghost->targetAgent = agentId;
    ghost->m_flags |= GHOST_FLAG_LINK_TARGET | GHOST_FLAG_ORIENT;
}

void AvGhostFaceAgent(CGhost* ghost, uint32_t agentId) {
    ghost->targetAgent = agentId;
    ghost->m_flags |= GHOST_FLAG_FACE_TARGET | GHOST_FLAG_ORIENT;
}

void AvGhostSetDirection(CGhost* ghost, float x, float y) {
    ghost->dir[0] = x;
    ghost->dir[1] = y;
    // The face flag is cleared, or the next update would overwrite the direction. A ghost that
    // follows an agent still takes over that agent's direction in the update.
    ghost->m_flags = (ghost->m_flags & ~GHOST_FLAG_FACE_TARGET) | GHOST_FLAG_ORIENT;
}

void AvGhostSetScale(CGhost* ghost, float scale) {
    // A scale of 0 means no change.
    if (scale != 0.0f)
        ModelSetScale(ghost->model, scale);
}

void AvGhostSetColor(CGhost* ghost, uint32_t colorId) {
    HGrTexture texture = nullptr;
    ModelGetBlitTextures(ghost->model, 0, &texture, nullptr);
    if (!texture)
        return;
    float tint[5];
    ConstColorGetTint(colorId, tint);
    GrTextureAdjust(texture, tint[0], tint[1], tint[2], tint[3], tint[4]);
    HandleClose(texture);
}

void AvGhostPlaySequence(CGhost* ghost, uint32_t sequenceId) {
    ModelPlaySequence(ghost->model, sequenceId, 0);
}

CGhost* AvGhostFindWaterEffect(uint32_t agentId) {
    for (const auto& [agent, ghost] : s_waterEffects)
        if (agent == agentId)
            return ghost;
    return nullptr;
}

// A water effect leaves the table at once, not after the delay, so AvGhostFindWaterEffect no
// longer returns it while it plays out. Triggers scheduled earlier stay in place.
void AvGhostDestroyAfter(CGhost* ghost, float delay) {
    if (ghost->m_flags & GHOST_FLAG_WATER_EFFECT)
        RemoveWaterEntries(ghost);
    Schedule(ghost, IAgentView::TRIGGER_TYPE_GHOST_DESTROY_START, delay);
}

// Ends the ghost at once, without the destroy callback and without giving its emitters time to run
// out.
void AvGhostDestroy(CGhost* ghost) {
    DestroyNow(ghost);
}

bool AvGhostUpdateAll(float elapsed, AvModelList* renderList) {
    // Recycling comes first, so a ghost destroyed since the last update becomes reusable only now.
    while (CGhost* ghost = s_destroyed.Head()) {
        ghost->listLink.Unlink();
        s_free.LinkTail(ghost);
    }
    const uint32_t before = renderList->Count();
    for (CGhost* ghost = s_live.Head(); ghost; ghost = s_live.Next(ghost)) {
        if (ghost->followAgent) {
            ASSERTMSG(ghost->m_flags & GHOST_FLAG_FOLLOW_AGENT, "m_flags & GHOST_FLAG_FOLLOW_AGENT");
            PlaceOnAgent(ghost);
        }
        if (ghost->m_flags & GHOST_FLAG_FACE_TARGET) {
            if (IAgentView::CView* target = ManagerFindAgent(ghost->targetAgent)) {
                // The direction is normalised in the ground plane: an offset of 3 and 4 gives 0.6
                // and 0.8. A target at the same spot gives 0 and 0, which avoids a division by
                // zero and is replaced below. Without the target the last direction stays.
                const float dx = target->m_pos[0] - ghost->position.x, dy = target->m_pos[1] - ghost->position.y;
                const float length = std::sqrt(dx * dx + dy * dy);
                ghost->dir[0] = length > 0.0f ? dx / length : 0.0f;
                ghost->dir[1] = length > 0.0f ? dy / length : 0.0f;
                ghost->m_flags |= GHOST_FLAG_ORIENT;
            }
        } else if (ghost->m_flags & GHOST_FLAG_FOLLOW_AGENT) {
            if (IAgentView::CView* view = ManagerFindAgent(ghost->followAgent)) {
                ghost->dir[0] = view->m_dir[0];
                ghost->dir[1] = view->m_dir[1];
                ghost->m_flags |= GHOST_FLAG_ORIENT;
            }
        }
        // The model needs a forward vector with a length, so a zero direction becomes the x axis.
        if (ghost->dir[0] == 0.0f && ghost->dir[1] == 0.0f)
            ghost->dir[0] = 1.0f;
        // The orient flag marks a changed position or direction. It is cleared at the end of each
        // pass, so a ghost that stands still is not placed again.
        if (ghost->m_flags & GHOST_FLAG_ORIENT)
            ModelSetPositionForward(ghost->model, ghost->position, {ghost->dir[0], ghost->dir[1], 0.0f});
        const uint32_t first = renderList->Count();
        ModelAnimate(ghost->model, elapsed, renderList, ghost->m_flags & GHOST_FLAG_DESTROYING);
        // Entries added by this ghost get their own references, apart from the ones the ghost's
        // model holds. If the list had 5 entries and now has 7, entries 5 and 6 are duplicated.
        for (uint32_t i = first; i < renderList->Count(); ++i)
            (*renderList)[i] = HandleDuplicate((*renderList)[i]);
        ghost->m_flags &= ~GHOST_FLAG_ORIENT;
    }
    return renderList->Count() != before;
}

void AvGhostShutdown() {
    // Ghosts on all three lists are deleted here, so pointers held elsewhere end with this call.
    // Release runs first because live ghosts still own models and triggers.
    for (TList<CGhost>* list : {&s_live, &s_destroyed, &s_free}) {
        while (CGhost* ghost = list->Head()) {
            Release(ghost);
            ghost->listLink.Unlink();
            delete ghost;
        }
    }
    s_waterEffects.clear();
    s_waterEffects.shrink_to_fit();
}

// Ghosts whose emitters are running out still count, as they stay on the live list until their
// final trigger.
uint32_t AvGhostGetLive() {
    uint32_t count = 0;
    for (CGhost* ghost = s_live.Head(); ghost; ghost = s_live.Next(ghost))
        ++count;
    return count;
}
