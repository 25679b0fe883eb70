// The virtual channel record: what a game channel is while it plays, whichever real
// voices carry it. Real channels read its volume, frequency, pan, levels and 3D state;
// the channel's operations come with the virtual channels.
#pragma once

#include "External/Src/Mixr/src/SoundList.h"

#include <cstdint>

class SoundSystem;
class SoundChannelReal;
struct SoundChannelGroup;

inline constexpr int32_t SOUND_CHANNEL_MAX_REALS = 16;

struct SoundChannel {
    SoundChannel() { m_freeNode.owner = this; m_sortNode.owner = this; m_groupNode.owner = this; }
    SoundChannel(const SoundChannel&) = delete;
    SoundChannel& operator=(const SoundChannel&) = delete;

    SoundListNode m_freeNode;
    SoundListNode m_sortNode;
    int32_t m_index = 0;          // position in the system's channel array
    uint32_t m_lastHandle = 0;    // the handle as of the last play
    SoundSystem* m_system = nullptr;
    int32_t m_realCount = 1;
    SoundChannelReal* m_reals[SOUND_CHANNEL_MAX_REALS] = {};
    uint32_t m_handle = 0;        // the current handle
    uint32_t m_flags = 0;
    int32_t m_speakerMode = 0;  // 0 pan, 1 speaker mix, 2 speaker-level matrix
    int32_t m_priority = 128;
    uint32_t m_sortKey = 0xFFFFFFFF;
    SoundChannelGroup* m_group = nullptr;
    SoundListNode m_groupNode;
    float m_fadeScale = 1.0f;
    float m_fadeTarget = 1.0f;
    uint32_t m_endDelay = 0;
    uint32_t m_startDelayLow = 0, m_startDelayHigh = 0;
    uint32_t m_endDelayLow = 0, m_endDelayHigh = 0;
    float m_volume = 1.0f;
    float m_frequency = 44100.0f;
    float m_pan = 0.0f;
    float m_speakerMix[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float m_inputLevels[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    float* m_levels = nullptr;  // one row per output speaker, one column per input channel
    float m_occlusionGain = 1.0f;
    float m_directLevel = 1.0f;
    float m_distanceVolume = 1.0f;
    float m_dopplerPitch = 1.0f;
    float m_position[3] = {};
    float m_velocity[3] = {};
    float m_distance = 0.0f;
    float m_minDistance = 1.0f;
    float m_maxDistance = 1e9f;
    float m_coneVolume = 1.0f;
    float m_coneInsideAngle = 360.0f;
    float m_coneOutsideAngle = 360.0f;
    float m_coneOutsideVolume = 1.0f;
    float m_coneOrientation[3] = {0, 0, 1};
    float m_directOcclusion = 0.0f;
    float m_reverbOcclusion = 0.0f;
    const float* m_rolloffPoints = nullptr;
    int32_t m_rolloffPointCount = 0;
    float m_spreadAngle = 0.0f;
    float m_panLevel3d = 1.0f;
    float m_dopplerLevel = 1.0f;
};
