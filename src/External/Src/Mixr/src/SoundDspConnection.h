// A connection joins an input unit to the unit that mixes it and carries a level
// matrix (row = output channel, column = input channel) times a mix volume. Changes
// never jump: they ramp over 64 samples, advanced only by the mixer. Level and volume
// setters are plain float stores from the API thread; the ramp hides half-updates.
// Flat level arrays exchanged with callers are row-major, a row per output channel.
// The mix has fast paths for the common layouts and SSE kernels (SoundCpuHasSse) that
// give the generic scalar mix's result bit for bit.
#pragma once

#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

class SoundDspUnit;

inline constexpr int32_t SOUND_MAX_LEVEL_ROWS = 16;
inline constexpr int32_t SOUND_RAMP_SAMPLES = 64;
// Speaker mode of the linear stereo pan law.
inline constexpr int32_t SOUND_SPEAKERMODE_STEREO_LINEAR = 1000;

class SoundDspConnection {
public:
    SoundDspConnection();
    SoundDspConnection(const SoundDspConnection&) = delete;
    SoundDspConnection& operator=(const SoundDspConnection&) = delete;

    SoundListNode m_inputNode;   // in the output unit's input list
    SoundListNode m_outputNode;  // in the input unit's output list
    SoundListNode* m_poolNode = nullptr;
    int16_t m_rows = 0;
    int16_t m_columns = 0;
    float* m_levels[SOUND_MAX_LEVEL_ROWS] = {};
    float* m_current[SOUND_MAX_LEVEL_ROWS] = {};
    float* m_steps[SOUND_MAX_LEVEL_ROWS] = {};
    SoundDspUnit* m_inputUnit = nullptr;
    SoundDspUnit* m_outputUnit = nullptr;
    int16_t m_rampCount = 0;
    int16_t m_levelsSet = 0;
    float m_volume = 1.0f;
};

// Takes rows x max(rows, columns) floats three times from *cursor (advancing it).
void SoundDspConnectionAttach(SoundDspConnection* connection, float** cursor, int32_t rows, int32_t columns);
void SoundDspConnectionReset(SoundDspConnection* connection);
void SoundDspConnectionSetIdentity(SoundDspConnection* connection);
void SoundDspConnectionCopy(SoundDspConnection* connection, const SoundDspConnection* from);
// Steps toward volume x levels over 64 samples, unless nothing moves.
void SoundDspConnectionStartRamp(SoundDspConnection* connection);
SoundResult SoundDspConnectionSetLevels(SoundDspConnection* connection, const float* levels, int32_t columns);
SoundResult SoundDspConnectionGetLevels(SoundDspConnection* connection, float* levels, int32_t columns);
SoundResult SoundDspConnectionSetVolume(SoundDspConnection* connection, float volume);
// The pan law of a speaker mode for rows outputs and inputs input channels.
SoundResult SoundDspConnectionSetPan(SoundDspConnection* connection, float pan, int32_t rows, int32_t inputs,
                                     int32_t speakerMode);
// SOUND_OK for the identity at volume 1, else LEVELS_NOT_UNITY.
SoundResult SoundDspConnectionIsIdentity(SoundDspConnection* connection, int32_t rows, int32_t inputs);
// Adds samples frames of in (inChannels interleaved) into out (outChannels).
SoundResult SoundDspConnectionMix(SoundDspConnection* connection, float* out, const float* in, int32_t outChannels,
                                  int32_t inChannels, uint32_t samples);

// The vectorised kernels and their scalar twins (out interleaved, in as named).
void SoundMix1To2Sse(const float* in, float* out, uint32_t samples, float left, float right);
// The same with AVX2; only where the processor has it.
void SoundMix1To2Avx2(const float* in, float* out, uint32_t samples, float left, float right);
void SoundMix2To2DiagSse(const float* in, float* out, uint32_t samples, float left, float right);
void SoundMix1To6Sse(const float* in, float* out, uint32_t samples, const float* levels);
void SoundMix6To6DiagSse(const float* in, float* out, uint32_t samples, const float* levels);
void SoundMix1To8Sse(const float* in, float* out, uint32_t samples, const float* levels);
void SoundMix8To8DiagSse(const float* in, float* out, uint32_t samples, const float* levels);
void SoundMix1To2Scalar(const float* in, float* out, uint32_t samples, float left, float right);
void SoundMix2To2DiagScalar(const float* in, float* out, uint32_t samples, float left, float right);
// out[k] += in x levels[k] for n outputs.
void SoundMix1ToNScalar(const float* in, float* out, uint32_t samples, const float* levels, int32_t n);
// out[k] += in[k] x levels[k] for n channels.
void SoundMixDiagScalar(const float* in, float* out, uint32_t samples, const float* levels, int32_t n);
// The step-2 mix with a dense 16 x 16 matrix, without fast paths.
void SoundMixGeneric(const float* in, float* out, uint32_t samples, const float (*m)[SOUND_MAX_LEVEL_ROWS],
                     int32_t outChannels, int32_t inChannels);
