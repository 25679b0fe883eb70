// Building a map's sight data on the client from the props' and the ground cover's model
// placements whose model files carry convex solids: the solids are written once per model,
// the placements (with their world-to-model transforms) once each, and a two-dimensional
// k-d tree over the map rectangle indexes them. A node splits when a placement of at most
// a quarter of its area meets it holding five; larger placements stay high in the tree.
// Output is the same bytes on every run: models, placements and nodes keep their order.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

struct CProps;
struct CZones;
struct HandleRec;
using HFile = HandleRec*;

// What the build takes from the models: a model file's collision container (null: none),
// its solids (a flag byte and a plane count per solid, 16-byte planes nx, ny, nz, d), and
// closing the container.
struct StModelOps {
    HFile (*loadCollision)(const char16_t* name);
    void (*readPlanes)(HFile file, TArray<uint8_t>* flags, TArray<uint32_t>* planeCounts, TArray<uint8_t>* planes);
    void (*close)(HFile file);
};

// Installs a table (copied); null restores the built-in one. The previous table.
StModelOps StSetModelOps(const StModelOps* ops);
// Builds the node, placement and model records (bodies of tags 0, 1 and 2); props and
// zones may be null.
void StBuild(CProps* props, CZones* zones, const float rect[4], TArray<uint8_t>* nodes, TArray<uint8_t>* placements,
             TArray<uint8_t>* models);
// The common point of three planes n . p + d = 0; false when they nearly do not meet in one.
bool StPlaneIntersect3(const float a[3], float da, const float b[3], float db, const float c[3], float dc,
                       Coord3f* point);
// The inverse of a 3x4 affine transform (rows a, b, c, t); one whose determinant is at most
// 1e-8 is copied unchanged.
void StInvertTransform(const float m[3][4], float out[3][4]);
