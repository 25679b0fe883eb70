// The renderer's font module as the frame fonts' operations.
#include "Engine/Frame/FrFont.h"

const FrFontOps* FrFontRendererOps() {
    return nullptr;
}
