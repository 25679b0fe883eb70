// The sound engine's root object. This header holds what the system list and the
// handle checks need of it; set-up, init and update grow the object.
#pragma once

#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

struct SoundChannel;

class SoundSystem {
public:
    SoundSystem();
    virtual ~SoundSystem();
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    SoundListNode m_node;          // in the global system list, owner = this
    int32_t m_index = 0;           // 1..15, unique among live systems
    bool m_initialised = false;
    SoundChannel* m_channel = nullptr;  // the virtual channel array; none before init
    int32_t m_numChannels = 0;
};
