// The root of the mixing graph and the conversion from the float mix to device
// formats. The mix is 32-bit float throughout; only the sound-card unit (and the
// outputs reading recorded input) convert, with a gain, truncating toward zero and
// clamping to the format's range. PCM-to-PCM conversion does not exist.
#pragma once

#include "External/Src/Mixr/src/SoundDsp.h"

#include <cstdint>

// count single samples; strides in samples (1 = contiguous). DSP_FORMAT when neither
// format is float.
SoundResult SoundConvertFormat(void* destination, const void* source, int32_t destinationFormat,
                               int32_t sourceFormat, uint32_t count, int32_t destinationStride, int32_t sourceStride,
                               float gain);
// Float to 16-bit, contiguous: the vectorised routine and its scalar twin.
void SoundConvertFloatTo16Sse(int16_t* destination, const float* source, uint32_t count, float gain);
void SoundConvertFloatTo16Scalar(int16_t* destination, const float* source, uint32_t count, float gain);

// The sound-card unit: depth 0 of the graph; converts the pulled float block into the
// output format (its description's sample format).
class SoundDspSoundCard : public SoundDspFilter {
public:
    SoundResult Setup(const SoundDspDescription* description) override;
    SoundResult Release(bool freeMemory) override;
    SoundResult Read(float* scratch, float** out, uint32_t* length, int32_t channels, int32_t* outChannels,
                     int32_t speakerMode) override;
    SoundResult Execute(float* scratch, float** out, uint32_t* length, int32_t channels, int32_t* outChannels,
                        int32_t speakerMode) override;

    void* m_convertRaw = nullptr;
    float* m_convertBuffer = nullptr;  // block length x channels floats; none for float output
};
