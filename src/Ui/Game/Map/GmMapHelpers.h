// The small decisions every map window shares: the chapter ports a player may travel from,
// a map's frontier group and tint, whether a map shows a tag, a name and a click, which of a
// map's two world-map rectangles applies, where a game position or a map lies on the world
// map (map pixels: x right, y down, 96 game units each), and the two model builders of the
// map views (the edge fade around a world and a grid of texture tiles).
// Policies: plain functions without state on the interface thread; map rows come from the
// constant rows table (UiConstRows), the character's and map's state through GmMapOps, so
// tests hand in rows and state of their own.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Mission/Guild/GuCliApi.h"

#include <cstdint>

// Mission client data words the map windows read.
inline constexpr uint32_t GM_MAP_WORD_WORLD = 1;
inline constexpr uint32_t GM_MAP_WORD_KIND = 3;
inline constexpr uint32_t GM_MAP_WORD_FLAGS = 4;
inline constexpr uint32_t GM_MAP_WORD_FRONTIER_THRESHOLD = 10;
inline constexpr uint32_t GM_MAP_WORD_FRONTIER_GROUP = 11;
inline constexpr uint32_t GM_MAP_WORD_SUCCESSOR = 15;
inline constexpr uint32_t GM_MAP_WORD_POSITION = 16;  // x, then y in word 17
inline constexpr uint32_t GM_MAP_WORD_NAME = 29;

inline constexpr uint32_t GM_MAP_FLAG_NEVER_SHOWN = 0x20;
inline constexpr uint32_t GM_MAP_FLAG_ALWAYS_KNOWN = 0x10000;
inline constexpr uint32_t GM_MAP_FLAG_NO_TRAIL = 0x40000;
inline constexpr uint32_t GM_MAP_FLAG_SHOWN_BY_SUCCESSOR = 0x8000000;

inline constexpr uint32_t GM_MAP_KIND_NAME_ONLY = 2;
inline constexpr uint32_t GM_MAP_KIND_HIDDEN = 14;
inline constexpr uint32_t GM_MAP_KIND_TAG_ONLY_A = 17;
inline constexpr uint32_t GM_MAP_KIND_TAG_ONLY_B = 18;

inline constexpr uint32_t GM_MAP_FRONTIER_WORLD = 2;
inline constexpr uint32_t GM_MAP_FRONTIER_NONE = 4;
inline constexpr uint32_t GM_MAP_PORT_LATE = 857;  // a port offered beside ports of its world
inline constexpr uint32_t GM_MAP_CHAPTERS = 6;
inline constexpr uint32_t GM_MAP_PVP_NO_PORT_WORLD = 3;

// GmMapGetMapStatus bits.
inline constexpr uint32_t GM_MAP_STATUS_CLICK = 1;
inline constexpr uint32_t GM_MAP_STATUS_TAG = 2;
inline constexpr uint32_t GM_MAP_STATUS_NAME = 4;

inline constexpr float GM_MAP_UNITS_PER_PIXEL = 96.0f;
inline constexpr uint32_t GM_MAP_EDGE_FADE_SIZE = 32;
inline constexpr uint32_t GM_MAP_FVF_TEX1 = 0x101;  // position and one texture coordinate set
inline constexpr uint32_t GM_MAP_MATERIAL_FLAGS = 0x20003e0;
inline constexpr uint32_t GM_MAP_CALLOUT_COLOUR = 0x60000000;

// What the helpers read of the character and the current map (the program's modules by
// default; tests swap in their own).
struct GmMapOps {
    const CBitArray* (*knownMaps)();  // the maps the character knows
    bool (*isPvpCharacter)();
    bool (*isObserver)();
    uint32_t (*frontierValue)();      // the guild's frontier value
    uint32_t (*questMap)();           // the active quest's map; MISSIONS when none
    uint32_t (*mapKind)();            // MISSION_MAP_OUTPOST or MISSION_MAP_GAME
    uint32_t (*mapRegion)();          // the current map's world
    void (*mapRect)(float rect[4]);   // the current map in game units (x0, y0, x1, y1)
    const GuildCliMapGuild* (*mapGuild)(uint32_t mapId);  // the guild holding a map, or null
};
const GmMapOps* GmMapGetOps();
// Null puts the program's modules back; the table must outlive its use.
void GmMapSetOps(const GmMapOps* ops);

// Fills portList with the ports a player may pick for travel from sourceWorld.
void GmMapGetPortList(uint32_t sourceWorld, TArray<uint32_t>* portList);
// 0 or 1 (the map's side of the frontier), or GM_MAP_FRONTIER_NONE.
uint32_t GmMapGetFrontierGroup(uint32_t mapId);
// Colour id (ConstColorGetTint) of a frontier group.
uint32_t GmMapGetFrontierTint(uint32_t group);
// GM_MAP_STATUS_* bits of a map.
uint32_t GmMapGetMapStatus(uint32_t mapId);
// The map's world-map rectangle that applies here (x0, y0, x1, y1; map pixels).
void GmMapGetMapRect(uint32_t out[4], uint32_t mapId);
// The map of the active quest's marker; MISSIONS when there is none.
uint32_t GmMapGetQuestMap();
// A game position of the current map on the world map, given the map's world-map area.
void GmMapPointFromWorld(Coord2f* out, const uint32_t area[4], const float position[2]);
// Where a map's marker goes on the world map; infinite when it is not on this world.
void GmMapGetMarkerPoint(Coord2f* out, const uint32_t rect[4], uint32_t mapId);
// Whether a map of that kind and flags shows the footstep trail.
bool GmMapShowsTrail(uint32_t mapKind, uint32_t mapFlags);

// The callout from a frame to a point outside it (both in the frame's units): a translucent
// wedge to the facing edge for each axis on which the point lies outside the rectangle
// (rect x0, y0, x1, y1 with y up), added to the content layer.
void GmMapAddCallout(FrameId frame, const FrameRect& rect, Coord2f point, uint32_t layer);

// A vertex of GM_MAP_FVF_TEX1.
struct GmMapVertex5 {
    float x, y, z, u, v;
};
// Gives a model's world transform slot 0 the identity.
void GmMapSetIdentityWorld(HGrModel model);

// The edge fade: a band of width w inside inner fading out toward its edge, and the ring
// between inner and outer at the edge's value (model space rectangles x0, y0, x1, y1).
HGrModel GmMapBuildEdgeFade(const float inner[4], float w, const float outer[4]);
void GmMapUpdateEdgeFade(HGrModel model, const float inner[4], float w, const float outer[4]);
HGrGeoset GmMapBuildEdgeFadeGeoset(const float inner[4], float w, const float outer[4], uint32_t textureSize);
// A model of cx x cy textured tiles over rect, rows from the top; with sharedEdges adjacent
// tiles meet at the centres of their shared border texels.
HGrModel GmMapBuildTileGrid(const float rect[4], uint32_t cx, uint32_t cy, uint32_t tw, uint32_t th,
                            bool sharedEdges, const HGrMaterial* materials);

// Initialises an empty list head for nodes whose link lies linkOffset bytes into the node.
CListRaw* ListInit48(CListRaw* list, uint32_t linkOffset);
