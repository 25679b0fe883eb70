/*
 * Keeps a linked list of textured overlays and turns each into a model that lies on the terrain or
 * on a prop. Setters change fields, and those for place or size also mark the overlay dirty;
 * MapOverlayListRender later rebuilds geometry and model where needed, sets the texture transforms
 * for the current time and queues the model. Handles hold the references and the list holds none,
 * so the destructor unlinks the overlay itself. Material, geometry, model and layer textures are
 * handles the overlay owns and closes. The map must exist before an overlay is created.
 */
#include "Engine/Map/MapOverlay.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Model/ModelIface.h"

namespace {

constexpr uint32_t kOverlayKey = FourCC("ovrl");
constexpr uint32_t kSquare = 1, kDirty = 2, kHidden = 4;
// By index: 0 alpha depth, 1 alpha time shift, 2 alpha cycles per time unit, 3 scale depth, 4
// scale time shift, 5 scale cycles per time unit, 6 rotation in radians per time unit. The
// defaults pass ValidateParams, so a layer can pulse without any params set.
constexpr float kDefaultParams[MAP_OVERLAY_PARAMS] = {0.5f, 0.0f, 0.5f, 0.1f, 0.0f, 2.0f, 0.7853982f};
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kMaxScalePulse = 1000.0f;  // where the pulse's divisor reaches 0 (depth 1)

struct Layer {
    HandleRec* texture;
    uint32_t flags;
    float params[MAP_OVERLAY_PARAMS];
};

void Release(HandleRec** handle) {
    if (*handle)
        HandleClose(*handle);
    *handle = nullptr;
}

}  // namespace

class CMapOverlay : public CRefObject {
public:
    ~CMapOverlay() noexcept(false) override;

    uint32_t m_checksum = 0;
    uint32_t m_colour = 0xFFFFFFFF;
    // Starts as no real sin/cos pair, so the first MapOverlayMove with a true one always differs
    // and marks the overlay dirty; until a rebuild there is no model to draw.
    Coord2f m_orientation = {0, 0};  // sin, cos
    uint32_t m_flags = 0;
    HandleRec* m_geometry = nullptr;
    TArray<Layer> m_layerArray{4};
    HandleRec* m_material = nullptr;
    HandleRec* m_model = nullptr;
    MapPosition m_position = {0, 0, 0, 0};
    float m_halfSize = 1;
    float m_rect[4] = {-1, -1, 1, 1};
    Coord2f m_inverseSize = {0.5f, 0.5f};
    float m_inverseScale = 1;
    CMapOverlayList* m_list = nullptr;
    CMapOverlay* m_prev = nullptr;
    CMapOverlay* m_next = nullptr;
};

namespace {

// A missing neighbour means the overlay is at that end, so the list's head or tail is moved
// instead. An overlay already unlinked has no list and returns early, which lets the destructor
// call this after MapOverlayListDestroy has.
void Unlink(CMapOverlay* overlay) {
    CMapOverlayList* list = overlay->m_list;
    if (!list)
        return;
    (overlay->m_prev ? overlay->m_prev->m_next : list->head) = overlay->m_next;
    (overlay->m_next ? overlay->m_next->m_prev : list->tail) = overlay->m_prev;
    overlay->m_list = nullptr;
    overlay->m_prev = overlay->m_next = nullptr;
}

void LinkTail(CMapOverlayList* list, CMapOverlay* overlay) {
    overlay->m_list = list;
    overlay->m_prev = list->tail;
    (list->tail ? list->tail->m_next : list->head) = overlay;
    list->tail = overlay;
}

// Overwrites m_material without closing it, so a caller must release the old one first, as
// MapOverlaySetLayerTexture does.
void BuildMaterial(CMapOverlay* overlay) {
    const uint32_t n = overlay->m_layerArray.Count();
    if (!n)
        return;  // nothing to draw with: an overlay without layers has no material
    TArray<HandleRec*> textures(4);
    TArray<uint32_t> ops(4), flags(4);
    TArray<int32_t> arrays(4), transforms(4);
    for (uint32_t i = 0; i < n; ++i) {
        const Layer& layer = overlay->m_layerArray[i];
        textures.Append(layer.texture);
        ops.Append((layer.flags & MAP_OVERLAY_LAYER_OP_BIT) | 7);
        flags.Append(layer.flags & MAP_OVERLAY_LAYER_ALT_TEXFLAGS ? 0x99A : 0x980);
        arrays.Append(-1);
        // Layer i reads texture transform i, the slot ApplyLayers fills for it.
        transforms.Append(int32_t(i));
    }
    overlay->m_material =
        GrMaterialCreate(n, textures.Ptr(), ops.Ptr(), flags.Ptr(), arrays.Ptr(), transforms.Ptr(), 0x40, 4);
}

void SetSquare(CMapOverlay* overlay, float s) {
    overlay->m_halfSize = s;
    overlay->m_rect[0] = overlay->m_rect[1] = -s;
    overlay->m_rect[2] = overlay->m_rect[3] = s;
    overlay->m_inverseSize = {0.5f / s, 0.5f / s};
}

void SetRect(CMapOverlay* overlay, const float rect[4]) {
    const float w = rect[2] - rect[0], h = rect[3] - rect[1];
    // Half the diagonal, the radius that encloses the rectangle: 30 by 40 gives 25. On a prop this
    // is the size used for the patch.
    overlay->m_halfSize = 0.5f * std::sqrt(w * w + h * h);
    std::copy(rect, rect + 4, overlay->m_rect);
    overlay->m_inverseSize = {1.0f / w, -1.0f / h};
}

CMapOverlay* New(CMapOverlayList* list, uint32_t layerCount, HandleRec* const* textures, const uint32_t* flags) {
    auto* overlay = new CMapOverlay;
    for (uint32_t i = 0; i < layerCount; ++i) {
        Layer layer{textures[i] ? HandleDuplicate(textures[i]) : nullptr, flags ? flags[i] : 0, {}};
        std::copy(kDefaultParams, kDefaultParams + MAP_OVERLAY_PARAMS, layer.params);
        overlay->m_layerArray.Append(layer);
    }
    BuildMaterial(overlay);
    LinkTail(list, overlay);
    return overlay;
}

// Pulsing layers must share depth, shift and frequency because the alpha pulse is written to the
// model's one submodel colour, where the last layer would win. Scale pulses may differ, since each
// layer has its own texture transform.
bool ValidateParams(const CMapOverlay* overlay) {
    const Layer* first = nullptr;
    for (const Layer& layer : overlay->m_layerArray) {
        const float* p = layer.params;
        if (layer.flags & MAP_OVERLAY_LAYER_PULSE) {
            if (!(p[0] > 0.0f && p[0] <= 1.0f) || p[2] < 0.0f)
                return false;
            if (!first)
                first = &layer;
            else if (p[0] != first->params[0] || p[1] != first->params[1] || p[2] != first->params[2])
                return false;
        }
        if (layer.flags & MAP_OVERLAY_LAYER_SCALE_PULSE)
            if (!(p[3] > 0.0f && p[3] <= 1.0f) || p[5] < 0.0f)
                return false;
    }
    return true;
}

CMapOverlay* Get(HMapOverlay handle) {
    return static_cast<CMapOverlay*>(HandleGetObject(handle, kOverlayKey));
}

// Turns the footprint about the placement and lists the corners in order round its edge. With sin
// 1 and cos 0 the local point (10, 0) lands at (X, Y + 10).
void Corners(const CMapOverlay* o, Coord2f corners[4]) {
    const float s = o->m_orientation.x, c = o->m_orientation.y, X = o->m_position.x, Y = o->m_position.y;
    const float* r = o->m_rect;
    const Coord2f local[4] = {{r[0], r[1]}, {r[0], r[3]}, {r[2], r[3]}, {r[2], r[1]}};
    for (int i = 0; i < 4; ++i)
        corners[i] = {X + local[i].x * c - local[i].y * s, Y + local[i].x * s + local[i].y * c};
}

// Plane 0 is the terrain; any other plane is resolved to a prop through the path. The queries get
// the stored checksum and report whether the triangles changed; if not, the present model stays.
void BuildGeometry(CMap* map, CMapOverlay* o) {
    const MapWorldOps& w = *MapGetWorldOps();
    bool changed = false;
    if (o->m_position.plane == 0) {
        if (o->m_flags & kSquare) {
            w.trnQueryGeoCircle(map->terrain, {o->m_position.x, o->m_position.y, o->m_halfSize}, &o->m_geometry,
                                &o->m_checksum, &changed);
        } else {
            Coord2f corners[4];
            Corners(o, corners);
            w.trnQueryGeoQuad(map->terrain, corners, &o->m_geometry, &o->m_checksum, &changed);
        }
    } else {
        uint32_t prop = 0, layer = 0;
        w.pathGetProp(map->path, o->m_position.plane, &prop, &layer);
        HandleRec* model = w.prGetPropModel(map->props, prop);
        if (!model)
            return;
        float altitude = 0.0f;
        Coord3f normal;
        MapQueryAltitude(o->m_position, 0.0f, &altitude, &normal);
        HandleRec* geometry = nullptr;
        ModelGetCollisionPatch(model, {o->m_position.x, o->m_position.y, altitude}, layer + 1, o->m_halfSize,
                               &geometry, &o->m_checksum, &changed);
        HandleClose(model);
        // The patch arrives in a local handle, so the old geometry is closed only when a new one
        // replaces it, and an unwanted patch is closed at once.
        if (changed) {
            Release(&o->m_geometry);
            o->m_geometry = geometry;
        } else if (geometry) {
            HandleClose(geometry);
        }
    }
    if (!changed)
        return;
    // The model was built from the old geometry, so it goes even when no new geometry came; the
    // overlay then draws nothing.
    Release(&o->m_model);
    if (!o->m_geometry)
        return;
    o->m_model = GrModelCreate(1, &o->m_geometry, &o->m_material, nullptr, &o->m_colour);
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    const float lift[3] = {0.0f, 0.0f, -0.5f};  // half a unit above the surface
    GrTransTranslate(GR_TRANSFORM_WORLD, lift);
    GrModelSetWorldTransform(o->m_model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

void ApplyLayers(CMapOverlay* o, double t) {
    GrTransPush(GR_TRANSFORM_TEXTURE);
    for (uint32_t i = 0; i < o->m_layerArray.Count(); ++i) {
        const Layer& layer = o->m_layerArray[i];
        const float* p = layer.params;
        if (layer.flags & MAP_OVERLAY_LAYER_PULSE) {
            const float f = MapOverlayAlphaPulse(t, p);
            // The pulse scales the overlay's own alpha, not the last frame's: 128 with a factor of
            // 0.5 gives 64 each time.
            const uint32_t alpha = MathRoundToUnsigned(float(o->m_colour >> 24) * f);
            GrModelSetSubmodelColor(o->m_model, 0, (o->m_colour & 0xFFFFFF) | std::min(alpha, 255u) << 24);
        }
        float u = o->m_orientation.x, v = o->m_orientation.y;
        // Rotation replaces the overlay's orientation for this layer; at the default speed of
        // about pi/4 a full turn takes 8 time units.
        if (layer.flags & MAP_OVERLAY_LAYER_ROTATE) {
            u = float(std::cos(t * p[6]));
            v = float(std::sin(t * p[6]));
        }
        float sx = o->m_inverseSize.x * o->m_inverseScale, sy = o->m_inverseSize.y * o->m_inverseScale;
        if (layer.flags & MAP_OVERLAY_LAYER_SCALE_PULSE) {
            const float g = MapOverlayScalePulse(t, p);
            sx *= g;
            sy *= g;
        }
        // The steps are issued in reverse of how they act on a point: view space to world, centre
        // to origin, turn, scale, then shift by 0.5. For a square of half size 50 the scale is
        // 0.01, so an edge 50 units out becomes 0.5 and lands on 1.
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        const float scale[3] = {sx, sy, 1.0f}, offset[3] = {0.5f, 0.5f, 0.0f};
        GrTransScaleTranslate(GR_TRANSFORM_TEXTURE, scale, offset);
        const float row0[4] = {v, -u, 0, 0}, row1[4] = {u, v, 0, 0}, row2[4] = {0, 0, 1, 0};
        GrTransMultiply(GR_TRANSFORM_TEXTURE, row0, row1, row2);
        const float centre[3] = {-(o->m_position.x + 0.5f * (o->m_rect[0] + o->m_rect[2])),
                                 -(o->m_position.y + 0.5f * (o->m_rect[1] + o->m_rect[3])), 0.0f};
        GrTransTranslate(GR_TRANSFORM_TEXTURE, centre);
        GrTransMultiplyInverseView(GR_TRANSFORM_TEXTURE);
        GrModelSetTextureTransform(o->m_model, i);
    }
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
}

}  // namespace

CMapOverlay::~CMapOverlay() noexcept(false) {
    ASSERTMSG(!m_refCount, "!m_refCount");
    Release(&m_model);
    Release(&m_geometry);
    Release(&m_material);
    for (Layer& layer : m_layerArray)
        Release(&layer.texture);
    Unlink(this);
}

// The factor multiplies texture coordinates, so a larger one makes the image smaller. It swings
// between 1 and 1 / (1 - depth): depth 0.5 gives a divisor of 1 and a factor of 2 at the peak.
float MapOverlayScalePulse(double t, const float p[MAP_OVERLAY_PARAMS]) {
    const float divisor = 2.0f - (float(std::cos(kTwoPi * p[5] * (t + p[4]))) + 1.0f) * p[3];
    return divisor > 2.0f / kMaxScalePulse ? 2.0f / divisor : kMaxScalePulse;
}

// With the defaults the cosine is 1 at time 0, giving 1 - 0.5 = 0.5, and -1 at time 1, giving 1; a
// cycle takes 2 time units.
float MapOverlayAlphaPulse(double t, const float p[MAP_OVERLAY_PARAMS]) {
    return 1.0f - p[0] * 0.5f * (float(std::cos(kTwoPi * p[2] * (t + p[1]))) + 1.0f);
}

void MapOverlayListInit(CMapOverlayList* list) {
    *list = CMapOverlayList{};
}

// Unlinking first clears m_list, so an overlay kept alive by a handle no longer points at the list
// being destroyed.
void MapOverlayListDestroy(CMapOverlayList* list) {
    while (CMapOverlay* overlay = list->head) {
        Unlink(overlay);
        // Handles still open keep the object; the map lets go of it.
        if (!overlay->m_refCount)
            delete overlay;
    }
    ASSERTMSG(!list->head, "!m_list.Head()");
}

void MapOverlayListInvalidate(CMap* map) {
    map->overlays.rebuildAll = 1;
}

void MapOverlayListRender(CMap* map, float elapsed, MapModelList* models) {
    CMapOverlayList& list = map->overlays;
    list.time += elapsed;
    // An empty list holds the clock at 0, so the pulses start afresh with the next overlay.
    if (!list.head)
        list.time = 0;
    for (CMapOverlay* o = list.head; o; o = o->m_next) {
        if ((o->m_flags & kHidden) || !(o->m_colour >> 24))
            continue;
        if ((o->m_flags & kDirty) || list.rebuildAll) {
            o->m_flags &= ~kDirty;
            BuildGeometry(map, o);
        }
        if (o->m_model) {
            ApplyLayers(o, list.time);
            models->Append(o->m_model);
        }
    }
    list.rebuildAll = 0;
}

HMapOverlay MapOverlayCreate(float halfSize, uint32_t layerCount, HandleRec* const* textures, const uint32_t* flags) {
    CMap* map = MapGet();
    ASSERTMSG(map, "map");
    CMapOverlay* overlay = New(&map->overlays, layerCount, textures, flags);
    overlay->m_flags = kSquare;
    // At least 1, since SetSquare divides by the half size.
    SetSquare(overlay, std::max(halfSize, 1.0f));
    return HandleCreate(overlay, "HMapOverlay", kOverlayKey, nullptr, nullptr);
}

HMapOverlay MapOverlayCreateRect(const float rect[4], uint32_t layerCount, HandleRec* const* textures,
                                 const uint32_t* flags) {
    CMap* map = MapGet();
    ASSERTMSG(map, "map");
    ASSERTMSG(rect[0] < rect[2] && rect[1] < rect[3], "!MathRectIsEmpty(rect)");
    const float r[4] = {rect[0], rect[1], std::max(rect[2], rect[0] + 1), std::max(rect[3], rect[1] + 1)};
    CMapOverlay* overlay = New(&map->overlays, layerCount, textures, flags);
    SetRect(overlay, r);
    return HandleCreate(overlay, "HMapOverlay", kOverlayKey, nullptr, nullptr);
}

void MapOverlaySetColor(HMapOverlay handle, uint32_t colour) {
    CMapOverlay* o = Get(handle);
    if (o->m_colour == colour)
        return;
    o->m_colour = colour;
    if (o->m_model)
        GrModelSetSubmodelColor(o->m_model, 0, colour);
}

void MapOverlaySetAlpha(HMapOverlay handle, uint8_t alpha) {
    CMapOverlay* o = Get(handle);
    MapOverlaySetColor(handle, (o->m_colour & 0xFFFFFF) | uint32_t(alpha) << 24);
}

void MapOverlaySetParams(HMapOverlay handle, uint32_t count, const MapOverlayParam* params) {
    CMapOverlay* o = Get(handle);
    for (uint32_t i = 0; i < count; ++i) {
        ASSERTMSG(params[i].layerIndex < o->m_layerArray.Count(), "ptr->layerIndex < m_layerArray.Count()");
        ASSERTMSG(params[i].param < MAP_OVERLAY_PARAMS, "ptr->param < MAP_OVERLAY_PARAMS");
        o->m_layerArray[params[i].layerIndex].params[params[i].param] = params[i].value;
    }
    // Checked only after the whole batch is stored, so a change to several pulsing layers must
    // come in one call; one layer at a time would disagree in between.
    ASSERTMSG(ValidateParams(o), "validated");
}

void MapOverlayMove(HMapOverlay handle, const MapPosition& position, const Coord2f& orientation) {
    CMapOverlay* o = Get(handle);
    if (o->m_position.x == position.x && o->m_position.y == position.y && o->m_position.plane == position.plane &&
        o->m_orientation.x == orientation.x && o->m_orientation.y == orientation.y)
        return;
    o->m_position = position;
    o->m_orientation = orientation;
    o->m_flags |= kDirty;
}

void MapOverlaySetScale(HMapOverlay handle, float scale) {
    ASSERTMSG(scale <= 1.0f, "scale <= 1.0f");
    CMapOverlay* o = Get(handle);
    // Texture coordinates are multiplied by this: scale 0.5 gives 2, so the image spans half the
    // footprint, whose size stays.
    o->m_inverseScale = 1.0f / scale;
    o->m_flags |= kDirty;
}

void MapOverlaySetRect(HMapOverlay handle, const float rect[4]) {
    CMapOverlay* o = Get(handle);
    SetRect(o, rect);
    o->m_flags = (o->m_flags & ~kSquare) | kDirty;
}

void MapOverlaySetSize(HMapOverlay handle, float halfSize) {
    CMapOverlay* o = Get(handle);
    SetSquare(o, halfSize);
    o->m_flags |= kSquare | kDirty;
}

void MapOverlaySetLayerTexture(HMapOverlay handle, uint32_t layerIndex, HandleRec* texture) {
    CMapOverlay* o = Get(handle);
    ASSERTMSG(layerIndex < o->m_layerArray.Count(), "layerIndex < m_layerArray.Count()");
    Layer& layer = o->m_layerArray[layerIndex];
    Release(&layer.texture);
    Release(&o->m_material);
    layer.texture = texture ? HandleDuplicate(texture) : nullptr;
    BuildMaterial(o);
    // An existing model is given the new material at once, because a rebuild that finds the
    // triangles unchanged keeps the model.
    if (o->m_model)
        GrModelSetMaterial(o->m_model, o->m_material);
    o->m_flags |= kDirty;
}

HandleRec* MapOverlayGetLayerTexture(HMapOverlay handle, uint32_t layerIndex) {
    CMapOverlay* o = Get(handle);
    ASSERTMSG(layerIndex < o->m_layerArray.Count(), "index < m_count");
    HandleRec* texture = o->m_layerArray[layerIndex].texture;
    return texture ? HandleDuplicate(texture) : nullptr;
}

void MapOverlayHide(HMapOverlay handle) {
    Get(handle)->m_flags |= kHidden;
}

void MapOverlayShow(HMapOverlay handle) {
    Get(handle)->m_flags &= ~kHidden;
}

void MapOverlayGetShape(HMapOverlay handle, float rect[4], float* halfSize) {
    const CMapOverlay* o = Get(handle);
    // The rectangle is given as it is before the orientation turns it.
    std::copy(o->m_rect, o->m_rect + 4, rect);
    *halfSize = o->m_halfSize;
}
