// The callback table, the record walker's step and the null interface.
#include "Engine/Gr/GrDdi.h"

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexCube.h"

namespace {

// Gives the slot a real function to point at, so calling it needs no null test.
void NoOperation() {}

// Designated initializers have to follow the member order of GrDdiCallbacks, so a slot added there
// needs its entry at the same place here. The header's size check counts the slots but can't see a
// missing entry, which would compile to a null pointer.
constexpr GrDdiCallbacks kCallbacks = {
    .IGrIdObjectQuery = IGrIdObjectQuery,
    .NoOperation = NoOperation,
    .IGrDeviceGetConstants = IGrDeviceGetConstants,
    .IGrDeviceGetMetric = IGrDeviceGetMetric,
    .IGrDeviceGetMode = IGrDeviceGetMode,
    .IGrDeviceGetState = IGrDeviceGetState,
    .IGrDeviceGetTitle = IGrDeviceGetTitle,
    .IGrDeviceSetMetric = IGrDeviceSetMetric,
    .IGrDeviceSetModeIndex = IGrDeviceSetModeIndex,
    .IGrDeviceNotifyReset = IGrDeviceNotifyReset,
    .IGrDynasetGetFvf = IGrDynGetVertexFvf,
    .IGrDynasetGetIndexCount = IGrDynGetIndexCount,
    .IGrDynasetGetVertexCount = IGrDynGetVertexCount,
    .IGrDynasetOutputVertices = IGrDynOutputVertices,
    .IGrFvfCalcPlaneDistances = IGrFvfCalcPlaneDistances,
    .IGrFvfConvert = IGrFvfConvert,
    .IGrGeosetGetIndices = IGrGeosetGetIndices,
    .IGrGeosetGetVertices = IGrGeosetGetVertices,
    .IGrIdMarkHeld = IGrIdMarkHeld,
    .IGrModelGetValue = IGrModelGetValue,
    .GrPerfAddCounter = GrPerfAddCounter,
    .IGrPerfGraphGetInfo = IGrPerfGraphGetInfo,
    .IGrPerfGraphSetToggles = IGrPerfGraphSetToggles,
    .IGrMatGetPassData = IGrMatGetPassData,
    .GrMatConstRegisterCount = GrMatConstRegisterCount,
    .IGrMatConstGetName = IGrMatConstGetName,
    .IGrMatGetBinaryChunk = IGrMatGetBinaryChunk,
    .IGrMatPixelProgramGetData = IGrMatPixelProgramGetData,
    .IGrMatVertexProgramGetData = IGrMatVertexProgramGetData,
    .IGrMatIsBinary = IGrMatIsBinary,
    .IGrTextureCallback = IGrTextureCallback,
    .DdiTextureBlt = DdiTextureBlt,
    .DdiTextureBltRect = DdiTextureBltRect,
    .DdiTextureCubeBlt = DdiTextureCubeBlt,
    .IGrTextureQuery = IGrTextureQuery,
    .IGrTextureGetDdiFormat = IGrTextureGetDdiFormat,
    .IGrTextureGetTypeById = IGrTextureGetTypeById,
    .IGrTextureIdIsPresent = IGrTextureIdIsPresent,
    .IGrTransGetFrustumMatrices = IGrTransGetFrustumMatrices,
    .IGrTransGetFrustumModelTransforms = IGrTransGetFrustumModelTransforms,
    .IGrTransGetModelTransform = IGrTransGetModelTransform,
    .IGrTransGetSubmodelPalette4x4 = IGrTransGetSubmodelPalette4x4,
    .IGrTransGetModelPalette2x2 = IGrTransGetModelPalette2x2,
    .IGrTransGetModelPalette4x4 = IGrTransGetModelPalette4x4,
};

}  // namespace

// GrDeviceCreate puts this pointer into the create-device record, which is how a back end gets the
// table.
const GrDdiCallbacks* GrDdiGetCallbacks() {
    return &kCallbacks;
}

uint32_t DdiCmdStep(const DdiCmdRecord* record) {
    // A batch's own size word covers just its 16-byte header. With one 16-byte material and one
    // 56-byte draw inside, bytes is 88, so a walker steps 88 to pass the batch or 16 to enter it.
    // Inner records carry other command types and step by their size word.
    if (record->cmd == DDI_CMD_DRAW_BATCH)
        return reinterpret_cast<const DdiCmdDrawBatch*>(record)->bytes;
    return record->size;
}

// The status differs from DDI_STATUS_OK, so GrDevDefaultInterface passes over this interface
// although it tries it first.
int32_t GrNullDdiEntry(uint32_t, uint32_t, const void*) {
    return DDI_STATUS_NULL;
}
