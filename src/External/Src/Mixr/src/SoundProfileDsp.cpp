// The profiler's DSP provider: a snapshot of the system's DSP graph, depth first from
// the sound-card unit, one 45-byte record per unit reached. A unit reached through
// several outputs is listed each time, its inputs only the first time. The traversal
// stack and the packet grow by doubling and are kept between ticks.
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspConnection.h"
#include "External/Src/Mixr/src/SoundDspSoundCard.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundNet.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundProfile.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <cstring>

namespace {

constexpr uint32_t kStackAtFirst = 32;
constexpr uint32_t kRecordsAtFirst = 300;

void PutLe32(uint8_t* p, uint32_t v) {
    for (int b = 0; b < 4; ++b)
        p[b] = static_cast<uint8_t>(v >> (8 * b));
}

class SoundProfileDsp;
SoundProfileDsp* s_dsp = nullptr;

class SoundProfileDsp : public SoundProfilerProvider {
public:
    // The capacities are set only when all three blocks exist. After a failure the caller runs
    // Release, which frees those that were obtained.
    SoundResult Init() override {
        m_stack = static_cast<SoundDspUnit**>(SOUND_ALLOC(kStackAtFirst * sizeof(SoundDspUnit*)));
        m_packet = static_cast<uint8_t*>(
            SOUND_ALLOC(SOUND_PROFILE_HEADER_BYTES + kRecordsAtFirst * SOUND_PROFILE_DSP_RECORD_BYTES));
        m_units = static_cast<SoundDspUnit**>(SOUND_ALLOC(kRecordsAtFirst * sizeof(SoundDspUnit*)));
        if (!m_stack || !m_packet || !m_units)
            return SOUND_ERR_MEMORY;
        m_stackCapacity = kStackAtFirst;
        m_capacity = kRecordsAtFirst;
        return SOUND_OK;
    }
    SoundResult Release() override {
        if (m_stack)
            SOUND_FREE(m_stack);
        if (m_packet)
            SOUND_FREE(m_packet);
        if (m_units)
            SOUND_FREE(m_units);
        m_stack = nullptr;
        m_packet = nullptr;
        m_units = nullptr;
        s_dsp = nullptr;
        return SOUND_OK;
    }
    // Without a root unit the packet is still sent, as a bare 12-byte header, so viewers see an
    // empty graph.
    SoundResult Update(SoundSystem* system, uint32_t) override {
        SoundDspUnit* root = system->m_soundCard;
        m_count = 0;
        if (root) {
            // The graph is read as the mixer sees it: queued edits first, under the graph lock.
            SoundDspFlushCommands(system, true);
            // Held for the walk only; it is let go at the end of this block, before any socket
            // work in SoundProfileSend.
            CSoundCritLock lock(system->m_dspConnectionCrit);
            SoundResult result = Walk(root);
            if (result != SOUND_OK)
                return result;
        }
        // Three records make 12 + 3 * 45 = 147 bytes.
        const uint32_t size = SOUND_PROFILE_HEADER_BYTES + m_count * SOUND_PROFILE_DSP_RECORD_BYTES;
        SoundProfileWriteHeader(m_packet, size, SOUND_PROFILE_PACKET_DSP, 0);
        SoundResult result = SoundProfileSend(m_packet);
        m_count = 0;
        // A viewer that cannot take the graph now gets the next one.
        return result == SOUND_ERR_NET_WOULD_BLOCK ? SOUND_OK : result;
    }

    SoundDspUnit** m_stack = nullptr;
    uint32_t m_stackCapacity = 0;
    uint8_t* m_packet = nullptr;
    SoundDspUnit** m_units = nullptr;  // the unit of each record, to find repeats
    uint32_t m_capacity = 0;           // records the packet holds
    uint32_t m_count = 0;

private:
    template <typename T>
    static bool Grow(T** block, uint32_t bytes, uint32_t newBytes) {
        // The old block is freed only after the copy, so a failed allocation leaves the caller's
        // pointer and contents as they were.
        auto* grown = static_cast<T*>(SOUND_ALLOC(newBytes));
        if (!grown)
            return false;
        memcpy(grown, *block, bytes);
        SOUND_FREE(*block);
        *block = grown;
        return true;
    }

    // Uses an explicit stack instead of recursion, so a deep graph costs heap memory and not
    // thread stack. The root must not be null.
    SoundResult Walk(SoundDspUnit* root) {
        uint32_t depth = 0;
        m_stack[depth++] = root;
        while (depth) {
            SoundDspUnit* unit = m_stack[--depth];
            // Grows one record early: with room for 300, the step to 600 comes when 299 are
            // written.
            if (m_count + 1 >= m_capacity) {
                const uint32_t records = m_capacity * 2;
                if (!Grow(&m_packet, SOUND_PROFILE_HEADER_BYTES + m_count * SOUND_PROFILE_DSP_RECORD_BYTES,
                          SOUND_PROFILE_HEADER_BYTES + records * SOUND_PROFILE_DSP_RECORD_BYTES) ||
                    !Grow(&m_units, m_count * sizeof(SoundDspUnit*), records * sizeof(SoundDspUnit*)))
                    return SOUND_ERR_MEMORY;
                // Raised only after both blocks have grown, so it never promises more than the
                // smaller one holds, even if the second allocation fails.
                m_capacity = records;
            }
            bool listed = false;
            // Searches every record so far, before this one is added, so the cost of a snapshot
            // grows with the square of the unit count.
            for (uint32_t i = 0; i < m_count && !listed; ++i)
                listed = m_units[i] == unit;
            // Layout: serial at 0, name at 4, input count at 36, active flag at 40, tree level at
            // 41, 45 bytes in all with no padding. The last number is therefore unaligned and has
            // to be written by bytes.
            uint8_t* record = m_packet + SOUND_PROFILE_HEADER_BYTES + m_count * SOUND_PROFILE_DSP_RECORD_BYTES;
            // Zeroed first, so that no leftover stack bytes travel in the unused part of the name.
            char name[SOUND_PROFILE_DSP_NAME_BYTES] = {};
            unit->GetInfo(name, nullptr, nullptr, nullptr, nullptr);
            PutLe32(record, unit->m_serial);
            memcpy(record + 4, name, SOUND_PROFILE_DSP_NAME_BYTES);
            PutLe32(record + 36, static_cast<uint32_t>(unit->m_numInputs));
            record[40] = (unit->m_flags & SOUND_DSP_FLAG_ACTIVE) ? 1 : 0;
            PutLe32(record + 41, static_cast<uint32_t>(unit->m_treeLevel));
            m_units[m_count++] = unit;
            // Not following the inputs again keeps shared branches from being walked repeatedly,
            // and would also end the walk if the graph had a loop.
            if (listed)
                continue;
            // Last input first, so that the first one is visited next.
            for (SoundListNode* n = unit->m_inputs.prev; n != &unit->m_inputs; n = n->prev) {
                // Checked before each push, since one unit can have more inputs than the stack has
                // room for. The stack doubles from 32 to 64 and so on.
                if (depth == m_stackCapacity) {
                    if (!Grow(&m_stack, m_stackCapacity * sizeof(SoundDspUnit*),
                              2 * m_stackCapacity * sizeof(SoundDspUnit*)))
                        return SOUND_ERR_MEMORY;
                    m_stackCapacity *= 2;
                }
                m_stack[depth++] = static_cast<SoundDspConnection*>(n->owner)->m_inputUnit;
            }
        }
        return SOUND_OK;
    }
};

}  // namespace

// Needs a running profiler and does nothing when the provider already exists. The provider is
// linked and s_dsp set only after its buffers are ready.
SoundResult SoundProfileDspInit() {
    SoundProfiler* p = SoundProfileGet();
    if (!p)
        return SOUND_ERR_UNINITIALIZED;
    if (s_dsp)
        return SOUND_OK;
    auto* provider = SOUND_NEW(SoundProfileDsp);
    if (!provider)
        return SOUND_ERR_MEMORY;
    provider->m_link.owner = provider;
    SoundResult result = provider->Init();
    if (result != SOUND_OK) {
        // Init may have obtained some of its blocks, and deleting the provider alone would not
        // free them.
        provider->Release();
        SOUND_DELETE(provider);
        return result;
    }
    provider->m_link.AddBefore(&p->m_providers);
    s_dsp = provider;
    return SOUND_OK;
}

SoundResult SoundProfileDspRelease() {
    // While other systems still use the profiler the provider stays; only the last one closing
    // removes it.
    if (!s_dsp || !SoundProfileGet() || !SoundProfileLastUser())
        return SOUND_OK;
    SoundProfileDsp* provider = s_dsp;
    // Unlinked before its buffers go, so the profiler's list never holds a provider without them.
    provider->m_link.Remove();
    provider->Release();
    SOUND_DELETE(provider);
    return SOUND_OK;
}

void SoundProfileDspCapacities(uint32_t* stack, uint32_t* records) {
    *stack = s_dsp ? s_dsp->m_stackCapacity : 0;
    *records = s_dsp ? s_dsp->m_capacity : 0;
}
