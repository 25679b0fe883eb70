/*
 * Connects texture handles, the handle objects behind them and the shared texture data, whatever
 * its kind. Handle-side calls go through CIGrTexture to its data; callback-side calls turn a DDI
 * id into the same data and use the same virtual interface. Owners registered on the data drive
 * the copy on write: GrTextureClone adds one, and IGrTextureMakeUnique splits the data before a
 * modification. A table of substitute formats lets a back end step through candidates until it
 * finds one it can use.
 */
#include "Engine/Gr/GrTex.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <array>

namespace {

constexpr uint32_t TEXTURE_TAG = FourCC("grtx");

uint32_t s_copyCount;

// Candidates after a format's own, ending at GR_FORMATS.
constexpr uint32_t N = GR_FORMATS;
// Indexed by format. Each row must end in N: unused places hold 0, which is itself a format. The L
// 8 row fills all 11 places, so a longer list needs a larger array.
constexpr std::array<std::array<uint32_t, 11>, GR_FORMATS> FALLBACKS = {{
    {2, 24, N},                            // ARGB 8888
    {5, 6, 3, 2, 4, 0, 25, 24, N},         // XRGB 8888
    {0, 24, N},                            // ARGB 4444
    {2, 0, 24, N},                         // ARGB 1555
    {0, 5, 6, 3, 2, 25, 24, N},            // RGB 888
    {6, 3, 2, 4, 1, 0, 25, 24, N},         // RGB 565
    {3, 5, 2, 4, 1, 0, 25, 24, N},         // RGB 555
    {5, 6, 3, 2, 4, 1, 0, 25, 24, N},      // R 32F
    {2, 0, 24, N},                         // AL 88
    {8, 2, 0, 24, N},                      // AL 44
    {8, 2, 0, 24, N},                      // AL 8
    {8, 5, 6, 3, 2, 4, 1, 0, 25, 24, N},   // L 8
    {2, 0, 24, N},                         // A 8
    {3, 2, 0, 24, N},                      // P 8
    {26, N},                               // VU 88
    {17, 3, 2, 0, 24, N},                  // DXT1
    {2, 0, 24, N},                         // DXT2
    {2, 0, 24, N},                         // DXT3
    {2, 0, 24, N},                         // DXT4
    {2, 0, 24, N},                         // DXT5
    {19, 2, 0, 24, N},                     // DXTA
    {5, 6, 3, 2, 4, 1, 0, 25, 24, N},      // DXTL
    {5, 6, 3, 2, 4, 1, 0, 24, N},          // DXTN
    {5, 6, 3, 2, 4, 1, 0, 25, 24, N},      // INTZ
    {2, 0, N},                             // ABGR 8888
    {5, 6, 3, 2, 4, 1, 0, 24, N},          // BGR 888
    {N},                                   // UV 88
}};

CIGrTextureData* Deref(uint32_t textureId) {
    return static_cast<CIGrTextureData*>(IGrIdObjectDeref(DDI_TYPE_TEXTURE, textureId));
}

}  // namespace

CIGrTexture::~CIGrTexture() {
    // The callback runs while the object still owns its data; RemoveOwner afterwards may destroy
    // that data.
    if (m_releaseCallback)
        m_releaseCallback(this, m_releaseUser);
    m_data->RemoveOwner(this);
}

CIGrTexture* IGrTextureCreateHandleObject(CIGrTextureData* data, bool readOnly) {
    auto* object = new CIGrTexture;
    ASSERTMSG(data, "data");
    object->m_data = data;
    data->AddOwner(object, readOnly);
    return object;
}

void IGrTextureSetReleaseCallback(CIGrTexture* object, GrTextureReleaseCallback callback, void* user) {
    object->m_releaseCallback = callback;
    object->m_releaseUser = user;
}

CIGrTexture* IGrTextureFromHandle(HGrTexture texture) {
    auto* texturePtr = static_cast<CIGrTexture*>(HandleGetObject(texture, TEXTURE_TAG));
    ASSERT(texturePtr);
    return texturePtr;
}

HGrTexture GrTextureClone(HGrTexture texture) {
    CIGrTexture* object = IGrTextureFromHandle(texture);
    // A second handle object raises the owner count, which is what makes a later
    // IGrTextureMakeUnique copy. Fixed data never needs that, so its new handle names the same
    // object.
    if (object->m_data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION)
        object = IGrTextureCreateHandleObject(object->m_data, false);
    ASSERT(PropIsInteractive());
    return HandleCreate(object, "HGrTexture", TEXTURE_TAG, nullptr, nullptr);
}

void IGrTextureMakeUnique(CIGrTexture* object) {
    CIGrTextureData* data = object->m_data;
    if (data->MakeExclusive())
        return;
    // Clone before letting go: the data may have no other reference than ours.
    CIGrTextureData* copy = data->Clone(data->GetFlags());
    data->RemoveOwner(object);
    // The handle object stays the same, so handles on it now show the copy. The DDI id belongs to
    // the data and changes, so an id fetched earlier no longer names this texture.
    object->m_data = copy;
    copy->AddOwner(object, false);
    ++s_copyCount;
}

uint32_t IGrTextureGetId(const CIGrTexture* object) {
    return object->m_data->m_id;
}

uint32_t IGrTextureGetType(const CIGrTexture* object) {
    return object->m_data->GetType();
}

bool IGrTextureIsLoaded(const CIGrTexture* object) {
    return object->m_data->IsReady();
}

void IGrTextureCompleteLoad(CIGrTexture* object) {
    object->m_data->Finish();
}

void IGrTextureMakeResident(CIGrTexture* object) {
    object->m_data->Finish();
}

uint32_t IGrTextureGetCopyCount() {
    return s_copyCount;
}

// Attempt 0 is the format itself and attempt n the n-th entry of its row. Format 2 gives 2, 0, 24
// and then 27 for every later attempt.
uint32_t IGrTextureFallbackFormat(uint32_t format, uint32_t attempt) {
    ASSERT(format < GR_FORMATS);
    if (attempt == 0)
        return format;
    const std::array<uint32_t, 11>& list = FALLBACKS[format];
    for (uint32_t i = 0; i < list.size(); ++i) {
        // Stopping at the first N keeps the zero fill behind it from being returned as format 0.
        if (list[i] == N)
            return N;
        if (i == attempt - 1)
            return list[i];
    }
    return N;
}

void IGrTextureCallback(uint32_t textureId) {
    Deref(textureId)->DiscardBits();
}

void IGrTextureQuery(uint32_t textureId, uint32_t* dims, uint32_t* levels, uint32_t* flags) {
    Coord2u size{};
    // For 2D data this first completes pending loads and modifications, so the call can take long.
    Deref(textureId)->GetInfo(&size, levels, flags);
    dims[0] = size.x;
    dims[1] = size.y;
}

bool IGrTextureGetDdiFormat(uint32_t textureId, uint32_t attempt, uint32_t* format, uint32_t* bitCount) {
    *format = IGrTextureFallbackFormat(Deref(textureId)->GetFormat(), attempt);
    // GR_FORMATS ends the back end's search; it is no real format, so its bit count is not looked
    // up.
    if (*format == GR_FORMATS) {
        *bitCount = 0;
        return false;
    }
    *bitCount = ImgFmtGetBitCount(*format);
    return true;
}

uint32_t IGrTextureGetTypeById(uint32_t textureId) {
    return Deref(textureId)->GetType();
}

bool IGrTextureIdIsPresent(uint32_t textureId) {
    // Does not dereference the id, so it can be asked about a texture that may be gone.
    return IdMgrIsPresent(IGrIdGetManager(DDI_TYPE_TEXTURE), textureId);
}
