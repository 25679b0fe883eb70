// The player's input in a viewer script, played at script times as the game plays clicks:
//   select AGENT        the agent's view becomes the selection (0: none)
//   target AGENT        the agent becomes the manual target (0: none)
//   cursor X Y          the ground cursor stands at the point (plane 0)
// Every other line is the server's and is left to the server script's reader.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

struct ViewInput {
    double at = 0;
    std::string what;  // "select", "target" or "cursor"
    float values[2] = {};
};

// Takes the input lines out of the script in *in: they come back in *inputs and are blanked
// in *rest, so that the server's reader names the same line numbers. False with "line N:
// what" in *error at the first bad input line.
bool ViewInputSplit(std::istream& in, std::string* rest, std::vector<ViewInput>* inputs, std::string* error);

// Plays the inputs due by the clock (seconds) into the agent views, in script order; false
// with the reason in *error when an input names an agent without a view (as a click could not).
class ViewInputPlayer {
public:
    explicit ViewInputPlayer(std::vector<ViewInput> inputs = {}) : m_inputs(std::move(inputs)) {}
    bool PlayUntil(double clock, std::string* error);

private:
    std::vector<ViewInput> m_inputs;
    size_t m_next = 0;
};

// The archive files the circles and the ground cursor read: a ring texture, a dashed ring
// texture (both white, clear outside the ring) and a small box as the cursor's model.
void ViewInputAddFiles(std::vector<std::pair<uint32_t, std::vector<uint8_t>>>* files);
