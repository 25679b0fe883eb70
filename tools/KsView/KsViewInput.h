// The player's input in a viewer script, played at script times as the game plays clicks,
// as the script's call steps:
//   call select AGENT     the agent's view becomes the selection (0: none)
//   call target AGENT     the agent becomes the manual target (0: none)
//   call cursor X Y       the ground cursor stands at the point (floats with a point; plane 0)
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Plays one input call into the agent views; false with the reason in *error for a call that
// is no input, a wrong count of words, or an agent without a view (as a click could not).
bool ViewInputCall(const std::string& name, const std::vector<uint32_t>& words, std::string* error);

// The archive files the circles and the ground cursor read: a ring texture, a dashed ring
// texture (both white, clear outside the ring) and a small box as the cursor's model.
void ViewInputAddFiles(std::vector<std::pair<uint32_t, std::vector<uint8_t>>>* files);
