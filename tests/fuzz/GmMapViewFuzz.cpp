// libFuzzer target for the world map view's exploration: explored grids of any size and
// content (fitting the world or not) and changed rectangles of any value, fed to the
// satellite alpha patch and to the chunk fog builder. Nothing may read or write outside a
// buffer, fail an assertion, hang or leak.
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDev.h"
#include "FuzzArchive.h"
#include "FuzzReader.h"
#include "FuzzDevice.h"
#include "Ui/Game/Map/GmMapView.h"

#include <cstring>
#include <limits>

namespace {

struct Grid {
    CBitArray bits;
    Coord2u dims{0, 0};
} s_grid;

const GmMapViewOps kOps = {
    .exploredDims = [] { return s_grid.dims; },
    .exploredBits = [] { return static_cast<const CBitArray*>(&s_grid.bits); },
    .trailGrid = [](uint32_t size[2]) { return size[0] = size[1] = 0, static_cast<const uint16_t*>(nullptr); },
    .render = [](uint32_t, const HGrModel*) {},
};

float Coordinate(FuzzReader* in) {
    static const float kValues[] = {0, -1, 31.5f, 512, 2047, 4096, 1e9f, -1e9f, std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN()};
    const uint8_t b = in->Byte();
    if (b < 160)
        return static_cast<float>(in->Word16()) / 8;
    return kValues[b % (sizeof kValues / sizeof kValues[0])];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        FuzzBackEnd();
        FuzzArchive();
        GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        return true;
    }();
    (void)started;
    FuzzReader in{data, size};
    GmMapViewSetOps(&kOps);
    // World 1 (a 64 x 128 cell grid fits it) or world 3.
    const uint32_t world = in.Byte() & 1 ? 1 : 3;
    {
        CGmMapView view(world, 0);
        for (int step = 0; step < 16 && in.More(); ++step) {
            const uint8_t shape = in.Byte();
            s_grid.dims = shape < 128 ? Coord2u{64, 128} : Coord2u{in.Byte() * 32u, in.Word16() % 4097u};
            s_grid.bits = CBitArray();
            const uint32_t words = in.Byte() < 200 ? s_grid.dims.x / 32 * s_grid.dims.y : in.Word16();
            BitArrayGrowZero(&s_grid.bits, words);
            for (uint32_t i = 0; i < words && in.More(); i += 1 + in.Byte() % 8)
                s_grid.bits[i] = in.Word();
            float rect[4];
            for (float& v : rect)
                v = Coordinate(&in);
            view.OnExploredChanged(rect);
            const Coord2u origin{in.Word16(), in.Word16()};
            HandleClose(GmMapBuildFogGeoset(Coordinate(&in), Coordinate(&in), &s_grid.bits, s_grid.dims, origin));
        }
    }
    GmMapViewSetOps(nullptr);
    FuzzBackEnd().Clear();
    return 0;
}
