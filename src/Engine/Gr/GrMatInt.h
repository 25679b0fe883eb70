// Internals shared by the material sources: collages, shaders of the four kinds, material
// objects, material-file objects and programs. Interning tables hold no references: an
// object leaves its table when its last reference goes.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/grint.h"

#include <string>
#include <unordered_map>
#include <vector>

// An interning table: objects by hash, found with an equality test.
template <class T>
class TGrInternTable {
public:
    template <class Eq>
    T* Find(uint32_t hash, Eq eq) const {
        auto [first, end] = m_map.equal_range(hash);
        for (auto it = first; it != end; ++it)
            if (eq(it->second))
                return it->second;
        return nullptr;
    }
    void Add(uint32_t hash, T* object) { m_map.emplace(hash, object); }
    void Remove(uint32_t hash, T* object) {
        auto [first, end] = m_map.equal_range(hash);
        for (auto it = first; it != end; ++it)
            if (it->second == object) {
                m_map.erase(it);
                return;
            }
    }

private:
    std::unordered_multimap<uint32_t, T*> m_map;
};

// ---- Definition records ----
enum : uint32_t {
    GR_MATDATA_FILE = 0,    // material-file bytes, header included
    GR_MATDATA_PASSES = 1,  // per-pass record counts and stage records
    GR_MATDATA_LAYERS = 2,  // per-layer arrays
};

class CIGrMaterialData : public CRefObject {
public:
    explicit CIGrMaterialData(uint32_t type) : m_type(type) {}
    ~CIGrMaterialData() override;
    uint32_t m_type;
    std::vector<uint8_t> m_bytes;
    std::vector<uint32_t> m_passRecordCounts;
    std::vector<GrMatStage> m_stages;
    std::vector<uint32_t> m_texOp;
    std::vector<int32_t> m_texArray;
    std::vector<int32_t> m_texTransform;
    std::vector<uint32_t> m_texFlags;
};

// ---- Collages ----
class CIGrTextureCollage : public CIGrIdObject {
public:
    CIGrTextureCollage() : CIGrIdObject(DDI_IDS) {}
    ~CIGrTextureCollage() override;
    bool m_ready = false;
    std::vector<CIGrTexture*> m_texture;  // one reference each
    std::vector<uint32_t> m_textureIds;
    uint32_t m_generation = 0;
    uint32_t m_cubeMask = 0;
    uint32_t m_hash = 0;
    bool m_entered = false;
};

// The interned collage of the textures (none null); one reference for the caller.
CIGrTextureCollage* IGrCollageCreate(uint32_t count, CIGrTexture* const* textures);
// Bit i set for every texture i whose data is a render target.
uint32_t IGrCollageTargetMask(uint32_t count, CIGrTexture* const* textures);

// ---- Shaders ----
enum : uint32_t {
    GR_SHADER_KIND_LAYERED = 0,
    GR_SHADER_KIND_PASSES = 1,
    GR_SHADER_KIND_PROGRAM = 2,
    GR_SHADER_KIND_BINARY = 3,
    GR_SHADER_KINDS = 4,
};

class CIGrMaterialShader : public CIGrIdObject {
public:
    explicit CIGrMaterialShader(uint32_t kind) : CIGrIdObject(DDI_IDS), m_kind(kind) {}
    ~CIGrMaterialShader() override;
    // The pass's records for the caller's limit (stageCount[pass] in and out).
    virtual bool GetPassData(uint32_t pass, uint32_t* stageCount, GrMatStage* stages, uint32_t* last) = 0;
    virtual uint32_t GetValue(uint32_t index);
    virtual bool IsBinary() const { return false; }
    // Kind-specific identity (the kind, target mask and definition bits are compared by the caller).
    virtual bool SameDefinition(const CIGrMaterialShader& other) const = 0;
    virtual uint32_t DefinitionHash() const = 0;
    // Derived state bits and ranges, once the shader is entered.
    virtual void Finalise(uint32_t fullState) = 0;

    uint32_t m_kind;
    CIGrMaterialData* m_data = nullptr;  // one reference; layered and multi-pass only
    uint32_t m_state = 0;
    uint32_t m_targetMask = 0;
    uint32_t m_texArrayRange = 0;
    uint32_t m_texTransformRange = 0;
    uint32_t m_hash = 0;
    bool m_entered = false;
};

// The entered shader equal to a new one (the new one destroyed), or the new one entered and
// finalised with fullState; one reference for the caller.
CIGrMaterialShader* IGrShaderIntern(CIGrMaterialShader* shader, uint32_t fullState);

class CIGrShaderLayered : public CIGrMaterialShader {
public:
    CIGrShaderLayered() : CIGrMaterialShader(GR_SHADER_KIND_LAYERED) {}
    bool GetPassData(uint32_t pass, uint32_t* stageCount, GrMatStage* stages, uint32_t* last) override;
    bool SameDefinition(const CIGrMaterialShader& other) const override;
    uint32_t DefinitionHash() const override;
    void Finalise(uint32_t fullState) override;
};

class CIGrShaderPasses : public CIGrMaterialShader {
public:
    CIGrShaderPasses() : CIGrMaterialShader(GR_SHADER_KIND_PASSES) {}
    bool GetPassData(uint32_t pass, uint32_t* stageCount, GrMatStage* stages, uint32_t* last) override;
    bool SameDefinition(const CIGrMaterialShader& other) const override;
    uint32_t DefinitionHash() const override;
    void Finalise(uint32_t fullState) override;
};

class CIGrMaterialProgram;

class CIGrShaderProgram : public CIGrMaterialShader {
public:
    CIGrShaderProgram() : CIGrMaterialShader(GR_SHADER_KIND_PROGRAM) {}
    ~CIGrShaderProgram() override;
    bool GetPassData(uint32_t pass, uint32_t* stageCount, GrMatStage* stages, uint32_t* last) override;
    bool SameDefinition(const CIGrMaterialShader& other) const override;
    uint32_t DefinitionHash() const override;
    void Finalise(uint32_t fullState) override;

    std::vector<CIGrMaterialProgram*> m_pixelPrograms;   // one reference each
    std::vector<CIGrMaterialProgram*> m_vertexPrograms;  // one reference each, null entries allowed
    std::vector<uint32_t> m_textureCounts;
    std::vector<uint32_t> m_passStart;  // first record of each pass
    std::vector<GrMatStage> m_stages;
};

class CIGrMaterialFile;

class CIGrShaderBinary : public CIGrMaterialShader {
public:
    CIGrShaderBinary() : CIGrMaterialShader(GR_SHADER_KIND_BINARY) {}
    ~CIGrShaderBinary() override;
    bool GetPassData(uint32_t pass, uint32_t* stageCount, GrMatStage* stages, uint32_t* last) override;
    uint32_t GetValue(uint32_t index) override;
    bool IsBinary() const override { return true; }
    bool SameDefinition(const CIGrMaterialShader& other) const override;
    uint32_t DefinitionHash() const override;
    void Finalise(uint32_t fullState) override;

    CIGrMaterialFile* m_file = nullptr;  // one reference
    std::vector<uint32_t> m_texTransform;
};

// Fills inputs, texArray, texTransform and programs of computed records (layered and
// binary kinds): stages[0..count-1], the last being the end record. layerArray and
// layerTransform give each layer's values.
void IGrMatCompleteRecords(GrMatStage* stages, uint32_t count, const int32_t* layerArray,
                           const int32_t* layerTransform);

// ---- Materials ----
class CIGrMaterial : public CRefObject {
public:
    ~CIGrMaterial() override;
    CIGrTextureCollage* m_collage = nullptr;  // one reference
    uint32_t m_flags = 0;
    bool m_resolved = true;
    CIGrMaterialShader* m_shader = nullptr;  // one reference
    uint32_t m_sortOrder = GR_SORT_DEFAULT;
    bool m_usable = true;
    uint32_t m_hash = 0;
    bool m_entered = false;
};

// A binary material over an interned shader and collage (both references taken over),
// interned; one reference for the caller.
CIGrMaterial* IGrMaterialMakeBinary(CIGrTextureCollage* collage, CIGrMaterialShader* shader, uint32_t materialFlags);
// The texture objects of handles (fatal "tex" on a null one).
std::vector<CIGrTexture*> IGrMaterialTextures(uint32_t count, const HGrTexture* texture);
// A new handle on a material (one reference taken by the handle).
HGrMaterial IGrMaterialMakeHandle(CIGrMaterial* material);

// ---- Material files ----
class CIGrMaterialFileLoader;

class CIGrMaterialFile : public CRefObject {
public:
    ~CIGrMaterialFile() override;
    CIGrMaterialData* m_data = nullptr;         // one reference; null until loaded
    CIGrMaterialFileLoader* m_file = nullptr;   // null for embedded data or without a loader
    uint32_t m_values[4] = {};
    std::u16string m_displayName;               // file materials: for messages
    bool m_embedded = false;
    uint32_t m_hash = 0;
    bool m_entered = false;
};

// The loader of a file name, or null.
CIGrMaterialFileLoader* IGrMaterialFileFind(const char16_t* name);
// Advances one load; 0 only when the file does not exist.
bool IGrMaterialFilePoll(CIGrMaterialFileLoader* loader, bool wait);
// The file object of a name, shared (one reference for the caller); *newLoader is the
// loader made for a name not seen before (pending, not yet polled), else null.
CIGrMaterialFile* IGrMaterialFileOpen(const char16_t* name, CIGrMaterialFileLoader** newLoader);
// Polls a new loader once: attaches it to its file object, or destroys it (missing file).
void IGrMaterialFileStart(CIGrMaterialFile* file, CIGrMaterialFileLoader* loader);
// The embedded file object with a copy of the bytes, shared by equal bytes; one reference.
CIGrMaterialFile* IGrMaterialFileFromData(uint32_t bytes, const void* data);
// Makes the data present (waiting for the load); empty data when it cannot be had.
void IGrMaterialFileMakeAvailable(CIGrMaterialFile* file);
// A chunk of the data by tag (FourCC of its four characters in file order): its start (the tag) and payload size,
// or null; chunks that run past the data are treated as absent.
const uint8_t* IGrMaterialFileGetChunk(CIGrMaterialFile* file, uint32_t tag, uint32_t* payloadBytes);
// The resolution step of a binary material.
void IGrMaterialResolve(CIGrMaterial* material);
// The binary shader of a file object, transform map and target mask, state from the flags; interned.
CIGrMaterialShader* IGrShaderBinaryCreate(CIGrMaterialFile* file, uint32_t targetMask, uint32_t mapCount,
                                          const uint32_t* map, uint32_t materialFlags);

// ---- Programs ----
class CIGrMaterialConstantNames : public CRefObject {
public:
    ~CIGrMaterialConstantNames() override;
    std::vector<char*> m_names;  // owned copies
    uint32_t m_hash = 0;
    bool m_entered = false;
};

class CIGrMaterialProgram : public CIGrIdObject {
public:
    CIGrMaterialProgram() : CIGrIdObject(DDI_IDS) {}
    ~CIGrMaterialProgram() override;
    std::vector<uint8_t> m_bytes;
    uint32_t m_kind = 0;
    CIGrMaterialConstantNames* m_names = nullptr;  // one reference, or null
    uint32_t m_hash = 0;
    bool m_entered = false;
};

// The program of a handle; fatal when there is none.
CIGrMaterialProgram* IGrMaterialProgramFromHandle(HGrMaterialProgram program);
