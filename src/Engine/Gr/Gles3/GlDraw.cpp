// Drawing: a draw batch's geoset and dynaset draws, regrouped by vertex format inside
// each group, drawn pass by pass over runs of one material, with the per-draw state
// (textures, lights, program, colour mask, texture factor, fog, depth, transforms,
// constants) filtered through the cached selection so equal state issues nothing. A pass
// in wireframe fill draws its triangles' edges as lines.
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"

#include <cmath>
#include <cstring>

using IGles3::GlBufferAlloc;

namespace {

// The numbers are render state indices handed to GlRsSet and GlRsGetCurrent, so they must stay
// equal to what those expect.
constexpr uint32_t RS_FILLMODE = 8, RS_FOG = 28, RS_TEXTUREFACTOR = 60;
constexpr uint32_t FILL_WIREFRAME = 2;
// The shader clock wraps after this many units, which is 23.7191168 seconds.
constexpr uint32_t TIME_PERIOD = 237191168;  // 0xE234000 units of 100 ns

// Each value indexes drawSelected.locations. The light and texture transform entries are the first
// of eight consecutive slots, so C_DIR_DIFFUSE + i runs from 7 to 14 and must not reach C_DIR_DIR
// at 15. Ids from 54 up are not in this list: SetMaterialConstants takes them as named material
// constants, so a new built-in id cannot simply be appended after C_BONES.
enum : uint32_t {
    C_PROJECTION = 0, C_VIEW = 1, C_VIEWPROJ = 2, C_WORLD = 3, C_WORLDVIEW = 4, C_WORLDVIEWPROJ = 5, C_AMBIENT = 6,
    C_DIR_DIFFUSE = 7, C_DIR_DIR = 15, C_PT_DIFFUSE = 23, C_PT_POS = 31, C_TEXTRANS = 39, C_CAMERA = 47,
    C_MODEL_COLOR = 48, C_TIME = 49, C_HAZE_COLOR = 50, C_HAZE_HEIGHT = 51, C_HAZE_PARAMS = 52, C_BONES = 53,
};

// One draw with its prepared buffers. A null vertex marks a draw whose preparation failed, which
// GlDrawBatch skips; a null index means the vertices are drawn without indices. next is the
// position of the following draw in s_items, with -1 at the end of the chain, so it stays valid
// when the vector grows.
struct DrawItem {
    const DdiCmdBatchDraw* draw;
    const DdiCmdBatchCollage* textures;
    const DdiCmdBatchMaterial* material;
    bool software;
    GlBufferAlloc* vertex;
    GlBufferAlloc* index;
    uint32_t fvf;
    uint32_t indexCount;
    int32_t next;
};

// Process-wide scratch, rebuilt by every batch.
std::vector<DrawItem> s_items;
// Runs parallel to s_items: the same position in both stands for the same draw, which lets Collect
// copy the links across.
std::vector<DxDrawItem> s_order;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Splits a colour packed as 0xAARRGGBB into red, green, blue, alpha from 0 to 1. For example
// 0x80FF0000 gives 1, 0, 0 and about 0.502.
void ColorOf(uint32_t argb, float out[4]) {
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

// Sets a built-in vector constant of the selected program.
void SetVec(GlContext* context, uint32_t id, const float* v) {
    // A location word holds the uniform location in its low 16 bits and a row count in its high 16
    // bits; -1 means the selected program does not read the constant, and nothing is sent.
    int32_t word = context->drawSelected.locations[id];
    if (word != -1)
        GlUniformSetCached(context, word & 0xFFFF, v);
}

void SetVec(GlContext* context, uint32_t id, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    SetVec(context, id, v);
}

// Sets a built-in matrix constant: the transpose of m, as many rows as the program reads.
void SetMatrix(GlContext* context, uint32_t id, const float* m) {
    // The word is read as in SetVec, but here the row count matters: 0x0003000A means location 10
    // with three rows, so only the first three rows of the transpose are sent.
    int32_t word = context->drawSelected.locations[id];
    if (word == -1)
        return;
    // The transpose works in place, and m is often a matrix cached in drawSelected or owned by a
    // callback, so it is done on a copy.
    float t[16];
    memcpy(t, m, sizeof t);
    DxMatrixTranspose4(t);
    auto w = static_cast<uint32_t>(word);
    // The row count is capped at 4 because t holds no more than one matrix.
    uint32_t rows = std::min<uint32_t>(w >> 16, 4);
    GlUniformSetArrayCached(context, static_cast<int32_t>((w & 0xFFFF) | rows << 16), t);
}

// Callback of DxDrawCollect, called per draw: prepares the geoset or dynaset buffers and returns
// the vertex format by which the draws are regrouped. The arg is the context that Collect passed
// in.
uint32_t PrepareItem(void* arg, uint32_t, const DxDrawItem& order) {
    auto* context = static_cast<GlContext*>(arg);
    DrawItem item{order.draw, order.textures, order.shader, false, nullptr, nullptr, 0, 0, -1};
    const uint32_t materialFlags = order.shader ? order.shader->stateFlags : 0;
    int32_t status = order.draw->hdr.cmd == DDI_CMD_BATCH_DRAW_GEOSET
                         ? GlBufferPrepareGeoset(context, materialFlags, order.draw, &item.software, &item.fvf,
                                                 &item.vertex, &item.index, &item.indexCount)
                         : GlBufferPrepareDynaset(context, order.draw, &item.software, &item.fvf, &item.vertex,
                                                  &item.index, &item.indexCount);
    // A failed draw is still pushed, since dropping it would shift the later items against
    // s_order. The null vertex keeps it from being drawn.
    if (status != DDI_STATUS_OK)
        item.vertex = nullptr;
    s_items.push_back(item);
    return item.fvf;
}

// Collects the batch's draws into the item chain; the head, or -1.
int32_t Collect(GlContext* context, const DdiCmdDrawBatch* batch) {
    s_items.clear();
    // PrepareItem fills s_items during this call, and the links are final only when it returns, so
    // they are copied afterwards.
    const int32_t head = DxDrawCollect(batch, &s_order, PrepareItem, context);
    for (size_t i = 0; i < s_items.size(); ++i)
        s_items[i].next = s_order[i].next;
    return head;
}

// Resolves the pass's texture slots, which are layer numbers, into texture ids through the draw's
// texture set, then binds them all at once. With a set of layers {40, 41}, slot 1 binds 41, while
// slot 2 is logged and binds nothing.
void BindTextures(GlContext* context, const DrawItem& item, const GlPassInfo& info) {
    uint32_t setId = item.textures ? item.textures->collageId : DDI_INVALID_ID;
    uint32_t layerCount = 0;
    const uint32_t* layers = nullptr;
    const GrDdiCallbacks& cb = GlCallbacks();
    // Without a set, or when the query is not supplied, layerCount stays 0, so every valid slot
    // falls into the branch for layers beyond the set and layers is not read.
    if (setId != DDI_INVALID_ID && cb.IGrIdObjectQuery)
        cb.IGrIdObjectQuery(setId, &layerCount, &layers);
    uint32_t ids[SHADER_MAX_STAGES];
    uint32_t count = std::min<uint32_t>(info.textureCount, SHADER_MAX_STAGES);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t layer = info.textureSlots[i];
        if (layer == DDI_INVALID_ID) {
            ids[i] = DDI_INVALID_ID;
        } else if (layer >= layerCount) {
            // Binary materials name layers from downloaded data: a layer the set lacks
            // samples nothing instead of stopping the program.
            LogMsgAnsi(LOG_TYPE_ERROR, "Texture layer %u of material %u beyond the %u layers of its set", layer,
                       context->drawSelected.materialId, layerCount);
            ids[i] = DDI_INVALID_ID;
        } else {
            ids[i] = layers[layer];
        }
    }
    GlTextureBindSet(context, count, ids);
    // Remembered so that DrawOne can skip the binding for following draws with the same set.
    context->drawSelected.textureSet = setId;
}

// Sums the ambient light and lists the directional and omni lights of the draw in drawSelected. It
// must run before GlShaderSetupDraw, which takes the two counts, and needs an item with a vertex
// buffer.
void GatherLights(GlContext* context, const DrawItem& item, uint32_t materialFlags) {
    GlDrawSelected& sel = context->drawSelected;
    sel.dirCount = sel.omniCount = 0;
    sel.ambient[0] = sel.ambient[1] = sel.ambient[2] = sel.ambient[3] = 0.0f;
    // Only materials with flag 0x80000 are lit, and vertices that carry their own diffuse colour
    // take no lights; both cases leave zero counts and zero ambient.
    if (!(materialFlags & 0x80000) || (item.vertex->fvf & GR_FVF_DIFFUSE))
        return;
    uint32_t mask = item.draw->lightSet;
    bool noDirectional = (item.draw->materialFlags & 0x1000) != 0;
    // The bits are tested from 31 down to 0, so higher light indices take the slots first: a mask
    // of 0xB lists lights 3, 1, 0. The decrement happens in the condition, which keeps the
    // unsigned counter from wrapping inside the body.
    for (uint32_t bit = 32; bit-- > 0;) {
        if (!(mask & (1u << bit)))
            continue;
        ASSERTMSG(bit < GL_LIGHTS, "lightIndex < arrsize(context->lights)");
        const GlLight& light = context->lights[bit];
        ASSERTMSG(light.type == GR_LIGHT_DIRECTIONAL || light.type == GR_LIGHT_OMNI,
                  "(light.type == GR_LIGHT_DIRECTIONAL) || (light.type == GR_LIGHT_OMNI)");
        // Every light in the mask adds its ambient part, even a directional one the draw turns
        // away with 0x1000 or one that finds its list full.
        for (int c = 0; c < 4; ++c)
            sel.ambient[c] += light.color2[c];
        if (light.type == GR_LIGHT_DIRECTIONAL) {
            if (!noDirectional && sel.dirCount < 8)
                sel.dirLights[sel.dirCount++] = bit;
        } else if (sel.omniCount < 8) {
            sel.omniLights[sel.omniCount++] = bit;
        }
    }
}

// Sends the lights listed by GatherLights to the program chosen by GlShaderSetupDraw, so it has to
// come after both.
void UploadLights(GlContext* context) {
    GlDrawSelected& sel = context->drawSelected;
    // The generator reads at most 7 of each kind.
    uint32_t dirCount = std::min<uint32_t>(sel.dirCount, 7), omniCount = std::min<uint32_t>(sel.omniCount, 7);
    for (uint32_t i = 0; i < dirCount; ++i) {
        const GlLight& light = context->lights[sel.dirLights[i]];
        SetVec(context, C_DIR_DIR + i, light.vector[0], light.vector[1], light.vector[2], 0.0f);
        SetVec(context, C_DIR_DIFFUSE + i, light.color[0], light.color[1], light.color[2], 0.0f);
    }
    for (uint32_t i = 0; i < omniCount; ++i) {
        const GlLight& light = context->lights[sel.omniLights[i]];
        // The fourth components carry the light's range: far / 32 beside the position and far
        // itself beside the colour. A far of 64 sends 2 and 64.
        SetVec(context, C_PT_POS + i, light.vector[0], light.vector[1], light.vector[2], light.far / 32.0f);
        SetVec(context, C_PT_DIFFUSE + i, light.color[0], light.color[1], light.color[2], light.far);
    }
    SetVec(context, C_AMBIENT, sel.ambient);
    // A program keeps its uniform values between draws, so without directional lights the first
    // slot is cleared; otherwise a program that still reads it would see the light of an earlier
    // draw.
    if (!dirCount) {
        SetVec(context, C_DIR_DIFFUSE, 0, 0, 0, 0);
        SetVec(context, C_DIR_DIR, 0, 0, 0, 0);
    }
}

void SetColorMask(GlContext* context, uint32_t passFlags) {
    // Bits 0 to 3 stand for red, green, blue and alpha. Pass flag 0x4 writes no channel and wins
    // over 0x8, which writes alpha alone.
    uint32_t mask = (passFlags & 0x4) ? 0 : (passFlags & 0x8) ? 0x8 : 0xF;
    if (mask == context->drawSelected.colorMask)
        return;
    context->drawSelected.colorMask = mask;
    glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
}

// Works out the depth function, write, test, bias and depth texture from the flags first, then
// issues only what differs from the cached selection. The later overrides depend on this order.
void SetDepth(GlContext* context, uint32_t pass, uint32_t materialFlags, uint32_t drawFlags, uint32_t passFlags) {
    GlDrawSelected& sel = context->drawSelected;
    GLenum func;
    bool write, test = true;
    if (!context->depthDisabled) {
        // The first pass accepts equal or nearer depth. Later passes touch only pixels whose depth
        // matches what is stored, unless pass flag 0x10 or draw flag 0x40 asks for the looser
        // test.
        func = (pass == 0 || (passFlags & 0x10) || (drawFlags & 0x40)) ? GL_LEQUAL : GL_EQUAL;
        // Any bit of 0x3800000 stops depth writes. Material flag 0x4000000 stops them too, unless
        // 0x400000 is also set and the draw has none of 0xE0000: flags 0x4400000 write with draw
        // flags 0, but not with 0x20000.
        write = !((materialFlags & 0x3800000) ||
                  ((materialFlags & 0x4000000) && (!(materialFlags & 0x400000) || (drawFlags & 0xE0000))));
    } else {
        func = GL_ALWAYS;
        write = false;
    }
    if ((materialFlags & 0x100) || (passFlags & 0x40))
        write = false;
    // In GL a disabled depth test also means no depth is written, whatever the depth mask says.
    if ((materialFlags & 0x80) || (passFlags & 0x20))
        test = false;
    // Comes last so that it replaces even the GL_ALWAYS chosen when depth is disabled.
    if (drawFlags & 0x4)
        func = GL_EQUAL;
    if (func != sel.depthFunc) {
        glDepthFunc(func);
        sel.depthFunc = func;
    }
    if (write != sel.depthWrite) {
        glDepthMask(write ? GL_TRUE : GL_FALSE);
        sel.depthWrite = write;
        // The context keeps its own copy of the depth mask, which has to change together with the
        // cached one.
        context->depthMask = write;
    }
    if (test != sel.depthTest) {
        if (test)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        sel.depthTest = test;
    }
    // With material flag 0x40000000 each later pass gets one more unit of offset: pass 0 has none,
    // pass 2 has -2.
    int32_t bias = (pass > 0 && (materialFlags & 0x40000000)) ? -static_cast<int32_t>(pass) : 0;
    if (bias != sel.depthBias) {
        if (bias) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(1.0f, static_cast<float>(bias));
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
        sel.depthBias = bias;
    }
    GLuint depthTexture = context->rtDepthTexture;
    // The shader is given the depth texture only when the draw tests depth and no device render
    // target is set. The cached state starts at -1, so the first draw after a reset always sends
    // it.
    int32_t state = (test && context->devRenderTarget == DDI_INVALID_ID && depthTexture) ? 1 : 0;
    if (state != sel.depthTextureState) {
        sel.depthTextureState = state;
        context->fragment.discardSettings[2] = static_cast<float>(state);
        GlStateUploadFragment(context);
        // The depth texture sits on the unit just past the GL_SAMPLERS units. activeUnit is
        // updated because this call moves GL's active unit behind the texture code's back.
        glActiveTexture(GL_TEXTURE0 + GL_SAMPLERS);
        glBindTexture(GL_TEXTURE_2D, state ? depthTexture : 0);
        context->activeUnit = GL_SAMPLERS;
    }
}

// Derives view and projection once per frustum and the world matrices per draw. The matrices
// follow the row vector order, world * view * projection; SetMatrix transposes them on the way
// out.
void SetTransforms(GlContext* context, const DrawItem& item) {
    GlDrawSelected& sel = context->drawSelected;
    const GrDdiCallbacks& cb = GlCallbacks();
    const DdiCmdBatchDraw* draw = item.draw;
    // The cached id is cleared at the end of every batch, so a frustum whose matrices changed
    // between batches is fetched again.
    if (draw->frustumId != sel.frustumId) {
        float eye[3] = {};
        memcpy(sel.view, kIdentity, sizeof kIdentity);
        memcpy(sel.projection, kIdentity, sizeof kIdentity);
        if (cb.IGrTransGetFrustumMatrices)
            cb.IGrTransGetFrustumMatrices(draw->frustumId, sel.view, sel.projection, eye);
        if (context->clipPlanes) {
            ASSERTMSG(context->clipPlanes == 1, "context->clipPlanes == 1");
            // The clip plane becomes the near plane of an oblique projection.
            float m[16];
            GlMatrixMultiply(m, sel.view, sel.projection);
            GlMatrixInverse(m);
            DxMatrixTranspose4(m);
            const float* plane = context->userClipPlanes.data();
            float c[4];
            // The plane is multiplied by the transposed inverse of view * projection, which
            // carries it into clip space.
            for (int j = 0; j < 4; ++j)
                c[j] = plane[0] * m[j] + plane[1] * m[4 + j] + plane[2] * m[8 + j] + plane[3] * m[12 + j];
            float s[16];
            memcpy(s, kIdentity, sizeof s);
            // Replacing the third column makes the new z the dot product of the clip position with
            // the plane, while x, y and w stay. Points on the plane get z = 0, which is the near
            // end of the depth range before the step below.
            for (int r = 0; r < 4; ++r)
                s[4 * r + 2] = c[r];
            float p[16];
            GlMatrixMultiply(p, sel.projection, s);
            memcpy(sel.projection, p, sizeof p);
        }
        // Turns z into 2z - w, taking depth from the range 0..w to GL's -w..w: z = 0.25 with w = 1
        // becomes -0.5. It has to follow the clip plane step, which relies on 0 being near.
        constexpr float kDepth[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};
        float p[16];
        GlMatrixMultiply(p, sel.projection, kDepth);
        memcpy(sel.projection, p, sizeof p);
        GlMatrixMultiply(sel.viewProj, sel.view, sel.projection);
        sel.camera[0] = eye[0];
        sel.camera[1] = eye[1];
        sel.camera[2] = eye[2];
        sel.camera[3] = 1.0f;
        sel.frustumId = draw->frustumId;
    }
    SetMatrix(context, C_VIEW, sel.view);
    SetMatrix(context, C_PROJECTION, sel.projection);
    SetMatrix(context, C_VIEWPROJ, sel.viewProj);

    float world[16];
    memcpy(world, kIdentity, sizeof world);
    // Software items keep the identity as world matrix and upload no bones.
    if (!item.software && cb.IGrTransGetSubmodelPalette4x4) {
        uint32_t count = 0;
        const float* palette = nullptr;
        cb.IGrTransGetSubmodelPalette4x4(draw->modelId, draw->submodel, &count, &palette);
        ASSERTMSG(count, "groupCount");
        memcpy(world, palette, sizeof world);
        int32_t word = sel.locations[C_BONES];
        if (word != -1) {
            static std::vector<float> s_bones;
            DxBoneRows(palette, count, &s_bones);
            auto w = static_cast<uint32_t>(word);
            // Each bone takes three rows. The smaller of the program's array and the palette is
            // sent: 20 bones against room for 75 rows send 60, so neither side is overrun.
            uint32_t rows = std::min(w >> 16, count * 3);
            GlUniformSetArrayCached(context, static_cast<int32_t>((w & 0xFFFF) | rows << 16), s_bones.data());
        }
    }
    SetVec(context, C_CAMERA, sel.camera);
    SetMatrix(context, C_WORLD, world);
    float m[16];
    GlMatrixMultiply(m, world, sel.view);
    SetMatrix(context, C_WORLDVIEW, m);
    GlMatrixMultiply(m, world, sel.viewProj);
    SetMatrix(context, C_WORLDVIEWPROJ, m);
}

// Fills the constants that the pass's material binding names. Locations are looked up by name in
// the current program, so GlShaderSetupDraw must have selected it.
void SetMaterialConstants(GlContext* context, const DrawItem& item, const GlPassInfo& info) {
    GlDrawSelected& sel = context->drawSelected;
    const GrDdiCallbacks& cb = GlCallbacks();
    GLuint program = sel.program->program;
    for (const GlShaderBindingPair& pair : info.binding->pairs) {
        float value[4] = {};
        const char* name;
        // Ids from 54 up count through the named constants, four floats each: id 56 is index 2 and
        // starts at float 8.
        if (pair.constantId >= 54) {
            uint32_t index = pair.constantId - 54;
            name = cb.IGrMatConstGetName ? cb.IGrMatConstGetName(index) : nullptr;
            if (!name)
                continue;
            GLint location = glGetUniformLocation(program, name);
            if (location < 0)
                continue;
            // The draw's own parameter wins over the device-wide constant; when neither exists,
            // zeros are sent.
            if (const float* over = GlShaderFindParam(item.draw->params, item.draw->paramCount, pair.constantId)) {
                memcpy(value, over, sizeof value);
            } else if (cb.IGrDeviceGetConstants) {
                uint32_t count = 0;
                const float* constants = nullptr;
                cb.IGrDeviceGetConstants(context->deviceIndex, &count, &constants);
                if (index < count)
                    memcpy(value, constants + size_t{index} * 4, sizeof value);
            }
            GlUniformSetConstCached(context, location, value);
            continue;
        }
        switch (pair.constantId) {
        case C_AMBIENT: memcpy(value, sel.ambient, sizeof value); break;
        // Only the first listed light is used, and 12 bytes copy three floats, so the fourth stays
        // 0. Without a directional light the whole value is 0.
        case C_DIR_DIFFUSE:
            if (sel.dirCount && !(item.draw->materialFlags & 0x1000))
                memcpy(value, context->lights[sel.dirLights[0]].color, 12);
            break;
        case C_DIR_DIR:
            if (sel.dirCount)
                memcpy(value, context->lights[sel.dirLights[0]].vector, 12);
            break;
        case C_MODEL_COLOR: ColorOf(item.draw->color, value); break;
        case C_HAZE_COLOR: memcpy(value, context->fogColor, sizeof value); break;
        default: continue;
        }
        GLint location = glGetUniformLocation(program, GlShaderConstGetName(pair.constantId));
        GlUniformSetConstCached(context, location, value);
    }
}

void SetTextureTransforms(GlContext* context, const DrawItem& item, const GlPassInfo& info) {
    // The limit keeps C_TEXTRANS + i below C_CAMERA.
    ASSERTMSG(info.texGenCount <= 7, "selected->texCoordCount <= arrsize(sourceCoords3d)");
    const GrDdiCallbacks& cb = GlCallbacks();
    if (!cb.IGrTransGetModelPalette4x4)
        return;
    for (uint32_t i = 0; i < info.texGenCount; ++i) {
        uint32_t entry = info.mappedTexGen[i];
        if (entry == DDI_INVALID_ID)
            continue;
        bool full = info.texGen[i] != DDI_INVALID_ID && (info.texGen[i] & 0x10000);
        const float* matrix = nullptr;
        cb.IGrTransGetModelPalette4x4(item.draw->modelId, 1, &entry, full, &matrix);
        SetMatrix(context, C_TEXTRANS + i, matrix);
    }
}

// Copies the 2x2 matrices of the texture coordinates whose entry has bit 0x100 into the fragment
// state, with one upload at the end if any of them changed.
void SetBumpMatrices(GlContext* context, const DrawItem& item, const GlPassInfo& info) {
    const GrDdiCallbacks& cb = GlCallbacks();
    if (!cb.IGrTransGetModelPalette2x2 || !info.texGenCount)
        return;
    const float* palette = nullptr;
    cb.IGrTransGetModelPalette2x2(item.draw->modelId, info.texGenCount, info.mappedTexGen, &palette);
    bool changed = false;
    for (uint32_t i = 0; i < info.texGenCount && i < 8; ++i) {
        uint32_t entry = info.mappedTexGen[i];
        if (entry == DDI_INVALID_ID || !(entry & 0x100))
            continue;
        const float* v = palette + size_t{i} * 4;
        uint32_t marker;
        // The bits are copied out rather than compared as a float, because all bits set is a NaN,
        // which never compares equal.
        memcpy(&marker, v, 4);
        ASSERTMSG(marker != DDI_INVALID_ID, "*(const dword *)&perturbMatrix[coord][0][0] != (dword)-1");
        ASSERTMSG(std::fabs(v[0]) <= 1.0f, "fabs(value.x) <= 1.0f");
        ASSERTMSG(std::fabs(v[1]) <= 1.0f, "fabs(value.y) <= 1.0f");
        ASSERTMSG(std::fabs(v[2]) <= 1.0f, "fabs(value.z) <= 1.0f");
        ASSERTMSG(std::fabs(v[3]) <= 1.0f, "fabs(value.w) <= 1.0f");
        if (memcmp(context->fragment.bumpEnvMat[i], v, 16)) {
            memcpy(context->fragment.bumpEnvMat[i], v, 16);
            changed = true;
        }
    }
    if (changed)
        GlStateUploadFragment(context);
}

// Totals of one batch for the performance counters. passes rises with each texture binding in
// DrawOne, and materials only when that happens in pass 0.
struct Counts {
    uint32_t draws = 0, materials = 0, passes = 0;
};

// Draws one item for one pass. Textures and lights come first, then the program, then every
// uniform, because SetVec and SetMatrix look up the locations of the program selected at that
// moment.
void DrawOne(GlContext* context, const DrawItem& item, uint32_t pass, const GlPassInfo& info, bool* texturesDirty,
             Counts* counts) {
    GlDrawSelected& sel = context->drawSelected;
    const DdiCmdBatchDraw* draw = item.draw;
    uint32_t materialId = item.material->materialId, materialFlags = item.material->stateFlags;
    uint32_t setId = item.textures ? item.textures->collageId : DDI_INVALID_ID;

    // The flag forces a binding for the first item drawn in each pass, since a new pass may use
    // other slots of the same set.
    if (*texturesDirty || setId != sel.textureSet) {
        BindTextures(context, item, info);
        *texturesDirty = false;
        ++counts->passes;
        if (pass == 0)
            ++counts->materials;
    }
    GatherLights(context, item, materialFlags);
    GlShaderSetupDraw(context, materialId, draw->materialFlags, pass, item.fvf, sel.dirCount, sel.omniCount,
                      draw->params, draw->paramCount);
    if (materialFlags & 0x80000)
        UploadLights(context);
    SetColorMask(context, info.passFlags);
    // Flag 0x40000 forces the factor to 0 and wins over 0x20000, which takes the draw's colour.
    // With neither, the last factor stays in place.
    if (materialFlags & 0x40000) {
        // textureFactorSet tells a factor of 0 that was really issued from the 0 left by a reset.
        if (!sel.textureFactorSet || sel.textureFactor != 0) {
            GlRsSet(context, RS_TEXTUREFACTOR, 0);
            sel.textureFactor = 0;
            sel.textureFactorSet = true;
        }
    } else if (materialFlags & 0x20000) {
        if (!sel.textureFactorSet || sel.textureFactor != draw->color) {
            GlRsSet(context, RS_TEXTUREFACTOR, draw->color);
            sel.textureFactor = draw->color;
            sel.textureFactorSet = true;
        }
    }
    float colour[4];
    ColorOf(draw->color, colour);
    SetVec(context, C_MODEL_COLOR, colour);
    // Bit 0x100 means no fog, set by the draw itself or because the context has fog off. The XOR
    // below issues the state only when this bit flips between draws.
    uint32_t drawFlags = draw->materialFlags | (context->fogEnabled ? 0 : 0x100);
    if ((drawFlags ^ sel.drawFlags) & 0x100)
        GlRsSet(context, RS_FOG, (drawFlags & 0x100) ? 0 : 1);
    sel.drawFlags = drawFlags;
    SetDepth(context, pass, materialFlags, draw->materialFlags, info.passFlags);
    SetVec(context, C_HAZE_COLOR, context->fogColor);
    SetVec(context, C_HAZE_HEIGHT, context->hazeHeightParams);
    SetVec(context, C_HAZE_PARAMS, context->fogParams);
    SetTransforms(context, item);
    if (info.binding && !info.binding->pairs.empty())
        SetMaterialConstants(context, item, info);
    float t = GlDrawTimeOf(ExeTimeGetSystemTime());
    SetVec(context, C_TIME, t, t, t, t);
    if (info.passFlags & 0x800)
        SetTextureTransforms(context, item, info);
    if (info.passFlags & 0x400)
        SetBumpMatrices(context, item, info);
    if (GlRsGetCurrent(context, RS_FILLMODE) == FILL_WIREFRAME) {
        // GL ES has no polygon mode: the triangles' edges are drawn as lines, and their
        // texture (an outline's dash pattern) is read texel for texel along them.
        uint32_t lineCount = 0;
        if (GlBufferAlloc* lines =
                GlBufferPrepareLines(context, draw, item.vertex, item.index, item.indexCount, &lineCount)) {
            uint32_t first, count;
            GlBufferAllocRange(lines, &first, &count);
            // Nearest sampling is meant for these lines alone, so it is switched back right after
            // the draw for whoever uses the samplers next.
            GlSamplerSetNearest(context, info.textureCount, true);
            glDrawElements(GL_LINES, static_cast<GLsizei>(lineCount), GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(uintptr_t{first} * 2));
            GlSamplerSetNearest(context, info.textureCount, false);
        }
        ++counts->draws;
        return;
    }
    GlBufferBindDraw(context, draw, item.vertex, item.index);
    if (item.index) {
        uint32_t first, count;
        GlBufferAllocRange(item.index, &first, &count);
        // The offset is in bytes and the indices are 16 bits wide: a range starting at index 300
        // begins at byte 600.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(item.indexCount), GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(uintptr_t{first} * 2));
    } else {
        uint32_t first, count;
        GlBufferAllocRange(item.vertex, &first, &count);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
    }
    ++counts->draws;
}

// Decides whether two draws may share a run. Separate material records still match when id and
// flags agree; a missing material matches only another missing one.
bool SameMaterial(const DrawItem& a, const DrawItem& b) {
    if (a.material == b.material)
        return true;
    return a.material && b.material && a.material->materialId == b.material->materialId &&
           a.material->stateFlags == b.material->stateFlags;
}

}  // namespace

// Sets the cached selection and the GL state to the same values. A default changed here needs its
// matching GL call below changed too, or the filters in SetDepth and SetColorMask will skip calls
// that are needed.
void GlDrawResetSelection(GlContext* context) {
    GlDrawSelected& sel = context->drawSelected;
    sel = GlDrawSelected{};
    sel.materialId = DDI_INVALID_ID;
    sel.textureSet = DDI_INVALID_ID;
    sel.frustumId = DDI_INVALID_ID;
    for (int32_t& word : sel.locations)
        word = -1;
    sel.colorMask = 0xF;
    sel.depthFunc = GL_LESS;
    sel.depthWrite = true;
    sel.depthTest = false;
    sel.depthBias = 0;
    sel.drawFlags = 0x100;  // fog starts off
    // Neither 0 nor 1, so SetDepth finds a difference on its first call.
    sel.depthTextureState = -1;
    // The GL context outlives the surface: its state is brought back to what the cache says.
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

float GlDrawTimeOf(uint64_t units) {
    // The remainder is taken in integers before the conversion, as a float could not hold a full
    // system time finely enough. The result stays below about 23.72 seconds; 247191168 units give
    // 1.0.
    return static_cast<float>(units % TIME_PERIOD) / 10000000.0f;
}

// Cuts the collected chain into runs of one material and draws each run pass by pass: three items
// with two passes are drawn as three for pass 0, then three for pass 1.
int32_t GlDrawBatch(GlContext* context, const DdiCmdDrawBatch* batch) {
    ASSERTMSG(context->devContext != EGL_NO_CONTEXT, "context->devContext");
    int32_t head = Collect(context, batch);
    if (head == -1)
        return DDI_STATUS_OK;
    context->drawInBatch = true;
    Counts counts;
    int32_t at = head;
    while (at != -1) {
        const DrawItem& first = s_items[static_cast<size_t>(at)];
        // end stops at the first item of another material, or at -1. The run holds at least its
        // first item, so the outer loop moves on each time.
        int32_t end = at;
        while (end != -1 && SameMaterial(s_items[static_cast<size_t>(end)], first))
            end = s_items[static_cast<size_t>(end)].next;
        // A run without a material draws nothing.
        if (first.material) {
            // The passes end when GlShaderSelect refuses one or when info marks the last.
            for (uint32_t pass = 0;; ++pass) {
                GlPassInfo info{};
                if (!GlShaderSelect(context, first.material->materialId, pass, &info))
                    break;
                bool texturesDirty = true;
                for (int32_t i = at; i != end; i = s_items[static_cast<size_t>(i)].next) {
                    const DrawItem& item = s_items[static_cast<size_t>(i)];
                    if (item.vertex)
                        DrawOne(context, item, pass, info, &texturesDirty, &counts);
                }
                if (info.last)
                    break;
            }
        }
        at = end;
    }
    context->drawInBatch = false;
    // Forgetting the set, frustum, shader and material makes the next batch select them afresh, in
    // step with the textures unbound here. Depth, colour mask and fog stay cached across batches.
    GlTextureUnbindAll(context);
    context->drawSelected.textureSet = DDI_INVALID_ID;
    context->drawSelected.frustumId = DDI_INVALID_ID;
    context->drawSelected.shader = nullptr;
    context->drawSelected.materialId = DDI_INVALID_ID;
    const GrDdiCallbacks& cb = GlCallbacks();
    if (cb.GrPerfAddCounter) {
        cb.GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, counts.draws);
        cb.GrPerfAddCounter(GR_COUNTER_MATERIALS, counts.materials);
        cb.GrPerfAddCounter(GR_COUNTER_MATERIAL_PASSES, counts.passes);
    }
    return DDI_STATUS_OK;
}
