#include "Engine/Model/ModelApi.h"

namespace {

uint32_t s_keepUnused, s_suppressImpostors, s_suppressLod;

}  // namespace

void ModelSetKeepUnused(uint32_t keep) { s_keepUnused = keep; }
void ModelSuppressImpostors(uint32_t suppress) { s_suppressImpostors = suppress; }
void ModelSuppressLod(uint32_t suppress) { s_suppressLod = suppress; }
uint32_t ModelGetKeepUnused() { return s_keepUnused; }
uint32_t ModelGetSuppressImpostors() { return s_suppressImpostors; }
uint32_t ModelGetSuppressLod() { return s_suppressLod; }

void ModelShutdown() {
    s_keepUnused = s_suppressImpostors = s_suppressLod = 0;
}
