// Agent shadows: blob or silhouette shadows by quality, with fades. Minimal body until the
// shadows land: only the quality setting is kept (the full-opacity mode saves and restores it).
#pragma once

#include <cstdint>

void AvShadowInit();
void AvShadowShutdown();
uint32_t AvShadowGetQuality();
void AvShadowSetQuality(uint32_t quality);
