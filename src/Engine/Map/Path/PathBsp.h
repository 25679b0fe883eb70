// The segment splitter of the trapezoid build: a binary space partition of the segments
// already inserted into one plane. For each new segment it gives the ordered cuts along it
// (where it meets earlier segments, each marked as a new vertex or an existing one), trims
// what earlier collinear segments already cover, and stores the rest. Every test is an exact
// f64 comparison; the trapezoid build applies its own tolerance.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Map/Path/PathBuild.h"

struct CPathBsp;

// An empty splitter for the plane mapIndex.
CPathBsp* PathBspCreate(uint32_t mapIndex);
// Cuts and stores one segment: appends its cuts (0 and 1 included, in order) to cuts, which
// the caller passes empty, and the part not covered by earlier collinear segments to
// trimmed. No cut at all: the segment lies wholly on earlier ones and is not stored.
void PathBspInsert(CPathBsp* bsp, const PathSegment& segment, PathSegment* trimmed, TArray<PathCut>* cuts);
// Frees every node and the splitter.
void PathBspDestroy(CPathBsp* bsp);
