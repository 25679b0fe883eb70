#include "AgentView/AvShadow.h"

namespace {
uint32_t s_quality = 0;
}

void AvShadowInit() {}
void AvShadowShutdown() {}
uint32_t AvShadowGetQuality() {
    return s_quality;
}
void AvShadowSetQuality(uint32_t quality) {
    s_quality = quality;
}
