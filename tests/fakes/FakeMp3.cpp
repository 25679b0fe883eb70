/*
 * Decodes a toy sound format and builds data in it. Open looks for the magic, reads the header
 * after it and sets up a FakeState inside the caller's Mp3State; Decode then gives one frame per
 * call, copied from the data or made from the pattern, until the position reaches the end. The
 * builders at the bottom write the same header layout and the same pattern, so decoded output can
 * be compared with FakeMp3Pcm.
 */
#include "fakes/FakeMp3.h"

#include <cstring>

namespace {

constexpr uint32_t MAGIC_SEARCH = 16;
constexpr uint32_t HEADER_BYTES = 9;

// The fields pos and bytes share one unit, which depends on generated: offsets into data, header
// included, for stored PCM, and PCM offsets from 0 for made PCM.
struct FakeState {
    const uint8_t* data;
    uint32_t bytes;
    uint32_t pcmStart;
    uint32_t pos;
    uint32_t frameBytes;
    bool generated;  // the PCM is made, not stored: bytes counts it
};

// Even i gives the low byte and odd i the high byte of a little-endian sample: bytes 510 and 511
// belong to sample 256 and are 0x00 and 0x01. A single byte can thus be 0 though no sample is.
uint8_t PatternByte(uint32_t i) {
    uint32_t sample = (i / 2) % 0x7FFF + 1;
    return static_cast<uint8_t>(i & 1 ? sample >> 8 : sample);
}
// StateOf lays the state over the caller's storage, so it has to fit.
static_assert(sizeof(FakeState) <= MP3_STATE_BYTES);

FakeState* StateOf(Mp3State* mp) {
    return reinterpret_cast<FakeState*>(mp->m_storage);
}

// The result is in bytes of 16-bit PCM: 44100 Hz stereo gives 1152 * 2 * 2 = 4608, and 22050 Hz
// mono gives 576 * 1 * 2 = 1152.
uint32_t FrameBytes(uint32_t rate, uint32_t channels, uint32_t) {
    return (rate < 32000 ? 576 : 1152) * channels * 2;
}

void Start() {}

int Open(Mp3State* mp, const void* data, uint32_t bytes, SndWaveFormat* wfx) {
    FakeState* state = StateOf(mp);
    std::memset(state, 0, sizeof(*state));
    const auto* p = static_cast<const uint8_t*>(data);
    // The second condition keeps the whole header inside the data. Offsets up to 15 are tried,
    // which covers the 11 bytes of an "AMP" header with its two trims.
    for (uint32_t at = 0; at < MAGIC_SEARCH && at + HEADER_BYTES <= bytes; ++at) {
        bool generated = std::memcmp(p + at, "FAKG", 4) == 0;
        if (!generated && std::memcmp(p + at, "FAKE", 4) != 0)
            continue;
        uint32_t channels = p[at + 4];
        uint32_t rate = p[at + 5] | p[at + 6] << 8 | p[at + 7] << 16 | uint32_t{p[at + 8]} << 24;
        // A bad header behind a found magic ends the search; later offsets are not tried.
        if (channels < 1 || channels > 2 || !rate)
            return 0;
        state->data = p;
        state->bytes = bytes;
        state->pcmStart = state->pos = at + HEADER_BYTES;
        state->generated = generated;
        if (generated) {
            if (at + HEADER_BYTES + 4 > bytes)
                return 0;
            const uint8_t* n = p + at + HEADER_BYTES;
            state->pcmStart = state->pos = 0;
            // The end becomes the PCM length instead of the data size, so the same end test in
            // Decode serves both kinds.
            state->bytes = n[0] | n[1] << 8 | n[2] << 16 | uint32_t{n[3]} << 24;
        }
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
    // The last frame may be short: 5000 bytes in frames of 4608 come out as 4608 and then 392.
    uint32_t frame = std::min(state->frameBytes, state->bytes - state->pos);
    if (frame > *dstBytes) {
        state->pos += frame;  // the frame is lost, as with the real decoder
        return MP3_DECODE_TOO_SMALL;
    }
    if (state->generated) {
        for (uint32_t i = 0; i < frame; ++i)
            (*dstPtr)[i] = PatternByte(state->pos + i);
    } else {
        std::memcpy(*dstPtr, state->data + state->pos, frame);
    }
    // The position, the output pointer and the room left move together, so the caller can call
    // again at once to append the next frame.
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
    for (uint32_t i = 0; i < pcmBytes; ++i)
        pcm[i] = static_cast<char>(PatternByte(i));
    return pcm;
}

// The result is 24 bytes long whatever pcmBytes is: 11 for the "AMP" header, 9 for the "FAKG"
// header and 4 for the length.
std::string FakeMp3Generated(uint32_t channels, uint32_t rate, uint32_t pcmBytes, uint32_t startTrim,
                             uint32_t endTrim) {
    std::string data = "AMP";
    PutWord(&data, startTrim);
    PutWord(&data, endTrim);
    data += "FAKG";
    data.push_back(static_cast<char>(channels));
    PutWord(&data, rate);
    PutWord(&data, pcmBytes);
    return data;
}

std::string FakeMp3Data(uint32_t channels, uint32_t rate, uint32_t pcmBytes) {
    std::string data = "FAKE";
    data.push_back(static_cast<char>(channels));
    PutWord(&data, rate);
    return data + FakeMp3Pcm(pcmBytes);
}

// Open steps over the trims without reading them, so Decode still gives the whole PCM.
std::string FakeMp3DataAmp(uint32_t channels, uint32_t rate, uint32_t pcmBytes, uint32_t startTrim,
                           uint32_t endTrim) {
    std::string data = "AMP";
    PutWord(&data, startTrim);
    PutWord(&data, endTrim);
    return data + FakeMp3Data(channels, rate, pcmBytes);
}
