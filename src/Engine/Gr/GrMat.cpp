// Materials: collages, the layered, multi-pass and program shaders, material objects and
// their interning, sort orders and readiness.
#include "Engine/Gr/GrMat.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatInt.h"

#include <cstring>

namespace {

constexpr uint32_t MATERIAL_TAG = FourCC("grmt");

// The table is allocated once and never freed, so a collage destroyed late in shutdown can still
// remove itself. The shader and material tables work alike.
TGrInternTable<CIGrTextureCollage>& Collages() {
    static auto* s_table = new TGrInternTable<CIGrTextureCollage>;
    return *s_table;
}
// One table per kind, so a lookup compares a shader only with others of its kind; the casts in
// SameDefinition depend on that.
TGrInternTable<CIGrMaterialShader>& Shaders(uint32_t kind) {
    static auto* s_tables = new TGrInternTable<CIGrMaterialShader>[GR_SHADER_KINDS];
    return s_tables[kind];
}
TGrInternTable<CIGrMaterial>& Materials() {
    static auto* s_table = new TGrInternTable<CIGrMaterial>;
    return *s_table;
}

// Hashes the raw bytes, so pointers count by address. An empty vector leaves the seed as it is.
// Since the parts are joined by XOR, swapping two vectors gives the same hash; the equality test
// in each lookup settles such cases.
template <class T>
uint32_t HashVector(const std::vector<T>& values, uint32_t seed) {
    return seed ^ (values.empty() ? 0 : HashBytes(values.data(), static_cast<uint32_t>(values.size() * sizeof(T))));
}

// A missing optional array becomes zeros, so passing null and passing zeros define the same
// shader.
template <class T>
std::vector<T> CopyOrZero(const T* values, uint32_t count) {
    return values ? std::vector<T>(values, values + count) : std::vector<T>(count, T{});
}

// For other operations CreateLayered clears the layer's opaque flag, which in turn lets
// CIGrShaderLayered::Finalise judge the shader translucent.
bool OpKeepsOpaqueFlag(uint32_t op) {
    return op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8;
}

// Stops on flag combinations a layer may not have. Null flags need no check, because zero flags
// pass each rule.
void CheckLayerFlags(uint32_t layerCount, const uint32_t* texFlags) {
    bool anyDxtl = false, anyConstant = false;
    for (uint32_t layer = 0; layer < layerCount; ++layer) {
        uint32_t flags = texFlags[layer];
        ASSERTMSG(!(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK),
                  "!(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK)");
        // This rule and the next go together: an operation bit needs a colour or alpha argument,
        // and an argument needs an operation bit.
        ASSERTMSG(!(flags & GR_TEXFLAG_OP_ARG_MASK) || (flags & GR_TEXFLAG_ARG_COLOR_MASK) ||
                      (flags & GR_TEXFLAG_ARG_ALPHA_MASK),
                  "!(flags & GR_TEXFLAG_OP_ARG_MASK) || (flags & GR_TEXFLAG_ARG_COLOR_MASK) || "
                  "(flags & GR_TEXFLAG_ARG_ALPHA_MASK)");
        ASSERTMSG(!(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) ||
                      (flags & GR_TEXFLAG_OP_ARG_MASK),
                  "!(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) || "
                  "(flags & GR_TEXFLAG_OP_ARG_MASK)");
        // A value equals its lowest set bit only if it has a single bit: 0110 has lowest bit 0010
        // and fails. So a layer names at most one colour argument and, below, one alpha argument.
        ASSERTMSG(!(flags & GR_TEXFLAG_ARG_COLOR_MASK) ||
                      ((flags & GR_TEXFLAG_ARG_COLOR_MASK) == MathLowBitValue(flags & GR_TEXFLAG_ARG_COLOR_MASK)),
                  "!(flags & GR_TEXFLAG_ARG_COLOR_MASK) || ((flags & GR_TEXFLAG_ARG_COLOR_MASK) == "
                  "MathLowBitValue(flags & GR_TEXFLAG_ARG_COLOR_MASK))");
        ASSERTMSG(!(flags & GR_TEXFLAG_ARG_ALPHA_MASK) ||
                      ((flags & GR_TEXFLAG_ARG_ALPHA_MASK) == MathLowBitValue(flags & GR_TEXFLAG_ARG_ALPHA_MASK)),
                  "!(flags & GR_TEXFLAG_ARG_ALPHA_MASK) || ((flags & GR_TEXFLAG_ARG_ALPHA_MASK) == "
                  "MathLowBitValue(flags & GR_TEXFLAG_ARG_ALPHA_MASK))");
        ASSERTMSG(!(flags & GR_TEXFLAG_DXTL) || !(flags & GR_TEXFLAG_OP_ARG_MASK),
                  "!(flags & GR_TEXFLAG_DXTL) || !(flags & GR_TEXFLAG_OP_ARG_MASK)");
        anyDxtl |= (flags & GR_TEXFLAG_DXTL) != 0;
        anyConstant |= (flags & (GR_TEXFLAG_ARG_COLOR_FACTOR | GR_TEXFLAG_ARG_ALPHA_FACTOR)) != 0;
    }
    // Checked over the whole material: a DXTL layer and a factor argument exclude each other even
    // when they sit on different layers.
    ASSERT(!anyDxtl || !anyConstant);
}

// Shader and sort order are left out of the hash and told apart by the comparison in
// InternMaterial. Widening the flags to pointer size leaves no padding bytes in the key.
uint32_t MaterialHash(const CIGrMaterial* material) {
    uintptr_t key[2] = {reinterpret_cast<uintptr_t>(material->m_collage), material->m_flags};
    return HashBytes(key, sizeof(key));
}

// Enters a material or returns the equal one (the new one destroyed); one reference for the caller.
CIGrMaterial* InternMaterial(CIGrMaterial* material) {
    // The new material owns the collage and shader references it was given. Its fields must be
    // final here, because the hash is stored and used again for removal.
    bool binary = material->m_shader->IsBinary();
    material->m_hash = MaterialHash(material);
    // A binary material's sort order is not compared, so one whose order no longer is the
    // provisional 2 from IGrMaterialMakeBinary is still found.
    CIGrMaterial* found = Materials().Find(material->m_hash, [&](CIGrMaterial* other) {
        return other->m_collage == material->m_collage && other->m_shader == material->m_shader &&
               other->m_flags == material->m_flags &&
               (binary ? other->m_shader->IsBinary() : other->m_sortOrder == material->m_sortOrder);
    });
    if (found) {
        // The destructor gives back the duplicate's collage and shader references. It requires a
        // reference count of zero, so the new material must not be referenced before this point.
        delete material;
        RefObjectAddRef(found);
        return found;
    }
    Materials().Add(material->m_hash, material);
    // Tells the destructor that there is a table entry to remove; a duplicate never gets this
    // mark.
    material->m_entered = true;
    RefObjectAddRef(material);
    return material;
}

// A layered, multi-pass or program material over an interned collage and shader.
CIGrMaterial* MakeMaterial(CIGrTextureCollage* collage, CIGrMaterialShader* shader, uint32_t materialFlags,
                           uint32_t sortOrder) {
    ASSERT(sortOrder < GR_SORTS);
    // Known only after IGrShaderIntern, since Finalise derives the bit; that is why the sort order
    // is settled here and not by the callers.
    bool translucent = shader->m_state & GR_SHADER_TRANSLUCENT;
    // The default is replaced by a real order: 12, 13 or 14 for the three flags, the lowest flag
    // winning, otherwise 11 for translucent and 2 for opaque shaders.
    if (sortOrder == GR_SORT_DEFAULT) {
        if (materialFlags & 0x100000)
            sortOrder = 12;
        else if (materialFlags & 0x200000)
            sortOrder = 13;
        else if (materialFlags & 0x400000)
            sortOrder = 14;
        else
            sortOrder = translucent ? 11 : 2;
    } else if (translucent) {
        // An unsuitable explicit order is logged and replaced instead of being fatal: a
        // translucent material asking for 2 gets 11.
        if (sortOrder <= 3) {
            LogMsg(LOG_TYPE_ERROR, u"Sort order %u not valid for translucent material", sortOrder);
            sortOrder = 11;
        }
    } else if (!(sortOrder <= 3 || (sortOrder >= 12 && sortOrder <= 14))) {
        // Opaque materials may use 0 to 3 and 12 to 14; order 11, for example, becomes 2.
        LogMsg(LOG_TYPE_ERROR, u"Sort order %u not valid for opaque material", sortOrder);
        sortOrder = 2;
    }
    // The flag has no meaning without mixed blending. Dropping it before interning lets materials
    // that differ in nothing else share one object.
    if (!(shader->m_state & GR_SHADER_BLEND_MIXED))
        materialFlags &= ~GR_MATERIAL_MIXED_ONLY;
    auto* material = new CIGrMaterial;
    material->m_collage = collage;
    material->m_shader = shader;
    material->m_flags = materialFlags;
    material->m_sortOrder = sortOrder;
    return InternMaterial(material);
}

// Brings the layer arrays into one normal form, then interns collage, shader and material in that
// order. The result carries one reference for the caller.
CIGrMaterial* CreateLayered(uint32_t layerCount, CIGrTexture* const* textures, const uint32_t* texOp,
                            const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                            uint32_t materialFlags, uint32_t sortOrder) {
    ASSERT(sortOrder < GR_SORTS);
    if (texFlags)
        CheckLayerFlags(layerCount, texFlags);
    // Comes before IGrCollageTargetMask because it stops on a null texture, which the mask
    // function would dereference.
    CIGrTextureCollage* collage = IGrCollageCreate(layerCount, textures);
    auto* data = new CIGrMaterialData(GR_MATDATA_LAYERS);
    data->m_texOp.assign(texOp, texOp + layerCount);
    data->m_texFlags = CopyOrZero(texFlags, layerCount);
    data->m_texArray = CopyOrZero(texArray, layerCount);
    data->m_texTransform = CopyOrZero(texTransform, layerCount);
    for (uint32_t layer = 0; layer < layerCount; ++layer) {
        uint32_t& flags = data->m_texFlags[layer];
        if (!OpKeepsOpaqueFlag(data->m_texOp[layer]))
            flags &= ~GR_TEXFLAG_OPAQUE_OP;
        // A negative array index is recorded as a flag too, and a usable one loses the array-set
        // flag, so equal layers end up with equal flags.
        if (data->m_texArray[layer] < 0)
            flags |= GR_TEXFLAG_NO_ARRAY;
        else
            flags &= ~GR_TEXFLAG_ARRAY_SET;
        // An index without the transform flag is unused; setting it to -1 keeps it from splitting
        // otherwise equal shaders.
        if (!(flags & GR_TEXFLAG_TRANSFORM))
            data->m_texTransform[layer] = -1;
    }
    auto* shader = new CIGrShaderLayered;
    // The shader owns this reference and its destructor releases it, also when the shader proves a
    // duplicate.
    RefObjectAddRef(data);
    shader->m_data = data;
    uint32_t state = GrMatStateFromFlags(materialFlags, sortOrder);
    // Just the bits that define the shader are stored for the lookup; the full state travels
    // separately to Finalise.
    shader->m_state = state & GR_SHADER_DEFINITION_MASK;
    shader->m_targetMask = IGrCollageTargetMask(layerCount, textures);
    CIGrMaterialShader* interned = IGrShaderIntern(shader, state);
    return MakeMaterial(collage, interned, materialFlags, sortOrder);
}

HGrMaterial MakeHandleChecked(CIGrMaterial* material) {
    ASSERT(PropIsInteractive());
    // The handle is made before the creation reference is dropped. The other way round a new
    // material's count would reach zero and destroy it.
    HGrMaterial handle = IGrMaterialMakeHandle(material);
    RefObjectRelease(material);
    return handle;
}

}  // namespace

// ---- Flag mapping ----

uint32_t GrMatStateFromFlags(uint32_t f, uint32_t sortOrder) {
    // Most flags map bit by bit, but culling and the three flags from 0x100000 are choices in
    // which the first match wins. For 0x300000 without the disable flag the result has CULL_CW and
    // 0x800000, not 0x1000000.
    uint32_t state = 0;
    if (f & 0x1)
        state |= 0x2;
    if (f & GR_MATERIAL_DISABLE_CULLING)
        state |= GR_SHADER_CULL_NONE;
    else if (f & 0x200000)
        state |= GR_SHADER_CULL_CW;
    else
        state |= GR_SHADER_CULL_CCW;
    if (f & 0x8)
        state |= 0x20;
    if (f & 0x10)
        state |= 0x40;
    if (f & 0x20)
        state |= 0x80;
    if (f & 0x40)
        state |= 0x100;
    // Both this flag and 0x8000 also mark the shader as using a vertex program.
    if (f & 0x400)
        state |= 0x800 | GR_SHADER_VERTEX_PROGRAM;
    if (f & 0x8000)
        state |= 0x8000 | GR_SHADER_VERTEX_PROGRAM;
    // Yields to 0x100000, 0x200000 and 0x400000: any of these suppresses it.
    if ((f & 0x10000) && !(f & 0x700000))
        state |= 0x10000;
    // The sort order enters the state only when the caller passed 1 explicitly; orders picked
    // later in MakeMaterial do not reach this point.
    if (sortOrder == 1)
        state |= GR_SHADER_SORT_FIRST;
    if (f & 0x100000)
        state |= 0x800000;
    else if (f & 0x200000)
        state |= 0x1000000;
    else if (f & 0x400000)
        state |= 0x2000000;
    if (f & 0x800000)
        state |= GR_SHADER_FACTOR;
    if (f & 0x1000000)
        state |= GR_SHADER_LIT;
    if (f & 0x2000000)
        state |= 0x80000000;
    return state;
}

// Covers fewer flags than the mapping above, and sets no cull bit at all unless culling is
// disabled.
uint32_t GrMatStateFromBinaryFlags(uint32_t f) {
    uint32_t state = 0;
    if (f & 0x1)
        state |= 0x2;
    if (f & 0x20)
        state |= 0x80;
    if (f & 0x40)
        state |= 0x100;
    if (f & GR_MATERIAL_DISABLE_CULLING)
        state |= GR_SHADER_CULL_NONE;
    if (f & 0x4000)
        state |= 0x1000;
    return state;
}

// ---- Definition records ----

CIGrMaterialData::~CIGrMaterialData() {
    // The record's vectors free themselves; the switch only stops on a type that is not one of the
    // three known ones.
    switch (m_type) {
    case GR_MATDATA_FILE:
    case GR_MATDATA_PASSES:
    case GR_MATDATA_LAYERS:
        break;
    default:
        FATAL_SWITCH(type);
    }
}

// ---- Collages ----

CIGrTextureCollage::~CIGrTextureCollage() {
    // A duplicate or half-built collage was never entered, so it must not touch the table. The
    // texture references are released in either case.
    if (m_entered)
        Collages().Remove(m_hash, this);
    for (CIGrTexture* texture : m_texture)
        RefObjectRelease(texture);
}

// Bit i is set when texture i is a render target; textures from the 33rd on have no bit. The
// textures must not be null.
uint32_t IGrCollageTargetMask(uint32_t count, CIGrTexture* const* textures) {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < count && i < 32; ++i)
        if (textures[i]->m_data->GetFlags() & DDI_TEXTURE_RENDER_TARGET)
            mask |= 1u << i;
    return mask;
}

// Returns the shared collage for this exact texture sequence with one reference for the caller.
// The order counts, and a count of zero is valid.
CIGrTextureCollage* IGrCollageCreate(uint32_t count, CIGrTexture* const* textures) {
    auto* collage = new CIGrTextureCollage;
    collage->m_generation = IGrTextureGetCopyCount();
    for (uint32_t layer = 0; layer < count; ++layer) {
        if (!textures[layer]) {
            // Deleting first releases the textures already referenced by earlier turns of the
            // loop.
            delete collage;
            FATAL("m_texture[layer]");
        }
        RefObjectAddRef(textures[layer]);
        collage->m_texture.push_back(textures[layer]);
        collage->m_textureIds.push_back(IGrTextureGetId(textures[layer]));
        // The mask has 32 bits, so later layers are skipped to keep the shift defined.
        if (layer < 32 && IGrTextureGetType(textures[layer]) == DDI_TEXTURE_CUBE)
            collage->m_cubeMask |= 1u << layer;
    }
    collage->m_hash = HashVector(collage->m_texture, 0);
    CIGrTextureCollage* found = Collages().Find(collage->m_hash, [&](CIGrTextureCollage* other) {
        return other->m_texture == collage->m_texture;
    });
    if (found) {
        delete collage;
        RefObjectAddRef(found);
        return found;
    }
    ASSERT(collage->m_id == DDI_INVALID_ID);
    ASSERT(collage->m_type == DDI_IDS);
    Collages().Add(collage->m_hash, collage);
    collage->m_entered = true;
    // The id is assigned only once the collage is known to be new, so duplicates use up none.
    collage->IdAssign(DDI_TYPE_COLLAGE);
    RefObjectAddRef(collage);
    return collage;
}

// ---- Shaders ----

CIGrMaterialShader::~CIGrMaterialShader() {
    if (m_entered)
        Shaders(m_kind).Remove(m_hash, this);
    // Program shaders keep their definition in their own vectors and have no data record.
    if (m_data)
        RefObjectRelease(m_data);
}

// All bits set: IGrMaterialPreload uses the value as a mask, so a shader without its own version
// excludes no texture.
uint32_t CIGrMaterialShader::GetValue(uint32_t) {
    return 0xFFFFFFFF;
}

// Takes over the caller's new shader and returns the shared one with a reference. State bits
// outside the definition mask do not split shaders, whereas a different render target mask does.
CIGrMaterialShader* IGrShaderIntern(CIGrMaterialShader* shader, uint32_t fullState) {
    uint32_t definition = shader->m_state & GR_SHADER_DEFINITION_MASK;
    shader->m_hash = shader->DefinitionHash() ^ HashKeyDword(definition) ^ HashKeyDword(shader->m_targetMask);
    CIGrMaterialShader* found = Shaders(shader->m_kind).Find(shader->m_hash, [&](CIGrMaterialShader* other) {
        return other->m_targetMask == shader->m_targetMask &&
               (other->m_state & GR_SHADER_DEFINITION_MASK) == definition && other->SameDefinition(*shader);
    });
    if (found) {
        // The duplicate has no id and no table entry yet, so deleting it only gives back what it
        // references.
        delete shader;
        RefObjectAddRef(found);
        return found;
    }
    Shaders(shader->m_kind).Add(shader->m_hash, shader);
    shader->m_entered = true;
    shader->IdAssign(DDI_TYPE_MATERIAL);
    // Finalise starts from the bare definition and a zero range, because it only raises the range
    // and adds derived bits to the state.
    shader->m_state = definition;
    shader->m_texArrayRange = 0;
    shader->Finalise(fullState);
    RefObjectAddRef(shader);
    return shader;
}

// Layered.

bool CIGrShaderLayered::SameDefinition(const CIGrMaterialShader& other) const {
    const CIGrMaterialData& a = *m_data;
    const CIGrMaterialData& b = *other.m_data;
    return a.m_texOp == b.m_texOp && a.m_texArray == b.m_texArray && a.m_texTransform == b.m_texTransform &&
           a.m_texFlags == b.m_texFlags;
}

// Array and transform indices are not hashed, so shaders that differ only in them share a hash and
// are told apart by SameDefinition.
uint32_t CIGrShaderLayered::DefinitionHash() const {
    return HashVector(m_data->m_texOp, HashVector(m_data->m_texFlags, 0));
}

// Derives index ranges and state bits from the layers. At least one layer is needed, as the first
// and last operations are read below.
void CIGrShaderLayered::Finalise(uint32_t) {
    const CIGrMaterialData& data = *m_data;
    auto layers = static_cast<uint32_t>(data.m_texOp.size());
    bool anyLacksOpaque = false, anyNewPass = false;
    for (uint32_t layer = 0; layer < layers; ++layer) {
        uint32_t flags = data.m_texFlags[layer];
        int32_t array = data.m_texArray[layer];
        // The range is the highest index plus one: indices 0, 2 and -1 give 3. Negative indices do
        // not count.
        if (array >= 0 && static_cast<uint32_t>(array) + 1 > m_texArrayRange)
            m_texArrayRange = static_cast<uint32_t>(array) + 1;
        if ((flags & GR_TEXFLAG_TRANSFORM) && data.m_texTransform[layer] >= 0 &&
            static_cast<uint32_t>(data.m_texTransform[layer]) + 1 > m_texTransformRange)
            m_texTransformRange = static_cast<uint32_t>(data.m_texTransform[layer]) + 1;
        if (array == -2 || array == -3)
            m_state |= GR_SHADER_SPECIAL_ARRAY;
        if (flags & GR_TEXFLAG_DXTL)
            m_state |= GR_SHADER_DXTL;
        else if (flags & (GR_TEXFLAG_ARG_COLOR_FACTOR | GR_TEXFLAG_ARG_ALPHA_FACTOR))
            m_state |= GR_SHADER_FACTOR;
        if (flags & (GR_TEXFLAG_ARG_COLOR_DIFFUSE | GR_TEXFLAG_ARG_ALPHA_DIFFUSE))
            m_state |= GR_SHADER_LIT;
        anyLacksOpaque |= !(flags & GR_TEXFLAG_OPAQUE_OP);
        anyNewPass |= (flags & GR_TEXFLAG_NEW_PASS) != 0;
    }
    uint32_t first = data.m_texOp[0];
    uint32_t lastOp = data.m_texOp[layers - 1];
    if (first != 0)
        m_state |= GR_SHADER_NO_OPAQUE_PASS;
    // Translucent needs all three: a first operation above 2, a last one other than 1 and 2, and
    // some layer without the opaque flag. A single layer with operation 3 qualifies, for
    // CreateLayered has cleared its flag.
    if (first > 2 && lastOp != 1 && lastOp != 2 && anyLacksOpaque) {
        m_state |= GR_SHADER_TRANSLUCENT;
        // Blending is unmixed only when each layer repeats a first operation of 3 or 13: 3, 3 is
        // unmixed, while 3, 4 and a lone 4 are mixed.
        bool mixed = first != 3 && first != 13;
        for (uint32_t layer = 1; layer < layers; ++layer)
            mixed |= data.m_texOp[layer] != first;
        if (mixed)
            m_state |= GR_SHADER_BLEND_MIXED;
    }
    if (anyNewPass)
        m_state |= GR_SHADER_NEW_PASS;
}

// Multi-pass.

bool CIGrShaderPasses::SameDefinition(const CIGrMaterialShader& other) const {
    const CIGrMaterialData& a = *m_data;
    const CIGrMaterialData& b = *other.m_data;
    // The sizes are compared first so that the byte comparison stays inside both arrays. It relies
    // on the records being zeroed before they are filled, so unset fields match.
    return a.m_passRecordCounts == b.m_passRecordCounts && a.m_stages.size() == b.m_stages.size() &&
           !std::memcmp(a.m_stages.data(), b.m_stages.data(), a.m_stages.size() * sizeof(GrMatStage));
}

uint32_t CIGrShaderPasses::DefinitionHash() const {
    return HashVector(m_data->m_stages, HashVector(m_data->m_passRecordCounts, 0));
}

// The first loop looks at texture stages; the two after it judge the pass-end records, which are
// recognised by an alphaOp of GR_TEXOPS.
void CIGrShaderPasses::Finalise(uint32_t) {
    const CIGrMaterialData& data = *m_data;
    uint32_t arrayBits = 0;
    bool anyNewPass = false;
    for (const GrMatStage& stage : data.m_stages) {
        anyNewPass |= (stage.flags & GR_TEXFLAG_NEW_PASS) != 0;
        if (stage.alphaOp == static_cast<int32_t>(GR_TEXOPS))
            continue;
        if (stage.texArray >= 0 && stage.texArray < 32) {
            if (static_cast<uint32_t>(stage.texArray) + 1 > m_texArrayRange)
                m_texArrayRange = static_cast<uint32_t>(stage.texArray) + 1;
            arrayBits |= 1u << stage.texArray;
        }
        if ((stage.flags & GR_TEXFLAG_TRANSFORM) && stage.texTransform >= 0 &&
            static_cast<uint32_t>(stage.texTransform) + 1 > m_texTransformRange)
            m_texTransformRange = static_cast<uint32_t>(stage.texTransform) + 1;
        if (stage.colorOp == 23 || stage.alphaOp == 23)
            m_state |= GR_SHADER_OP_23;
        if (stage.texArray == -2 || stage.texArray == -3)
            m_state |= GR_SHADER_SPECIAL_ARRAY;
        if (stage.inputs & GR_STAGE_INPUT_FACTOR_MASK)
            m_state |= GR_SHADER_FACTOR;
        if (stage.inputs & GR_STAGE_INPUT_DIFFUSE_MASK)
            m_state |= GR_SHADER_LIT;
    }
    uint32_t texArrayBits = arrayBits;
    // The array indices in use must run from 0 without gaps. Indices 0 and 1 give range 2 and bits
    // 11, which match; 0 and 2 give range 3, expecting 111 but finding 101, and stop here.
    ASSERT((1u << m_texArrayRange) - 1 == texArrayBits);
    m_state |= GR_SHADER_NO_OPAQUE_PASS;
    bool keepOpaque = false;
    bool sameBlend = true;
    int32_t firstBlend = -1;
    for (const GrMatStage& stage : data.m_stages) {
        if (stage.alphaOp != static_cast<int32_t>(GR_TEXOPS))
            continue;
        // A single pass with blend 0 is enough to clear the bit set above.
        if (stage.colorOp == 0)
            m_state &= ~GR_SHADER_NO_OPAQUE_PASS;
        if (firstBlend < 0)
            firstBlend = stage.colorOp;
        // Stays true only while each pass has the first one's blend and that blend is 3 or 13.
        sameBlend &= stage.colorOp == firstBlend && (stage.colorOp == 3 || stage.colorOp == 13);
    }
    for (const GrMatStage& stage : data.m_stages) {
        if (stage.alphaOp != static_cast<int32_t>(GR_TEXOPS)) {
            // The last stage of the pass whose alphaOp is not 16 decides whether its blend may
            // count as opaque.
            if (stage.alphaOp != 16)
                keepOpaque = stage.flags & GR_TEXFLAG_OPAQUE_OP;
            continue;
        }
        int32_t op = stage.colorOp;
        // A pass with blend 0 settles the shader as not translucent, whatever came before, and
        // later passes are not examined.
        if (op == 0) {
            m_state &= ~GR_SHADER_TRANSLUCENT;
            break;
        }
        if (op == 1 || op == 2 || op == 16 || op == 17 || op == 18) {
            keepOpaque = false;
        } else {
            // Blend 4 makes the shader translucent unless the pass's deciding stage has the opaque
            // flag. The flag is then reset so that it cannot carry into the next pass.
            if (!keepOpaque)
                m_state |= GR_SHADER_TRANSLUCENT;
            keepOpaque = false;
        }
    }
    if ((m_state & GR_SHADER_TRANSLUCENT) && !sameBlend)
        m_state |= GR_SHADER_BLEND_MIXED;
    if (anyNewPass)
        m_state |= GR_SHADER_NEW_PASS;
}

// Program.

CIGrShaderProgram::~CIGrShaderProgram() {
    for (CIGrMaterialProgram* program : m_pixelPrograms)
        RefObjectRelease(program);
    // The vertex list has one entry per pass and holds null where a pass has none; pixel programs
    // are present for each pass.
    for (CIGrMaterialProgram* program : m_vertexPrograms)
        if (program)
            RefObjectRelease(program);
}

// Programs are compared by address. The cast holds because lookups stay within one shader kind.
bool CIGrShaderProgram::SameDefinition(const CIGrMaterialShader& other) const {
    const auto& b = static_cast<const CIGrShaderProgram&>(other);
    if (m_textureCounts != b.m_textureCounts || m_pixelPrograms != b.m_pixelPrograms ||
        m_vertexPrograms != b.m_vertexPrograms || m_stages.size() != b.m_stages.size())
        return false;
    for (size_t i = 0; i < m_stages.size(); ++i) {
        const GrMatStage& x = m_stages[i];
        const GrMatStage& y = b.m_stages[i];
        if (x.colorOp != y.colorOp || x.texArray != y.texArray || x.flags != y.flags ||
            x.texTransform != y.texTransform)
            return false;
    }
    return true;
}

// Vertex programs and stage settings are not hashed; shaders that differ only there are separated
// by SameDefinition.
uint32_t CIGrShaderProgram::DefinitionHash() const {
    return HashVector(m_pixelPrograms, HashVector(m_textureCounts, 0));
}

void CIGrShaderProgram::Finalise(uint32_t fullState) {
    // Unlike the layered and multi-pass versions, this one takes over the full state, including
    // bits outside the definition mask.
    m_state |= fullState;
    // A pass's end record follows its textures. With 2 and 1 textures the passes start at 0 and 3,
    // and their end records are at 2 and 4. The first pass's blend alone decides translucency.
    int32_t firstBlend = m_stages[m_passStart[0] + m_textureCounts[0]].colorOp;
    if (firstBlend > 2) {
        m_state |= GR_SHADER_TRANSLUCENT;
        for (size_t pass = 0; pass < m_passStart.size(); ++pass) {
            int32_t blend = m_stages[m_passStart[pass] + m_textureCounts[pass]].colorOp;
            // Here 3 and 13 may occur side by side without making the blending mixed; the
            // multi-pass version requires one blend throughout.
            if (blend != 3 && blend != 13)
                m_state |= GR_SHADER_BLEND_MIXED;
        }
    }
    for (const GrMatStage& stage : m_stages) {
        // End records hold GR_STAGE_NONE as their array index; counting it would give a
        // meaningless range.
        if (stage.texArray >= 0 && stage.texArray != GR_STAGE_NONE &&
            static_cast<uint32_t>(stage.texArray) + 1 > m_texArrayRange)
            m_texArrayRange = static_cast<uint32_t>(stage.texArray) + 1;
        if ((stage.flags & GR_TEXFLAG_TRANSFORM) && stage.texTransform >= 0 &&
            static_cast<uint32_t>(stage.texTransform) + 1 > m_texTransformRange)
            m_texTransformRange = static_cast<uint32_t>(stage.texTransform) + 1;
        if (stage.flags & GR_TEXFLAG_OP_23)
            m_state |= GR_SHADER_OP_23;
    }
}

// ---- Materials ----

CIGrMaterial::~CIGrMaterial() {
    ASSERT(!m_refCount);
    // Removal uses the hash stored at interning and precedes the releases, so the table never
    // offers a material that has lost its shader or collage.
    if (m_entered)
        Materials().Remove(m_hash, this);
    if (m_shader)
        RefObjectRelease(m_shader);
    if (m_collage)
        RefObjectRelease(m_collage);
}

// Takes over the caller's collage and shader references. Sort order 2 is provisional: the material
// starts unresolved, and the query functions below resolve it before reading its values.
CIGrMaterial* IGrMaterialMakeBinary(CIGrTextureCollage* collage, CIGrMaterialShader* shader, uint32_t materialFlags) {
    auto* material = new CIGrMaterial;
    material->m_collage = collage;
    material->m_shader = shader;
    material->m_flags = materialFlags;
    material->m_sortOrder = 2;
    material->m_resolved = false;
    return InternMaterial(material);
}

// Turns handles into objects and stops on a null one. IGrCollageCreate adds its own references
// when a collage is built from the result.
std::vector<CIGrTexture*> IGrMaterialTextures(uint32_t count, const HGrTexture* texture) {
    std::vector<CIGrTexture*> objects;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERTMSG(texture[i], "tex");
        objects.push_back(IGrTextureFromHandle(texture[i]));
    }
    return objects;
}

HGrMaterial IGrMaterialMakeHandle(CIGrMaterial* material) {
    return HandleCreate(material, "HGrMaterial", MATERIAL_TAG, nullptr, nullptr);
}

CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material) {
    // The tag check is what makes the static cast valid: the material type is not tested again.
    auto* ptr = static_cast<CIGrMaterial*>(HandleGetObject(material, MATERIAL_TAG));
    ASSERT(ptr);
    return ptr;
}

HGrMaterial GrMaterialCreate(uint32_t layerCount, const HGrTexture* texture, const uint32_t* texOp,
                             const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                             uint32_t materialFlags, uint32_t sortOrder) {
    ASSERT(layerCount);
    ASSERT(texture);
    ASSERT(texOp);
    ASSERT(sortOrder < GR_SORTS);
    // Layers below the topmost load are hidden: build from that layer up.
    uint32_t first = 0;
    // Searches down from the top and stops above layer 0, which is the default start anyway. If
    // the topmost load is layer 2 of 4, first is 2 and two layers remain. Layers under it are
    // never examined, so their texture handles are not checked.
    for (uint32_t layer = layerCount; layerCount >= 2 && layer-- > 1;) {
        ASSERTMSG(texOp[layer] < GR_TEXOP_FIRST_EFFECT, "texOp[layer] < GR_TEXOP_FIRST_EFFECT");
        if (texOp[layer] == GR_TEXOP_LOAD) {
            first = layer;
            break;
        }
    }
    uint32_t count = layerCount - first;
    std::vector<CIGrTexture*> textures = IGrMaterialTextures(count, texture + first);
    // The arrays must be offset together, and a null optional array must stay null so that
    // CopyOrZero can replace it.
    CIGrMaterial* material =
        CreateLayered(count, textures.data(), texOp + first, texFlags ? texFlags + first : nullptr,
                      texArray ? texArray + first : nullptr, texTransform ? texTransform + first : nullptr,
                      materialFlags, sortOrder);
    return MakeHandleChecked(material);
}

// Works on texture objects, keeps each layer it is given even beneath a load, and returns the
// object with one reference instead of a handle.
CIGrMaterial* IGrMaterialCreateLayered(uint32_t layerCount, CIGrTexture* const* texture, const uint32_t* texOp,
                                       const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                                       uint32_t materialFlags, uint32_t sortOrder) {
    ASSERT(layerCount);
    ASSERT(texture);
    ASSERT(texOp);
    return CreateLayered(layerCount, texture, texOp, texFlags, texArray, texTransform, materialFlags, sortOrder);
}

// Flattens the passes into one record list: a record per stage, then an end record per pass
// carrying its blend. The arrays are indexed by a stage counter that runs on across passes.
HGrMaterial GrMaterialCreatePasses(uint32_t passCount, const uint32_t* bufferOp, const uint32_t* stageCount,
                                   uint32_t stageTotalCount, const uint32_t* stageInputs, const HGrTexture* texture,
                                   const uint32_t* texColorOp, const uint32_t* texAlphaOp, const uint32_t* texFlags,
                                   const int32_t* texArray, const int32_t* texTransform, uint32_t materialFlags,
                                   uint32_t sortOrder) {
    ASSERT(passCount);
    ASSERT(bufferOp);
    ASSERT(stageCount);
    ASSERT(stageTotalCount);
    ASSERT(texture);
    ASSERT(texColorOp);
    ASSERT(texAlphaOp);
    ASSERT(sortOrder < GR_SORTS);
    uint32_t sum = 0;
    for (uint32_t pass = 0; pass < passCount; ++pass)
        sum += stageCount[pass];
    // The arrays are read up to the sum of the per-pass counts, so the total stated by the caller
    // has to agree with it.
    ASSERT(sum == stageTotalCount);
    std::vector<CIGrTexture*> textures;
    auto* data = new CIGrMaterialData(GR_MATDATA_PASSES);
    uint32_t stage = 0;
    for (uint32_t pass = 0; pass < passCount; ++pass) {
        // Starts afresh for each pass: the accumulated flags reach later stages and the end record
        // of the same pass, not the next pass.
        uint32_t accumulated = 0;
        for (uint32_t i = 0; i < stageCount[pass]; ++i, ++stage) {
            ASSERTMSG(texColorOp[stage] < GR_TEXOPS, "texColorOp[stage] < GR_TEXOPS");
            ASSERTMSG(texAlphaOp[stage] < GR_TEXOPS, "texAlphaOp[stage] < GR_TEXOPS");
            GrMatStage record{};
            record.inputs = static_cast<int32_t>(stageInputs ? stageInputs[stage] : 0);
            record.colorOp = static_cast<int32_t>(texColorOp[stage]);
            record.alphaOp = static_cast<int32_t>(texAlphaOp[stage]);
            uint32_t flags = (texFlags ? texFlags[stage] : 0) | accumulated;
            // Only stages with a texture take a place in the collage, so textures A, none, B get
            // layers 0, -1 and 1.
            if (texture[stage]) {
                record.texLayer = static_cast<int32_t>(textures.size());
                textures.push_back(IGrTextureFromHandle(texture[stage]));
            } else {
                record.texLayer = -1;
            }
            record.texArray = texArray ? texArray[stage] : 0;
            record.texTransform = texTransform && (flags & GR_TEXFLAG_TRANSFORM) ? texTransform[stage] : -1;
            record.pixelProgram = -1;
            record.vertexProgram = -1;
            if (record.texArray < 0)
                flags |= GR_TEXFLAG_NO_ARRAY;
            else
                flags &= ~GR_TEXFLAG_ARRAY_SET;
            if (record.colorOp == 23 || record.alphaOp == 23)
                flags |= GR_TEXFLAG_OP_23;
            // Taken after the array and operation flags are settled, so these too carry forward if
            // they belong to the accumulated set.
            accumulated |= flags & GR_TEXFLAG_PASS_ACCUMULATED;
            record.flags = static_cast<int32_t>(flags);
            data->m_stages.push_back(record);
        }
        // Blends 17 to 22 are stored as 1, 2, 4, 5, 7 and 8, so 19 becomes 4. Other values pass
        // through, and Finalise judges the stored ones.
        static constexpr uint32_t kStored[6] = {1, 2, 4, 5, 7, 8};
        uint32_t op = bufferOp[pass];
        GrMatStage end{};
        end.inputs = GR_STAGE_NONE;
        end.colorOp = static_cast<int32_t>(op >= 17 && op <= 22 ? kStored[op - 17] : op);
        // The marker of an end record. Real stages cannot be mistaken for one, since their alphaOp
        // was checked to be below GR_TEXOPS.
        end.alphaOp = GR_TEXOPS;
        end.flags = static_cast<int32_t>(accumulated);
        end.texLayer = -1;
        end.texArray = GR_STAGE_NONE;
        end.texTransform = GR_STAGE_NONE;
        end.pixelProgram = -1;
        end.vertexProgram = -1;
        data->m_stages.push_back(end);
        // The count includes the end record, so the counts add up to the size of m_stages.
        data->m_passRecordCounts.push_back(stageCount[pass] + 1);
    }
    CIGrTextureCollage* collage = IGrCollageCreate(static_cast<uint32_t>(textures.size()), textures.data());
    auto* shader = new CIGrShaderPasses;
    RefObjectAddRef(data);
    shader->m_data = data;
    uint32_t state = GrMatStateFromFlags(materialFlags, sortOrder);
    shader->m_state = state & GR_SHADER_DEFINITION_MASK;
    shader->m_targetMask = IGrCollageTargetMask(static_cast<uint32_t>(textures.size()), textures.data());
    CIGrMaterialShader* interned = IGrShaderIntern(shader, state);
    return MakeHandleChecked(MakeMaterial(collage, interned, materialFlags, sortOrder));
}

// Builds per-pass program lists and a flat record list with one end record per pass. The
// definition lives in the shader itself, not in a data record.
HGrMaterial GrMaterialCreateProgram(uint32_t passCount, const HGrMaterialProgram* pixelProgram,
                                    const HGrMaterialProgram* vertexProgram, const uint32_t* textureCount,
                                    const HGrTexture* texture, const uint32_t* texFlags, const int32_t* texArray,
                                    const int32_t* texTransform, const uint32_t* frameBlend, uint32_t materialFlags,
                                    uint32_t sortOrder) {
    ASSERT(passCount);
    ASSERT(pixelProgram);
    ASSERT(textureCount);
    ASSERT(frameBlend);
    ASSERT(sortOrder < GR_SORTS);
    uint32_t total = 0;
    for (uint32_t pass = 0; pass < passCount; ++pass)
        total += textureCount[pass];
    // A material without textures may pass a null texture array.
    ASSERT(!total || texture);
    std::vector<CIGrTexture*> textures;
    for (uint32_t i = 0; i < total; ++i) {
        CIGrTexture* object = texture[i] ? IGrTextureFromHandle(texture[i]) : nullptr;
        ASSERTMSG(object, "m_texture[layer]");
        textures.push_back(object);
    }
    auto* shader = new CIGrShaderProgram;
    uint32_t position = 0;
    for (uint32_t pass = 0; pass < passCount; ++pass) {
        CIGrMaterialProgram* pixel = IGrMaterialProgramFromHandle(pixelProgram[pass]);
        CIGrMaterialProgram* vertex =
            vertexProgram && vertexProgram[pass] ? IGrMaterialProgramFromHandle(vertexProgram[pass]) : nullptr;
        RefObjectAddRef(pixel);
        shader->m_pixelPrograms.push_back(pixel);
        if (vertex)
            RefObjectAddRef(vertex);
        // Null is stored as well, so entry i keeps belonging to pass i.
        shader->m_vertexPrograms.push_back(vertex);
        shader->m_textureCounts.push_back(textureCount[pass]);
        // Taken before the pass's records are added; Finalise finds the end record at this start
        // plus the texture count.
        shader->m_passStart.push_back(static_cast<uint32_t>(shader->m_stages.size()));
        for (uint32_t i = 0; i < textureCount[pass]; ++i, ++position) {
            GrMatStage record{};
            record.inputs = GR_STAGE_INPUT_TEX_COLOR | GR_STAGE_INPUT_TEX_ALPHA;
            record.colorOp = 0;
            record.alphaOp = 16;
            uint32_t flags = texFlags ? texFlags[position] : 0;
            record.texArray = texArray ? texArray[position] : 0;
            if (record.texArray < 0)
                flags |= GR_TEXFLAG_NO_ARRAY;
            record.flags = static_cast<int32_t>(flags);
            // Unlike in the multi-pass version, textures are required here, so the collage layer
            // is simply the running position.
            record.texLayer = static_cast<int32_t>(position);
            record.texTransform = texTransform && (flags & GR_TEXFLAG_TRANSFORM) ? texTransform[position] : -1;
            record.pixelProgram = -1;
            record.vertexProgram = -1;
            shader->m_stages.push_back(record);
        }
        GrMatStage end{};
        end.inputs = GR_STAGE_NONE;
        end.colorOp = static_cast<int32_t>(frameBlend[pass]);
        if (frameBlend[pass] >= GR_TEXOPS) {
            // The destructor releases the programs referenced so far; the shader is not in the
            // table yet.
            delete shader;
            FATAL("stage->colorOp < GR_TEXOPS");
        }
        end.alphaOp = GR_TEXOPS;
        end.texLayer = -1;
        end.texArray = GR_STAGE_NONE;
        end.texTransform = GR_STAGE_NONE;
        end.pixelProgram = static_cast<int32_t>(pixel->m_id);
        end.vertexProgram = vertex ? static_cast<int32_t>(vertex->m_id) : -1;
        shader->m_stages.push_back(end);
    }
    CIGrTextureCollage* collage = IGrCollageCreate(total, textures.data());
    uint32_t state = GrMatStateFromFlags(materialFlags, sortOrder) | GR_SHADER_PROGRAM;
    // Decided by the presence of the array, even if some of its entries are null.
    if (vertexProgram)
        state |= GR_SHADER_VERTEX_PROGRAM;
    shader->m_state = state & GR_SHADER_DEFINITION_MASK;
    shader->m_targetMask = IGrCollageTargetMask(total, textures.data());
    CIGrMaterialShader* interned = IGrShaderIntern(shader, state);
    return MakeHandleChecked(MakeMaterial(collage, interned, materialFlags, sortOrder));
}

// ---- Queries ----

namespace {

// Binary materials start unresolved; queries that need the shader's or the material's derived
// values go through here first.
void ResolveIfNeeded(CIGrMaterial* material) {
    if (!material->m_resolved)
        IGrMaterialResolve(material);
}

}  // namespace

// Answers without resolving: an unresolved material that waits for its textures is simply not
// ready.
bool IGrMaterialIsReadyObject(CIGrMaterial* material) {
    if (!material->m_usable)
        return false;
    if (!(material->m_flags & GR_MATERIAL_WAIT_FOR_TEXTURES))
        return true;
    if (!material->m_resolved)
        return false;
    CIGrTextureCollage* collage = material->m_collage;
    // The positive answer is cached in the collage, so materials that share it skip the texture
    // loop. A negative one is not stored and is tested again at the next call.
    if (collage->m_ready)
        return true;
    for (CIGrTexture* texture : collage->m_texture)
        if (!IGrTextureIsLoaded(texture))
            return false;
    collage->m_ready = true;
    return true;
}

bool GrMaterialIsReady(HGrMaterial material) {
    return IGrMaterialIsReadyObject(IGrMaterialFromHandle(material));
}

void IGrMaterialGetRenderInfo(CIGrMaterial* material, uint32_t* shaderId, uint32_t* stateFlags, uint32_t* collageId,
                              uint32_t* materialFlags, uint32_t* sortOrder) {
    // Must come before the reads below, as the sort order of an unresolved binary material is
    // still provisional.
    ResolveIfNeeded(material);
    ASSERT(material->m_sortOrder != GR_SORT_DEFAULT);
    ASSERT(material->m_shader);
    *shaderId = material->m_shader->m_id;
    *stateFlags = material->m_shader->m_state;
    *collageId = material->m_collage->m_id;
    *materialFlags = material->m_flags;
    *sortOrder = material->m_sortOrder;
}

uint32_t IGrMaterialGetTexArrayRange(CIGrMaterial* material) {
    ResolveIfNeeded(material);
    return material->m_shader->m_texArrayRange;
}

uint32_t IGrMaterialGetTexTransformRange(CIGrMaterial* material) {
    ResolveIfNeeded(material);
    return material->m_shader->m_texTransformRange;
}

bool IGrMaterialIsUsable(CIGrMaterial* material) {
    ResolveIfNeeded(material);
    return material->m_usable;
}

void IGrMaterialPreload(CIGrMaterial* material, uint32_t device, uint32_t valueIndex, float depth) {
    // A NaN depth fails this test too, because comparisons with NaN are false.
    ASSERT(depth >= 0.0f);
    uint32_t count;
    const uint32_t* ids;
    IGrIdObjectQuery(material->m_collage->m_id, &count, &ids);
    // The shader's value selects among the collage's ids; the base GetValue sets all bits and so
    // leaves none out.
    uint32_t mask = material->m_shader->GetValue(valueIndex);
    IGrIdPreload(device, count, ids, mask, depth);
}
