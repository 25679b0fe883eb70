// The stand-in for the outside path-finding library: meshes of convex cells (FakePathLib.h)
// answering positions, heights, first walls and shortest paths through the cells' shared
// edges. Refused meshes and unknown formats are reported through the error handler.
#include "FakePathLib.h"

#include <algorithm>
#include <cmath>
#include <queue>

#include "Platform/PathLib/PathLib.h"

namespace {

// A convex polygon with its corners in counter-clockwise order (y up), which Inside and
// FirstCollision rely on, and one height for its whole area.
struct Cell {
    std::vector<std::pair<double, double>> c;
    float height;
};

struct Root;

// A cell's index in this list is what PathLibPosition carries as its cell, so the list must not be
// reordered after loading.
struct Mesh {
    Root* root;
    std::vector<Cell> cells;
};

// Owns the meshes and shapes made through it. Collisions and paths are not recorded here; the
// caller gives those back one by one.
struct Root {
    PathLibErrorHandler handler;
    std::vector<Mesh*> meshes;
    std::vector<std::vector<PathLibPoint>*> shapes;
};

// The two ends of the wall that was hit, as x, y, x, y.
struct Collision {
    int32_t segment[4];
};

struct Path {
    std::vector<PathLibPosition> points;
};

// Positive when b points to the left of a: (1, 0) and (0, 1) give 1.
double Cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// A point is inside when it lies left of every edge or on it; the small tolerance keeps border
// points in. For the edge (0, 0) to (10, 0), the point (5, 5) gives 50 and passes, while (5, -1)
// gives -10 and fails.
bool Inside(const Cell& cell, double x, double y) {
    const size_t n = cell.c.size();
    for (size_t i = 0; i < n; ++i) {
        const auto& a = cell.c[i];
        const auto& b = cell.c[(i + 1) % n];
        if (Cross(b.first - a.first, b.second - a.second, x - a.first, y - a.second) < -1e-9)
            return false;
    }
    return true;
}

// The lowest index wins where cells touch or overlap. Passing -1 as except leaves no cell out.
int32_t Find(const Mesh* mesh, double x, double y, int32_t except) {
    for (size_t i = 0; i < mesh->cells.size(); ++i) {
        if (int32_t(i) != except && Inside(mesh->cells[i], x, y))
            return int32_t(i);
    }
    return -1;
}

void Report(Root* root, const char* type, const char* text) {
    const char* const attributes[] = {nullptr};
    root->handler.handle(root->handler.user, type, text, attributes);
}

void* CreateShape(void* root, uint32_t count, const PathLibPoint* points) {
    auto* shape = new std::vector<PathLibPoint>(points, points + count);
    static_cast<Root*>(root)->shapes.push_back(shape);
    return shape;
}

// Reads the magic and a cell count, then for each cell a corner count, the corners as int32 pairs
// and a float height; a triangle takes 4 + 24 + 4 = 32 bytes. Any refusal is reported and returns
// null.
void* LoadMesh(void* rootPtr, const char* format, const void* data, uint32_t bytes) {
    Root* root = static_cast<Root*>(rootPtr);
    if (std::strcmp(format, "tok") != 0) {
        Report(root, "Fatal", "unknown mesh format");
        return nullptr;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + bytes;
    // Compares with the bytes that remain before copying, and moves on only when the whole item is
    // there.
    auto take = [&](void* out, size_t n) {
        if (size_t(end - p) < n)
            return false;
        std::memcpy(out, p, n);
        p += n;
        return true;
    };
    uint32_t head[2];
    if (!take(head, sizeof(head)) || head[0] != FAKE_PATH_LIB_MAGIC) {
        Report(root, "NonFatal", "not a mesh");
        return nullptr;
    }
    // The root does not own the mesh until the last cell is read, so the failure path below must
    // delete it itself.
    auto* mesh = new Mesh{root, {}};
    for (uint32_t i = 0; i < head[1]; ++i) {
        uint32_t n = 0;
        Cell cell;
        // Fewer than three corners enclose no area. A failed read or a bad count also skips the
        // corner loop.
        bool ok = take(&n, 4) && n >= 3 && n <= 64;
        for (uint32_t k = 0; ok && k < n; ++k) {
            int32_t xy[2];
            ok = take(xy, 8);
            if (ok)
                cell.c.push_back({xy[0], xy[1]});
        }
        if (!ok || !take(&cell.height, 4)) {
            delete mesh;
            Report(root, "NonFatal", "mesh data cut short");
            return nullptr;
        }
        mesh->cells.push_back(cell);
    }
    root->meshes.push_back(mesh);
    return mesh;
}

// Every mesh pointer handed out by this root is dead afterwards. The list is cleared because
// CloseRoot runs this again.
void DiscardMeshes(void* rootPtr) {
    Root* root = static_cast<Root*>(rootPtr);
    for (Mesh* mesh : root->meshes)
        delete mesh;
    root->meshes.clear();
}

void Prepare(void*, void*) {}

// Takes the cell that holds the point if there is one, and otherwise moves the point to the
// closest cell border.
PathLibPosition PositionFor(void* meshPtr, int32_t x, int32_t y, int32_t range) {
    const Mesh* mesh = static_cast<Mesh*>(meshPtr);
    int32_t cell = Find(mesh, x, y, -1);
    if (cell >= 0)
        return {x, y, cell};
    // The nearest point of the nearest cell within range.
    double best = double(range) * range;
    // Cell -1 with the point unchanged is the answer when nothing lies within range.
    PathLibPosition found = {x, y, -1};
    for (size_t i = 0; i < mesh->cells.size(); ++i) {
        const auto& c = mesh->cells[i].c;
        for (size_t k = 0; k < c.size(); ++k) {
            const auto& a = c[k];
            const auto& b = c[(k + 1) % c.size()];
            const double ex = b.first - a.first, ey = b.second - a.second;
            // Projects the point on the edge and clamps it to the ends. For the edge (0, 0) to
            // (10, 0) and the point (12, 3), t is 1.2, clamped to 1; the squared distance is 4 + 9
            // = 13, which range 4 accepts and range 3 does not.
            double t = ((x - a.first) * ex + (y - a.second) * ey) / (ex * ex + ey * ey);
            t = std::clamp(t, 0.0, 1.0);
            const double px = a.first + t * ex, py = a.second + t * ey;
            const double d = (px - x) * (px - x) + (py - y) * (py - y);
            if (d <= best) {
                best = d;
                found = {int32_t(std::lround(px)), int32_t(std::lround(py)), int32_t(i)};
            }
        }
    }
    return found;
}

// A position without a cell has height 0.
float HeightAt(void* meshPtr, PathLibPosition p) {
    const Mesh* mesh = static_cast<Mesh*>(meshPtr);
    return p.cell >= 0 && size_t(p.cell) < mesh->cells.size() ? mesh->cells[p.cell].height : 0.0f;
}

// Walks the straight move from cell to cell. Null means no wall was met; otherwise the caller gets
// a Collision to release. The start must have a real cell, because its index is used unchecked.
void* FirstCollision(void* meshPtr, void*, PathLibPosition from, int32_t tx, int32_t ty, int32_t* cellOut) {
    const Mesh* mesh = static_cast<Mesh*>(meshPtr);
    int32_t cell = from.cell;
    const double fx = from.x, fy = from.y, dx = tx - fx, dy = ty - fy;
    double t0 = 0.0;
    // Bounds the walk to one pass more than there are cells, so rounding at a corner cannot keep
    // it going back and forth.
    for (size_t guard = 0; guard <= mesh->cells.size(); ++guard) {
        const Cell& c = mesh->cells[cell];
        if (Inside(c, tx, ty)) {
            *cellOut = cell;
            return nullptr;
        }
        // Where the move leaves the cell, and through which edge.
        double leave = 1.0;
        size_t edge = 0;
        for (size_t k = 0; k < c.c.size(); ++k) {
            const auto& a = c.c[k];
            const auto& b = c.c[(k + 1) % c.c.size()];
            const double ex = b.first - a.first, ey = b.second - a.second;
            const double denominator = Cross(ex, ey, dx, dy);
            if (denominator >= 0.0)
                continue;  // not moving outward through this edge
            // The fraction of the move at which it crosses this edge's line. From (5, 5) moving by
            // (0, -10) over the edge (0, 0) to (10, 0), the denominator is -100 and t is 50 / 100
            // = 0.5.
            const double t = Cross(ex, ey, fx - a.first, fy - a.second) / -denominator;
            // Crossings before the point of entry are behind the move; of the rest, the earliest
            // is the way out.
            if (t >= t0 - 1e-9 && t < leave) {
                leave = t;
                edge = k;
            }
        }
        const double step = 1e-6;
        // Looks just past the edge for the next cell. The current one is left out because its
        // tolerance could still claim the point.
        const int32_t next = Find(mesh, fx + (leave + step) * dx, fy + (leave + step) * dy, cell);
        if (next < 0) {
            const auto& a = c.c[edge];
            const auto& b = c.c[(edge + 1) % c.c.size()];
            *cellOut = cell;
            return new Collision{{int32_t(a.first), int32_t(a.second), int32_t(b.first), int32_t(b.second)}};
        }
        cell = next;
        t0 = leave;
    }
    *cellOut = cell;
    return nullptr;
}

void CollisionSegment(void* collision, int32_t segment[4]) {
    std::memcpy(segment, static_cast<Collision*>(collision)->segment, sizeof(int32_t) * 4);
}

void ReleaseCollision(void* collision) {
    delete static_cast<Collision*>(collision);
}

// Cells that share an edge (both of its corners), with the edge's middle.
bool Shared(const Cell& a, const Cell& b, double* mx, double* my) {
    // Neighbours run along a common edge in opposite directions, so b must have q followed by p.
    // The corners were loaded from integers, so exact comparison works. Edges that overlap only in
    // part do not count here.
    for (size_t i = 0; i < a.c.size(); ++i) {
        const auto& p = a.c[i];
        const auto& q = a.c[(i + 1) % a.c.size()];
        for (size_t k = 0; k < b.c.size(); ++k) {
            if (b.c[k] == q && b.c[(k + 1) % b.c.size()] == p) {
                *mx = (p.first + q.first) / 2;
                *my = (p.second + q.second) / 2;
                return true;
            }
        }
    }
    return false;
}

// Fewest cells first; the path runs through the middles of the edges crossed.
void* ShortestPath(void* meshPtr, void*, PathLibPosition from, PathLibPosition to) {
    const Mesh* mesh = static_cast<Mesh*>(meshPtr);
    const size_t n = mesh->cells.size();
    // Marks a cell not reached yet with -2 and the start with -1; other values are the cell it was
    // reached from. Both positions need a real cell index.
    std::vector<int32_t> parent(n, -2);
    std::queue<int32_t> open;
    parent[from.cell] = -1;
    open.push(from.cell);
    while (!open.empty() && parent[to.cell] == -2) {
        int32_t c = open.front();
        open.pop();
        for (size_t k = 0; k < n; ++k) {
            double mx, my;
            if (parent[k] == -2 && Shared(mesh->cells[c], mesh->cells[k], &mx, &my)) {
                parent[k] = c;
                open.push(int32_t(k));
            }
        }
    }
    if (parent[to.cell] == -2)
        return nullptr;
    auto* path = new Path;
    path->points.push_back(to);
    // Walks back from the goal, so the points are reversed at the end. Each middle carries the
    // cell being left. Crossing three cells gives four points: start, two middles, goal; within
    // one cell only start and goal remain.
    for (int32_t c = to.cell; parent[c] >= 0; c = parent[c]) {
        double mx, my;
        Shared(mesh->cells[parent[c]], mesh->cells[c], &mx, &my);
        path->points.push_back({int32_t(std::lround(mx)), int32_t(std::lround(my)), parent[c]});
    }
    path->points.push_back(from);
    std::reverse(path->points.begin(), path->points.end());
    return path;
}

uint32_t PathSize(void* path) {
    return uint32_t(static_cast<Path*>(path)->points.size());
}

// Points into the path itself, so it is valid only until ReleasePath.
const PathLibPosition* PathPositions(void* path) {
    return static_cast<Path*>(path)->points.data();
}

void ReleasePath(void* path) {
    delete static_cast<Path*>(path);
}

void CloseRoot(void* rootPtr) {
    Root* root = static_cast<Root*>(rootPtr);
    DiscardMeshes(root);
    for (auto* shape : root->shapes)
        delete shape;
    delete root;
}

// The entries are matched by position; Prepare fills two slots, as this library has nothing to
// prepare.
const PathLibOps kOps = {
    CreateShape, LoadMesh,         DiscardMeshes,  Prepare,      Prepare,      PositionFor, HeightAt,   FirstCollision,
    CollisionSegment, ReleaseCollision, ShortestPath, PathSize, PathPositions, ReleasePath, CloseRoot,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* KsPathLibOpen(const PathLibErrorHandler* handler,
                                                                       const PathLibOps** ops) {
    *ops = &kOps;
    // The handler is copied, so the caller's struct need not outlive this call; the root lives
    // until CloseRoot.
    return new Root{*handler, {}, {}};
}
