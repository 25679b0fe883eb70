// The frame tree's whole-child-list calls, apart from the frame interface (FrApi.h holds the rest of
// the tree's calls) so that the few callers that need it do not rebuild every frame user.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Frame/FrApi.h"

// Appends the ids of the frame's children in child order (one walk of the list).
void FrameGetChildren(FrameId frameId, std::vector<FrameId>* children);
// Relinks the frame's whole child list in the given order in one pass: children holds every
// child of the frame exactly once. The same order as moving each to the end in turn with
// FrameReorder, without unlinking each from its old neighbours.
void FrameSetChildOrder(FrameId frameId, const FrameId* children, uint32_t count);
