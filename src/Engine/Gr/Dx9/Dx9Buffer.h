// Vertex and index data of the Direct3D 9 device: allocations carved out of shared
// 256 KiB buffers (or a buffer of their own when large), dynamic data that lives one
// frame, geoset data cached until its buffer is abandoned, and the back-to-front
// triangle order of sorted draws.
#pragma once

#include "Base/Rtl/List.h"

#include <cstdint>

struct Dx9Context;
struct Dx9BufferBlock;
struct DdiCmdBatchDraw;
struct D3d9Buffer;

inline constexpr uint32_t BUFFER_GUARD_VALUE = 0xBFFBB0F0;
inline constexpr uint32_t BUFFER_GUARD_FREED = 0xDEADBEEF;
inline constexpr uint32_t DX9_BUFFER_BLOCK_SIZE = 262144;
// Requests below two thirds of a shared block share one.
inline constexpr uint32_t DX9_BUFFER_SHARED_LIMIT = DX9_BUFFER_BLOCK_SIZE * 2 / 3;
static_assert(DX9_BUFFER_SHARED_LIMIT == 174762);
// Frames a block may go unused before it is destroyed.
inline constexpr uint32_t DX9_BUFFER_IDLE_FRAMES = 601;

// One allocation: a stretch of one block's buffer.
struct DxBufferAlloc {
    uint32_t guardValue;
    uint32_t offset;  // in the block's buffer, a multiple of stride
    uint32_t size;    // reserved: used plus the padding in front
    uint32_t stride;
    uint32_t used;
    uint32_t fvf;     // vertex format code; 0 for indices
    bool dynamic;
    Dx9BufferBlock* block;  // null once the block was abandoned or destroyed
    TLink blockLink;
    TLink dynamicLink;
    TLink allLink;
};

DxBufferAlloc* Dx9BufferAlloc(Dx9Context* context, bool isVertex, uint32_t stride, uint32_t count, bool dynamic);
// A write pointer into the allocation's stretch, or null (a driver internal error sets
// `driverError`).
void* Dx9BufferLock(Dx9Context* context, DxBufferAlloc* alloc);
void Dx9BufferUnlock(DxBufferAlloc* alloc);
// First element and element count of an allocation.
void Dx9BufferAllocRange(const DxBufferAlloc* alloc, uint32_t* first, uint32_t* count);
void Dx9BufferSetStream(Dx9Context* context, DxBufferAlloc* alloc);
void Dx9BufferSetIndices(Dx9Context* context, DxBufferAlloc* alloc);
// A geoset's data for a draw: cached until its block is abandoned or the geoset released,
// except software-skinned vertices and sorted indices, which are made for each draw.
struct Dx9GeosetDraw {
    DxBufferAlloc* vertex = nullptr;
    uint32_t fvf = 0;  // vertex format code
    uint32_t softwareSkinned = 0;
    DxBufferAlloc* index = nullptr;
    uint32_t vertexCount = 0;  // of the indexed range
};
// False when the data could not be had (no buffer, a failed lock): the draw is skipped.
bool Dx9BufferBuildGeoset(Dx9Context* context, uint32_t geosetFlags, const DdiCmdBatchDraw* draw, Dx9GeosetDraw* out);

// A dynaset's data for one draw, written by the renderer core into dynamic allocations.
struct Dx9DynasetDraw {
    DxBufferAlloc* vertex = nullptr;
    DxBufferAlloc* index = nullptr;  // null without indices
    uint32_t fvf = 0;
    uint32_t vertexCount = 0;
    uint32_t transformed = 0;  // the vertices are already in world space
};
bool Dx9BufferBuildDynaset(Dx9Context* context, const DdiCmdBatchDraw* draw, Dx9DynasetDraw* out);

// Frame end: dynamic allocations go, idle blocks are destroyed, dynamic blocks start
// empty, mostly dead static blocks are abandoned.
void Dx9BufferFrame(Dx9Context* context);
// The allocator with every block and record, and both geoset caches.
void Dx9BufferDestroyAll(Dx9Context* context);
void Dx9BufferReleaseGeosetIb(Dx9Context* context, uint32_t geosetId);
void Dx9BufferReleaseGeosetVb(Dx9Context* context, uint32_t geosetId);
// The allocator's frame counter and its blocks' Direct3D buffers, least recently used
// first (for diagnostics and tests).
uint32_t Dx9BufferGetFrame(const Dx9Context* context);
uint32_t Dx9BufferGetBlockCount(const Dx9Context* context);
D3d9Buffer* Dx9BufferGetBuffer(const DxBufferAlloc* alloc);  // null without a block

// Sorts the triangles of indices (count indices) back to front by the depth of each
// vertex: draw flag 0x20000 the nearest vertex, 0x40000 the sum, 0x80000 the farthest;
// ties by first, second, then third index. Fewer than 6 indices stay as they are.
enum : uint32_t {
    DX9_SORT_MIN = 0x20000,
    DX9_SORT_SUM = 0x40000,
    DX9_SORT_MAX = 0x80000,
    DX9_SORT_MASK = 0xE0000,
};
void Dx9BufferSortTriangles(uint16_t* indices, uint32_t count, const float* depths, uint32_t drawFlags);
