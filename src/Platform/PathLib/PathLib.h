// The outside path-finding library, which Linux does not have, as an optional plug-in: a
// shared library named PATH_LIB_FILE in the program folder, loaded by its absolute path
// (never searched for), handing over its operations through the C export
// PATH_LIB_ENTRY. Only C types cross the boundary. No file or no export: no library,
// without a message. The plug-in's mesh format is its own; the wrapper hands mesh data
// over unread under the format name "tok".
#pragma once

#include <cstdint>

inline constexpr char16_t PATH_LIB_FILE[] = u"libkspathlib.so";
inline constexpr char PATH_LIB_ENTRY[] = "KsPathLibOpen";

struct PathLibPoint {
    int32_t x, y;
};

// A position on the mesh; cell -1: not on the mesh.
struct PathLibPosition {
    int32_t x, y, cell;
};

// Called by the plug-in for each of its errors (attributes: name, value pairs closed by
// a null name); the result is handed back to it.
struct PathLibErrorHandler {
    void* user;
    int32_t (*handle)(void* user, const char* type, const char* description, const char* const* attributes);
};

// Every handle is the plug-in's own; null means none.
struct PathLibOps {
    // A convex agent shape from its corner points.
    void* (*createShape)(void* root, uint32_t count, const PathLibPoint* points);
    // A mesh from data in the named format; null when refused (the error handler is told why).
    void* (*loadMesh)(void* root, const char* format, const void* data, uint32_t bytes);
    // Frees every mesh loaded through the root.
    void (*discardMeshes)(void* root);
    void (*prepareCollision)(void* mesh, void* shape);
    void (*preparePathfinding)(void* mesh, void* shape);
    // The mesh position of a point, searching within range of it.
    PathLibPosition (*positionFor)(void* mesh, int32_t x, int32_t y, int32_t range);
    float (*heightAt)(void* mesh, PathLibPosition position);
    // The first wall met by the shape moving straight from a position to a point, or null
    // when none; *cell receives the cell reached.
    void* (*firstCollision)(void* mesh, void* shape, PathLibPosition from, int32_t x, int32_t y, int32_t* cell);
    // The blocking segment (ax, ay, bx, by) of a collision.
    void (*collisionSegment)(void* collision, int32_t segment[4]);
    void (*releaseCollision)(void* collision);
    // The shortest path of the shape between two positions, or null when there is none.
    void* (*shortestPath)(void* mesh, void* shape, PathLibPosition from, PathLibPosition to);
    uint32_t (*pathSize)(void* path);
    const PathLibPosition* (*pathPositions)(void* path);
    void (*releasePath)(void* path);
    // Ends the root (its shapes included) after its meshes were discarded.
    void (*closeRoot)(void* root);
};

// The entry: opens a root reporting to handler and gives the operations.
using PathLibEntry = void* (*)(const PathLibErrorHandler* handler, const PathLibOps** ops);

struct OsLibraryRec;

struct PathLibrary {
    OsLibraryRec* library = nullptr;
    PathLibEntry entry = nullptr;
};

// Loads the plug-in; false (nothing loaded) when the file or its entry is missing.
bool PathLibLoad(PathLibrary* lib);
// Unloads it; an unloaded one is ignored.
void PathLibUnload(PathLibrary* lib);
// The folder the plug-in is looked for in (null: the program folder), for tests that bring
// their own stand-in.
void PathLibSetFolder(const char16_t* folder);
