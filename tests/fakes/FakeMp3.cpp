#include "fakes/FakeMp3.h"

#include <cstring>

namespace {

constexpr uint32_t MAGIC_SEARCH = 16;
constexpr uint32_t HEADER_BYTES = 9;

struct FakeState {
    const uint8_t* data;
    uint32_t bytes;
    uint32_t pcmStart;
    uint32_t pos;
    uint32_t frameBytes;
};
static_assert(sizeof(FakeState) <= MP3_STATE_BYTES);

FakeState* StateOf(Mp3State* mp) {
    return reinterpret_cast<FakeState*>(mp->m_storage);
}

uint32_t FrameBytes(uint32_t rate, uint32_t channels, uint32_t) {
    return (rate < 32000 ? 576 : 1152) * channels * 2;
}

void Start() {}

int Open(Mp3State* mp, const void* data, uint32_t bytes, SndWaveFormat* wfx) {
    FakeState* state = StateOf(mp);
    std::memset(state, 0, sizeof(*state));
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t at = 0; at < MAGIC_SEARCH && at + HEADER_BYTES <= bytes; ++at) {
        if (std::memcmp(p + at, "FAKE", 4) != 0)
            continue;
        uint32_t channels = p[at + 4];
        uint32_t rate = p[at + 5] | p[at + 6] << 8 | p[at + 7] << 16 | uint32_t{p[at + 8]} << 24;
        if (channels < 1 || channels > 2 || !rate)
            return 0;
        state->data = p;
        state->bytes = bytes;
        state->pcmStart = state->pos = at + HEADER_BYTES;
        state->frameBytes = FrameBytes(rate, channels, 2);
        if (wfx) {
            *wfx = {SND_WAVE_FORMAT_PCM, static_cast<uint16_t>(channels), rate, rate * channels * 2,
                    static_cast<uint16_t>(channels * 2), 16, 0};
        }
        return 1;
    }
    return 0;
}

int Decode(Mp3State* mp, uint8_t** dstPtr, uint32_t* dstBytes) {
    FakeState* state = StateOf(mp);
    if (!state->data || state->pos >= state->bytes)
        return MP3_DECODE_END;
    uint32_t frame = std::min(state->frameBytes, state->bytes - state->pos);
    if (frame > *dstBytes) {
        state->pos += frame;  // the frame is lost, as with the real decoder
        return MP3_DECODE_TOO_SMALL;
    }
    std::memcpy(*dstPtr, state->data + state->pos, frame);
    state->pos += frame;
    *dstPtr += frame;
    *dstBytes -= frame;
    return MP3_DECODE_OK;
}

constexpr SndMp3Decoder DECODER = {Start, Open, Decode, FrameBytes};

void PutWord(std::string* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

const SndMp3Decoder* FakeMp3Decoder() {
    return &DECODER;
}

std::string FakeMp3Pcm(uint32_t pcmBytes) {
    std::string pcm(pcmBytes, '\0');
    for (uint32_t i = 0; i + 1 < pcmBytes; i += 2) {
        uint32_t sample = (i / 2) % 0x7FFF + 1;
        pcm[i] = static_cast<char>(sample);
        pcm[i + 1] = static_cast<char>(sample >> 8);
    }
    return pcm;
}

std::string FakeMp3Data(uint32_t channels, uint32_t rate, uint32_t pcmBytes) {
    std::string data = "FAKE";
    data.push_back(static_cast<char>(channels));
    PutWord(&data, rate);
    return data + FakeMp3Pcm(pcmBytes);
}

std::string FakeMp3DataAmp(uint32_t channels, uint32_t rate, uint32_t pcmBytes, uint32_t startTrim,
                           uint32_t endTrim) {
    std::string data = "AMP";
    PutWord(&data, startTrim);
    PutWord(&data, endTrim);
    return data + FakeMp3Data(channels, rate, pcmBytes);
}
