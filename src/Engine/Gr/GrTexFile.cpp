// Texture file entries. Loading textures from files is not part of this build yet: no data
// object has a file entry, so none of these is reached.
#include "Base/Os/Assert.h"
#include "Engine/Gr/GrTex2dInt.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"

bool IGrTextureFilePending(const CIGrTextureFile*) {
    return false;
}

void IGrTextureFileLoad(CIGrTextureFile* file) {
    ASSERT(!file);
}

void IGrTextureFileDetach(CIGrTexture2dData* texture) {
    ASSERT(!texture->m_file);
}

void IGrTextureFileDestroy(CIGrTextureFile* file) {
    ASSERT(!file);
}

void IGrTextureFileReload(CIGrTexture2dData* texture) {
    ASSERT(!texture->m_file);
}

void IGrTextureFrameUpdate() {
    IGrTextureModifyPass();
}

// Cube textures come with file loading; until then a present has nothing to step.
void GrTexCubeFrameStep() {}
