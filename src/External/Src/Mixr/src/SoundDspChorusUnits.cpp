/*
 * Delays the input through a ring of 16-bit frames and mixes it back at moving, interpolated read
 * points. Create fills a cosine table, asks for the output rate and allocates the ring; set turns
 * parameter values into the ring length and the phase step. Read works frame by frame: it reads
 * the taps, stores the new frame at the write position, repeats frame 0 behind the ring and
 * computes the taps for the next frame. Taps, phase and position live in the unit's own struct, so
 * the modulation runs on across blocks.
 */
#include "External/Src/Mixr/src/SoundDspChorusUnits.h"

#include "External/Src/Mixr/src/SoundDspEffect.h"
#include "External/Src/Mixr/src/SoundDspAnalysis.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cstring>

namespace {

// Equals 1 / 32767, while ChorusRead scales the dry part up by 32768. A change to either number
// alters the output level slightly.
constexpr float kFrom16 = 3.0518509e-05f;

// The limits are tested before the cast because converting an out-of-range float to an integer is
// undefined. The cast drops the fraction toward zero, so 0.9 and -0.9 both store 0.
int16_t Clamp16(float v) {
    if (v < -32768.0f)
        return -32768;
    if (v > 32767.0f)
        return 32767;
    return static_cast<int16_t>(v);
}

// Whether a line of bytes holds length frames and the guard frame of channels.
bool Fits(uint32_t bytes, uint32_t length, int32_t channels) {
    // The extra frame is the guard. At 48000 Hz and two channels the chorus line has 9600 x 2 x 2
    // + 1024 = 39424 bytes; the longest setting, 9600 frames, needs 9601 x 2 x 2 = 38404 and fits.
    // Four channels would need 76808 and do not. The product is taken in 64 bits so that a large
    // count cannot wrap to a small one.
    return static_cast<uint64_t>(length + 1) * static_cast<uint32_t>(channels) * 2u <= bytes;
}

// The 16-bit delay line of both units: interleaved frames and the write position.
struct Line16 {
    // Holds length frames plus one guard frame that repeats frame 0, so interpolation at the last
    // frame can read the next one without wrapping.
    int16_t* buffer;
    uint32_t length;  // frames in use
    uint32_t bufferBytes;
    // The frame written next, which is also the oldest one in the ring. A tap counts forward from
    // here, so a tap of i reads a sample length - i frames old.
    uint32_t position;
};

// Sets neither length nor position: the setters choose the length and LineClear resets the
// position.
SoundResult LineAlloc(Line16* line, uint32_t bytes) {
    line->bufferBytes = bytes;
    line->buffer = static_cast<int16_t*>(SOUND_ALLOC_ZERO(bytes));
    return line->buffer ? SOUND_OK : SOUND_ERR_MEMORY;
}

// Clears the whole allocation, not just the frames in use, so nothing old turns up when the length
// grows later. Without a buffer it still resets the position.
SoundResult LineClear(Line16* line) {
    line->position = 0;
    if (line->buffer)
        memset(line->buffer, 0, line->bufferBytes);
    return SOUND_OK;
}

SoundResult LineFree(Line16* line) {
    if (line->buffer)
        SOUND_FREE(line->buffer);
    // The null makes a second release harmless and makes the read callbacks copy their input.
    line->buffer = nullptr;
    return SOUND_OK;
}

// ---- Chorus -----------------------------------------------------------------------------

struct Chorus {
    // The first eight fields are the parameters in their own units: delay in ms, rate in hz, the
    // others plain factors.
    float depth;
    float dry;
    float wet1, wet2, wet3;
    float feedback;
    float delay;
    float rate;
    Line16 line;
    // Read offsets in frames from the write position, with a fraction. They are computed at the
    // end of a frame and used by the next one.
    float tap1, tap2, tap3;
    // Counted in turns, not radians; increment is the number of turns per frame.
    float phase;
    float increment;
    int32_t outputRate;
    uint16_t previousMask;
    float cosTable[SOUND_DSP_COS_ENTRIES];
};

Chorus* ChorusOwn(SoundDspState* state) {
    return static_cast<Chorus*>(SoundDspEffectOwn(state));
}

SoundResult ChorusReset(SoundDspState* state) {
    return LineClear(&ChorusOwn(state)->line);
}

SoundResult ChorusRelease(SoundDspState* state) {
    return LineFree(&ChorusOwn(state)->line);
}

SoundResult ChorusSet(SoundDspState* state, int32_t index, float value) {
    Chorus* u = ChorusOwn(state);
    SoundSystem* system = state->instance->m_system;
    // Kept to detect a real change of delay, since the ring is resized and cleared for that alone.
    float oldDelay = u->delay;
    SoundSystemLockDsp(system);
    // The order is the parameter index and has to match ChorusGet and s_chorusParams. An index
    // outside 0 to 7 stores nothing and still returns OK.
    float* fields[] = {&u->dry, &u->wet1, &u->wet2, &u->wet3, &u->delay, &u->rate, &u->depth, &u->feedback};
    if (index >= 0 && index < 8)
        *fields[index] = value;
    if (u->delay != oldDelay) {
        // The ring is twice the delay, because the taps swing from its middle. 40 ms at 48000 Hz
        // gives 2 x 1920 = 3840 frames.
        u->line.length = 2u * static_cast<uint32_t>(u->delay * static_cast<float>(u->outputRate) * 0.001f);
        // A delay of 0 would give length 0, and ChorusRead takes a remainder by the length.
        u->line.length = std::max<uint32_t>(u->line.length, 4);
        // The old position may lie past a shorter ring, and old frames would be heard at the wrong
        // delay, so both are reset while the lock is still held.
        ChorusReset(state);
    }
    // 0.8 hz at 48000 Hz is about 0.0000167 turns per frame, or 60000 frames for one sweep.
    u->increment = u->rate / static_cast<float>(u->outputRate);
    SoundSystemUnlockDsp(system);
    return SOUND_OK;
}

SoundResult ChorusGet(SoundDspState* state, int32_t index, float* value, char* text) {
    Chorus* u = ChorusOwn(state);
    const float fields[] = {u->dry, u->wet1, u->wet2, u->wet3, u->delay, u->rate, u->depth, u->feedback};
    // A bad index returns OK and leaves value and text untouched.
    if (index < 0 || index >= 8)
        return SOUND_OK;
    *value = fields[index];
    SoundDspEffectText(text, *value);
    return SOUND_OK;
}

SoundResult ChorusRead(SoundDspState* state, float* in, float* out, uint32_t n, int32_t channels, int32_t) {
    if (!in)
        return SOUND_OK;
    Chorus* u = ChorusOwn(state);
    const uint32_t c = static_cast<uint32_t>(channels);
    // Halved because the cosine term plus 1 runs from 0 to 2.
    const float h = u->depth * 0.5f;
    const uint32_t half = u->line.length >> 1;
    const uint32_t length = u->line.length;
    const bool usable = u->line.buffer && Fits(u->line.bufferBytes, length, channels);
    if (state->channelMask != u->previousMask && usable) {
        // A channel whose mask bit has flipped gets its samples in the ring wiped, so switching it
        // on does not replay what was stored before it went off.
        uint32_t changed = static_cast<uint32_t>(state->channelMask ^ u->previousMask);
        for (uint32_t i = 0; i < c; ++i) {
            if (changed & (1u << i)) {
                for (uint32_t f = 0; f < length; ++f)
                    u->line.buffer[f * c + i] = 0;
            }
        }
    }
    u->previousMask = state->channelMask;
    uint32_t mask = SoundDspEffectMask(state, channels);
    // Here the block is copied through, and position, taps and phase stand still until the unit
    // processes again.
    if (!mask || !usable) {
        SoundDspEffectCopy(in, out, n, channels);
        return SOUND_OK;
    }
    int16_t* line = u->line.buffer;
    for (uint32_t frame = 0; frame < n; ++frame) {
        const float taps[3] = {u->tap1, u->tap2, u->tap3};
        uint32_t p[3];
        float fr[3];
        for (int32_t k = 0; k < 3; ++k) {
            uint32_t i = static_cast<uint32_t>(taps[k]);
            fr[k] = taps[k] - static_cast<float>(i);
            // The remainder folds the tap back into the ring. With length 3840, position 3000 and
            // tap 1977.6, i is 1977, the fraction 0.6 and p is 4977 - 3840 = 1137.
            p[k] = (i + u->line.position) % length;
        }
        const float* x = in + frame * c;
        float* y = out + frame * c;
        for (uint32_t j = 0; j < c; ++j) {
            if (!(mask & (1u << j))) {
                y[j] = x[j];
                continue;
            }
            // The taps are read before this frame is stored, since a tap below 1 points at the
            // very frame about to be overwritten.
            float r[3];
            for (int32_t k = 0; k < 3; ++k)
                r[k] = static_cast<float>(line[p[k] * c + j]) * (1.0f - fr[k]) +
                       static_cast<float>(line[(p[k] + 1) * c + j]) * fr[k];
            // The sum is in 16-bit scale: line samples are used as stored and the dry input is
            // scaled up to match.
            float a = u->wet1 * r[0] + u->dry * x[j] * 32768.0f + u->wet2 * r[1] + u->wet3 * r[2];
            // Feedback takes the complete mix, dry part included, not just the delayed taps. The
            // result is clamped on storing, which bounds what can build up in the ring.
            float b = a * u->feedback + x[j] * 32767.0f;
            line[u->line.position * c + j] = Clamp16(b);
            y[j] = a * kFrom16;
        }
        // Frame 0 has just been rewritten, so its copy behind the ring is renewed for the
        // interpolation at p = length - 1.
        if (u->line.position == 0) {
            for (uint32_t j = 0; j < c; ++j) {
                if (mask & (1u << j))
                    line[length * c + j] = line[j];
            }
        }
        if (++u->line.position >= length)
            u->line.position = 0;
        float ph = u->phase;
        float span = static_cast<float>(length) * h;
        // With 40 ms and depth 0.03 at 48000 Hz, half is 1920 and span 57.6, so the taps move
        // between 1920 and 2035.2. At phase 0 the first and third stand near 1977.6 and the second
        // at 2035.2.
        u->tap1 = static_cast<float>(half) + span * (SoundDspCosLookup(u->cosTable, ph - 0.25f) + 1.0f);
        u->tap2 = static_cast<float>(half) + span * (SoundDspCosLookup(u->cosTable, ph) + 1.0f);
        u->tap3 = static_cast<float>(half) + span * (SoundDspCosLookup(u->cosTable, ph + 0.25f) + 1.0f);
        u->phase = ph + u->increment;
    }
    return SOUND_OK;
}

SoundResult ChorusCreate(SoundDspState* state) {
    Chorus* u = ChorusOwn(state);
    // Starts with all bits set, so a first block with a full mask finds no change and clears
    // nothing.
    u->previousMask = 0xFFFF;
    SoundDspCosFill(u->cosTable);
    int32_t outputChannels = 0, maxInput = 0;
    SoundResult result = SoundSystemGetSoftwareFormat(state->instance->m_system, &u->outputRate, nullptr,
                                                      &outputChannels, &maxInput, nullptr, nullptr);
    if (result != SOUND_OK)
        return result;
    // Sized for the wider of the mixer output and the largest input.
    uint32_t ch = static_cast<uint32_t>(std::max(outputChannels, maxInput));
    // 200 ms is twice the 100 ms maximum of the delay parameter, matching the doubled ring length
    // in ChorusSet. The 1024 bytes added below leave room for the guard frame.
    uint32_t frames = static_cast<uint32_t>(static_cast<int64_t>(u->outputRate) * 200 / 1000);
    if (LineAlloc(&u->line, ch * frames * 2u + 1024u) != SOUND_OK)
        return SOUND_ERR_MEMORY;
    u->phase = 0.0f;
    // Comes last because ChorusSet divides by outputRate and clears the line.
    return SoundDspEffectSetDefaults(state);
}

// Each row starts with minimum, maximum and default. The row order is the index used by ChorusSet
// and ChorusGet.
SoundDspParameterDesc s_chorusParams[] = {
    {0.0f, 1.0f, 0.5f, "Dry mix", "", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.5."},
    {0.0f, 1.0f, 0.5f, "Wet mix tap 1", "", "Volume of 1st chorus tap.  0.0 to 1.0.  Default = 0.5."},
    {0.0f, 1.0f, 0.5f, "Wet mix tap 2", "",
     "Volume of 2nd chorus tap. This tap is 90 degrees out of phase of the first tap.  0.0 to 1.0.  Default = 0.5."},
    {0.0f, 1.0f, 0.5f, "Wet mix tap 3", "",
     "Volume of 3rd chorus tap. This tap is 90 degrees out of phase of the second tap.  0.0 to 1.0.  Default = "
     "0.5."},
    {0.0f, 100.0f, 40.0f, "Delay", "ms", "Chorus delay in ms.  0.1 to 100.0.  Default = 40.0 ms."},
    {0.0f, 20.0f, 0.8f, "Rate", "hz", "Chorus modulation rate in hz.  0.0 to 20.0.  Default = 0.8 hz."},
    {0.0f, 1.0f, 0.03f, "Depth", "", "Chorus modulation depth.  0.0 to 1.0.  Default = 0.03."},
    {0.0f, 1.0f, 0.0f, "Feedback", "",
     "Chorus feedback.  Controls how much of the wet signal gets fed back into the chorus buffer.  0.0 to 1.0.  "
     "Default = 0.0."},
};

SoundDspDescription s_chorus;

// ---- Flange -----------------------------------------------------------------------------

struct Flange {
    // Depth sets both the length of the ring and the share of it that the tap sweeps.
    float depth;
    float dry;
    float wet;
    float rate;
    Line16 line;
    float tap;
    float phase;
    float increment;
    int32_t outputRate;
    float cosTable[SOUND_DSP_COS_ENTRIES];
};

Flange* FlangeOwn(SoundDspState* state) {
    return static_cast<Flange*>(SoundDspEffectOwn(state));
}

SoundResult FlangeReset(SoundDspState* state) {
    return LineClear(&FlangeOwn(state)->line);
}

SoundResult FlangeRelease(SoundDspState* state) {
    return LineFree(&FlangeOwn(state)->line);
}

SoundResult FlangeSet(SoundDspState* state, int32_t index, float value) {
    Flange* u = FlangeOwn(state);
    SoundSystem* system = state->instance->m_system;
    float oldDepth = u->depth;
    SoundSystemLockDsp(system);
    float* fields[] = {&u->dry, &u->wet, &u->depth, &u->rate};
    if (index >= 0 && index < 4)
        *fields[index] = value;
    if (u->depth != oldDepth) {
        // Full depth means 10 ms: 480 frames at 48000 Hz. Depth 0.01 gives 4.8, cut to 4, which is
        // also the minimum that keeps the remainder in FlangeRead from dividing by zero.
        u->line.length = static_cast<uint32_t>(static_cast<float>(u->outputRate) * u->depth * 10.0f * 0.001f);
        u->line.length = std::max<uint32_t>(u->line.length, 4);
        FlangeReset(state);
    }
    u->increment = u->rate / static_cast<float>(u->outputRate);
    SoundSystemUnlockDsp(system);
    return SOUND_OK;
}

SoundResult FlangeGet(SoundDspState* state, int32_t index, float* value, char* text) {
    Flange* u = FlangeOwn(state);
    const float fields[] = {u->dry, u->wet, u->depth, u->rate};
    if (index < 0 || index >= 4)
        return SOUND_OK;
    *value = fields[index];
    // The two mix levels are shown as percentages, depth and rate as plain numbers.
    if (index < 2)
        SoundDspEffectTextPercent(text, *value);
    else
        SoundDspEffectText(text, *value);
    return SOUND_OK;
}

SoundResult FlangeRead(SoundDspState* state, float* in, float* out, uint32_t n, int32_t channels, int32_t) {
    if (!in)
        return SOUND_OK;
    Flange* u = FlangeOwn(state);
    const uint32_t c = static_cast<uint32_t>(channels);
    const float h = u->depth * 0.5f;
    const uint32_t length = u->line.length;
    uint32_t mask = SoundDspEffectMask(state, channels);
    if (!mask || !u->line.buffer || !Fits(u->line.bufferBytes, length, channels)) {
        SoundDspEffectCopy(in, out, n, channels);
        return SOUND_OK;
    }
    int16_t* line = u->line.buffer;
    for (uint32_t frame = 0; frame < n; ++frame) {
        uint32_t i = static_cast<uint32_t>(u->tap);
        float f = u->tap - static_cast<float>(i);
        uint32_t p = (i + u->line.position) % length;
        const float* x = in + frame * c;
        float* y = out + frame * c;
        for (uint32_t j = 0; j < c; ++j) {
            if (!(mask & (1u << j))) {
                y[j] = x[j];
                continue;
            }
            // Both neighbours are fetched before the store below, because with a tap under 1 the
            // first of them is the frame being replaced.
            float a = static_cast<float>(line[p * c + j]);
            float b = static_cast<float>(line[(p + 1) * c + j]);
            line[u->line.position * c + j] = Clamp16(x[j] * 32768.0f);
            // The dry part comes straight from the float input, so it is neither clamped nor
            // rounded to 16 bits. Only the delayed part is.
            y[j] = u->wet * (a / 32768.0f * (1.0f - f) + f * b / 32768.0f) + u->dry * x[j];
        }
        if (u->line.position == 0)
            memcpy(line + length * c, line, c * sizeof(int16_t));
        if (++u->line.position >= length)
            u->line.position = 0;
        // At full depth and 480 frames the tap runs from 0 to 479, a delay between 480 frames and
        // 1. Using length - 1 keeps the sweep inside the ring.
        u->tap = (SoundDspCosLookup(u->cosTable, u->phase - 0.25f) + 1.0f) * static_cast<float>(length - 1) * h;
        u->phase += u->increment;
    }
    return SOUND_OK;
}

SoundResult FlangeCreate(SoundDspState* state) {
    Flange* u = FlangeOwn(state);
    SoundDspCosFill(u->cosTable);
    int32_t outputChannels = 0;
    SoundResult result = SoundSystemGetSoftwareFormat(state->instance->m_system, &u->outputRate, nullptr,
                                                      &outputChannels, nullptr, nullptr, nullptr);
    if (result != SOUND_OK)
        return result;
    // 40 ms is four times the longest ring FlangeSet asks for, so blocks somewhat wider than the
    // output format still fit.
    uint32_t frames = static_cast<uint32_t>(static_cast<int64_t>(u->outputRate) * 40 / 1000);
    if (LineAlloc(&u->line, frames * static_cast<uint32_t>(outputChannels) * 2u + 1024u) != SOUND_OK)
        return SOUND_ERR_MEMORY;
    u->phase = 0.0f;
    return SoundDspEffectSetDefaults(state);
}

SoundDspParameterDesc s_flangeParams[] = {
    {0.0f, 1.0f, 0.45f, "Drymix", "%", "Volume of original signal to pass to output.  0.0 to 1.0. Default = 0.45."},
    {0.0f, 1.0f, 0.55f, "Wetmix", "%", "Volume of flange signal to pass to output.  0.0 to 1.0. Default = 0.55."},
    {0.01f, 1.0f, 1.0f, "Depth", "", "Flange depth.  0.01 to 1.0.  Default = 1.0."},
    {0.0f, 20.0f, 0.1f, "Rate", "hz", "Flange speed in hz.  0.0 to 20.0.  Default = 0.1."},
};

SoundDspDescription s_flange;

}  // namespace

SoundDspDescription* SoundDspChorusDescription() {
    // The description is static and rebuilt on each call, so all callers share one object.
    s_chorus = {};
    s_chorus.create = ChorusCreate;
    s_chorus.release = ChorusRelease;
    s_chorus.reset = ChorusReset;
    s_chorus.read = ChorusRead;
    s_chorus.numParameters = 8;
    s_chorus.paramDesc = s_chorusParams;
    s_chorus.setParameter = ChorusSet;
    s_chorus.getParameter = ChorusGet;
    SoundDspEffectDescribe(&s_chorus, "Mixr Chorus", SOUND_DSP_ID_CHORUS, sizeof(Chorus));
    return &s_chorus;
}

SoundDspDescription* SoundDspFlangeDescription() {
    s_flange = {};
    s_flange.create = FlangeCreate;
    s_flange.release = FlangeRelease;
    s_flange.reset = FlangeReset;
    s_flange.read = FlangeRead;
    s_flange.numParameters = 4;
    s_flange.paramDesc = s_flangeParams;
    s_flange.setParameter = FlangeSet;
    s_flange.getParameter = FlangeGet;
    SoundDspEffectDescribe(&s_flange, "Mixr Flange", SOUND_DSP_ID_FLANGE, sizeof(Flange));
    return &s_flange;
}
