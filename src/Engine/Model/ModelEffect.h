// Model effects: alternative looks switched on per model by effect ids 0..255. A model holds
// at most four ids, packed as four descending bytes into its effect key (byte 0, the lowest,
// the largest id). The effects file ("AMET") maps keys to extra layers for layered materials
// and to replacement material files for binary materials; it is loaded once at start-up into
// the main table (by archive file id) or the alternate one (by path, used by models loaded
// from plain paths). Also the two switches the material code reads: the shader variant and
// the instant-materials counter.
// Policies: the file comes from outside, so every offset, count, index and string is checked
// when it loads; a file breaking any rule is refused whole with one Error line and its
// table stays unloaded. A path-mode effect material must stay under the art root.
// Interactive thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct HandleRec;
using HGrTexture = HandleRec*;
class CMdlGeometry;
class CModel;
struct MdlBinaryMaterial;

inline constexpr uint32_t MODEL_EFFECTS_FILE_ID = 0x325AF;
inline constexpr uint32_t MODEL_EFFECT_MAX_LAYERS = 16;

// One layered effect record (the layers converted at load).
struct ModelEffectRecord {
    uint32_t flags;  // 0x1 tint follows parameter 0; 0x2 projection texture transform
    std::vector<uint32_t> ops, kinds, indices, texFlags;
    std::vector<int32_t> coordSources;
};
// One binary effect entry of a key and a binary material identifier.
struct ModelEffectEntry {
    uint32_t fileId;         // file-id mode (0: no entry)
    std::u16string path;     // path mode (empty: no entry)
    std::vector<uint32_t> texKinds, texIndices;
    std::vector<uint32_t> paramNames, paramKinds, paramValues;
};
struct ModelEffectTable {
    std::vector<uint8_t> bytes;
    bool loaded = false;
    bool byFileId = false;
    uint32_t generation = 0;  // changes with every load
    std::vector<uint32_t> keys;
    std::vector<ModelEffectRecord> records;       // per key
    std::vector<uint32_t> idFiles;                // identifiers, file-id mode
    std::vector<std::u16string> idPaths;          // identifiers, path mode
    std::vector<ModelEffectEntry> entries;        // key-major, identifiers in order
    std::map<uint32_t, std::string> names;              // constant names used, by name index
    std::map<uint32_t, std::array<float, 4>> values;    // constant values used, by value index
    std::vector<HGrTexture> textures, colourTextures;
};

// Layer arrays a material is built from.
struct ModelLayerArrays {
    uint32_t count = 0;
    HGrTexture tex[MODEL_EFFECT_MAX_LAYERS] = {};
    uint32_t op[MODEL_EFFECT_MAX_LAYERS] = {};
    uint32_t texFlags[MODEL_EFFECT_MAX_LAYERS] = {};
    int32_t coord[MODEL_EFFECT_MAX_LAYERS] = {};
    int32_t transform[MODEL_EFFECT_MAX_LAYERS] = {};
};

// The main (0) or alternate (1) table, and the one a geometry uses.
ModelEffectTable* ModelEffectGetTable(uint32_t which);
ModelEffectTable* ModelEffectTableOf(const CMdlGeometry* geometry);
// Releases both tables, then loads the main one from the file id (when not 0) and the
// alternate one from the path (when given).
void ModelEffectsLoad(uint32_t fileId, const char16_t* path);
// Loads one table; false (one Error line, table unloaded) for a file that breaks a rule.
bool ModelEffectsInitialize(ModelEffectTable* table, const char16_t* fileName);
// Checks and indexes effects-file bytes into a table without textures; false for a file that
// breaks a rule (also the fuzz target's entry).
bool ModelEffectsParse(ModelEffectTable* table, const uint8_t* bytes, size_t size);
// Closes the table's textures and empties it.
void ModelEffectsRelease(ModelEffectTable* table);
// The art root effect textures and path-mode materials are named under (ends with '/').
const char16_t* ModelEffectsArtRoot();

// A model's effect key from its four id bytes.
uint32_t ModelEffectKey(const CModel* model);
// Adds or removes an effect id (<= 255) and rebuilds the opaque set after a change.
void ModelEffectAdd(CModel* model, uint32_t id);
void ModelEffectRemove(CModel* model, uint32_t id);
// Appends the key's effect layers while fewer than 16 layers are held; the record's flags
// join *setFlags (0x1000 tint, 0x800 projection). False when the key is not in the table.
bool ModelEffectFindLayers(const ModelEffectTable* table, uint32_t key, ModelLayerArrays* layers,
                           uint32_t transformValue, uint32_t* setFlags, const ModelEffectRecord** record);
// The record of a key, or null.
const ModelEffectRecord* ModelEffectFindRecord(const ModelEffectTable* table, uint32_t key);
// The binary lookup: the effect entry of a binary material for the key and the material file
// it names (coded path or a path under the art root), or null with the log line and
// fallback meant by the caller.
const ModelEffectEntry* ModelEffectFindBinary(const ModelEffectTable* table, const CMdlGeometry* geometry,
                                              const MdlBinaryMaterial& material, uint32_t key,
                                              std::u16string* materialFile);
// The four floats of a kind-3 parameter's value and its constant name (null when absent).
const float* ModelEffectConstantValue(const ModelEffectTable* table, uint32_t valueIndex);
const char* ModelEffectConstantName(const ModelEffectTable* table, uint32_t nameIndex);

// Shader variant (0 or 1): a change destroys every unused material set first.
void ModelSetShaderVariant(uint32_t value);
uint32_t ModelGetShaderVariant();
// Nesting counter: while on, models draw with materials that do not wait for textures.
void ModelSetInstantMaterials(bool on);
uint32_t ModelGetInstantMaterials();
