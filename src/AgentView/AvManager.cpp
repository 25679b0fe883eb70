/*
 * Owns the agent views and runs them through each frame. Views sit in an array indexed by agent
 * id, on a character list or a list for the rest, and in a spatial partition. An update advances
 * and re-places them; collection then queries the partition for visible cells, stamps the views in
 * them and gathers their models. Picking relies on those stamps and on the gathered models, so it
 * works on the last collected frame. Hover, highlight, hiding and the viewed agent are shared
 * state kept beside the views.
 */
#include "AgentView/AvManager.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "AgentView/AvApi.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Map/MapVis.h"
#include "Mission/Cli/MsCliApi.h"

namespace {

constexpr float kPickDistance = 5000.0f;
constexpr float kPickCutoffShare = 0.9f;
constexpr float kPickCutoffDefault = 500.0f;
constexpr float kModelPickMin = 20.0f;
constexpr float kPickBiasUnits = 200.0f;
// Wider than the tolerance for starting a hover, so a view at the edge does not flicker in and out
// as the pointer moves slightly.
constexpr float kHoverKeepTolerance = 0.125f;
constexpr float kHoverTolerance = 0.025f;
// The visibility maps the partition reads: log2 of its tiles per cell minus log2 of 2.
constexpr uint32_t kVisLevel = 2;
static_assert(AV_PARTITION_TILES == 1u << (kVisLevel + MAP_VIS_TILES_PER_BIT_XY_LOG2),
              "a partition cell is one cell of the visibility maps it reads");

// Slot n holds the view of agent n or null. The last slot is not left null after a removal.
std::vector<IAgentView::CView*> s_viewArray;
TList<IAgentView::ViewLink> s_charViewList(0);
TList<IAgentView::ViewLink> s_otherViewList(0);
// Views carrying AV_FLAG_HOVER, rebuilt by every ManagerPick.
std::vector<IAgentView::CView*> s_hoverArray;
std::vector<HModel> s_closeModels;
// Handles gathered by the last collection. They stay open until the next one because views refer
// to them by index and ManagerPick tests them.
AvModelList s_frameModels;
std::vector<IAgentView::CView*> s_reusableAgentArray;
std::unique_ptr<CPartition> s_partition;
uint32_t s_viewAgentId = 0;
uint32_t s_viewMarkerId = 0;
float s_viewPos[3] = {};
// At 0 or above the views are shown, below 0 hidden. Calls nest, so it can move past 0 or -1.
int32_t s_showCount = 0;
uint32_t s_managerFlags = 0;
uint32_t s_highlightMaskA = 0;
uint32_t s_highlightMaskB = 0;
int32_t s_refCountAlert = 0;
uint32_t s_textMode = 0;

// The lists and the partition are set up with link offset 0, so the link has to be the first
// member of both structs.
static_assert(offsetof(IAgentView::ViewLink, link) == 0 && offsetof(IAgentView::PartitionTag, link) == 0);

CPartitionLink* Link(IAgentView::CView* view) {
    return &view->m_partTag.link;
}

// A view is visible if either stamp equals the partition's current query count. Old stamps simply
// stop matching, so nothing has to be reset between queries.
bool Visible(IAgentView::CView* view) {
    const uint32_t counter = s_partition->m_queryCount;
    return uint32_t(Link(view)->m_extra[0]) == counter || uint32_t(Link(view)->m_extra[1]) == counter;
}

void CloseAll(std::vector<HModel>* models) {
    for (HModel model : *models)
        HandleClose(model);
    models->clear();
}

void CloseFrameModels() {
    for (HandleRec* model : s_frameModels)
        HandleClose(model);
    // Empties the list but keeps its storage for the next frame.
    s_frameModels.SetCount(s_frameModels.Alloc(), 0);
}

void CollectList(const TList<IAgentView::ViewLink>& list, float time) {
    for (IAgentView::ViewLink* link = list.Head(); link; link = list.Next(link)) {
        IAgentView::CView* view = link->view;
        const uint32_t before = s_frameModels.Count();
        // Culled views are called too, with 1, so that they can still do their own work for the
        // frame.
        if (view->CollectModels(Visible(view) ? 0 : 1, time, &s_frameModels)) {
            // Records the view's slice of s_frameModels: if the list held 5 models and the view
            // added 2, first is 5 and count is 2. Both are stored in 16 bits.
            view->m_frameModelCount = uint16_t(s_frameModels.Count() - before);
            view->m_frameModelFirst = uint16_t(before);
        } else {
            // An empty slice keeps ManagerPick from testing models of an earlier frame.
            view->m_frameModelCount = view->m_frameModelFirst = 0;
        }
    }
}

void ApplyHighlight(IAgentView::CView* view, uint32_t flag, uint32_t mask) {
    // A zero mask clears the flag without asking the view.
    view->SetFlags(flag, mask && view->TestKind(mask, nullptr));
}

void SetHighlight(uint32_t* stored, uint32_t flag, uint32_t mask) {
    if (mask == *stored)
        return;
    for (IAgentView::CView* view : s_viewArray)
        if (view)
            ApplyHighlight(view, flag, mask);
    *stored = mask;
}

}  // namespace

// The map must exist already, as the partition is laid over its rectangle. This has to run before
// the first ManagerAdd.
void ManagerInit() {
    float rect[4];
    MapGetRect(rect);
    s_partition = std::make_unique<CPartition>();
    PartitionInit(s_partition.get());
    s_partition->m_linkOffset = 0;
    PartitionCreate(s_partition.get(), {rect[0], rect[1], rect[2], rect[3]}, AV_PARTITION_TILES);
    // The draw distance in cells, rounded up so that a partly covered cell counts: 2.1 cells
    // become 3.
    s_partition->m_viewRadius =
        uint32_t(std::ceil(AV_DRAW_DISTANCE / (float(AV_PARTITION_TILES) * PARTITION_TILE_UNITS)));
    s_partition->m_visLevel = kVisLevel;
    s_viewPos[0] = s_viewPos[1] = s_viewPos[2] = 0.0f;
    s_viewAgentId = s_viewMarkerId = 0;
    s_highlightMaskA = s_highlightMaskB = 0;
    s_refCountAlert = 0;
    s_managerFlags = 0;
    s_showCount = 0;
}

// Removes views from the back, where ManagerRemove also trims empty slots. The partition is
// destroyed last because each removal still takes a tag out of it.
void ManagerShutdown() {
    while (!s_viewArray.empty()) {
        IAgentView::CView* view = s_viewArray.back();
        if (view)
            ManagerRemove(view);
        else
            s_viewArray.pop_back();
    }
    CloseAll(&s_closeModels);
    CloseFrameModels();
    std::vector<IAgentView::CView*>().swap(s_viewArray);
    std::vector<IAgentView::CView*>().swap(s_hoverArray);
    std::vector<HModel>().swap(s_closeModels);
    std::vector<IAgentView::CView*>().swap(s_reusableAgentArray);
    s_frameModels.Release();
    if (s_partition) {
        PartitionClear(s_partition.get());
        PartitionDestroy(s_partition.get());
        s_partition.reset();
    }
}

// Takes ownership of the view. Its agent id must not have a view yet.
void ManagerAdd(IAgentView::CView* view) {
    const uint32_t id = view->m_agentId;
    if (id >= s_viewArray.size())
        s_viewArray.resize(size_t{id} + 1, nullptr);
    ASSERTMSG(!s_viewArray[id], "!s_viewArray[agentId]");
    s_viewArray[id] = view;
    (view->m_viewType == AV_TYPE_CHAR ? s_charViewList : s_otherViewList).LinkTail(&view->m_managerLink);
    PartitionUpdateCircle(s_partition.get(), &view->m_partTag, view->m_pos[0], view->m_pos[1], view->Radius());
    // Highlight masks set before the view existed are applied to it now.
    ManagerApplyHighlights(view);
}

// Takes the view out of everything that points at it, then deletes it; the caller's pointer is
// dead afterwards. Selection is told and pending work flushed while the view can still be found by
// its id.
void ManagerRemove(IAgentView::CView* view) {
    if (view->m_selectLink.link.IsLinked())
        CycleForget(view);
    if (view->m_flags & AV_FLAG_HOVER) {
        auto at = std::find(s_hoverArray.begin(), s_hoverArray.end(), view);
        if (at != s_hoverArray.end()) {
            *at = s_hoverArray.back();
            s_hoverArray.pop_back();
        }
    }
    SelectOnViewRemoved(view->m_agentId, view->m_viewType == AV_TYPE_CHAR);
    view->FlushPending();
    view->m_managerLink.link.Unlink();
    const uint32_t id = view->m_agentId;
    s_viewArray[id] = nullptr;
    // Trims trailing empty slots: with views 2 and 9, removing 9 shrinks the array to 3.
    while (!s_viewArray.empty() && !s_viewArray.back())
        s_viewArray.pop_back();
    // The tag lives inside the view, so it must leave the partition before the delete.
    PartitionRemove(s_partition.get(), &view->m_partTag);
    delete view;
}

IAgentView::CView* ManagerFindAgent(uint32_t agentId) {
    return agentId < s_viewArray.size() ? s_viewArray[agentId] : nullptr;
}

namespace {
// Null when the agent has no view or one of another type.
IAgentView::CView* FindTyped(uint32_t agentId, uint32_t type) {
    IAgentView::CView* view = ManagerFindAgent(agentId);
    return view && view->m_viewType == type ? view : nullptr;
}
}  // namespace

IAgentView::CView* ManagerFindChar(uint32_t agentId) {
    return FindTyped(agentId, AV_TYPE_CHAR);
}
IAgentView::CView* ManagerFindGadget(uint32_t agentId) {
    return FindTyped(agentId, AV_TYPE_GADGET);
}
IAgentView::CView* ManagerFindItem(uint32_t agentId) {
    return FindTyped(agentId, AV_TYPE_ITEM);
}

// The size of the slot array, highest id plus one, not the number of views: views 2 and 9 give 10.
uint32_t ManagerGetViewCount() {
    return uint32_t(s_viewArray.size());
}

void ManagerUpdate(float dt) {
    // Closes the models deferred since the previous update before any view runs, so those deferred
    // during this pass last until the next.
    CloseAll(&s_closeModels);
    // Indexed and measured anew on each turn, because an update that adds or removes views can
    // resize the array.
    for (size_t id = 0; id < s_viewArray.size(); ++id) {
        IAgentView::CView* view = s_viewArray[id];
        if (!view)
            continue;
        view->Update(dt);
        // Re-registers the view where its update left it. This still uses the view, so an update
        // must not remove its own view.
        PartitionUpdateCircle(s_partition.get(), &view->m_partTag, view->m_pos[0], view->m_pos[1], view->Radius());
    }
}

// Replaces the frame's model list and appends a duplicate of each handle to the output, for its
// holder to close.
void ManagerCollectModels(float time, AvModelList* out) {
    CloseFrameModels();
    // Queries from the view point with two visibility maps. A result's flag bits 1 and 2 tell
    // which of them a cell came from, and each has its own stamp.
    PartitionQueryVisible(s_partition.get(), AgentViewPoint(), MapGetVisBits(0, kVisLevel, nullptr),
                          MapGetVisBits(1, kVisLevel, nullptr));
    const int32_t counter = int32_t(s_partition->m_queryCount);
    for (size_t i = 0; i < s_partition->m_results.size(); ++i) {
        const uint8_t flags = s_partition->m_resultFlags[i];
        CPartitionCell* cell = s_partition->m_results[i];
        // A view reaching into several cells is met more than once; stamping it again changes
        // nothing.
        for (IPartition::Tag* tag = cell->m_tags.Head(); tag; tag = cell->m_tags.Next(tag)) {
            CPartitionLink* link = &static_cast<IAgentView::PartitionTag*>(tag->object)->link;
            if (flags & 1)
                link->m_extra[0] = counter;
            if (flags & 2)
                link->m_extra[1] = counter;
        }
    }
    // Character views may draw into textures of their own: they get the camera back, the
    // screen as the target again, and the frustum they are drawn with.
    if (s_charViewList.Head()) {
        GrTransPush(GR_TRANSFORM_VIEW);
        GrTransPush(GR_TRANSFORM_PROJECTION);
        const uint32_t first = s_frameModels.Count();
        CollectList(s_charViewList, time);
        GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
        GrTransPop(GR_TRANSFORM_VIEW, 1);
        GrTransPop(GR_TRANSFORM_PROJECTION, 1);
        // Runs after the camera is restored and covers just the models the character views
        // appended, from index first onward.
        if (s_frameModels.Count() > first)
            GrModelCaptureFrustumArray(s_frameModels.Count() - first, s_frameModels.Ptr() + first);
    }
    CollectList(s_otherViewList, time);
    for (HandleRec* model : s_frameModels)
        out->Append(HandleDuplicate(model));
}

// Returns the view under a screen point, or null, and refreshes hover on the way. Hits on view
// bounds are preferred; hits on single models are the fallback.
IAgentView::CView* ManagerPick(uint32_t mask, const float screenPoint[2]) {
    float nearPoint[3], farPoint[3];
    // Depths 0 and 1 give the two ends of the ray through the screen point.
    GrTransScreenToWorld(nearPoint, screenPoint[0], screenPoint[1], 0.0f);
    GrTransScreenToWorld(farPoint, screenPoint[0], screenPoint[1], 1.0f);
    Coord3f dir = MathVec3Sub({farPoint[0], farPoint[1], farPoint[2]}, {nearPoint[0], nearPoint[1], nearPoint[2]});
    const float length = std::sqrt(MathVec3Dot(dir, dir));
    if (length > 0.0f)
        dir = MathVec3Scale(dir, 1.0f / length);
    const float direction[3] = {dir.x, dir.y, dir.z};
    float maxDist = kPickDistance;
    // Terrain shortens the ray, so views behind a hill cannot be picked.
    if (MapIsCreated())
        MapQueryTerrainIntersect({nearPoint[0], nearPoint[1], nearPoint[2]}, dir, &maxDist);

    float cutoff = kPickCutoffDefault;
    if (IAgentView::CView* viewAgent = ManagerFindAgent(ManagerGetViewAgent())) {
        const Coord3f d = MathVec3Sub({viewAgent->m_pos[0], viewAgent->m_pos[1], viewAgent->m_pos[2]},
                                      {nearPoint[0], nearPoint[1], nearPoint[2]});
        // Bounds hits nearer than 90% of the way to the viewed agent are refused: with the agent
        // 1000 units off, a hit must lie beyond 900. Without a viewed agent the limit is 500.
        cutoff = kPickCutoffShare * std::sqrt(MathVec3Dot(d, d));
    }
    const bool shown = ManagerIsShown();
    // First drops the hover of views that no longer qualify. The array is then cleared, and the
    // loop below puts back those whose flag survived.
    for (IAgentView::CView* view : s_hoverArray) {
        const bool keep = Visible(view) && view->TestKind(mask, nullptr) && shown &&
                          view->IntersectFatRay(nearPoint, direction, maxDist, kHoverKeepTolerance);
        if (!keep)
            view->SetFlags(AV_FLAG_HOVER, false);
    }
    s_hoverArray.clear();

    float best = maxDist, modelBest = maxDist;
    IAgentView::CView* winner = nullptr;
    IAgentView::CView* modelWinner = nullptr;
    for (IAgentView::CView* view : s_viewArray) {
        float bias = 0.0f;
        if (!view || !Visible(view) || !view->TestKind(mask, &bias))
            continue;
        if (shown && !(s_managerFlags & AV_MANAGER_NO_HOVER)) {
            if (view->m_flags & AV_FLAG_HOVER) {
                s_hoverArray.push_back(view);
            } else if (view->IntersectFatRay(nearPoint, direction, maxDist, kHoverTolerance)) {
                s_hoverArray.push_back(view);
                view->SetFlags(AV_FLAG_HOVER, true);
            }
        }
        float d = best;
        if (view->IntersectRay(nearPoint, direction, &d)) {
            // The bias pushes a view back in the contest: 0.1 adds 20 units, so a hit at 500
            // competes as 520. The result is held to the ray's length.
            d = std::fmin(d + bias * kPickBiasUnits, maxDist);
            // On equal distances the later view, with the higher agent id, wins.
            if (d > cutoff && d <= best) {
                best = d;
                winner = view;
            }
        } else if (!winner) {
            for (uint32_t i = 0; i < view->m_frameModelCount; ++i) {
                float hit = modelBest;
                if (!view->IntersectModels(s_frameModels[view->m_frameModelFirst + i], nearPoint, direction, &hit))
                    continue;
                const float dm = std::fmin(hit + bias * kPickBiasUnits, maxDist);
                // Uses the small fixed minimum instead of the cutoff, so a model close to the
                // camera can still be found.
                if (dm > kModelPickMin && dm <= modelBest) {
                    modelBest = dm;
                    modelWinner = view;
                }
            }
        }
    }
    // An accepted bounds hit beats a model hit even if the model is nearer.
    return winner ? winner : modelWinner;
}

void AvClearHover() {
    for (IAgentView::CView* view : s_hoverArray)
        view->SetFlags(AV_FLAG_HOVER, false);
    s_hoverArray.clear();
}

// Appends in ascending agent id and does not clear the output first.
void ManagerEnumKind(uint32_t mask, std::vector<uint32_t>* out) {
    for (IAgentView::CView* view : s_viewArray)
        if (view && view->TestKind(mask, nullptr))
            out->push_back(view->m_agentId);
}

// Appends the accepted views from the partition cells the rectangle touches. It selects by cell,
// so a view just outside the rectangle can be included.
void ManagerQueryRect(const float rect[4], uint32_t mask, std::vector<uint32_t>* out) {
    // The scratch array is shared between calls, so a query must not start inside another.
    ASSERTMSG(s_reusableAgentArray.empty(), "!s_reusableAgentArray.Count()");
    PartitionCellRect cells;
    PartitionGetCellRect(s_partition.get(), &cells, {rect[0], rect[1], rect[2], rect[3]});
    PartitionQueryCells(s_partition.get(), cells);
    const int32_t counter = int32_t(s_partition->m_queryCount);
    PartitionForEachResult(s_partition.get(), [&](void* object) {
        IAgentView::PartitionTag* tag = static_cast<IAgentView::PartitionTag*>(object);
        // A view lying in several cells is reported for each; the stamp lets it through once.
        if (tag->link.m_extra[0] == counter)
            return;
        tag->link.m_extra[0] = counter;
        s_reusableAgentArray.push_back(tag->view);
    });
    for (IAgentView::CView* view : s_reusableAgentArray)
        if (view->TestKind(mask, nullptr))
            out->push_back(view->m_agentId);
    s_reusableAgentArray.clear();
}

void ManagerEnumChars(std::vector<IAgentView::CView*>* out) {
    for (IAgentView::ViewLink* link = s_charViewList.Head(); link; link = s_charViewList.Next(link))
        out->push_back(link->view);
}

void ManagerShow() {
    // Only the step from -1 to 0 reveals the views. After two hides the count is -2 and the first
    // show changes nothing visible.
    if (s_showCount++ != -1)
        return;
    for (IAgentView::CView* view : s_viewArray)
        if (view)
            view->SetFlags(AV_FLAG_HIDDEN, false);
    SelectRestore();
}

void ManagerHide() {
    // Away from 0 only the count moves: 1 falls to 0 and stays shown, -1 falls to -2 and stays
    // hidden.
    if (s_showCount != 0) {
        --s_showCount;
        return;
    }
    // The selection is saved before the views are hidden; ManagerShow restores it after they are
    // visible again.
    SelectSaveAndClear();
    for (IAgentView::CView* view : s_viewArray)
        if (view)
            view->SetFlags(AV_FLAG_HIDDEN, true);
    s_showCount = -1;
}

bool ManagerIsShown() {
    return s_showCount >= 0;
}

// Gives 0 while the chosen agent has no view. The id is remembered, so the answer returns once the
// view exists.
uint32_t ManagerGetViewAgent() {
    return ManagerFindAgent(s_viewAgentId) ? s_viewAgentId : 0;
}

// Choosing an agent ends a marker view. Both the former and the new agent have their highlights
// worked out again, since TestKind can depend on who is viewed.
void AvSetViewAgent(uint32_t agentId) {
    IAgentView::CView* old = ManagerFindAgent(s_viewAgentId);
    s_viewAgentId = agentId;
    s_viewMarkerId = 0;
    // Watching anyone but the player's own character is observing.
    const bool own = agentId && agentId == AvGetCharQueries().ownAgent();
    if (own)
        s_managerFlags &= ~AV_MANAGER_OBSERVING;
    else
        s_managerFlags |= AV_MANAGER_OBSERVING;
    if (old)
        ManagerApplyHighlights(old);
    if (IAgentView::CView* view = ManagerFindAgent(agentId))
        ManagerApplyHighlights(view);
}

// Watches a fixed map marker instead of an agent, which also counts as observing. The marker must
// be known, as its position is asserted; the height is taken from the map.
void ManagerSetViewMarker(uint32_t markerId) {
    IAgentView::CView* old = ManagerFindAgent(s_viewAgentId);
    s_managerFlags |= AV_MANAGER_OBSERVING;
    s_viewAgentId = 0;
    s_viewMarkerId = markerId;
    AgentPoint marker;
    const bool result = AvGetCharQueries().markerGetPosition(markerId, &marker);
    ASSERTMSG(result, "result");
    s_viewPos[0] = marker.x;
    s_viewPos[1] = marker.y;
    s_viewPos[2] = MapGetAltitude({marker.x, marker.y, marker.plane, marker.extra}, 0.0f);
    if (old)
        ManagerApplyHighlights(old);
}

uint32_t ManagerGetViewMarker() {
    return s_viewMarkerId;
}

const float* ManagerGetViewPos() {
    return s_viewPos;
}

void ManagerSetViewPos(const float pos[3]) {
    std::copy(pos, pos + 3, s_viewPos);
}

void ManagerSetFlags(uint32_t bits) {
    s_managerFlags |= bits;
}
void ManagerClearFlags(uint32_t bits) {
    s_managerFlags &= ~bits;
}
uint32_t ManagerTestFlags(uint32_t bits) {
    return s_managerFlags & bits;
}

// True for a mission observer even when the viewed agent is the player's own.
bool ManagerIsObserving() {
    return MissionCliIsObserver() || (s_managerFlags & AV_MANAGER_OBSERVING);
}

void ManagerSetHighlightA(uint32_t mask) {
    SetHighlight(&s_highlightMaskA, AV_FLAG_HIGHLIGHT_A, mask);
}

void ManagerSetHighlightB(uint32_t mask) {
    SetHighlight(&s_highlightMaskB, AV_FLAG_HIGHLIGHT_B, mask);
}

void ManagerApplyHighlights(IAgentView::CView* view) {
    ApplyHighlight(view, AV_FLAG_HIGHLIGHT_A, s_highlightMaskA);
    ApplyHighlight(view, AV_FLAG_HIGHLIGHT_B, s_highlightMaskB);
}

// Takes over the caller's handle and closes it at the next ManagerUpdate or at shutdown.
void ManagerDeferModelClose(HModel model) {
    s_closeModels.push_back(model);
}

// Counts holders, so the alert lasts until each add has had its release.
void ManagerAlertAdd() {
    ++s_refCountAlert;
}
void ManagerAlertRelease() {
    ASSERTMSG(s_refCountAlert, "s_refCountAlert");
    --s_refCountAlert;
}
bool ManagerIsAlert() {
    return s_refCountAlert != 0;
}

void ManagerSetTextMode(uint32_t mode) {
    s_textMode = mode;
}
uint32_t ManagerGetTextMode() {
    return s_textMode;
}

// The manager keeps ownership. Null before ManagerInit and after ManagerShutdown.
CPartition* ManagerGetPartition() {
    return s_partition.get();
}
