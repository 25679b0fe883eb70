// Sight data of a map: what blocks a line of sight. Model placements that block sight refer
// to models made of convex solids (each the inside of its planes); a two-dimensional k-d tree
// over the map indexes the placements. A query walks the tree along the segment, tests each
// placement once in its model space and gives the nearest blocking fraction; gadgets switch
// solids on and off through per-placement states.
// Policies: one thread (the map's); queries allocate nothing. The chunk comes from a file:
// the import checks every node, child, placement, model and solid offset and plane count
// before a query may follow it, and refuses the chunk otherwise (one Error line).
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

struct CSight;
struct CProps;
struct CZones;
struct MapConversionState;
struct MsProgress;

inline constexpr uint32_t SIGHT_MAGIC = 0x53474854;  // "THGS" in file order
inline constexpr uint32_t SIGHT_VERSION = 2;
inline constexpr uint32_t SIGHT_PLACEMENT_BYTES = 56;

// Solid flags.
enum : uint32_t {
    SIGHT_SOLID_STATE1 = 0x1,  // counts only while its placement's state is 1
    SIGHT_SOLID_STATE2 = 0x2,  // only while the state is 2
    SIGHT_SOLID_CATEGORY = 0xC,
};

// New empty sight data (blocks nothing).
CSight* StCreate(const uint32_t words[4], const float rect[4]);
// The sight data of a Bloated chunk, or null when it is corrupt.
CSight* StImport(const uint32_t words[4], const float rect[4], uint32_t bytes, const void* data);
// Appends the Bloated chunk built from the props' and the ground cover's placements for a
// Stripped one (header and end record); false (logged) when those are missing or wrong.
bool StStrip(MapConversionState* state, uint32_t flags, uint32_t bytes, const void* data, CProps* props,
             CZones* zones, MsProgress* progress, TArray<uint8_t>* output);
// Frees the sight data.
void StDestroy(CSight* sight);

// Sets the state of the placement with the id (no such placement: nothing).
void StSetPlacementState(CSight* sight, uint32_t id, uint32_t state);
// 1 when solids of the mask's categories (0: 8) block the segment, with the nearest entry
// fraction in *fraction; 0 otherwise (*fraction 1, or untouched without sight data). A
// positive radius grows every solid by it.
uint32_t StQuery(CSight* sight, const Coord3f& from, const Coord3f& to, uint32_t mask, float* fraction,
                 float radius);
