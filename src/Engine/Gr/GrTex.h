// Textures as the rest of the program sees them. An HGrTexture (tag 'grtx') names a small
// handle object; behind it stands the texture data (2D here; cube data derives from the same
// interface), which several handle objects may share. Cloning a fixed texture shares one
// handle object; cloning a modifiable one shares the data until one side is modified, when
// that side gets its own copy (copy on write). Back ends know a texture only by its DDI id
// (type 10) and read it through the callback table. Everything runs on the device's thread.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/grint.h"

#include <cstdint>

using HGrTexture = HandleRec*;

inline constexpr uint32_t GR_TEXTURE_TRANSFER_OWNERSHIP = 0x1;
inline constexpr uint32_t GR_TEXTURE_BLIT_SOURCE = 0x2;
inline constexpr uint32_t GR_TEXTURE_CURSOR = 0x4;
inline constexpr uint32_t GR_TEXTURE_NO_LEVEL_SKIP = 0x10;
inline constexpr uint32_t GR_TEXTURE_NO_MIPS = 0x20;
inline constexpr uint32_t GR_TEXTURE_SINGLE_LEVEL = GR_TEXTURE_NO_MIPS;
inline constexpr uint32_t GR_TEXTURE_ENABLE_MODIFICATION = 0x40;
inline constexpr uint32_t GR_TEXTURE_FORCE_MIP_LEVELS = 0x100;
inline constexpr uint32_t GR_TEXTURE_RESIDENT = 0x200;
inline constexpr uint32_t DDI_TEXTURE_RENDER_TARGET = 0x10000;
inline constexpr uint32_t DDI_TEXTURE_TRANSFER_DEVICE = 0x20000;

// Texture kinds a back end is told.
inline constexpr uint32_t DDI_TEXTURE_2D = 0;
inline constexpr uint32_t DDI_TEXTURE_CUBE = 2;

class CIGrTexture;

// What every kind of texture data offers its handle objects and the back ends.
class CIGrTextureData : public CIGrIdObject {
public:
    CIGrTextureData() : CIGrIdObject(DDI_TYPE_TEXTURE) {}
    // A handle object starts to use the data (one reference on the data).
    virtual void AddOwner(CIGrTexture* object, bool readOnly) = 0;
    // The reverse; the last reference destroys the data.
    virtual void RemoveOwner(CIGrTexture* object) = 0;
    // A back end holds the texture now: a transfer-device texture drops its system bits.
    virtual void DiscardBits() = 0;
    // New data with the same contents.
    virtual CIGrTextureData* Clone(uint32_t flags) = 0;
    // Completes every outstanding load and modification now.
    virtual void Finish() = 0;
    // Dims, level count and flags for a back end building its resource.
    virtual void GetInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) = 0;
    virtual uint32_t GetFlags() const = 0;
    virtual uint32_t GetFormat() = 0;
    virtual uint32_t GetType() const = 0;
    // Whether the data is in its final state.
    virtual bool IsReady() const = 0;
    // Prepares a modification by one owner; false when the caller must clone first.
    virtual bool MakeExclusive() = 0;
};

using GrTextureReleaseCallback = void (*)(CIGrTexture* object, void* user);

// The object behind an HGrTexture.
class CIGrTexture : public CRefObject {
public:
    ~CIGrTexture() override;
    CIGrTextureData* m_data = nullptr;  // never null
    GrTextureReleaseCallback m_releaseCallback = nullptr;
    void* m_releaseUser = nullptr;
};

// A handle object over data (no references yet); data.AddOwner(object, readOnly).
CIGrTexture* IGrTextureCreateHandleObject(CIGrTextureData* data, bool readOnly);
// Called with the user value when the handle object dies (sheets give their rectangle back).
void IGrTextureSetReleaseCallback(CIGrTexture* object, GrTextureReleaseCallback callback, void* user);
// The handle object of a texture handle; fatal "texturePtr" when it is none.
CIGrTexture* IGrTextureFromHandle(HGrTexture texture);
// A new handle on the same picture (see the header note for what is shared).
HGrTexture GrTextureClone(HGrTexture texture);
// Gives the handle object data of its own unless the data may be changed in place.
void IGrTextureMakeUnique(CIGrTexture* object);

uint32_t IGrTextureGetId(const CIGrTexture* object);
uint32_t IGrTextureGetType(const CIGrTexture* object);
bool IGrTextureIsLoaded(const CIGrTexture* object);
void IGrTextureCompleteLoad(CIGrTexture* object);
// Completes the texture's outstanding load and modifications, so that its bits are there
// (before it becomes the cursor).
void IGrTextureMakeResident(CIGrTexture* object);
// Copies made by copy on write since start.
uint32_t IGrTextureGetCopyCount();

// The format a back end tries at candidate index attempt for a texture of format (27 = none).
uint32_t IGrTextureFallbackFormat(uint32_t format, uint32_t attempt);

// Callback-table entries (a texture DDI id, dereferenced as type 10).
void IGrTextureCallback(uint32_t textureId);
void IGrTextureQuery(uint32_t textureId, uint32_t* dims, uint32_t* levels, uint32_t* flags);
bool IGrTextureGetDdiFormat(uint32_t textureId, uint32_t attempt, uint32_t* format, uint32_t* bitCount);
uint32_t IGrTextureGetTypeById(uint32_t textureId);
bool IGrTextureIdIsPresent(uint32_t textureId);
