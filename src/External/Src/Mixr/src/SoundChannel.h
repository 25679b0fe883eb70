// The virtual channel record, as far as channel handles need it; the channel's
// playing state joins it with the virtual channel module.
#pragma once

#include <cstdint>

class SoundSystem;

struct SoundChannel {
    int32_t m_index = 0;          // position in the system's channel array
    uint32_t m_lastHandle = 0;    // the handle as of the last play
    SoundSystem* m_system = nullptr;
    uint32_t m_handle = 0;        // the current handle
};
