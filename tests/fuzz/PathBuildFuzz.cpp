// libFuzzer target for building path maps from map data: the input is either a set of
// pathing segments (coordinates on a coarse grid, some nudged off it) or a small height
// field with start points and obstacle segments that is flooded and traced into segments.
// Either way the trapezoid construction must end in a map that passes the structural check
// or in a refused plane, without a crash, a fatal assertion or a leak.
#include "FuzzReader.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathFlood.h"
#include "Engine/Map/PathBuildCheck.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void Build(const std::vector<PathSegment>& segments) {
    CPathBuilder b;
    if (!PathBuildInsertSegments(&b, 0, uint32_t(segments.size()), segments.data(), nullptr))
        return;  // a refused plane is an answer
    const std::string fault = PathBuildCheck(&b, 16, 1);
    if (!fault.empty()) {
        std::fprintf(stderr, "unsound trapezoid map: %s\n", fault.c_str());
        std::abort();
    }
}

void Segments(FuzzReader* r) {
    std::vector<PathSegment> segments;
    const uint8_t nudge = r->Byte();
    while (r->More() && segments.size() < 64) {
        double c[4];
        for (double& v : c)
            v = 10.0 * double(r->Byte() % 16);
        const uint8_t mode = r->Byte();
        if (mode & 1)
            c[3] = c[1] + ((mode & 2) ? 0.005 : 0.0);  // (near-)horizontal
        if (mode & 4)
            c[0] += double(nudge) / 64.0;
        if (c[0] == c[2] && c[1] == c[3])
            continue;
        segments.push_back(PathTestSegment(c[0], c[1], c[2], c[3]));
    }
    Build(segments);
}

void Terrain(FuzzReader* r) {
    const Coord2u dims = {2u + r->Byte() % 14, 2u + r->Byte() % 14};
    const uint8_t flags = r->Byte();
    std::vector<float> heights(size_t{dims.x} * dims.y);
    for (float& h : heights)
        h = float(int32_t(r->Byte()) - 160) * 2.0f;
    const Coord2f origin = {-96.0f * 3, 96.0f * float(dims.y) - 500.0f};
    std::vector<Coord2f> starts, obstacles;
    // Points over the grid and a little beyond it.
    auto point = [&] {
        const float x = origin.x - 150.0f + float(r->Byte()) * 96.0f * float(dims.x + 3) / 255.0f;
        const float y = origin.y + 150.0f - float(r->Byte()) * 96.0f * float(dims.y + 3) / 255.0f;
        return Coord2f{x, y};
    };
    for (uint32_t n = 1 + r->Byte() % 3; n--;)
        starts.push_back(point());
    for (uint32_t n = r->Byte() % 3; n--;) {
        obstacles.push_back(point());
        obstacles.push_back(point());
    }
    TArray<PathSegment> out{64};
    PathFloodTerrain(flags >> 6, dims, heights.data(), origin, (flags & 1) != 0, uint32_t(starts.size()),
                     starts.data(), uint32_t(obstacles.size()), obstacles.data(), &out);
    Build(std::vector<PathSegment>(out.begin(), out.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    FuzzReader r{data + 1, size - 1};
    if (data[0] & 1)
        Terrain(&r);
    else
        Segments(&r);
    return 0;
}
