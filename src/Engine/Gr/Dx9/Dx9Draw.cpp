// Draw batches: the batch's geoset and dynaset draws become a list of items, regrouped by
// vertex format inside each layer, then drawn pass by pass over each run of one material
// with the per-draw state (textures, lights, vertex program, colour writes, texture
// factor, fog, multisampling, depth, transforms, constants) sent only where it changed.
#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Int.h"
#include "Engine/Gr/Dx9/DxShared.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrPerf.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Indices into builtinConstRegs, which maps each built-in constant to registers of the bound
// vertex shader. The light and texture transform entries start runs of eight: C_DIR_DIR + 2 = 17
// is the direction of the third directional light, and the next run starts at 23.
enum : uint32_t {
    C_PROJECTION = 0, C_VIEW = 1, C_VIEWPROJ = 2, C_WORLD = 3, C_WORLDVIEW = 4, C_WORLDVIEWPROJ = 5, C_AMBIENT = 6,
    C_DIR_DIFFUSE = 7, C_DIR_DIR = 15, C_PT_DIFFUSE = 23, C_PT_POS = 31, C_TEXTRANS = 39, C_CAMERA = 47,
    C_MODEL_COLOR = 48, C_TIME = 49, C_HAZE_COLOR = 50, C_HAZE_HEIGHT = 51, C_HAZE_PARAMS = 52, C_BONES = 53,
};

// Shader flags of DDI_CMD_BATCH_MATERIAL, draw flags of a draw record, pass flags.
enum : uint32_t {
    // SHADER_DEPTH_WRITE_OFF covers three bits, 0x800000, 0x1000000 and 0x2000000; SetDepth treats
    // one of them as enough.
    SHADER_NO_DEPTH_TEST = 0x80, SHADER_NO_DEPTH_WRITE = 0x100, SHADER_FACTOR_IS_COLOR = 0x20000,
    SHADER_FACTOR_ZERO = 0x40000, SHADER_LIT = 0x80000, SHADER_DEPTH_WRITE_UNSORTED = 0x400000,
    SHADER_DEPTH_WRITE_OFF = 0x3800000, SHADER_DEPTH_WRITE_RULE = 0x4000000, SHADER_DEPTH_BIAS = 0x40000000,
    DRAW_DEPTH_EQUAL = 0x4, DRAW_DEPTH_LESSEQUAL = 0x40, DRAW_NO_FOG = 0x100, DRAW_NO_MULTISAMPLE = 0x200,
    DRAW_NO_DIRECTIONAL = 0x1000,
    PASS_DEPTH_LESSEQUAL = 0x10, PASS_NO_DEPTH_TEST = 0x20, PASS_NO_DEPTH_WRITE = 0x40, PASS_BUMP = 0x400,
    PASS_TEXTURE_TRANSFORMS = 0x800,
};

constexpr uint64_t kTimePeriod = 288000000000;  // 8 hours of 100 ns units

// One draw with the records that were in force for it. The record pointers refer into the batch,
// so an item must not be used after its batch. A null vertex marks an item to skip, a null index a
// draw without indices, and next is an index into s_items, or -1 at the end.
struct DrawItem {
    const DdiCmdBatchDraw* draw;
    const DdiCmdBatchCollage* textures;
    const DdiCmdBatchMaterial* shader;
    uint32_t transformed;  // software-skinned or world-space output
    DxBufferAlloc* vertex;
    DxBufferAlloc* index;
    uint32_t fvf;
    uint32_t vertexCount;
    int32_t next;
};

// Process-wide, rebuilt by every batch.
std::vector<DrawItem> s_items;
// Runs parallel to s_items: entry i of both lists describes the same draw.
std::vector<DxDrawItem> s_order;
// Index of the first item to draw, or -1 when the batch has none.
int32_t s_firstItem = -1;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// An item's vertex and index data (none when they could not be had: the item is skipped).
uint32_t PrepareItem(void* arg, uint32_t index, const DxDrawItem& order) {
    auto* context = static_cast<Dx9Context*>(arg);
    ASSERTMSG(order.shader, "shader");
    // BuildItems copies links between the two lists by index, so items must arrive in order with
    // none left out.
    ASSERTMSG(index == s_items.size(), "index == s_items.Count()");
    // Starts as an item without buffers. If the build below fails, just the vertex format is
    // filled in, so the item still takes its place in the grouping and WalkItems passes over it.
    DrawItem item{order.draw, order.textures, order.shader, 0, nullptr, nullptr, 0, 0, -1};
    if (order.draw->hdr.cmd == DDI_CMD_BATCH_DRAW_GEOSET) {
        Dx9GeosetDraw out;
        if (Dx9BufferBuildGeoset(context, order.shader->stateFlags, order.draw, &out))
            item = DrawItem{order.draw, order.textures, order.shader, out.softwareSkinned, out.vertex, out.index,
                            out.fvf, out.vertexCount, -1};
        else
            item.fvf = out.fvf;
    } else {
        Dx9DynasetDraw out;
        if (Dx9BufferBuildDynaset(context, order.draw, &out))
            item = DrawItem{order.draw, order.textures, order.shader, out.transformed, out.vertex, out.index,
                            out.fvf, out.vertexCount, -1};
        else
            item.fvf = out.fvf;
    }
    s_items.push_back(item);
    return item.fvf;
}

void BuildItems(Dx9Context* context, const DdiCmdDrawBatch* batch) {
    s_items.clear();
    // True only before the first reservation, as clear keeps the capacity; later batches reuse the
    // storage.
    if (s_items.capacity() == 0) {
        s_items.reserve(256);
        s_order.reserve(256);
    }
    // Calls PrepareItem for the draws and links s_order into drawing order. The links are copied
    // over afterwards, when the collection is complete.
    s_firstItem = DxDrawCollect(batch, &s_order, PrepareItem, context);
    for (size_t i = 0; i < s_items.size(); ++i)
        s_items[i].next = s_order[i].next;
}

// A built-in vector constant of the bound vertex shader.
void SetVec(Dx9Context* context, uint32_t id, const float* v) {
    // -1 means the bound shader does not use this constant. Otherwise the low 16 bits hold its
    // register.
    const int32_t word = context->builtinConstRegs[id];
    if (word != -1)
        Dx9SetVertexConstants(context, static_cast<uint32_t>(word) & 0xFFFF, v, 1);
}

void SetVec(Dx9Context* context, uint32_t id, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    SetVec(context, id, v);
}

// A built-in matrix constant: the transpose of m (column-major registers) over the rows
// the shader reads.
void SetMatrix(Dx9Context* context, uint32_t id, const float* m) {
    const int32_t word = context->builtinConstRegs[id];
    if (word == -1)
        return;
    // Works on a copy, as the transpose is done in place and callers go on using m.
    float t[16];
    std::memcpy(t, m, sizeof t);
    DxMatrixTranspose4(t);
    const auto w = static_cast<uint32_t>(word);
    // The high 16 bits give the number of rows: 0x00040008 writes four registers from register 8.
    // A shader that reads three rows gets three, so the register after them is not overwritten.
    Dx9SetVertexConstants(context, w & 0xFFFF, t, std::min<uint32_t>(w >> 16, 4));
}

// Splits a packed colour into red, green, blue and alpha from 0 to 1. The scale is 1/255, so
// 0x80FF0000 becomes 1, 0, 0 and about 0.502.
void ColorOf(uint32_t argb, float out[4]) {
    constexpr float kScale = 0.003921568859368563f;
    out[0] = static_cast<float>((argb >> 16) & 0xFF) * kScale;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) * kScale;
    out[2] = static_cast<float>(argb & 0xFF) * kScale;
    out[3] = static_cast<float>(argb >> 24) * kScale;
}

// Sets a render state when its shadow differs.
void SetShadowed(Dx9Context* context, int64_t* shadow, uint32_t state, uint32_t value) {
    // The shadow is 64 bits wide so that -1 can stand for an unknown state: it equals no 32-bit
    // value, not even 0xFFFFFFFF, and so forces the first call through.
    if (*shadow == int64_t{value})
        return;
    DX9_CHECK(D3d9DeviceSetRenderState(context->device, state, value));
    *shadow = value;
}

void BindTextures(Dx9Context* context, const DrawItem& item, const Dx9PassInfo& info) {
    uint32_t layerCount = 0;
    const uint32_t* layers = nullptr;
    const GrDdiCallbacks& cb = Dx9Callbacks();
    const uint32_t texturesId = item.textures ? item.textures->collageId : DDI_INVALID_ID;
    // Without a textures record or the callback, layerCount stays 0, and a stage that asks for a
    // layer takes the error path below.
    if (texturesId != DDI_INVALID_ID && cb.IGrIdObjectQuery)
        cb.IGrIdObjectQuery(texturesId, &layerCount, &layers);
    uint32_t ids[SHADER_MAX_STAGES];
    const uint32_t count = std::min<uint32_t>(info.stageCount, SHADER_MAX_STAGES);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t layer = info.stageLayers[i];
        // The pass leaves this stage empty on purpose, so nothing is logged.
        if (layer == DDI_INVALID_ID) {
            ids[i] = DDI_INVALID_ID;
            continue;
        }
        if (layer >= layerCount) {
            // Layers come from material files: one the textures record lacks samples
            // nothing instead of stopping the program.
            LogMsgAnsi(LOG_TYPE_ERROR, "Texture layer %u of material %u beyond the %u layers of its textures", layer,
                       item.shader->materialId, layerCount);
            ids[i] = DDI_INVALID_ID;
            continue;
        }
        ids[i] = layers[layer];
    }
    Dx9TexBind(context, count, ids, item.textures ? item.textures->depth : 0.0f);
    // DrawItemWithPass compares against this id to avoid binding the same textures again.
    context->drawState.texturesId = texturesId;
}

void GatherLights(Dx9Context* context, const DrawItem& item, uint32_t shaderFlags) {
    Dx9DrawState& ds = context->drawState;
    // Cleared before the early return, so an unlit draw cannot inherit the lights of the one
    // before.
    ds.dirCount = ds.omniCount = 0;
    std::fill(std::begin(ds.ambient), std::end(ds.ambient), 0.0f);
    // Vertices that carry their own diffuse colour are treated like an unlit material: no lights
    // and zero ambient.
    if (!(shaderFlags & SHADER_LIT) || (item.fvf & D3DFVF_DIFFUSE))
        return;
    const bool noDirectional = (item.draw->materialFlags & DRAW_NO_DIRECTIONAL) != 0;
    for (uint32_t mask = item.draw->lightSet; mask;) {
        // Takes the highest set bit first: a mask of 0b1010 yields light 3, then light 1. When
        // more than eight lights of a kind are set, the lowest-numbered ones are dropped.
        const auto bit = static_cast<uint32_t>(31 - std::countl_zero(mask));
        mask &= ~(1u << bit);
        const Dx9Light& light = context->lights[bit];
        ASSERTMSG(light.type == GR_LIGHT_DIRECTIONAL || light.type == GR_LIGHT_OMNI,
                  "(light.type == GR_LIGHT_DIRECTIONAL) || (light.type == GR_LIGHT_OMNI)");
        // Ambient is summed before the limits below, so a light that is dropped, or a directional
        // one the draw excludes, still adds its ambient part.
        for (int c = 0; c < 4; ++c)
            ds.ambient[c] += light.ambient[c];
        if (light.type == GR_LIGHT_DIRECTIONAL) {
            if (ds.dirCount < 8 && !noDirectional)
                ds.dirLights[ds.dirCount++] = bit;
        } else if (ds.omniCount < 8) {
            ds.omniLights[ds.omniCount++] = bit;
        }
    }
}

void SetLightConstants(Dx9Context* context) {
    const Dx9DrawState& ds = context->drawState;
    SetVec(context, C_AMBIENT, ds.ambient);
    for (uint32_t j = 0; j < ds.dirCount; ++j) {
        ASSERTMSG(ds.dirLights[j] < std::size(context->lights), "lightIndex < arrsize(context->lights)");
        const Dx9Light& light = context->lights[ds.dirLights[j]];
        // For a directional light the position field supplies the direction, and w = 0 marks it as
        // a vector.
        SetVec(context, C_DIR_DIR + j, light.position[0], light.position[1], light.position[2], 0.0f);
        SetVec(context, C_DIR_DIFFUSE + j, light.diffuse);
    }
    for (uint32_t j = 0; j < ds.omniCount; ++j) {
        const Dx9Light& light = context->lights[ds.omniLights[j]];
        // The fourth component carries range / 32 here and the plain range in the diffuse
        // constant: a range of 64 gives 2 and 64.
        SetVec(context, C_PT_POS + j, light.position[0], light.position[1], light.position[2], light.range / 32.0f);
        SetVec(context, C_PT_DIFFUSE + j, light.diffuse[0], light.diffuse[1], light.diffuse[2], light.range);
    }
    // Registers keep their values between draws, so without a directional light the first slot is
    // zeroed; otherwise a shader reading it would see an earlier draw's light.
    if (!ds.dirCount) {
        SetVec(context, C_DIR_DIR, 0, 0, 0, 0);
        SetVec(context, C_DIR_DIFFUSE, 0, 0, 0, 0);
    }
}

// Derives compare function, write, test and bias from the material, draw and pass flags, then
// sends those that differ from their shadows. Later tests override earlier ones, so their order
// matters.
void SetDepth(Dx9Context* context, uint32_t pass, uint32_t shaderFlags, uint32_t drawFlags, uint32_t passFlags) {
    Dx9DrawState& ds = context->drawState;
    // These defaults hold when the target has depth disabled: everything passes and nothing is
    // written.
    uint32_t func = D3DCMP_ALWAYS;
    bool write = false;
    if (!context->depthDisabled) {
        // The first pass lays down depth with less-or-equal; later passes use equal, so they touch
        // only the pixels that pass left visible, unless a flag asks for less-or-equal again.
        func = (pass == 0 || (passFlags & PASS_DEPTH_LESSEQUAL) || (drawFlags & DRAW_DEPTH_LESSEQUAL))
                   ? D3DCMP_LESSEQUAL
                   : D3DCMP_EQUAL;
        // The off bits are checked before the rule. Under the rule, depth is written only if the
        // material has SHADER_DEPTH_WRITE_UNSORTED and the draw has no sort bits.
        if (shaderFlags & SHADER_DEPTH_WRITE_OFF)
            write = false;
        else if (shaderFlags & SHADER_DEPTH_WRITE_RULE)
            write = (shaderFlags & SHADER_DEPTH_WRITE_UNSORTED) && !(drawFlags & DX9_SORT_MASK);
        else
            write = true;
    }
    if ((shaderFlags & SHADER_NO_DEPTH_WRITE) || (passFlags & PASS_NO_DEPTH_WRITE))
        write = false;
    if (drawFlags & DRAW_DEPTH_EQUAL)
        func = D3DCMP_EQUAL;
    // In Direct3D 9, switching the test off also stops depth writes, whatever the write state
    // says.
    const bool test = !((shaderFlags & SHADER_NO_DEPTH_TEST) || (passFlags & PASS_NO_DEPTH_TEST));
    SetShadowed(context, &ds.depthFunc, D3DRS_ZFUNC, func);
    SetShadowed(context, &ds.depthWrite, D3DRS_ZWRITEENABLE, write ? 1 : 0);
    SetShadowed(context, &ds.depthEnable, D3DRS_ZENABLE, test ? 1 : 0);
    // Each later pass moves slightly nearer to the viewer: pass 1 gets -1/65535, about -0.0000153,
    // and pass 2 twice that. The state takes the float's bit pattern, hence the bit_cast.
    const float bias = (pass != 0 && (shaderFlags & SHADER_DEPTH_BIAS)) ? -(static_cast<float>(pass) / 65535.0f) : 0.0f;
    SetShadowed(context, &ds.depthBias, D3DRS_DEPTHBIAS, std::bit_cast<uint32_t>(bias));
}

void SetTransforms(Dx9Context* context, const DrawItem& item) {
    Dx9DrawState& ds = context->drawState;
    const GrDdiCallbacks& cb = Dx9Callbacks();
    const DdiCmdBatchDraw* draw = item.draw;
    // Matrices are fetched only when the frustum changes. Dx9DrawBatch invalidates the id at its
    // end, so a new batch always fetches them again.
    if (draw->frustumId != ds.frustumId) {
        ds.frustumId = draw->frustumId;
        // The identities stay in force if the callback is absent.
        std::memcpy(ds.view, kIdentity, sizeof kIdentity);
        std::memcpy(ds.projection, kIdentity, sizeof kIdentity);
        float eye[3] = {};
        if (cb.IGrTransGetFrustumMatrices)
            cb.IGrTransGetFrustumMatrices(draw->frustumId, ds.view, ds.projection, eye);
        ds.camera[0] = eye[0];
        ds.camera[1] = eye[1];
        ds.camera[2] = eye[2];
        ds.camera[3] = 1.0f;
        const bool emulate = context->clipPlanes && (context->adapterInfo.compatFlags & COMPAT_NO_USER_CLIP_PLANES);
        float inverseT[16];
        // Computed before the emulation below alters the projection. Matrices multiply row vectors
        // from the right, so planes need the inverse transpose. Without clip planes the array
        // stays unset, and both uses below depend on there being some.
        if (context->clipPlanes) {
            GlMatrixMultiply(inverseT, ds.view, ds.projection);
            GlMatrixInverse(inverseT);
            DxMatrixTranspose4(inverseT);
        }
        if (emulate) {
            // Without user clip planes the one plane becomes the projection's near plane.
            ASSERTMSG(context->clipPlanes == 1, "context->clipPlanes == 1");
            const float* plane = context->clipPlaneArray.data();
            float m[16];
            std::memcpy(m, kIdentity, sizeof m);
            // Replaces the third column of an identity with the plane in clip space, so the new z
            // is the distance term of a point to the plane. Direct3D cuts away z below 0, which
            // removes the plane's negative side.
            for (int j = 0; j < 4; ++j)
                m[4 * j + 2] = plane[0] * inverseT[j] + plane[1] * inverseT[4 + j] + plane[2] * inverseT[8 + j] +
                               plane[3] * inverseT[12 + j];
            GlMatrixMultiply(ds.projection, ds.projection, m);
        }
        // Comes after the emulation so that the combined matrix includes the clip plane.
        GlMatrixMultiply(ds.viewProj, ds.view, ds.projection);
        // Skipped when the device already holds the planes transformed for this frustum.
        if (context->clipPlanes && !emulate && context->clipFrustumId != draw->frustumId)
            Dx9DevSetClipTransform(context, inverseT, draw->frustumId);
    }
    // Sent for every draw, even with an unchanged frustum, because another vertex shader may keep
    // these constants in other registers.
    SetMatrix(context, C_VIEW, ds.view);
    SetMatrix(context, C_PROJECTION, ds.projection);
    SetMatrix(context, C_VIEWPROJ, ds.viewProj);

    float world[16];
    std::memcpy(world, kIdentity, sizeof world);
    // Vertices transformed on the processor are already in world space, so their world matrix
    // stays the identity.
    if (!item.transformed && cb.IGrTransGetSubmodelPalette4x4) {
        uint32_t count = 0;
        const float* palette = nullptr;
        cb.IGrTransGetSubmodelPalette4x4(draw->modelId, draw->submodel, &count, &palette);
        ASSERTMSG(count, "groupCount");
        // The first matrix of the palette doubles as the world matrix, so the palette must not be
        // empty.
        std::memcpy(world, palette, sizeof world);
        const int32_t word = context->builtinConstRegs[C_BONES];
        if (word != -1) {
            // Static so that its storage is reused from draw to draw, which also means this
            // function must not run on two threads at once.
            static std::vector<float> s_bones;
            DxBoneRows(palette, count, &s_bones);
            const auto w = static_cast<uint32_t>(word);
            // A bone takes three registers: 20 bones make 60, cut down to the number the shader
            // has room for.
            Dx9SetVertexConstants(context, w & 0xFFFF, s_bones.data(), std::min(w >> 16, count * 3));
        }
    }
    SetVec(context, C_CAMERA, ds.camera);
    SetMatrix(context, C_WORLD, world);
    float m[16];
    GlMatrixMultiply(m, world, ds.view);
    SetMatrix(context, C_WORLDVIEW, m);
    GlMatrixMultiply(m, world, ds.viewProj);
    SetMatrix(context, C_WORLDVIEWPROJ, m);
}

// Walks the pass's pairs of constant id and register. A value the code knows but has no data for
// is sent as zeros, so the register does not keep an earlier draw's value.
void SetPixelConstants(Dx9Context* context, const DrawItem& item, const Dx9PassInfo& info) {
    const Dx9DrawState& ds = context->drawState;
    const DdiCmdBatchDraw* draw = item.draw;
    uint32_t deviceCount = 0;
    const float* deviceValues = nullptr;
    const GrDdiCallbacks& cb = Dx9Callbacks();
    for (uint32_t i = 0; i < info.constPairs; ++i) {
        const uint32_t id = info.constMap[2 * i], reg = info.constMap[2 * i + 1] & 0xFFFF;
        float value[4] = {};
        if (id >= SHADER_CONST_USER) {
            const uint32_t u = id - SHADER_CONST_USER;
            const GrDdiParam* end = draw->params + draw->paramCount;
            // User constants come from the draw's own parameters first, which must be sorted by
            // key for this binary search, and then from the device-wide table.
            const GrDdiParam* o = std::lower_bound(draw->params, end, u,
                                                   [](const GrDdiParam& p, uint32_t key) { return p.key < key; });
            if (o != end && o->key == u) {
                std::memcpy(value, o->value, sizeof value);
            } else {
                // Fetched lazily, as many draws supply their own values and never need the table.
                if (!deviceValues && cb.IGrDeviceGetConstants)
                    cb.IGrDeviceGetConstants(context->deviceIndex, &deviceCount, &deviceValues);
                // An index beyond the table leaves the value at zero.
                if (u < deviceCount)
                    std::memcpy(value, deviceValues + 4 * size_t{u}, sizeof value);
            }
        } else {
            switch (id) {
                case C_AMBIENT: std::memcpy(value, ds.ambient, sizeof value); break;
                case C_DIR_DIFFUSE:
                    if (ds.dirCount && !(draw->materialFlags & DRAW_NO_DIRECTIONAL))
                        std::memcpy(value, context->lights[ds.dirLights[0]].diffuse, sizeof value);
                    break;
                case C_DIR_DIR:
                    // Copies three floats, so w stays 0.
                    if (ds.dirCount)
                        std::memcpy(value, context->lights[ds.dirLights[0]].position, 12);
                    break;
                case C_MODEL_COLOR: ColorOf(draw->color, value); break;
                case C_HAZE_COLOR: std::memcpy(value, context->hazeColor, sizeof value); break;
                // An id not handled here leaves its register untouched instead of writing zeros.
                default: continue;
            }
        }
        Dx9SetPixelConstants(context, reg, value, 1);
    }
}

void SetTextureTransforms(Dx9Context* context, const DrawItem& item, const Dx9PassInfo& info) {
    ASSERTMSG(info.texCoordCount <= 7, "selected->texCoordCount <= arrsize(sourceCoords3d)");
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (!cb.IGrTransGetModelPalette4x4)
        return;
    for (uint32_t i = 0; i < info.texCoordCount; ++i) {
        auto entry = static_cast<uint32_t>(info.stageTextures[i]);
        // Skips coordinates without a palette entry and those whose matrix the bound vertex shader
        // does not read.
        if (entry == DDI_INVALID_ID || context->builtinConstRegs[C_TEXTRANS + i] == -1)
            continue;
        // The invalid id has all bits set, so it must be ruled out before bit 0x10000 is tested.
        const bool full = info.texCoordCodes[i] != DDI_INVALID_ID && (info.texCoordCodes[i] & 0x10000);
        const float* matrix = nullptr;
        cb.IGrTransGetModelPalette4x4(item.draw->modelId, 1, &entry, full, &matrix);
        SetMatrix(context, C_TEXTRANS + i, matrix);
    }
}

void SetBumpMatrices(Dx9Context* context, const DrawItem& item, const Dx9PassInfo& info) {
    const GrDdiCallbacks& cb = Dx9Callbacks();
    const uint32_t count = std::min<uint32_t>(info.stageCount, SHADER_MAX_STAGES);
    if (!cb.IGrTransGetModelPalette2x2 || !count)
        return;
    const float* palette = nullptr;
    // Asks for all stages in one call; the result is read as four floats per stage, indexed by
    // stage number.
    cb.IGrTransGetModelPalette2x2(item.draw->modelId, count, reinterpret_cast<const uint32_t*>(info.stageTextures),
                                  &palette);
    for (uint32_t i = 0; i < count; ++i) {
        const auto entry = static_cast<uint32_t>(info.stageTextures[i]);
        // The invalid id would also pass the 0x100 test, so it is excluded first.
        if (entry == DDI_INVALID_ID || !(entry & 0x100))
            continue;
        const float* v = palette + size_t{i} * 4;
        // Catches an entry that was never filled in; the checks after it hold the elements to the
        // range -1 to 1.
        ASSERTMSG(std::bit_cast<uint32_t>(v[0]) != DDI_INVALID_ID,
                  "*(const dword *)&perturbMatrix[coord][0][0] != (dword)-1");
        ASSERTMSG(std::fabs(v[0]) <= 1.0f, "fabs(perturbMatrix[coord][0][0]) <= 1.0f");
        ASSERTMSG(std::fabs(v[1]) <= 1.0f, "fabs(perturbMatrix[coord][0][1]) <= 1.0f");
        ASSERTMSG(std::fabs(v[2]) <= 1.0f, "fabs(perturbMatrix[coord][1][0]) <= 1.0f");
        ASSERTMSG(std::fabs(v[3]) <= 1.0f, "fabs(perturbMatrix[coord][1][1]) <= 1.0f");
        // The four matrix states are numbered consecutively and take float bit patterns.
        for (uint32_t k = 0; k < 4; ++k)
            Dx9SetStageState(context, i, D3DTSS_BUMPENVMAT00 + k, std::bit_cast<uint32_t>(v[k]));
    }
}

// Totals for the performance counters. A pass counts when its textures are bound, not once per
// draw, and a material counts when that happens in pass 0.
struct Counts {
    uint32_t draws = 0, materials = 0, passes = 0;
};

void DrawItemWithPass(Dx9Context* context, const DrawItem& item, uint32_t pass, const Dx9PassInfo& info,
                      bool shaderChanged, Counts* counts) {
    Dx9DrawState& ds = context->drawState;
    const DdiCmdBatchDraw* draw = item.draw;
    const uint32_t shaderId = item.shader->materialId, shaderFlags = item.shader->stateFlags;
    const uint32_t texturesId = item.textures ? item.textures->collageId : DDI_INVALID_ID;
    // Items that share pass and textures with the one before skip the binding, which is why
    // grouping them pays off.
    if (shaderChanged || texturesId != ds.texturesId || pass != ds.pass) {
        BindTextures(context, item, info);
        ds.pass = pass;
        ++counts->passes;
        if (pass == 0)
            ++counts->materials;
    }
    // Must precede the vertex program, whose variant depends on the light counts. The program in
    // turn must precede the constants, because builtinConstRegs describes the bound shader.
    GatherLights(context, item, shaderFlags);
    static_assert(sizeof(GrDdiParam) == sizeof(Dx9ConstOverride));
    // The variant key holds three bits a count: eight lights would read as none, so the
    // shader takes the first seven of each kind.
    Dx9ShaderBindVertexProgram(context, shaderId, draw->materialFlags, pass, item.fvf, std::min(ds.dirCount, 7u),
                               std::min(ds.omniCount, 7u), reinterpret_cast<const Dx9ConstOverride*>(draw->params),
                               draw->paramCount);
    if (shaderFlags & SHADER_LIT)
        SetLightConstants(context);
    // The mask has one bit per channel: 15 writes all four, 8 only alpha and 0 none. The no-colour
    // flag wins if both are set.
    SetShadowed(context, &ds.colorWrite, D3DRS_COLORWRITEENABLE,
                (info.passFlags & SHADER_PASS_NO_COLOR) ? 0 : (info.passFlags & SHADER_PASS_ALPHA_ONLY) ? 8 : 15);
    // SHADER_FACTOR_ZERO takes precedence over the draw colour. A material with neither flag
    // leaves the factor as it is.
    if ((shaderFlags & SHADER_FACTOR_ZERO) && ds.textureFactor != 0)
        SetShadowed(context, &ds.textureFactor, D3DRS_TEXTUREFACTOR, 0);
    else if (!(shaderFlags & SHADER_FACTOR_ZERO) && (shaderFlags & SHADER_FACTOR_IS_COLOR))
        SetShadowed(context, &ds.textureFactor, D3DRS_TEXTUREFACTOR, draw->color);
    float colour[4];
    ColorOf(draw->color, colour);
    SetVec(context, C_MODEL_COLOR, colour);
    // Disabled haze is folded into the no-fog flag, so switching haze on or off shows up in the
    // same comparison as a change of the draw's own flag.
    const uint32_t flags = draw->materialFlags | (context->hazeEnabled ? 0u : uint32_t{DRAW_NO_FOG});
    // -1 means the device state is unknown and sends both states. Otherwise the exclusive or picks
    // out the changed bits: 0x100 followed by 0x300 leaves 0x200, so only multisampling is sent.
    const int64_t changed = ds.drawFlags == -1 ? int64_t{DRAW_NO_FOG | DRAW_NO_MULTISAMPLE} : (ds.drawFlags ^ flags);
    if (changed & DRAW_NO_FOG)
        DX9_CHECK(D3d9DeviceSetRenderState(context->device, D3DRS_FOGENABLE, (flags & DRAW_NO_FOG) ? 0 : 1));
    if ((changed & DRAW_NO_MULTISAMPLE) && context->multisampleType)
        DX9_CHECK(D3d9DeviceSetRenderState(context->device, D3DRS_MULTISAMPLEANTIALIAS,
                                           (flags & DRAW_NO_MULTISAMPLE) ? 0 : 1));
    ds.drawFlags = flags;
    SetDepth(context, pass, shaderFlags, draw->materialFlags, info.passFlags);
    SetVec(context, C_HAZE_COLOR, context->hazeColor);
    SetVec(context, C_HAZE_HEIGHT, context->hazeHeight);
    SetVec(context, C_HAZE_PARAMS, context->hazeParams);
    SetTransforms(context, item);
    if (info.constPairs)
        SetPixelConstants(context, item, info);
    const float t = Dx9DrawTimeOf(Dx9DevGetOs().SystemTime());
    SetVec(context, C_TIME, t, t, t, t);
    if (info.passFlags & PASS_TEXTURE_TRANSFORMS)
        SetTextureTransforms(context, item, info);
    if (info.passFlags & PASS_BUMP)
        SetBumpMatrices(context, item, info);

    Dx9BufferSetStream(context, item.vertex);
    uint32_t firstVertex = 0, vertices = 0;
    Dx9BufferAllocRange(item.vertex, &firstVertex, &vertices);
    D3dResult result;
    if (item.index) {
        Dx9BufferSetIndices(context, item.index);
        uint32_t firstIndex = 0, indices = 0;
        Dx9BufferAllocRange(item.index, &firstIndex, &indices);
        // The vertex offset is passed as the base vertex, so the indices count from the item's own
        // first vertex.
        result = D3d9DeviceDrawIndexedPrimitive(context->device, D3DPT_TRIANGLELIST, static_cast<int32_t>(firstVertex),
                                                0, item.vertexCount, firstIndex, indices / 3);
    } else {
        result = D3d9DeviceDrawPrimitive(context->device, D3DPT_TRIANGLELIST, firstVertex, item.vertexCount / 3);
    }
    // WalkItems checks this flag before its next step and then abandons the rest of the batch.
    if (result == D3DERR_DRIVERINTERNALERROR)
        context->driverError = 1;
    ++counts->draws;
}

// The pass loop over the item list.
void WalkItems(Dx9Context* context, Counts* counts) {
    Dx9DrawState& ds = context->drawState;
    bool newShader = true, shaderChanged = false;
    uint32_t pass = 0;
    int32_t groupFirst = -1;
    Dx9PassInfo info{};
    // Draws a run of items with one material record, then returns to the start of the run for the
    // next pass. For items A A B, where A has two passes, the order is A A, A A, B.
    for (int32_t at = s_firstItem;;) {
        if (context->devLost || context->driverError)
            return;
        if (at != -1 && s_items[static_cast<size_t>(at)].shader == ds.shaderRecord && ds.shaderRecord) {
            const DrawItem& item = s_items[static_cast<size_t>(at)];
            // An item without vertex data is stepped over but keeps its place, so its successor is
            // still reached.
            if (item.vertex) {
                DrawItemWithPass(context, item, pass, info, shaderChanged, counts);
                // Cleared only by a real draw, so if the first items of a run are skipped, the
                // first drawn one still binds its textures.
                shaderChanged = false;
            }
            at = item.next;
            continue;
        }
        // newShader is true once the last pass of the run has been applied. The end of the list
        // therefore ends the walk only in this branch; with passes left, the run starts over.
        if (newShader) {
            if (at == -1)
                return;
            ds.shaderRecord = s_items[static_cast<size_t>(at)].shader;
            pass = 0;
            groupFirst = at;
        } else {
            ++pass;
            at = groupFirst;
        }
        const auto* shader = static_cast<const DdiCmdBatchMaterial*>(ds.shaderRecord);
        Dx9ShaderGetOrCreate(context, shader->materialId);
        uint32_t last = 1;
        info = Dx9PassInfo{};
        if (!Dx9ShaderApplyPass(context, shader->materialId, pass, &info, &last)) {
            // Not ready: this item is skipped; the next one asks again.
            newShader = true;
            // Forgetting the record forces the next item through the setup again, even if it has
            // the same material.
            ds.shaderRecord = nullptr;
            at = s_items[static_cast<size_t>(at)].next;
            continue;
        }
        newShader = last != 0;
        shaderChanged = true;
    }
}

}  // namespace

float Dx9DrawTimeOf(uint64_t fileTime) {
    // The remainder is taken in integers because a float could not hold the full time with useful
    // precision. 300000000000 leaves 12000000000, which gives 1200 seconds; the result returns to
    // 0 every 8 hours.
    return static_cast<float>(fileTime % kTimePeriod) / 10000000.0f;
}

int32_t Dx9DrawBatch(Dx9Context* context, const DdiCmdDrawBatch* batch) {
    ASSERTMSG(context->device, "context->device");
    if (!context->inScene) {
        if (const int32_t status = Dx9DevBeginScene(context))
            return status;
    }
    // Tested separately because the scene may already have been open, in which case
    // Dx9DevBeginScene was not asked.
    if (context->devLost)
        return DDI_STATUS_DEVICE_LOST;
    SetShadowed(context, &context->drawState.ambientColor, D3DRS_AMBIENT, batch->ambient);
    // All vertex and index data is prepared before the first draw of the batch.
    BuildItems(context, batch);
    // An empty batch has bound nothing, so it can leave without the cleanup below.
    if (s_firstItem == -1)
        return DDI_STATUS_OK;
    if (context->driverError)
        return DDI_STATUS_SKIPPED;
    context->drawInBatch = 1;
    Counts counts;
    WalkItems(context, &counts);
    // Runs after an aborted walk too. The device keeps references to whatever is bound, so
    // streams, indices, textures and shaders are all detached between batches.
    DX9_CHECK(D3d9DeviceSetStreamSource(context->device, 0, nullptr, 0, 0));
    DX9_CHECK(D3d9DeviceSetIndices(context->device, nullptr));
    context->drawInBatch = 0;
    Dx9TexUnbindAll(context);
    DX9_CHECK(D3d9DeviceSetPixelShader(context->device, nullptr));
    DX9_CHECK(D3d9DeviceSetVertexShader(context->device, nullptr));
    // The remembered bindings must match the device, or the next batch would skip binding a shader
    // or buffer that is no longer there.
    context->currentPixelShader = nullptr;
    context->currentVertexShader = nullptr;
    Dx9DrawState& ds = context->drawState;
    ds.texturesId = DDI_INVALID_ID;
    ds.frustumId = DDI_INVALID_ID;
    // The record belongs to this batch's memory; a kept pointer could equal the address of a
    // different record in the next batch and skip its setup.
    ds.shaderRecord = nullptr;
    ds.pass = DDI_INVALID_ID;
    context->indexBuffer = nullptr;
    context->streamBuffer = nullptr;
    context->streamStride = 0;
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (cb.GrPerfAddCounter) {
        cb.GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, counts.draws);
        cb.GrPerfAddCounter(GR_COUNTER_MATERIALS, counts.materials);
        cb.GrPerfAddCounter(GR_COUNTER_MATERIAL_PASSES, counts.passes);
    }
    return context->driverError ? DDI_STATUS_SKIPPED : DDI_STATUS_OK;
}
