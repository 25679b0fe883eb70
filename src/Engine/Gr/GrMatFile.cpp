// Material files (AMAT): loading through the file layer, one loader per file name, embedded
// material-file data, the chunk walk, and the resolution of binary materials against their
// textures. The data is downloaded content: every chunk, the "GRMT" payload and every
// "GRSN" array is checked to lie inside the data before it is read; one that does not is
// treated as absent.
#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrStage.h"

#include <cstring>
#include <list>

// Load state of one named file. It registers under m_hash when IGrMaterialFileOpen creates it and
// takes itself out of both tables when deleted. Once IGrMaterialFileStart accepts it, the material
// file owns it and deletes it, which is why m_object holds no count: a count would keep the pair
// alive forever.
class CIGrMaterialFileLoader {
public:
    ~CIGrMaterialFileLoader();
    std::u16string m_name;
    HFile m_handle = nullptr;
    CIGrMaterialFile* m_object = nullptr;  // not counted
    uint32_t m_hash = 0;
    bool m_pending = false;
    // Meaningful only while m_pending is set; moving the node with splice keeps it valid.
    std::list<CIGrMaterialFileLoader*>::iterator m_pendingLink;
};

namespace {

constexpr uint32_t AMAT_VERSION = 4;
constexpr uint32_t AMAT_HEADER_BYTES = 8;
constexpr uint32_t CHUNK_HEADER_BYTES = 8;
// Four single bytes, two 16-bit words and four 32-bit values: 4 + 4 + 16 = 24.
constexpr uint32_t GRMT_PAYLOAD_BYTES = 24;
// The layer count and five array offsets, 32 bits each: 6 * 4 = 24.
constexpr uint32_t GRSN_PAYLOAD_BYTES = 24;
constexpr uint32_t GRMT_RANGE_MAX = 8;

// Allocated once and never deleted, so a loader destroyed during process exit can still take
// itself out.
TGrInternTable<CIGrMaterialFileLoader>& Loaders() {
    static auto* s_table = new TGrInternTable<CIGrMaterialFileLoader>;
    return *s_table;
}
std::list<CIGrMaterialFileLoader*>& Pending() {
    static auto* s_list = new std::list<CIGrMaterialFileLoader*>;
    return *s_list;
}
TGrInternTable<CIGrMaterialFile>& Embedded() {
    static auto* s_table = new TGrInternTable<CIGrMaterialFile>;
    return *s_table;
}

// Little-endian whatever the host, and byte by byte, so p needs no alignment.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint32_t ReadU16(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

std::u16string DisplayName(const char16_t* name) {
    uint32_t fileId = ExtractArchiveFileId(name, nullptr);
    if (!fileId)
        return name;
    char16_t text[16];
    StrPrintf(text, 16, u"%#08x", fileId);
    return text;
}

// One UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for two units), so
// size * 3 + 1 holds any text with its terminator; the string is then cut back to the length
// written.
std::string Narrow(const std::u16string& text) {
    std::string out(text.size() * 3 + 1, '\0');
    StrToUtf8(out.data(), text.c_str(), static_cast<uint32_t>(out.size()));
    out.resize(std::strlen(out.c_str()));
    return out;
}

// May be called repeatedly: the flag keeps a second call, such as the destructor's after a
// finished poll, from erasing a link that is already gone.
void LeavePending(CIGrMaterialFileLoader* loader) {
    if (loader->m_pending) {
        Pending().erase(loader->m_pendingLink);
        loader->m_pending = false;
    }
}

// Returns the record with one reference already counted, ready to be handed to SetData.
CIGrMaterialData* EmptyData() {
    auto* data = new CIGrMaterialData(GR_MATDATA_FILE);
    RefObjectAddRef(data);
    return data;
}

// Takes over the caller's reference without adding one. Pointers obtained from
// IGrMaterialFileGetChunk point into the old record, so they must not be used after this.
void SetData(CIGrMaterialFile* file, CIGrMaterialData* data) {
    if (file->m_data)
        RefObjectRelease(file->m_data);
    file->m_data = data;
}

// Maps the 16-bit flag word of GRMT to state bits. Either bit of 0x6 means lit, 0x8 sets one bit
// more than 0x40 does, and bits above 0x100 are ignored. For example 0x12 gives GR_SHADER_LIT |
// GR_SHADER_NEW_PASS.
uint32_t GrmtStateBits(uint32_t bits) {
    uint32_t state = 0;
    if (bits & 0x1)
        state |= GR_SHADER_OP_23;
    if (bits & 0x6)
        state |= GR_SHADER_LIT;
    if (bits & 0x8)
        state |= GR_SHADER_SPECIAL_ARRAY | 0x200000;
    if (bits & 0x10)
        state |= GR_SHADER_NEW_PASS;
    if (bits & 0x20)
        state |= GR_SHADER_FACTOR;
    if (bits & 0x40)
        state |= GR_SHADER_SPECIAL_ARRAY;
    if (bits & 0x80)
        state |= GR_SHADER_TRANSLUCENT;
    if (bits & 0x100)
        state |= GR_SHADER_BLEND_MIXED;
    return state;
}

constexpr uint8_t kSortCodes[12] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};
// Operation codes of the file, renumbered: 0 to 5 stay, 6 to 14 move up by one, and 15 becomes 6.
constexpr uint8_t kFileOps[16] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6};

// File layer flags (low 24 bits) as texture flags, made consistent.
uint32_t ConvertLayerFlags(uint32_t file) {
    file &= 0xFFFFFF;
    uint32_t flags = file & 0x3;
    if (file & (1u << 21))
        flags |= GR_TEXFLAG_MODULATE_2X_ARG;
    // File bits 2 to 13 land one place higher, since bit 2 of the result is
    // GR_TEXFLAG_MODULATE_2X_ARG, which the file keeps in bit 21. So file bit 2 becomes 0x8 and
    // file bit 10 becomes GR_TEXFLAG_TRANSFORM. File bits 15, 18, 19, 22 and 23 are dropped.
    flags |= ((file >> 2) & 0xFFF) << 3;
    if (file & (1u << 14))
        flags |= 0x8000;
    if (file & (1u << 16))
        flags |= 0x20000;
    if (file & (1u << 17))
        flags |= GR_TEXFLAG_OPAQUE_OP;
    if (file & (1u << 20))
        flags |= GR_TEXFLAG_TEXTURE_IDENTITY;
    // x & (x - 1) is nonzero when more than one bit is set: 4 & 3 is 0 and stays, 3 & 2 is 2 and
    // clears the whole group.
    uint32_t opArgs = flags & GR_TEXFLAG_OP_ARG_MASK;
    if (opArgs & (opArgs - 1))
        flags &= ~GR_TEXFLAG_OP_ARG_MASK;
    // Factor and diffuse exclude each other as a source, so a layer naming both ends up with
    // neither; alpha follows the same rule.
    if ((flags & GR_TEXFLAG_ARG_COLOR_MASK) == GR_TEXFLAG_ARG_COLOR_MASK)
        flags &= ~GR_TEXFLAG_ARG_COLOR_MASK;
    if ((flags & GR_TEXFLAG_ARG_ALPHA_MASK) == GR_TEXFLAG_ARG_ALPHA_MASK)
        flags &= ~GR_TEXFLAG_ARG_ALPHA_MASK;
    constexpr uint32_t sources = GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK;
    // An argument operation and its source survive only together, and this has to run after the
    // conflicts above are cleared. File flags 0x15 become 0x29, lose both colour sources and so
    // end as 0, while 0x5 becomes 0x9 and stays.
    if (!(flags & GR_TEXFLAG_OP_ARG_MASK))
        flags &= ~sources;
    if (!(flags & sources))
        flags &= ~GR_TEXFLAG_OP_ARG_MASK;
    return flags;
}

}  // namespace

// ---- Objects ----

CIGrMaterialFileLoader::~CIGrMaterialFileLoader() {
    // Still open only when the loader is dropped before its load has finished.
    if (m_handle)
        HandleClose(m_handle);
    Loaders().Remove(m_hash, this);
    LeavePending(this);
}

// Deleting the loader also frees the name, so the next open of it starts a new load. m_entered is
// unset for a duplicate that IGrMaterialFileFromData throws away; such an object must not touch
// the table.
CIGrMaterialFile::~CIGrMaterialFile() {
    ASSERT(!m_refCount);
    delete m_file;
    if (m_entered)
        Embedded().Remove(m_hash, this);
    if (m_data)
        RefObjectRelease(m_data);
}

// Returns null for an unknown name. The hash only narrows the search; the name comparison settles
// collisions.
CIGrMaterialFileLoader* IGrMaterialFileFind(const char16_t* name) {
    uint32_t hash = StrHash(name, STR_COUNT_ALL);
    return Loaders().Find(hash, [&](CIGrMaterialFileLoader* loader) {
        return !StrCmp(loader->m_name.c_str(), name, STR_COUNT_ALL);
    });
}

// Returns the file with one reference for the caller. *newLoader is set only when the name was
// unknown, and the caller must then pass it to IGrMaterialFileStart, since until that call no file
// owns the loader.
CIGrMaterialFile* IGrMaterialFileOpen(const char16_t* name, CIGrMaterialFileLoader** newLoader) {
    *newLoader = nullptr;
    if (CIGrMaterialFileLoader* loader = IGrMaterialFileFind(name)) {
        RefObjectAddRef(loader->m_object);
        return loader->m_object;
    }
    auto* file = new CIGrMaterialFile;
    file->m_displayName = DisplayName(name);
    auto* loader = new CIGrMaterialFileLoader;
    loader->m_name = name;
    loader->m_object = file;
    // Has to be computed exactly as in IGrMaterialFileFind, or the loader would not be found
    // again.
    loader->m_hash = StrHash(name, STR_COUNT_ALL);
    Loaders().Add(loader->m_hash, loader);
    loader->m_pending = true;
    loader->m_pendingLink = Pending().insert(Pending().end(), loader);
    // Presents poll pending loads from now on.
    GrDevSetHook(GR_DEV_HOOK_MATERIAL_FRAME_UPDATE, [](uint32_t) { IGrMaterialFrameUpdate(); });
    RefObjectAddRef(file);
    *newLoader = loader;
    return file;
}

// Makes the first, non-waiting poll and settles who owns the loader. If the file cannot be opened
// the loader is deleted, so a later open of the name tries again; this file object then gets empty
// data from IGrMaterialFileMakeAvailable.
void IGrMaterialFileStart(CIGrMaterialFile* file, CIGrMaterialFileLoader* loader) {
    if (IGrMaterialFilePoll(loader, false)) {
        ASSERT(!file->m_file);
        file->m_file = loader;
    } else {
        delete loader;
    }
}

// Moves a load forward: opens the file, checks that it has arrived, then copies and validates it.
// True means the loader is to be kept, not that data is there: it is also returned while loading,
// after bad content, and when a name with an archive file id does not open. False is returned only
// when a name without such an id cannot be opened.
bool IGrMaterialFilePoll(CIGrMaterialFileLoader* loader, bool wait) {
    if (!loader->m_pending)
        return true;
    CIGrMaterialFile* object = loader->m_object;
    if (!loader->m_handle) {
        loader->m_handle = FileOpen(loader->m_name.c_str(), FILE_OPEN_READ, nullptr);
        if (!loader->m_handle) {
            // Later polls now return at once instead of trying to open the file again.
            LeavePending(loader);
            if (ExtractArchiveFileId(loader->m_name.c_str(), nullptr))
                return true;
            LogMsg(LOG_TYPE_ERROR, u"Material '%s' file not found", object->m_displayName.c_str());
            return false;
        }
        Pending().splice(Pending().end(), Pending(), loader->m_pendingLink);
    }
    // Without wait an unfinished load stays pending for a later poll; with wait control goes
    // straight on to FileLock.
    if (!wait && !FileIsLoaded(loader->m_handle))
        return true;
    uint32_t bytes = 0;
    const auto* data = static_cast<const uint8_t*>(FileLock(loader->m_handle, &bytes));
    const char16_t* failure = nullptr;
    // The length test must come first, because the signature and version tests read the first
    // eight bytes.
    if (!data || bytes < AMAT_HEADER_BYTES)
        failure = u"No or insufficient data";
    else if (std::memcmp(data, "AMAT", 4))
        failure = u"Incorrect signature";
    else if (ReadU32(data + 4) != AMAT_VERSION)
        failure = u"Incorrect version";
    // A rejected file leaves m_data as it was and still ends the load, so it is reported once and
    // not read again while this loader lives.
    if (failure) {
        LogMsg(LOG_TYPE_ERROR, u"Failed to load material from '%S': %s", Narrow(object->m_displayName).c_str(),
               failure);
    } else {
        auto* record = new CIGrMaterialData(GR_MATDATA_FILE);
        // Copied because the lock and the handle are both given up below.
        record->m_bytes.assign(data, data + bytes);
        RefObjectAddRef(record);
        SetData(object, record);
    }
    FileUnlock(loader->m_handle, data);
    HandleClose(loader->m_handle);
    loader->m_handle = nullptr;
    LeavePending(loader);
    return true;
}

void IGrMaterialFrameUpdate() {
    std::list<CIGrMaterialFileLoader*>& pending = Pending();
    // A loader that opens its file moves to the end and is met again later in this walk.
    for (auto it = pending.begin(); it != pending.end();) {
        CIGrMaterialFileLoader* loader = *it;
        // Step on before polling: a finished load erases its own node, which would leave the
        // iterator dangling.
        ++it;
        IGrMaterialFilePoll(loader, false);
    }
}

// Shares one file object among callers that pass equal bytes, and returns it with one reference
// for the caller. The bytes are copied, so the caller's buffer need not outlive the call. The
// candidate is built first because the search compares against its record.
CIGrMaterialFile* IGrMaterialFileFromData(uint32_t bytes, const void* data) {
    auto* file = new CIGrMaterialFile;
    file->m_embedded = true;
    auto* record = new CIGrMaterialData(GR_MATDATA_FILE);
    const auto* begin = static_cast<const uint8_t*>(data);
    record->m_bytes.assign(begin, begin + bytes);
    RefObjectAddRef(record);
    file->m_data = record;
    file->m_hash = HashBytes(data, bytes);
    CIGrMaterialFile* found = Embedded().Find(file->m_hash, [&](CIGrMaterialFile* other) {
        return other->m_data->m_bytes == record->m_bytes;
    });
    if (found) {
        // Deleted directly rather than released, as no reference to it was ever counted; its
        // destructor gives up the copied record.
        delete file;
        RefObjectAddRef(found);
        return found;
    }
    Embedded().Add(file->m_hash, file);
    file->m_entered = true;
    RefObjectAddRef(file);
    return file;
}

// Afterwards m_data is never null, which the chunk readers rely on. A load still pending is
// finished here with wait set, and a missing or rejected file gets an empty record, in which no
// chunk is found.
void IGrMaterialFileMakeAvailable(CIGrMaterialFile* file) {
    if (file->m_file && !IGrMaterialFilePoll(file->m_file, true))
        SetData(file, EmptyData());
    if (!file->m_data)
        SetData(file, EmptyData());
}

// Returns the start of the chunk's header, not of its payload, so callers' offsets include those 8
// bytes: chunk + 8 is the first payload byte. The first chunk with the tag wins. On null,
// *payloadBytes is left unwritten. The pointer lasts as long as the file's current data record.
const uint8_t* IGrMaterialFileGetChunk(CIGrMaterialFile* file, uint32_t tag, uint32_t* payloadBytes) {
    IGrMaterialFileMakeAvailable(file);
    const std::vector<uint8_t>& data = file->m_data->m_bytes;
    // The tag's highest byte is compared with the first byte in the file.
    const uint8_t tagBytes[4] = {static_cast<uint8_t>(tag >> 24), static_cast<uint8_t>(tag >> 16),
                                 static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
    size_t size = data.size();
    // A file header and one chunk header, 8 + 8 bytes, are the least that can hold a chunk.
    if (size < 16)
        return nullptr;
    for (size_t pos = AMAT_HEADER_BYTES; pos + CHUNK_HEADER_BYTES <= size;) {
        const uint8_t* chunk = data.data() + pos;
        // Kept in 64 bits so that the end check below cannot wrap for a payload near 4 GB.
        uint64_t payload = ReadU32(chunk + 4);
        if (!std::memcmp(chunk, tagBytes, 4)) {
            if (pos + CHUNK_HEADER_BYTES + payload > size) {
                LogMsgAnsi(LOG_TYPE_ERROR, "Material chunk %.4s runs past the end of its data.",
                           reinterpret_cast<const char*>(tagBytes));
                return nullptr;
            }
            *payloadBytes = static_cast<uint32_t>(payload);
            return chunk;
        }
        // From a chunk at 8 with a payload of 24 the walk goes on at 8 + 8 + 24 = 40.
        pos += CHUNK_HEADER_BYTES + payload;
    }
    return nullptr;
}

// ---- Binary shaders ----

CIGrShaderBinary::~CIGrShaderBinary() {
    if (m_file)
        RefObjectRelease(m_file);
}

// The values come from the GRMT payload, but it is IGrMaterialResolve that stores them; the call
// here only makes sure the data is loaded.
uint32_t CIGrShaderBinary::GetValue(uint32_t index) {
    ASSERT(index < 4);
    IGrMaterialFileMakeAvailable(m_file);
    return m_file->m_values[index];
}

// Comparing file pointers is enough, because equal names, and equal embedded bytes, share one file
// object. The cast requires other to be a binary shader too.
bool CIGrShaderBinary::SameDefinition(const CIGrMaterialShader& other) const {
    const auto& b = static_cast<const CIGrShaderBinary&>(other);
    return m_file == b.m_file && m_texTransform == b.m_texTransform;
}

// Covers the same two members as SameDefinition, so equal definitions hash alike; keep both in
// step. It hashes an address, so the result has no meaning outside this process.
uint32_t CIGrShaderBinary::DefinitionHash() const {
    uintptr_t key = reinterpret_cast<uintptr_t>(m_file);
    uint32_t hash = HashBytes(&key, sizeof(key));
    return m_texTransform.empty()
               ? hash
               : hash ^ HashBytes(m_texTransform.data(), static_cast<uint32_t>(m_texTransform.size() * 4));
}

// The range is the highest entry plus one: a map of {0, 3, 1} gives 4.
void CIGrShaderBinary::Finalise(uint32_t) {
    for (uint32_t entry : m_texTransform)
        if (entry + 1 > m_texTransformRange)
            m_texTransformRange = entry + 1;
}

// The shader takes its own reference on file, so the caller keeps the one it has. Go on with the
// returned pointer, since IGrShaderIntern decides which object that is.
CIGrMaterialShader* IGrShaderBinaryCreate(CIGrMaterialFile* file, uint32_t targetMask, uint32_t mapCount,
                                          const uint32_t* map, uint32_t materialFlags) {
    auto* shader = new CIGrShaderBinary;
    RefObjectAddRef(file);
    shader->m_file = file;
    if (mapCount)
        shader->m_texTransform.assign(map, map + mapCount);
    shader->m_targetMask = targetMask;
    uint32_t state = GrMatStateFromBinaryFlags(materialFlags);
    shader->m_state = state;
    return IGrShaderIntern(shader, state);
}

// Builds the stage records of one pass from GRSN: five per-layer arrays give operation, coordinate
// array, transform, flags and texture index. GrStageBuildPass turns layers into stages, and the
// loop at the end replaces the file's own numbering with the material's. After false the stage
// records may be half rewritten and must not be used.
bool CIGrShaderBinary::GetPassData(uint32_t pass, uint32_t* stageCount, GrMatStage* stages, uint32_t* last) {
    uint32_t payload = 0;
    const uint8_t* chunk = IGrMaterialFileGetChunk(m_file, FourCC("GRSN"), &payload);
    if (!chunk)
        return false;
    const std::vector<uint8_t>& data = m_file->m_data->m_bytes;
    const uint8_t* dataEnd = data.data() + data.size();
    if (payload < GRSN_PAYLOAD_BYTES) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Material chunk GRSN is too short.");
        return false;
    }
    uint32_t layerCount = ReadU32(chunk + 8);
    // Each array: self-relative offset, one 32-bit entry per layer, inside the data.
    const uint8_t* arrays[5];
    // Every array needs 4 bytes a layer, so a larger count cannot fit; refusing it here also
    // bounds the vectors allocated below. Zero layers are refused as well.
    bool inside = layerCount != 0 && layerCount <= data.size() / 4;
    for (uint32_t i = 0; i < 5 && inside; ++i) {
        const uint8_t* field = chunk + 12 + 4 * i;
        auto offset = static_cast<int64_t>(static_cast<int32_t>(ReadU32(field)));
        // The offset is signed and counts from the field itself: a field at byte 52 holding 20
        // puts its array at 72, and with 3 layers it must end by 84. The 64-bit sums cannot
        // overflow.
        int64_t start = (field - data.data()) + offset;
        inside = start >= 0 && start + int64_t{layerCount} * 4 <= dataEnd - data.data();
        if (inside)
            arrays[i] = data.data() + start;
    }
    if (!inside) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Material chunk GRSN has arrays outside its data.");
        return false;
    }
    std::vector<uint32_t> ops(layerCount), flags(layerCount);
    std::vector<int32_t> texArray(layerCount), texTransform(layerCount);
    for (uint32_t layer = 0; layer < layerCount; ++layer) {
        uint32_t code = ReadU32(arrays[0] + 4 * layer);
        // Codes from 16 up fall back to GR_TEXOP_LOAD.
        ops[layer] = code < 16 ? kFileOps[code] : 0;
        auto array = static_cast<int32_t>(ReadU32(arrays[1] + 4 * layer));
        // -1, -2 and -3 pass unchanged; any other negative value, such as -7, becomes -2.
        texArray[layer] = array >= 0 || array == -1 || array == -2 || array == -3 ? array : -2;
        texTransform[layer] = static_cast<int32_t>(ReadU32(arrays[2] + 4 * layer));
        flags[layer] = ConvertLayerFlags(ReadU32(arrays[3] + 4 * layer));
    }
    if (!GrStageBuildPass(layerCount, ops.data(), flags.data(), pass, stageCount, stages, last, true))
        return false;
    uint32_t count = stageCount[pass];
    IGrMatCompleteRecords(stages, count, texArray.data(), texTransform.data());
    for (uint32_t i = 0; i < count; ++i) {
        GrMatStage& rec = stages[i];
        if (rec.texLayer < 0)
            continue;
        // Up to here texLayer is a layer number of the file. It is saved because the last line of
        // the loop overwrites it with the texture index that the fifth array holds for that layer.
        auto layer = static_cast<uint32_t>(rec.texLayer);
        ASSERT(layer < layerCount);
        if (rec.texTransform != -1) {
            // The file names a slot in the shader's transform map, of which the low 8 bits count:
            // 0x102 reads slot 2, and that entry replaces the value.
            uint32_t index = static_cast<uint32_t>(rec.texTransform) & 0xFF;
            if (index >= m_texTransform.size()) {
                LogMsgAnsi(LOG_TYPE_ERROR, "Material layer %u uses texture transform %u of %u.", layer, index,
                           static_cast<uint32_t>(m_texTransform.size()));
                return false;
            }
            rec.texTransform = static_cast<int32_t>(m_texTransform[index]);
        }
        rec.texLayer = static_cast<int32_t>(ReadU32(arrays[4] + 4 * layer));
    }
    return true;
}

// ---- Resolution ----

void IGrMaterialResolve(CIGrMaterial* material) {
    ASSERT(material->m_shader->IsBinary());
    auto* shader = static_cast<CIGrShaderBinary*>(material->m_shader);
    CIGrMaterialFile* file = shader->m_file;
    uint32_t payload = 0;
    const uint8_t* grmt = IGrMaterialFileGetChunk(file, FourCC("GRMT"), &payload);
    if (grmt && payload < GRMT_PAYLOAD_BYTES) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Material chunk GRMT is too short.");
        grmt = nullptr;
    }
    // Called on the spot so that a return leaves only the checks; m_resolved is set on every path,
    // for unusable materials too.
    [&] {
        if (!grmt) {
            material->m_usable = false;
            return;
        }
        uint32_t texArrayRange = grmt[8];
        uint32_t textureCount = grmt[9];
        uint32_t texTransformRange = grmt[10];
        uint32_t sortCode = grmt[11];
        uint32_t grmtState = GrmtStateBits(ReadU16(grmt + 12));
        uint32_t cubeMask = ReadU16(grmt + 14);
        if (texArrayRange > GRMT_RANGE_MAX) {
            LogMsgOnce(LOG_TYPE_DEBUG, __FILE__, __LINE__, u"Material texArrayRange %u invalid.", texArrayRange);
            material->m_usable = false;
            return;
        }
        if (texTransformRange > GRMT_RANGE_MAX) {
            LogMsgOnce(LOG_TYPE_DEBUG, __FILE__, __LINE__, u"Material texTransformRange %u invalid.",
                       texTransformRange);
            material->m_usable = false;
            return;
        }
        // From here on the shader and the file are written, and other materials may share them; a
        // check that fails below does not undo this.
        shader->m_texArrayRange = texArrayRange;
        for (uint32_t i = 0; i < 4; ++i)
            file->m_values[i] = ReadU32(grmt + 16 + 4 * i);
        shader->m_state |= grmtState;
        CIGrTextureCollage* collage = material->m_collage;
        auto collageCount = static_cast<uint32_t>(collage->m_texture.size());
        // Surplus textures are only logged, missing ones disable the material: with 3 expected, 4
        // will do and 2 will not. The transform indices below follow the same rule.
        if (textureCount != collageCount) {
            LogMsgOnce(LOG_TYPE_DEBUG, __FILE__, __LINE__, u"Material expected %u textures but got %u.",
                       textureCount, collageCount);
            if (collageCount < textureCount) {
                material->m_usable = false;
                return;
            }
        }
        // A mismatch of texture types is reported but leaves the material usable.
        if (collage->m_cubeMask != cubeMask) {
            if (file->m_embedded)
                LogMsg(LOG_TYPE_ERROR, u"Embedded material texture types 0x%x don't match collage 0x%x!", cubeMask,
                       collage->m_cubeMask);
            else
                LogMsg(LOG_TYPE_ERROR, u"Material '%S' texture types 0x%x don't match collage 0x%x!",
                       Narrow(file->m_displayName).c_str(), cubeMask, collage->m_cubeMask);
        }
        auto mapCount = static_cast<uint32_t>(shader->m_texTransform.size());
        if (mapCount != texTransformRange) {
            if (!file->m_embedded)
                LogMsgOnce(LOG_TYPE_DEBUG, __FILE__, __LINE__,
                           u"Material %S expected %u texture transform indices but got %u.",
                           Narrow(file->m_displayName).c_str(), texTransformRange, mapCount);
            if (mapCount < texTransformRange) {
                material->m_usable = false;
                return;
            }
        }
        // Codes from 12 up have no table entry and sort as 2.
        material->m_sortOrder = sortCode < 12 ? kSortCodes[sortCode] : 2;
        // The state this material's own flags call for may differ from that of the shader it
        // holds; it then needs another shader.
        uint32_t wanted = GrMatStateFromBinaryFlags(material->m_flags) | grmtState;
        if (wanted != shader->m_state) {
            CIGrMaterialShader* replacement = IGrShaderBinaryCreate(
                file, shader->m_targetMask, mapCount, shader->m_texTransform.data(), material->m_flags);
            // Creation derives the state from the material flags alone, so what came from GRMT has
            // to be applied again.
            replacement->m_state |= grmtState;
            replacement->m_texArrayRange = texArrayRange;
            material->m_shader = replacement;
            // Released last: the replacement was built from this shader's map and mask, and by now
            // holds its own reference on the file.
            RefObjectRelease(shader);
        }
    }();
    material->m_resolved = true;
}

// ---- Creation ----

namespace {

// Uses up the caller's reference on file. loader is null unless the file was newly opened by name.
HGrMaterial CreateBinary(CIGrMaterialFile* file, CIGrMaterialFileLoader* loader, std::vector<CIGrTexture*>& textures,
                         uint32_t texTransformCount, const uint32_t* texTransform, uint32_t materialFlags) {
    auto count = static_cast<uint32_t>(textures.size());
    CIGrTextureCollage* collage = IGrCollageCreate(count, textures.data());
    CIGrMaterialShader* shader = IGrShaderBinaryCreate(file, IGrCollageTargetMask(count, textures.data()),
                                                       texTransformCount, texTransform, materialFlags);
    CIGrMaterial* material = IGrMaterialMakeBinary(collage, shader, materialFlags);
    ASSERT(PropIsInteractive());
    HGrMaterial handle = IGrMaterialMakeHandle(material);
    RefObjectRelease(material);
    // Must come before the release below, so that the file is sure to exist while its first poll
    // runs.
    if (loader)
        IGrMaterialFileStart(file, loader);
    RefObjectRelease(file);
    return handle;
}

}  // namespace

// Does not wait for the file: loading goes on through the frame updates, or is finished by the
// first call that needs the data. A missing file therefore shows up when the material is resolved,
// not here.
HGrMaterial GrMaterialCreateFromFile(const char16_t* filename, uint32_t textureCount, const HGrTexture* texture,
                                     uint32_t texTransformCount, const uint32_t* texTransform,
                                     uint32_t materialFlags) {
    ASSERT(filename);
    ASSERT(!textureCount || texture);
    ASSERT(!texTransformCount || texTransform);
    uint32_t invalidFlags = GR_MATERIAL_BINARY_INVALID;
    ASSERT(!(materialFlags & invalidFlags));
    std::vector<CIGrTexture*> textures = IGrMaterialTextures(textureCount, texture);
    CIGrMaterialFileLoader* loader;
    CIGrMaterialFile* file = IGrMaterialFileOpen(filename, &loader);
    return CreateBinary(file, loader, textures, texTransformCount, texTransform, materialFlags);
}

HGrMaterial GrMaterialCreateFromData(uint32_t bytes, const void* data, uint32_t textureCount,
                                     const HGrTexture* texture, uint32_t texTransformCount,
                                     const uint32_t* texTransform, uint32_t materialFlags) {
    ASSERT(bytes && data);
    ASSERT(!textureCount || texture);
    uint32_t invalidFlags = GR_MATERIAL_BINARY_INVALID;
    ASSERT(!(materialFlags & invalidFlags));
    std::vector<CIGrTexture*> textures = IGrMaterialTextures(textureCount, texture);
    CIGrMaterialFile* file = IGrMaterialFileFromData(bytes, data);
    HGrMaterial handle = CreateBinary(file, nullptr, textures, texTransformCount, texTransform, materialFlags);
    CIGrMaterial* material = IGrMaterialFromHandle(handle);
    // The bytes are already in memory, so nothing has to be waited for and the caller gets a
    // material whose usability is settled.
    if (!material->m_resolved)
        IGrMaterialResolve(material);
    return handle;
}
