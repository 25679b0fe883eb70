#include "Engine/Model/ModelViewStack.h"

namespace {

Coord3f s_viewDirection = {0.0f, 1.0f, 0.0f};
Coord3f s_viewEye = {0.0f, 0.0f, 0.0f};
uint32_t s_instantMaterials;

}  // namespace

void ModelViewSet(const Coord3f& direction, const Coord3f& eye) {
    s_viewDirection = direction;
    s_viewEye = eye;
}

void ModelSetInstantMaterials(uint32_t instant) {
    s_instantMaterials = instant;
}
