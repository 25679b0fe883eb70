/*
 * Turns effects files into two tables that map a key, packed from a model's four effect ids, to
 * extra texture layers and replacement material files. Loading parses and checks the whole file
 * first and makes the textures after that; the lookups then rely on the sort order and index
 * limits the parse has enforced and do not test them again. Adding or removing an effect edits the
 * model's sorted ids and acquires its material set anew for the resulting key. The tables, the art
 * root, the shader variant and the instant materials count are shared by all models.
 */
#include "Engine/Model/ModelEffect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/Amet/Amet.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelMaterialSet.h"
#include "Engine/Model/ModelObj.h"

namespace {

constexpr uint32_t kPathChars = 260;
// Items one file may index in all (keys x identifiers, layers): offsets may point many
// records at the same bytes, so the file's size alone does not bound the work.
constexpr uint64_t kMaxItems = 1u << 20;

// Entry 0 is loaded by archive file id and entry 1 by path; ModelEffectTableOf picks between them
// by the geometry's plain path flag.
ModelEffectTable s_tables[2];
// Raised by each successful parse, so that a reloaded table can be told from the one it replaced.
uint32_t s_generation;
char16_t s_artRoot[kPathChars];
uint32_t s_shaderVariant;
// A count of outstanding requests, not a flag.
uint32_t s_instantMaterials;

// Reads of the effects file: every offset is self-relative (from the field's own address)
// and every read is checked against the file's size.
class CAmetReader {
public:
    // The reader only points at the bytes, so they have to outlive it and stay where they are.
    CAmetReader(const uint8_t* bytes, size_t size) : m_b(bytes), m_n(size) {}
    bool U32(uint64_t at, uint32_t* value) const {
        if (at + 4 > m_n)
            return false;
        *value = MdlLoad32(m_b + at);
        return true;
    }
    // The target of the offset at field, which must leave need bytes.
    bool Rel(uint64_t field, uint64_t need, uint64_t* target) const {
        uint32_t raw = 0;
        if (!U32(field, &raw))
            return false;
        // The offset is signed, so a target may lie before its field: a field at 100 holding
        // 0xFFFFFFF0 means -16 and gives 84. The sum is made in 64 bits and tested for below zero
        // before it is compared as unsigned.
        const int64_t at = int64_t(field) + int32_t(raw);
        if (at < 0 || uint64_t(at) + need > m_n)
            return false;
        *target = uint64_t(at);
        return true;
    }
    // count u32 values at the target of the offset at field.
    bool Array(uint64_t field, uint32_t count, std::vector<uint32_t>* out) const {
        out->clear();
        // An empty list succeeds without reading the offset, which may then hold anything.
        if (!count)
            return true;
        uint64_t at = 0;
        // The whole run is checked at once, so the loop needs no tests and a huge count fails
        // before any memory is taken for it.
        if (!Rel(field, 4ull * count, &at))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            out->push_back(MdlLoad32(m_b + at + 4 * i));
        return true;
    }
    bool Wide(uint64_t field, std::u16string* out) const {
        uint64_t at = 0;
        if (!Rel(field, 2, &at))
            return false;
        out->clear();
        for (;; at += 2) {
            // The length test comes before the read of the next character, so the longest accepted
            // name has 258 characters, and its terminating zero must still lie inside the file.
            if (at + 2 > m_n || out->size() >= kPathChars - 1)
                return false;
            // Put together from single bytes, low byte first, because the string may start at an
            // odd address.
            const char16_t ch = char16_t(m_b[at] | (m_b[at + 1] << 8));
            if (!ch)
                return true;
            out->push_back(ch);
        }
    }
    bool Narrow(uint64_t field, std::string* out) const {
        uint64_t at = 0;
        if (!Rel(field, 1, &at))
            return false;
        // The search stops at the end of the file; a string without a zero before that is refused.
        const void* end = std::memchr(m_b + at, 0, m_n - at);
        if (!end)
            return false;
        out->assign(reinterpret_cast<const char*>(m_b + at), static_cast<const uint8_t*>(end) - (m_b + at));
        return true;
    }

private:
    const uint8_t* m_b;
    size_t m_n;
};

// Case-insensitive order of paths, '\' and '/' alike.
char16_t Fold(char16_t ch) {
    if (ch == u'\\')
        return u'/';
    // Only the letters A to Z are folded; accented and other letters compare by their code.
    return ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32) : ch;
}
// Both slashes are equal in either mode; ignoreCase adds only the folding of letters. When one
// path is the start of the other the shorter sorts first, so a/b comes before a/bc. The identifier
// list is checked and searched with this same order.
int ComparePaths(const std::u16string& a, const std::u16string& b, bool ignoreCase) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = ignoreCase ? Fold(a[i]) : (a[i] == u'\\' ? u'/' : a[i]);
        const char16_t y = ignoreCase ? Fold(b[i]) : (b[i] == u'\\' ? u'/' : b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Reads one key's layers as five parallel arrays of count words, then has the ops and flags
// converted. After success each colour or texture index is within its list, which
// ModelEffectFindLayers depends on.
bool ParseRecord(const CAmetReader& in, uint64_t at, uint32_t textures, uint32_t colours, uint64_t* items,
                 ModelEffectRecord* record) {
    uint32_t count;
    if (!in.U32(at, &record->flags) || !in.U32(at + 4, &count))
        return false;
    *items += count;
    // The running total is 64 bits wide and spans all records and entries, and it is tested before
    // the arrays are read.
    if (*items > kMaxItems)
        return false;
    std::vector<uint32_t> coords;
    if (!in.Array(at + 8, count, &record->ops) || !in.Array(at + 12, count, &record->kinds) ||
        !in.Array(at + 16, count, &record->indices) || !in.Array(at + 20, count, &record->texFlags) ||
        !in.Array(at + 24, count, &coords))
        return false;
    // The converter takes bytes, four for each layer, so the words are copied out; ops and flags
    // are read back from these buffers afterwards.
    std::vector<uint8_t> ops(4ull * count), flags(4ull * count), sources(4ull * count);
    // The data pointers of empty vectors may be null, which memcpy does not accept even for a size
    // of 0.
    if (count) {
        std::memcpy(ops.data(), record->ops.data(), ops.size());
        std::memcpy(flags.data(), record->texFlags.data(), flags.size());
        std::memcpy(sources.data(), coords.data(), sources.size());
    }
    if (!IMdlLoadConvertEffectMaterials(count, ops.data(), flags.data(), sources.data()))
        return false;
    record->coordSources.resize(count);
    for (uint32_t l = 0; l < count; ++l) {
        record->ops[l] = MdlLoad32(ops.data() + 4 * l);
        record->texFlags[l] = MdlLoad32(flags.data() + 4 * l);
        // Taken from the words as read from the file, not from the sources buffer given to the
        // converter.
        record->coordSources[l] = int32_t(coords[l]);
        const uint32_t kind = record->kinds[l], index = record->indices[l];
        // Kind 0 indexes the colours and kind 1 the textures. Kind 2 has no texture, so its index
        // is neither checked nor used for a lookup.
        if (kind > 2 || (kind == 0 && index >= colours) || (kind == 1 && index >= textures))
            return false;
    }
    return true;
}

// Reads what one identifier gets under one key. Names and values of kind 3 parameters are gathered
// into the table's maps on the way, so these hold only what some entry refers to.
bool ParseEntry(const CAmetReader& in, uint64_t at, bool byFileId, uint32_t textures, uint64_t namesField,
                uint64_t valuesField, uint64_t* items, ModelEffectTable* table, ModelEffectEntry* entry) {
    if (byFileId) {
        if (!in.U32(at, &entry->fileId) || entry->fileId > FILE_ID_PATH_MAX)
            return false;
        // A zero id, or an empty path in the other mode, means there is no replacement for this
        // pair; the rest of the record is not read and ModelEffectFindBinary reports it as
        // missing.
        if (!entry->fileId)
            return true;
    } else {
        if (!in.Wide(at, &entry->path))
            return false;
        if (entry->path.empty())
            return true;
    }
    uint32_t texCount, paramCount;
    if (!in.U32(at + 4, &texCount) || !in.U32(at + 16, &paramCount))
        return false;
    *items += uint64_t{texCount} + paramCount;
    if (*items > kMaxItems)
        return false;
    if (!in.Array(at + 8, texCount, &entry->texKinds) || !in.Array(at + 12, texCount, &entry->texIndices) ||
        !in.Array(at + 20, paramCount, &entry->paramNames) || !in.Array(at + 24, paramCount, &entry->paramKinds) ||
        !in.Array(at + 28, paramCount, &entry->paramValues))
        return false;
    // A texture of kind 1 must be within the texture list; the index of kind 2 is stored
    // unchecked.
    for (uint32_t t = 0; t < texCount; ++t)
        if ((entry->texKinds[t] != 1 && entry->texKinds[t] != 2) ||
            (entry->texKinds[t] == 1 && entry->texIndices[t] >= textures))
            return false;
    for (uint32_t p = 0; p < paramCount; ++p) {
        const uint32_t kind = entry->paramKinds[p];
        // The name and value words of kind 4 are stored unchecked and get no entries in the maps.
        if (kind == 4)
            continue;
        if (kind != 3)
            return false;
        const uint32_t name = entry->paramNames[p], value = entry->paramValues[p];
        uint64_t names, values;
        // The file's lists have no count here, so each index must prove that its own slot fits:
        // name 5 needs 24 bytes. Widening before the + 1 keeps 0xFFFFFFFF from wrapping to 0.
        if (!in.Rel(namesField, 4ull * (uint64_t{name} + 1), &names) ||
            !in.Rel(valuesField, 16ull * (uint64_t{value} + 1), &values))
            return false;
        if (!table->names.count(name)) {
            std::string text;
            // The offset is relative to the name's own slot, not to the start of the list.
            if (!in.Narrow(names + 4ull * name, &text))
                return false;
            table->names.emplace(name, std::move(text));
        }
        std::array<float, 4> floats;
        // Copied because the floats may lie unaligned in the file; Rel has already checked the
        // range.
        std::memcpy(floats.data(), table->bytes.data() + values + 16ull * value, 16);
        table->values.emplace(value, floats);
    }
    return true;
}

// The canonical form of root + name when it stays below the root, else false.
bool UnderArtRoot(const char16_t* name, char16_t out[kPathChars]) {
    // The joined buffer is twice as long so that root and name can be put together before the
    // length is judged.
    char16_t root[kPathChars], joined[2 * kPathChars];
    // The root is brought into canonical form as well, since it is compared with the canonical
    // result character by character.
    if (!PathFromString(root, s_artRoot, kPathChars))
        return false;
    StrCopy(joined, root, 2 * kPathChars);
    StrAppend(joined, u"/", 2 * kPathChars);
    StrAppend(joined, name, 2 * kPathChars);
    if (StrLen(joined) + 1 >= kPathChars || !PathFromString(out, joined, kPathChars))
        return false;
    // Trailing slashes are not counted: a root of C:/art/ gives 6, and out[6] then has to be a
    // slash.
    uint32_t n = StrLen(root);
    while (n && IPath::IsSlash(root[n - 1]))
        --n;
    for (uint32_t i = 0; i < n; ++i)
        if (out[i] != root[i] && !(IPath::IsSlash(out[i]) && IPath::IsSlash(root[i])))
            return false;
    // The slash right after the root keeps a sibling such as C:/art2/x out, and something must
    // follow it, so the root itself is refused.
    return IPath::IsSlash(out[n]) && out[n + 1];
}

void SetArtRoot() {
    // The ArtRoot environment variable, read as UTF-8, wins; without it the root is art/ in the
    // program's directory.
    const char* value = std::getenv("ArtRoot");
    if (value && value[0]) {
        StrFromUtf8(s_artRoot, value, kPathChars);
    } else {
        PathGetProgramDirectory(s_artRoot, kPathChars);
        StrAppend(s_artRoot, u"art/", kPathChars);
    }
}

// Rebuilds the model's opaque set for its key and re-applies what follows from it.
void Rebuild(CModel* model, bool added) {
    const uint32_t tracks = uint32_t(model->m_skel->m_texTracks.size());
    // The result bits of the set come back in m_flags, which is why the tint and projection tests
    // stand after this call.
    ModelMaterialSetAcquire(model->m_geom, int32_t(ModelEffectKey(model)), model->m_blitTextures, tracks,
                            &model->m_materials, &model->m_flags);
    ModelApplyEffectConstants(model, model->m_materials);
    if (added) {
        if (model->m_flags & MODEL_FLAG_TINT_VIEW)
            ModelApplyTint(model);
        // A geometry that reserves a projection transform of its own is left alone. Otherwise the
        // matrix is built between push and pop, so the caller's texture transform comes back
        // unchanged.
        if ((model->m_flags & MODEL_SET_RESULT_PROJECTION) &&
            !(model->m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM) &&
            model->m_grModel) {
            GrTransPush(GR_TRANSFORM_TEXTURE);
            GrTransIdentity(GR_TRANSFORM_TEXTURE);
            const float half[3] = {0.5f, 0.5f, 0.0f}, flip[3] = {0.5f, -0.5f, 1.0f};
            GrTransTranslate(GR_TRANSFORM_TEXTURE, half);
            GrTransScale(GR_TRANSFORM_TEXTURE, flip);
            const uint32_t identity =
                (model->m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) ? 1 : 0;
            // The slot follows those of the texture tracks and, if reserved, the identity one: 3
            // tracks and an identity give slot 4.
            GrModelSetTextureTransform(model->m_grModel, tracks + identity);
            GrTransPop(GR_TRANSFORM_TEXTURE, 1);
        }
    }
    // The second argument is true for a translucent model unless the tint view is on.
    ModelApplyMaterialSet(model, !(model->m_flags & MODEL_FLAG_TINT_VIEW) && model->m_alpha < 255);
}

// The first of the four bytes (descending) that is not greater than id; 4 when all are.
uint32_t Place(const uint8_t ids[4], uint32_t id) {
    // With ids 9 5 2 0, id 5 gives 1, where it already is, and id 3 gives 2, where it would be
    // inserted. Unused slots hold 0 and so sort last.
    uint32_t lo = 0, hi = 4;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (ids[mid] > id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

ModelEffectTable* ModelEffectGetTable(uint32_t which) {
    ASSERT(which < 2);
    return &s_tables[which];
}

ModelEffectTable* ModelEffectTableOf(const CMdlGeometry* geometry) {
    return &s_tables[(geometry->m_geometryFlags & MODEL_GEOMETRY_FLAG_PLAIN_PATH) ? 1 : 0];
}

const char16_t* ModelEffectsArtRoot() {
    // Found on first use; ModelEffectsInitialize determines it again whenever a file has loaded.
    if (!s_artRoot[0])
        SetArtRoot();
    return s_artRoot;
}

// Checks everything the lookups later index, so that one bad record refuses the whole file and
// leaves the table empty. No textures are made here, only their empty slots.
bool ModelEffectsParse(ModelEffectTable* t, const uint8_t* bytes, size_t size) {
    ModelEffectsRelease(t);
    // The table keeps its own copy because ModelEffectsInitialize reads the texture names and
    // colours from it again. The release above empties the old copy first, so bytes must not point
    // into it.
    t->bytes.assign(bytes, bytes + size);
    const CAmetReader in(t->bytes.data(), t->bytes.size());
    auto fail = [t] {
        ModelEffectsRelease(t);
        return false;
    };
    uint32_t flags, keys, identifiers, textures, colours, sizeField;
    // The size test comes first because the two loads after it read without checks. The later 76
    // covers the header up to the offset field at 72.
    if (size <= 12 || MdlLoad32(bytes) != AMET_SIGNATURE || MdlLoad32(bytes + 4) != 1 || !in.U32(8, &sizeField) ||
        sizeField >= size || !in.U32(12, &flags) || !in.U32(16, &keys) || !in.U32(32, &identifiers) ||
        !in.U32(52, &textures) || !in.U32(60, &colours) || size < 76)
        return fail();
    t->byFileId = flags & 1;
    uint64_t items = uint64_t{keys} + identifiers + textures + colours;
    // The product is bounded as well because it sizes the entries array: 2000 keys with 1000
    // identifiers would make 2000000, above the limit of 1048576.
    if (items > kMaxItems || uint64_t{keys} * identifiers > kMaxItems)
        return fail();
    if (!in.Array(20, keys, &t->keys))
        return fail();
    // Strictly ascending keys are what the binary searches need, and they rule out duplicates.
    for (size_t k = 1; k < t->keys.size(); ++k)
        if (t->keys[k] <= t->keys[k - 1])
            return fail();
    uint64_t table = 0;
    if (keys && !in.Rel(28, 4ull * keys, &table))
        return fail();
    t->records.resize(keys);
    for (uint32_t k = 0; k < keys; ++k) {
        uint64_t at = 0;
        if (!in.Rel(table + 4 * k, 28, &at) || !ParseRecord(in, at, textures, colours, &items, &t->records[k]))
            return fail();
    }
    if (t->byFileId) {
        if (!in.Array(36, identifiers, &t->idFiles))
            return fail();
        // Each id must be non-zero and have a coded path, and the list must ascend strictly for
        // the search in ModelEffectFindBinary.
        for (size_t i = 0; i < t->idFiles.size(); ++i)
            if (!t->idFiles[i] || t->idFiles[i] > FILE_ID_PATH_MAX || (i && t->idFiles[i] <= t->idFiles[i - 1]))
                return fail();
    } else if (identifiers) {
        uint64_t at = 0;
        if (!in.Rel(36, 4ull * identifiers, &at))
            return fail();
        t->idPaths.resize(identifiers);
        // Sorted without regard to case, so two names that differ only in case or in the kind of
        // slash count as duplicates and refuse the file.
        for (uint32_t i = 0; i < identifiers; ++i)
            if (!in.Wide(at + 4 * i, &t->idPaths[i]) ||
                (i && ComparePaths(t->idPaths[i - 1], t->idPaths[i], true) >= 0))
                return fail();
    }
    if (keys && identifiers) {
        if (!in.Rel(40, 4ull * keys, &table))
            return fail();
        // One row of identifiers for each key: with 10 identifiers, key 2 and identifier 3 are at
        // 23.
        t->entries.resize(size_t{keys} * identifiers);
        for (uint32_t k = 0; k < keys; ++k) {
            uint64_t at = 0;
            if (!in.Rel(table + 4 * k, 32ull * identifiers, &at))
                return fail();
            for (uint32_t i = 0; i < identifiers; ++i)
                if (!ParseEntry(in, at + 32ull * i, t->byFileId, textures, 48, 72, &items, t,
                                &t->entries[size_t{k} * identifiers + i]))
                    return fail();
        }
    }
    std::vector<uint32_t> words;
    // In file id mode the words are the ids themselves; in path mode they are offsets to names,
    // which are checked further down.
    if (!in.Array(56, textures, &words))
        return fail();
    // Archive file ids must have a coded path.
    for (uint32_t id : words)
        if (t->byFileId && (!id || id > FILE_ID_PATH_MAX))
            return fail();
    if (!in.Array(64, colours, &words))
        return fail();
    if (!t->byFileId && textures) {
        uint64_t at = 0;
        std::u16string name;
        // The result needs no test, as Array has already checked the same field and length.
        in.Rel(56, 4ull * textures, &at);
        // The names are read only to see that they are well formed; whether they stay below the
        // art root is decided when the textures are made.
        for (uint32_t i = 0; i < textures; ++i)
            if (!in.Wide(at + 4 * i, &name))
                return fail();
    }
    // One slot per texture and colour, filled when the table's textures are made.
    t->textures.assign(textures, nullptr);
    t->colourTextures.assign(colours, nullptr);
    t->loaded = true;
    t->generation = ++s_generation;
    return true;
}

// The old table goes first, so a failed load leaves none rather than the previous one.
bool ModelEffectsInitialize(ModelEffectTable* t, const char16_t* fileName) {
    ModelEffectsRelease(t);
    TArray<uint8_t> buffer;
    const void* data = nullptr;
    const bool read = AmetLoadFile(fileName, &buffer, &data);
    if (!read || !ModelEffectsParse(t, buffer.Ptr(), buffer.Count())) {
        FileDisplayName display;
        FileDisplayNameInit(&display, fileName);
        LogMsg(LOG_TYPE_ERROR, u"ModelEffectsInitialize() failed on file '%s'", display.text);
        ModelEffectsRelease(t);
        return false;
    }
    SetArtRoot();
    const CAmetReader in(t->bytes.data(), t->bytes.size());
    uint32_t textures = 0, colours = 0;
    // These reads were checked by the parse, so their results are not tested.
    in.U32(52, &textures);
    in.U32(60, &colours);
    uint64_t at = 0;
    if (textures)
        in.Rel(56, 4ull * textures, &at);  // checked by the parse
    for (uint32_t i = 0; i < textures; ++i) {
        if (t->byFileId) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileMakeIdPath(MdlLoad32(t->bytes.data() + at + 4 * i), path);
            t->textures[i] = GrTextureCreateFromFile(path, 0);
            continue;
        }
        std::u16string name;
        char16_t path[kPathChars];
        if (in.Wide(at + 4 * i, &name) && UnderArtRoot(name.c_str(), path)) {
            t->textures[i] = GrTextureCreateFromFile(path, 0);
        } else {
            // A name escaping the art root would read any local file: drawn as missing.
            LogMsg(LOG_TYPE_ERROR, u"ModelEffectsInitialize(): texture '%s' refused", name.c_str());
            t->textures[i] = GrTextureCreateSolid(0xFF300000u);
        }
    }
    // Each colour becomes a solid texture, so that colour layers and texture layers can be handed
    // on alike.
    std::vector<uint32_t> argb;
    if (in.Array(64, colours, &argb))
        for (uint32_t c = 0; c < argb.size(); ++c)
            t->colourTextures[c] = GrTextureCreateSolid(argb[c]);
    return true;
}

void ModelEffectsRelease(ModelEffectTable* t) {
    for (HGrTexture texture : t->textures)
        HandleCloseSafe(texture);
    for (HGrTexture texture : t->colourTextures)
        HandleCloseSafe(texture);
    // Sets built from the table keep their entries only while its generation matches.
    *t = ModelEffectTable{};
}

void ModelEffectsLoad(uint32_t fileId, const char16_t* path) {
    // Both tables are emptied before loading, so an argument of zero or null leaves its table
    // empty. A failed load does the same after logging an error.
    ModelEffectsRelease(&s_tables[0]);
    ModelEffectsRelease(&s_tables[1]);
    if (fileId) {
        char16_t coded[FILE_ID_PATH_CHARS];
        FileMakeIdPath(fileId, coded);
        ModelEffectsInitialize(&s_tables[0], coded);
    }
    if (path)
        ModelEffectsInitialize(&s_tables[1], path);
}

uint32_t ModelEffectKey(const CModel* model) {
    // The first and highest id takes the lowest byte: 9 5 0 0 gives 0x0509. As the ids are kept
    // sorted, the same set of effects gives the same key whatever the order in which they were
    // added.
    return uint32_t(model->m_effectIds[0]) | uint32_t(model->m_effectIds[1]) << 8 |
           uint32_t(model->m_effectIds[2]) << 16 | uint32_t(model->m_effectIds[3]) << 24;
}

void ModelEffectAdd(CModel* model, uint32_t id) {
    ASSERTMSG(id <= 255, "effectId <= 255");
    if (!(model->m_flags & MODEL_FLAG_VALID))
        return;
    uint8_t* ids = model->m_effectIds;
    const uint32_t at = Place(ids, id);
    // Place gives 4 when four greater ids fill the slots, and the new effect is then ignored. An
    // id already present changes nothing, so no rebuild is needed.
    if (at >= 4 || ids[at] == id)
        return;
    // Shifting from the end makes room and drops the smallest id when all slots are taken: adding
    // 6 to 9 7 5 2 leaves 9 7 6 5.
    for (uint32_t i = 3; i > at; --i)
        ids[i] = ids[i - 1];
    ids[at] = uint8_t(id);
    Rebuild(model, true);
}

void ModelEffectRemove(CModel* model, uint32_t id) {
    ASSERTMSG(id <= 255, "effectId <= 255");
    if (!(model->m_flags & MODEL_FLAG_VALID))
        return;
    uint8_t* ids = model->m_effectIds;
    const uint32_t at = Place(ids, id);
    if (at >= 4 || ids[at] != id)
        return;
    // Closes the gap so the order holds: 9 7 5 2 without 7 becomes 9 5 2 0. An id that was pushed
    // out earlier does not return.
    for (uint32_t i = at; i < 3; ++i)
        ids[i] = ids[i + 1];
    ids[3] = 0;
    Rebuild(model, false);
}

const ModelEffectRecord* ModelEffectFindRecord(const ModelEffectTable* t, uint32_t key) {
    if (!t->loaded)
        return nullptr;
    const auto it = std::lower_bound(t->keys.begin(), t->keys.end(), key);
    if (it == t->keys.end() || *it != key)
        return nullptr;
    // Records run parallel to the keys, so the key's position is the record's too.
    return &t->records[size_t(it - t->keys.begin())];
}

bool ModelEffectFindLayers(const ModelEffectTable* t, uint32_t key, ModelLayerArrays* layers,
                           uint32_t transformValue, uint32_t* setFlags, const ModelEffectRecord** out) {
    const ModelEffectRecord* record = ModelEffectFindRecord(t, key);
    if (!record)
        return false;
    // Layers are appended behind those already in the arrays; those beyond the limit are dropped
    // and the call still succeeds.
    for (size_t l = 0; l < record->ops.size() && layers->count < MODEL_EFFECT_MAX_LAYERS; ++l) {
        const uint32_t n = layers->count++;
        const uint32_t kind = record->kinds[l], index = record->indices[l];
        // A layer without a texture samples white: the layered constructor needs one per layer.
        layers->tex[n] = kind == 0   ? t->colourTextures[index]
                         : kind == 1 ? t->textures[index]
                                     : ModelSharedTexture(MODEL_TEX_WHITE);
        layers->op[n] = record->ops[l];
        layers->texFlags[n] = record->texFlags[l];
        layers->coord[n] = record->coordSources[l];
        // One transform value serves all layers of a projecting record; other records get 0.
        layers->transform[n] = (record->flags & 0x2) ? int32_t(transformValue) : 0;
    }
    // Bits are only added, so what the caller has already set stays.
    if (record->flags & 0x1)
        *setFlags |= MODEL_SET_RESULT_TINT;
    if (record->flags & 0x2)
        *setFlags |= MODEL_SET_RESULT_PROJECTION;
    if (out)
        *out = record;
    return true;
}

// Finds the replacement file for a binary material under this key. materialFile is written only on
// success; each failure logs a line and returns null.
const ModelEffectEntry* ModelEffectFindBinary(const ModelEffectTable* t, const CMdlGeometry* g,
                                              const MdlBinaryMaterial& material, uint32_t key,
                                              std::u16string* materialFile) {
    const auto keyAt = std::lower_bound(t->keys.begin(), t->keys.end(), key);
    if (!t->loaded || keyAt == t->keys.end() || *keyAt != key) {
        LogMsg(LOG_TYPE_ERROR, u"no effect found for 0x%x", key);
        return nullptr;
    }
    const size_t k = size_t(keyAt - t->keys.begin());
    const std::u16string& name = g->m_materialFileNames[material.fileIndex];
    if (t->byFileId) {
        // An id of 0 matches nothing, since the parse refuses 0 as an identifier.
        const uint32_t fileId = ExtractArchiveFileId(name.c_str(), nullptr);
        const auto at = std::lower_bound(t->idFiles.begin(), t->idFiles.end(), fileId);
        const ModelEffectEntry* entry =
            fileId && at != t->idFiles.end() && *at == fileId
                ? &t->entries[k * t->idFiles.size() + size_t(at - t->idFiles.begin())]
                : nullptr;
        if (!entry || !entry->fileId) {
            LogMsg(LOG_TYPE_PERF, u"binary material 0x%x lacks effect entry for for 0x%x", fileId, key);
            return nullptr;
        }
        char16_t coded[FILE_ID_PATH_CHARS];
        FileMakeIdPath(entry->fileId, coded);
        *materialFile = coded;
        return entry;
    }
    // Path mode: the material's path below the art root names its identifier.
    char16_t dir[kPathChars], joined[kPathChars], full[kPathChars], root[kPathChars];
    // The material's name is taken as relative to the directory of the model file.
    PathGetDirectory(dir, g->m_name.c_str(), kPathChars);
    PathCombine(joined, dir, name.c_str(), kPathChars);
    if (!PathFromString(full, joined, kPathChars) || !PathFromString(root, ModelEffectsArtRoot(), kPathChars)) {
        FileDisplayName display;
        FileDisplayNameInit(&display, g->m_name.c_str());
        LogMsg(LOG_TYPE_PERF, u"unable to create effect key for model %s", display.text);
        return nullptr;
    }
    uint32_t n = StrLen(root);
    while (n && IPath::IsSlash(root[n - 1]))
        --n;
    // The whole path is kept at first, so that the log line below can name a material outside the
    // art root.
    std::u16string relative = full;
    bool under = StrLen(full) > n + 1 && IPath::IsSlash(full[n]);
    // Case is ignored here, unlike in UnderArtRoot, because the result is only a search key and
    // opens no file.
    for (uint32_t i = 0; under && i < n; ++i)
        under = Fold(full[i]) == Fold(root[i]);
    relative = under ? relative.substr(n + 1) : relative;
    for (char16_t& ch : relative)
        ch = Fold(ch);
    const ModelEffectEntry* entry = nullptr;
    if (under) {
        const auto at = std::lower_bound(t->idPaths.begin(), t->idPaths.end(), relative,
                                         [](const std::u16string& a, const std::u16string& b) {
                                             return ComparePaths(a, b, true) < 0;
                                         });
        // The search ignores case but this comparison does not. As relative has been folded, an
        // identifier matches only if its letters A to Z are stored in lower case.
        if (at != t->idPaths.end() && ComparePaths(*at, relative, false) == 0)
            entry = &t->entries[k * t->idPaths.size() + size_t(at - t->idPaths.begin())];
    }
    char16_t effect[kPathChars];
    // The replacement comes from the file, so it is held below the art root like the texture
    // names.
    if (!entry || entry->path.empty() || !UnderArtRoot(entry->path.c_str(), effect)) {
        LogMsg(LOG_TYPE_PERF, u"binary material '%s' lacks effect entry for 0x%x", relative.c_str(), key);
        return nullptr;
    }
    *materialFile = effect;
    return entry;
}

// The pointer leads into the table and ends with its release. Null means that no kind 3 parameter
// uses the index.
const float* ModelEffectConstantValue(const ModelEffectTable* t, uint32_t valueIndex) {
    const auto it = t->values.find(valueIndex);
    return it == t->values.end() ? nullptr : it->second.data();
}

const char* ModelEffectConstantName(const ModelEffectTable* t, uint32_t nameIndex) {
    const auto it = t->names.find(nameIndex);
    return it == t->names.end() ? nullptr : it->second.c_str();
}

void ModelSetShaderVariant(uint32_t value) {
    if (value == s_shaderVariant)
        return;
    // Purged before the new value is stored; setting the same value again returns above and keeps
    // the sets.
    ModelMaterialSetsPurge();
    s_shaderVariant = value;
}

uint32_t ModelGetShaderVariant() {
    return s_shaderVariant;
}

void ModelSetInstantMaterials(bool on) {
    // Calls nest, so each true needs its own false: two on and one off leave a count of 1.
    if (on)
        ++s_instantMaterials;
    else
        --s_instantMaterials;
}

uint32_t ModelGetInstantMaterials() {
    return s_instantMaterials;
}
