// Grid-line culling: the current view frustum's footprint on the ground (x-y) plane as cell
// spans of a regular grid, for deciding which map blocks to consider. The footprint is cut
// by the frustum's silhouette edges seen from above (at most five lines a x + b y + c = 0,
// (a, b) about unit length and pointing out of it). Reads the device's current frustum
// snapshot; no state of its own.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

// Rows min .. max - 1.
struct GrGridRange {
    int32_t min, max;
};

// Columns first .. end - 1 of one row; {0, 0} is an empty row.
struct GrGridSpan {
    int32_t first, end;
};

struct GrGridBounds {
    int32_t firstColumn, firstRow, endColumn, endRow;
};

// Fills horzLineData (one span per row of horzLineRange) and overallBounds (the footprint's
// cell box) when given. Without horzLineData the range must be empty and overallBounds given.
void GrCullFrustumToGrid(const Coord2f* gridStep, const GrGridRange* horzLineRange, GrGridSpan* horzLineData,
                         GrGridBounds* overallBounds);
