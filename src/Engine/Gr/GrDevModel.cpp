// Model rendering: every visible submodel of the models goes into one of the sort groups,
// each group is ordered by its sort type (a stable sort: equal keys keep their submission
// order) and the groups are written, in order, as draw batches into the render queue.
// Where a sort type orders by key (shader, then collage, then frustum), keys rank by when
// their objects were made, not by their ids: ids are reused, last freed first, so their order
// followed what the process had made and freed before, and overlapping translucent models
// swapped with it. Equal keys still draw together; made earlier still draws first.
#include "Base/Os/Assert.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrDevInt.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrPerf.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

enum : uint8_t { SORT_NONE = 0, SORT_NEAREST_KEY = 1, SORT_KEY = 2, SORT_FAR_TO_NEAR = 3 };
constexpr uint8_t s_sortType[GR_SORTS] = {SORT_NONE, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};

// When each key's object was made (IGrIdMadeAt), indexed by id + 1 (so that
// DDI_INVALID_ID has a slot, ranked first); NO_RANK for a key not in the group being sorted.
constexpr uint64_t NO_RANK = UINT64_MAX;
struct KeyRanks {
    std::vector<uint64_t> shader, collage, frustum;
};

struct RenderState {
    std::vector<GrSubmodel*> groups[GR_SORTS];
    std::vector<float> shaderDepth;   // nearest depth per shader id
    std::vector<float> collageDepth;  // nearest depth per collage id
    KeyRanks ranks;
    std::vector<GrSubmodel*> order;   // every group, in group order
};
RenderState& State() {
    static auto* s_state = new RenderState;
    return *s_state;
}

constexpr float INF = std::numeric_limits<float>::infinity();

void Cover(std::vector<float>* depths, uint32_t id, float fill) {
    if (id != DDI_INVALID_ID && id >= depths->size())
        depths->resize(size_t{id} + 1, fill);
}

float Nearest(const std::vector<float>& depths, uint32_t id) {
    return id < depths.size() ? depths[id] : INF;
}

uint64_t& RankOf(std::vector<uint64_t>& ranks, uint32_t id) {
    const uint32_t slot = id + 1;  // DDI_INVALID_ID wraps to slot 0
    if (slot >= ranks.size())
        ranks.resize(size_t{slot} + 1, NO_RANK);
    return ranks[slot];
}

// Looks up, once per key, when the objects of a group's keys were made; Unrank clears them.
void Rank(KeyRanks* ranks, const std::vector<GrSubmodel*>& entries) {
    for (const GrSubmodel* s : entries) {
        for (auto [array, type, id] : {std::tuple{&ranks->shader, uint32_t{DDI_TYPE_MATERIAL}, s->shaderId},
                                       std::tuple{&ranks->collage, uint32_t{DDI_TYPE_COLLAGE}, s->collageId},
                                       std::tuple{&ranks->frustum, uint32_t{DDI_TYPE_FRUSTUM}, s->frustumId}}) {
            uint64_t& rank = RankOf(*array, id);
            if (rank == NO_RANK)
                rank = id == DDI_INVALID_ID ? 0 : IGrIdMadeAt(type, id);
        }
    }
}

void Unrank(KeyRanks* ranks, const std::vector<GrSubmodel*>& entries) {
    for (const GrSubmodel* s : entries) {
        RankOf(ranks->shader, s->shaderId) = NO_RANK;
        RankOf(ranks->collage, s->collageId) = NO_RANK;
        RankOf(ranks->frustum, s->frustumId) = NO_RANK;
    }
}

void SortGroup(uint32_t group, std::vector<GrSubmodel*>* entries, RenderState& state) {
    if (entries->size() < 2)
        return;
    KeyRanks& r = state.ranks;
    Rank(&r, *entries);
    auto shaderRank = [&r](const GrSubmodel* s) { return RankOf(r.shader, s->shaderId); };
    auto collageRank = [&r](const GrSubmodel* s) { return RankOf(r.collage, s->collageId); };
    auto keyLess = [&](const GrSubmodel* a, const GrSubmodel* b) {
        if (a->shaderId != b->shaderId)
            return shaderRank(a) < shaderRank(b);
        if (a->collageId != b->collageId)
            return collageRank(a) < collageRank(b);
        return RankOf(r.frustum, a->frustumId) < RankOf(r.frustum, b->frustumId);
    };
    switch (s_sortType[group]) {
    case SORT_NEAREST_KEY:
        std::stable_sort(entries->begin(), entries->end(), [&](const GrSubmodel* a, const GrSubmodel* b) {
            if (a->shaderId != b->shaderId) {
                float da = Nearest(state.shaderDepth, a->shaderId), db = Nearest(state.shaderDepth, b->shaderId);
                return da != db ? da < db : shaderRank(a) < shaderRank(b);
            }
            if (a->collageId != b->collageId) {
                float da = Nearest(state.collageDepth, a->collageId), db = Nearest(state.collageDepth, b->collageId);
                return da != db ? da < db : collageRank(a) < collageRank(b);
            }
            return keyLess(a, b);
        });
        break;
    case SORT_KEY:
        std::stable_sort(entries->begin(), entries->end(), keyLess);
        break;
    case SORT_FAR_TO_NEAR:
        std::stable_sort(entries->begin(), entries->end(), [&](const GrSubmodel* a, const GrSubmodel* b) {
            return a->depth != b->depth ? a->depth > b->depth : keyLess(a, b);
        });
        break;
    default:
        FATAL_SWITCH(s_sortType[sortGroup]);
    }
    Unrank(&r, *entries);
}

// Appends a record to the render queue; its bytes count towards the open batch.
template <class T>
T* Append(CGrDevice* device, uint32_t cmd, uint32_t* batchBytes) {
    auto* record = static_cast<T*>(GrDevCommandAllocObj(device, GR_QUEUE_RENDER, sizeof(T)));
    record->hdr.cmd = cmd;
    *batchBytes += record->hdr.size;
    return record;
}

}  // namespace

void GrDeviceRenderModels(HGrDevice device, uint32_t count, const HGrModel* models, uint32_t flags) {
    CGrDevice* dev = GrDevFromHandle(device);
    IGrDevEnterSubFrame(dev);
    GrDevSetHook(GR_DEV_HOOK_RELEASE_RENDER_QUEUE, IGrModelReleaseRenderQueue);
    IGrPerfAddCounter(GR_COUNTER_RENDER_CALLS, 1);
    IGrPerfAddCounter(GR_COUNTER_MODELS, count);
    RenderState& state = State();
    for (std::vector<GrSubmodel*>& group : state.groups)
        group.clear();
    for (uint32_t i = 0; i < count; ++i)
        IGrModelQueueForRender(dev->m_id, IGrModelFromHandle(models[i]), dev->m_layerTriangles, GR_LAYERS,
                               0xFFFFFFFF, flags, state.groups);

    if (!(flags & 0x1)) {
        std::fill(state.shaderDepth.begin(), state.shaderDepth.end(), INF);
        std::fill(state.collageDepth.begin(), state.collageDepth.end(), INF);
    }
    float fill = (flags & 0x1) ? 0.0f : INF;
    for (uint32_t group = GR_SORTS; group-- > 1;) {
        for (GrSubmodel* submodel : state.groups[group]) {
            Cover(&state.collageDepth, submodel->collageId, fill);
            Cover(&state.shaderDepth, submodel->shaderId, fill);
            if (flags & 0x1)
                continue;
            float& collage = state.collageDepth[submodel->collageId];
            collage = std::min(collage, submodel->depth);
            float& shader = state.shaderDepth[submodel->shaderId];
            shader = std::min(shader, submodel->depth);
        }
    }
    ASSERTMSG(!state.groups[GR_SORT_DEFAULT].size(), "!array[GR_SORT_DEFAULT].Count()");
    state.order.clear();
    for (uint32_t group = 1; group < GR_SORTS; ++group) {
        SortGroup(group, &state.groups[group], state);
        state.order.insert(state.order.end(), state.groups[group].begin(), state.groups[group].end());
    }
    if (state.order.empty())
        return;

    uint32_t ambient = GrLightGetAmbient();
    const CGrDebug* debugHook = dev->m_debugHook;
    bool debug = debugHook != nullptr;
    size_t total = state.order.size();
    for (size_t start = 0; start < total;) {
        // The extent: as many submodels as the batch's light slots allow (at least one).
        GrLightBatch lights;
        size_t end = start;
        for (; end < total; ++end) {
            GrSubmodel* submodel = state.order[end];
            // Dynamic geometry without normals cannot be lit.
            bool needsLights = (debug || (submodel->stateFlags & GR_SHADER_LIT)) &&
                               (!submodel->dynaset || (submodel->dynaset->GetVertexFvf() & GR_FVF_NORMAL));
            if (!needsLights) {
                submodel->lightSet = 0;
                continue;
            }
            if (!GrLightGather(dev, &lights, submodel->lightZone, submodel->localLightZone, submodel->bound,
                               &submodel->lightSet) &&
                end > start)
                break;
        }
        if (end == start)
            end = start + 1;

        uint32_t batchBytes = 0;
        auto* header = Append<DdiCmdDrawBatch>(dev, DDI_CMD_DRAW_BATCH, &batchBytes);
        header->ambient = ambient;
        // The queue may move while the batch grows: find the header again by its offset.
        uint32_t queue = GR_QUEUES;
        for (uint32_t q = 0; q < GR_QUEUES; ++q) {
            const uint8_t* base = dev->m_queue[q].Ptr();
            if (base && reinterpret_cast<const uint8_t*>(header) >= base &&
                reinterpret_cast<const uint8_t*>(header) < base + dev->m_queue[q].Count())
                queue = q;
        }
        ASSERT(queue < GR_QUEUES);
        size_t batchBytesOffset = reinterpret_cast<uint8_t*>(&header->bytes) - dev->m_queue[queue].Ptr();
        ASSERT(batchBytesOffset);

        uint32_t lastShader = DDI_INVALID_ID, lastCollage = DDI_INVALID_ID, previousGroup = 0, sequence = 0;
        for (size_t i = start; i < end; ++i) {
            const GrSubmodel* submodel = state.order[i];
            uint32_t shader = submodel->shaderId, shaderData = submodel->stateFlags;
            uint32_t collage = submodel->collageId, materialFlags = submodel->materialFlags;
            // A debug mode draws everything with its own material, chosen by the draw's flags.
            if (debugHook) {
                const GrDebugSlot& slot = debugHook->ChooseMaterial(materialFlags, shaderData);
                shader = slot.shader;
                shaderData = slot.shaderData;
                collage = slot.textureSet;
                materialFlags = slot.flags;
            }
            if (shader != lastShader) {
                auto* record = Append<DdiCmdBatchMaterial>(dev, DDI_CMD_BATCH_MATERIAL, &batchBytes);
                record->materialId = shader;
                record->stateFlags = shaderData;
                lastShader = shader;
            }
            if (collage != lastCollage) {
                auto* record = Append<DdiCmdBatchCollage>(dev, DDI_CMD_BATCH_COLLAGE, &batchBytes);
                record->collageId = collage;
                record->depth = Nearest(state.collageDepth, collage);
                lastCollage = collage;
            }
            if (submodel->sortOrder != previousGroup || s_sortType[submodel->sortOrder] == SORT_KEY)
                ++sequence;
            previousGroup = submodel->sortOrder;
            bool dynaset = submodel->dynasetId != DDI_INVALID_ID;
            auto* draw = Append<DdiCmdBatchDraw>(
                dev, dynaset ? DDI_CMD_BATCH_DRAW_DYNASET : DDI_CMD_BATCH_DRAW_GEOSET, &batchBytes);
            draw->modelId = submodel->modelId;
            draw->submodel = submodel->index;
            draw->geometryId = dynaset ? submodel->dynasetId : submodel->geosetId;
            draw->frustumId = submodel->frustumId;
            draw->materialFlags = materialFlags;
            draw->color = (materialFlags & DDI_DRAW_HALF_COLOR) ? (submodel->colour >> 1) & 0x7F7F7F7F
                                                                 : submodel->colour;
            draw->sequence = sequence;
            draw->lightSet = submodel->lightSet;
            draw->params = submodel->params.data();
            draw->paramCount = static_cast<uint32_t>(submodel->params.size());
        }
        *reinterpret_cast<uint32_t*>(dev->m_queue[queue].Ptr() + batchBytesOffset) = batchBytes;
        start = end;
    }
}
