// The 2D texture data object, shared by the renderer's texture files (data and device
// bookkeeping, the modification queue, sheets, file loading). Device thread only.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstdint>

class CIGrTexture2dData;
class CIGrTextureFile;
struct CIGrTextureMod;
struct GrTexPendingList;

// A record's place in one texture's queue.
struct GrTexModLink {
    CIGrTexture2dData* data = nullptr;
    CIGrTextureMod* prev = nullptr;
    CIGrTextureMod* next = nullptr;
};

enum : uint32_t {
    GR_MOD_ADJUST = 1,
    GR_MOD_BLT = 3,
    GR_MOD_COPY = 4,
    GR_MOD_REMOVE_LEVEL = 7,
    GR_MOD_UNPACK = 8,
};

// One queued modification; a record that reads one texture and writes another sits in
// both queues and holds a reference on its source.
struct CIGrTextureMod {
    CIGrTexture2dData* source = nullptr;  // counted reference, or null
    GrTexModLink m_linkSource;
    GrTexModLink m_linkTarget;
    uint32_t m_modType = 0;
    float adjust[5] = {};  // brightness, contrast, hue, saturation, value
    uint32_t destX = 0, destY = 0;
    uint32_t rect[4] = {};  // source left, top, right, bottom
    uint32_t levelOffset = 0;
    uint32_t mode = 0;  // blit mode
    uint32_t flag = 0;  // remove level: release; unpack: key

    GrTexModLink& LinkOf(const CIGrTexture2dData* data) {
        return m_linkTarget.data == data ? m_linkTarget : m_linkSource;
    }
};

class CIGrTexture2dData final : public CIGrTextureData {
public:
    explicit CIGrTexture2dData(uint32_t flags);
    ~CIGrTexture2dData() override;

    // Width and height at least 4 and powers of two; logs why not with the file name.
    static bool CheckDimsError(const Coord2u& dims, const char* name = "");

    void SetBits(const void* bits, uint32_t format, const Coord2u& dims, uint32_t provided, uint32_t levels,
                 bool transfer, bool* rejected);
    void SetEmpty(uint32_t format, const Coord2u& dims, uint32_t levels);
    // The device copy is out of date as a whole: released on every device.
    void MarkReleased();
    void AddDirtyRect(const uint32_t rect[4]);
    void AddDirtyWhole();
    void DirtyUnlink();
    void GetLevel(uint32_t level, void** bits, uint32_t* format, Coord2u* dims);
    void SetRenderTargetSize(const Coord2u& dims, uint32_t format);
    // Writes the bits as an image file chosen by the path's extension (the texture must have bits).
    bool WriteFile(const char16_t* path);
    // Reloads the bits of a transfer-device texture that dropped them after upload.
    void EnsureBits();
    bool IsRenderTarget() const { return m_flags & DDI_TEXTURE_RENDER_TARGET; }
    // Level-0 dims at a level (each at least 1).
    Coord2u LevelDims(uint32_t level) const;

    // CIGrTextureData
    void AddOwner(CIGrTexture* object, bool readOnly) override;
    void RemoveOwner(CIGrTexture* object) override;
    void DiscardBits() override;
    CIGrTextureData* Clone(uint32_t flags) override;
    void Finish() override;
    void GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) override;
    uint32_t GetFlags() const override { return m_flags; }
    uint32_t GetFormat() override;
    uint32_t GetType() const override { return DDI_TEXTURE_2D; }
    bool IsReady() const override { return m_ready && !m_modHead; }
    bool MakeExclusive() override;

    void** m_bits = nullptr;
    Coord2u m_dims{};
    uint32_t m_dirty[4] = {};
    CIGrTextureFile* m_file = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_format = GR_FORMATS;
    uint32_t m_levels = 0;
    uint32_t m_ownerCount = 0;
    CIGrTexture* m_readOnlyTexture = nullptr;
    bool m_ready = false;
    bool m_released = false;
    bool m_dataValid = true;
    CIGrTextureMod* m_modHead = nullptr;
    CIGrTextureMod* m_modTail = nullptr;
    struct GrTexPendingList* m_pendingList = nullptr;  // the list it is in, or null
    CIGrTexture2dData* m_pendingPrev = nullptr;
    CIGrTexture2dData* m_pendingNext = nullptr;
    bool m_inDirty = false;
    CIGrTexture2dData* m_dirtyPrev = nullptr;
    CIGrTexture2dData* m_dirtyNext = nullptr;

private:
    bool CursorDimsOk(const Coord2u& dims);
    void StoreShape(uint32_t format, const Coord2u& dims, uint32_t levels);
};

// The 2D data of a texture object (fatal for another type).
CIGrTexture2dData* IGrTexture2dData(CIGrTexture* object);
// A writable texture object over data (one reference for the caller).
CIGrTexture* IGrTextureObjectCreate(CIGrTextureData* data);

// ---- Modification queue (GrTexMod.cpp) ----
// Runs the queued records of a texture in order (see GrTexMod.cpp); forced ignores the budget
// and loads blocked sources.
void IGrTextureProcessQueue(CIGrTexture2dData* texture, bool forced);
// Queues a copy of source into target (Clone of a texture that is not ready yet).
void IGrTextureQueueCopy(CIGrTexture2dData* target, CIGrTexture2dData* source);
// The copy operation: target takes source's format, dims and contents at once.
void IGrTextureApplyCopy(CIGrTexture2dData* target, CIGrTexture2dData* source);
// Drops the records that a texture losing its last owner leaves without purpose.
void IGrTextureDropTailRecords(CIGrTexture2dData* texture);
// Drops every record of a texture that is being destroyed.
void IGrTextureDropAllRecords(CIGrTexture2dData* texture);

// ---- File entries (GrTexFile.cpp): what the data object needs of its file ----
// Whether the file still has a read in flight.
bool IGrTextureFilePending(const CIGrTextureFile* file);
// Completes a pending read now.
void IGrTextureFileLoad(CIGrTextureFile* file);
// The data object is modified: the file stops sharing it.
void IGrTextureFileDetach(CIGrTexture2dData* texture);
// Closes the entry and removes it from the cache and the pending-load list.
void IGrTextureFileDestroy(CIGrTextureFile* file);
// Reads the file again into the texture's bits (blocking).
void IGrTextureFileReload(CIGrTexture2dData* texture);
