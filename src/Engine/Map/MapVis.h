// Visibility of the map's ground cells from the camera. Once per frame the module works
// out, from the eye alone, which cells of a 400 x 400-block window around the camera's
// chunk may be seen, for the camera view and for the view mirrored in the water, at five
// mip levels; terrain, props, ground cover and shores skip the cells left clear.
// Policies:
// - Conservative: the eye stands 50 units above the camera, block tops are raised by the
//   map's margin, the horizon drops to the bottom of the block that raised it, and a
//   second ray is cast near blockers.
// - Work follows the camera: heights are read only for chunks entering the window, the
//   ray sweep runs only when the camera's block changes, the camera rises above the last
//   eye or the water plane moves; the frustum spans and the levels are rebuilt each frame.
// - Terrain heights and the frustum come through the map's neighbour table (MapWorldOps).
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/MapWorld.h"

enum : uint32_t {
    MAP_VIS_TYPE_NORMAL = 0,
    MAP_VIS_TYPE_REFLECTION = 1,
    MAP_VIS_TYPES = 2,
    MAP_VIS_MIP_LEVELS = 5,
    MAP_CX = 400,  // window blocks per side
    MAP_CY = 400,
    MAP_CX_DWORDS = 13,
    MAP_VIS_TILES_PER_BIT_XY = 2,
    MAP_VIS_TILES_PER_BIT_XY_LOG2 = 1,
    CAMERA_CHUNK_X = 12,  // the camera's chunk within the window
    CAMERA_CHUNK_Y = 12,
};

inline constexpr float MAP_VIS_DEFAULT_MARGIN = 240.0f;

// Sizes the visibility maps and builds the pair-reduction table (run at start-up).
void MapVisInit();
// Forgets every cached height and the margin: the next update rebuilds everything.
void MapVisReset();
// The margin block tops are raised by (the VisData import sets the map's).
void MapVisSetMargin(float margin);
// Frees the debug resources.
void MapVisFree();
// Recomputes for the eye and the reflection plane's z; whether the heights or the horizon
// were recomputed, and in *reflection whether any cell of the reflection view is set.
bool MapVisUpdate(const Coord3f& eye, float reflectZ, bool* reflection);
// Marks every cell of every level of both views visible.
void MapVisSetAllVisible();
// The words of a level of a view (rows of (cells + 31) / 32 words, cell c at bit c % 32 of
// word c / 32, row 0 nearest the map's y1 edge); *end (when given) receives the end.
const uint32_t* MapGetVisBits(uint32_t visType, uint32_t level, const uint32_t** end);
// Switches the use of the map's VisData heights and rebuilds as after a reset.
void MapVisToggleVisData();
// The window's origin in tiles (column from the map's x0 edge, row from its y1 edge) used
// by the last update; negative near those edges.
Coord2i MapVisGetOrigin();
// A byte grid kept in tiles of 32 x 32 bytes, tile rows of tilesPerRow tiles.
struct CMapVisTileGrid {
    uint32_t width = 0;  // bytes per grid row
    uint32_t tilesPerRow = 0;
    uint8_t** tiles = nullptr;  // tileCount tile pointers
    uint32_t tileCount = 0;
};
// A position in a tile grid and the run of bytes left in its tile row.
struct CMapVisIter {
    uint32_t x = 0, y = 0;
    uint8_t** tile = nullptr;  // the tile's slot in the grid's table
    uint8_t* at = nullptr;     // the current byte
    uint32_t left = 0;         // bytes of the run: min(32 - x % 32, width - x)
    uint8_t* last = nullptr;   // the run's last byte
};
// Places the cursor at (x, y); a position whose tile lies beyond the table restarts at (0, 0).
void MapVisIterSet(CMapVisIter* cursor, const CMapVisTileGrid* grid, uint32_t x, uint32_t y);

// ---- Debug view ----
// A picture of the window's ground (one RGB 565 pixel per block: tile colour or water, hidden
// blocks dimmed) shown in the view's top-left corner, and boxes around the blocks near the
// camera's, coloured by whether the sweep saw them.
enum : uint32_t {
    DEBUG_CX = 256,
    DEBUG_CY = 256,
    MAP_VIS_DEBUG_SEEN = 0xFF00FF00,
    MAP_VIS_DEBUG_HIDDEN = 0xFFFF0000,
    MAP_VIS_DEBUG_CAMERA = 0xFF0000FF,
    MAP_VIS_DEBUG_MARKED = 0xFF00FFFF,
};
// A line vertex: position and ARGB colour.
struct MapVisDebugVertex {
    Coord3f position;
    uint32_t colour;
};
static_assert(sizeof(MapVisDebugVertex) == 16);
// Rebuilds the picture and the boxes from the last update.
void MapVisDebugUpdate();
// The boxes' line model and the picture's overlay (placed for the current camera), when built.
void MapVisAddDebugModel(MapModelList* models);
void MapVisAddDebugTexture(MapModelList* models);
// The last picture (DEBUG_CX x DEBUG_CY, row 0 nearest the map's y1 edge).
const uint16_t* MapVisGetDebugImage();
// The line vertices of one colour (0 seen, 1 hidden, 2 the camera's block, 3 the marked block).
const MapVisDebugVertex* MapVisGetDebugLines(uint32_t colour, uint32_t* count);
