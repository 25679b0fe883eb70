/*
 * Implements two echo units on circular delay lines: one with 16-bit interleaved storage for
 * several channels, and one with a separate float line for each of the first two channels. Setting
 * a parameter is also what allocates the lines, so creation ends by applying the defaults; a
 * changed delay replaces the line and drops the echoes in it. The read callbacks take the old
 * value from a slot, mix it into the output and write input plus feedback back to the same slot.
 * Channels outside the mask pass through, and a change of the mask clears the lines it affects.
 */
#include "External/Src/Mixr/src/SoundDspEchoUnits.h"

#include "External/Src/Mixr/src/SoundDspEffect.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The float nearest to 1/32767: a 16-bit line value back to full scale.
constexpr float kFrom16 = 3.0518509e-05f;

// Milliseconds to whole frames, rounded down: 500 ms at 48000 Hz is 24000, and 10.5 ms at 44100 Hz
// is 463. The minimum of 1 matters, since with an empty line the loops in the read callbacks would
// never advance.
uint32_t LineLength(float delayMs, int32_t rate) {
    uint32_t length = static_cast<uint32_t>(static_cast<int64_t>(delayMs * static_cast<float>(rate)) / 1000);
    return std::max<uint32_t>(length, 1);
}

// ---- Echo ---------------------------------------------------------------------------

struct Echo {
    float delay;
    float decay;
    float dry;
    float wet;
    // 0 means that the channel count of the output format is used.
    int32_t maxChannels;
    // Holds length frames, interleaved. EchoRead packs them by the channel count it is given,
    // which may be smaller than bufferChannels.
    int16_t* buffer;
    uint32_t bufferBytes;
    // Frame that is read and then overwritten next; it must stay below length.
    uint32_t position;
    uint32_t length;
    int32_t rate;
    int32_t bufferChannels;
    // Channel mask of the last read, kept to notice channels being switched on or off.
    uint16_t previousMask;
};

Echo* EchoOwn(SoundDspState* state) {
    return static_cast<Echo*>(SoundDspEffectOwn(state));
}

// Also called by EchoSet after it has swapped the line, to bring the position back to the start.
SoundResult EchoReset(SoundDspState* state) {
    Echo* e = EchoOwn(state);
    e->position = 0;
    if (e->buffer)
        memset(e->buffer, 0, e->bufferBytes);
    return SOUND_OK;
}

// Clearing the pointer keeps a second release from freeing again and makes a later EchoSet
// allocate anew.
SoundResult EchoRelease(SoundDspState* state) {
    Echo* e = EchoOwn(state);
    if (e->buffer)
        SOUND_FREE(e->buffer);
    e->buffer = nullptr;
    return SOUND_OK;
}

// Stores one value and rebuilds the line if the delay or channel count has changed or there is no
// line yet. Changing decay, dry or wet alone keeps the running echoes when the channel count stays
// the same.
SoundResult EchoSet(SoundDspState* state, int32_t index, float value) {
    Echo* e = EchoOwn(state);
    SoundSystem* system = state->instance->m_system;
    float oldDelay = e->delay;
    int32_t oldChannels = e->bufferChannels;
    SoundResult result = SoundSystemGetSoftwareFormat(system, &e->rate, nullptr, &e->bufferChannels, nullptr,
                                                      nullptr, nullptr);
    if (result != SOUND_OK)
        return result;
    // EchoRead takes no lock itself, so buffer, length and position are exchanged inside these
    // locks. The order is DSP lock first, then the connection lock, released in reverse.
    SoundSystemLockDsp(system);
    switch (index) {
        case 0: e->delay = value; break;
        case 1: e->decay = value; break;
        case 2:
            e->maxChannels = static_cast<int32_t>(value);
            if (e->maxChannels)
                e->bufferChannels = e->maxChannels;
            break;
        case 3: e->dry = value; break;
        case 4: e->wet = value; break;
        default: break;
    }
    SoundCritEnter(system->m_dspConnectionCrit);
    if (e->delay != oldDelay || e->bufferChannels != oldChannels || !e->buffer) {
        e->length = LineLength(e->delay, e->rate);
        if (e->buffer)
            SOUND_FREE(e->buffer);
        // Two bytes per sample: 2 channels of 24000 frames take 96000 bytes.
        e->bufferBytes = static_cast<uint32_t>(e->bufferChannels) * e->length * 2u;
        e->buffer = static_cast<int16_t*>(SOUND_ALLOC_ZERO(e->bufferBytes));
        // No early return here, because both locks still have to be released. The pointer is null
        // now, so EchoRead just copies its input, and the next EchoSet tries again.
        if (!e->buffer)
            result = SOUND_ERR_MEMORY;
        else
            EchoReset(state);
    }
    SoundCritLeave(system->m_dspConnectionCrit);
    SoundSystemUnlockDsp(system);
    return result;
}

// Decay, dry and wet are returned as fractions; only their text goes through the percent helper.
SoundResult EchoGet(SoundDspState* state, int32_t index, float* value, char* text) {
    Echo* e = EchoOwn(state);
    switch (index) {
        case 0: *value = e->delay; SoundDspEffectText(text, *value); break;
        case 1: *value = e->decay; SoundDspEffectTextPercent(text, *value); break;
        case 2: *value = static_cast<float>(e->maxChannels); SoundDspEffectTextInt(text, e->maxChannels); break;
        case 3: *value = e->dry; SoundDspEffectTextPercent(text, *value); break;
        case 4: *value = e->wet; SoundDspEffectTextPercent(text, *value); break;
        default: break;
    }
    return SOUND_OK;
}

int16_t EchoStore(float v) {
    if (v > 1.0f)
        return 32767;
    if (v >= -1.0f)
        return static_cast<int16_t>(v * 32767.0f);
    return -32768;
}

// Mixes block by block with the line as the only memory. The line needs room for the incoming
// channels; otherwise, or with an empty mask, the input is copied and the line stands still.
SoundResult EchoRead(SoundDspState* state, float* in, float* out, uint32_t length, int32_t channels, int32_t) {
    if (!in)
        return SOUND_OK;
    Echo* e = EchoOwn(state);
    const uint32_t c = static_cast<uint32_t>(channels);
    uint32_t mask = SoundDspEffectMask(state, channels);
    if (state->channelMask != e->previousMask && e->buffer && e->bufferChannels >= channels) {
        uint32_t changed = static_cast<uint32_t>(state->channelMask ^ e->previousMask);
        for (uint32_t i = 0; i < c; ++i) {
            // Clears the channel in both directions of the change, so that one switched back on
            // does not play echoes from before it was switched off.
            if (changed & (1u << i)) {
                for (uint32_t f = 0; f < e->length; ++f)
                    e->buffer[f * c + i] = 0;
            }
        }
    }
    e->previousMask = state->channelMask;
    if (!(e->bufferChannels >= channels && e->buffer && mask)) {
        SoundDspEffectCopy(in, out, length, channels);
        return SOUND_OK;
    }
    uint32_t done = 0;
    while (done < length) {
        // Runs to the end of the block or of the line, whichever is nearer, so the inner loop
        // needs no wrap test. With 1024 frames to do, a line of 24000 and position 23500, the
        // pieces are 500 and 524.
        uint32_t piece = std::min(length - done, e->length - e->position);
        for (uint32_t f = 0; f < piece; ++f) {
            int16_t* line = e->buffer + (e->position + f) * c;
            const float* x = in + (done + f) * c;
            float* y = out + (done + f) * c;
            for (uint32_t j = 0; j < c; ++j) {
                if (!(mask & (1u << j))) {
                    y[j] = x[j];
                    continue;
                }
                // This slot was written length frames ago. It is read before being overwritten,
                // and a decay of 0.5 makes successive echoes 1, 0.5, 0.25 times the wet level.
                float d = static_cast<float>(line[j]) * kFrom16;
                y[j] = x[j] * e->dry + d * e->wet;
                // Only the stored value is limited, not the output. The input is read again after
                // y is written, so in and out must be separate buffers.
                line[j] = EchoStore(x[j] + d * e->decay);
            }
        }
        done += piece;
        e->position += piece;
        if (e->position >= e->length)
            e->position = 0;
    }
    return SOUND_OK;
}

// The buffer pointer is not set here, so the state must arrive zeroed: EchoSet frees whatever
// non-null pointer it finds.
SoundResult EchoCreate(SoundDspState* state) {
    Echo* e = EchoOwn(state);
    e->bufferChannels = 0;
    e->previousMask = 0xFFFF;
    return SoundDspEffectSetDefaults(state);
}

// Table order is the index in EchoSet and EchoGet, and its length is repeated as numParameters in
// the description.
SoundDspParameterDesc s_echoParams[] = {
    {1.0f, 5000.0f, 500.0f, "Delay", "ms", "Echo delay in ms.  10  to 5000.  Default = 500."},
    {0.0f, 1.0f, 0.5f, "Decay", "%",
     "Echo decay per delay.  0 to 1.  1.0 = No decay, 0.0 = total decay.  Default = 0.5."},
    {0.0f, 16.0f, 0.0f, "Max channels", "channels",
     "Maximum channels supported.  0 to 16.  0 = same as mixr's default output polyphony, 1 = mono, 2 = stereo "
     "etc.  Default = 0.  It is suggested to leave at 0!"},
    {0.0f, 1.0f, 1.0f, "Drymix", "%", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 1.0."},
    {0.0f, 1.0f, 1.0f, "Wetmix", "%",
     "Volume of echo delay signal to pass to output.  0.0 to 1.0. Default = 1.0."},
};

SoundDspDescription s_echo;

// ---- IT echo --------------------------------------------------------------------------

struct ItEcho {
    // Held as a fraction of 1, like feedback, though callers set and get percent.
    float wet;
    float feedback;
    float delay[2];
    uint8_t panDelay;
    // One line per channel, because the two delays may differ and each line then wraps at its own
    // point.
    float* buffer[2];
    uint32_t bytes[2];
    uint32_t position[2];
    uint32_t length[2];
    int32_t rate;
    uint16_t previousMask;
};

ItEcho* ItEchoOwn(SoundDspState* state) {
    return static_cast<ItEcho*>(SoundDspEffectOwn(state));
}

SoundResult ItEchoReset(SoundDspState* state) {
    ItEcho* e = ItEchoOwn(state);
    for (int32_t i = 0; i < 2; ++i) {
        e->position[i] = 0;
        if (e->buffer[i])
            memset(e->buffer[i], 0, e->bytes[i]);
    }
    return SOUND_OK;
}

SoundResult ItEchoRelease(SoundDspState* state) {
    ItEcho* e = ItEchoOwn(state);
    // The reference is needed: a copy of the pointer would leave the freed address in the state.
    for (float*& line : e->buffer) {
        if (line)
            SOUND_FREE(line);
        line = nullptr;
    }
    return SOUND_OK;
}

// Replaces just the lines whose delay changed or that do not exist yet, so the first call
// allocates both.
SoundResult ItEchoSet(SoundDspState* state, int32_t index, float value) {
    ItEcho* e = ItEchoOwn(state);
    SoundSystem* system = state->instance->m_system;
    float oldDelay[2] = {e->delay[0], e->delay[1]};
    SoundResult result = SoundSystemGetSoftwareFormat(system, &e->rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (result != SOUND_OK)
        return result;
    SoundSystemLockDsp(system);
    switch (index) {
        case 0: e->wet = value * 0.01f; break;
        case 1: e->feedback = value * 0.01f; break;
        case 2: e->delay[0] = value; break;
        case 3: e->delay[1] = value; break;
        case 4: e->panDelay = value >= 0.5f; break;
        default: break;
    }
    bool changed = false;
    for (int32_t i = 0; i < 2; ++i) {
        if (e->delay[i] == oldDelay[i] && e->buffer[i])
            continue;
        e->length[i] = LineLength(e->delay[i], e->rate);
        if (e->buffer[i])
            SOUND_FREE(e->buffer[i]);
        e->bytes[i] = e->length[i] * 4u;
        e->buffer[i] = static_cast<float*>(SOUND_ALLOC_ZERO(e->bytes[i]));
        if (!e->buffer[i]) {
            // The DSP lock must be given back on this path too. The failed line is null, and
            // ItEchoRead passes its channel through dry.
            SoundSystemUnlockDsp(system);
            return SOUND_ERR_MEMORY;
        }
        changed = true;
    }
    // Resets both lines even if one delay changed, so the other channel's echoes end as well and
    // both start from position 0.
    if (changed)
        ItEchoReset(state);
    SoundSystemUnlockDsp(system);
    return SOUND_OK;
}

SoundResult ItEchoGet(SoundDspState* state, int32_t index, float* value, char* text) {
    ItEcho* e = ItEchoOwn(state);
    switch (index) {
        case 0:
        case 1: {
            // Undoes the scaling of ItEchoSet: 50 is stored as 0.5 and returned as 50, while the
            // text helper gets the fraction.
            float fraction = index == 0 ? e->wet : e->feedback;
            *value = fraction * 100.0f;
            SoundDspEffectTextPercent(text, fraction);
            break;
        }
        case 2:
        case 3: *value = e->delay[index - 2]; SoundDspEffectText(text, *value); break;
        case 4:
            *value = e->panDelay ? 1.0f : 0.0f;
            snprintf(text, SOUND_DSP_EFFECT_TEXT, "%s", e->panDelay ? "on" : "off");
            break;
        default: break;
    }
    return SOUND_OK;
}

// Handles one channel at a time, stepping through the interleaved block with stride c. Channels
// from the third on carry no echo.
SoundResult ItEchoRead(SoundDspState* state, float* in, float* out, uint32_t length, int32_t channels, int32_t) {
    if (!in)
        return SOUND_OK;
    ItEcho* e = ItEchoOwn(state);
    const int32_t echoed = std::min(channels, 2);
    const uint32_t c = static_cast<uint32_t>(channels);
    if (state->channelMask != e->previousMask) {
        uint32_t changed = static_cast<uint32_t>(state->channelMask ^ e->previousMask);
        for (int32_t i = 0; i < echoed; ++i) {
            if ((changed & (1u << i)) && e->buffer[i])
                memset(e->buffer[i], 0, e->bytes[i]);
        }
        e->previousMask = state->channelMask;
    }
    uint32_t mask = SoundDspEffectMask(state, echoed);
    // With more than two channels the whole block is copied first; of six, the loop below then
    // rewrites the first two and the other four keep the copy.
    if (!mask || channels > 2) {
        SoundDspEffectCopy(in, out, length, channels);
        if (!mask)
            return SOUND_OK;
    }
    for (int32_t i = 0; i < echoed; ++i) {
        if (!(mask & (1u << i)) || !e->buffer[i]) {
            for (uint32_t f = 0; f < length; ++f)
                out[f * c + static_cast<uint32_t>(i)] = in[f * c + static_cast<uint32_t>(i)];
            continue;
        }
        float* line = e->buffer[i];
        uint32_t done = 0;
        while (done < length) {
            uint32_t piece = std::min(length - done, e->length[i] - e->position[i]);
            for (uint32_t f = 0; f < piece; ++f) {
                uint32_t at = (done + f) * c + static_cast<uint32_t>(i);
                float x = in[at];
                float d = line[e->position[i] + f];
                // Wet crossfades between input and echo. With wet and feedback at 0.5, a single
                // sample of 1 comes out as 0.5, then 0.5, 0.25 and 0.125, one delay apart.
                out[at] = x * (1.0f - e->wet) + e->wet * d;
                // Float storage needs no limit like EchoStore, so sums above full scale are kept
                // as they are.
                line[e->position[i] + f] = x + d * e->feedback;
            }
            done += piece;
            e->position[i] += piece;
            if (e->position[i] >= e->length[i])
                e->position[i] = 0;
        }
    }
    return SOUND_OK;
}

SoundResult ItEchoCreate(SoundDspState* state) {
    // Starts as if the low 16 channels were on, so a first read with that mask finds no change and
    // clears nothing.
    ItEchoOwn(state)->previousMask = 0xFFFF;
    return SoundDspEffectSetDefaults(state);
}

SoundDspParameterDesc s_itEchoParams[] = {
    {0.0f, 100.0f, 50.0f, "WetDryMix", "",
     "Share of the echoed signal in the output, 0 (dry only) to 100 (echo only). Default 50."},
    {0.0f, 100.0f, 50.0f, "Feedback", "%",
     "Share of each echo fed back into the delay line, 0 to 100 percent. Default 50."},
    {1.0f, 2000.0f, 500.0f, "LeftDelay", "ms", "Echo time of the left channel, 1 to 2000 ms. Default 500."},
    {1.0f, 2000.0f, 500.0f, "RightDelay", "ms", "Echo time of the right channel, 1 to 2000 ms. Default 500."},
    {0.0f, 1.0f, 0.0f, "PanDelay", "",
     "1 asks for the left and right echo times to alternate from echo to echo, 0 keeps them apart. Default 0."},
};

SoundDspDescription s_itEcho;

}  // namespace

// Returns the address of a static table that is rebuilt per call. Release is a real function here
// because the unit owns its delay line.
SoundDspDescription* SoundDspEchoDescription() {
    s_echo = {};
    s_echo.create = EchoCreate;
    s_echo.release = EchoRelease;
    s_echo.reset = EchoReset;
    s_echo.read = EchoRead;
    s_echo.numParameters = 5;
    s_echo.paramDesc = s_echoParams;
    s_echo.setParameter = EchoSet;
    s_echo.getParameter = EchoGet;
    SoundDspEffectDescribe(&s_echo, "Mixr Echo", SOUND_DSP_ID_ECHO, sizeof(Echo));
    return &s_echo;
}

SoundDspDescription* SoundDspItEchoDescription() {
    s_itEcho = {};
    s_itEcho.create = ItEchoCreate;
    s_itEcho.release = ItEchoRelease;
    s_itEcho.reset = ItEchoReset;
    s_itEcho.read = ItEchoRead;
    s_itEcho.numParameters = 5;
    s_itEcho.paramDesc = s_itEchoParams;
    s_itEcho.setParameter = ItEchoSet;
    s_itEcho.getParameter = ItEchoGet;
    SoundDspEffectDescribe(&s_itEcho, "Mixr IT Echo", SOUND_DSP_ID_ITECHO, sizeof(ItEcho));
    return &s_itEcho;
}
