#include "Engine/Model/ModelEffect.h"

#include <atomic>

namespace {
std::atomic<uint32_t> s_shaderVariant{0};
}

void ModelSetShaderVariant(uint32_t value) {
    s_shaderVariant.store(value, std::memory_order_relaxed);
}

uint32_t ModelGetShaderVariant() {
    return s_shaderVariant.load(std::memory_order_relaxed);
}
