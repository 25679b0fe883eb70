// Lights and light zones. Lights are directional (sun, moon) or omni (point lights with a
// range) and live in zones: the global zone reaches every draw, other zones (a map's, a
// model's own) only the draws that name them. A zone may keep its ranged omni lights in a
// spatial partition so that a draw tests only the lights near it. For each lit draw the model
// renderer selects the lights that reach it into the device's 32 light slots; a light's data
// is sent to the back end only when it enters a slot.
#pragma once

#include "Engine/Services/Partition.h"

#include <cstdint>

struct GrBound;
struct HandleRec;
class CGrDevice;
class CIGrLight;
class CIGrLightZone;

using HGrLight = HandleRec*;
using HGrLightZone = HandleRec*;

enum : uint32_t {
    GR_LIGHT_DIRECTIONAL = 0,
    GR_LIGHT_OMNI = 1,
    GR_LIGHTTYPES = 2,
};
// Zone flag: its draws do not also get the global zone's lights.
inline constexpr uint32_t GR_LIGHTZONE_EXCLUSIVE = 0x1;

// Colours are three bytes (red, green, blue) scaled by the intensity.
HGrLight GrLightCreate(uint32_t type, const uint8_t colour[3], float intensity);
HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t type, const uint8_t colour[3], float intensity);
void GrLightSetColor(HGrLight light, const uint8_t colour[3], float intensity);
void GrLightSetSecondaryColor(HGrLight light, const uint8_t colour[3], float intensity);
// Omni lights only; an omni light with an infinite far distance is unattenuated.
void GrLightSetRange(HGrLight light, float nearDist, float farDist);
// Directional lights only; the direction is normalised.
void GrLightSetDirection(HGrLight light, const float direction[3], bool useWorldTransform);
// Omni lights only.
void GrLightSetPosition(HGrLight light, const float position[3], bool useWorldTransform);
void GrLightEnable(HGrLight light);
void GrLightDisable(HGrLight light);

HGrLightZone GrLightZoneCreate(uint32_t flags);
void GrLightZoneSetDefault(HGrLightZone zone);
void GrLightZoneResetDefault();
// The zone of draws that name none (no new reference).
CIGrLightZone* GrLightZoneGetDefault();
// A null zone handle means the global zone. Puts the zone's ranged omni lights into a new
// partition over the rectangle (an existing one is dropped first).
void GrLightZoneSetPartition(HGrLightZone zone, const PartitionRect& rect, uint32_t chunkTiles);
// The zone behind a handle; fatal "zonePtr" when it is not a zone.
CIGrLightZone* IGrLightZoneFromHandle(HGrLightZone zone);
// A new zone (one reference, null for null) with the source's flags, partition rectangle and a
// copy of each of its lights; the copies live as long as the zone.
CIGrLightZone* GrLightZoneCopy(CIGrLightZone* source);
// A counted reference on a zone, and its release (both accept null).
void IGrLightZoneAddRef(CIGrLightZone* zone);
void IGrLightZoneRelease(CIGrLightZone* zone);

// Selects the lights of the second zone, the zone (or the default zone) and, unless that is
// the global zone or exclusive, the global zone, into slots outside *usedMask. Writes the
// draw's slots to *lightMask and adds them to *usedMask; false when the slots ran out.
bool IGrLightSelect(CGrDevice* device, CIGrLightZone* zone, CIGrLightZone* secondZone, const GrBound& bound,
                    bool includeOmni, uint32_t* lightMask, uint32_t* usedMask);
// The light's slot index, or 32 when every slot not excluded is taken; sends the light's
// data when it enters a slot.
uint32_t IGrLightAssignSlot(CIGrLight* light, CGrDevice* device, uint32_t excludedMask);
// The light is sent again at its next use.
void IGrLightChanged(CIGrLight* light);
// Slot assignments never outlive one flush of the device's queues.
void IGrLightForgetSlots();
// Once per frame: adds the largest light count of one draw to the performance counter.
void IGrLightFrameStats();
// Drops every zone and light reference the module holds and restores the slots, as at start.
void IGrLightShutdown();

// The light slots a draw batch has filled so far.
struct GrLightBatch {
    uint32_t usedSlots = 0;
};
// ARGB ambient colour for the next draw batch.
uint32_t GrLightGetAmbient();
// The model renderer's entry: selects the lights of a submodel (zones as stored in its record,
// either may be null) into the batch and writes its light set; false when they do not fit.
bool GrLightGather(CGrDevice* device, GrLightBatch* batch, void* zone, void* localZone, const GrBound& bound,
                   uint32_t* lightSet);
