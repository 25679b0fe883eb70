// Writes Bloated path chunks for tests, fuzzing and benchmarks from trapezoids laid out per
// plane, with portals joining planes. The writer finds the trapezoids' neighbours (edges
// that meet end to end with overlap, at most two per edge) and builds a point-location
// structure: a tree of vertex tests over every distinct edge height, and in each slab
// between two heights a tree of segment tests over the trapezoid sides that cross it, whose
// leaves are the trapezoids (gaps and the outside are empty). The layout and record bytes
// are written here from the file format, independently of the client's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PathWriterTrapezoid {
    float yTop, yBottom;
    float xTopLeft, xTopRight;
    float xBottomLeft, xBottomRight;
    uint16_t portalLeft = 0xFFFF;  // index of the plane's portal on that side
    uint16_t portalRight = 0xFFFF;
};

struct PathWriterPortal {
    uint16_t otherMap;
    uint16_t pairId;  // both portals of a pair carry the same id
    uint8_t sides;    // 4: not crossed by routes
    std::vector<uint32_t> run;  // trapezoids along the portal
};

struct PathWriterPlane {
    std::vector<PathWriterTrapezoid> trapezoids;
    std::vector<PathWriterPortal> portals;
};

struct PathWriterCircle {
    float x, y, radius;
};

// An obstacle grid: cellsX x cellsY cells (column c, row r at c + r * cellsX), each with
// its circles.
struct PathWriterObstacles {
    uint16_t cellsX = 0, cellsY = 0;
    std::vector<std::vector<PathWriterCircle>> cells;
};

struct PathWriterLayout {
    std::vector<PathWriterPlane> planes;
    std::vector<uint16_t> planeTable;  // prop index per plane (entry 0 unused)
    uint32_t sequence = 1;
    uint8_t outOfSync = 0;
    std::vector<std::pair<float, float>> starts;
    PathWriterObstacles obstacles;
};

// A stored index and the first value its reader must refuse.
struct PathWriterIndex {
    size_t offset;
    uint32_t bytes;  // 1, 2 or 4
    uint32_t invalid;
};

// The stored obstacle grid (the obstacle record's payload).
std::vector<uint8_t> PathWriterObstacleGrid(const PathWriterObstacles& grid);

// The Bloated chunk; indices (when given) receives every stored index field.
std::vector<uint8_t> PathWriterBloated(const PathWriterLayout& layout, std::vector<PathWriterIndex>* indices = nullptr);

// The Stripped chunk: header (version as a byte), start points, the map's checksum and the
// end record, tags without lengths.
std::vector<uint8_t> PathWriterStripped(uint32_t sequence, const std::vector<std::pair<float, float>>& starts,
                                        uint32_t checksum);
// Fixtures: a straight corridor of three trapezoids; an L-shaped room of three; ground and a
// bridge plane over it, joined by two portals; a connected maze of rows x cols cells whose
// runs and doors come from a fixed-seed generator (about 200 trapezoids for 12 x 20).
PathWriterLayout PathWriterCorridor();
PathWriterLayout PathWriterLRoom();
PathWriterLayout PathWriterBridge();
PathWriterLayout PathWriterMaze(uint32_t rows, uint32_t cols, float cell, uint32_t seed);
