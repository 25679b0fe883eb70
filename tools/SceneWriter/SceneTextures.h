// Texture files of the writer-made scenes (the map viewer's maps and the sample content's
// outpost), as the map's chunks name them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// A 16 x 16 DDS texture whose rows run from colour top to colour bottom (ARGB): sky ramps,
// cloud and foam layers.
std::vector<uint8_t> SceneGradient(uint32_t top, uint32_t bottom);

// A 256 x 256 terrain tile source of 9 levels (DXT3, opaque) in a checker of two RGB 565
// colours, cells of 8 x 8 blocks, as the terrain takes its tile textures. Empty when the
// image cannot be made.
std::vector<uint8_t> SceneTileSource(uint16_t a, uint16_t b);

// The characters' ground shadow blob and the footprint textures (lit and plain), by file id:
// a soft round blob and a sole-and-heel print, 32 x 32 each.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> SceneShadowFiles();
