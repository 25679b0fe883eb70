// Structural checks of a built trapezoid map, shared by the tests and the fuzz target:
// neighbour links both ways, sides that agree with their segments, every leaf reachable
// from the root, and points that locate into a trapezoid holding them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Map/Path/PathBuild.h"

// The first fault found, or an empty text; probes random points (fixed seed) besides the
// interior point of every trapezoid.
std::string PathBuildCheck(CPathBuilder* builder, uint32_t probes, uint32_t seed);
// The built map as bytes: trapezoids in list order, vertices in registration order and
// the query nodes depth first from the root, with ids for pointers.
std::vector<uint8_t> PathBuildBytes(const CPathBuilder* builder);
// The same checks on an imported plane: ordered and finite edges, links both ways at one
// height (within the direction walk's touching distance), leaves naming trapezoids, each
// trapezoid's middle located into a trapezoid that holds it, and portal runs whose
// trapezoids open onto their portal.
struct CPath;
std::string PathMapCheck(CPath* path, uint32_t plane);
// A segment from a to b with its upper end as start, for plane map.
PathSegment PathTestSegment(double ax, double ay, double bx, double by, uint16_t map = 0);
