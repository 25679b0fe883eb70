// The draw benchmarks' command stream: a scripted renderer core (16 one-triangle geosets,
// a one-stage texture material, identity transforms) and one batch of 1,000 geoset draws,
// the same for every device back end measured.
#pragma once

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatFlags.h"

#include <cstring>
#include <vector>

namespace IBenchDraw {

constexpr uint32_t kDraws = 1000;
inline uint32_t s_drawCalls;  // draw calls the back end counted

// A triangle of position and one texture coordinate set.
constexpr uint32_t kFvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
// Each row holds three position floats, then two texture coordinates, matching kFvf; change them
// together.
constexpr float kVertices[3][5] = {{-0.5f, -0.5f, 0.5f, 0, 0}, {0.5f, -0.5f, 0.5f, 1, 0}, {0, 0.5f, 0.5f, 0, 1}};
constexpr uint16_t kIndices[3] = {0, 1, 2};
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr uint32_t kNoTextures[1] = {0};

inline bool Metric(uint32_t, uint32_t metric, int32_t* value) {
    if (metric == 10 || metric == 11) {
        *value = 64;
        return true;
    }
    return false;
}
inline bool Mode(uint32_t, uint32_t* mode) {
    *mode = 2;
    return true;
}
inline uint32_t State(uint32_t) { return 0; }
inline const char* Title(uint32_t) { return "bench"; }
inline void SetMetric(uint32_t, uint32_t, uint32_t, int32_t, bool) {}
inline void SetModeIndex(uint32_t, uint32_t, bool) {}
inline void Vertices(uint32_t, uint32_t* count, const void** vertices, uint32_t* fvf) {
    *count = 3;
    *vertices = kVertices;
    *fvf = kFvf;
}
inline void Indices(uint32_t, uint32_t* count, const uint16_t** indices, uint32_t* active) {
    *count = 3;
    *indices = kIndices;
    *active = 3;
}
inline void Held(uint32_t, uint32_t, uint32_t) {}
inline void Counter(uint32_t counter, uint32_t amount) {
    // Only counter 2 feeds s_drawCalls, and nothing here resets it, so the total grows from one
    // run to the next.
    if (counter == 2)
        s_drawCalls += amount;
}
inline bool PassData(uint32_t, uint32_t pass, uint32_t* stageCount, void* stages, uint32_t* flags, uint32_t* mask,
              uint32_t* last) {
    const GrMatStage records[2] = {{0x3 | 0x400 | 0x800, 13, 13, 0, 0, 0, -1, -1, -1}, {0, 0, 24, 0, -1, -1, -1, -1, -1}};
    *flags = 0;
    *mask = 0;
    // On entry stageCount[pass] is the room in stages, and both records must fit; on success it
    // becomes the number written. The pass test comes first, so only index 0 is ever read. A
    // refusal leaves stages and last untouched.
    if (pass != 0 || stageCount[pass] < 2)
        return false;
    memcpy(stages, records, sizeof records);
    stageCount[pass] = 2;
    *last = 1;
    return true;
}
inline bool NotBinary(uint32_t) { return false; }
inline void TextureSet(uint32_t, uint32_t* count, const uint32_t** ids) {
    *count = 0;
    *ids = kNoTextures;
}
inline void Frustum(uint32_t, float* view, float* projection, float* eye) {
    // Identity matrices here and in Palette leave the triangle's x and y as they are, between -0.5
    // and 0.5.
    memcpy(view, kIdentity, sizeof kIdentity);
    memcpy(projection, kIdentity, sizeof kIdentity);
    eye[0] = eye[1] = eye[2] = 0;
}
inline void Palette(uint32_t, uint32_t, uint32_t* count, const float** buffer) {
    *count = 1;
    *buffer = kIdentity;
}

inline GrDdiCallbacks MakeTable() {
    // Entries not assigned below stay null, so a back end that needs another callback must have it
    // added here.
    GrDdiCallbacks t{};
    t.IGrDeviceGetMetric = Metric;
    t.IGrDeviceGetMode = Mode;
    t.IGrDeviceGetState = State;
    t.IGrDeviceGetTitle = Title;
    t.IGrDeviceSetMetric = SetMetric;
    t.IGrDeviceSetModeIndex = SetModeIndex;
    t.IGrGeosetGetVertices = Vertices;
    t.IGrGeosetGetIndices = Indices;
    t.IGrFvfConvert = IGrFvfConvert;
    t.IGrIdMarkHeld = Held;
    t.GrPerfAddCounter = Counter;
    t.IGrMatGetPassData = PassData;
    t.IGrMatIsBinary = NotBinary;
    t.IGrIdObjectQuery = TextureSet;
    t.IGrTransGetFrustumMatrices = Frustum;
    t.IGrTransGetSubmodelPalette4x4 = Palette;
    return t;
}
inline const GrDdiCallbacks s_table = MakeTable();

// 8-aligned command bytes.
struct Commands {
    std::vector<uint64_t> words;
    size_t bytes = 0;
    // Appends a zeroed record with its header filled in. The resize may move the buffer, so the
    // returned pointer holds only until the next Add. Words round up, so 20 bytes take (20 + 7) /
    // 8 = 3, while bytes keeps the exact length for Run.
    template <class T>
    T* Add(uint32_t cmd) {
        uint32_t size = DdiCmdSize(sizeof(T));
        size_t at = bytes;
        bytes += size;
        words.resize((bytes + 7) / 8);
        auto* rec = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(words.data()) + at);
        memset(rec, 0, size);
        rec->hdr.size = size;
        rec->hdr.cmd = cmd;
        return rec;
    }
    int32_t Run(GrDdiEntry entry, uint32_t device) { return entry(device, static_cast<uint32_t>(bytes), words.data()); }
};

// One batch of kDraws geoset draws of material 1 over 16 geosets, one frustum.
inline Commands MakeBatch() {
    Commands cmds;
    cmds.Add<DdiCmdDrawBatch>(DDI_CMD_DRAW_BATCH);
    auto* material = cmds.Add<DdiCmdBatchMaterial>(DDI_CMD_BATCH_MATERIAL);
    material->materialId = 1;
    cmds.Add<DdiCmdBatchCollage>(DDI_CMD_BATCH_COLLAGE)->collageId = 1;
    for (uint32_t i = 0; i < kDraws; ++i) {
        auto* draw = cmds.Add<DdiCmdBatchDraw>(DDI_CMD_BATCH_DRAW_GEOSET);
        draw->modelId = i;
        // Ids cycle through 1 to 16: i = 15 gives 16, and i = 16 gives 1 again.
        draw->geometryId = 1 + i % 16;
        draw->frustumId = 1;
        // The draw number in the low bits gives every draw its own colour; the last, i = 999, gets
        // 0xFF0003E7.
        draw->color = 0xFF000000 | i;
        draw->sequence = 1;
    }
    // The batch length is known only now and includes the batch header. The header is found again
    // at offset 0 because later Adds may have moved the buffer. Its hdr.size still covers the
    // header alone, which is how BenchCountingEntry finds the first inner record.
    reinterpret_cast<DdiCmdDrawBatch*>(cmds.words.data())->bytes = static_cast<uint32_t>(cmds.bytes);
    return cmds;
}

}  // namespace IBenchDraw
