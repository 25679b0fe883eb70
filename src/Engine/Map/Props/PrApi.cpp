/*
 * Creates and frees the props object, answers lookups on it and keeps the table of model, renderer
 * and map calls that the props code goes through. That table and the detail level are shared by
 * all props objects; the rest lives in CProps. The gadget hooks record a sequence, adjustment or
 * painter on the prop first and touch the model only if it exists, so a setting made earlier is
 * not lost. Adjustments and painters are kept in per-object tables that props refer to by index,
 * with 0 for none.
 */
#include "Engine/Map/Props/PrApi.h"

#include <algorithm>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Props/PrData.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelDebug.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelViewStack.h"

namespace {

// Distance per detail level: level 1 gives 21504, level 2 would give 43008 and is cut to 36864, so
// higher levels change nothing.
constexpr float kDetailDistance = 21504.0f;
constexpr float kMaxViewDistance = 36864.0f;
constexpr uint32_t kCellTiles = 16;

uint32_t s_detailLevel = 1;

// The initialisers must follow the field order of PrModelOps, and a field left out would be null,
// which callers do not check. The lambdas fit functions whose parameters differ from the table's.
const PrModelOps kBuiltIn = {
    .create = ModelCreate,
    .animate = ModelAnimate,
    .playSequence = ModelPlaySequence,
    .setPosition = [](HModel model, const Coord3f& position, const Coord3f& forward,
                      const Coord3f& up) { ModelSetPosition(model, position, forward, up); },
    .setScale = ModelSetScale,
    .setRenderGroup = ModelSetRenderGroup,
    .setOpacity = ModelSetOpacity,
    .setDrawDistance = ModelSetImpostorDistance,
    .setDebugEffect = ModelSetDebugEffect,
    .setDebugTexture = ModelSetMaterialMode,
    .getBounds = ModelGetBounds,
    .getFileFlags = ModelGetFileFlags,
    .getBlitTextures = ModelGetBlitTextures,
    .setBlitTexture = ModelSetBlitTexture,
    .resetBlitTexture = ModelResetBlitTexture,
    .intersectRay = [](HModel model, const Coord3f& origin, const Coord3f& direction, float* distance,
                       uint32_t* layer) { return ModelIntersectRay(model, origin, direction, 0.0f, distance, layer); },
    .queryAltitude = ModelQueryAltitude,
    .grIntersectRay = [](HGrModel model, const Coord3f& origin, const Coord3f& direction, float* distance) {
        const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
        return GrModelIntersectRay(model, o, d, 0.0f, distance, 0) != 0;
    },
    .textureAdjust = [](HGrTexture texture,
                        const float v[5]) { GrTextureAdjust(texture, v[0], v[1], v[2], v[3], v[4]); },
    .textureFromFile = [](const char16_t* name) { return GrTextureCreateFromFile(name, 0); },
    .nearestCubeMap = [](const Coord3f& position) -> HGrTexture {
        // Props can exist without a current map; there is no cube map then.
        return MapGet() ? MapGetNearestCubeMap(position) : nullptr;
    },
    .renderTarget = PostProcGetRenderTarget,
    .visBits = [](uint32_t view, uint32_t level) { return MapGetVisBits(view, level, nullptr); },
    .loadCollision = [](const char16_t* name) { return ModelLoadCollision(name, nullptr); },
    .getCollision = [](HFile file, TArray<uint8_t>* vertices, TArray<uint8_t>* radii) {
        ModelReadCollisionInfo(file, nullptr, nullptr, vertices, radii);
    },
    .fileExists = [](uint32_t fileId) { return FileIdExists(nullptr, fileId, 0); },
};

// A copy, so installing another table leaves the built-in one intact for restoring.
PrModelOps s_ops = kBuiltIn;

// Folds ASCII letters only: "Tree" and "tree" share a key, while other characters must match
// exactly.
std::u16string UpperName(const char16_t* name) {
    std::u16string key(name);
    for (char16_t& c : key)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return key;
}

// XOR of the five bit patterns, a quick filter and not an identity: reordered values give the same
// key, and two equal values cancel out, so {1,1,0,0,0} has key 0 like five zeros. PrSetPropAdjust
// therefore compares the values as well.
uint32_t AdjustKey(const float value[5]) {
    uint32_t key = 0;
    for (int i = 0; i < 5; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &value[i], 4);
        key ^= bits;
    }
    return key;
}

}  // namespace

// The old table is returned by value, so a caller can put it back by passing its address here.
PrModelOps PrSetModelOps(const PrModelOps* ops) {
    PrModelOps previous = s_ops;
    s_ops = ops ? *ops : kBuiltIn;
    return previous;
}

const PrModelOps& PrOps() {
    return s_ops;
}

CProps* PrNew(const float rect[4]) {
    auto* props = new CProps;
    // Read once here; a later PrSetDetailLevel does not reach this object.
    props->viewDistance = std::min(float(s_detailLevel) * kDetailDistance, kMaxViewDistance);
    PartitionInit(&props->partition);
    props->partition.m_linkOffset = 0;  // the link is the prop's first member
    props->partition.m_visLevel = 3;
    PartitionCreate(&props->partition, {rect[0], rect[1], rect[2], rect[3]}, kCellTiles);
    return props;
}

CProps* PrCreate(const MapParams* params) {
    return PrNew(params->rect);
}

void PrDestroy(CProps* props) {
    ASSERTMSG(props, "props");
    // Props hold plain pointers to these records, so nothing further down may read
    // prop->modelData.
    for (auto& [name, data] : props->modelData)
        delete data;
    // Must come before the props are deleted: the partition's link is part of each prop, and the
    // cells would be left pointing into freed memory.
    PartitionClear(&props->partition);
    for (IProps::Prop* prop : props->props) {
        HandleCloseSafe(prop->model);
        delete prop;
    }
    PartitionDestroy(&props->partition);
    delete props;
}

// Returns the one record shared by all props of that name, creating it on first use. The record
// keeps the spelling of the first request, belongs to the props object and stays at its address
// until PrDestroy.
PrModelData* PrFindModelData(CProps* props, const char16_t* name) {
    std::u16string key = UpperName(name);
    auto found = props->modelData.find(key);
    if (found != props->modelData.end())
        return found->second;
    auto* data = new PrModelData;
    data->name = name;
    props->modelData.emplace(std::move(key), data);
    return data;
}

IProps::Prop* PrGetProp(CProps* props, uint32_t index) {
    ASSERTMSG(props, "props");
    ASSERTMSG(index < props->props.size(), "index < props->propArray.Count()");
    return props->props[index];
}

// Splits a run of zero-terminated names that ends with an empty name. "a", "bc" and the empty end
// give pointers to offsets 0 and 2. They point into the caller's buffer, which must outlive the
// index; null gives an empty index.
std::vector<const char16_t*> PrNamesIndex(const char16_t* names) {
    std::vector<const char16_t*> index;
    for (const char16_t* name = names; name && *name;) {
        index.push_back(name);
        while (*name)
            ++name;
        // Steps over the terminator to the next name, or to the empty one that ends the loop.
        ++name;
    }
    return index;
}

// ---- Settings ----

void PrSetDetailLevel(uint32_t level) {
    s_detailLevel = level ? level : 1;
}

void PrSetCinematic(CProps* props, uint32_t enable) {
    ASSERTMSG(props, "props");
    // Inverted on purpose of the caller's convention: 0 sets inCinematic, and while it is set
    // Blocks reports no prop as hiding the target, so faded props come back.
    props->inCinematic = enable ? 0 : 1;
}

void PrCycleVisMode(CProps* props) {
    ASSERTMSG(props, "props");
    ASSERTMSG(props->visMode <= 6, "No valid case for switch variable 'props->visMode'");
    const uint32_t previous = props->visMode;
    // After 6 comes 0. The old mode is passed along with the new one to PrApplyVisMode.
    props->visMode = previous == 6 ? 0 : previous + 1;
    for (IProps::Prop* prop : props->props)
        if (prop->model)
            PrApplyVisMode(prop, props->visMode, previous);
}

// ---- Lookups ----

uint32_t PrGetCount(CProps* props) {
    ASSERTMSG(props, "props");
    return uint32_t(props->props.size());
}

int32_t PrFindProp(CProps* props, uint32_t id) {
    ASSERTMSG(props, "props");
    auto found = props->ids.find(id);
    return found == props->ids.end() ? -1 : int32_t(found->second);
}

const char16_t* PrGetPropName(CProps* props, uint32_t index) {
    IProps::Prop* prop = PrGetProp(props, index);
    // The text belongs to the shared model record and must not be used after PrDestroy.
    return prop->model ? prop->modelData->name.c_str() : nullptr;
}

HModel PrGetPropModel(CProps* props, uint32_t index) {
    IProps::Prop* prop = PrGetProp(props, index);
    // The duplicate is the caller's to close; the prop keeps its own reference.
    return prop->model ? HandleDuplicate(prop->model) : nullptr;
}

void PrGetPlacements(CProps* props, TArray<PrPlacement>* placements) {
    ASSERTMSG(props, "props");
    // Works for props without a model too. The names are borrowed from the model records, so the
    // list must not outlive the props.
    for (IProps::Prop* prop : props->props)
        placements->Append({prop->modelData->name.c_str(), prop->position, prop->forward, prop->up, prop->scale,
                            prop->id, prop->flags, prop->index});
}

const uint16_t* PrGetPathSegmentCount(CProps* props, uint32_t* count) {
    ASSERTMSG(props, "props");
    ASSERTMSG(count, "count");
    *count = uint32_t(props->planeTable.size());
    // Borrowed from the props object; with a count of 0 the pointer may be null.
    return props->planeTable.data();
}

void PrGetPathPoints(CProps* props, TArray<PrPathVertex>* collisionPoints, TArray<Coord2f>* portalPoints) {
    ASSERTMSG(props, "props");
    ASSERTMSG(collisionPoints, "collisionPoints");
    ASSERTMSG(portalPoints, "portalPoints");
    collisionPoints->AppendRun(props->collisionPoints.data(), uint32_t(props->collisionPoints.size()));
    portalPoints->AppendRun(props->portalPoints.data(), uint32_t(props->portalPoints.size()));
}

float PrGetViewDistance(CProps* props) {
    ASSERTMSG(props, "props");
    return props->viewDistance;
}

uint32_t PrGetVisMode(CProps* props) {
    ASSERTMSG(props, "props");
    return props->visMode;
}

// ---- Gadget hooks ----

void PrResetBlitTexture(CProps* props, uint32_t index, uint32_t slot) {
    IProps::Prop* prop = PrGetProp(props, index);
    if (prop->model)
        s_ops.resetBlitTexture(prop->model, slot);
}

void PrPlaySequence(CProps* props, uint32_t index, uint32_t sequence, uint32_t flags) {
    IProps::Prop* prop = PrGetProp(props, index);
    // Stored even without a model, so the request is still on the prop when one is created.
    prop->sequence = sequence;
    prop->sequenceFlags = flags;
    if (prop->model)
        s_ops.playSequence(prop->model, sequence, flags);
}

// Gives the prop the index of an entry with these five values, adding one if there is none, so
// props with equal values share an entry.
void PrSetPropAdjust(CProps* props, uint32_t index, const float value[5]) {
    IProps::Prop* prop = PrGetProp(props, index);
    const uint32_t key = AdjustKey(value);
    uint32_t found = 0;
    // Starts at 1 because entry 0 stands for no adjustment and found == 0 for no match. Entry 0
    // must therefore exist already, or the first added entry would get index 0.
    for (uint32_t i = 1; i < props->adjusts.size() && !found; ++i) {
        const PrAdjust& a = props->adjusts[i];
        if (a.key == key && std::equal(value, value + 5, a.value))
            found = i;
    }
    if (!found) {
        PrAdjust entry{key, {}};
        std::copy(value, value + 5, entry.value);
        props->adjusts.push_back(entry);
        found = uint32_t(props->adjusts.size() - 1);
    }
    // The prop already has this adjustment, so its model is left alone.
    if (found == prop->adjust)
        return;
    prop->adjust = uint16_t(found);
    if (prop->model)
        PrApplyAdjust(props, prop);
}

// Registers a painter under a value and points the prop at it; value 0 takes the prop's painter
// away. Entries are matched by value alone, so a known value keeps the painter it was first
// registered with. With just entry 0 present, the first nonzero value gets index 1, and a second
// prop using that value gets 1 as well.
void PrSetPropBlitCallback(CProps* props, uint32_t index, uint32_t value, PrPainter painter) {
    IProps::Prop* prop = PrGetProp(props, index);
    uint32_t found = 0;
    if (value) {
        for (uint32_t i = 1; i < props->painters.size() && !found; ++i)
            if (props->painters[i].value == value)
                found = i;
        if (!found) {
            props->painters.push_back({value, painter});
            found = uint32_t(props->painters.size() - 1);
        }
    }
    prop->painter = uint16_t(found);
    // Applied even if the index is unchanged, unlike PrSetPropAdjust.
    if (prop->model)
        PrApplyBlitCallback(props, prop);
}
