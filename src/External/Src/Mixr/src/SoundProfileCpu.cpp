// The profiler's CPU provider: the system's DSP, stream and update CPU percentages.
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundProfile.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <cstring>

namespace {

class SoundProfileCpu;
// Set while the provider is in the profiler's list; it keeps a second init from adding another.
SoundProfileCpu* s_cpu = nullptr;

class SoundProfileCpu : public SoundProfilerProvider {
public:
    SoundResult Release() override {
        s_cpu = nullptr;
        return SOUND_OK;
    }
    SoundResult Update(SoundSystem* system, uint32_t) override {
        float usage[3] = {};
        SoundSystemGetCpuUsage(system, &usage[0], &usage[1], &usage[2], nullptr);
        // Can live on the stack because SoundProfileSend copies it into each viewer's buffer.
        uint8_t packet[SOUND_PROFILE_CPU_BYTES];
        SoundProfileWriteHeader(packet, SOUND_PROFILE_CPU_BYTES, SOUND_PROFILE_PACKET_CPU, 0);
        static_assert(sizeof(float) == 4);
        for (int i = 0; i < 3; ++i) {
            uint32_t bits = 0;
            // Takes the float's bit pattern, not its rounded value, then writes it low byte first:
            // 1.0 is 3F800000 and goes out as 00 00 80 3F.
            memcpy(&bits, &usage[i], 4);
            for (int b = 0; b < 4; ++b)
                packet[SOUND_PROFILE_HEADER_BYTES + 4 * i + b] = static_cast<uint8_t>(bits >> (8 * b));
        }
        // A blocked viewer's 53 ends this tick's update.
        return SoundProfileSend(packet);
    }
};

}  // namespace

// Needs SoundProfileInit first, since the provider joins the profiler's list.
SoundResult SoundProfileCpuInit() {
    SoundProfiler* p = SoundProfileGet();
    if (!p)
        return SOUND_ERR_UNINITIALIZED;
    if (s_cpu)
        return SOUND_OK;
    auto* provider = SOUND_NEW(SoundProfileCpu);
    if (!provider)
        return SOUND_ERR_MEMORY;
    // The update reaches the provider through owner, so it is set before the link enters the list.
    provider->m_link.owner = provider;
    SoundResult result = provider->Init();
    if (result != SOUND_OK) {
        SOUND_DELETE(provider);
        return result;
    }
    provider->m_link.AddBefore(&p->m_providers);
    s_cpu = provider;
    return SOUND_OK;
}

SoundResult SoundProfileCpuRelease() {
    SoundProfiler* p = SoundProfileGet();
    if (!s_cpu || !p)
        return SOUND_OK;
    if (!SoundProfileLastUser())
        return SOUND_OK;
    // Release clears s_cpu, so a local copy is kept for the delete.
    SoundProfileCpu* provider = s_cpu;
    provider->m_link.Remove();
    provider->Release();
    SOUND_DELETE(provider);
    return SOUND_OK;
}
