// The sample content's outpost, where the run's character enters the world: a small
// writer-made map (grass that rolls gently around the start point, a sky, the paths the
// client builds from the ground, its start locations) and the textures it names.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// Clear of the sample's other files (the character's 0x1100 to 0x3007, the interface's).
constexpr uint32_t OUTPOST_MAP_FILE = 0x2400;

// The outpost's files by id: the map (served as maps are distributed, in the stripped
// stage; the client expands it and builds its paths from the ground) and its textures.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> OutpostWriterFiles();

// The outpost's file ids as a map manifest's file list (a 16-bit count, the first id in 32
// bits, then one byte a step of 1 to 254 ids) in the words of message 405: the byte count,
// then the bytes four to a word, little-endian.
std::vector<uint32_t> OutpostWriterManifestWords();
