// What of the ground cover is drawn: per-view lists of the placements that the map's
// visibility bitmaps mark, rebuilt only when the camera or its target moved; a distance
// fade, a fade of large models standing between the camera and its target, and staggered
// animation of the listed placements.
#include <cmath>

#include "Base/Os/Assert.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Zones/ZnInternal.h"

namespace {

// Factors on the animation time, picked in turn by ZnLevelQueueModels, so that models next to each
// other in the list do not move in step.
constexpr float kJitter[4] = {1.0f, 1.01f, 0.99f, 1.005f};

// Ignores height and stays squared, so callers compare it with squared radii and take a root only
// inside the fade band.
float HorizontalDistSq(const IZones::CLevelGrid& grid, const IZones::Prop& prop) {
    float dx = prop.position.x - grid.m_camera.x, dy = prop.position.y - grid.m_camera.y;
    return dx * dx + dy * dy;
}

// Anything outside the bitmap counts as not marked. With 13 words per row, row 2 and column 37
// select word 27, bit 5.
bool BitSet(const uint32_t* bits, const uint32_t* end, int64_t row, int64_t col, uint32_t wordsPerRow) {
    // The column limit matters because a larger column would silently read a bit of the next row.
    if (!bits || row < 0 || col < 0 || col >= int64_t(wordsPerRow) * 32)
        return false;
    int64_t word = row * wordsPerRow + col / 32;
    if (word >= end - bits)
        return false;
    return bits[word] >> (col & 31) & 1;
}

// Tells whether the placement hides the target from the camera. The cheap tests come first, and
// the ray test runs only against the models this placement has just added to the list.
bool Blocks(CZones* zones, const IZones::Prop& prop, const MapModelList* list, uint32_t first, uint32_t appended) {
    const IZones::CLevelGrid& grid = zones->grid;
    if (!appended || grid.m_cinematic)
        return false;
    auto* info = static_cast<const IZones::ModelInfo*>(prop.layer->loaded[prop.variant]);
    // Written as a negated comparison so that an extent of NaN also counts as not blocking.
    if (!info || info->noFade || !(info->extent > 36.0f))
        return false;
    float t1, t2;
    // A test on the ground plane: a circle of the layer's size around the placement against the
    // segment from camera to target. Only the yes or no is used, not the two parameters.
    if (!MathIntersectSegmentCircle({prop.position.x, prop.position.y, prop.layer->size},
                                    {grid.m_camera.x, grid.m_camera.y},
                                    {grid.m_target.x - grid.m_camera.x, grid.m_target.y - grid.m_camera.y}, &t1,
                                    &t2))
        return false;
    for (uint32_t i = first; i < first + appended; ++i) {
        // Set again for each model because the call receives it by pointer and may change it.
        float distance = grid.m_viewDistance;
        if (ZnGetOps()->rendererIntersectRay((*list)[i], grid.m_camera, grid.m_viewDir, &distance))
            return true;
    }
    return false;
}

// Beyond the fade start, distance alone sets the opacity. Nearer, levels 0 and 1 are fully opaque,
// and higher levels move gradually between 1 and 0.2 depending on Blocks. The fade timer delays
// both directions, so a brief change of the line of sight causes no flicker.
void ZnPropUpdateOpacity(CZones* zones, IZones::Prop& prop, float elapsed, const MapModelList* list, uint32_t first,
                   uint32_t appended) {
    const IZones::CLevelGrid& grid = zones->grid;
    float F = prop.layer->fadeStart;
    float R = ZnLevelRadius(zones, prop.mipLevel);
    float d2 = HorizontalDistSq(grid, prop);
    float before = prop.opacity;
    if (d2 > F * F) {
        // Linear from 1 at F to 0 at R: with F = 3000 and R = 4000, a distance of 3500 gives 0.5.
        // The clamp holds it at 0 beyond R.
        prop.opacity = MathMin(MathMax((R - MathSqrt(d2)) / (R - F), 0.0f), 1.0f);
    } else if (prop.mipLevel <= 1) {
        prop.opacity = 1.0f;
    } else if (!Blocks(zones, prop, list, first, appended)) {
        // Once the timer has reached 0.5, opacity climbs by 4 per second, so 0.2 to 1 takes 0.2
        // seconds. Reaching 1 sets the timer to 1.5, which is how long the placement must then
        // block before it starts to fade.
        if (prop.fadeTimer >= 0.5f && prop.opacity < 1.0f) {
            prop.opacity += 4.0f * elapsed;
            if (prop.opacity >= 1.0f) {
                prop.opacity = 1.0f;
                prop.fadeTimer = 1.5f;
            }
        }
        // After a full countdown the view must be free for half a second before the opacity rises
        // again.
        if (prop.fadeTimer < 0.5f)
            prop.fadeTimer = MathMin(prop.fadeTimer + elapsed, 0.5f);
    } else {
        // Fades only when the timer has run out, at 2 per second, so 1 to 0.2 takes 0.4 seconds.
        // The timer is stepped after this test, so the frame that brings it to 0 does not fade
        // yet.
        if (prop.fadeTimer == 0.0f && prop.opacity > 0.2f)
            prop.opacity = MathMax(prop.opacity - 2.0f * elapsed, 0.2f);
        if (prop.fadeTimer > 0.0f)
            prop.fadeTimer = MathMax(prop.fadeTimer - elapsed, 0.0f);
    }
    ASSERTMSG(prop.opacity <= 1.0f, "prop->opacity <= 1.0f");
    ASSERTMSG(prop.opacity >= 0.0f, "prop->opacity >= 0.0f");
    // The model is told only of a change, as a byte value: 0.2 becomes 51.
    if (prop.opacity != before && prop.handle)
        ZnGetOps()->modelSetOpacity(reinterpret_cast<HandleRec*>(prop.handle),
                                    uint32_t(MathRoundToInt(prop.opacity * 255.0f)));
}

}  // namespace

// Takes levels from 1 up; level 0 would wrap the mip and fail the check. It appends to the lists
// without clearing them, and the stored pointers refer to the grid's own records, so the lists
// must be rebuilt when those move.
void ZnCollectVisibleProps(CZones* zones, uint32_t L) {
    IZones::CLevelGrid& grid = zones->grid;
    uint32_t mip = L - 1;
    ASSERTMSG(mip < MAP_VIS_MIP_LEVELS, "visLevel < MAP_VIS_MIP_LEVELS");
    const uint32_t *mainEnd = nullptr, *refEnd = nullptr;
    const uint32_t* main = ZnGetOps()->visBits(MAP_VIS_TYPE_NORMAL, mip, &mainEnd);
    const uint32_t* ref = ZnGetOps()->visBits(MAP_VIS_TYPE_REFLECTION, mip, &refEnd);
    // A row is 400 bits at mip 0 and halves with each mip, rounded up to whole words: 13, 7, 4 and
    // 2.
    uint32_t wordsPerRow = ((400u >> mip) + 31) / 32;
    // A block is 2^k cells wide, 16 at level 1 down to 2 at level 4. The bitmap spans 25 blocks,
    // 25 × 16 = 400 at level 1, with the camera's block at index 12.
    uint32_t k = 5 - L;
    int32_t low = (1 << k) - 1;
    const IZones::Level& level = grid.m_levels[L];
    for (int32_t y = level.active[1]; y < level.active[3]; ++y)
        for (int32_t x = level.active[0]; x < level.active[2]; ++x) {
            // Rows count downwards from the map's upper edge while y grows upwards, hence the
            // flip.
            int32_t cx = x - level.mapRect[0], cy = level.mapRect[3] - 1 - y;
            // The low bits give the place within the block, the high bits the block relative to
            // the camera's. At level 2, cx = 21 with the camera in block column 2 gives 5 + (12 <<
            // 3) = 101. Cells too far left or up come out negative, which BitSet rejects.
            int64_t col = (cx & low) + (int64_t((cx >> k) - grid.m_cameraBlock[0] + 12) << k);
            int64_t row = (cy & low) + (int64_t((cy >> k) - grid.m_cameraBlock[1] + 12) << k);
            bool inMain = BitSet(main, mainEnd, row, col, wordsPerRow);
            bool inRef = BitSet(ref, refEnd, row, col, wordsPerRow);
            if (!inMain && !inRef)
                continue;
            uint32_t count, mask;
            IZones::Prop* props = ZnLevelGetCell(zones, L, x, y, &count, &mask);
            for (uint32_t i = 0; i < count; ++i) {
                if (inMain)
                    grid.m_visibleProps[0].push_back(&props[i]);
                if (inRef)
                    grid.m_visibleProps[1].push_back(&props[i]);
            }
        }
}

// A cluster covers 4 × 4 level-0 cells, the same ground as one level-2 cell, so it uses mip 1 and
// blocks of 8 just as level 2 does above.
void ZnCollectVisibleClusters(CZones* zones) {
    IZones::CLevelGrid& grid = zones->grid;
    const uint32_t *mainEnd = nullptr, *refEnd = nullptr;
    const uint32_t* main = ZnGetOps()->visBits(MAP_VIS_TYPE_NORMAL, 1, &mainEnd);
    const uint32_t* ref = ZnGetOps()->visBits(MAP_VIS_TYPE_REFLECTION, 1, &refEnd);
    constexpr uint32_t wordsPerRow = ((400u >> 1) + 31) / 32;
    const IZones::Level& level = grid.m_levels[0];
    for (IZones::Cluster& cluster : grid.m_clusters) {
        if (!cluster.model)
            continue;
        // Subtracting the extra 4 measures from the cluster's upper edge. With the map ending at
        // 64 and y0 = 56, 4 cells lie above it, which makes row 1.
        int32_t cx = (cluster.x0 - level.mapRect[0]) >> 2, cy = (level.mapRect[3] - cluster.y0 - 4) >> 2;
        int64_t col = (cx & 7) + (int64_t((cx >> 3) - grid.m_cameraBlock[0] + 12) << 3);
        int64_t row = (cy & 7) + (int64_t((cy >> 3) - grid.m_cameraBlock[1] + 12) << 3);
        if (BitSet(main, mainEnd, row, col, wordsPerRow))
            grid.m_visibleClusters[0].push_back(&cluster);
        if (BitSet(ref, refEnd, row, col, wordsPerRow))
            grid.m_visibleClusters[1].push_back(&cluster);
    }
}

// The distance ramp of ZnPropUpdateOpacity without the blocking fade, and without changing the
// placement. After the two early returns the distance lies between F and R, so the divisor is
// above 0.
float ZnPropFade(const CZones* zones, const IZones::Prop& prop) {
    float R = ZnLevelRadius(zones, prop.mipLevel);
    float F = prop.layer->fadeStart;
    float d2 = HorizontalDistSq(zones->grid, prop);
    if (d2 >= R * R)
        return 0.0f;
    if (d2 <= F * F)
        return 1.0f;
    return MathMin(MathMax((R - MathSqrt(d2)) / (R - F), 0.0f), 1.0f);
}

void ZnLevelQueueModels(CZones* zones, uint32_t view, float elapsed, float rate, uint32_t frame, MapModelList* list) {
    IZones::CLevelGrid& grid = zones->grid;
    ASSERTMSG(!grid.m_propsInvalid, "!m_propsInvalid");
    // Starting from the frame number shifts the jitter: a placement that keeps its position in the
    // list gets another factor in the next frame, so the differences even out over time.
    uint32_t counter = frame & 0xFF;
    for (IZones::Prop* prop : grid.m_visibleProps[view & 1]) {
        ASSERTMSG(prop->mipLevel > 0, "prop->mipLevel > 0");
        // Only view 0 is cut at the level's radius. A placement skipped here is neither animated
        // nor faded, and its frame mark stays as it was.
        if (view == 0) {
            float R = ZnLevelRadius(zones, prop->mipLevel);
            if (!(HorizontalDistSq(grid, *prop) < R * R))
                continue;
        }
        float time = 0.0f;
        // A placement listed in both views advances once per frame; the second view passes a time
        // of 0 and takes no jitter step.
        if (prop->frame != frame) {
            ++counter;
            time = elapsed * kJitter[counter & 3];
        }
        // Remembers where this placement's models begin in the list, so that the blocking test can
        // cast its ray against them alone.
        uint32_t first = list->Count();
        if (prop->handle)
            ZnGetOps()->modelAnimate(reinterpret_cast<HandleRec*>(prop->handle), time, list, view == 1 ? 2 : 0);
        uint32_t appended = list->Count() - first;
        // Kept to view 0 so that the fade timer and opacity are not stepped a second time for the
        // reflection.
        if (view == 0)
            ZnPropUpdateOpacity(zones, *prop, elapsed, list, first, appended);
        prop->frame = frame;
    }
    for (IZones::Cluster* cluster : grid.m_visibleClusters[view & 1]) {
        // Comes before the alpha test below, which leaves fully faded clusters out of the list.
        ZnClusterFade(zones, cluster);
        if (cluster->flags & IZones::CLUSTER_FLAG_MULTITEXTURED)
            ZnClusterTexTransform(zones, cluster);
        if (cluster->alpha)
            list->Append(cluster->model);
    }
    ZnClusterAdvancePhase(zones, elapsed, rate);
}
