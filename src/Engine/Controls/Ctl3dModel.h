// The 3D model view: one animated model drawn inside a frame, on top of the interface, with
// its own camera (eye and target) and its own directional light, which is enabled only while
// the view draws. It draws through the renderer on FRAME_MSG_RENDER_3D, not through content
// layers; drawing without a model or a light is a programming error.
#pragma once

#include "Engine/Frame/FrApi.h"

// Data of CTL_3DMODEL_MSG_SET_LIGHT.
struct Ctl3dModelLight {
    uint8_t ambientColor[3];
    float ambientIntensity;
    float direction[3];
    uint8_t lightColor[3];
    float lightIntensity;
};
// Data of CTL_3DMODEL_MSG_PLAY_SEQUENCE.
struct Ctl3dModelSequence {
    uint32_t playFlags;
    uint32_t sequenceId;
};

enum : uint32_t {
    CTL_3DMODEL_MSG_SET_EYE = 84,        // data: const float[3]
    CTL_3DMODEL_MSG_SET_LIGHT = 85,      // data: const Ctl3dModelLight*
    CTL_3DMODEL_MSG_SET_MODEL = 87,      // data: the model file name
    CTL_3DMODEL_MSG_PLAY_SEQUENCE = 88,  // data: const Ctl3dModelSequence*
    CTL_3DMODEL_MSG_SET_TARGET = 89,     // data: const float[3]
};

uintptr_t Ctl3dModelProc(const FrameMsgHdr* hdr, void* data, void* result);
void Ctl3dModelSetEye(FrameId frameId, const float point[3]);
void Ctl3dModelSetTarget(FrameId frameId, const float point[3]);
void Ctl3dModelSetLight(FrameId frameId, const float direction[3], const uint8_t lightColor[3], float lightIntensity,
                        const uint8_t ambientColor[3], float ambientIntensity);
void Ctl3dModelSetModel(FrameId frameId, const char16_t* filename);
void Ctl3dModelPlaySequence(FrameId frameId, uint32_t sequenceId, uint32_t playFlags);
