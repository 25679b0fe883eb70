// The resampling kernels: the inner loops of every pitch change and rate conversion in
// software mixing. Each reads interleaved PCM or float data at a 64-bit fixed-point
// position (whole frames in the high word, signed; fraction in units of 2^-32 in the
// low word), writes interleaved floats, and advances the position by the step after
// every output frame; a negative step (two's complement) plays backwards.
// The source must hold readable guard frames around every position visited: None
// reads frame p, Linear p..p+1, Cubic p-1..p+2, Spline p-2..p+3 (p the whole part);
// the owners provide them and cut blocks so that no call crosses a loop or buffer end.
// Source formats 1..5 (8, 16, 24, 32-bit PCM, float); any other writes nothing.
// 16-bit linear mono and stereo use SSE when SoundCpuHasSse() allows (the fraction
// then carries 31 bits instead of 32).
#pragma once

#include <cstdint>

// A 64-bit fixed-point position or step.
using SoundFixed = uint64_t;

constexpr SoundFixed SoundFixedMake(int32_t whole, uint32_t fraction) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(whole)) << 32) | fraction;
}
constexpr int32_t SoundFixedWhole(SoundFixed value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value >> 32));
}
constexpr uint32_t SoundFixedFraction(SoundFixed value) {
    return static_cast<uint32_t>(value);
}
// The fixed-point value of a frame count (negative for backwards).
constexpr SoundFixed SoundFixedFromFrames(int32_t frames) {
    return SoundFixedMake(frames, 0);
}
inline constexpr SoundFixed SOUND_FIXED_ONE = SoundFixedMake(1, 0);

// The system's resampling methods.
enum SoundResampler : int32_t {
    SOUND_RESAMPLER_NOINTERP = 0,
    SOUND_RESAMPLER_LINEAR = 1,
    SOUND_RESAMPLER_CUBIC = 2,
    SOUND_RESAMPLER_SPLINE = 3,
};

// (out floats, frames to write, source data, source format, position in/out, step, channels)
using SoundResampleKernel = void (*)(float* out, uint32_t frames, const void* src, int32_t format,
                                     SoundFixed* position, SoundFixed step, int32_t channels);

// x(0)
void SoundResampleNone(float* out, uint32_t frames, const void* src, int32_t format, SoundFixed* position,
                       SoundFixed step, int32_t channels);
// x(0)(1 - t) + x(1)t
void SoundResampleLinear(float* out, uint32_t frames, const void* src, int32_t format, SoundFixed* position,
                         SoundFixed step, int32_t channels);
// Four-point cubic through x(-1)..x(2).
void SoundResampleCubic(float* out, uint32_t frames, const void* src, int32_t format, SoundFixed* position,
                        SoundFixed step, int32_t channels);
// Six-point quintic spline through x(-2)..x(3).
void SoundResampleSpline(float* out, uint32_t frames, const void* src, int32_t format, SoundFixed* position,
                         SoundFixed step, int32_t channels);

// The kernel for a method and step: a step of exactly 1.0 always reads without
// interpolation; an unknown method interpolates linearly.
SoundResampleKernel SoundResampleSelect(int32_t method, SoundFixed step);
