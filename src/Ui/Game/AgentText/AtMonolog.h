// Speech bubbles: what an agent says, cleaned of link codes and paragraph tags and passed
// through the chat filter, in a bubble whose tail points down at the agent. A bubble stays
// for the reading time of its text (or a given duration), then fades out over a second; one
// agent has at most one. Bubbles take part in the stacking of plates.
// Create parameter: a CharUiAgentText (agent, coded text, duration in ms, cut flag).
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Frame/FrApi.h"

inline constexpr int32_t AT_MONOLOG_CHILD_TEXT = 3;
inline constexpr uint32_t AT_MONOLOG_CUT_LENGTH = 31, AT_MONOLOG_CUT_KEEP = 28;
// The tail's corners, 4 units in from the bubble's sides at least.
inline constexpr float AT_MONOLOG_TAIL_MARGIN = 4, AT_MONOLOG_TAIL_WIDTH = 8;

// Cleans a text for a bubble: "[name;code]" keeps "[name]", paragraph tags go, the chat
// filter at level runs, and with cut a text over 31 characters keeps 28 and "...". Never
// longer than the text it was given.
void AtMonologClean(std::u16string* text, uint32_t filterLevel, bool cut);
// The tail's left edge within a bubble of the width whose left edge is placeLeft, for an
// anchor at anchorX (both in the game view's units).
float AtMonologTailLeft(float anchorX, float placeLeft, float rectWidth, float paintWidth);

uintptr_t AtMonologProc(const FrameMsgHdr* hdr, void* data, void* result);
// The displayed and the unfiltered text of a bubble frame (tests).
bool AtMonologGetText(FrameId frame, std::u16string* shown, std::u16string* unfiltered);
