// Cube textures.
#pragma once

// Per-present upkeep of cube textures (loading cube files over several frames).
void GrTexCubeFrameStep();
