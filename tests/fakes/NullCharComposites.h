// Composites that build nothing: character views stand without models (benchmarks and
// fuzz targets that exercise the views' queues, not their looks).
#pragma once

#include "AgentView/AvChar.h"

namespace NullCharComposites {

inline HComposite Player(uint32_t, uint32_t, uint32_t, const Coord3f&, HModel* model, float* scale) {
    *model = nullptr;
    *scale = 1.0f;
    return nullptr;
}
inline HComposite Monster(uint32_t, uint32_t, const Coord3f&, HModel* model, float* scale) {
    *model = nullptr;
    *scale = 1.0f;
    return nullptr;
}
inline void SetItem(HComposite, uint32_t, uint32_t, uint32_t) {}
inline void SetSlotItem(HComposite, uint32_t, uint32_t, uint32_t) {}
inline uint32_t GetSlotItem(HComposite, uint32_t) {
    return 0;
}
inline void SetControlled(HComposite) {}
inline void Refresh(HComposite, uint32_t) {}
inline void TeamColour(HComposite, uint32_t) {}
inline HModel Model(HComposite) {
    return nullptr;
}
inline void Release(HComposite) {}

inline constexpr AvCharCompositeOps kOps = {Player, Monster,    SetItem,    SetSlotItem, GetSlotItem,
                                            SetControlled, Refresh, TeamColour, Model,       Release};

}  // namespace NullCharComposites
