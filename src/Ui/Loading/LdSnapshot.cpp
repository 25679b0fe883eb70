#include "Ui/Loading/LdSnapshot.h"

#include <vector>

#include "AgentView/AvApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"

namespace {

constexpr uint32_t CAPS_RENDER_TO_TEXTURE = 0x100000;
constexpr float SNAPSHOT_FOV = 1.308997f;  // 75 degrees
constexpr float SNAPSHOT_FAR = 48000.0f;
constexpr uint32_t SNAPSHOT_CLEAR_COLOR = 0xFF000000;

}  // namespace

HGrTexture LdSnapshotMap(Coord2u* backBuffer) {
    // Without a map (the first entry into the world) there is nothing to picture.
    if (!MapIsCreated())
        return nullptr;
    const CMap* map = MapGet();
    if (!(static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) & CAPS_RENDER_TO_TEXTURE) ||
        !map->updateCount)
        return nullptr;
    const int32_t width = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    const int32_t height = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    if (width <= 0 || height <= 0)
        return nullptr;
    const Coord2u dims{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};

    // The map's last camera, seen upright through the game's own lens.
    const Coord3f eye = map->eye, target = map->target, up{0.0f, 0.0f, -1.0f};
    const float e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z}, u[3] = {up.x, up.y, up.z};
    GrTransPush(GR_TRANSFORM_PROJECTION);
    GrTransPush(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, SNAPSHOT_FOV, SNAPSHOT_FAR, float(dims.x) / float(dims.y),
                          GR_PERSPECTIVE_DIAGONAL);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransLookAt(GR_TRANSFORM_VIEW, e, t, u);

    AvHideAll();
    // Whatever the last frame left in the buffers must not show through or hide the map.
    // The clear ends its own sub-frame: the map may draw its reflection into a texture first.
    GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, SNAPSHOT_CLEAR_COLOR);
    GrDeviceFlush(nullptr);
    MapRenderFromCamera(eye, target, up, nullptr);
    GrDeviceFlush(nullptr);
    std::vector<uint32_t> argb(size_t{dims.x} * dims.y);
    const uint32_t readDims[2] = {dims.x, dims.y};
    const bool read = GrDeviceReadPixels(nullptr, GR_FORMAT_ARGB8888, readDims, argb.data());
    AvShowAll();
    GrTransPop(GR_TRANSFORM_VIEW, 1);
    GrTransPop(GR_TRANSFORM_PROJECTION, 1);
    if (!read)
        return nullptr;
    *backBuffer = dims;
    return LdSnapshotTexture(argb.data(), dims);
}
