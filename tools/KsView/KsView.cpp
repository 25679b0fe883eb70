// Shows a map in the game window on the real device: loads a map file (or the default
// map), then per frame runs the map's update, its reflection and scene renders and the
// post-processed scene render from a camera circling the map's centre.
//   KsView [MAP] [--frames N] [--shot FILE] [--shot-frame N] [--write-sample FILE]
// MAP is a map file path (none: the default map). --write-sample writes a writer-made map
// with occluders, cube maps and sounds to FILE and shows it. --shot writes frame N
// (default: the last) as PNG. Exits 1 when anything was logged as an error.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDdiIds.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "MapWriter/MapWriter.h"

#include <stb/stb_image_write.h>

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

std::u16string Wide(const char* text) {
    std::u16string out;
    for (; *text; ++text)
        out += char16_t(static_cast<unsigned char>(*text));
    return out;
}

bool WriteSample(const char* path) {
    const float rect[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
    const uint32_t words[4] = {1, 2, 3, 4};
    CMapWriter writer(MAP_STAGE_BLOAT);
    writer.Header()
        .Params(rect, 1, words, Wide(path))
        .Occluders({{1, {{-100, 500, 0}, {100, 500, 0}, {100, 500, -300}, {-100, 500, -300}}}})
        .CubeMaps({{0, 0, -100.0f, 1, MapWriterDdsCube(4, 0xFF2080C0)}})
        .Sounds(0, 1, {{0, 1, 0, 0, 500, 2000, 1000}})
        .Dependencies(MAP_CHUNK_SOUND, {u"ambient.wav", u"theme.mp3"});
    const std::vector<uint8_t> bytes = writer.Bytes();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool Shot(HGrDevice device, const char* path) {
    const uint32_t dims[2] = {kWidth, kHeight};
    std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
    if (!GrDeviceReadPixels(device, GR_FORMAT_RGB888, dims, rgb.data()))
        return false;
    // The device gives B, G, R bytes.
    for (size_t i = 0; i < rgb.size(); i += 3)
        std::swap(rgb[i], rgb[i + 2]);
    return stbi_write_png(path, int(kWidth), int(kHeight), 3, rgb.data(), int(kWidth) * 3) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mapPath = nullptr;
    const char* shotPath = nullptr;
    const char* samplePath = nullptr;
    int frames = 10, shotFrame = -1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--shot") && i + 1 < argc)
            shotPath = argv[++i];
        else if (!std::strcmp(argv[i], "--shot-frame") && i + 1 < argc)
            shotFrame = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--write-sample") && i + 1 < argc)
            samplePath = argv[++i];
        else if (argv[i][0] != '-')
            mapPath = argv[i];
        else {
            std::fprintf(stderr, "usage: KsView [MAP] [--frames N] [--shot FILE] [--shot-frame N] "
                                 "[--write-sample FILE]\n");
            return 2;
        }
    }
    if (frames < 1)
        frames = 1;
    if (shotFrame < 0 || shotFrame >= frames)
        shotFrame = frames - 1;
    if (samplePath) {
        if (!WriteSample(samplePath)) {
            std::fprintf(stderr, "KsView: cannot write %s\n", samplePath);
            return 1;
        }
        mapPath = samplePath;
    }

    LogQueue* log = LogQueueCreate(0);
    GrStartupInit();
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    if (!device) {
        std::fprintf(stderr, "KsView: no device\n");
        return 1;
    }
    GrDeviceSetTitle(device, u"KsView");
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, int32_t(kWidth));
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, int32_t(kHeight));
    bool ok = GrDeviceValidate(device);

    MapLoad(mapPath ? Wide(mapPath).c_str() : u"(null)", nullptr, nullptr);
    float rect[4];
    MapGetRect(rect);
    const Coord3f centre = {(rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2, 0.0f};
    const Coord3f up = {0.0f, 0.0f, -1.0f};
    for (int frame = 0; ok && frame < frames; ++frame) {
        float angle = float(frame) * 0.1f;
        const Coord3f eye = {centre.x + 2000.0f * std::cos(angle), centre.y + 2000.0f * std::sin(angle), -800.0f};
        Coord3f direction;
        MapUpdate(1.0f / 30.0f, eye, centre, up, &direction);
        MapRenderReflection(1.0f / 30.0f, 0, nullptr);
        TArray<HGrModel> models;
        uint32_t clear = 0, colour = 0;
        MapRenderScene(1.0f / 30.0f, &models, nullptr, &clear, &colour);
        // Nothing draws sky or ground yet: the frame is cleared to a known colour.
        PostProcRenderScene(&models, nullptr, true, clear ? &colour : &(colour = 0xFF405060));
        if (shotPath && frame == shotFrame && !Shot(device, shotPath)) {
            std::fprintf(stderr, "KsView: cannot write %s\n", shotPath);
            ok = false;
        }
        GrDevicePresent(device);
    }
    MapUnload();
    HandleClose(device);
    GrDevShutdown();

    uint32_t errors = 0, severity = 0;
    while (const char16_t* text = LogQueueGet(log, &severity)) {
        if (severity >= LOG_TYPE_ERROR) {
            char line[1024];
            StrToUtf8(line, text, sizeof line);
            std::fprintf(stderr, "KsView: %s\n", line);
            ++errors;
        }
    }
    LogQueueDestroy(log);
    return ok && !errors ? 0 : 1;
}
