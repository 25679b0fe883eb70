// What the compass and its layers share: the disc's scale, the turn with the view and the
// mapping between world points and points of the layer rectangle. The compass shows a fixed
// 4500 world units from its centre to its rim, which lies at 0.40625 of the layer's side.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"

#include <cstdint>
#include <vector>

struct ConstMissionRec;
struct HandleRec;
using HGrDynaset = HandleRec*;

inline constexpr float COMPASS_RADIUS = 0.40625f;  // of the layer side (104 / 256)
inline constexpr float COMPASS_RADIUS_SQ = 0.1650390625f;
inline constexpr float COMPASS_RANGE = 4500.0f;    // world units from centre to rim
inline constexpr float COMPASS_SCALE = COMPASS_RADIUS / COMPASS_RANGE;
inline constexpr float COMPASS_ASPECT = 1.1f;      // frame height over width

// Model layer of every compass model.
inline constexpr uint32_t COMPASS_MODEL_LAYER = 6;

// (P - C) scaled to the disc.
Coord2f CompassOffset(Coord2f point, Coord2f centre);
// An offset turned by the rotation vector (rx, ry): (e ry - f rx, f ry + e rx).
Coord2f CompassRotate(Coord2f offset, Coord2f rotation);
// The offset shortened to radius when it reaches beyond it (direction kept).
Coord2f CompassClamp(Coord2f offset, float radius);
// A turned offset in a rectangle of the given width and height whose bottom is y0.
Coord2f CompassToLayer(Coord2f uv, float width, float height, float y0);
// The layer rectangle of a frame of size (w, h): the square at the top.
FrameRect CompassLayerRect(float w, float h);
// The size the compass asks for within a maximum (W, H).
Coord2f CompassMeasure(float width, float height);
// Whether a point of the layer rectangle lies inside the disc.
bool CompassInsideDisc(Coord2f point, const FrameRect& rect);
// The world point under a point of the layer rectangle, seen from agent position a (the
// inverse of the projection; it starts from the view agent, not the smoothed centre).
Coord2f CompassToWorld(Coord2f point, const FrameRect& rect, Coord2f rotation, Coord2f a);
// The world point under a point of the layer rectangle as the player clicks it: from the view
// agent's position, or from (0, 0) turned by (1, 0) when there is no view agent.
Coord2f CompassPointToWorld(Coord2f point, const FrameRect& rect, Coord2f rotation);
// The agent of the flag's hero (flag 1..7: the flag-th active hero); fatal for another flag
// or a missing hero.
uint32_t CompassIntGetHeroAgent(uint32_t commandFlag);
// s = min(width, height) of a rectangle.
float CompassSide(const FrameRect& rect);
// The vertices of the dots and marker icons: position, colour, texture coordinates.
struct CompassVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
// The two triangles of a quad from its corners (x0 y0, x1 y0, x0 y1, x1 y1).
inline constexpr uint32_t QUAD_CORNERS[6] = {0, 1, 2, 2, 1, 3};
// A vertex set of CompassVertex whose bound covers any frame, so that a model made on it
// before its first vertices are written is not culled.
HGrDynaset CompassCreateVertexSet();
// Gives a model the identity as its world transform (its vertices are in layer units).
void CompassSetIdentity(HGrModel model);
// An alpha-blended material over a texture tinted by the vertices' colours (the caller keeps
// its texture reference and gets one of the material).
HGrMaterial CompassVertexColorMaterial(HGrTexture texture);
// The current map's world rectangle (x0, y0, x1, y1); zeros while no map is loaded.
void CompassGetMapRect(float rect[4]);
// The current map's mission client data, or null.
const ConstMissionRec* CompassGetMapRecord();

// What the compass reads of the agent views (the program's by default; tests swap in their own).
struct CompassOps {
    uint32_t (*viewAgent)();   // the agent the views are centred on, 0 for none
    uint32_t (*viewMarker)();  // the map marker they are centred on, 0 for none
    bool (*agentValid)(uint32_t agent);
    void (*enumAgents)(uint32_t mask, std::vector<uint32_t>* ids);
    uint32_t (*target)();
    uint32_t (*nameColor)(uint32_t agent);  // ARGB; white for an agent without a character view
    Coord2f (*agentPoint)(uint32_t agent);  // the agent's position on the ground
};
const CompassOps* CompassGetOps();
const CompassOps* CompassDefaultOps();
// Null restores the defaults; the table must outlive its use.
void CompassSetOps(const CompassOps* ops);
