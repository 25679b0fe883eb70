/*
 * Holds cube textures as six faces of mip levels in system memory, loads them from files over
 * later frames and converts single face levels into a back end's memory. Bits given by a caller
 * are stored at once. A file name gets its handle at once too, but its record waits in the cache
 * and the pending list until LoadStep, run by a frame step or by GetInfo, decodes the file and
 * ends in SetBits or a placeholder. The data object owns its record and the record points back
 * uncounted, so destroying the data also clears the cache and list entries. All of this shared
 * state is plain statics without locking.
 */
#include "Engine/Gr/GrTexCube.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"

#include <algorithm>
#include <unordered_map>

namespace {

constexpr uint32_t TEXTURE_TAG = FourCC("grtx");
constexpr uint32_t FACES = 6;
// A pending file tried at frame 100 is due again at frame 110.
constexpr uint32_t POLL_FRAMES = 10;
// Budget of file bytes for one frame step. It is tested before a record is taken, so the last file
// may overrun it: after files of 50000 and 40000 bytes the sum is 90000 and the loop stops.
constexpr uint32_t FRAME_BYTES = 0x10000;

const uint8_t s_placeholderBlock[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

uint32_t s_textureCubeCount;
uint32_t s_frameCounter;

class CIGrTextureCubeFile;

// A power of two shares no bit with its predecessor: 8 & 7 is 0, while 12 & 11 is 8. Zero would
// pass that test, so it is excluded first.
bool IsPowerOfTwo(uint32_t v) {
    return v && !(v & (v - 1));
}

class CIGrTextureCubeData final : public CIGrTextureData {
public:
    explicit CIGrTextureCubeData(uint32_t flags) {
        // Ownership transfer concerns one create call and is not kept. The implied flags build on
        // each other, so their order counts: a render target becomes single-level, and
        // single-level then rules out level skipping.
        flags &= ~GR_TEXTURE_TRANSFER_OWNERSHIP;
        if (flags & (DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_CURSOR))
            flags |= GR_TEXTURE_SINGLE_LEVEL;
        if (flags & GR_TEXTURE_SINGLE_LEVEL)
            flags |= GR_TEXTURE_NO_LEVEL_SKIP;
        if (flags & GR_TEXTURE_ENABLE_MODIFICATION)
            flags |= GR_TEXTURE_BLIT_SOURCE;
        m_flags = flags;
        ++s_textureCubeCount;
    }
    ~CIGrTextureCubeData() override;

    // Dims at least 4 and powers of two.
    static bool CheckDimsError(const Coord2u& dims) {
        return dims.x < 4 || dims.y < 4 || !IsPowerOfTwo(dims.x) || !IsPowerOfTwo(dims.y);
    }

    // Returns whether an asked-for transfer was rejected.
    bool SetBits(const void* source, uint32_t format, const Coord2u& dims, uint32_t provided, uint32_t requested,
                 bool transfer) {
        ASSERT(!m_bits);
        // An adopted block is later freed by one MemFree in the destructor, so it has to be a
        // single allocation laid out as a cube block of this format and dims.
        bool adopt = transfer && source && ImgMemIsValidCube(source, format, dims, 0);
        // A requested count is used only together with the force flag, and then it beats the
        // single-level flag.
        if (requested && (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS))
            m_levels = requested;
        else if (m_flags & GR_TEXTURE_SINGLE_LEVEL)
            m_levels = 1;
        else
            m_levels = ImgCalcLevelCount(dims);
        m_format = format;
        m_dims = dims;
        if (adopt) {
            m_bits = static_cast<void***>(const_cast<void*>(source));
        } else if (source && !(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
            m_bits = ImgMemAllocCube(format, dims, 0);
            auto* const* faces = static_cast<void* const* const*>(source);
            for (uint32_t face = 0; face < FACES; ++face)
                ImgBlt(m_bits[face], nullptr, format, nullptr, faces[face], nullptr, format, nullptr, dims,
                       std::min(m_levels, provided), 0, nullptr);
            // The caller gave the block away, so it is freed once copied; after a transfer the
            // caller must not touch it, whether it was adopted or rejected.
            if (transfer)
                MemFree(const_cast<void*>(source));
        }
        // Fills the levels the source did not bring: with 5 levels wanted and 2 provided, levels 0
        // and 1 were copied and 2 to 4 are generated for each face.
        if (source && m_bits && provided && provided < m_levels)
            for (uint32_t face = 0; face < FACES; ++face)
                ImgMipGenerate(m_bits[face], format, dims, nullptr, provided, m_levels);
        MarkLoaded();
        return transfer && !adopt;
    }

    // Gives a texture whose file failed a valid 4 x 4 image, so it counts as loaded from then on.
    // Overwrites m_bits without freeing it, so it must run before any bits are stored.
    void SetPlaceholder() {
        m_format = GR_FORMAT_DXT1;
        m_dims = {4, 4};
        m_levels = m_flags & GR_TEXTURE_SINGLE_LEVEL ? 1 : ImgCalcLevelCount(m_dims);
        if (!(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
            m_bits = ImgMemAllocCube(GR_FORMAT_DXT1, m_dims, 0);
            for (uint32_t face = 0; face < FACES; ++face) {
                MemCopy(m_bits[face][0], s_placeholderBlock, sizeof(s_placeholderBlock));
                ImgMipGenerate(m_bits[face], GR_FORMAT_DXT1, m_dims, nullptr, 1, m_levels);
            }
        }
        MarkLoaded();
    }

    void MarkLoaded() {
        m_loaded = true;
        if (!m_stale) {
            m_stale = true;
            IGrIdRelease(DDI_TYPE_TEXTURE, m_id);
        }
    }

    // CIGrTextureData
    void AddOwner(CIGrTexture* object, bool readOnly) override {
        // One owner at a time: further handles to the same data share the read-only object through
        // MakeHandle instead of adding an owner.
        ASSERT(!m_ownerCount);
        RefObjectAddRef(this);
        ++m_ownerCount;
        if (readOnly) {
            ASSERT(!m_readOnlyTexture);
            m_readOnlyTexture = object;
        }
    }
    void RemoveOwner(CIGrTexture* object) override {
        if (object == m_readOnlyTexture)
            m_readOnlyTexture = nullptr;
        ASSERT(m_ownerCount);
        --m_ownerCount;
        // May destroy this object, so it has to stay the last statement.
        RefObjectRelease(this);
    }
    void DiscardBits() override {}
    CIGrTextureData* Clone(uint32_t) override {
        ErrAssertFail("0", __FILE__, __LINE__);
        return nullptr;
    }
    void Finish() override {}
    void GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) override;
    uint32_t GetFlags() const override { return m_flags; }
    // Without bits this must agree with the 4 x 4 shape from GetInfo and the DXT1 block that
    // DdiTextureCubeBlt sends.
    uint32_t GetFormat() override {
        return m_bits || (m_flags & DDI_TEXTURE_RENDER_TARGET) ? m_format : GR_FORMAT_DXT1;
    }
    uint32_t GetType() const override { return DDI_TEXTURE_CUBE; }
    bool IsReady() const override { return m_loaded; }
    bool MakeExclusive() override { return false; }

    // Indexed by face, then level; one allocation together with its pointer tables.
    void*** m_bits = nullptr;
    Coord2u m_dims{};
    uint32_t m_levels = 0;
    uint32_t m_format = GR_FORMATS;
    uint32_t m_flags = 0;
    CIGrTextureCubeFile* m_file = nullptr;
    uint32_t m_ownerCount = 0;
    CIGrTexture* m_readOnlyTexture = nullptr;
    bool m_loaded = false;
    bool m_stale = false;
};

class CIGrTextureCubeFile {
public:
    char16_t* m_name = nullptr;
    uint32_t m_mipKey = 0;
    uint32_t m_lastAttempt = 0;
    // Not counted; stays valid because the data's destructor destroys this record.
    CIGrTextureCubeData* m_data = nullptr;
    // Open from the first successful FileOpen until the contents are decoded, null before and
    // after.
    HFile m_file = nullptr;
    uint32_t m_hash = 0;
    // Whether the record is in the pending list. The links cannot tell, since a lone entry has
    // both of them null.
    bool m_pending = false;
    CIGrTextureCubeFile* m_prev = nullptr;
    CIGrTextureCubeFile* m_next = nullptr;
};

// Multimap because different names can share a hash; a lookup must also compare name and mip key.
std::unordered_multimap<uint32_t, CIGrTextureCubeFile*> s_cache;
CIGrTextureCubeFile* s_pendingHead;
CIGrTextureCubeFile* s_pendingTail;

void PendingUnlink(CIGrTextureCubeFile* record) {
    if (!record->m_pending)
        return;
    (record->m_prev ? record->m_prev->m_next : s_pendingHead) = record->m_next;
    (record->m_next ? record->m_next->m_prev : s_pendingTail) = record->m_prev;
    record->m_prev = record->m_next = nullptr;
    record->m_pending = false;
}

// Moves a record that is already listed to the tail. Together with the attempt frame set
// beforehand, this keeps the list ordered from oldest attempt to newest.
void PendingAppend(CIGrTextureCubeFile* record) {
    PendingUnlink(record);
    record->m_prev = s_pendingTail;
    (s_pendingTail ? s_pendingTail->m_next : s_pendingHead) = record;
    s_pendingTail = record;
    record->m_pending = true;
}

// The mip key of 0 or 1 flips the lowest bit, so the single-level and mipmapped versions of one
// name get different keys.
uint32_t CacheKey(const char16_t* name, uint32_t mipKey) {
    return StrHashI(name, 0xFFFFFFFF) ^ mipKey;
}

// Leaves the data object alone, so the caller must not keep using a pointer to the record.
void DestroyRecord(CIGrTextureCubeFile* record) {
    if (record->m_file)
        HandleClose(record->m_file);
    auto range = s_cache.equal_range(record->m_hash);
    // Erases the entry of this very record, not others with the same hash, and stops because the
    // iterator is invalid afterwards.
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == record) {
            s_cache.erase(it);
            break;
        }
    }
    PendingUnlink(record);
    MemFree(record->m_name);
    delete record;
}

void Report(CIGrTextureCubeFile* record, const char* message) {
    uint8_t stream;
    uint32_t fileId = ExtractArchiveFileId(record->m_name, &stream);
    char name[512];
    if (fileId)
        StrPrintfAnsi(name, sizeof(name), "%#08x", fileId);
    else
        StrToUtf8(name, record->m_name, sizeof(name));
    LogMsgAnsi(LOG_TYPE_ERROR, message, name);
    record->m_data->SetPlaceholder();
}

// Advances one record: opens the file, waits for its contents, then decodes them. Returns false
// only when a file without an archive id cannot be opened; still waiting and failed decoding both
// return true, the latter with the placeholder set.
bool LoadStep(CIGrTextureCubeFile* record, bool force, uint32_t* byteCounter) {
    if (!record->m_pending)
        return true;
    if (!record->m_file) {
        record->m_file = FileOpen(record->m_name, FILE_OPEN_READ, nullptr);
        if (!record->m_file) {
            uint8_t stream;
            // An archive file may become available later, so the record stays pending and the open
            // is tried again by a later frame step.
            if (ExtractArchiveFileId(record->m_name, &stream))
                return true;
            PendingUnlink(record);
            Report(record, "Cube texture '%s' file not found");
            return false;
        }
        PendingAppend(record);
    }
    // A forced call skips this test and goes on to lock the file even if it has not finished
    // loading.
    if (!force && !FileIsLoaded(record->m_file))
        return true;
    uint32_t bytes = 0;
    const void* data = FileLock(record->m_file, &bytes);
    if (byteCounter)
        *byteCounter += bytes;
    void*** faces = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims{};
    bool result = GrImageReadCube(bytes, data, &faces, &format, &dims, &levels);
    ASSERTMSG(result == (faces != nullptr), "result == (bits != NULL)");
    FileUnlock(record->m_file, data);
    HandleClose(record->m_file);
    record->m_file = nullptr;
    // From here the load is settled whatever the outcome, so the record leaves the list and is not
    // polled again.
    PendingUnlink(record);
    if (!faces) {
        Report(record, "Cube texture '%s' format unrecognized");
    } else if (dims.x < 4 || dims.y < 4) {
        // The decoded faces are freed here too, not only for the power-of-two case.
        MemFree(faces);
        Report(record, "Cube texture '%s' dimensions too small");
    } else if (!IsPowerOfTwo(dims.x) || !IsPowerOfTwo(dims.y)) {
        MemFree(faces);
        Report(record, "Cube texture '%s' dimensions not a power of two");
    } else {
        // Hands the decoded faces over without a copy; the reader must therefore deliver a block
        // that SetBits can adopt.
        bool rejected = record->m_data->SetBits(faces, format, dims, levels, levels, true);
        ASSERTMSG(!rejected, "!transferRejected");
    }
    return true;
}

CIGrTextureCubeData::~CIGrTextureCubeData() {
    if (m_bits)
        MemFree(m_bits);
    if (m_file)
        DestroyRecord(m_file);
    ASSERT(s_textureCubeCount);
    --s_textureCubeCount;
}

void CIGrTextureCubeData::GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    // Finishes the load now if the file is already open, so that the real shape is reported. A
    // file that could not be opened yet reports 4 x 4 with one level.
    if (!m_loaded && m_file && m_file->m_file)
        LoadStep(m_file, true, nullptr);
    // Cleared after the forced load, which sets it; the next change then releases the device copy
    // again.
    m_stale = false;
    if (m_bits || (m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        *dims = m_dims;
        *levels = m_levels;
    } else {
        *dims = {4, 4};
        *levels = 1;
    }
    *flags = m_flags;
}

HGrTextureCube MakeHandle(CIGrTextureCubeData* data) {
    CIGrTexture* object =
        data->m_readOnlyTexture ? data->m_readOnlyTexture : IGrTextureCreateHandleObject(data, true);
    ASSERT(PropIsInteractive());
    return HandleCreate(object, "HGrTextureCube", TEXTURE_TAG, nullptr, nullptr);
}

}  // namespace

HGrTextureCube GrTextureCubeCreate(const void* bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                                   uint32_t flags) {
    ASSERT(bits);
    ASSERT(format < GR_FORMATS);
    // No palette is taken by this call or kept with the data, so paletted bits could not be
    // converted later.
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(!CIGrTextureCubeData::CheckDimsError(dims));
    ASSERT(levels);
    // Cube data cannot be cloned or made exclusive, which modification would need.
    ASSERT(!(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    auto* data = new CIGrTextureCubeData(flags);
    // A rejected transfer is no error: the bits were copied and the caller's block freed.
    data->SetBits(bits, format, dims, levels, levels, flags & GR_TEXTURE_TRANSFER_OWNERSHIP);
    return MakeHandle(data);
}

HGrTextureCube GrTextureCubeCreateFromFile(const char16_t* filename, uint32_t flags) {
    ASSERT(filename);
    ASSERT(!(flags & GR_TEXTURE_CURSOR));
    ASSERT(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP));
    ASSERT(!(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    uint32_t mipKey = flags & GR_TEXTURE_SINGLE_LEVEL ? 0 : 1;
    uint32_t hash = CacheKey(filename, mipKey);
    CIGrTextureCubeFile* record = nullptr;
    auto range = s_cache.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->m_mipKey == mipKey && !StrCmpI(it->second->m_name, filename, 0xFFFFFFFF))
            record = it->second;
    if (record) {
        // The flags of later callers add up on the shared data. The single-level flag cannot
        // arrive this way, because the mip key keeps such requests on their own record.
        record->m_data->m_flags |= flags;
        return MakeHandle(record->m_data);
    }
    auto* data = new CIGrTextureCubeData(flags);
    record = new CIGrTextureCubeFile;
    record->m_name = StrDup(filename);
    record->m_mipKey = mipKey;
    record->m_lastAttempt = s_frameCounter;
    record->m_data = data;
    record->m_hash = hash;
    s_cache.emplace(hash, record);
    PendingAppend(record);
    HGrTextureCube handle = MakeHandle(data);
    // On false the record is dropped while the handle keeps the placeholder, so the next call with
    // this name tries the file afresh.
    if (LoadStep(record, false, nullptr)) {
        ASSERT(!data->m_file);
        data->m_file = record;
    } else {
        DestroyRecord(record);
    }
    return handle;
}

void GrTexCubeFrameStep() {
    ++s_frameCounter;
    uint32_t bytes = 0;
    while (bytes < FRAME_BYTES) {
        CIGrTextureCubeFile* record = s_pendingHead;
        // The head has the oldest attempt, so if it is not due, none behind it is. Unsigned
        // subtraction keeps the distance right when the counter wraps.
        if (!record || s_frameCounter - record->m_lastAttempt < POLL_FRAMES)
            break;
        // Stamping before the move to the tail also ends the loop: a record tried in this frame is
        // at distance 0 and not due again.
        record->m_lastAttempt = s_frameCounter;
        PendingAppend(record);
        bool result = LoadStep(record, false, &bytes);
        // Holds because a name without an archive id that fails to open has already lost its
        // record in GrTextureCubeCreateFromFile.
        ASSERT(result);
    }
}

void DdiTextureCubeBlt(uint32_t textureId, uint32_t face, void* dest, uint32_t destFormat, uint32_t destPitch,
                       uint32_t level) {
    auto* base = static_cast<CIGrTextureData*>(IGrIdObjectDeref(DDI_TYPE_TEXTURE, textureId));
    ASSERTMSG(base->GetType() == DDI_TEXTURE_CUBE, "data.GetType() == DDI_TEXTURE_CUBE");
    auto* data = static_cast<CIGrTextureCubeData*>(base);
    ASSERTMSG(!(data->m_flags & DDI_TEXTURE_RENDER_TARGET), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    ASSERT(face < FACES);
    const void* source = s_placeholderBlock;
    uint32_t format = GR_FORMAT_DXT1;
    Coord2u dims;
    if (data->m_bits) {
        ASSERT(level < data->m_levels);
        // Each side stops at 1: 64 x 8 at level 4 gives 4 x 1.
        dims = {std::max(1u, data->m_dims.x >> level), std::max(1u, data->m_dims.y >> level)};
        if (data->m_bits[face][level]) {
            source = data->m_bits[face][level];
            format = data->m_format;
        } else {
            // The placeholder is a single block, so larger dims would read past its 8 bytes: a 16
            // x 8 level becomes 4 x 4, while 2 x 1 stays as it is.
            dims = {std::min(dims.x, 4u), std::min(dims.y, 4u)};
        }
    } else {
        // Gives 4, 2, 1, then 1 for further levels. The level is unchecked without bits, and a
        // shift by 32 or more would be undefined, hence the cap at 31.
        dims.x = dims.y = std::max(1u, 4u >> std::min(level, 31u));
    }
    void* const destLevels[1] = {dest};
    const uint32_t destPitches[1] = {destPitch};
    const void* const sourceLevels[1] = {source};
    ImgBlt(destLevels, nullptr, destFormat, destPitches, sourceLevels, nullptr, format, nullptr, dims, 1, 0, nullptr);
}

uint32_t IGrTextureCubeGetCount() {
    return s_textureCubeCount;
}

uint32_t IGrTextureCubeGetPendingCount() {
    uint32_t count = 0;
    for (CIGrTextureCubeFile* record = s_pendingHead; record; record = record->m_next)
        ++count;
    return count;
}
