#include "Engine/Model/ModelMaterial.h"

#include <cstring>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelEffect.h"
#include "Engine/Model/ModelMaterialSet.h"

namespace {

constexpr uint32_t kPathChars = 260;

bool IsCoded(const char16_t* name) {
    return name && ExtractArchiveFileId(name, nullptr) != 0;
}

// A name of a model file as it is opened: as it stands inside an archived model (where only
// coded file ids are accepted), else joined to the model's folder when relative. False when
// the name is refused.
bool ResolveName(const char16_t* modelFileName, const char16_t* name, char16_t out[kPathChars]) {
    if (!modelFileName || !modelFileName[0] || IsCoded(modelFileName)) {
        if (modelFileName && modelFileName[0] && !IsCoded(name))
            return false;
        StrCopy(out, name, kPathChars);
        return true;
    }
    char16_t dir[kPathChars];
    PathGetDirectory(dir, modelFileName, kPathChars);
    StrCopy(out, name, kPathChars);
    if (dir[0] && PathIsRelative(name)) {
        char16_t joined[kPathChars];
        PathCombine(joined, dir, name, kPathChars);
        if (!PathFromString(out, joined, kPathChars))
            StrCopy(out, joined, kPathChars);
    }
    return true;
}

HGrTexture Missing() {
    ModelMaterialsInitShared();
    return HandleDuplicate(ModelSharedTexture(MODEL_TEX_MISSING));
}

HGrMaterial Fallback() {
    ModelMaterialsInitShared();
    return HandleDuplicate(ModelSharedMaterial(MODEL_MTL_FALLBACK));
}

HGrMaterial Validated(HGrMaterial material) {
    if (material && GrDeviceIsCreated() && GrDeviceValidateMaterial(nullptr, material))
        return material;
    HandleCloseSafe(material);
    return nullptr;
}

// The layers of a layered material with their textures resolved.
ModelLayerArrays Layers(const CMdlGeometry* g, const MdlShaderMaterial& m, const HGrTexture* blit) {
    ASSERTMSG(m.layerCount < MODEL_EFFECT_MAX_LAYERS, "mtlData->shaderCount < MDLEXP_MAX_MTL_SHADERS");
    ModelLayerArrays layers;
    layers.count = m.layerCount;
    for (uint32_t l = 0; l < m.layerCount; ++l) {
        const MdlLayer& layer = g->m_layers[m.firstLayer + l];
        layers.tex[l] = ModelResolveTexture(g, blit, layer.path, layer.slot);
        layers.op[l] = layer.op;
        layers.texFlags[l] = layer.texFlags;
        layers.coord[l] = layer.coordSource;
        layers.transform[l] = int32_t(layer.transformSlot);
    }
    return layers;
}

bool IsProgram(const MdlShaderMaterial& m) {
    switch (m.pixelShader) {
    case 0: return false;
    case 1:
    case 2: return true;
    default: ASSERTMSG(false, "No valid case for switch variable 'mtlData->pixelShaderId'");
    }
    return false;
}

// Stages of a pass material, layer by layer.
struct Stages {
    std::vector<uint32_t> bufferOps, counts;
    std::vector<uint32_t> inputs, colourOps, alphaOps, texFlags;
    std::vector<HGrTexture> textures;
    std::vector<int32_t> coords, transforms;
    void Add(const ModelLayerArrays& l, uint32_t in, uint32_t layer, uint32_t colourOp, uint32_t alphaOp,
             uint32_t flags) {
        inputs.push_back(in);
        textures.push_back(l.tex[layer]);
        colourOps.push_back(colourOp);
        alphaOps.push_back(alphaOp);
        texFlags.push_back(flags);
        coords.push_back(l.coord[layer]);
        transforms.push_back(l.transform[layer]);
    }
    HGrMaterial Create(uint32_t materialFlags, uint32_t sortOrder) const {
        return GrMaterialCreatePasses(uint32_t(bufferOps.size()), bufferOps.data(), counts.data(),
                                      uint32_t(inputs.size()), inputs.data(), textures.data(), colourOps.data(),
                                      alphaOps.data(), texFlags.data(), coords.data(), transforms.data(),
                                      materialFlags, sortOrder);
    }
};

std::vector<uint32_t> Params(const CMdlGeometry* g, const MdlBinaryMaterial& m) {
    std::vector<uint32_t> values;
    for (uint32_t p = 0; p < m.paramCount && m.firstParam + p < g->m_params.size(); ++p)
        values.push_back(g->m_params[m.firstParam + p].value[1]);
    return values;
}

}  // namespace

uint32_t ModelDeviceCaps() {
    return GrDeviceIsCreated() ? uint32_t(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS)) : 0;
}

uint32_t ModelFadeSortOrder(uint32_t sortOrder, uint32_t firstOp) {
    return sortOrder == 11 || firstOp == 1 || firstOp == 2 || firstOp == 7 || firstOp == 8 ? 15 : 11;
}

// ---- Textures ----

HGrTexture ModelLoadTexture(const char16_t* modelFileName, const char16_t* textureName, bool cube, uint32_t flags) {
    char16_t path[kPathChars];
    if (!ResolveName(modelFileName, textureName, path)) {
        // An archived model names its textures by file id; a plain name would reach local files.
        LogMsg(LOG_TYPE_ERROR, u"Model: texture '%s' refused", textureName);
        return Missing();
    }
    return cube ? GrTextureCubeCreateFromFile(path, flags) : GrTextureCreateFromFile(path, flags);
}

HGrTexture ModelCreateWhiteTexture(uint32_t textureFlags) {
    // Three levels of 4x4, 2x2 and 1x1, each one DXT1 block: both colours white, indices 2.
    static constexpr uint8_t kBlock[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    void** bits = GrImageAlloc(GR_FORMAT_DXT1, {4, 4}, 3, nullptr);
    for (uint32_t level = 0; level < 3; ++level)
        std::memcpy(bits[level], kBlock, sizeof(kBlock));
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_DXT1, {4, 4}, 3, textureFlags);
    GrImageFree(bits);
    return texture;
}

HGrTexture ModelLoadMipViewTexture(const char16_t* modelFileName, const char16_t* textureName) {
    char16_t path[kPathChars];
    if (!ResolveName(modelFileName, textureName, path)) {
        LogMsg(LOG_TYPE_ERROR, u"Model: texture '%s' refused", textureName);
        return ModelCreateWhiteTexture(0);
    }
    FileDisplayName display;
    FileDisplayNameInit(&display, path);
    void** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    if (!GrImageReadFile(path, &bits, nullptr, &format, &dims, &levels)) {
        LogMsg(LOG_TYPE_ERROR, u"MdlTex: can't load texture '%s'", display.text);
        return ModelCreateWhiteTexture(0);
    }
    const bool powers = dims.x && dims.y && !(dims.x & (dims.x - 1)) && !(dims.y & (dims.y - 1));
    if (!powers)
        LogMsg(LOG_TYPE_ERROR, u"MdlTex: Invalid texture dimensions for '%s'", display.text);
    if (!powers || (format != GR_FORMAT_DXT1 && format != GR_FORMAT_DXT3 && format != GR_FORMAT_DXT5)) {
        GrImageFree(bits);
        return ModelCreateWhiteTexture(0);
    }
    // Colours per level from 1 on: red, green, then blue; the pair keeps a DXT1 block's mode.
    static constexpr uint16_t kTint[3][2] = {{0xF800, 0xF000}, {0x07E0, 0x07D0}, {0x001F, 0x001E}};
    const uint32_t blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16, colourAt = format == GR_FORMAT_DXT1 ? 0 : 8;
    uint32_t w = dims.x, h = dims.y, walked = 0;
    for (uint32_t level = 1;; ++level) {
        w /= 2;
        h /= 2;
        if (!w || !h || level >= levels)
            break;
        ++walked;
        const uint16_t* tint = kTint[level < 3 ? level - 1 : 2];
        uint8_t* block = static_cast<uint8_t*>(bits[level]);
        for (uint32_t b = 0; b < w * h / 16; ++b, block += blockBytes) {
            uint16_t c0, c1;
            std::memcpy(&c0, block + colourAt, 2);
            std::memcpy(&c1, block + colourAt + 2, 2);
            const bool smallerFirst = format == GR_FORMAT_DXT1 && c0 <= c1;
            const uint16_t first = smallerFirst ? tint[1] : tint[0], second = smallerFirst ? tint[0] : tint[1];
            std::memcpy(block + colourAt, &first, 2);
            std::memcpy(block + colourAt + 2, &second, 2);
        }
    }
    // The levels walked are the texture's: the renderer would otherwise make the full chain.
    return GrTextureCreate(bits, format, dims, walked + 1, GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_FORCE_MIP_LEVELS);
}

HGrTexture ModelResolveTexture(const CMdlGeometry* g, const HGrTexture* blit, uint32_t path, uint32_t slot) {
    const uint32_t i = path & 0x7F, s = slot & 0x1F;
    if (i >= g->m_textureNames.size()) {
        ModelMaterialsInitShared();
        return ModelSharedTexture(MODEL_TEX_MISSING);
    }
    if (s < 6 && blit && blit[s])
        return blit[s];
    ASSERTMSG(i < g->m_baseTexs.size() && g->m_baseTexs[i], "baseTexs[texPathIndex]");
    return g->m_baseTexs[i];
}

void ModelPrepareTextures(CMdlGeometry* g, bool modelFlagBit80, HGrTexture* blit, uint32_t modelFlags) {
    const uint32_t names = uint32_t(g->m_textureNames.size());
    if (g->m_baseTexs.size() < names)
        g->m_baseTexs.resize(names, nullptr);
    auto prepare = [&](uint32_t path, uint32_t slotWord, bool layer, bool wantsDiffuse) {
        const uint32_t i = path & 0x7F, s = slotWord & 0x1F;
        const bool cube = (path & 0x80) != 0;
        if (i >= names)
            return;
        if (s < 6) {
            if (blit[s])
                return;
            const uint32_t flags =
                (layer && wantsDiffuse ? 0x20 : 0) | (cube ? 0 : 0x40) | (modelFlagBit80 ? 0x80 : 0);
            if (!g->m_defaultBlitTexs[s] && !(modelFlags & 0x1)) {
                g->m_defaultBlitTexs[s] = ModelLoadTexture(g->m_name.c_str(), g->m_textureNames[i].c_str(), cube, flags);
                if ((slotWord & 0x20) && !g->m_resetSources[s] && i + 1 < names)
                    g->m_resetSources[s] =
                        ModelLoadTexture(g->m_name.c_str(), g->m_textureNames[i + 1].c_str(), cube, 0);
            }
            if (g->m_defaultBlitTexs[s])
                blit[s] = GrTextureClone(g->m_defaultBlitTexs[s]);
        } else if (!g->m_baseTexs[i]) {
            g->m_baseTexs[i] = ModelLoadTexture(g->m_name.c_str(), g->m_textureNames[i].c_str(), cube,
                                                layer && wantsDiffuse ? 0x20 : 0);
        }
    };
    for (const MdlShaderMaterial& m : g->m_shaderMtls)
        for (uint32_t l = 0; l < m.layerCount; ++l) {
            const MdlLayer& layer = g->m_layers[m.firstLayer + l];
            prepare(layer.path, layer.slot, true, (m.flags[1] & 0x8) != 0);
        }
    for (const MdlBinaryTexture& t : g->m_binaryTexs)
        prepare(t.path, t.slot, false, false);
}

// ---- Renderer constructions ----

HGrMaterial ModelCreateFileMaterial(const char16_t* modelFileName, const char16_t* materialFileName,
                                    uint32_t textureCount, const HGrTexture* textures, uint32_t paramCount,
                                    const uint32_t* params, uint32_t materialFlags) {
    char16_t path[kPathChars];
    if (!ResolveName(modelFileName, materialFileName, path)) {
        LogMsg(LOG_TYPE_ERROR, u"Model: material file '%s' refused", materialFileName);
        return Fallback();
    }
    if (ModelGetShaderVariant() == 0)
        materialFlags |= 0x4000;
    return GrMaterialCreateFromFile(path, textureCount, textures, paramCount, params, materialFlags);
}

HGrMaterial ModelCreateLayeredMaterial(const ModelLayerArrays& layers, uint32_t materialFlags, uint32_t sortOrder) {
    ModelLayerArrays l = layers;
    if (ModelGetShaderVariant() == 1) {
        for (uint32_t i = 0; i < l.count; ++i)
            if ((l.texFlags[i] & 0x22) == 0x22)
                l.texFlags[i] = (l.texFlags[i] & ~0x2u) | 0x4;
        materialFlags |= 0x2000;
    }
    return GrMaterialCreate(l.count, l.tex, l.op, l.texFlags, l.coord, l.transform, materialFlags, sortOrder);
}

HGrMaterial ModelCreateProgramMaterial(const ModelLayerArrays& l, uint32_t materialFlags, uint32_t sortOrder,
                                       const ModelEffectRecord* record, bool fade) {
    const uint32_t caps = ModelDeviceCaps(), variant = ModelGetShaderVariant();
    const bool plainBlend = sortOrder == 2 && !fade;
    if ((caps & 0x8000) && (caps & 0x200) && l.count == 2) {
        ModelMaterialsInitShared();
        const HGrMaterialProgram program = ModelBuiltInPixelProgram();
        const uint32_t textureCount = 2, blend = plainBlend ? 0 : 7;
        return GrMaterialCreateProgram(1, &program, nullptr, &textureCount, l.tex, l.texFlags, l.coord, l.transform,
                                       &blend, materialFlags | 0x1800000, sortOrder);
    }
    // The built-in files are binary materials, which refuse some layered flags.
    const uint32_t binaryFlags = materialFlags & ~GR_MATERIAL_BINARY_INVALID;
    if ((caps & 0x8000) && !(caps & 0x200) && l.count == 2) {
        const ModelShaderBlob file = plainBlend ? ModelBuiltInMaterialA(variant) : ModelBuiltInMaterialB(variant);
        return GrMaterialCreateFromData(file.bytes, file.data, 2, l.tex, 0, nullptr, binaryFlags);
    }
    if ((caps & 0x8000) && !(caps & 0x200) && l.count == 3 && l.op[2] == 14 && variant == 1) {
        const ModelShaderBlob file = ModelBuiltInMaterialC();
        return GrMaterialCreateFromData(file.bytes, file.data, 3, l.tex, 0, nullptr, binaryFlags);
    }
    return ModelCreatePassMaterial(l, materialFlags, sortOrder, record, fade);
}

HGrMaterial ModelCreatePassMaterial(const ModelLayerArrays& l, uint32_t materialFlags, uint32_t sortOrder,
                                    const ModelEffectRecord* record, bool fade) {
    if (l.count < 2)
        return nullptr;
    const uint32_t b = sortOrder == 2 && !fade ? 0 : 7;
    const uint32_t e = record && (record->flags & 0x1) ? 1 : 0;
    const uint32_t d = 13 + ModelGetShaderVariant();
    auto prime = [](uint32_t x) { return x == 3 ? 4u : x; };
    auto w = [](uint32_t x) { return x == 7 ? 21u : 16u; };
    const uint32_t* tf = l.texFlags;
    Stages s;
    if (l.count == 2) {
        s.bufferOps = {b};
        s.counts = {1};
        s.Add(l, 0x603, 1, 14, 14, tf[1]);
    } else if (l.count == 3) {
        s.bufferOps = {b, prime(l.op[2])};
        s.counts = {1, 2};
        s.Add(l, 0xC03, 1, d, 14, tf[1]);
        s.Add(l, 3 + 0x300 * e, 2, 13 * e, w(l.op[2]), tf[2] | 0x80000);
        s.Add(l, 2, 1, 16, 14, tf[1] | 0x80000);
    } else {
        s.bufferOps = {b, prime(l.op[2]), prime(l.op[3])};
        s.counts = {1, 2, 2};
        s.Add(l, 0xC03, 1, d, 14, tf[1]);
        s.Add(l, 3, 2, 0, w(l.op[2]), tf[2] | 0x80000);
        s.Add(l, 2, 1, 16, 14, tf[1] | 0x80000);
        s.Add(l, 3 + 0x300 * e, 3, 13 * e, w(l.op[3]), tf[3] | 0x80000);
        s.Add(l, 2, 1, 16, 14, tf[1] | 0x80000);
    }
    return Validated(s.Create(materialFlags, sortOrder));
}

HGrMaterial ModelCreateMergedMaterial(const ModelLayerArrays& l, uint32_t materialFlags, uint32_t sortOrder) {
    const uint32_t first = l.op[0];
    if (!l.count || l.count > 4 || !(first == 0 || first == 1 || first == 2 || first == 7 || first == 8))
        return nullptr;
    bool both = false;
    for (uint32_t i = 0; i < l.count; ++i) {
        if (i && l.op[i] != 13 && l.op[i] != 14)
            return nullptr;
        both |= (l.texFlags[i] & 0x22) == 0x22;
    }
    Stages s;
    s.bufferOps = {7};
    s.Add(l, (both ? 0x601u : 0x201u) | (first == 0 ? 0x20u : 0x2u), 0, both ? 13 + ModelGetShaderVariant() : 0, 13,
          l.texFlags[0] & 0xFFFBFF84u);
    for (uint32_t i = 1; i < l.count; ++i)
        if ((l.texFlags[i] & 0x200022) != 0x200022)
            s.Add(l, 1, i, l.op[i], 16, l.texFlags[i] & 0xFFFBFF84u);
    s.counts = {uint32_t(s.inputs.size())};
    return Validated(s.Create(materialFlags, ModelFadeSortOrder(sortOrder, first)));
}

HGrMaterial ModelCreateOpaqueFadeMaterial(const ModelLayerArrays& layers, uint32_t materialFlags, uint32_t sortOrder) {
    ModelLayerArrays l = layers;
    for (uint32_t i = 0; i < l.count; ++i) {
        if (l.op[i] != 3 || (l.texFlags[i] & 0x7))
            return nullptr;
        l.op[i] = 4;
        l.texFlags[i] |= 0x12;
    }
    if (!l.count)
        return nullptr;
    return GrMaterialCreate(l.count, l.tex, l.op, l.texFlags, l.coord, l.transform, materialFlags,
                            ModelFadeSortOrder(sortOrder, 3));
}

// ---- Material builds ----

HGrMaterial ModelBuildLayeredMaterial(const CMdlGeometry* g, const MdlShaderMaterial& m, uint32_t key,
                                      const HGrTexture* blit, uint32_t transformValue, uint32_t buildFlags,
                                      uint32_t* resultFlags) {
    ModelLayerArrays layers = Layers(g, m, blit);
    const ModelEffectRecord* record = nullptr;
    if (key && m.sortOrder != 11 && layers.op[0] != 3 &&
        !ModelEffectFindLayers(ModelEffectTableOf(g), key, &layers, transformValue, resultFlags, &record)) {
        LogMsg(LOG_TYPE_PERF, u"no effect found for 0x%x", key);
        return Fallback();
    }
    const uint32_t flags = m.flags[0] | buildFlags;
    if (IsProgram(m))
        if (HGrMaterial material = ModelCreateProgramMaterial(layers, flags, m.sortOrder, record, false))
            return material;
    HGrMaterial material = ModelCreateLayeredMaterial(layers, flags, m.sortOrder);
    ASSERTMSG(material, "material");
    return material;
}

HGrMaterial ModelBuildFadeMaterial(const CMdlGeometry* g, const MdlShaderMaterial& m, const HGrTexture* blit,
                                   uint32_t buildFlags) {
    const ModelLayerArrays l = Layers(g, m, blit);
    const uint32_t flags = m.flags[0] | buildFlags;
    if (IsProgram(m))
        if (HGrMaterial material = ModelCreateProgramMaterial(l, flags, 15, nullptr, true))
            return material;
    if (HGrMaterial material = ModelCreateMergedMaterial(l, flags, m.sortOrder))
        return material;
    if (l.count == 2 && l.op[0] == 0 && l.op[1] == 5 && (l.texFlags[1] & 0x22) == 0x22) {
        Stages s;
        s.bufferOps = {7};
        s.counts = {2};
        s.Add(l, 0xC03, 1, 13 + ModelGetShaderVariant(), 0, l.texFlags[1] & 0xFFFFFF84u);
        s.Add(l, 9, 0, 19, 0, l.texFlags[0] & 0xFFFFFF84u);
        if (HGrMaterial material = Validated(s.Create(flags, ModelFadeSortOrder(m.sortOrder, 0))))
            return material;
    }
    if (HGrMaterial material = ModelCreateOpaqueFadeMaterial(l, flags, m.sortOrder))
        return material;
    uint32_t ignored = 0;
    return ModelBuildLayeredMaterial(g, m, 0, blit, 0, buildFlags, &ignored);
}

HGrMaterial ModelBuildKey2Material(const CMdlGeometry* g, const MdlShaderMaterial& m, const HGrTexture* blit,
                                   uint32_t buildFlags) {
    ModelLayerArrays l = Layers(g, m, blit);
    ModelMaterialsInitShared();
    const uint32_t n = l.count++;
    l.tex[n] = ModelSharedTexture(MODEL_TEX_TRANSPARENT);
    l.op[n] = 1;
    l.texFlags[n] = 0;
    l.coord[n] = -1;
    l.transform[n] = 0;
    const uint32_t flags = buildFlags | 0x10;
    if (IsProgram(m))
        if (HGrMaterial material = ModelCreateProgramMaterial(l, flags, m.sortOrder, nullptr, false))
            return material;
    if (l.op[0] != 0)
        return ModelCreateLayeredMaterial(l, flags, 0);
    ModelLayerArrays white;
    white.count = 1;
    white.tex[0] = ModelSharedTexture(MODEL_TEX_WHITE);
    white.op[0] = l.op[0];
    white.texFlags[0] = l.texFlags[0];
    white.coord[0] = l.coord[0];
    white.transform[0] = l.transform[0];
    return ModelCreateLayeredMaterial(white, flags, 0);
}

HGrMaterial ModelBuildMipViewMaterial(const CMdlGeometry* g, const MdlShaderMaterial& m) {
    ASSERTMSG(m.layerCount < MODEL_EFFECT_MAX_LAYERS, "mtlData->shaderCount < MDLEXP_MAX_MTL_SHADERS");
    ModelMaterialsInitShared();
    ModelLayerArrays l;
    l.count = m.layerCount;
    for (uint32_t i = 0; i < m.layerCount; ++i) {
        const MdlLayer& layer = g->m_layers[m.firstLayer + i];
        const uint32_t t = layer.path & 0x7F;
        l.tex[i] = t < g->m_mipViewTexs.size() ? g->m_mipViewTexs[t] : ModelSharedTexture(MODEL_TEX_MISSING);
        l.op[i] = layer.op;
        l.texFlags[i] = layer.texFlags | 0x10000;
        l.coord[i] = layer.coordSource;
        l.transform[i] = int32_t(layer.transformSlot);
    }
    HGrMaterial material = ModelCreateLayeredMaterial(l, m.flags[0], m.sortOrder);
    ASSERTMSG(material, "material");
    return material;
}

HGrMaterial ModelBuildMipViewBinaryMaterial(const CMdlGeometry* g, const MdlBinaryMaterial& m) {
    ModelMaterialsInitShared();
    std::vector<HGrTexture> textures;
    for (uint32_t t = 0; t < m.texCount; ++t) {
        const uint32_t i = g->m_binaryTexs[m.firstTex + t].path & 0x7F;
        textures.push_back(i < g->m_mipViewTexs.size() ? g->m_mipViewTexs[i] : ModelSharedTexture(MODEL_TEX_MISSING));
    }
    const std::vector<uint32_t> params = Params(g, m);
    return ModelCreateFileMaterial(g->m_name.c_str(), g->m_materialFileNames[m.fileIndex].c_str(),
                                   uint32_t(textures.size()), textures.data(), uint32_t(params.size()),
                                   params.data(), m.flags[0]);
}

HGrMaterial ModelBuildBinaryMaterial(const CMdlGeometry* g, const MdlBinaryMaterial& m, const HGrTexture* blit,
                                     uint32_t buildFlags, uint32_t key, const ModelEffectTable* table,
                                     const ModelEffectEntry** entryOut) {
    *entryOut = nullptr;
    std::vector<HGrTexture> own;
    for (uint32_t t = 0; t < m.texCount; ++t) {
        const MdlBinaryTexture& ref = g->m_binaryTexs[m.firstTex + t];
        own.push_back(ModelResolveTexture(g, blit, ref.path, ref.slot));
    }
    const std::vector<uint32_t> params = Params(g, m);
    const uint32_t flags = m.flags[0] | buildFlags;
    HGrMaterial material = nullptr;
    if (!key || !table || !table->loaded) {
        material = ModelCreateFileMaterial(g->m_name.c_str(), g->m_materialFileNames[m.fileIndex].c_str(),
                                           uint32_t(own.size()), own.data(), uint32_t(params.size()), params.data(),
                                           flags);
    } else {
        std::u16string file;
        const ModelEffectEntry* entry = ModelEffectFindBinary(table, g, m, key, &file);
        std::vector<HGrTexture> textures;
        for (size_t t = 0; entry && t < entry->texKinds.size(); ++t) {
            const uint32_t index = entry->texIndices[t];
            if (entry->texKinds[t] == 1) {
                textures.push_back(table->textures[index]);
            } else if (index < own.size()) {
                textures.push_back(own[index]);
            } else {
                LogMsg(LOG_TYPE_PERF, u"effect texture %u of 0x%x has no texture reference", index, key);
                entry = nullptr;
            }
        }
        if (entry) {
            material = ModelCreateFileMaterial(nullptr, file.c_str(), uint32_t(textures.size()), textures.data(),
                                               uint32_t(params.size()), params.data(), flags);
            *entryOut = entry;
        } else {
            material = Fallback();
        }
    }
    ASSERTMSG(material, "material");
    return material;
}
