/*
 * Answers altitude, sliding-move and shortest-path questions on a map mesh by calling an external
 * path library through its operations table. PeCreate loads the library, opens a root and makes
 * the agent shape; PeCreateFromData adds the mesh and prepares it for that shape. Queries without
 * a mesh return at once; otherwise Locate turns float points into mesh positions, where cell -1
 * means none was found. A null root marks a missing library, and ops is used only behind a root or
 * mesh check.
 */
#include "Engine/Map/PathEngine/PeApi.h"

#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Platform/PathLib/PathLib.h"

struct CPathEngine {
    void* root = nullptr;
    void* mesh = nullptr;
    void* shape = nullptr;
    // Its address is handed to the library, so it lives inside the engine object and not on
    // PeCreate's stack.
    PathLibErrorHandler handler{};
    PathLibrary library;
    const PathLibOps* ops = nullptr;
};

namespace {

constexpr int32_t kSearchRange = 50000;
constexpr char kMeshFormat[] = "tok";
// The agent: a convex hexagon 20 units across.
constexpr PathLibPoint kShape[6] = {{0, 10}, {10, 3}, {10, -3}, {0, -10}, {-10, -3}, {-10, 3}};

int32_t ErrorHandler(void*, const char* type, const char* description, const char* const*) {
    LogMsg(LOG_TYPE_ERROR, u"Path error (%S): %S", type ? type : "", description ? description : "");
    return 0;
}

// Rounded to the nearest integer, halves away from zero, held to the 32-bit range.
int32_t Round(float v) {
    // Rounding comes first, so the truncation only drops a zero fraction: 2.5 gives 3 and -2.5
    // gives -3.
    return MathTruncSaturate<int32_t>(std::round(double(v)));
}

int32_t Trunc(double v) {
    return MathTruncSaturate<int32_t>(v);
}

PathLibPosition Locate(CPathEngine* engine, float x, float y) {
    return engine->ops->positionFor(engine->mesh, Round(x), Round(y), kSearchRange);
}

void DiscardMesh(CPathEngine* engine) {
    if (engine->root)
        engine->ops->discardMeshes(engine->root);
    engine->mesh = nullptr;
}

// Whether p lies on the blocked side of the wall a -> b.
bool Blocked(int64_t px, int64_t py, const int32_t s[4]) {
    // The sign of a cross product. For the wall (0,0) -> (10,0), point (5,-1) gives 0 > -10 and is
    // blocked, (5,1) gives 0 > 10 and is open; a point on the line counts as open. The wall's
    // differences are taken in 64 bits because two 32-bit coordinates can lie further apart than
    // 32 bits hold.
    return (px - s[0]) * (int64_t(s[3]) - s[1]) > (py - s[1]) * (int64_t(s[2]) - s[0]);
}

// One unit off the wall a -> b, toward its open side.
void Nudge(const int32_t s[4], double* x, double* y) {
    // Steps along the axis the wall runs least along, y on a tie. The wall (0,0) -> (10,0) moves y
    // by +1, the wall (0,0) -> (0,10) moves x by -1; both agree with the open side in Blocked.
    const int64_t dx = int64_t(s[2]) - s[0], dy = int64_t(s[3]) - s[1];
    if ((dx < 0 ? -dx : dx) < (dy < 0 ? -dy : dy))
        *x += dy <= 0 ? 1 : -1;
    else
        *y += dx < 0 ? -1 : 1;
}

}  // namespace

CPathEngine* PeCreate() {
    auto* engine = new CPathEngine;
    if (!PathLibLoad(&engine->library))
        return engine;
    engine->handler = {engine, ErrorHandler};
    engine->root = engine->library.entry(&engine->handler, &engine->ops);
    // Root is cleared even if only ops is missing, so PeDestroy makes no call through a null
    // table.
    if (!engine->root || !engine->ops) {
        engine->root = nullptr;
        PathLibUnload(&engine->library);
        return engine;
    }
    engine->shape = engine->ops->createShape(engine->root, 6, kShape);
    return engine;
}

CPathEngine* PeCreateFromData(uint32_t bytes, const void* data) {
    CPathEngine* engine = PeCreate();
    DiscardMesh(engine);
    if (!bytes || !engine->root)
        return engine;
    engine->mesh = engine->ops->loadMesh(engine->root, kMeshFormat, data, bytes);
    // The caller gets null and has nothing to free, so the whole engine goes here.
    if (!engine->mesh) {
        PeDestroy(engine);
        return nullptr;
    }
    // Prepared for the same shape that PeFindPath and PeQueryCollision later pass in.
    engine->ops->prepareCollision(engine->mesh, engine->shape);
    engine->ops->preparePathfinding(engine->mesh, engine->shape);
    return engine;
}

void PeDestroy(CPathEngine* engine) {
    if (!engine)
        return;
    if (engine->root) {
        DiscardMesh(engine);
        engine->ops->closeRoot(engine->root);
    }
    // Last, because the ops calls above go through the library's table.
    PathLibUnload(&engine->library);
    delete engine;
}

bool PeHasMesh(const CPathEngine* engine) {
    return engine->mesh != nullptr;
}

bool PeQueryAltitude(CPathEngine* engine, const MapPosition& point, float* altitude) {
    *altitude = 0.0f;
    if (!engine->mesh)
        return false;
    PathLibPosition p = Locate(engine, point.x, point.y);
    if (p.cell == -1)
        return false;
    *altitude = -engine->ops->heightAt(engine->mesh, p);
    return true;
}

void PeFindPath(CPathEngine* engine, const MapPosition& from, const Coord2f& direction, uint32_t mode,
                uint32_t maxCount, uint32_t* count, MapPosition* positions) {
    ASSERTMSG(count, "pathCount");
    *count = 0;
    if (!engine->mesh)
        return;
    // Positions past maxCount are dropped while the walk goes on; one write per leg means two
    // entries hold any result.
    auto write = [&](float x, float y) {
        if (*count < maxCount)
            positions[(*count)++] = {x, y, 0, 0};
    };
    PathLibPosition p = Locate(engine, from.x, from.y);
    if (p.cell == -1)
        return;
    double dx = direction.x, dy = direction.y;
    // Example: from (-4,10) by (8,-20) against the wall (-50,0) -> (50,0). The first leg aims at
    // (4,-10), meets the wall at (0,0) and writes it; the second slides by (8,0) and, if nothing
    // is in the way, writes (8,0).
    for (uint32_t leg = 0; leg < 2; ++leg) {
        const int32_t tx = Round(float(p.x + dx)), ty = Round(float(p.y + dy));
        int32_t cell = 0;
        void* collision = engine->ops->firstCollision(engine->mesh, engine->shape, p, tx, ty, &cell);
        if (!collision) {
            write(float(tx), float(ty));
            return;
        }
        int32_t s[4];
        engine->ops->collisionSegment(collision, s);
        // The segment is copied out first, since the collision is gone after this call.
        engine->ops->releaseCollision(collision);
        // Where the move's line meets the wall's line.
        const double ex = double(s[2]) - s[0], ey = double(s[3]) - s[1];
        const double mx = double(tx) - p.x, my = double(ty) - p.y;
        const double denominator = ex * my - ey * mx;
        double hx = p.x, hy = p.y;
        // Zero means the move runs parallel to the wall, or one of them has no length; the leg
        // then ends where it began.
        if (denominator != 0.0) {
            // Position along the wall, 0 at its first end and 1 at its second. In the example (46
            // * -20 - 10 * 8) / -2000 = 0.5.
            const double u = ((double(p.x) - s[0]) * my - (double(p.y) - s[1]) * mx) / denominator;
            hx = double(Trunc(s[0] + u * ex));
            hy = double(Trunc(s[1] + u * ey));
        }
        // Dropping the fraction can put the point just behind the wall, from where the next leg
        // would start on the blocked side.
        if (Blocked(int64_t(hx), int64_t(hy), s))
            Nudge(s, &hx, &hy);
        write(float(hx), float(hy));
        if (mode)
            return;
        p = Locate(engine, float(hx), float(hy));
        if (p.cell == -1)
            return;
        // The rest of the move slides along the wall.
        const double length2 = ex * ex + ey * ey;
        // Projects the leg's vector onto the wall: 800 / 10000 = 0.08 in the example, times
        // (100,0) gives (8,0). A wall without length gives no slide instead of a division by zero.
        const double along = length2 == 0.0 ? 0.0 : (ex * dx + ey * dy) / length2;
        dx = along * ex;
        dy = along * ey;
        // Here the displacement is nudged, not the position, which shifts the end of the slide by
        // one unit.
        if (Blocked(Round(float(hx + dx)), Round(float(hy + dy)), s))
            Nudge(s, &dx, &dy);
    }
}

uint32_t PeQueryCollision(CPathEngine* engine, const MapPosition& from, const MapPosition& to, uint32_t, float,
                          uint32_t maxCount, uint32_t* count, MapPosition* positions) {
    ASSERTMSG(count, "pathCount");
    *count = 0;
    if (!engine->mesh)
        return 0;
    PathLibPosition a = Locate(engine, from.x, from.y), b = Locate(engine, to.x, to.y);
    if (a.cell == -1 || b.cell == -1)
        return 0;
    void* path = engine->ops->shortestPath(engine->mesh, engine->shape, a, b);
    if (!path)
        return 0;
    const uint32_t size = engine->ops->pathSize(path);
    const PathLibPosition* points = engine->ops->pathPositions(path);
    // Points belong to the path, so they are copied before it is released.
    for (uint32_t i = 0; i < size && *count < maxCount; ++i)
        positions[(*count)++] = {float(points[i].x), float(points[i].y), 0, 0};
    engine->ops->releasePath(path);
    return 0;
}
