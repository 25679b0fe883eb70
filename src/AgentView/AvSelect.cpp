/*
 * Tracks the targeted and the selected agent and tells the views and the UI when they change. A
 * manual target outranks an automatic one; SelectSetTargets is where both change during play, and
 * it switches the views' marks before it broadcasts. SelectUpdate drives the automatic choice
 * every second frame, while the nearest, next, previous and screen calls walk the cycling list and
 * make their result the manual target. The view hooks must run while ManagerFindAgent still finds
 * the agent, since marks are taken off through its view.
 */
#include "AgentView/AvSelect.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvCharQuery.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMap.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Download/FeatureToggle.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr float kStickTime = 0.2f;
constexpr float kNearestSq = 40000.0f;     // 200 units
constexpr float kFacingSq = 1562500.0f;    // 1250 horizontal units
constexpr float kNearManualSq = 4700224.0f;  // 2168 horizontal units
constexpr float kCycleMaxScore = 4500.0f;
constexpr uint32_t kClassNoSelect = 0x10000;
constexpr uint32_t kMapOutpost = 0;

// Agent ids, with 0 for none.
uint32_t s_manualTarget;
uint32_t s_autoTarget;
uint32_t s_selected;
// A character that lost its view while it was the manual target; SelectOnCharViewCreated targets
// it again when it returns, unless another manual choice comes first.
uint32_t s_pendingTarget;
uint32_t s_savedManual;
uint32_t s_savedSelected;
// The stick time runs down each frame, whereas the accumulated time grows until the next automatic
// choice consumes it.
float s_stickTime;
float s_accumTime;
uint32_t s_frameCountdown;
bool s_useFacing;
bool s_useNearest;
uint32_t s_autoTargetMode;
// Keeps the last direction after the input stops; s_moveActive tells whether it is current.
float s_moveDir[2];
bool s_moveActive;
bool s_lock;
float s_autoHoldTime;
uint32_t s_selectFlags;

// The circles' textures, read with the first circle: the views also run without an
// archive (tools, tests), where opening a file id would stop the program.
constexpr uint32_t kCircleTextureFlags = 32;
HGrTexture s_texSelect;
HGrTexture s_texSelectDashed;
bool s_texturesRead;
// The aim indicator's unit direction; shown while set.
float s_aim[2];
bool s_aimShown;
CGhost* s_targetCursor;

void ReadCircleTextures() {
    if (s_texturesRead)
        return;
    // Set before the reads, so they are tried once and not repeated for each marker.
    s_texturesRead = true;
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(AV_SELECT_TEXTURE_FILE, path);
    s_texSelect = GrTextureCreateFromFile(path, kCircleTextureFlags);
    FileMakeIdPath(AV_SELECT_TEXTURE_DASHED_FILE, path);
    s_texSelectDashed = GrTextureCreateFromFile(path, kCircleTextureFlags);
}

// Called when the ghost ends by itself. Forgetting the pointer keeps AvSetTargetCursor from
// destroying a ghost that is already gone.
void CursorEnded(CGhost* ghost) {
    ASSERTMSG(ghost == s_targetCursor, "ghost == s_targetCursor");
    s_targetCursor = nullptr;
}

// Cycling: the current view, the mask it was asked with, the views in the order visited.
IAgentView::CView* s_cycleCurrent;
uint32_t s_cycleMask;
// The link sits at offset 0 of ViewLink, whose view member leads back to the view.
TList<IAgentView::ViewLink> s_cycleList(0);

IAgentView::CView* ViewOf(uint32_t agentId) {
    return agentId ? ManagerFindAgent(agentId) : nullptr;
}

// For ids that must still have a view: a target whose view has already left the manager stops the
// program here.
IAgentView::CView* MustView(uint32_t agentId) {
    IAgentView::CView* view = ManagerFindAgent(agentId);
    ASSERTMSG(view, "ptr");
    return view;
}

// A character whose class keeps it from being chosen again after the views come back.
bool IsUnselectableChar(uint32_t agentId) {
    auto* view = dynamic_cast<IAgentView::CViewChar*>(ManagerFindChar(agentId));
    return view && (AvQueryClassFlags(view->m_class) & kClassNoSelect);
}

// The automatic target gets a mark of its own only beside a different manual target; without a
// manual one it is already the shown target. A manual target of allegiance 3 suppresses the mark
// outside gamepad mode.
uint32_t AutoMark(uint32_t manual, uint32_t autoTarget) {
    if (!manual || manual == autoTarget)
        return 0;
    auto* view = dynamic_cast<IAgentView::CViewChar*>(ManagerFindChar(manual));
    if (view && view->m_allegiance == 3 && s_autoTargetMode != AV_AUTO_TARGET_GAMEPAD)
        return 0;
    return autoTarget;
}

// Sets both targets in one step, so that views and UI see one change. With automatic target 5 and
// no manual one, choosing 7 by hand moves the shown target from 5 to 7 and, unless AutoMark
// suppresses it, gives 5 the mark. While the manager is not shown the targets stay as they were.
void SelectSetTargets(uint32_t manual, uint32_t autoTarget) {
    ASSERTMSG(!(manual && !ManagerFindAgent(manual)), "!(manualAgentId && !ManagerFindAgent(manualAgentId))");
    ASSERTMSG(!(autoTarget && !ManagerFindAgent(autoTarget)), "!(autoAgentId && !ManagerFindAgent(autoAgentId))");
    // Done ahead of the early return, so a manual choice drops the pending one even when nothing
    // else changes.
    if (manual)
        s_pendingTarget = 0;
    if (!ManagerIsShown() || (manual == s_manualTarget && autoTarget == s_autoTarget))
        return;
    const uint32_t oldShown = s_manualTarget ? s_manualTarget : s_autoTarget;
    const uint32_t newShown = manual ? manual : autoTarget;
    if (oldShown != newShown) {
        if (oldShown)
            MustView(oldShown)->SetTargeted(false);
        if (newShown)
            MustView(newShown)->SetTargeted(true);
    }
    const uint32_t oldMark = AutoMark(s_manualTarget, s_autoTarget);
    const uint32_t newMark = AutoMark(manual, autoTarget);
    if (oldMark != newMark) {
        // A hold belongs to the mark it was earned with. GamepadUpdate sets its new hold after
        // this call for that reason.
        s_autoHoldTime = 0.0f;
        if (oldMark)
            MustView(oldMark)->SetAutoMark(false);
        if (newMark)
            MustView(newMark)->SetAutoMark(true);
        AvQueryTargetSync(newShown, newMark);
    } else if (oldShown != newShown) {
        AvQueryTargetSync(newShown, newMark);
    }
    // Filled before the two ids are stored, because the changed fields compare against the old
    // values.
    AvUiTargetChanged record = {newShown,   oldShown != newShown,   autoTarget,
                                autoTarget != s_autoTarget, manual, manual != s_manualTarget};
    s_manualTarget = manual;
    s_autoTarget = autoTarget;
    FrameBroadcast(UI_MSG_TARGET_CHANGED, &record, nullptr);
}

// Restarts the stick time, which makes FacingChoice favour the new target for a moment and stops
// it from flickering between two near-equal views.
void SetAutoTarget(uint32_t agentId) {
    s_stickTime = kStickTime;
    SelectSetTargets(s_manualTarget, agentId);
}

float HorizontalDistSq(const IAgentView::CView* view, const float* from) {
    const float dx = view->m_pos[0] - from[0], dy = view->m_pos[1] - from[1];
    return dx * dx + dy * dy;
}

float DistSq(const IAgentView::CView* view, const float* from) {
    const float dz = view->m_pos[2] - from[2];
    return HorizontalDistSq(view, from) + dz * dz;
}

// The unit horizontal vector from the view position to the view (zero when on it).
void DirectionTo(const IAgentView::CView* view, const float* from, float out[2]) {
    const float dx = view->m_pos[0] - from[0], dy = view->m_pos[1] - from[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    out[0] = length > 0.0f ? dx / length : 0.0f;
    out[1] = length > 0.0f ? dy / length : 0.0f;
}

void EnumIds(uint32_t mask, std::vector<uint32_t>* out) {
    out->clear();
    ManagerEnumKind(mask, out);
}

// Scores what lies along the direction d, nearer counting more; the current automatic
// target is held by the stick factor while the stick time runs.
void FacingChoice(const float d[2], uint32_t* bestAgentId, float* bestScore, float* bestW) {
    // s_moveDir is either a unit vector or the zero left by SelectInit, so this turns away the
    // case where no direction was ever given.
    if (s_autoTargetMode == AV_AUTO_TARGET_GAMEPAD && d[0] * d[0] + d[1] * d[1] < 0.04f)
        return;
    // Right after a change the stick time is 0.2 and k is 1.1: if the automatic target scored
    // 0.50, another view needs more than 0.55 to replace it.
    const float k = s_stickTime > 0.0f ? 1.0f + 0.5f * s_stickTime : 1.0f;
    const float* from = ManagerGetViewPos();
    std::vector<uint32_t> ids;
    EnumIds((s_selectFlags & 0x8) | 0x1f800, &ids);
    for (uint32_t id : ids) {
        IAgentView::CView* view = ManagerFindAgent(id);
        ASSERTMSG(view, "agent");
        const float rSq = HorizontalDistSq(view, from);
        if (rSq > kFacingSq)
            continue;
        const float r = std::sqrt(rSq);
        float u[2];
        DirectionTo(view, from, u);
        const float align = u[0] * d[0] + u[1] * d[1];
        const float nearF = std::max(0.0f, (168.0f - r) / 168.0f);
        const float farF = std::max(0.0f, (12499.997f - r) / 12499.997f);
        // The weight is 0 from 60 degrees off the direction outward and rises with a cube to 1
        // straight ahead; align 0.9 gives 0.8^3 = 0.512.
        const float c = 2.0f * (align - 0.5f);
        const float w = align > 0.5f ? c * c * c : 0.0f;
        const float inner = 1.0f - nearF;
        // Blends a score for closeness, which fades out at 168 units, into a slow falloff as the
        // weight grows. A view 1000 units straight ahead scores about 0.77 and beats one 84 units
        // away at a right angle, with 0.54. Beyond 168 units and outside the 60 degrees the score
        // is 0, which cannot win.
        const float score = (0.2f * (1.0f - inner * inner) + nearF + (farF - nearF) * w) / 1.2f;
        float best = *bestScore;
        // These two steps apply the stick factor whichever is visited first: the automatic target
        // needs less to win, and once it is the best the others need more.
        if (id == s_autoTarget)
            best /= k;
        if (*bestAgentId == s_autoTarget && *bestAgentId)
            best *= k;
        if (score > best) {
            *bestAgentId = id;
            *bestScore = score;
            if (bestW)
                *bestW = w;
        }
    }
    // Holds as long as id and score are replaced together and a winning score is above 0, so
    // callers must pass in both as 0 or both as set.
    ASSERTMSG((!*bestAgentId && !*bestScore) || (*bestAgentId && *bestScore),
              "(!*bestAgentId && !*bestScore) || (*bestAgentId && *bestScore)");
}

// The gamepad's near choice over the views the mask accepts, continuing a best.
void NearChoice(uint32_t mask, uint32_t* bestAgentId, float* bestScore, float* bestW) {
    const float* from = ManagerGetViewPos();
    std::vector<uint32_t> ids;
    EnumIds(mask, &ids);
    for (uint32_t id : ids) {
        IAgentView::CView* view = ManagerFindAgent(id);
        const float rSq = DistSq(view, from);
        if (rSq > kNearestSq)
            continue;
        const float r = std::sqrt(rSq);
        const float a0 = std::max(0.0f, (200.0f - r) / 200.0f);
        // The plain score, from distance alone: 0.25 at 100 units.
        const float a = a0 * a0;
        const float n = 1.0f - std::max(0.0f, (168.0f - r) / 168.0f);
        // The score for a view straight ahead. It is about 0.65 at 100 units but reaches 0 at 168,
        // sooner than the plain one.
        const float b = 1.0f - n * n;
        float u[2];
        DirectionTo(view, from, u);
        // 0.93969 is the cosine of 20 degrees, so c goes from 0 at 20 degrees off the move
        // direction to 1 on it. The fifth power below makes v rise steeply: c = 0.5 already gives
        // 0.97.
        const float c = std::max(0.0f, (u[0] * s_moveDir[0] + u[1] * s_moveDir[1] - 0.93969f) / 0.06031f);
        const float m = 1.0f - c;
        const float v = 1.0f - m * m * m * m * m;
        const float score = a + (b - a) * v;
        // Strictly greater, so on a tie the facing choice or the earlier mask keeps its place.
        if (score > *bestScore) {
            *bestAgentId = id;
            *bestScore = score;
            *bestW = v;
        }
    }
}

// The view within 200 units nearest to the view position (the first of equal distances).
uint32_t NearestView() {
    const float* from = ManagerGetViewPos();
    std::vector<uint32_t> ids;
    EnumIds((s_selectFlags & 0x680) | 0x301f800, &ids);
    uint32_t best = 0;
    float bestSq = kNearestSq;
    for (uint32_t id : ids) {
        const float dSq = DistSq(ManagerFindAgent(id), from);
        // The second test lets in a view at exactly 200 units while nothing has been found.
        if (dSq < bestSq || (!best && dSq <= bestSq)) {
            best = id;
            bestSq = dSq;
        }
    }
    return best;
}

void GamepadUpdate(float time) {
    uint32_t out = 0;
    float w = 0.0f;
    if (ManagerIsShown()) {
        IAgentView::CView* manual = ViewOf(s_manualTarget);
        // A manual target within 2168 units stops the automatic choice, so out stays 0 and the
        // automatic target is dropped. The lock lets the choice run regardless of the manual
        // target.
        const bool nearManual = !s_lock && manual && HorizontalDistSq(manual, ManagerGetViewPos()) < kNearManualSq;
        if (!nearManual) {
            float best = 0.0f;
            if (s_useFacing)
                FacingChoice(s_moveDir, &out, &best, &w);
            if (s_useNearest) {
                // Both passes go on from the facing result, so a near view has to beat the best
                // score so far.
                NearChoice((s_selectFlags & 0x680) | 0x301f800, &out, &best, &w);
                NearChoice((s_selectFlags & 0x131) | 0x301f800, &out, &best, &w);
            }
        }
    }
    // Lets the move direction replace the manual target itself. As a nearby manual target leaves
    // out at 0, this takes a distant one or the lock. A weight of 0.25 means within about 35
    // degrees for a facing choice and about 19 for a near one.
    if (FeatureToggleIsOn(FEATURE_TOGGLE_GAMEPAD_AUTO_TARGET_SWITCHING) && s_moveActive && w >= 0.25f &&
        s_manualTarget && out && out != s_manualTarget) {
        s_stickTime = kStickTime;
        SelectSetTargets(out, 0);
    } else if (out != s_autoTarget) {
        SetAutoTarget(out);
    }
    // While moving, a well-aligned automatic target is held for half a second; once the input
    // stops, the hold runs out by the time passed in.
    if (s_moveActive)
        s_autoHoldTime = s_autoTarget && w >= 0.25f ? 0.5f : 0.0f;
    else
        s_autoHoldTime -= time;
}

void AutoTargetUpdate(float time) {
    if (s_autoTargetMode == AV_AUTO_TARGET_GAMEPAD) {
        GamepadUpdate(time);
        return;
    }
    uint32_t q = 0;
    if (ManagerIsShown()) {
        if (s_useFacing) {
            float best = 0.0f;
            FacingChoice(AvGetCameraDir2(), &q, &best, nullptr);
        }
        // Nearness is only the fallback here, unlike in GamepadUpdate, where both choices compete
        // by score.
        if (!q && s_useNearest)
            q = NearestView();
    }
    if (q != s_autoTarget)
        SetAutoTarget(q);
}

// ---- Cycling ----

// Whether the cycling accepts the view, and its score: the turn away from the view
// agent's heading, the distance and the view's pick bias together.
bool CycleAccept(IAgentView::CView* view, uint32_t mask, const IAgentView::CView* self, float* score) {
    float bias = 0.0f;
    if (!view || !view->TestKind(mask, &bias))
        return false;
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    const float dx = view->m_pos[0] - self->m_pos[0], dy = view->m_pos[1] - self->m_pos[1];
    float angle = std::atan2(dy, dx);
    if (angle < 0.0f)
        angle += kTwoPi;
    // Folds the turn into 0 to pi, so that turning left or right by the same angle costs the same.
    float diff = std::fmod(self->m_heading - angle, kTwoPi);
    if (diff < 0.0f)
        diff += kTwoPi;
    if (diff > std::numbers::pi_v<float>)
        diff = kTwoPi - diff;
    *score = diff * 3.1830988f + std::sqrt(dx * dx + dy * dy) + bias * 750.0f;
    return *score <= kCycleMaxScore;
}

void CycleReset() {
    s_cycleCurrent = nullptr;
    s_cycleList.UnlinkAll();
}

// The view agent's view, after resetting the state when the mask changed.
IAgentView::CView* CycleBegin(uint32_t mask) {
    if (mask != s_cycleMask) {
        CycleReset();
        s_cycleMask = mask;
    }
    return ViewOf(ManagerGetViewAgent());
}

// Among the accepted views not yet in the list: the smallest score (largest when
// wantLargest); ties go to the later view.
IAgentView::CView* CycleBestOutside(uint32_t mask, const IAgentView::CView* self, bool wantLargest) {
    IAgentView::CView* best = nullptr;
    float bestScore = 0.0f;
    for (uint32_t id = 0; id < ManagerGetViewCount(); ++id) {
        IAgentView::CView* view = ManagerFindAgent(id);
        float score;
        // A linked view has already been visited, and the list itself serves as that record.
        if (!view || view->m_selectLink.link.IsLinked() || !CycleAccept(view, mask, self, &score))
            continue;
        if (!best || (wantLargest ? score >= bestScore : score <= bestScore)) {
            best = view;
            bestScore = score;
        }
    }
    return best;
}

IAgentView::CView* CycleNearest(uint32_t mask) {
    IAgentView::CView* self = CycleBegin(mask);
    // Starts a new order in any case, so the steps that follow go outward from the nearest view.
    CycleReset();
    if (!self)
        return nullptr;
    IAgentView::CView* best = nullptr;
    float bestScore = kCycleMaxScore;
    for (uint32_t id = 0; id < ManagerGetViewCount(); ++id) {
        float score;
        IAgentView::CView* view = ManagerFindAgent(id);
        if (CycleAccept(view, mask, self, &score) && (score < bestScore || (!best && score <= bestScore))) {
            best = view;
            bestScore = score;
        }
    }
    if (best) {
        s_cycleList.LinkTail(&best->m_selectLink);
        s_cycleCurrent = best;
    }
    return best;
}

// Next (forward) or Previous (backward) through the list, then the views not visited,
// then around again from the list's other end.
IAgentView::CView* CycleStep(uint32_t mask, bool forward) {
    IAgentView::CView* self = CycleBegin(mask);
    if (!self)
        return nullptr;
    auto step = [forward](IAgentView::ViewLink* link) { return forward ? s_cycleList.Next(link) : s_cycleList.Prev(link); };
    float score;
    if (s_cycleCurrent) {
        for (IAgentView::ViewLink* link = step(&s_cycleCurrent->m_selectLink); link;) {
            // Read before the link can be removed below, which would lose the way on.
            IAgentView::ViewLink* after = step(link);
            if (CycleAccept(link->view, mask, self, &score))
                return s_cycleCurrent = link->view;
            // Views that no longer qualify leave the list, so they count as unvisited and can be
            // found again later.
            link->link.Unlink();
            link = after;
        }
    }
    // Going backward asks for the largest score, so Previous enters the unvisited views from the
    // far end.
    if (IAgentView::CView* fresh = CycleBestOutside(mask, self, !forward)) {
        if (forward)
            s_cycleList.LinkTail(&fresh->m_selectLink);
        else
            s_cycleList.LinkHead(&fresh->m_selectLink);
        return s_cycleCurrent = fresh;
    }
    if (s_cycleCurrent) {
        for (IAgentView::ViewLink* link = forward ? s_cycleList.Head() : s_cycleList.Tail(); link; link = step(link)) {
            if (!CycleAccept(link->view, mask, self, &score))
                continue;
            link->link.Unlink();
            if (forward)
                s_cycleList.LinkTail(link);
            else
                s_cycleList.LinkHead(link);
            return s_cycleCurrent = link->view;
        }
    }
    return s_cycleCurrent = nullptr;
}

// The view's position through the camera: NDC x, y and the clip w.
void ProjectView(const IAgentView::CView* view, float out[3]) {
    float point[1][3] = {{view->m_pos[0], view->m_pos[1], view->m_pos[2]}};
    GrTransTransformPoints(GR_TRANSFORM_VIEW, false, 1, point);
    float clip[1][4] = {{point[0][0], point[0][1], point[0][2], 1.0f}};
    GrTransProjectVectors(1, clip);
    const float w = clip[0][3];
    out[0] = w != 0.0f ? clip[0][0] / w : 0.0f;
    out[1] = w != 0.0f ? clip[0][1] / w : 0.0f;
    out[2] = w;
}

// The nearest on-screen view to the dir side of the current one; with none there, the
// farthest on the other side (going round); with no other, the current one stays.
IAgentView::CView* CycleScreen(uint32_t mask, int dir) {
    IAgentView::CView* self = CycleBegin(mask);
    if (!self)
        return nullptr;
    float x0 = 0.0f;
    if (s_cycleCurrent) {
        float p[3];
        ProjectView(s_cycleCurrent, p);
        // A current view behind the camera has no useful screen position, so the search starts
        // from the middle.
        x0 = p[2] < 0.0f ? 0.0f : p[0];
    }
    IAgentView::CView* side = nullptr;
    IAgentView::CView* around = nullptr;
    float sideDist = 0.0f, aroundDist = 0.0f;
    for (uint32_t id = 0; id < ManagerGetViewCount(); ++id) {
        IAgentView::CView* view = ManagerFindAgent(id);
        float score, p[3];
        if (!view || view == s_cycleCurrent || !CycleAccept(view, mask, self, &score))
            continue;
        ProjectView(view, p);
        if (p[2] <= 0.0f || std::fabs(p[0]) > 1.0f || std::fabs(p[1]) > 1.0f)
            continue;
        // Positive on the wanted side. Going right from 0.2 with views at 0.5 and 0.9, the
        // distances are 0.3 and 0.7 and the first wins; with only 0.1 and -0.7 left, the farther
        // one, -0.7, is taken to go round.
        const float d = float(dir) * (p[0] - x0);
        if (d > 0.0f) {
            if (!side || d < sideDist) {
                side = view;
                sideDist = d;
            }
        } else if (!around || -d > aroundDist) {
            around = view;
            aroundDist = -d;
        }
    }
    IAgentView::CView* result = side ? side : around ? around : s_cycleCurrent;
    if (result) {
        // Moved to the tail even if visited before, so a later Next goes on to unvisited views.
        if (result->m_selectLink.link.IsLinked())
            result->m_selectLink.link.Unlink();
        s_cycleList.LinkTail(&result->m_selectLink);
    }
    return s_cycleCurrent = result;
}

// A null view clears the manual target, so a cycling call that finds nothing also removes the
// current choice.
uint32_t MakeManual(IAgentView::CView* view) {
    const uint32_t agentId = view ? view->m_agentId : 0;
    AvSelectSetTarget(agentId);
    return agentId;
}

}  // namespace

uint32_t AvSelectGetTarget() {
    return s_manualTarget ? s_manualTarget : s_autoTarget;
}
uint32_t AvSelectGetAutoTarget() {
    return s_autoTarget;
}
uint32_t AvSelectGetManualTarget() {
    return s_manualTarget;
}
uint32_t AvSelectGetSelected() {
    return s_selected;
}

void AvSelectSetTarget(uint32_t agentId) {
    SelectSetTargets(agentId, s_autoTarget);
}

// Independent of the targets: no broadcast is sent, and a previous view that is already gone is
// passed over.
void AvSelectSetSelected(uint32_t agentId) {
    ASSERTMSG(!(agentId && !ManagerFindAgent(agentId)), "!(agentId && !ManagerFindAgent(agentId))");
    if (!ManagerIsShown() || agentId == s_selected)
        return;
    if (IAgentView::CView* old = ViewOf(s_selected))
        old->SetSelected(false);
    if (IAgentView::CView* view = ViewOf(agentId))
        view->SetSelected(true);
    s_selected = agentId;
}

uint32_t AvSelectNearest(uint32_t mask) {
    return MakeManual(CycleNearest(mask));
}
uint32_t AvSelectNext(uint32_t mask) {
    return MakeManual(CycleStep(mask, true));
}
uint32_t AvSelectPrevious(uint32_t mask) {
    return MakeManual(CycleStep(mask, false));
}

uint32_t AvSelectScreenRight(uint32_t mask) {
    return MakeManual(CycleScreen(mask, 1));
}
uint32_t AvSelectScreenLeft(uint32_t mask) {
    return MakeManual(CycleScreen(mask, -1));
}

// The automatic target is kept. A mask of 0 makes the next cycling call with another mask start
// afresh.
void AvSelectClear() {
    CycleReset();
    s_cycleMask = 0;
    SelectSetTargets(0, s_autoTarget);
    AvSelectSetSelected(0);
}

void AvSelectSetFlags(uint32_t set, uint32_t mask) {
    // Bits of set outside mask are added as well: flags 0x8 with set 0x1 and mask 0x8 become 0x1.
    s_selectFlags = set | (s_selectFlags & ~mask);
}

void AvSelectSetLock(bool on) {
    s_lock = on;
}

void AvSelectUseFacing(bool on) {
    if (s_useFacing == on)
        return;
    s_useFacing = on;
    // Chooses at once instead of waiting for the next update; a time of 0 leaves the hold time
    // unshortened.
    AutoTargetUpdate(0.0f);
}

void AvSelectUseNearest(bool on) {
    if (s_useNearest == on)
        return;
    s_useNearest = on;
    AutoTargetUpdate(0.0f);
}

// Input shorter than 0.2 counts as none but leaves the last direction in place. SelectUpdate
// clears the active flag after each choice, so a held stick has to be reported again and again.
void AvSelectSetMoveInput(float x, float y) {
    const float lengthSq = x * x + y * y;
    if (lengthSq >= 0.04f) {
        const float length = std::sqrt(lengthSq);
        s_moveDir[0] = x / length;
        s_moveDir[1] = y / length;
        s_moveActive = true;
    } else {
        s_moveActive = false;
    }
}

void AvSelectSetAutoTargetMode(uint32_t mode) {
    ASSERTMSG(mode < AV_AUTO_TARGET_MODES, "mode >= (EAvAutoTargetMode)0 && mode < AV_AUTO_TARGET_MODES");
    s_autoTargetMode = mode;
}

bool AvSelectIsAutoHeld() {
    return s_autoHoldTime > 0.0f;
}

void SelectInit() {
    s_manualTarget = s_autoTarget = s_selected = s_pendingTarget = 0;
    s_savedManual = s_savedSelected = 0;
    s_stickTime = s_accumTime = s_autoHoldTime = 0.0f;
    s_frameCountdown = 0;
    s_useFacing = s_useNearest = s_moveActive = s_lock = false;
    s_autoTargetMode = AV_AUTO_TARGET_MOUSE;
    s_moveDir[0] = s_moveDir[1] = 0.0f;
    s_selectFlags = 0;
    s_aimShown = false;
    s_cycleMask = 0;
    CycleReset();
}

void SelectShutdown() {
    CycleReset();
    HandleCloseSafe(s_texSelect);
    HandleCloseSafe(s_texSelectDashed);
    s_texSelect = s_texSelectDashed = nullptr;
    // Lets the first marker after a restart read the textures again.
    s_texturesRead = false;
    s_targetCursor = nullptr;  // the ghosts go with the views
}

HMapOverlay SelectMarkerCreate(float radius, uint32_t art) {
    ASSERTMSG(art < SELECT_ART, "art < SELECT_ART");
    ReadCircleTextures();
    HandleRec* textures[2];
    uint32_t flags[2];
    uint32_t layers = 1;
    // Art 0 is one dashed layer and art 1 two layers of the solid texture with parameters; the
    // remaining values get one plain solid layer.
    switch (art) {
        case 0: {
            ASSERTMSG(s_texSelectDashed, "s_texSelectDashed");
            textures[0] = s_texSelectDashed;
            flags[0] = 18;
            HMapOverlay overlay = MapOverlayCreate(radius, layers, textures, flags);
            const MapOverlayParam params[] = {{0, 6, 0.7853982f}};
            MapOverlaySetParams(overlay, 1, params);
            return overlay;
        }
        case 1: {
            ASSERTMSG(s_texSelect, "s_texSelect");
            textures[0] = textures[1] = s_texSelect;
            flags[0] = flags[1] = 6;
            layers = 2;
            HMapOverlay overlay = MapOverlayCreate(radius, layers, textures, flags);
            const MapOverlayParam params[] = {
                {0, 3, 0.25f}, {0, 5, 0.33333334f}, {1, 3, 0.25f}, {1, 5, 0.33333334f}, {1, 4, 1.5f}};
            MapOverlaySetParams(overlay, 5, params);
            return overlay;
        }
        default:
            ASSERTMSG(s_texSelect, "s_texSelect");
            textures[0] = s_texSelect;
            flags[0] = 2;
            return MapOverlayCreate(radius, layers, textures, flags);
    }
}

// Replaces the cursor, as there is at most one; while the manager is not shown the old one is just
// removed.
void AvSetTargetCursor(const AgentPoint& point) {
    if (s_targetCursor)
        AvGhostDestroy(s_targetCursor);  // released at once: no end callback runs
    s_targetCursor = nullptr;
    if (!ManagerIsShown())
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(AV_SELECT_CURSOR_FILE, path);
    const Coord3f ground = AvMapGroundPoint({point.x, point.y}, point.plane);
    s_targetCursor = AvGhostCreateFromFile(path, 0, 0.0f, ground, GHOST_FLAG_NO_PRELOAD);
    ASSERTMSG(s_targetCursor, "s_targetCursor");
    s_targetCursor->destroyCallback = CursorEnded;
}

// A direction shorter than 0.2 hides the indicator; a longer one is stored at unit length.
void AvSetAimDirection(const float direction[2]) {
    const float lengthSq = direction[0] * direction[0] + direction[1] * direction[1];
    s_aimShown = lengthSq >= 0.04f;
    if (!s_aimShown)
        return;
    const float length = std::sqrt(lengthSq);
    s_aim[0] = direction[0] / length;
    s_aim[1] = direction[1] / length;
}

bool AvGetAimDirection(float out[2]) {
    out[0] = s_aimShown ? s_aim[0] : 0.0f;
    out[1] = s_aimShown ? s_aim[1] : 0.0f;
    return s_aimShown;
}

bool AvSelectHasTargetCursor() {
    return s_targetCursor != nullptr;
}

void SelectUpdate(float dt) {
    s_stickTime = std::max(0.0f, s_stickTime - dt);
    s_accumTime += dt;
    // After a choice the countdown is 2: the next frame lowers it to 1 and returns, and the one
    // after chooses again. Two frames of 0.016 therefore reach AutoTargetUpdate as 0.032.
    if (s_frameCountdown > 1) {
        --s_frameCountdown;
        return;
    }
    AutoTargetUpdate(s_accumTime);
    s_accumTime = 0.0f;
    s_frameCountdown = 2;
    s_moveActive = false;
}

void SelectOnCharViewCreated(uint32_t agentId) {
    ASSERTMSG(agentId, "agentId");
    if (agentId == s_pendingTarget && AvQueryMapMode() != kMapOutpost && !IsUnselectableChar(agentId))
        SelectSetTargets(agentId, s_autoTarget);
}

// Must come before the manager forgets the view, as the marks are taken off through MustView. An
// agent that is both targets loses both roles in one call and so causes one broadcast.
void SelectOnViewRemoved(uint32_t agentId, bool wasChar) {
    if (agentId == s_autoTarget || agentId == s_manualTarget) {
        const bool wasManual = agentId == s_manualTarget;
        SelectSetTargets(wasManual ? 0 : s_manualTarget, agentId == s_autoTarget ? 0 : s_autoTarget);
        if (wasManual && wasChar)
            s_pendingTarget = agentId;
    }
    if (agentId == s_selected && ManagerIsShown()) {
        MustView(agentId)->SetSelected(false);
        s_selected = 0;
    }
}

// Takes each role away and gives it back, which makes the view receive its marks anew. It goes
// around SetAutoTarget, so the stick time is not restarted.
void SelectRefreshAgent(uint32_t agentId) {
    if (!agentId)
        return;
    if (agentId == s_autoTarget) {
        SelectSetTargets(s_manualTarget, 0);
        SelectSetTargets(s_manualTarget, agentId);
    }
    if (agentId == s_manualTarget) {
        SelectSetTargets(0, s_autoTarget);
        SelectSetTargets(agentId, s_autoTarget);
    }
    if (agentId == s_selected) {
        IAgentView::CView* view = MustView(agentId);
        view->SetSelected(false);
        view->SetSelected(true);
    }
}

// The automatic target is cleared but not saved, since it is chosen again by itself. The targets
// are cleared only while the manager is shown, so this has to run before it is hidden.
void SelectSaveAndClear() {
    s_savedManual = s_manualTarget;
    s_savedSelected = s_selected;
    SelectSetTargets(0, 0);
    if (IAgentView::CView* view = ViewOf(s_selected))
        view->SetSelected(false);
    s_selected = 0;
}

void SelectRestore() {
    if (AvQueryMapMode() != kMapOutpost) {
        if (ViewOf(s_savedManual) && !IsUnselectableChar(s_savedManual))
            SelectSetTargets(s_savedManual, 0);
        if (ViewOf(s_savedSelected) && !IsUnselectableChar(s_savedSelected))
            AvSelectSetSelected(s_savedSelected);
    }
    // Cleared even when nothing was restored, so each save serves one restore at most.
    s_savedManual = s_savedSelected = 0;
}

// Call it only for a view that is in the cycling list. If the current view goes, the nearest
// accepted one after it takes its place, or failing that the nearest before it, so stepping
// continues from about the same spot.
void CycleForget(IAgentView::CView* view) {
    ASSERTMSG(view->m_selectLink.link.IsLinked(), "agent->m_selectLink.IsLinked()");
    if (view == s_cycleCurrent) {
        IAgentView::CView* self = ViewOf(ManagerGetViewAgent());
        IAgentView::CView* next = nullptr;
        float score;
        for (IAgentView::ViewLink* link = s_cycleList.Next(&view->m_selectLink); link && !next; link = s_cycleList.Next(link))
            if (self && CycleAccept(link->view, s_cycleMask, self, &score))
                next = link->view;
        for (IAgentView::ViewLink* link = s_cycleList.Prev(&view->m_selectLink); link && !next; link = s_cycleList.Prev(link))
            if (self && CycleAccept(link->view, s_cycleMask, self, &score))
                next = link->view;
        s_cycleCurrent = next;
    }
    // Comes last because the search above needs the view's neighbours in the list.
    view->m_selectLink.link.Unlink();
}
