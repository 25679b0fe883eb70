/*
 * Reads a map's cube-map samples from a chunk and finds the cube texture that belongs to a point.
 * CubeMapImport walks the samples in file order, decodes each through ReadCube and builds the set,
 * which owns a texture handle per sample plus a fallback made on demand. CubeMapGetNearest lends a
 * handle that the set keeps, while CubeMapGetFirst returns a duplicate for the caller to close. A
 * refused chunk takes its half-built set down through CubeMapDestroy.
 */
#include "Engine/Map/CubeMap/CubeMap.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Services/MsChunk.h"

#include <cstring>

namespace {

struct CubeMapSample {
    float x, y, z;
    HGrTextureCube texture;
    uint32_t flags;
};

constexpr uint32_t SAMPLE_HEAD_BYTES = 20;

// A power of two shares no bit with its predecessor: 8 & 7 is 0, but 6 & 5 is 4, so 6 fails.
bool IsPow2AtLeast4(uint32_t value) {
    return value >= 4 && !(value & (value - 1));
}

// The cube of a sample's file, or null when it does not decode into a cube the
// renderer takes.
HGrTextureCube ReadCube(uint32_t bytes, const uint8_t* data) {
    void*** faces = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    if (!GrImageReadCube(bytes, data, &faces, &format, &dims, &levels))
        return nullptr;
    // The range test comes first, so ImgFmtClassify is asked only about formats below GR_FORMATS.
    if (format >= GR_FORMATS || (ImgFmtClassify(format) & IMG_FMT_PALETTED) || !levels || !IsPow2AtLeast4(dims.x) ||
        !IsPow2AtLeast4(dims.y)) {
        // The faces still belong to this function here; only GrTextureCubeCreate below takes them
        // over.
        GrImageFree(faces);
        return nullptr;
    }
    return GrTextureCubeCreate(faces, format, dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
}

}  // namespace

struct CCubeMapSet {
    TArray<CubeMapSample> samples{12};
    HGrTextureCube fallback = nullptr;
};

CCubeMapSet* CubeMapCreate() {
    return new CCubeMapSet;
}

CCubeMapSet* CubeMapImport(uint32_t bytes, const void* data, const char16_t*) {
    CCubeMapSet* set = CubeMapCreate();
    const uint8_t* at = static_cast<const uint8_t*>(data);
    const uint8_t* end = at + bytes;
    // The length test comes first because the two reads after it need 8 bytes.
    bool ok = bytes >= 8 && MapGetU32(at) == CUBEMAP_SIGNATURE && MapGetU32(at + 4) == CUBEMAP_VERSION;
    if (ok) {
        at += 8;
        ok = MsChunkReadRecord(MAP_STAGE_STRIP, &at, end, 0, nullptr) && end - at >= 2;
    }
    if (ok) {
        uint32_t n = MapGetU16(at);
        at += 2;
        set->samples.Grow(set->samples.Count() * 2 + n, set->samples.Count());
        for (uint32_t i = 0; i < n; ++i) {
            if (end - at < SAMPLE_HEAD_BYTES) {
                ok = false;
                break;
            }
            // Sample head: file size at 0, x and y as integers at 4 and 8, the bits of a float z
            // at 12, flags at 16.
            uint32_t size = MapGetU32(at);
            uint32_t zBits = MapGetU32(at + 12);
            CubeMapSample sample{float(int32_t(MapGetU32(at + 4))), float(int32_t(MapGetU32(at + 8))), 0.0f, nullptr,
                                 MapGetU32(at + 16)};
            std::memcpy(&sample.z, &zBits, 4);
            at += SAMPLE_HEAD_BYTES;
            CubeMapSample* added = set->samples.Append(sample);
            // size comes from the chunk, so it is held against the bytes left before the decoder
            // reads them.
            if (uint32_t(end - at) < size) {
                ok = false;
                break;
            }
            added->texture = ReadCube(size, at);
            if (!added->texture) {
                LogMsg(LOG_TYPE_ERROR, u"Failed to load cubeMap sample cube texture data.");
                added->texture = GrTextureCubeCreateSolid(CUBEMAP_BROKEN_COLOUR, 0);
            }
            at += size;
        }
    }
    // A closing record must follow the last sample, or the whole set is dropped.
    ok = ok && MsChunkReadRecord(MAP_STAGE_STRIP, &at, end, 0xFF, nullptr);
    if (!ok) {
        CubeMapDestroy(set);
        return nullptr;
    }
    return set;
}

void CubeMapDestroy(CCubeMapSet* set) {
    if (!set)
        return;
    for (const CubeMapSample& sample : set->samples)
        HandleCloseSafe(sample.texture);
    HandleCloseSafe(set->fallback);
    delete set;
}

HandleRec* CubeMapGetNearest(CCubeMapSet* set, const Coord3f& point) {
    const CubeMapSample* best = nullptr;
    float bestDistance = 0.0f;
    for (const CubeMapSample& sample : set->samples) {
        float dx = sample.x - point.x, dy = sample.y - point.y, dz = sample.z - point.z;
        float distance = dx * dx + dy * dy + dz * dz;
        // Squared distances order the samples as true ones would, so no root is needed.
        if (!best || distance < bestDistance) {
            best = &sample;
            bestDistance = distance;
        }
    }
    if (best)
        return best->texture;
    if (!set->fallback)
        set->fallback = GrTextureCubeCreateSolid(CUBEMAP_FALLBACK_COLOUR, 0);
    return set->fallback;
}

HandleRec* CubeMapGetFirst(CCubeMapSet* set, uint32_t selector) {
    if (!set || selector != 1 || !set->samples.Count() || !(set->samples[0].flags & CUBEMAP_FLAG_LOADED))
        return nullptr;
    return HandleDuplicate(set->samples[0].texture);
}
