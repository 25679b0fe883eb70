// A scripted renderer core for the device back ends' unit tests: a callback table whose
// device slots keep metrics in a map and whose texture and geoset slots serve test data,
// so a device made straight through a back end's entry can be asked about exactly what
// it read and wrote.
#pragma once

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMatFlags.h"
#include "Engine/Gr/GrMatrix.h"

#include <map>
#include <string>
#include <vector>

struct DdiFakeTexture {
    uint32_t width, height, levels, flags, type;
    std::vector<uint32_t> formats;  // candidates in order
    uint8_t fill;                   // byte value of every texel of level 0 (level n: fill + n)
};

struct DdiFakeGeoset {
    uint32_t fvf;
    std::vector<uint8_t> vertices;
    uint32_t vertexCount;
    std::vector<uint16_t> indices;
};

// A material as the core describes it: stage passes, or a "DX9S" chunk.
struct DdiFakeMaterial {
    std::vector<std::vector<GrMatStage>> passes;
    uint32_t stateFlags = 0;
    uint32_t targetMask = 0;
    std::vector<GrMatStage> smaller;  // pass 0 as served under a smaller record limit
    std::vector<uint8_t> chunk;       // binary when not empty
    std::vector<uint32_t> genValues;
};

// A performance graph as the core describes it; toggles holds the bits the back end set.
struct DdiFakeGraph {
    std::u16string title;
    std::vector<std::u16string> series;
    std::vector<uint32_t> colours;
    float range[2];
    std::vector<std::u16string> toggleNames;
    uint32_t toggles = 0;
    std::vector<const char16_t*> seriesPtrs, togglePtrs;  // filled when asked
};

class DdiFakeCore {
public:
    DdiFakeCore();
    ~DdiFakeCore();
    const GrDdiCallbacks* Table() const { return &m_table; }

    std::map<uint32_t, int32_t> metrics;
    // Every metric write by (mode, metric), and the writes that asked to mark it dirty.
    std::map<std::pair<uint32_t, uint32_t>, int32_t> written;
    std::vector<uint32_t> marked;  // metrics written with dirty marking, in order
    uint32_t mode = 2;     // the current mode answered, and set by the back end
    uint32_t resets = 0;   // reset notifications
    std::map<uint32_t, DdiFakeTexture> textures;
    std::map<uint32_t, DdiFakeGeoset> geosets;
    struct Blt {
        uint32_t id, format, pitch, level;
    };
    std::vector<Blt> blts;
    std::vector<std::vector<uint32_t>> rects;  // DdiTextureBltRect source rectangles
    std::vector<uint32_t> transferred;          // IGrTextureCallback ids
    std::vector<std::pair<uint32_t, uint32_t>> held;  // (type, id)
    std::map<uint32_t, DdiFakeGeoset> dynasets;  // output as they are, untransformed
    std::map<uint32_t, DdiFakeMaterial> materials;
    std::map<uint32_t, std::vector<uint32_t>> textureSets;  // texture ids by set
    std::map<uint32_t, std::vector<float>> palettes;        // 4 x 4 transforms by model
    std::vector<float> view, projection;                    // every frustum's
    std::vector<GrMatrix> modelTransforms;                  // every model's; none when empty
    std::vector<float> depthPlanes;                         // every frustum's; none when empty
    std::vector<std::string> constantNames;
    std::vector<float> constants;
    std::vector<uint32_t> paletteCalls;  // model ids in draw order
    std::vector<float> bumpPalette;      // four floats a stage, for every model
    std::vector<uint32_t> bumpIndices;   // the stage words last asked with
    std::vector<float> texTransform;     // the 4 x 4 matrix of every coordinate transform
    std::vector<uint32_t> texTransformIndices;  // transform words asked for
    std::map<uint32_t, uint32_t> counters;
    std::map<uint32_t, DdiFakeGraph> graphs;
    uint32_t passQueries = 0;
    std::vector<uint32_t> passLimits;  // record limits asked with

private:
    GrDdiCallbacks m_table{};
};

