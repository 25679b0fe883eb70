// The expansion step: picks the expansion by the file's type and checks what it made.
#include "Download/DnBloat.h"

#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrTexBloat.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/ModelBloat.h"

// Sorts downloaded bytes into an expansion type and hands them to the texture, map or model code
// that fits. DnBloatGetClass and DnBloatExpand both ask DnBloatGetType, so a file's class and its
// expansion follow from the same bytes. DnBloatExpand reports failure through *failed, and an
// expansion that needs more calls shows itself by a state left in *incrementalState.
uint32_t DnBloatGetType(uint32_t bytes, const void* data) {
    switch (RiffGetType(bytes, data)) {
    case RIFF_TYPE_INVALID:
        // The length test comes first so that memcmp does not read past the end of a shorter file;
        // 3 bytes end as DNBLOAT_NONE.
        if (bytes >= 4 && !memcmp(data, "ATEX", 4))
            return DNBLOAT_TEXTURE;
        if (bytes >= 4 && !memcmp(data, "ATTX", 4))
            return DNBLOAT_TERRAIN_TEX;
        return DNBLOAT_NONE;
    case 1:
        return DNBLOAT_SERVER_MAP;
    case 2:
        return DNBLOAT_MODEL;
    case 3:
        return DNBLOAT_MAP;
    case 5:
        return DNBLOAT_MODEL_B;
    case 8:
        return DNBLOAT_STORED;
    default:
        return DNBLOAT_INVALID;
    }
}

int32_t DnBloatGetClass(uint32_t bytes, const void* data) {
    return DnBloatGetType(bytes, data) == DNBLOAT_MAP ? 3 : 0;
}

void DnBloatExpand(uint32_t fileId, uint32_t bytes, const void* data, bool* failed, TArray<uint8_t>* newData,
                   void** incrementalState) {
    *failed = false;
    const uint32_t type = DnBloatGetType(bytes, data);
    uint32_t ok = 1;
    switch (type) {
    case DNBLOAT_NONE:
    case DNBLOAT_STORED:
        return;
    case DNBLOAT_TEXTURE:
        ok = GrTextureBloat(bytes, data, newData, incrementalState);
        break;
    case DNBLOAT_SERVER_MAP:
    case DNBLOAT_INVALID:
        // Only the game servers use these; downloaded, they are damaged or foreign data.
        LogMsgAnsi(LOG_TYPE_ERROR, type == DNBLOAT_SERVER_MAP ? "Server map %#x" : "Invalid riff type %#x", fileId);
        *failed = true;
        return;
    case DNBLOAT_MAP:
        // The Bloated form goes to stream 1; the received file is stored unchanged.
        ok = MapBloat(fileId, bytes, data, nullptr, nullptr, nullptr);
        break;
    case DNBLOAT_TERRAIN_TEX:
        MapBloatTerrainTexture(bytes, data, newData);
        ok = 1;
        break;
    case DNBLOAT_MODEL:
    case DNBLOAT_MODEL_B:
        ok = ModelBloatFile(fileId, bytes, data, incrementalState);
        break;
    default:
        FATAL_SWITCH(fileType);
    }
    // While the state is set there is no finished result to compare, so neither the check below
    // nor *failed applies yet.
    if (incrementalState && *incrementalState)
        return;
    // Output is expected to begin with the received bytes: 100 in and 160 out pass if the first
    // 100 match. A mismatch is logged but does not set *failed.
    if (ok && newData->Count() &&
        (newData->Count() < bytes || memcmp(newData->Ptr(), data, bytes) != 0))
        LogMsgAnsi(LOG_TYPE_ERROR, "Bloating mismatch %#x type %u", fileId, type);
    if (!ok)
        *failed = true;
}
