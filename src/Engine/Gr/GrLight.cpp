/*
 * Keeps lights in zones and gives those that reach a drawn object one of 32 device slots. A zone
 * holds its ranged omni lights in a spatial partition, if it has one, and its other enabled lights
 * in a linked list; Place moves a light between the two as its range, position or enabled state
 * changes. IGrLightSelect walks the zones for a draw, and IGrLightAssignSlot queues a light's
 * values only when the light does not already own its slot. Setters drop that ownership through
 * IGrLightChanged, so new values go out when the light is next selected. Slots and the global and
 * default zones live in one shared LightState.
 */
#include "Engine/Gr/GrLight.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevInt.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr uint32_t LIGHT_TAG = FourCC("grlt");
constexpr uint32_t ZONE_TAG = FourCC("grlz");
constexpr uint32_t BIT_COUNT = 32;
// Marks a missing range and, despite the name, stands in for the far distance as well: InRange
// tests the near distance against it, Place the far one.
constexpr float UNATTENUATING_NEAR_DIST = std::numeric_limits<float>::infinity();

}  // namespace

// An enabled light of the zone sits either in the list or in m_partition, a disabled one in
// neither. Lights created in the zone hold a reference on it and so keep it alive.
class CIGrLightZone : public CRefObject {
public:
    ~CIGrLightZone() noexcept(false) override;

    uint32_t m_flags = 0;
    // Omni lights are linked at the tail and all others at the head, so the others come first in a
    // walk and get slots first.
    CIGrLight* m_head = nullptr;
    CIGrLight* m_tail = nullptr;
    CPartition* m_partition = nullptr;
    // Kept with m_chunkTiles so that GrLightZoneCopy can build an equal partition.
    PartitionRect m_rect{};
    uint32_t m_chunkTiles = 0;
    // The light copies of a cloned zone belong to it (one reference each) and hold none on it:
    // a copy and its zone must not keep each other alive.
    std::vector<CIGrLight*> m_owned;
};

class CIGrLight : public CRefObject {
public:
    ~CIGrLight() noexcept(false) override;

    bool IsOmni() const { return m_type == GR_LIGHT_OMNI; }
    float GetFarDist() const { return m_farDist; }

    // Holds a reference, unless m_ownedByZone is set.
    CIGrLightZone* m_zone = nullptr;
    uint32_t m_type = 0;
    float m_colour[3] = {};
    float m_secondary[3] = {};
    // A position, or for a directional light the unit direction stored by GrLightSetDirection.
    float m_vector[3] = {};
    float m_nearDist = UNATTENUATING_NEAR_DIST;
    float m_farDist = UNATTENUATING_NEAR_DIST;
    bool m_enabled = true;
    // The slot last held, or 0 for a new light. It is only a first guess: the light still holds
    // the slot only if the slot's owner says so. It must stay below BIT_COUNT, as it indexes the
    // slot table unchecked.
    uint32_t m_slot = 0;
    CIGrLight* m_prev = nullptr;
    CIGrLight* m_next = nullptr;
    bool m_linked = false;
    bool m_ownedByZone = false;
    // What the zone's partition stores for a ranged omni light (the link at offset 0).
    struct PartitionEntry {
        CPartitionLink link;
        CIGrLight* light = nullptr;
        // The number of the last query that met this light, used to pass over repeats within one
        // query.
        uint32_t visit = 0;
    } m_entry;
};

namespace {

// A set owner means that the light's current values have been queued for this slot. The pointer
// holds no reference, so ~CIGrLight has to clear it.
struct Slot {
    CIGrLight* owner = nullptr;
};

struct LightState {
    CIGrLightZone* global = nullptr;  // one module reference
    // Holds no reference; ~CIGrLightZone resets it when the zone dies.
    CIGrLightZone* defaultZone = nullptr;
    std::array<Slot, BIT_COUNT> slots{};
    // Least recently used first.
    std::array<uint32_t, BIT_COUNT> order = [] {
        std::array<uint32_t, BIT_COUNT> o{};
        for (uint32_t i = 0; i < BIT_COUNT; ++i)
            o[i] = i;
        return o;
    }();
    uint32_t perDrawMax = 0;
};

LightState& State() {
    static LightState state;
    return state;
}

// order stays a permutation of 0 to 31, so the find succeeds for any valid slot. The rotation
// keeps the sequence of the other entries: from {0, 1, 2, 3}, moving 1 to the tail gives {0, 2, 3,
// 1}, and moving 2 to the head gives {2, 0, 1, 3}.
void MoveSlot(uint32_t slot, bool toTail) {
    auto& order = State().order;
    auto it = std::find(order.begin(), order.end(), slot);
    if (toTail)
        std::rotate(it, it + 1, order.end());
    else
        std::rotate(order.begin(), it, it + 1);
}

void Unlink(CIGrLight* light) {
    // Without this test, a light outside the list, whose neighbours are both null, would set the
    // zone's head and tail to null and lose the whole list.
    if (!light->m_linked)
        return;
    CIGrLightZone* zone = light->m_zone;
    (light->m_prev ? light->m_prev->m_next : zone->m_head) = light->m_next;
    (light->m_next ? light->m_next->m_prev : zone->m_tail) = light->m_prev;
    light->m_prev = light->m_next = nullptr;
    light->m_linked = false;
}

// The light must be unlinked: m_prev is not written here, nor m_next in LinkAtTail, and both rely
// on the null that Unlink or construction left there.
void LinkAtHead(CIGrLight* light) {
    CIGrLightZone* zone = light->m_zone;
    light->m_next = zone->m_head;
    (zone->m_head ? zone->m_head->m_prev : zone->m_tail) = light;
    zone->m_head = light;
    light->m_linked = true;
}

void LinkAtTail(CIGrLight* light) {
    CIGrLightZone* zone = light->m_zone;
    light->m_prev = zone->m_tail;
    (zone->m_tail ? zone->m_tail->m_next : zone->m_head) = light;
    zone->m_tail = light;
    light->m_linked = true;
}

void RemoveFromPartition(CIGrLight* light) {
    // Also reached by omni lights that were never stored, such as a new one without a range, so
    // PartitionRemove has to accept an entry that is not linked.
    if (light->IsOmni() && light->m_zone->m_partition)
        PartitionRemove(light->m_zone->m_partition, &light->m_entry);
}

// Creation, enabling, range and position changes.
void Place(CIGrLight* light) {
    // Unlinking first lets the steps below treat a new light and a moved one alike.
    Unlink(light);
    if (!light->m_enabled) {
        RemoveFromPartition(light);
        return;
    }
    CPartition* partition = light->m_zone->m_partition;
    // The same call stores a light for the first time and moves it later, so no removal comes
    // before it. The partition knows only x, y and the far distance; z is left to InRange.
    if (light->IsOmni() && partition && light->m_farDist != UNATTENUATING_NEAR_DIST) {
        PartitionUpdateCircle(partition, &light->m_entry, light->m_vector[0], light->m_vector[1], light->m_farDist);
        return;
    }
    // A light that has just lost its range may still be in the partition, and leaving it there as
    // well as in the list would select it twice.
    RemoveFromPartition(light);
    if (light->IsOmni())
        LinkAtTail(light);
    else
        LinkAtHead(light);
}

// The result is not clamped: byte 51 at intensity 1 gives 0.2, and byte 255 at intensity 2 gives
// 2.0.
void SetColour(float out[3], const uint8_t colour[3], float intensity) {
    for (int c = 0; c < 3; ++c)
        out[c] = intensity * static_cast<float>(colour[c]) / 255.0f;
}

CIGrLight* Light(HGrLight light) {
    auto* ptr = static_cast<CIGrLight*>(HandleGetObject(light, LIGHT_TAG));
    ASSERTMSG(ptr, "ptr");
    return ptr;
}

// Called by both CreateIn and GrLightGather, so the hooks are set whichever comes first.
void InstallHooks() {
    GrDevSetHook(GR_DEV_HOOK_LIGHT_UPDATE, [](uint32_t) { IGrLightForgetSlots(); });
    GrDevSetHook(GR_DEV_HOOK_LIGHT_FRAME_STATS, [](uint32_t) { IGrLightFrameStats(); });
}

HGrLight CreateIn(CIGrLightZone* zone, uint32_t type, const uint8_t colour[3], float intensity) {
    ASSERTMSG(type < GR_LIGHTTYPES, "type < GR_LIGHTTYPES");
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    InstallHooks();
    auto* light = new CIGrLight;
    // Partition queries return only the entry, and this pointer leads from it back to the light,
    // so it has to be set before the light can be stored.
    light->m_entry.light = light;
    light->m_zone = zone;
    RefObjectAddRef(zone);
    light->m_type = type;
    SetColour(light->m_colour, colour, intensity);
    // Needs m_zone and m_type. The far distance is still infinite, so even an omni light starts in
    // the list and can enter a partition only once GrLightSetRange gives it a finite one.
    Place(light);
    return HandleCreate(light, "HGrLight", LIGHT_TAG, nullptr, nullptr);
}

bool InRange(const CIGrLight* light, const GrBound& bound) {
    if (light->m_nearDist == UNATTENUATING_NEAR_DIST)
        return true;
    // The range is tested as a box, not a sphere: a light at 10 with far distance 3 covers 7 to 13
    // on that axis. A bound near a corner can therefore pass although it lies farther away than
    // farDist.
    float far = light->m_farDist;
    const float* p = light->m_vector;
    return GrBoundOverlapsBox(bound, {p[0] - far, p[1] - far, p[2] - far}, {p[0] + far, p[1] + far, p[2] + far});
}

bool Take(CIGrLight* light, CGrDevice* device, uint32_t* lightMask, uint32_t* usedMask, uint32_t* taken) {
    uint32_t slot = IGrLightAssignSlot(light, device, *usedMask);
    // Has to be caught before the shifts below, since shifting a 32-bit value by 32 is undefined.
    if (slot >= BIT_COUNT)
        return false;
    *lightMask |= 1u << slot;
    *usedMask |= 1u << slot;
    ++*taken;
    return true;
}

bool SelectZone(CIGrLightZone* zone, CGrDevice* device, const GrBound& bound, bool includeOmni,
                uint32_t* lightMask, uint32_t* usedMask, uint32_t* taken) {
    CPartition* partition = zone->m_partition;
    for (CIGrLight* light = zone->m_head; light; light = light->m_next) {
        ASSERTMSG(!partition || !light->IsOmni() || light->GetFarDist() == UNATTENUATING_NEAR_DIST,
                  "!light->IsOmni() || light->GetFarDist() == UNATTENUATING_NEAR_DIST");
        if (!InRange(light, bound) || (light->IsOmni() && !includeOmni))
            continue;
        if (!Take(light, device, lightMask, usedMask, taken))
            return false;
    }
    if (!partition || !includeOmni)
        return true;
    // The query asks for a square around the bounding sphere in x and y: centre (20, 30) with
    // radius 5 gives 15 to 25 and 25 to 35. This is a coarse pass, and InRange then tests all
    // three axes.
    float x = bound.m_center.x, y = bound.m_center.y, r = bound.m_sphereRadius;
    PartitionCellRect cells;
    PartitionQueryCells(partition, *PartitionGetCellRect(partition, &cells, {x - r, y - r, x + r, y + r}));
    bool fits = true;
    PartitionForEachResult(partition, [&](void* object) {
        auto* entry = static_cast<CIGrLight::PartitionEntry*>(object);
        // A light reaching into several cells can be reported more than once, and the stamp lets
        // it through only the first time, so taken stays right. The callback has no way to end the
        // walk, so after a failure fits turns the remaining calls into no-ops.
        if (!fits || entry->visit == partition->m_queryCount)
            return;
        entry->visit = partition->m_queryCount;
        if (InRange(entry->light, bound) && !Take(entry->light, device, lightMask, usedMask, taken))
            fits = false;
    });
    return fits;
}

}  // namespace

CIGrLight::~CIGrLight() noexcept(false) {
    // Both steps go through m_zone, so the zone is released last, as that may destroy it. A copy
    // owned by its zone holds no reference and has none to give back.
    Unlink(this);
    RemoveFromPartition(this);
    // A slot must not keep a dead light as its owner: a new light at the same address would
    // be taken as already sent.
    if (m_slot < BIT_COUNT && State().slots[m_slot].owner == this)
        State().slots[m_slot].owner = nullptr;
    if (!m_ownedByZone)
        IGrLightZoneRelease(m_zone);
}

CIGrLightZone::~CIGrLightZone() noexcept(false) {
    LightState& state = State();
    // global is cleared before the default is looked at, so a zone that was both leaves the
    // default null instead of pointing at itself.
    if (state.global == this)
        state.global = nullptr;
    if (state.defaultZone == this)
        state.defaultZone = state.global;
    // The copies leave the list and the partition while both still exist.
    for (CIGrLight* light : m_owned)
        RefObjectRelease(light);
    m_owned.clear();
    if (m_partition) {
        PartitionDestroy(m_partition);
        delete m_partition;
    }
    while (m_head)
        Unlink(m_head);
}

// ---- Lights ----

HGrLight GrLightCreate(uint32_t type, const uint8_t colour[3], float intensity) {
    LightState& state = State();
    // The global zone is made at the first light and holds a reference that IGrLightShutdown gives
    // back. A default already chosen with GrLightZoneSetDefault is kept.
    if (!state.global) {
        state.global = new CIGrLightZone;
        RefObjectAddRef(state.global);
        if (!state.defaultZone)
            state.defaultZone = state.global;
    }
    return CreateIn(state.global, type, colour, intensity);
}

HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t type, const uint8_t colour[3], float intensity) {
    ASSERTMSG(type < GR_LIGHTTYPES, "type < GR_LIGHTTYPES");
    return CreateIn(IGrLightZoneFromHandle(zone), type, colour, intensity);
}

void GrLightSetColor(HGrLight light, const uint8_t colour[3], float intensity) {
    CIGrLight* ptr = Light(light);
    SetColour(ptr->m_colour, colour, intensity);
    IGrLightChanged(ptr);
}

void GrLightSetSecondaryColor(HGrLight light, const uint8_t colour[3], float intensity) {
    CIGrLight* ptr = Light(light);
    SetColour(ptr->m_secondary, colour, intensity);
    IGrLightChanged(ptr);
}

void GrLightSetRange(HGrLight light, float nearDist, float farDist) {
    CIGrLight* ptr = Light(light);
    ASSERTMSG(ptr->m_type != GR_LIGHT_DIRECTIONAL, "m_type != GR_LIGHT_DIRECTIONAL");
    // Setting the same range again costs neither a new slot command nor a partition update.
    if (ptr->m_nearDist == nearDist && ptr->m_farDist == farDist)
        return;
    ptr->m_nearDist = nearDist;
    ptr->m_farDist = farDist;
    IGrLightChanged(ptr);
    Place(ptr);
}

void GrLightSetDirection(HGrLight light, const float direction[3], bool useWorldTransform) {
    CIGrLight* ptr = Light(light);
    ASSERTMSG(ptr->m_type == GR_LIGHT_DIRECTIONAL, "m_type == GR_LIGHT_DIRECTIONAL");
    float v[1][3] = {{direction[0], direction[1], direction[2]}};
    if (useWorldTransform)
        GrTransTransformVectors(GR_TRANSFORM_WORLD, false, 1, v);
    // (0, 3, 4) has length 5 and is stored as (0, 0.6, 0.8). The length is a divisor, so the
    // direction must not be zero. Place is not needed, since a directional light stays in the list
    // wherever it points.
    float length = std::sqrt(v[0][0] * v[0][0] + v[0][1] * v[0][1] + v[0][2] * v[0][2]);
    for (int c = 0; c < 3; ++c)
        ptr->m_vector[c] = v[0][c] / length;
    IGrLightChanged(ptr);
}

void GrLightSetPosition(HGrLight light, const float position[3], bool useWorldTransform) {
    CIGrLight* ptr = Light(light);
    ASSERTMSG(ptr->m_type != GR_LIGHT_DIRECTIONAL, "m_type != GR_LIGHT_DIRECTIONAL");
    float p[1][3] = {{position[0], position[1], position[2]}};
    if (useWorldTransform)
        GrTransTransformPoints(GR_TRANSFORM_WORLD, false, 1, p);
    // Compared after the transform, so a changed world transform counts as a move even when the
    // position argument is the same. The comparison is by bits: 0.0 against -0.0 counts as a
    // change and merely costs an extra update.
    if (std::memcmp(ptr->m_vector, p[0], sizeof(ptr->m_vector)) == 0)
        return;
    std::memcpy(ptr->m_vector, p[0], sizeof(ptr->m_vector));
    IGrLightChanged(ptr);
    Place(ptr);
}

void GrLightEnable(HGrLight light) {
    CIGrLight* ptr = Light(light);
    if (ptr->m_enabled)
        return;
    // Has to be set before Place, which keeps a disabled light out of both the list and the
    // partition.
    ptr->m_enabled = true;
    Place(ptr);
    IGrLightChanged(ptr);
}

void GrLightDisable(HGrLight light) {
    CIGrLight* ptr = Light(light);
    if (!ptr->m_enabled)
        return;
    ptr->m_enabled = false;
    Unlink(ptr);
    RemoveFromPartition(ptr);
    // Gives up the slot at once and puts it at the front of the order, where the search for
    // another light's slot looks first.
    IGrLightChanged(ptr);
}

// ---- Zones ----

HGrLightZone GrLightZoneCreate(uint32_t flags) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    auto* zone = new CIGrLightZone;
    zone->m_flags = flags;
    return HandleCreate(zone, "HGrLightZone", ZONE_TAG, nullptr, nullptr);
}

CIGrLightZone* IGrLightZoneFromHandle(HGrLightZone zone) {
    auto* ptr = static_cast<CIGrLightZone*>(HandleGetObject(zone, ZONE_TAG));
    ASSERTMSG(ptr, "zonePtr");
    return ptr;
}

void IGrLightZoneAddRef(CIGrLightZone* zone) {
    if (zone)
        RefObjectAddRef(zone);
}

void IGrLightZoneRelease(CIGrLightZone* zone) {
    if (zone)
        RefObjectRelease(zone);
}

void GrLightZoneSetDefault(HGrLightZone zone) {
    auto* ptr = static_cast<CIGrLightZone*>(HandleGetObject(zone, ZONE_TAG));
    ASSERTMSG(ptr, "ptr");
    // No reference is taken, so something else must keep the zone alive while it is to be the
    // default.
    State().defaultZone = ptr;
}

void GrLightZoneResetDefault() {
    State().defaultZone = State().global;
}

CIGrLightZone* GrLightZoneGetDefault() {
    return State().defaultZone;
}

void GrLightZoneSetPartition(HGrLightZone zone, const PartitionRect& rect, uint32_t chunkTiles) {
    // A null handle means the global zone, which exists only once GrLightCreate has made it;
    // before that the second assert fires.
    CIGrLightZone* ptr = State().global;
    if (zone) {
        ptr = static_cast<CIGrLightZone*>(HandleGetObject(zone, ZONE_TAG));
        ASSERTMSG(ptr, "ptr");
    }
    ASSERTMSG(ptr, "ptr");
    if (ptr->m_partition) {
        // Its lights go back to the list until the new partition takes them.
        CPartition* old = ptr->m_partition;
        // The lights are collected first and linked only after the old partition is gone, so the
        // walk does not run over a changing structure. The visit stamp keeps a light from entering
        // held twice, which would link it twice and break the list.
        std::vector<CIGrLight*> held;
        PartitionQueryCells(old, old->m_fullRect);
        PartitionForEachResult(old, [&](void* object) {
            auto* entry = static_cast<CIGrLight::PartitionEntry*>(object);
            if (entry->visit != old->m_queryCount) {
                entry->visit = old->m_queryCount;
                held.push_back(entry->light);
            }
        });
        PartitionDestroy(old);
        delete old;
        ptr->m_partition = nullptr;
        for (CIGrLight* light : held)
            LinkAtTail(light);
    }
    ptr->m_partition = new CPartition;
    PartitionInit(ptr->m_partition);
    PartitionCreate(ptr->m_partition, rect, chunkTiles);
    ptr->m_rect = rect;
    ptr->m_chunkTiles = chunkTiles;
    for (CIGrLight* light = ptr->m_head; light;) {
        // Read ahead because Unlink sets m_next to null.
        CIGrLight* next = light->m_next;
        if (light->IsOmni() && light->m_farDist != UNATTENUATING_NEAR_DIST) {
            PartitionUpdateCircle(ptr->m_partition, &light->m_entry, light->m_vector[0], light->m_vector[1],
                                  light->m_farDist);
            Unlink(light);
        }
        light = next;
    }
}

CIGrLightZone* GrLightZoneCopy(CIGrLightZone* source) {
    if (!source)
        return nullptr;
    auto* zone = new CIGrLightZone;
    // This reference belongs to the caller, who gives it back with IGrLightZoneRelease.
    RefObjectAddRef(zone);
    zone->m_flags = source->m_flags;
    // Disabled lights are in neither the list nor the partition, so the copy does not include
    // them.
    std::vector<const CIGrLight*> lights;
    for (const CIGrLight* light = source->m_head; light; light = light->m_next)
        lights.push_back(light);
    if (CPartition* partition = source->m_partition) {
        zone->m_partition = new CPartition;
        PartitionInit(zone->m_partition);
        PartitionCreate(zone->m_partition, source->m_rect, source->m_chunkTiles);
        zone->m_rect = source->m_rect;
        zone->m_chunkTiles = source->m_chunkTiles;
        PartitionQueryCells(partition, partition->m_fullRect);
        PartitionForEachResult(partition, [&](void* object) {
            auto* entry = static_cast<CIGrLight::PartitionEntry*>(object);
            if (entry->visit == partition->m_queryCount)
                return;
            entry->visit = partition->m_queryCount;
            lights.push_back(entry->light);
        });
    }
    for (const CIGrLight* from : lights) {
        auto* light = new CIGrLight;
        // The reference that m_owned stands for, released in ~CIGrLightZone. m_slot is not copied,
        // as the copy is a separate light and has to win a slot of its own.
        RefObjectAddRef(light);
        light->m_entry.light = light;
        light->m_zone = zone;
        light->m_ownedByZone = true;
        light->m_type = from->m_type;
        std::memcpy(light->m_colour, from->m_colour, sizeof(light->m_colour));
        std::memcpy(light->m_secondary, from->m_secondary, sizeof(light->m_secondary));
        std::memcpy(light->m_vector, from->m_vector, sizeof(light->m_vector));
        light->m_nearDist = from->m_nearDist;
        light->m_farDist = from->m_farDist;
        light->m_enabled = from->m_enabled;
        zone->m_owned.push_back(light);
        Place(light);
    }
    return zone;
}

// ---- Drawing ----

bool IGrLightSelect(CGrDevice* device, CIGrLightZone* zone, CIGrLightZone* secondZone, const GrBound& bound,
                    bool includeOmni, uint32_t* lightMask, uint32_t* usedMask) {
    LightState& state = State();
    *lightMask = 0;
    // The light mask starts empty for each draw, while usedMask carries on from the caller, so the
    // search for a slot passes over those that earlier draws with the same mask rely on.
    uint32_t taken = 0;
    bool ok = true;
    // The order decides who gets slots when they run short: the second zone, then the given or
    // default one, then the global one. The global zone is left out after an exclusive zone, or
    // when it was itself the one just walked. On false, lightMask holds only the lights that
    // fitted.
    if (secondZone)
        ok = SelectZone(secondZone, device, bound, includeOmni, lightMask, usedMask, &taken);
    CIGrLightZone* first = zone ? zone : state.defaultZone;
    if (ok && first) {
        ok = SelectZone(first, device, bound, includeOmni, lightMask, usedMask, &taken);
        if (ok && first != state.global && !(first->m_flags & GR_LIGHTZONE_EXCLUSIVE) && state.global)
            ok = SelectZone(state.global, device, bound, includeOmni, lightMask, usedMask, &taken);
    }
    state.perDrawMax = std::max(state.perDrawMax, taken);
    return ok;
}

uint32_t IGrLightAssignSlot(CIGrLight* light, CGrDevice* device, uint32_t excludedMask) {
    LightState& state = State();
    uint32_t slot = light->m_slot;
    // Ownership means that nothing has changed since the values were queued, so no command is
    // needed and only the slot's place in the order is refreshed.
    if (state.slots[slot].owner == light) {
        MoveSlot(slot, true);
        return slot;
    }
    // A remembered slot without an owner is claimed directly. Otherwise the least recently used
    // slot outside excludedMask is taken: if the order starts 5, 2, 7 and bits 5 and 2 are
    // excluded, slot 7 is chosen. Its former owner is not told, but will fail the owner test above
    // when next selected and be sent again.
    if (state.slots[slot].owner) {
        slot = BIT_COUNT;
        for (uint32_t candidate : state.order)
            if (!(excludedMask & (1u << candidate))) {
                slot = candidate;
                break;
            }
        if (slot == BIT_COUNT)
            return BIT_COUNT;
    }
    state.slots[slot].owner = light;
    MoveSlot(slot, true);
    light->m_slot = slot;

    auto* cmd = static_cast<DdiCmdSetLight*>(GrDevCommandAllocObj(device, GR_QUEUE_RENDER, sizeof(DdiCmdSetLight)));
    cmd->hdr.cmd = DDI_CMD_SET_LIGHT;
    cmd->slot = slot;
    cmd->data[0] = light->m_type;
    // Colour goes to 0 to 2, secondary colour to 3 to 5, the vector to 6 to 8, then near and far
    // distance. They are copied as raw float bits to follow the type in data[0].
    float values[11];
    std::memcpy(values, light->m_colour, sizeof(light->m_colour));
    std::memcpy(values + 3, light->m_secondary, sizeof(light->m_secondary));
    std::memcpy(values + 6, light->m_vector, sizeof(light->m_vector));
    values[9] = light->m_nearDist;
    values[10] = light->m_farDist;
    std::memcpy(cmd->data + 1, values, sizeof(values));
    return slot;
}

void IGrLightChanged(CIGrLight* light) {
    ASSERTMSG(light->m_slot < BIT_COUNT, "bit < BIT_COUNT");
    Slot& slot = State().slots[light->m_slot];
    // The remembered slot may have passed to another light, and clearing it then would force a
    // needless resend of that one.
    if (slot.owner != light)
        return;
    slot.owner = nullptr;
    MoveSlot(light->m_slot, false);
}

void IGrLightForgetSlots() {
    LightState& state = State();
    for (uint32_t i = BIT_COUNT; i-- > 0;) {
        Slot& slot = state.slots[state.order[i]];
        if (!slot.owner)
            break;
        slot.owner = nullptr;
    }
}

void IGrLightFrameStats() {
    // Reports the largest number of lights taken by one selection since the last call: draws with
    // 3, 7 and 5 lights give 7.
    IGrPerfAddCounter(GR_COUNTER_LIGHT_VALUE, State().perDrawMax);
    State().perDrawMax = 0;
}

void IGrLightShutdown() {
    LightState& state = State();
    CIGrLightZone* global = state.global;
    // The state is emptied before the release, so if that destroys the zone, its destructor finds
    // neither global nor defaultZone pointing at it. Lights still alive keep the zone through
    // their own references.
    state = LightState{};
    IGrLightZoneRelease(global);
}

uint32_t GrLightGetAmbient() {
    return 0xFF000000;
}

bool GrLightGather(CGrDevice* device, GrLightBatch* batch, void* zone, void* localZone, const GrBound& bound,
                   uint32_t* lightSet) {
    InstallHooks();
    // Both zones arrive as void pointers and must really be CIGrLightZone objects, as the casts
    // cannot check that. localZone goes in as the second zone and is therefore served first. The
    // slots used build up in the batch from call to call.
    return IGrLightSelect(device, static_cast<CIGrLightZone*>(zone), static_cast<CIGrLightZone*>(localZone), bound,
                          true, lightSet, &batch->usedSlots);
}
