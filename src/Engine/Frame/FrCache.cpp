// The frame render cache: the frame tree as a flat draw list (also the hit-test list) and
// the draw list as a short program of viewport, 3D-content and model-batch commands, both
// kept until something changes.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrFrame.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Turns the frame tree into two cached stages and replays the second on the device.
// FrCacheValidate fills drawList, then compiles it into commands whose index points into models or
// commandFrames, and FrCacheDraw runs them in order. An empty vector is the dirty mark:
// invalidating just clears, and the next validation rebuilds. A rebuilt list drops the commands
// too, since both hold raw Frame pointers. All of this state sits in one shared module that is
// reset when the last counted frame goes.
struct Command {
    uint32_t kind, index, count;
};

struct Module {
    std::vector<Frame*> drawList;  // empty: invalid
    std::vector<Command> commands;
    std::vector<Frame*> commandFrames;
    std::vector<HGrModel> models;  // each cached while listed
    std::vector<std::vector<HGrModel>> batches;
    std::vector<Frame*> popups, overlays;
    int32_t mouseEnable = 0;
    uint32_t cacheCount = 0;
    uint32_t generation = 0;  // moves whenever the commands are cleared
};
Module s_m;

constexpr uint32_t POPUP_OR_OVERLAY = FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY;

// Numbers a subtree depth first. Neighbouring children of equal depth share an order, so
// BuildCommands can batch them; a change of depth starts above everything before it. With the
// parent at 0 and a first child at 1 owning a grandchild at 2, a sibling of the same depth also
// gets 1 and one of the next depth gets 3.
void AddSubtree(Frame* frame, int32_t order, int32_t* maxOrder) {
    if (frame->state & FRAME_STATE_INVISIBLE_MASK)
        return;
    // Only the frame itself is left out while the mouse is off; its children are still visited.
    if (!(s_m.mouseEnable < 0 && (frame->state & FRAME_STATE_MOUSE_DISABLEABLE))) {
        s_m.drawList.push_back(frame);
        frame->drawOrder = order;
    }
    int32_t highest = order, previous = order, previousDepth = 0;
    bool first = true;
    const auto& depthList = frame->relation.depthList;
    for (Frame* child = depthList.Head(); child; child = depthList.Next(child)) {
        if (child->styles & POPUP_OR_OVERLAY)
            continue;
        int32_t childOrder = first ? order + 1 : child->relation.depth == previousDepth ? previous : highest + 1;
        int32_t childMax = childOrder;
        AddSubtree(child, childOrder, &childMax);
        highest = std::max(highest, childMax);
        previous = childOrder;
        previousDepth = child->relation.depth;
        first = false;
    }
    *maxOrder = std::max(*maxOrder, highest);
}

void BuildDrawList() {
    s_m.drawList.clear();
    FrRelationGetPopups(&s_m.popups);
    FrRelationGetOverlays(&s_m.overlays);
    // Popups are numbered first, then overlays by rising depth, each starting above the highest
    // order so far. Equal depths keep the order they were listed in.
    std::stable_sort(s_m.overlays.begin(), s_m.overlays.end(),
                     [](const Frame* a, const Frame* b) { return a->relation.depth < b->relation.depth; });
    int32_t highest = 0;
    if (Frame* root = FrRelationGetRoot())
        AddSubtree(root, 0, &highest);
    for (const auto* table : {&s_m.popups, &s_m.overlays})
        for (Frame* frame : *table)
            if (FrameIsVisible(frame->msg.m_id)) {
                int32_t start = highest + 1;
                highest = start;
                AddSubtree(frame, start, &highest);
            }
    // The walk yields orders such as 0, 1, 2, 1. BuildCommands needs equal orders side by side,
    // and the stable sort keeps siblings in walk order.
    std::stable_sort(s_m.drawList.begin(), s_m.drawList.end(),
                     [](const Frame* a, const Frame* b) { return a->drawOrder < b->drawOrder; });
}

// Uncaching needs the handles, so it comes before the clear. The moved generation tells a running
// FrCacheDraw that its program is gone.
void ClearCommands() {
    if (!s_m.models.empty())
        GrModelUncache(static_cast<uint32_t>(s_m.models.size()), s_m.models.data());
    s_m.models.clear();
    s_m.commands.clear();
    s_m.commandFrames.clear();
    ++s_m.generation;
}

FrameRect ScreenRect() {
    Coord2f size = FrameGetScreenSize();
    return FrameRect{0, 0, size.x, size.y};
}

// The area a frame lives in: its parent's clip rectangle, or the screen.
FrameRect LivingArea(const Frame* frame) {
    if (!frame->relation.parent || (frame->styles & POPUP_OR_OVERLAY))
        return ScreenRect();
    return frame->relation.parent->rect.clip;
}

// Widens outwards to whole pixels: with a pixel size of 2, a span of 3 to 5 becomes 2 to 6.
FrameRect OwnClipSnapped(const Frame* frame) {
    float p = FrameGetPixelSize();
    const FrameRect& c = frame->rect.clip;
    return FrameRect{std::floor(c.x0 / p) * p, std::floor(c.y0 / p) * p, std::ceil(c.x1 / p) * p,
                     std::ceil(c.y1 / p) * p};
}

FrameRect PassRect(const Frame* frame, uint32_t kind) {
    return kind == FR_CACHE_CMD_CLIENT_VIEWPORT ? OwnClipSnapped(frame) : LivingArea(frame);
}

// A rectangle wholly off screen comes out inverted, which BuildCommands tests for.
FrameRect ClipToScreen(const FrameRect& r) {
    FrameRect s = ScreenRect();
    return FrameRect{std::max(r.x0, s.x0), std::max(r.y0, s.y0), std::min(r.x1, s.x1), std::min(r.y1, s.y1)};
}

bool Same(const FrameRect& a, const FrameRect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

void Emit(uint32_t kind, Frame* frame) {
    s_m.commands.push_back(Command{kind, static_cast<uint32_t>(s_m.commandFrames.size()), 1});
    s_m.commandFrames.push_back(frame);
}

// Writes the batches in buffer order, one command each: with 5 models already listed, a batch of 3
// becomes index 5, count 3.
void Flush() {
    for (auto& batch : s_m.batches) {
        if (batch.empty())
            continue;
        auto index = static_cast<uint32_t>(s_m.models.size());
        auto count = static_cast<uint32_t>(batch.size());
        s_m.models.insert(s_m.models.end(), batch.begin(), batch.end());
        GrModelCache(count, batch.data());
        s_m.commands.push_back(Command{FR_CACHE_CMD_MODELS, index, count});
        batch.clear();
    }
}

// Takes each frame through three passes: layers 0-3 in the area it lives in, 4-8 in its own clip,
// 9 in the outer area again. Models wait in batches shared by frames of one order, and a viewport
// command is written only when the clipped rectangle changes, which keeps the program short.
void BuildCommands() {
    struct Pass {
        uint32_t first, last, kind;
    };
    static const Pass kPasses[3] = {
        {0, 3, FR_CACHE_CMD_FRAME_VIEWPORT}, {4, 8, FR_CACHE_CMD_CLIENT_VIEWPORT}, {9, 9, FR_CACHE_CMD_FRAME_VIEWPORT}};
    if (s_m.batches.size() < FRAME_CONTENT_LAYERS)
        s_m.batches.resize(FRAME_CONTENT_LAYERS);
    FrameRect current{};
    bool haveCurrent = false, currentUsable = false;
    int32_t previousOrder = INT_MIN;
    for (Frame* frame : s_m.drawList) {
        // Models of a lower order must be out before a higher one begins.
        if (frame->drawOrder != previousOrder)
            Flush();
        previousOrder = frame->drawOrder;
        uint32_t layerCount = FrContentGetLayerCount(frame);
        HGrModel modal = FrContentGetModalModel(frame);
        bool owes3d = (frame->styles & FRAME_STYLE_NORMALIZED) != 0;
        // Restarts for each frame, so the first filled layers of siblings meet in one batch and
        // the second ones in the next, whatever their layer numbers.
        uint32_t buffer = 0;
        for (uint32_t p = 0; p < 3; ++p) {
            const Pass& pass = kPasses[p];
            FrameRect rect = ClipToScreen(PassRect(frame, pass.kind));
            bool usable = rect.x0 < rect.x1 && rect.y0 < rect.y1;
            if (haveCurrent && Same(rect, current)) {
                if (!currentUsable)
                    continue;
            } else {
                // An unusable rectangle is remembered too. Nothing is drawn for it, and going back
                // to the earlier rectangle then emits its viewport again.
                current = rect;
                haveCurrent = true;
                currentUsable = usable;
                if (!usable)
                    continue;
                // Waiting models belong to the previous viewport.
                Flush();
                Emit(pass.kind, frame);
            }
            if (p == 1 && owes3d) {
                Emit(FR_CACHE_CMD_RENDER_3D, frame);
                owes3d = false;
            }
            bool ended = false;
            for (uint32_t layer = pass.first; layer <= pass.last; ++layer) {
                bool withModal = layer == 0 && modal;
                // The layer list ends at the highest layer used, so nothing can follow. The modal
                // quad still counts as layer 0 when the frame has no layers.
                if (layer >= layerCount && !withModal) {
                    ended = true;
                    break;
                }
                size_t before = s_m.batches[buffer].size();
                if (withModal)
                    s_m.batches[buffer].push_back(modal);
                if (layer < layerCount) {
                    const auto& models = FrContentGetLayer(frame, layer);
                    s_m.batches[buffer].insert(s_m.batches[buffer].end(), models.begin(), models.end());
                }
                if (s_m.batches[buffer].size() != before && buffer + 1 < s_m.batches.size())
                    ++buffer;
            }
            // A frame with 3D content but no layers ends in pass 0, yet must reach pass 1 to get
            // its 3D command.
            if (ended && !(owes3d && p == 0))
                break;
        }
    }
    Flush();
}

void SetViewport(HGrDevice device, const Frame* frame, uint32_t kind, float viewport[4]) {
    FrameRect r = PassRect(frame, kind);
    Coord2f size = FrameGetScreenSize();
    // Scales to fractions of the screen and clamps: on a screen 800 wide, 200 to 1000 becomes 0.25
    // to 1.
    float v[4] = {std::max(r.x0 / size.x, 0.0f), std::max(r.y0 / size.y, 0.0f), std::min(r.x1 / size.x, 1.0f),
                  std::min(r.y1 / size.y, 1.0f)};
    // The device and the caller's array both keep the earlier viewport.
    if (v[2] < v[0] || v[3] < v[1]) {
        LogMsg(1,
               kind == FR_CACHE_CMD_CLIENT_VIEWPORT
                   ? u"FrCache: ignored invalid client viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)"
                   : u"FrCache: ignored invalid frame viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)",
               double{v[0]}, double{v[1]}, double{v[2]}, double{v[3]});
        return;
    }
    std::copy(v, v + 4, viewport);
    GrDeviceSetViewport(device, v);
}

}  // namespace

void FrCacheCreate(Frame*) {
    ++s_m.cacheCount;
    FrCacheInvalidateList();
}

void FrCacheDestroy(Frame*) {
    ASSERTMSG(s_m.cacheCount, "s_cacheCount");
    --s_m.cacheCount;
    FrCacheInvalidateList();
    if (!s_m.cacheCount) {
        ClearCommands();
        // The enable count and the generation outlive the reset. A generation back at 0 could
        // match the one a running draw remembers.
        int32_t mouseEnable = s_m.mouseEnable;
        uint32_t generation = s_m.generation;
        s_m = Module{};
        s_m.mouseEnable = mouseEnable;
        s_m.generation = generation;
    }
}

void FrCacheInvalidateList() {
    s_m.drawList.clear();
}

void FrCacheInvalidateCommands() {
    if (!s_m.commands.empty() || !s_m.models.empty())
        ClearCommands();
}

// The pointer goes straight into drawList, so it holds only until the next invalidation.
Frame* const* FrCacheGetDrawList(uint32_t* count) {
    ASSERTMSG(count, "count");
    // The draw commands were built from the old list and may name frames destroyed since
    // (the pointer's hit test runs before the draw): they go with it.
    if (s_m.drawList.empty()) {
        BuildDrawList();
        ClearCommands();
    }
    *count = static_cast<uint32_t>(s_m.drawList.size());
    return s_m.drawList.data();
}

// Reads the program as it stands and rebuilds nothing. FrCacheValidate has to run first, as the
// commands may otherwise name frames that are gone.
void FrCacheGetCommands(std::vector<FrCacheCommandInfo>* out) {
    out->clear();
    for (const Command& c : s_m.commands) {
        FrCacheCommandInfo info{c.kind, 0, {}};
        if (c.kind == FR_CACHE_CMD_MODELS)
            info.models.assign(s_m.models.begin() + c.index, s_m.models.begin() + c.index + c.count);
        else
            info.frameId = s_m.commandFrames[c.index]->msg.m_id;
        out->push_back(std::move(info));
    }
}

void FrCacheValidate() {
    if (s_m.drawList.empty()) {
        BuildDrawList();
        ClearCommands();
    }
    if (s_m.commands.empty())
        BuildCommands();
}

void FrCacheDraw(HGrDevice device, uint32_t renderParam) {
    FrCacheValidate();
    float viewport[4] = {0, 0, 1, 1};
    uint32_t generation = s_m.generation;
    // A message handler can clear the commands halfway; the generation test then ends the loop
    // before the next index is read.
    for (size_t i = 0; i < s_m.commands.size() && generation == s_m.generation; ++i) {
        // A copy, since the message sent below can clear the vector.
        Command c = s_m.commands[i];
        switch (c.kind) {
            case FR_CACHE_CMD_MODELS:
                GrDeviceRenderModels(device, c.count, s_m.models.data() + c.index, 1);
                break;
            case FR_CACHE_CMD_RENDER_3D: {
                Frame* frame = s_m.commandFrames[c.index];
                if (frame->state & FRAME_STATE_NO_RENDER_3D)
                    break;
                FrameRender3dMsg msg{renderParam, {viewport[0], viewport[1], viewport[2], viewport[3]}};
                FrMsgSend(frame, FRAME_MSG_RENDER_3D, &msg, nullptr);
                // A procedure that changed the tree stops the program; it is rebuilt next tick.
                if (s_m.drawList.empty())
                    generation = ~s_m.generation;
                break;
            }
            default:
                SetViewport(device, s_m.commandFrames[c.index], c.kind, viewport);
                break;
        }
    }
    const float full[4] = {0, 0, 1, 1};
    GrDeviceSetViewport(device, full);
}

void FrameEnableMouse(uint32_t enable) {
    bool wasEnabled = s_m.mouseEnable >= 0;
    // Calls nest: two disables take the count from 0 to -2 and need two enables. Only crossing
    // between 0 and -1 changes the list, so only that rebuilds it.
    s_m.mouseEnable += enable ? 1 : -1;
    if (wasEnabled != (s_m.mouseEnable >= 0)) {
        FrCacheInvalidateList();
        FrMouseInvalidateHover();
    }
}

bool FrameIsMouseEnabled() {
    return s_m.mouseEnable >= 0;
}
