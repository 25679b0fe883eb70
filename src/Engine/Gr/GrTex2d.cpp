/*
 * Owns the pixels of 2D textures, creates the handles over them and hands the pixels to back ends.
 * The creation calls build a data object and fill it through SetBits or SetEmpty, which fix its
 * shape, mark it ready and released, and run modifications queued meanwhile. A back end's GetInfo
 * ends the released state; from then on changes collect as one dirty rectangle per texture in a
 * global list that IGrTextureFlushDirty sends out, while MarkReleased discards that rectangle and
 * releases the whole id. Data without bits appears to back ends as a 4x4 DXT1 texture.
 */
#include "Engine/Gr/GrTex2d.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2dInt.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgSample.h"

#include <algorithm>

namespace {

constexpr uint32_t TEXTURE_TAG = FourCC("grtx");
constexpr uint32_t CURSOR_DIM = 32;

uint32_t s_textureCount;

// DXT1 block of all-ones bytes (both endpoints 0xFFFF, every index 3): what a texture without
// bits shows.
const uint8_t s_fallbackBlock[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Doubly linked list of textures with a dirty rectangle to send, oldest first. m_inDirty keeps a
// texture from being linked twice.
CIGrTexture2dData* s_dirtyHead;
CIGrTexture2dData* s_dirtyTail;

bool IsPowerOfTwo(uint32_t v) {
    // v & (v - 1) clears the lowest set bit: 64 leaves 0, 96 leaves 64. Zero is ruled out
    // separately.
    return v && !(v & (v - 1));
}

CIGrTexture2dData* Resolve(uint32_t textureId) {
    CIGrTextureData* data = static_cast<CIGrTextureData*>(IGrIdObjectDeref(DDI_TYPE_TEXTURE, textureId));
    // The cast below is valid only for 2D data, so the id of a cube texture is fatal here.
    ASSERTMSG(data->GetType() == DDI_TEXTURE_2D, "data.GetType() == DDI_TEXTURE_2D");
    return static_cast<CIGrTexture2dData*>(data);
}

CIGrTexture2dData* Data2d(CIGrTexture* object) {
    ASSERT(object->m_data->GetType() == DDI_TEXTURE_2D);
    return static_cast<CIGrTexture2dData*>(object->m_data);
}

void CheckFormat(uint32_t format) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
}

CIGrTexture* CreateFromBits(const void* bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                            uint32_t flags) {
    ASSERT(bits);
    CheckFormat(format);
    ASSERT(!CIGrTexture2dData::CheckDimsError(dims));
    ASSERT(levels);
    auto* data = new CIGrTexture2dData(flags);
    // The same count serves as levels provided and levels wanted. No rejection flag is asked for,
    // since SetBits frees a transferred block it does not adopt.
    data->SetBits(bits, format, dims, levels, levels, flags & GR_TEXTURE_TRANSFER_OWNERSHIP, nullptr);
    return IGrTextureCreateHandleObject(data, !(data->m_flags & GR_TEXTURE_ENABLE_MODIFICATION));
}

HGrTexture MakeHandle(CIGrTexture* object) {
    return HandleCreate(object, "HGrTexture", TEXTURE_TAG, nullptr, nullptr);
}

HGrTexture CreateTarget(const Coord2u& dims, uint32_t format, uint32_t flags) {
    ASSERT(PropIsInteractive());
    auto* data = new CIGrTexture2dData(flags);
    data->SetEmpty(format, dims, 1);
    return MakeHandle(IGrTextureCreateHandleObject(data, false));
}

}  // namespace

// ---- The data object ----

CIGrTexture2dData::CIGrTexture2dData(uint32_t flags) {
    // Ownership transfer concerns a single SetBits call, so it is not kept as a property of the
    // texture.
    flags &= ~GR_TEXTURE_TRANSFER_OWNERSHIP;
    // The order matters, as each rule feeds the next: GR_TEXTURE_CURSOR (0x4) gains NO_MIPS (0x20)
    // here and through it NO_LEVEL_SKIP (0x10), ending as 0x34.
    if (flags & (GR_TEXTURE_CURSOR | DDI_TEXTURE_RENDER_TARGET))
        flags |= GR_TEXTURE_NO_MIPS;
    if (flags & GR_TEXTURE_NO_MIPS)
        flags |= GR_TEXTURE_NO_LEVEL_SKIP;
    if (flags & GR_TEXTURE_ENABLE_MODIFICATION)
        flags |= GR_TEXTURE_BLIT_SOURCE;
    m_flags = flags;
    ++s_textureCount;
}

CIGrTexture2dData::~CIGrTexture2dData() {
    IGrTextureDropAllRecords(this);
    if (m_bits)
        MemFree(m_bits);
    if (m_file)
        IGrTextureFileDestroy(m_file);
    m_file = nullptr;
    ASSERT(s_textureCount > 0);
    --s_textureCount;
    // The dirty list holds plain pointers, so a dying texture must leave it.
    DirtyUnlink();
}

// Returns true for bad dimensions. 256x64 passes, 96x64 is not a power of two, and 2x2 is too
// small.
bool CIGrTexture2dData::CheckDimsError(const Coord2u& dims, const char* name) {
    if (dims.x < 4 || dims.y < 4) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Texture '%s' dimensions too small", name);
        return true;
    }
    if (!IsPowerOfTwo(dims.x) || !IsPowerOfTwo(dims.y)) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Texture '%s' dimensions not a power of two", name);
        return true;
    }
    return false;
}

// provided is the number of levels in bits, levels the number the caller wants; StoreShape decides
// how many are kept. With transfer the block is either adopted as m_bits or freed here after
// copying, so the caller must not use it again unless it knows it was adopted.
void CIGrTexture2dData::SetBits(const void* bits, uint32_t format, const Coord2u& dims, uint32_t provided,
                                uint32_t levels, bool transfer, bool* rejected) {
    ASSERT(!m_bits);
    if (!CursorDimsOk(dims))
        return;
    // A block is adopted only if it is valid image memory for this format and size, because the
    // destructor later frees it with MemFree.
    bool accepted = transfer && bits && ImgMemIsValid(bits, format, dims, 0, false);
    if (rejected)
        *rejected = transfer && !accepted;
    StoreShape(format, dims, levels);
    if (accepted) {
        m_bits = static_cast<void**>(const_cast<void*>(bits));
    } else if (bits && !(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        // Copies only the levels both sides have; the rest are generated further down.
        m_bits = ImgMemAlloc(format, dims, m_levels, nullptr);
        ImgBlt(m_bits, nullptr, format, nullptr, static_cast<void* const*>(bits), nullptr, format, nullptr, dims,
               std::min(m_levels, provided), 0, nullptr);
    }
    if (transfer && !accepted && bits)
        MemFree(const_cast<void*>(bits));
    // With 1 level provided and 4 kept, levels 1 to 3 are made here, in adopted memory as well as
    // in a copy.
    if (bits && m_bits && provided && provided < m_levels)
        ImgMipGenerate(m_bits, format, dims, nullptr, provided, m_levels);
    m_ready = true;
    MarkReleased();
    // Modifications may have been queued before the data had a shape; they can run now.
    if (m_modHead)
        IGrTextureProcessQueue(this, false);
}

// Leaves m_bits null. Unless it is a render target, the texture shows the fallback until something
// gives it bits.
void CIGrTexture2dData::SetEmpty(uint32_t format, const Coord2u& dims, uint32_t levels) {
    ASSERT(!m_bits);
    if (!CursorDimsOk(dims))
        return;
    StoreShape(format, dims, levels);
    m_ready = true;
    MarkReleased();
    if (m_modHead)
        IGrTextureProcessQueue(this, false);
}

// Used when the whole content is replaced. The pending rectangle is dropped because the release
// covers it, and further calls do nothing until GetInfo clears the flag.
void CIGrTexture2dData::MarkReleased() {
    if (m_released)
        return;
    m_released = true;
    DirtyUnlink();
    IGrIdRelease(DDI_TYPE_TEXTURE, m_id);
}

void CIGrTexture2dData::AddDirtyRect(const uint32_t rect[4]) {
    // Since the release no back end has queried the texture, and the next query leads to the full
    // content, so a partial update is pointless.
    if (m_released)
        return;
    if (!m_inDirty) {
        std::copy(rect, rect + 4, m_dirty);
        m_inDirty = true;
        m_dirtyPrev = s_dirtyTail;
        m_dirtyNext = nullptr;
        (s_dirtyTail ? s_dirtyTail->m_dirtyNext : s_dirtyHead) = this;
        s_dirtyTail = this;
        return;
    }
    // Grows the one rectangle to the bounding box: {0, 0, 8, 8} and {16, 4, 32, 8} become {0, 0,
    // 32, 8}, so pixels between the two are sent too.
    m_dirty[0] = std::min(m_dirty[0], rect[0]);
    m_dirty[1] = std::min(m_dirty[1], rect[1]);
    m_dirty[2] = std::max(m_dirty[2], rect[2]);
    m_dirty[3] = std::max(m_dirty[3], rect[3]);
}

void CIGrTexture2dData::AddDirtyWhole() {
    const uint32_t rect[4] = {0, 0, m_dims.x, m_dims.y};
    AddDirtyRect(rect);
}

void CIGrTexture2dData::DirtyUnlink() {
    if (!m_inDirty)
        return;
    (m_dirtyPrev ? m_dirtyPrev->m_dirtyNext : s_dirtyHead) = m_dirtyNext;
    (m_dirtyNext ? m_dirtyNext->m_dirtyPrev : s_dirtyTail) = m_dirtyPrev;
    m_dirtyPrev = m_dirtyNext = nullptr;
    m_inDirty = false;
}

Coord2u CIGrTexture2dData::LevelDims(uint32_t level) const {
    // A side stops at 1 while the other still shrinks: 256x64 at level 7 is 2x1.
    return {std::max(1u, m_dims.x >> level), std::max(1u, m_dims.y >> level)};
}

// Brings back bits that DiscardBits dropped, by reading the file again. It does nothing for
// textures without a file or without DDI_TEXTURE_TRANSFER_DEVICE.
void CIGrTexture2dData::EnsureBits() {
    if (!m_bits && m_dataValid && (m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && m_file)
        IGrTextureFileReload(this);
}

bool CIGrTexture2dData::WriteFile(const char16_t* path) {
    ASSERT(m_bits);
    return GrImageWriteFile(path, m_bits, nullptr, m_format, m_dims, m_levels);
}

void CIGrTexture2dData::GetLevel(uint32_t level, void** bits, uint32_t* format, Coord2u* dims) {
    ASSERT(!(m_flags & DDI_TEXTURE_RENDER_TARGET));
    EnsureBits();
    // Without bits the caller gets a null pointer, GR_FORMATS and the fallback's size: 4, 2, 1, 1
    // for levels 0 to 3. The level is capped at 31 because shifting a 32-bit value further is
    // undefined.
    if (!m_bits) {
        *bits = nullptr;
        *format = GR_FORMATS;
        dims->x = dims->y = std::max(1u, 4u >> std::min(level, 31u));
        return;
    }
    ASSERT(level < m_levels);
    *bits = m_bits[level];
    *format = m_format;
    *dims = LevelDims(level);
}

void CIGrTexture2dData::SetRenderTargetSize(const Coord2u& dims, uint32_t format) {
    m_dims = dims;
    m_format = format;
    // The size changed, so the id is released even if it already was.
    IGrIdRelease(DDI_TYPE_TEXTURE, m_id);
}

void CIGrTexture2dData::AddOwner(CIGrTexture* object, bool readOnly) {
    // Fixed data has one handle object at a time, as GrTextureClone shares that object instead of
    // adding an owner.
    if (!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION))
        ASSERT(!m_ownerCount);
    RefObjectAddRef(this);
    ++m_ownerCount;
    if (readOnly) {
        ASSERT(!m_readOnlyTexture);
        m_readOnlyTexture = object;
    }
}

void CIGrTexture2dData::RemoveOwner(CIGrTexture* object) {
    if (object == m_readOnlyTexture)
        m_readOnlyTexture = nullptr;
    ASSERT(m_ownerCount);
    // The owner count is separate from the reference count, so other references can keep the data
    // alive after its last owner leaves.
    if (!--m_ownerCount)
        IGrTextureDropTailRecords(this);
    // Must come last, since it may destroy this object.
    RefObjectRelease(this);
}

void CIGrTexture2dData::DiscardBits() {
    // The system copy may go only when nothing here still reads or changes it: no queued
    // modifications, no use as a blit source and no modifiable texture.
    ASSERT(!m_modHead);
    ASSERT(m_flags & DDI_TEXTURE_TRANSFER_DEVICE);
    ASSERT(!(m_flags & GR_TEXTURE_BLIT_SOURCE));
    ASSERT(!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION));
    if (m_bits)
        MemFree(m_bits);
    m_bits = nullptr;
}

CIGrTextureData* CIGrTexture2dData::Clone(uint32_t flags) {
    // The source's bits may have been dropped, which would leave nothing to copy.
    ASSERT(!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE));
    auto* copy = new CIGrTexture2dData(flags);
    copy->m_dataValid = m_dataValid;
    // A settled source is copied at once. One still loading or with queued modifications gets the
    // copy queued, so the clone receives the contents after them.
    if (!m_modHead && m_ready) {
        IGrTextureApplyCopy(copy, this);
    } else {
        IGrTextureQueueCopy(copy, this);
        copy->MarkReleased();
    }
    return copy;
}

void CIGrTexture2dData::Finish() {
    // The file comes first, because queued modifications apply to the loaded contents.
    if (m_file && !m_ready && IGrTextureFilePending(m_file))
        IGrTextureFileLoad(m_file);
    if (m_modHead)
        IGrTextureProcessQueue(this, true);
}

void CIGrTexture2dData::GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    if (m_modHead || !m_ready) {
        if (m_file && !m_ready && IGrTextureFilePending(m_file))
            IGrTextureFileLoad(m_file);
        IGrTextureProcessQueue(this, true);
    }
    // Cleared only after the loading above, because SetBits marks the data released again. From
    // here on AddDirtyRect records changes.
    m_released = false;
    EnsureBits();
    *flags = m_flags;
    if (m_bits || (m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        *dims = m_dims;
        *levels = m_levels;
    } else {
        *dims = {4, 4};
        *levels = 1;
    }
}

uint32_t CIGrTexture2dData::GetFormat() {
    EnsureBits();
    // DXT1 matches the 4x4 size from GetInfo and the block DdiTextureBlt supplies when there are
    // no bits.
    return m_bits || (m_flags & DDI_TEXTURE_RENDER_TARGET) ? m_format : GR_FORMAT_DXT1;
}

bool CIGrTexture2dData::MakeExclusive() {
    // Another owner would see the change, so the caller has to clone first. A sole owner may write
    // in place once the data is detached from its file.
    if (m_ownerCount > 1)
        return false;
    if (m_file)
        IGrTextureFileDetach(this);
    return true;
}

bool CIGrTexture2dData::CursorDimsOk(const Coord2u& dims) {
    if (!(m_flags & GR_TEXTURE_CURSOR) || (dims.x == CURSOR_DIM && dims.y == CURSOR_DIM))
        return true;
    LogMsgAnsi(LOG_TYPE_ERROR, "Cursor dimensions must be %ux%u", CURSOR_DIM, CURSOR_DIM);
    return false;
}

void CIGrTexture2dData::StoreShape(uint32_t format, const Coord2u& dims, uint32_t levels) {
    // A forced, nonzero count wins over GR_TEXTURE_NO_MIPS, which gives 1; otherwise the count
    // follows from the size. A forced count of 0 falls through to the other two cases.
    if (levels && (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS))
        m_levels = levels;
    else if (m_flags & GR_TEXTURE_NO_MIPS)
        m_levels = 1;
    else
        m_levels = ImgCalcLevelCount(dims);
    m_format = format;
    m_dims = dims;
}

CIGrTexture2dData* IGrTexture2dData(CIGrTexture* object) {
    return Data2d(object);
}

CIGrTexture* IGrTextureObjectCreate(CIGrTextureData* data) {
    CIGrTexture* object = IGrTextureCreateHandleObject(data, false);
    // The caller receives this reference and has to release it.
    RefObjectAddRef(object);
    return object;
}

HGrTexture GrTextureCreate(const void* bits, uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t flags) {
    ASSERT(PropIsInteractive());
    return MakeHandle(CreateFromBits(bits, format, dims, levels, flags));
}

CIGrTexture* IGrTextureCreate(const void* bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                              uint32_t flags) {
    ASSERT(PropIsInteractive());
    CIGrTexture* object = CreateFromBits(bits, format, dims, levels, flags);
    RefObjectAddRef(object);
    return object;
}

HGrTexture GrTextureCreateEmpty(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t flags) {
    ASSERT(PropIsInteractive());
    CheckFormat(format);
    ASSERT(!CIGrTexture2dData::CheckDimsError(dims));
    // StoreShape ignores a level count without GR_TEXTURE_FORCE_MIP_LEVELS, so passing one is
    // treated as misuse.
    ASSERT(!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS));
    auto* data = new CIGrTexture2dData(flags | GR_TEXTURE_ENABLE_MODIFICATION);
    data->SetEmpty(format, dims, levels);
    return MakeHandle(IGrTextureCreateHandleObject(data, false));
}

HGrTexture GrTextureCreateRenderTarget(const Coord2u& dims, bool alpha) {
    return CreateTarget(dims, alpha ? GR_FORMAT_ARGB8888 : GR_FORMAT_XRGB8888,
                        DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_NO_LEVEL_SKIP);
}

HGrTexture GrTextureCreateRenderTargetFormat(const Coord2u& dims, uint32_t format, bool resident) {
    return CreateTarget(dims, format,
                        DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_NO_LEVEL_SKIP |
                            (resident ? GR_TEXTURE_RESIDENT : 0));
}

void GrTextureSetRenderTargetSize(HGrTexture texture, const Coord2u& dims, uint32_t format) {
    CIGrTexture* texturePtr = IGrTextureFromHandle(texture);
    ASSERT(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D);
    CIGrTexture2dData* data = Data2d(texturePtr);
    ASSERT(data->GetFlags() & DDI_TEXTURE_RENDER_TARGET);
    data->SetRenderTargetSize(dims, format);
}

void IGrTextureFlushDirty() {
    // DirtyUnlink moves the head on, which is what ends the loop. The texture is not marked
    // released, so later changes start a new rectangle.
    while (CIGrTexture2dData* texture = s_dirtyHead) {
        IGrIdSendTextureUpdate(texture->m_id, texture->m_dirty);
        texture->DirtyUnlink();
    }
}

uint32_t IGrTextureGetCount() {
    return s_textureCount;
}

void IGrTextureGetLevel(CIGrTexture* object, uint32_t level, void** bits, uint32_t* format, Coord2u* dims) {
    Data2d(object)->GetLevel(level, bits, format, dims);
}

void IGrTextureAddDirtyRect(CIGrTexture* object, const uint32_t rect[4]) {
    Data2d(object)->AddDirtyRect(rect);
}

void DdiTextureBlt(uint32_t textureId, void* dest, uint32_t destFormat, uint32_t destPitch, uint32_t level) {
    CIGrTexture2dData* data = Resolve(textureId);
    void* bits;
    uint32_t format;
    Coord2u dims;
    data->GetLevel(level, &bits, &format, &dims);
    const void* source = bits;
    // A back end always gets pixels: the fallback block stands in for missing bits, at the small
    // size GetLevel reported.
    if (!bits) {
        source = s_fallbackBlock;
        format = GR_FORMAT_DXT1;
        dims = {std::min(dims.x, 4u), std::min(dims.y, 4u)};
    }
    // ImgBlt takes arrays with one entry per level, so the single level is wrapped as level 0 of
    // each array.
    void* const destLevels[1] = {dest};
    const uint32_t destPitches[1] = {destPitch};
    const void* const sourceLevels[1] = {source};
    ImgBlt(destLevels, nullptr, destFormat, destPitches, sourceLevels, nullptr, format, nullptr, dims, 1, 0, nullptr);
}

void DdiTextureBltRect(uint32_t textureId, void* const* destLevels, uint32_t destFormat, const uint32_t* destPos,
                       const uint32_t* destDims, const uint32_t* destPitches, const uint32_t* sourceRect,
                       uint32_t levels) {
    // The texture may have died after its update was queued.
    if (!IdMgrIsPresent(IGrIdGetManager(DDI_TYPE_TEXTURE), textureId))
        return;
    CIGrTexture2dData* data = Resolve(textureId);
    ASSERTMSG(!(data->m_flags & DDI_TEXTURE_RENDER_TARGET), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    data->EnsureBits();
    // Nothing to update from; the back end keeps what it has.
    if (!data->m_bits)
        return;
    ImgBltRect(destLevels, nullptr, destFormat, {destPos[0], destPos[1]}, {destDims[0], destDims[1]}, destPitches,
               data->m_bits, nullptr, data->m_format, {sourceRect[0], sourceRect[1], sourceRect[2], sourceRect[3]},
               data->m_dims, nullptr, levels, 0, nullptr);
}

uint32_t GrTextureSampleAlpha(HGrTexture texture, const float* uv, uint32_t level) {
    CIGrTexture* texturePtr = IGrTextureFromHandle(texture);
    ASSERT(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D);
    CIGrTexture2dData* data = Data2d(texturePtr);
    data->EnsureBits();
    if (!data->IsReady())
        data->Finish();
    void* bits;
    uint32_t format;
    Coord2u dims;
    // GetLevel asserts on a level out of range, so the request is clamped: level 9 of a texture
    // with 4 levels reads level 3.
    data->GetLevel(std::min(level, data->m_levels - 1), &bits, &format, &dims);
    return ImgSampleDxt5Alpha(bits, format, &dims, uv);
}
