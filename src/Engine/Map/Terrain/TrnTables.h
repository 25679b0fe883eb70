// Fixed geometry shared by every chunk's level of detail: the bintree of triangles over the
// 33 × 33 vertices (vertex order, node vertices, orientation codes), the per-node size, base
// partner, border flag and square, and the quadtree of boxes over the 32 × 32 tiles (sizes,
// positions, neighbours, border flags, triangle bit offsets, Hilbert leaf order). All of it is
// computed at compile time; readers index the tables directly.
//
// Node numbering: nodes 0 and 1 are the roots, the children of n are 2n + 2 and 2n + 3. Box
// numbering: box 0 is the chunk, the children of b are 4b + 1 (upper left), 4b + 2 (upper
// right), 4b + 3 (lower left) and 4b + 4 (lower right). Positions count x right, y down.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"

inline constexpr uint32_t CHUNK_SIZE_LOG2 = 5;
inline constexpr uint32_t TRN_VERTICES = 1089;
inline constexpr uint32_t TRN_TRI_NODES = 4094;
inline constexpr uint32_t TRN_BOXES = 1365;
// Boxes that can be split: sizes 32 down to 2.
inline constexpr uint32_t TRN_SPLIT_BOXES = 341;

// Sides of a box; bit 0x10 marks the vertical ones and 0x20 the horizontal ones.
inline constexpr uint32_t EDGE_VERTICAL = 0x10;
inline constexpr uint32_t EDGE_HORIZONTAL = 0x20;
inline constexpr uint32_t EDGE_LEFT = 0x11;
inline constexpr uint32_t EDGE_RIGHT = 0x12;
inline constexpr uint32_t EDGE_TOP = 0x24;
inline constexpr uint32_t EDGE_BOTTOM = 0x28;
// Directions: 0 left, 1 right, 2 up, 3 down; d ^ 1 is the opposite one.
inline constexpr uint32_t DIRECTIONS = 4;

// Grid point (x, y) of each vertex number, in order of introduction (corners and centre first).
extern const Coord2u (&TrnVertexOrder)[TRN_VERTICES];
// Vertex number of grid point (x, y) at x + 33 y.
extern const uint32_t (&TrnVertexIndex)[TRN_VERTICES];
// Apex, left and right vertex numbers of each node; the base runs from left to right.
extern const uint32_t (&TrnTriTable)[TRN_TRI_NODES][3];
// Orientation code 0..7 of each node.
extern const uint8_t (&TrnTriOrient)[TRN_TRI_NODES];

// Side of a node's square in tiles (32 at levels 0 and 1, halved every second level).
extern const uint32_t (&TrnNodeSize)[TRN_TRI_NODES];
// The node sharing a node's base: in the same box, or the same number in the adjacent box.
extern const uint32_t (&TrnNodePartner)[TRN_TRI_NODES];
// 1 when the node's base or a leg lies on its box's border.
extern const uint8_t (&TrnNodeBorder)[TRN_TRI_NODES];
// Upper-left corner of the node's square in the 32-tile frame.
extern const Coord2u (&TrnNodeSquare)[TRN_TRI_NODES];

// Per box: size in tiles and the tile position of its upper-left corner inside the chunk.
extern const uint32_t (&TrnBoxSize)[TRN_BOXES];
extern const Coord2u (&TrnBoxPos)[TRN_BOXES];
// The box of the same size one size away by direction, positions taken modulo 32 (a border box
// names the box of the adjacent chunk).
extern const uint32_t (&TrnBoxNeighbour)[TRN_BOXES][DIRECTIONS];
// 1 when the box touches the chunk edge in that direction.
extern const uint8_t (&TrnBoxBorder)[TRN_BOXES][DIRECTIONS];
// The border flags as bits: 1 left, 2 right, 4 top, 8 bottom.
extern const uint32_t (&TrnBoxEdgeMask)[TRN_BOXES];
// First of the box's 4 s² triangle bits in a box map.
extern const uint32_t (&TrnBoxBitOffset)[TRN_BOXES];
// Hilbert walk: the first child (0..3 in child order) of a splittable box, and the next box of
// the same level along the walk (0 after the last).
extern const uint8_t (&TrnBoxFirstChild)[TRN_SPLIT_BOXES];
extern const uint32_t (&TrnBoxSuccessor)[TRN_BOXES];
// The two nodes whose union is sub-box g (numbered like boxes inside one box's tree).
extern const uint32_t (&TrnEdgeTri)[TRN_SPLIT_BOXES][2];
// Side (EDGE_*) of a forced split by a box's quadrant (b − 1) mod 4 and a node's parity.
extern const uint32_t (&TrnForcedSide)[4][2];

// Direction of an edge code, and the edge a chunk receives from a neighbour in direction d.
inline constexpr uint32_t TrnEdgeDirection(uint32_t edge) {
    return edge == EDGE_LEFT ? 0 : edge == EDGE_RIGHT ? 1 : edge == EDGE_TOP ? 2 : 3;
}
inline constexpr uint32_t TrnReceivingEdge(uint32_t direction) {
    constexpr uint32_t kEdges[DIRECTIONS] = {EDGE_RIGHT, EDGE_LEFT, EDGE_BOTTOM, EDGE_TOP};
    return kEdges[direction];
}
// Level of a node: the number of halvings from the roots.
inline constexpr uint32_t TrnNodeLevel(uint32_t node) {
    uint32_t level = 0;
    for (uint32_t v = node + 2; v > 3; v >>= 1)
        ++level;
    return level;
}
