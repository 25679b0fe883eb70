// Frame fonts. Until the font sets and levels land, the text size step and the font
// set are only kept, and the text scale factor is 1.
#include "Engine/Frame/FrFrame.h"

namespace {
int32_t s_textSize;
}  // namespace

void FrFontSetScreenScale(float) {}
float FrFontGetScaleFactor() {
    return 1.0f;
}
void FrFontSetTextSize(int32_t step) {
    s_textSize = step;
}
int32_t FrFontGetTextSize() {
    return s_textSize;
}
void FrFontSetFontSet(uint32_t) {}
void FrFontSetLevelOffset(int32_t) {}
