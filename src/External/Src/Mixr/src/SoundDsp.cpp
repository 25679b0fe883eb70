/*
 * Runs the mixer's graph of processing units, in which connections link the units and a block of
 * samples is pulled from the output down through the inputs. Callers change the graph mostly
 * through a queue of commands. A flush later carries these out under the connection lock and, when
 * asked, the graph lock as well; the "Now" and unqueued forms change the links at once. PullRead
 * asks the inputs for their blocks, mixes them through their connections, runs the unit's own read
 * callback and keeps the result for further readers. Tree levels tie the two halves together:
 * linking assigns each level a shared mix buffer, while a unit with several outputs gets a private
 * one.
 */
#include "External/Src/Mixr/src/SoundDsp.h"

#include "External/Src/Mixr/src/SoundDspConnection.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundString.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// With lock: run the queue first, then hold the connection lock for the operation.
// The queue runs under the graph lock too: the mixer may be pulling the graph on its
// own thread, and a link changed under its feet is a torn list.
class CGraphEdit {
public:
    // A false lock or a null system leaves m_crit null, and then neither the flush nor the locking
    // happens. Code that already runs inside an edit or a flush passes false for this reason.
    CGraphEdit(SoundSystem* system, bool lock) : m_crit(lock && system ? system->m_dspConnectionCrit : nullptr) {
        if (m_crit) {
            SoundDspFlushCommands(system, true);
            SoundCritEnter(m_crit);
        }
    }
    ~CGraphEdit() {
        if (m_crit)
            SoundCritLeave(m_crit);
    }
    // A copy would leave the same lock a second time in its destructor.
    CGraphEdit(const CGraphEdit&) = delete;
    CGraphEdit& operator=(const CGraphEdit&) = delete;

private:
    SoundCrit* m_crit;
};

// Input and output lists both hold nodes embedded in a connection, so the node's owner leads back
// to the connection from either side.
SoundDspConnection* ConnectionOf(SoundListNode* node) {
    return static_cast<SoundDspConnection*>(node->owner);
}

// One block at the wider of the output and input channel counts, plus room for alignment. With 6
// channels and 1024 frames that is 6 * 1024 * 4 + 16 = 24592 bytes.
uint32_t BufferBytes(SoundSystem* s) {
    int32_t channels = std::max(s->m_outputChannels, s->m_maxInputChannels);
    return static_cast<uint32_t>(channels) * s->m_dspBlockLength * sizeof(float) + 16;
}

// Rounds up to the next multiple of 16, for example 0x1008 to 0x1010. This skips at most 15 bytes,
// which the extra 16 in BufferBytes cover. The raw pointer must be kept, because only that one can
// be freed.
float* Align16(void* raw) {
    return reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15});
}

// Depth 0 and depths past the table have no shared buffer. A unit left with null mixes into the
// scratch buffer its reader passes in.
float* SharedBuffer(SoundSystem* s, int32_t depth) {
    return depth > 0 && depth < SOUND_DSP_DEPTHS ? s->m_dspBuffer[depth] : nullptr;
}

// Whether a path below unit reaches more than limit levels.
bool DeeperThan(SoundDspUnit* unit, int32_t limit) {
    // A unit without inputs ends its path, so it never exceeds a limit, not even 0. With limit 1,
    // a unit whose inputs are leaves gives false, and one more level below them gives true.
    if (unit->m_numInputs == 0)
        return false;
    if (limit <= 0)
        return true;
    for (SoundListNode* n = unit->m_inputs.next; n != &unit->m_inputs; n = n->next) {
        if (DeeperThan(ConnectionOf(n)->m_inputUnit, limit - 1))
            return true;
    }
    return false;
}

// A link of input below unit that would overrun the depth slots, or that the graph
// cannot hold: a sound-card unit as input, a second output of a resampler's input.
bool Refused(SoundDspUnit* unit, SoundDspUnit* input) {
    // A resampler's input may have no other reader, so an input that already has an output is
    // turned down.
    if (unit->m_description.category == SOUND_DSP_TYPE_RESAMPLER && input->m_numOutputs > 0)
        return true;
    if (input->m_description.category == SOUND_DSP_TYPE_SOUNDCARD)
        return true;
    // The input would land one level below unit, and its own subtree has to fit in what remains. A
    // unit with a negative level is not placed in the tree yet, so no depth can be tested for it.
    if (unit->m_treeLevel >= 0) {
        int32_t inputLevel = unit->m_treeLevel + 1;
        if (inputLevel > SOUND_DSP_MAX_LEVEL || DeeperThan(input, SOUND_DSP_MAX_LEVEL - inputLevel))
            return true;
    }
    return false;
}

// A private buffer is needed only while several outputs read the unit. Unlink calls this after
// lowering the counts, so m_numOutputs already tells how many readers remain.
void FreePrivateBuffer(SoundDspUnit* unit) {
    if (!unit->m_privateBufferRaw || unit->m_numOutputs > 1)
        return;
    SOUND_FREE(unit->m_privateBufferRaw);
    unit->m_privateBufferRaw = nullptr;
    unit->m_privateBuffer = nullptr;
    // Back to the shared buffer of its depth, never a freed one.
    unit->m_buffer = unit->m_system && unit->m_treeLevel >= 0 ? SharedBuffer(unit->m_system, unit->m_treeLevel + 1)
                                                              : nullptr;
}

// Takes the link out of both lists and returns the connection to the pool, so the pointer is dead
// afterwards. The two units are read from it first for that reason.
void Unlink(SoundDspConnection* c) {
    SoundDspUnit* output = c->m_outputUnit;
    SoundDspUnit* input = c->m_inputUnit;
    c->m_inputNode.Remove();
    c->m_outputNode.Remove();
    // The counts must match the lists, since GetLink checks indexes against them, and they must
    // drop before FreePrivateBuffer tests them.
    output->m_numInputs--;
    input->m_numOutputs--;
    FreePrivateBuffer(output);
    FreePrivateBuffer(input);
    // Blocks mixed with the old link must not be reused. Clearing from output no longer reaches
    // input, which has just been unlinked, so input needs a call of its own.
    SoundDspClearProcessed(output);
    SoundDspClearProcessed(input);
    SoundConnectionPoolFree(&output->m_system->m_connectionPool, c, false);
}

// Commands come from a fixed set of nodes that move between a free and a pending list, so queueing
// allocates nothing. New commands go to the tail and are run in the order they were queued.
SoundResult Queue(SoundSystem* s, int32_t code, SoundDspUnit* target, SoundDspUnit* second,
                  SoundDspConnection* connection, int32_t index) {
    CSoundCritLock lock(s->m_dspConnectionCrit);
    // With no free node left, the pending commands are run at once to get their nodes back. If a
    // flush is already running, the nested one does nothing and the caller gets SOUND_ERR_MEMORY.
    // The flush enters the connection lock again, so that lock has to be recursive.
    if (s->m_dspCommandFree.IsEmpty())
        SoundDspFlushCommands(s, false);
    if (s->m_dspCommandFree.IsEmpty())
        return SOUND_ERR_MEMORY;
    SoundListNode* node = s->m_dspCommandFree.next;
    auto* command = static_cast<SoundDspCommand*>(node->owner);
    command->target = target;
    command->second = second;
    command->connection = connection;
    command->inputIndex = index;
    command->code = code;
    node->Remove();
    node->AddBefore(&s->m_dspCommandPending);
    return SOUND_OK;
}

void Zero(float* buffer, uint32_t floats) {
    if (buffer)
        memset(buffer, 0, floats * sizeof(float));
}

}  // namespace

// ---- The unit ---------------------------------------------------------------------

SoundDspUnit::SoundDspUnit() {
    // Serials start at 1, and the atomic counter keeps them distinct when units are built on
    // several threads.
    static std::atomic<uint32_t> s_serials{0};
    m_serial = ++s_serials;
    m_systemNode.owner = this;
    m_state.instance = this;
}

SoundDspUnit::~SoundDspUnit() = default;

// Ends the unit's life by hand: destructor first, then the memory goes back to the allocator. No
// member may be touched after this call.
void SoundDspUnit::Free() {
    SoundDspUnit* self = this;
    this->~SoundDspUnit();
    SOUND_FREE(self);
}

// The base unit has no way to produce samples; a unit type that is to be read must override this.
SoundResult SoundDspUnit::Read(float*, float**, uint32_t*, int32_t, int32_t*, int32_t) {
    return SOUND_ERR_INTERNAL;
}

SoundResult SoundDspUnit::Execute(float* scratch, float** out, uint32_t* length, int32_t channels,
                                  int32_t* outChannels, int32_t speakerMode) {
    return Read(scratch, out, length, channels, outChannels, speakerMode);
}

// Checks the channel count against the category, then takes a shallow copy of the description. The
// parameter table and callbacks it points to must therefore live as long as the unit.
SoundResult SoundDspUnit::Setup(const SoundDspDescription* description) {
    if (!description || description->channels < 0)
        return SOUND_ERR_INVALID_PARAM;
    switch (description->category) {
        // A filter may have 0 channels, which makes PullRead keep the width of its input. A fixed
        // count may not exceed the system's output.
        case SOUND_DSP_TYPE_FILTER:
            if (m_system && description->channels > m_system->m_outputChannels)
                return SOUND_ERR_TOO_MANY_CHANNELS;
            break;
        // These categories must name a channel count, since 0 would leave the width of their
        // output open.
        case 1:
        case 2:
        case 3:
        case SOUND_DSP_TYPE_CODEC:
            if (description->channels == 0)
                return SOUND_ERR_INVALID_PARAM;
            break;
        case SOUND_DSP_TYPE_SOUNDCARD:
        case SOUND_DSP_TYPE_WAVETABLE: break;
        case SOUND_DSP_TYPE_RESAMPLER:
            if (description->channels != 0)
                return SOUND_ERR_INVALID_PARAM;
            break;
        default: return SOUND_ERR_INVALID_PARAM;
    }
    m_description = *description;
    // The unit starts inactive, and PullRead passes over inactive inputs until the flag is set.
    m_flags &= ~(SOUND_DSP_FLAG_ACTIVE | SOUND_DSP_FLAG_INSERTED);
    m_state.channelMask = 0xFFFF;
    if (m_system) {
        // Removing the node first lets Setup run again without the unit being listed twice.
        m_systemNode.Remove();
        m_systemNode.AddBefore(&m_system->m_dspUnits);
    }
    return SOUND_OK;
}

SoundResult SoundDspUnit::SetPosition(uint32_t position, bool recurse) {
    // Inputs are moved before the unit itself. Their results are dropped, so the caller learns
    // only of the unit's own callback.
    if (recurse) {
        for (SoundListNode* n = m_inputs.next; n != &m_inputs; n = n->next)
            ConnectionOf(n)->m_inputUnit->SetPosition(position, true);
    }
    if (!m_description.setPosition)
        return SOUND_OK;
    m_state.instance = this;
    return m_description.setPosition(&m_state, position);
}

// Tears the unit down in a fixed order: stop its channels, run pending commands, cut its links,
// free its buffers, and only then call the release callback. By that time the graph no longer
// leads to the unit, so no read through it can follow the release.
SoundResult SoundDspUnit::ReleaseBase(bool freeMemory) {
    SoundResult result = SOUND_OK;
    if (m_system) {
        // A channel playing this unit would otherwise keep pulling it after it is gone.
        SoundSystemStopDspChannels(m_system, this);
        // Queued commands hold plain pointers to units, so those that name this one have to run
        // while it still exists.
        SoundDspFlushCommands(m_system, true);
        // Unlinked now rather than by a queued command, which would run on freed memory.
        result = SoundDspRemove(this, true);
        // SoundDspRemove can fail when it joins the two neighbours. Whatever links the unit still
        // has are then cut, so that nobody keeps a pointer to it.
        if (result != SOUND_OK)
            SoundDspDisconnectAll(this, true, true, true);
    }
    if (m_privateBufferRaw)
        SOUND_FREE(m_privateBufferRaw);
    m_privateBufferRaw = nullptr;
    m_privateBuffer = nullptr;
    m_buffer = nullptr;
    m_systemNode.Remove();
    if (m_idleNode) {
        m_idleNode->Remove();
        SOUND_DELETE(m_idleNode);
        m_idleNode = nullptr;
    }
    if (m_description.release) {
        m_state.instance = this;
        m_description.release(&m_state);
    }
    if (m_system && m_description.dspType == SOUND_DSP_TYPE_LISTED) {
        for (SoundListNode* n = m_system->m_listedUnits.next; n != &m_system->m_listedUnits; n = n->next) {
            if (n->owner == this) {
                n->Remove();
                SOUND_DELETE(n);
                // The node has just been deleted, so the loop must not go on to read its next
                // pointer.
                break;
            }
        }
    }
    // The result is a local, so it can still be returned once Free has destroyed the unit.
    if (freeMemory)
        Free();
    return result;
}

SoundResult SoundDspUnit::Release(bool freeMemory) {
    return ReleaseBase(freeMemory);
}

SoundResult SoundDspUnit::GetSystem(SoundSystem** system) {
    if (!system)
        return SOUND_ERR_INVALID_PARAM;
    *system = m_system;
    return SOUND_OK;
}

SoundResult SoundDspUnit::AddInput(SoundDspUnit* input, SoundDspConnection** connection) {
    return SoundDspAddInput(this, input, true, nullptr, connection, true);
}

SoundResult SoundDspUnit::Remove() {
    return SoundDspRemove(this, true);
}

SoundResult SoundDspUnit::Reset() {
    if (!m_description.reset)
        return SOUND_ERR_UNSUPPORTED;
    m_state.instance = this;
    return m_description.reset(&m_state);
}

// With a parameter table the value is clamped to the entry's range, so 1.5 in a range of 0 to 1
// reaches the callback as 1. Without a table it is passed on unchanged.
SoundResult SoundDspUnit::SetParameter(int32_t index, float value) {
    if (!m_description.setParameter)
        return SOUND_ERR_UNSUPPORTED;
    if (index < 0 || index >= m_description.numParameters)
        return SOUND_ERR_INVALID_PARAM;
    if (m_description.paramDesc) {
        const SoundDspParameterDesc& p = m_description.paramDesc[index];
        value = std::max(p.min, std::min(p.max, value));
    }
    m_state.instance = this;
    return m_description.setParameter(&m_state, index, value);
}

SoundResult SoundDspUnit::GetParameter(int32_t index, float* value, char* text, int32_t textLength) {
    if (!m_description.getParameter)
        return SOUND_ERR_UNSUPPORTED;
    if (index < 0 || index >= m_description.numParameters)
        return SOUND_ERR_INVALID_PARAM;
    // The callback writes its text into this local buffer and not into the caller's, whose length
    // it is never told.
    char buffer[32] = {};
    float v = 0.0f;
    m_state.instance = this;
    SoundResult result = m_description.getParameter(&m_state, index, &v, buffer);
    if (value)
        *value = v;
    if (text && textLength > 0) {
        // At most 16 characters are copied and one byte is kept for the terminator. With
        // textLength 8 and the text "12.5", n is 7 and the zero goes to min(7, 4) = 4, right after
        // the text.
        int32_t n = std::min(textLength - 1, 16);
        SoundStrCopyN(text, buffer, static_cast<uint32_t>(n));
        text[std::min<int32_t>(n, static_cast<int32_t>(SoundStrLen(buffer)))] = 0;
    }
    return result;
}

SoundResult SoundDspUnit::GetNumParameters(int32_t* count) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    *count = m_description.numParameters;
    return SOUND_OK;
}

SoundResult SoundDspUnit::GetParameterInfo(int32_t index, char* name, char* label, char* description,
                                           int32_t descriptionLength, float* min, float* max) {
    if (index < 0 || index >= m_description.numParameters || !m_description.paramDesc)
        return SOUND_ERR_INVALID_PARAM;
    const SoundDspParameterDesc& p = m_description.paramDesc[index];
    // The whole fixed-size field is copied, so the caller's buffer must hold sizeof(p.name) bytes;
    // the same goes for label. The last byte is forced to zero in case the field is full.
    if (name) {
        memcpy(name, p.name, sizeof(p.name));
        name[sizeof(p.name) - 1] = 0;
    }
    if (label) {
        memcpy(label, p.label, sizeof(p.label));
        label[sizeof(p.label) - 1] = 0;
    }
    if (description && descriptionLength > 0) {
        // A parameter without a description yields an empty string rather than leaving the
        // caller's buffer untouched.
        description[0] = 0;
        if (p.description) {
            SoundStrCopyN(description, p.description, static_cast<uint32_t>(descriptionLength - 1));
            description[descriptionLength - 1] = 0;
        }
    }
    if (min)
        *min = p.min;
    if (max)
        *max = p.max;
    return SOUND_OK;
}

SoundResult SoundDspUnit::ShowConfigDialog(void* window, int32_t show) {
    if (!m_description.configDialog)
        return SOUND_ERR_UNSUPPORTED;
    m_state.instance = this;
    return m_description.configDialog(&m_state, window, show);
}

SoundResult SoundDspUnit::GetInfo(char* name, uint32_t* version, int32_t* channels, int32_t* configWidth,
                                  int32_t* configHeight) {
    if (name) {
        // As with parameter names, the full field is copied, so name needs room for all of it.
        memcpy(name, m_description.name, sizeof(m_description.name));
        name[sizeof(m_description.name) - 1] = 0;
    }
    if (version)
        *version = m_description.version;
    if (channels)
        *channels = m_description.channels;
    if (configWidth)
        *configWidth = m_description.configWidth;
    if (configHeight)
        *configHeight = m_description.configHeight;
    return SOUND_OK;
}

SoundResult SoundDspUnit::GetType(int32_t* type) {
    if (!type)
        return SOUND_ERR_INVALID_PARAM;
    *type = m_description.dspType;
    return SOUND_OK;
}

// Frequency is stored as given. The others are clamped, so a pan of -2 becomes -1 and a priority
// of 300 becomes 256.
SoundResult SoundDspUnit::SetDefaults(float frequency, float volume, float pan, int32_t priority) {
    m_defaultFrequency = frequency;
    m_defaultVolume = std::clamp(volume, 0.0f, 1.0f);
    m_defaultPan = std::clamp(pan, -1.0f, 1.0f);
    m_defaultPriority = std::clamp(priority, 0, 256);
    return SOUND_OK;
}

SoundResult SoundDspUnit::GetDefaults(float* frequency, float* volume, float* pan, int32_t* priority) {
    if (frequency)
        *frequency = m_defaultFrequency;
    if (volume)
        *volume = m_defaultVolume;
    if (pan)
        *pan = m_defaultPan;
    if (priority)
        *priority = m_defaultPriority;
    return SOUND_OK;
}

SoundResult SoundDspUnit::SetUserData(void* data) {
    m_userData = data;
    return SOUND_OK;
}

SoundResult SoundDspUnit::GetUserData(void** data) {
    if (!data)
        return SOUND_ERR_INVALID_PARAM;
    *data = m_userData;
    return SOUND_OK;
}

// Walks index nodes along one side of a unit. The inputs flag selects the far end of the link: for
// an input list that is m_inputUnit, for an output list m_outputUnit. Reaching the list head early
// means that count and list disagree, which is reported as an internal error.
static SoundResult GetLink(SoundListNode* list, int32_t count, int32_t index, bool inputs, SoundDspUnit** unit,
                           SoundDspConnection** connection) {
    if (index < 0 || index >= count)
        return SOUND_ERR_INVALID_PARAM;
    SoundListNode* n = list->next;
    for (int32_t k = 0; k < index && n != list; ++k)
        n = n->next;
    if (n == list)
        return SOUND_ERR_INTERNAL;
    SoundDspConnection* c = ConnectionOf(n);
    if (unit)
        *unit = inputs ? c->m_inputUnit : c->m_outputUnit;
    if (connection)
        *connection = c;
    return SOUND_OK;
}

SoundResult SoundDspUnit::GetInput(int32_t index, SoundDspUnit** unit, SoundDspConnection** connection, bool lock) {
    // With lock set, the queue is flushed before the lookup, so links that were only queued are
    // already found. The same holds for the three getters that follow.
    CGraphEdit edit(m_system, lock);
    return GetLink(&m_inputs, m_numInputs, index, true, unit, connection);
}

SoundResult SoundDspUnit::GetOutput(int32_t index, SoundDspUnit** unit, SoundDspConnection** connection, bool lock) {
    CGraphEdit edit(m_system, lock);
    return GetLink(&m_outputs, m_numOutputs, index, false, unit, connection);
}

SoundResult SoundDspUnit::GetNumInputs(int32_t* count, bool lock) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    CGraphEdit edit(m_system, lock);
    *count = m_numInputs;
    return SOUND_OK;
}

SoundResult SoundDspUnit::GetNumOutputs(int32_t* count, bool lock) {
    if (!count)
        return SOUND_ERR_INVALID_PARAM;
    CGraphEdit edit(m_system, lock);
    *count = m_numOutputs;
    return SOUND_OK;
}

// ---- The pull read ------------------------------------------------------------------

SoundResult SoundDspUnit::PullRead(float* scratch, float** out, uint32_t* length, int32_t channels,
                                   int32_t* outChannels, int32_t speakerMode) {
    // The unit must belong to a system, as the block length and scratch buffers come from there. A
    // longer request is cut to one block and the shorter length is written back to the caller.
    SoundSystem* s = m_system;
    if (*length > s->m_dspBlockLength)
        *length = s->m_dspBlockLength;
    const uint32_t n = *length;
    *out = scratch;
    *outChannels = channels;
    // The unit counts as silent until an input delivers sound or its own callback runs. A silent
    // result lets the reader skip mixing it.
    m_flags |= SOUND_DSP_FLAG_SILENT;
    // Another output has already read this unit for the current block. The kept block is returned
    // with its own width; running the unit again would advance its inputs twice.
    if (m_flags & SOUND_DSP_FLAG_PROCESSED) {
        *out = m_buffer;
        *outChannels = m_bufferChannels;
        m_flags &= ~SOUND_DSP_FLAG_SILENT;
        return SOUND_OK;
    }

    float* target = m_buffer ? m_buffer : scratch;
    if (m_buffer)
        m_bufferChannels = channels;
    // The two system mix buffers alternate from level to level. If this level hands buffer 0 to
    // its inputs, those hand buffer 1 to theirs, and so on downwards.
    const int32_t index = s->m_scratchIndex;
    float* childScratch = s->m_mixBuffer[index];
    if (m_numInputs == 0) {
        Zero(target, n * channels);
        *out = target;
    }

    SoundResult status = SOUND_OK;
    int32_t k = 0;
    for (SoundListNode* node = m_inputs.next; node != &m_inputs; node = node->next, ++k) {
        SoundDspConnection* c = ConnectionOf(node);
        SoundDspUnit* u = c->m_inputUnit;
        float* uOut = nullptr;
        int32_t uChannels = channels;
        uint32_t uLength = n;
        bool read = false;
        // A unit that is finished or waiting to be disconnected falls silent at once, even though
        // its link stays until the queue is flushed.
        if ((u->m_flags & SOUND_DSP_FLAG_ACTIVE) &&
            !(u->m_flags & (SOUND_DSP_FLAG_FINISHED | SOUND_DSP_FLAG_REMOVE_PENDING))) {
            // u and its own inputs work in the other scratch buffer.
            s->m_scratchIndex = 1 - index;
            status = u->Read(childScratch, &uOut, &uLength, channels, &uChannels, speakerMode);
            // Restored before the status test, so that a failed read leaves the index as it was
            // found.
            s->m_scratchIndex = index;
            if (status != SOUND_OK)
                break;
            read = true;
        }
        // A skipped or silent input adds nothing. If it is the first one it must still clear the
        // target, because later inputs are mixed into whatever the target holds.
        if (!read || (u->m_flags & SOUND_DSP_FLAG_SILENT)) {
            *outChannels = u->m_lastChannels > 0 ? u->m_lastChannels : channels;
            if (k == 0)
                Zero(target, n * channels);
            *out = target;
            u->m_flags |= SOUND_DSP_FLAG_PROCESSED;
            continue;
        }
        m_flags &= ~SOUND_DSP_FLAG_SILENT;
        // A connection still ramping is mixed, never passed through: a lone sound whose
        // levels are the identity (stereo at pan 0, say) would otherwise skip its ramp
        // from silence, or from a lower volume, and start with a click.
        bool pass = m_numInputs < 2 && c->m_volume == 1.0f && c->m_rampCount == 0 &&
                    ((!c->m_levelsSet && m_description.category != SOUND_DSP_TYPE_SOUNDCARD) ||
                     SoundDspConnectionIsIdentity(c, channels, uChannels) == SOUND_OK);
        // A read callback with a fixed channel count should not be handed a block of another width
        // straight from the input. A mono input to a unit of 2 channels is therefore mixed to the
        // requested width first.
        if (m_description.read && m_description.channels != 0 && m_description.channels != uChannels)
            pass = false;
        if (pass) {
            // With one output the input's pointer is handed up without a copy. With several, the
            // block must move to this unit's own buffer, since scratch memory will be overwritten
            // before the next output asks for it.
            if (m_numOutputs > 1 && m_description.category != SOUND_DSP_TYPE_RESAMPLER && m_buffer) {
                if (uOut)
                    memcpy(m_buffer, uOut, sizeof(float) * n * uChannels);
                else
                    Zero(m_buffer, n * uChannels);
                *out = m_buffer;
                m_bufferChannels = uChannels;
            } else {
                *out = uOut;
            }
            *outChannels = uChannels;
            // The mix was skipped, so the ramp state is set to where a finished ramp would be.
            // With volume 1 and level 1, current becomes 1 and the step 0; a later change of level
            // then ramps from what was last heard.
            for (int32_t r = 0; r < SOUND_MAX_LEVEL_ROWS; ++r) {
                if (!c->m_current[r])
                    continue;
                for (int32_t i = 0; i < c->m_columns; ++i) {
                    c->m_current[r][i] = c->m_volume * c->m_levels[r][i];
                    c->m_steps[r][i] = 0.0f;
                }
            }
            c->m_rampCount = 0;
            u->m_flags |= SOUND_DSP_FLAG_PROCESSED;
            // Passing through requires fewer than two inputs, so no other input is left out by
            // stopping.
            break;
        }
        // A link whose levels nobody has set gets defaults on its first mix: channel to channel if
        // the widths match at full volume, otherwise a centred pan, as for mono into stereo.
        // Marking them as set keeps later blocks from replacing them.
        if (!c->m_levelsSet) {
            if (channels == uChannels && c->m_volume == 1.0f)
                SoundDspConnectionSetIdentity(c);
            else
                SoundDspConnectionSetPan(c, 0.0f, channels, uChannels, speakerMode);
            c->m_levelsSet = 1;
        }
        if (uOut == target) {
            float* other = target == s->m_mixBuffer[0] ? s->m_mixBuffer[1] : s->m_mixBuffer[0];
            if (childScratch == other)
                childScratch = target;
            target = other;
        }
        // Only the first input clears the target; clearing it again would wipe the inputs mixed
        // before.
        if (k == 0)
            Zero(target, n * channels);
        SoundDspConnectionMix(c, target, uOut, channels, uChannels, n);
        *out = target;
        *outChannels = channels;
        u->m_flags |= SOUND_DSP_FLAG_PROCESSED;
    }
    if (status != SOUND_OK)
        return status;

    // A bypassed unit skips its callback and hands on the plain mix of its inputs.
    if (m_description.read && !(m_flags & SOUND_DSP_FLAG_BYPASS)) {
        int32_t inChannels = *outChannels;
        // A fixed channel count decides the output width whatever the reader asked for. With 0 the
        // callback writes as many channels as it was given.
        if (m_description.channels) {
            *outChannels = m_description.channels;
            Zero(scratch, n * m_description.channels);
        } else if (m_numInputs == 0) {
            Zero(*out, n * inChannels);
        }
        m_state.instance = this;
        status = m_description.read(&m_state, *out, scratch, n, inChannels, *outChannels);
        *out = scratch;
        // The callback may have made sound of its own from silent input, such as a decaying tail,
        // so the result no longer counts as silent.
        m_flags &= ~SOUND_DSP_FLAG_SILENT;
    }

    // Copies the finished block into the history ring, split where the ring wraps. With a length
    // of 1024, position 900 and 256 frames, the first piece is 124 frames and brings the position
    // to 0; the second is 132 and leaves it at 132.
    if (m_history && m_historyLength && *out) {
        int32_t ch = *outChannels;
        uint32_t done = 0;
        while (done < n) {
            uint32_t piece = std::min(n - done, m_historyLength - m_historyPosition);
            memcpy(m_history + static_cast<size_t>(m_historyPosition) * ch, *out + static_cast<size_t>(done) * ch,
                   sizeof(float) * piece * ch);
            done += piece;
            m_historyPosition = (m_historyPosition + piece) % m_historyLength;
        }
    }
    // Remembered so that a reader still has a channel count for this unit in a block where it is
    // silent or skipped.
    m_lastChannels = *outChannels;
    // A unit read by several outputs answers the later reads from its mix buffer, so
    // the final block (after its own processing) must be there.
    if (m_numOutputs > 1 && m_buffer && *out != m_buffer) {
        if (*out)
            memcpy(m_buffer, *out, sizeof(float) * n * *outChannels);
        else
            Zero(m_buffer, n * *outChannels);
        *out = m_buffer;
    }
    // Whoever reads the kept block later takes its width from here, and the callback may have
    // changed it since the value set at the start.
    if (m_buffer && *out == m_buffer)
        m_bufferChannels = *outChannels;
    return status;
}

SoundResult SoundDspFilter::Read(float* scratch, float** out, uint32_t* length, int32_t channels,
                                 int32_t* outChannels, int32_t speakerMode) {
    return PullRead(scratch, out, length, channels, outChannels, speakerMode);
}

// Drops the history ring before the common release. PullRead tests m_history, so a block mixed
// between the two steps simply records nothing.
SoundResult SoundDspFilter::Release(bool freeMemory) {
    {
        // The unit is still in the graph here, and the mixer writes the history on its
        // own thread under the graph lock.
        CSoundCritLock lock(m_system ? m_system->m_dspGraphCrit : nullptr);
        if (m_history)
            SOUND_FREE(m_history);
        m_history = nullptr;
        m_historyLength = 0;
    }
    return ReleaseBase(freeMemory);
}

// ---- Graph operations ------------------------------------------------------------

SoundResult SoundDspAddInput(SoundDspUnit* unit, SoundDspUnit* input, bool checkLoops, SoundDspConnection* templ,
                             SoundDspConnection** connection, bool lock) {
    SoundSystem* s = unit->m_system;
    if (!s)
        return SOUND_ERR_UNINITIALIZED;
    if (!input)
        return SOUND_ERR_INVALID_PARAM;
    if (Refused(unit, input))
        return SOUND_ERR_DSP_CONNECTION;
    CGraphEdit edit(s, lock);
    SoundDspConnection* c;
    SoundResult result = SoundConnectionPoolAlloc(&s->m_connectionPool, &c, false);
    if (result != SOUND_OK)
        return result;
    // A template passes its settings on to the new link; without one the connection starts from
    // its defaults.
    if (templ)
        SoundDspConnectionCopy(c, templ);
    else
        SoundDspConnectionReset(c);
    result = Queue(s, checkLoops ? SOUND_DSP_CMD_ADD_INPUT_CHECKED : SOUND_DSP_CMD_ADD_INPUT, unit, input, c, 0);
    if (result != SOUND_OK) {
        // No command owns the connection when queueing fails, so it is returned to the pool.
        SoundConnectionPoolFree(&s->m_connectionPool, c, false);
        return result;
    }
    // Only the mixer's side of the link waits for the flush; the caller may set levels now.
    c->m_inputUnit = input;
    if (connection)
        *connection = c;
    return SOUND_OK;
}

// Makes the link immediately. The flush passes in the connection prepared by SoundDspAddInput,
// while direct callers may pass null and get a fresh one from the pool.
SoundResult SoundDspAddInputNow(SoundDspUnit* unit, SoundDspUnit* input, bool checkLoops,
                                SoundDspConnection* connection, SoundDspConnection** connectionOut, bool lock) {
    SoundSystem* s = unit->m_system;
    if (!s)
        return SOUND_ERR_UNINITIALIZED;
    if (!input)
        return SOUND_ERR_INVALID_PARAM;
    if (Refused(unit, input))
        return SOUND_ERR_DSP_CONNECTION;
    // A loop would make PullRead recurse without end. If A already reads B, adding A as input of B
    // searches below A, finds B and refuses. The global callback, if there is one, is told which
    // two units were involved.
    if (checkLoops && SoundDspWouldLoop(input, unit)) {
        if (SoundGlobalCallback callback = SoundGetGlobals()->callback)
            callback(SOUND_CALLBACK_DSP_LOOP, s, unit, input);
        return SOUND_ERR_DSP_CONNECTION;
    }
    CGraphEdit edit(s, lock);
    bool fresh = !connection;
    if (fresh) {
        SoundResult result = SoundConnectionPoolAlloc(&s->m_connectionPool, &connection, false);
        if (result != SOUND_OK)
            return result;
    }
    connection->m_inputNode.Remove();
    connection->m_outputNode.Remove();
    // Adding before the list head appends at the tail, so inputs are mixed in the order in which
    // they were linked.
    connection->m_inputNode.AddBefore(&unit->m_inputs);
    connection->m_outputNode.AddBefore(&input->m_outputs);
    unit->m_numInputs++;
    input->m_numOutputs++;
    connection->m_inputUnit = input;
    connection->m_outputUnit = unit;
    // A connection from the queue is left alone, since the caller may have set levels on it in the
    // meantime.
    if (fresh)
        SoundDspConnectionReset(connection);
    if (connectionOut)
        *connectionOut = connection;
    SoundResult result = SOUND_OK;
    // Placing the input also places everything below it. This comes before unit's buffer is chosen
    // because the shared buffer for that depth is allocated while the input is given its level.
    if (unit->m_treeLevel >= 0)
        result = SoundDspSetTreeLevel(input, unit->m_treeLevel + 1);
    if (!unit->m_privateBuffer)
        unit->m_buffer = SharedBuffer(s, unit->m_treeLevel + 1);
    // From the second output on, the block has to survive until the last reader has fetched it.
    // The shared buffer of a depth is reused by other units at that depth, hence a private one,
    // which Unlink frees when a single output remains.
    if (input->m_numOutputs > 1 && !input->m_privateBuffer) {
        input->m_privateBufferRaw = SOUND_ALLOC_ZERO(BufferBytes(s));
        if (!input->m_privateBufferRaw)
            return SOUND_ERR_MEMORY;
        input->m_privateBuffer = Align16(input->m_privateBufferRaw);
        input->m_buffer = input->m_privateBuffer;
    }
    return result;
}

// With from given, the first link from that unit is cut, and any second link between the same two
// stays. With null, the unit loses its links on both sides.
SoundResult SoundDspDisconnectFrom(SoundDspUnit* unit, SoundDspUnit* from, SoundDspConnection*, bool lock) {
    CGraphEdit edit(unit->m_system, lock);
    if (from) {
        for (SoundListNode* n = unit->m_inputs.next; n != &unit->m_inputs; n = n->next) {
            if (ConnectionOf(n)->m_inputUnit == from) {
                Unlink(ConnectionOf(n));
                return SOUND_OK;
            }
        }
        return SOUND_ERR_DSP_NOT_FOUND;
    }
    // Unlink returns the connection to the pool along with its list nodes, so the loop takes the
    // head afresh each time instead of stepping from a freed node.
    while (!unit->m_inputs.IsEmpty() || !unit->m_outputs.IsEmpty()) {
        if (!unit->m_inputs.IsEmpty())
            Unlink(ConnectionOf(unit->m_inputs.next));
        if (!unit->m_outputs.IsEmpty())
            Unlink(ConnectionOf(unit->m_outputs.next));
    }
    return SOUND_OK;
}

SoundResult SoundDspDisconnectAll(SoundDspUnit* unit, bool inputs, bool outputs, bool lock) {
    CGraphEdit edit(unit->m_system, lock);
    while (inputs && !unit->m_inputs.IsEmpty())
        Unlink(ConnectionOf(unit->m_inputs.next));
    while (outputs && !unit->m_outputs.IsEmpty())
        Unlink(ConnectionOf(unit->m_outputs.next));
    return SOUND_OK;
}

// Puts other between unit and one of its inputs: if unit reads A, it then reads other, which reads
// A. The new link goes to the tail, so with inputs A and B and index 0, unit ends up with B and
// other. Both links are fresh, so levels set on the old one are not carried over.
SoundResult SoundDspInsert(SoundDspUnit* unit, SoundDspUnit* other, int32_t inputIndex,
                           SoundDspConnection** connection, bool lock) {
    if (!other)
        return SOUND_ERR_INVALID_PARAM;
    CGraphEdit edit(unit->m_system, lock);
    // A unit inserted earlier is taken out so that its old neighbours are joined again; otherwise
    // it is merely cut loose. This happens before the lookup, so inputIndex counts the inputs that
    // remain afterwards.
    if (other->m_flags & SOUND_DSP_FLAG_INSERTED)
        SoundDspRemove(other, false);
    else
        SoundDspDisconnectFrom(other, nullptr, nullptr, false);
    SoundDspUnit* former = nullptr;
    SoundDspConnection* old = nullptr;
    // An index with no input behind it is no error: former stays null and other simply becomes a
    // further input.
    if (GetLink(&unit->m_inputs, unit->m_numInputs, inputIndex, true, &former, &old) == SOUND_OK)
        Unlink(old);
    SoundResult result = SoundDspAddInputNow(unit, other, false, nullptr, connection, false);
    if (result == SOUND_OK && former)
        result = SoundDspAddInputNow(other, former, false, nullptr, nullptr, false);
    return result;
}

// A unit with exactly one input and one output is taken out of the chain and its neighbours are
// linked directly. With other counts there is no single pair to join, so its links are just cut.
SoundResult SoundDspRemove(SoundDspUnit* unit, bool lock) {
    CGraphEdit edit(unit->m_system, lock);
    if (unit->m_numInputs == 0 && unit->m_numOutputs == 0)
        return SOUND_OK;
    SoundResult result = SOUND_OK;
    if (unit->m_numInputs == 1 && unit->m_numOutputs == 1) {
        // Both neighbours must be read before the disconnect, which gives the connections back to
        // the pool.
        SoundDspUnit* input = ConnectionOf(unit->m_inputs.next)->m_inputUnit;
        SoundDspUnit* output = ConnectionOf(unit->m_outputs.next)->m_outputUnit;
        unit->m_flags &= ~SOUND_DSP_FLAG_ACTIVE;
        // Out of the chain on both sides, so that a later insert gives it one output only.
        SoundDspDisconnectFrom(unit, nullptr, nullptr, false);
        result = SoundDspAddInputNow(output, input, false, nullptr, nullptr, false);
    } else {
        SoundDspDisconnectFrom(unit, nullptr, nullptr, false);
    }
    unit->m_flags &= ~SOUND_DSP_FLAG_INSERTED;
    return result;
}

// Queues the cut and marks the unit whose output is going, so that PullRead stops pulling it
// before the flush. That is from when it is given, otherwise unit itself; the flush clears the
// mark.
SoundResult SoundDspQueueDisconnect(SoundDspUnit* unit, SoundDspUnit* from) {
    if (!unit->m_system)
        return SOUND_ERR_UNINITIALIZED;
    SoundResult result = Queue(unit->m_system, SOUND_DSP_CMD_DISCONNECT_FROM, unit, from, nullptr, 0);
    if (result == SOUND_OK)
        (from ? from : unit)->m_flags |= SOUND_DSP_FLAG_REMOVE_PENDING;
    return result;
}

SoundResult SoundDspQueueDisconnectAll(SoundDspUnit* unit, bool inputs, bool outputs) {
    if (!inputs && !outputs)
        return SOUND_OK;
    if (!unit->m_system)
        return SOUND_ERR_UNINITIALIZED;
    int32_t code = !outputs  ? SOUND_DSP_CMD_DISCONNECT_INPUTS
                   : !inputs ? SOUND_DSP_CMD_DISCONNECT_OUTPUTS
                             : SOUND_DSP_CMD_DISCONNECT_ALL;
    SoundResult result = Queue(unit->m_system, code, unit, nullptr, nullptr, 0);
    // Only a unit that loses its outputs is marked as pending. One that loses its inputs alone can
    // still be heard through its own processing.
    if (result == SOUND_OK && outputs)
        unit->m_flags |= SOUND_DSP_FLAG_REMOVE_PENDING;
    return result;
}

// When the command runs, the flush also resets other and makes it active, so the caller need not
// do either.
SoundResult SoundDspQueueInsert(SoundDspUnit* unit, SoundDspUnit* other, int32_t inputIndex) {
    if (!unit->m_system)
        return SOUND_ERR_UNINITIALIZED;
    if (!other)
        return SOUND_ERR_INVALID_PARAM;
    return Queue(unit->m_system, SOUND_DSP_CMD_INSERT, unit, other, nullptr, inputIndex);
}

// Places a unit and everything below it. A unit at level 2 puts its inputs at level 3 and mixes
// into the shared buffer of slot 3.
SoundResult SoundDspSetTreeLevel(SoundDspUnit* unit, int32_t level) {
    // A unit with several readers keeps the deepest level it was given: if it is at 5 and another
    // path reaches it at 3, it stays at 5. Its inputs were placed from that level and are not
    // visited again.
    if (unit->m_numOutputs >= 2 && unit->m_treeLevel > level)
        return SOUND_OK;
    SoundSystem* s = unit->m_system;
    unit->m_treeLevel = level;
    SoundResult result = SOUND_OK;
    // The buffer of a level is allocated the first time a unit without a private buffer is placed
    // there, and units at that depth then share it.
    if (!unit->m_privateBuffer && level > 0 && level < SOUND_DSP_DEPTHS && !s->m_dspBuffer[level]) {
        s->m_dspBufferRaw[level] = SOUND_ALLOC_ZERO(BufferBytes(s));
        if (s->m_dspBufferRaw[level])
            s->m_dspBuffer[level] = Align16(s->m_dspBufferRaw[level]);
        else
            result = SOUND_ERR_MEMORY;
    }
    for (SoundListNode* n = unit->m_inputs.next; n != &unit->m_inputs; n = n->next) {
        SoundResult r = SoundDspSetTreeLevel(ConnectionOf(n)->m_inputUnit, level + 1);
        // The walk goes on after a failure so that the whole subtree gets its levels; the first
        // error is the one returned.
        if (result == SOUND_OK)
            result = r;
    }
    // Chosen after the recursion, because slot level + 1 may only have been allocated while the
    // inputs were placed. A unit without inputs can find the slot empty and then works in scratch
    // memory.
    unit->m_buffer = unit->m_privateBuffer ? unit->m_privateBuffer : SharedBuffer(s, level + 1);
    return result;
}

// Searches depth first below from for to. A unit linked to itself counts as a loop. The recursion
// ends only because the existing graph has no loop.
bool SoundDspWouldLoop(SoundDspUnit* from, SoundDspUnit* to) {
    if (from == to)
        return true;
    for (SoundListNode* n = from->m_inputs.next; n != &from->m_inputs; n = n->next) {
        if (SoundDspWouldLoop(ConnectionOf(n)->m_inputUnit, to))
            return true;
    }
    return false;
}

// Makes the unit and everything below it ready to be mixed anew. A unit reached by several paths
// is visited once for each.
void SoundDspClearProcessed(SoundDspUnit* unit) {
    unit->m_flags &= ~SOUND_DSP_FLAG_PROCESSED;
    // Turns a request posted by SoundDspSetFinished into the flag PullRead looks at, and uses it
    // up.
    if (*unit->m_finishedRequest) {
        unit->m_flags |= SOUND_DSP_FLAG_FINISHED;
        *unit->m_finishedRequest = 0;
    }
    for (SoundListNode* n = unit->m_inputs.next; n != &unit->m_inputs; n = n->next)
        SoundDspClearProcessed(ConnectionOf(n)->m_inputUnit);
}

// Clearing the state takes effect at once and also cancels a posted request. Setting it either
// waits for the graph lock and writes the flag, which needs a unit with a system, or posts a
// request that the next SoundDspClearProcessed picks up.
SoundResult SoundDspSetFinished(SoundDspUnit* unit, bool finished, bool underLock) {
    if (!finished) {
        *unit->m_finishedRequest = 0;
        unit->m_flags &= ~SOUND_DSP_FLAG_FINISHED;
        return SOUND_OK;
    }
    if (underLock) {
        CSoundCritLock lock(unit->m_system->m_dspGraphCrit);
        unit->m_flags |= SOUND_DSP_FLAG_FINISHED;
        *unit->m_finishedRequest = 0;
        return SOUND_OK;
    }
    *unit->m_finishedRequest = 1;
    return SOUND_OK;
}

// The graph lock keeps the mixer from writing to the ring while it is replaced. Asking for the
// current length again keeps the recorded samples; another length starts from an empty ring at
// position 0.
SoundResult SoundDspEnableHistory(SoundDspUnit* unit, uint32_t length) {
    SoundSystem* s = unit->m_system;
    if (!s)
        return SOUND_ERR_UNINITIALIZED;
    CSoundCritLock lock(s->m_dspGraphCrit);
    if (unit->m_history && length == unit->m_historyLength)
        return SOUND_OK;
    if (unit->m_history)
        SOUND_FREE(unit->m_history);
    unit->m_history = nullptr;
    unit->m_historyLength = 0;
    unit->m_historyPosition = 0;
    // PullRead writes with whatever width the unit's output has, so the ring is sized for the
    // wider of the input and output counts. For 1024 frames and 6 channels that is 24576 bytes.
    size_t channels = static_cast<size_t>(std::max(s->m_maxInputChannels, s->m_outputChannels));
    unit->m_history = static_cast<float*>(SOUND_ALLOC_ZERO(static_cast<uint32_t>(length * channels * sizeof(float))));
    if (!unit->m_history)
        return SOUND_ERR_MEMORY;
    unit->m_historyLength = length;
    return SOUND_OK;
}

// Hands out the ring itself, not a copy, so the pointer ends with a change of length or the unit's
// release. The position is where the next frame goes, which is also the oldest frame once the ring
// has filled.
SoundResult SoundDspGetHistory(SoundDspUnit* unit, float** buffer, uint32_t* position, uint32_t* length) {
    if (buffer)
        *buffer = unit->m_history;
    if (position)
        *position = unit->m_historyPosition;
    if (length)
        *length = unit->m_historyLength;
    return SOUND_OK;
}

// Runs the pending commands in order. The connection lock is taken before the graph lock and left
// after it, and code that needs both must keep that order to avoid a deadlock.
SoundResult SoundDspFlushCommands(SoundSystem* s, bool lockGraph) {
    if (!s->m_dspConnectionCrit)
        return SOUND_OK;
    CSoundCritLock connectionLock(s->m_dspConnectionCrit);
    if (lockGraph)
        SoundCritEnter(s->m_dspGraphCrit);
    // The lock can be entered again by the same thread, so a command that leads back here, for
    // instance through a reset callback, would start a second pass inside the first. The flag
    // turns that inner call into a no-op.
    if (!s->m_dspFlushRunning && !s->m_dspCommandPending.IsEmpty()) {
        s->m_dspFlushRunning = true;
        while (!s->m_dspCommandPending.IsEmpty()) {
            SoundListNode* node = s->m_dspCommandPending.next;
            auto* cmd = static_cast<SoundDspCommand*>(node->owner);
            // The node leaves the pending list before its command runs but joins the free list
            // only afterwards, so a command queued meanwhile cannot overwrite the fields still in
            // use.
            node->Remove();
            SoundDspUnit* target = cmd->target;
            SoundDspUnit* second = cmd->second;
            switch (cmd->code) {
                case SOUND_DSP_CMD_ADD_INPUT:
                case SOUND_DSP_CMD_ADD_INPUT_CHECKED:
                    // A refused link gives its connection back instead of losing it.
                    if (SoundDspAddInputNow(target, second, cmd->code == SOUND_DSP_CMD_ADD_INPUT_CHECKED,
                                            cmd->connection, nullptr, false) != SOUND_OK)
                        SoundConnectionPoolFree(&s->m_connectionPool, cmd->connection, false);
                    break;
                case SOUND_DSP_CMD_DISCONNECT_FROM:
                    SoundDspDisconnectFrom(target, second, nullptr, false);
                    (second ? second : target)->m_flags &= ~SOUND_DSP_FLAG_REMOVE_PENDING;
                    break;
                // No pending mark to clear in this case, since queueing an inputs-only disconnect
                // does not set one.
                case SOUND_DSP_CMD_DISCONNECT_INPUTS: SoundDspDisconnectAll(target, true, false, false); break;
                case SOUND_DSP_CMD_DISCONNECT_OUTPUTS:
                    SoundDspDisconnectAll(target, false, true, false);
                    target->m_flags &= ~SOUND_DSP_FLAG_REMOVE_PENDING;
                    break;
                case SOUND_DSP_CMD_DISCONNECT_ALL:
                    SoundDspDisconnectAll(target, true, true, false);
                    target->m_flags &= ~SOUND_DSP_FLAG_REMOVE_PENDING;
                    break;
                case SOUND_DSP_CMD_INSERT:
                    SoundDspInsert(target, second, cmd->inputIndex, nullptr, false);
                    // Set after the insert, which reads this flag to decide how to free the unit
                    // from its former place and clears it on the way.
                    second->m_flags |= SOUND_DSP_FLAG_INSERTED;
                    // Reset comes before the unit turns active, so its first block does not start
                    // from state left by earlier use. A unit without a reset callback returns an
                    // error that is ignored.
                    second->Reset();
                    second->m_flags |= SOUND_DSP_FLAG_ACTIVE;
                    break;
                default: break;
            }
            node->AddBefore(&s->m_dspCommandFree);
        }
        s->m_dspFlushRunning = false;
    }
    if (lockGraph)
        SoundCritLeave(s->m_dspGraphCrit);
    return SOUND_OK;
}
