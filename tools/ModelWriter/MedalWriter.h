// The mission medal of the completion celebration, written by our own model writer: a
// coin-like disc facing +y, turned a little about the vertical so its rim shows, hung from
// a ribbon of two bands above it (z points down). It stands still in every sequence given.
#pragma once

#include "ModelWriter.h"

#include <cstdint>
#include <vector>

inline constexpr float MEDAL_RADIUS = 32.0f;
// Each sequence's length in the model's time units (1/100000 s): 20 s, longer than a
// celebration shows its notes.
inline constexpr int32_t MEDAL_SEQUENCE_LENGTH = 2000000;

// The stored model with the sequences, one after another.
MdlBytes ModelWriterMedal(const std::vector<uint32_t>& sequences);
