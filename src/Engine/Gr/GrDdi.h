// The device command stream and the callback table: the contract between the renderer
// front end (which writes records into a device's queues) and every back end (which
// walks them). Both sides use the structs below; ids and numbers are in GrDdiIds.h.
//
// A record is {u32 byte size of the whole record, u32 command type, payload}. Records
// follow one another without gaps, and every record starts on an 8-byte boundary: the
// front end rounds each record's size up to a multiple of 8, so the address fields
// (64-bit here) are aligned and a consumer may read a record through its struct. Sizes
// therefore differ from a packed 32-bit layout; consumers read fields and advance by
// the size word (DdiCmdStep), never by a size of their own.
//
// A draw batch (DDI_CMD_DRAW_BATCH) is followed, inside its byte count, by runs of an
// optional DDI_CMD_BATCH_MATERIAL, an optional DDI_CMD_BATCH_COLLAGE and one draw
// record; a consumer keeps the last material and collage it saw for the following draws.
// A back end receives a buffer through its entry and returns the status of the last
// record it handled (statuses 2 and 3 count as done).
#pragma once

#include "Engine/Gr/GrDdiIds.h"

#include <cstddef>
#include <cstdint>

struct GrDdiCallbacks;
struct GrMatrix;

inline constexpr uint32_t DDI_RECORD_ALIGN = 8;

// Back-end entry: (device index (a device's DDI id, 0 for requests without a device),
// byte count, first record) -> status of the last record.
using GrDdiEntry = int32_t (*)(uint32_t deviceIndex, uint32_t byteCount, const void* buffer);

struct DdiCmdRecord {
    uint32_t size;  // whole record, header included, a multiple of DDI_RECORD_ALIGN
    uint32_t cmd;   // DDI_CMD_*
};

// Bytes from a record to the one after it: the record's size, or for a draw batch the
// whole batch (its inner records are the batch's own).
uint32_t DdiCmdStep(const DdiCmdRecord* record);

// ---- Records, by command type ----

enum : uint32_t { DDI_CLEAR_COLOR = 1, DDI_CLEAR_DEPTH = 2, DDI_CLEAR_STENCIL = 4 };
struct DdiCmdClear {
    DdiCmdRecord hdr;
    uint32_t flags;  // DDI_CLEAR_*
    uint32_t color;  // ARGB
};

struct DdiCmdSetClipPlanes {
    DdiCmdRecord hdr;
    uint32_t inFrame;
    uint32_t count;  // count planes of 4 floats (a, b, c, d) follow the record's fields
};
inline float* DdiCmdClipPlanes(DdiCmdSetClipPlanes* rec) {
    return reinterpret_cast<float*>(rec + 1);
}
inline const float* DdiCmdClipPlanes(const DdiCmdSetClipPlanes* rec) {
    return reinterpret_cast<const float*>(rec + 1);
}

// DDI_CMD_DESTROY_WINDOW, DDI_CMD_DESTROY_DEVICE and DDI_CMD_REFRESH are a bare DdiCmdRecord.

struct DdiCmdCopyToTexture {
    DdiCmdRecord hdr;
    uint32_t textureId;
};

struct DdiCmdSetCursor {
    DdiCmdRecord hdr;
    uint32_t textureId;  // DDI_INVALID_ID: no cursor
    int32_t hotSpotX;
    int32_t hotSpotY;
};

struct DdiCmdDisableCaps {
    DdiCmdRecord hdr;
    uint32_t disabledDevCaps;
};

struct DdiCmdGetDeviceText {
    DdiCmdRecord hdr;
    uint32_t capacity;  // characters of text
    uint32_t* flag;     // out
    char16_t* text;     // out: the device description
};

struct DdiCmdGetWindow {
    DdiCmdRecord hdr;
    uintptr_t* window;  // out: the native window handle
};

struct DdiCmdSetHaze {
    DdiCmdRecord hdr;
    uint32_t color;
    float start;
    float end;
    uint32_t inFrame;
};

struct DdiCmdSetHazeHeight {
    DdiCmdRecord hdr;
    float first;
    float second;
    uint32_t inFrame;
};

struct DdiCmdIme {
    DdiCmdRecord hdr;
    uint32_t command;  // 0 off, 1 on, 2 request, 3 select, 4 select and page, 5 cancel, 6 complete
    uint32_t arg1;
    uint32_t arg2;
};

struct DdiCmdCreateDevice {
    DdiCmdRecord hdr;
    uint32_t adapter;
    const GrDdiCallbacks* callbacks;  // constant for the whole process
};

// One word of payload.
struct DdiCmdFlag {
    DdiCmdRecord hdr;
    uint32_t value;
};
using DdiCmdPerfHud = DdiCmdFlag;     // value: 1 on, 0 off
using DdiCmdPresent = DdiCmdFlag;     // value: nonzero = do not show this frame
using DdiCmdApplyState = DdiCmdFlag;  // value: the device's dirty bits

// Writes read-back pixels into the destination: (destination bits, destination format,
// destination {width, height}, source pixels, source format, source {width, height},
// source row pitch).
using GrDdiReadPixelsFn = void (*)(void* destBits, uint32_t destFormat, const uint32_t* destDims,
                                   const void* pixels, uint32_t pixelFormat, const uint32_t* pixelDims,
                                   uint32_t pitch);
struct DdiCmdReadPixels {
    DdiCmdRecord hdr;
    GrDdiReadPixelsFn convert;
    uint32_t format;    // destination format
    uint32_t dims[2];   // destination width, height (passed to convert by address)
    void* bits;         // destination
};

struct DdiCmdSetRenderTarget {
    DdiCmdRecord hdr;
    uint32_t colorId;  // DDI_INVALID_ID: the back buffer
    uint32_t depthId;  // DDI_INVALID_ID: none
    uint32_t useDepthBuffer;
};

struct DdiCmdSetViewport {
    DdiCmdRecord hdr;
    float x0, y0, x1, y1;
    uint32_t inFrame;
};

struct DdiCmdDrawBatch {
    DdiCmdRecord hdr;
    uint32_t ambient;  // ARGB
    uint32_t bytes;    // the whole batch, this header and its runs
};

struct DdiCmdBatchCollage {
    DdiCmdRecord hdr;
    uint32_t collageId;  // DDI_TYPE_COLLAGE
    float depth;         // nearest depth of the collage in this batch
};

// A submodel's shader parameter, sorted by key.
struct GrDdiParam {
    uint32_t key;
    float value[4];
};

// Material flag that halves the draw colour.
inline constexpr uint32_t DDI_DRAW_HALF_COLOR = 0x2000;

struct DdiCmdBatchDraw {  // DDI_CMD_BATCH_DRAW_DYNASET, DDI_CMD_BATCH_DRAW_GEOSET
    DdiCmdRecord hdr;
    uint32_t modelId;
    uint32_t submodel;
    uint32_t geometryId;     // dynaset or geoset id
    uint32_t frustumId;
    uint32_t materialFlags;
    uint32_t color;          // with DDI_DRAW_HALF_COLOR already (color >> 1) & 0x7F7F7F7F
    uint32_t sequence;       // equal numbers form a run a consumer may regroup
    uint32_t lightSet;       // bit per light slot
    const GrDdiParam* params;
    uint32_t paramCount;
};

struct DdiCmdBatchMaterial {
    DdiCmdRecord hdr;
    uint32_t materialId;  // DDI_TYPE_MATERIAL
    uint32_t stateFlags;  // 0x80000: lit
};

struct DdiCmdGetAdapterInfo {
    DdiCmdRecord hdr;
    uint32_t adapter;
    uint32_t nameCapacity;  // characters
    char16_t* name;         // out, or null
    uint32_t* caps;         // out, or null
    uint32_t* value;        // out, or null: a second value of the back end's choosing
};

struct DdiCmdGetDisplayMode {
    DdiCmdRecord hdr;
    uint32_t adapter;
    uint32_t mode;
    uint32_t* width;
    uint32_t* height;
    uint32_t* colorBits;
    uint32_t* refreshRate;
};

struct DdiCmdRelease {
    DdiCmdRecord hdr;
    uint32_t type;
    uint32_t id;
};

struct DdiCmdSetLight {
    DdiCmdRecord hdr;
    uint32_t slot;      // 0..31
    uint32_t data[12];  // as the light module keeps them
};

struct DdiCmdPerfGraph {
    DdiCmdRecord hdr;
    uint32_t graphId;
    const float* values;  // one per series; owned by the graph
};

struct DdiCmdPrepareMaterial {
    DdiCmdRecord hdr;
    uint32_t materialId;
};

struct DdiCmdPreload {
    DdiCmdRecord hdr;
    uint32_t count;  // count words follow: bit b of word w marks texture id 32 w + b
};
inline uint32_t* DdiCmdPreloadWords(DdiCmdPreload* rec) {
    return &rec->count + 1;
}
inline const uint32_t* DdiCmdPreloadWords(const DdiCmdPreload* rec) {
    return &rec->count + 1;
}

struct DdiCmdUpdateTexture {
    DdiCmdRecord hdr;
    uint32_t textureId;
    uint32_t left, top, right, bottom;  // as the caller gave them
};

// Address fields land on 8-byte boundaries of 8-aligned records.
static_assert(offsetof(DdiCmdCreateDevice, callbacks) % 8 == 0);
static_assert(offsetof(DdiCmdReadPixels, convert) % 8 == 0 && offsetof(DdiCmdReadPixels, bits) % 8 == 0);
static_assert(offsetof(DdiCmdBatchDraw, params) % 8 == 0);
static_assert(offsetof(DdiCmdGetAdapterInfo, name) % 8 == 0);
static_assert(offsetof(DdiCmdGetDisplayMode, width) % 8 == 0);
static_assert(offsetof(DdiCmdPerfGraph, values) % 8 == 0);
static_assert(sizeof(DdiCmdSetClipPlanes) == 16 && sizeof(DdiCmdPreload) == 12);

// The byte size a record of n payload bytes after its fields takes in a queue.
constexpr uint32_t DdiCmdSize(size_t bytes) {
    return static_cast<uint32_t>((bytes + DDI_RECORD_ALIGN - 1) & ~size_t{DDI_RECORD_ALIGN - 1});
}

// ---- The callback table ----
// Back ends ask the front end everything through this table, which the front end hands
// over with DDI_CMD_CREATE_DEVICE (GrDdiGetCallbacks). It is constant and lives for the
// whole process. Slots take DDI ids (device slots the device index) and run on the
// device thread inside a flush; a slot's owning module fills it.
struct GrDdiCallbacks {
    // 0: layer count and texture ids of a texture collage (materials).
    void (*IGrIdObjectQuery)(uint32_t collageId, uint32_t* count, const uint32_t** textureIds);
    // 1: does nothing.
    void (*NoOperation)();
    // 2: the device's shader constants, four floats each.
    void (*IGrDeviceGetConstants)(uint32_t device, uint32_t* count, const float** values);
    // 3: a metric of the current mode; false (value untouched) when it has no value.
    bool (*IGrDeviceGetMetric)(uint32_t device, uint32_t metric, int32_t* value);
    // 4: the current mode; false (mode untouched) while none is selected.
    bool (*IGrDeviceGetMode)(uint32_t device, uint32_t* mode);
    // 5: the window-state word.
    uint32_t (*IGrDeviceGetState)(uint32_t device);
    // 6: the title, "Untitled" when none.
    const char* (*IGrDeviceGetTitle)(uint32_t device);
    // 7: stores what the back end obtained; with mark, in the current mode, marks it dirty.
    void (*IGrDeviceSetMetric)(uint32_t device, uint32_t mode, uint32_t metric, int32_t value, bool mark);
    // 8: makes a mode current when it differs; with markAll, all state becomes dirty.
    void (*IGrDeviceSetModeIndex)(uint32_t device, uint32_t mode, bool markAll);
    // 9: the back end reset its device: reset count + 1, the next present is skipped.
    void (*IGrDeviceNotifyReset)(uint32_t device);
    // 10-13: dynasets.
    uint32_t (*IGrDynasetGetFvf)(uint32_t dynasetId);
    uint32_t (*IGrDynasetGetIndexCount)(uint32_t dynasetId);
    uint32_t (*IGrDynasetGetVertexCount)(uint32_t dynasetId);
    void (*IGrDynasetOutputVertices)(uint32_t vertexCount, void* vertexDest, uint32_t vertexFvf,
                                     uint32_t indexCount, uint16_t* indexDest, uint32_t dynasetId,
                                     uint32_t frustumId, const GrMatrix* transform, uint32_t* outTransformed,
                                     uint32_t drawFlags);
    // 14, 15: vertex formats. 14: per vertex, the distance of its position to a plane (of
    // planeCount planes of four floats: by the vertex's group when the format has groups).
    void (*IGrFvfCalcPlaneDistances)(float* out, const void* vertices, uint32_t fvf, uint32_t count,
                                     const float* planes, uint32_t planeCount);
    void (*IGrFvfConvert)(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, uint32_t count,
                          const GrMatrix* matrices);
    // 16, 17: geosets.
    void (*IGrGeosetGetIndices)(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices,
                                uint32_t* activeVertexCount);
    void (*IGrGeosetGetVertices)(uint32_t geosetId, uint32_t* vertexCount, const void** vertices, uint32_t* fvf);
    // 18: the back end now holds a resource for (type, id) on this device.
    void (*IGrIdMarkHeld)(uint32_t device, uint32_t type, uint32_t id);
    // 19: a model's owner tag.
    uint32_t (*IGrModelGetValue)(uint32_t modelId);
    // 20-22: performance counters and graphs.
    void (*GrPerfAddCounter)(uint32_t counter, uint32_t amount);
    void (*IGrPerfGraphGetInfo)(uint32_t graphId, const char16_t** title, uint32_t* seriesCount,
                                const char16_t* const** seriesNames, const uint32_t** seriesColors, float* range,
                                uint32_t* toggleCount, const char16_t* const** toggleNames, uint32_t* toggleBits);
    void (*IGrPerfGraphSetToggles)(uint32_t graphId, uint32_t bits);
    // 23-29: materials, shader constants and material programs.
    bool (*IGrMatGetPassData)(uint32_t materialId, uint32_t pass, uint32_t* stageCount, void* stages,
                              uint32_t* stateFlags, uint32_t* targetMask, uint32_t* lastPass);
    uint32_t (*GrMatConstRegisterCount)(const char* name, uint32_t registerCount);
    const char* (*IGrMatConstGetName)(uint32_t index);
    const void* (*IGrMatGetBinaryChunk)(uint32_t materialId, uint32_t tag, uint32_t* stateFlags,
                                        uint32_t* targetMask, uint32_t* transformCount, const uint32_t** transformMap);
    void (*IGrMatPixelProgramGetData)(uint32_t programId, uint32_t* bytes, const void** data, uint32_t* constantCount,
                                      const char* const** constantNames);
    void (*IGrMatVertexProgramGetData)(uint32_t programId, uint32_t* bytes, const void** data,
                                       uint32_t* constantCount, const char* const** constantNames);
    bool (*IGrMatIsBinary)(uint32_t materialId);
    // 30-37: textures.
    void (*IGrTextureCallback)(uint32_t textureId);
    void (*DdiTextureBlt)(uint32_t textureId, void* dest, uint32_t destFormat, uint32_t destPitch, uint32_t level);
    void (*DdiTextureBltRect)(uint32_t textureId, void* const* destLevels, uint32_t destFormat,
                              const uint32_t* destPos, const uint32_t* destDims, const uint32_t* destPitches,
                              const uint32_t* sourceRect, uint32_t levels);
    void (*DdiTextureCubeBlt)(uint32_t textureId, uint32_t face, void* dest, uint32_t destFormat, uint32_t destPitch,
                              uint32_t level);
    void (*IGrTextureQuery)(uint32_t textureId, uint32_t* dims, uint32_t* levels, uint32_t* flags);
    bool (*IGrTextureGetDdiFormat)(uint32_t textureId, uint32_t attempt, uint32_t* format, uint32_t* bitCount);
    uint32_t (*IGrTextureGetTypeById)(uint32_t textureId);
    bool (*IGrTextureIdIsPresent)(uint32_t textureId);
    // 38-43: transforms.
    void (*IGrTransGetFrustumMatrices)(uint32_t frustumId, float* view, float* projection, float* eye);
    void (*IGrTransGetFrustumModelTransforms)(uint32_t frustumId, uint32_t modelId, uint32_t submodel,
                                              const float** buffer);
    void (*IGrTransGetModelTransform)(uint32_t modelId, uint32_t submodel, const GrMatrix** first);
    void (*IGrTransGetSubmodelPalette4x4)(uint32_t modelId, uint32_t submodel, uint32_t* count,
                                          const float** buffer);
    void (*IGrTransGetModelPalette2x2)(uint32_t modelId, uint32_t count, const uint32_t* indices,
                                       const float** buffer);
    void (*IGrTransGetModelPalette4x4)(uint32_t modelId, uint32_t count, const uint32_t* indices, bool fullFlags,
                                       const float** buffer);
};
static_assert(sizeof(GrDdiCallbacks) == 44 * sizeof(void*));

// The process's callback table.
const GrDdiCallbacks* GrDdiGetCallbacks();

// The null interface's entry: 7 for every buffer, reading nothing.
int32_t GrNullDdiEntry(uint32_t deviceIndex, uint32_t byteCount, const void* buffer);
