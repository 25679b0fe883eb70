#include "Engine/Sound/Mp3/Mp3Api.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Sound/Mp3/Mp3Decode.h"

#include <algorithm>
#include <cstdlib>
#include <new>

static_assert(sizeof(Mp3Decoder) <= MP3_STATE_BYTES);
static_assert(alignof(Mp3Decoder) <= alignof(Mp3State));

namespace {

bool s_mp3Started;

constexpr uint32_t SAMPLE_RATES[3][3] = {
    {44100, 48000, 32000},  // MPEG-1
    {22050, 24000, 16000},  // MPEG-2
    {11025, 12000, 8000},   // MPEG-2.5
};
constexpr uint32_t BITRATES[2][15] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},  // MPEG-1
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},      // MPEG-2 and 2.5
};

Mp3Decoder* Decoder(Mp3State* mp) {
    return std::launder(reinterpret_cast<Mp3Decoder*>(mp->m_storage));
}

// Parses a candidate header; false when it is no layer III header we can decode.
bool ParseHeader(uint32_t word, Mp3Header* h) {
    if ((word & 0xFFE00000u) != 0xFFE00000u)
        return false;
    const uint32_t mark = (word >> 20) & 1;  // 0: MPEG-2.5
    const uint32_t version = (word >> 19) & 1;
    const uint32_t layerBits = (word >> 17) & 3;
    if (!mark && version)
        return false;  // reserved
    if (layerBits != 1)
        return false;
    h->mpeg25 = !mark;
    h->lsf = !version;
    h->layer = 3;
    h->protection = !((word >> 16) & 1);
    h->bitrateIndex = (word >> 12) & 15;
    h->rateIndex = (word >> 10) & 3;
    if (h->bitrateIndex == 15 || h->rateIndex == 3)
        return false;
    h->padding = (word >> 9) & 1;
    h->privateBit = (word >> 8) & 1;
    h->mode = (word >> 6) & 3;
    h->modeExt = (word >> 4) & 3;
    h->channels = h->mode == 3 ? 1 : 2;
    const uint32_t family = h->mpeg25 ? 2 : h->lsf;
    h->sampleRate = SAMPLE_RATES[family][h->rateIndex];
    h->bandIndex = family * 3 + h->rateIndex;
    if (!h->lsf)
        h->sideBytes = h->channels == 1 ? 17 : 32;
    else
        h->sideBytes = h->channels == 1 ? 9 : 17;
    const uint32_t bitrate = BITRATES[h->lsf][h->bitrateIndex] * 1000;
    const int32_t frameBytes = static_cast<int32_t>(bitrate * (h->lsf ? 72 : 144) / h->sampleRate + h->padding);
    const int32_t main = frameBytes - (h->protection ? 6 : 4) - static_cast<int32_t>(h->sideBytes);
    h->mainBytes = main > 0 ? static_cast<uint32_t>(main) : 0;
    return true;
}

// Finds the next header from start, within MP3_SEARCH_BYTES bytes read; on success the
// header is in d->m_header and the returned position is just past it, else 0.
uint32_t FindFrame(Mp3Decoder* d, uint32_t start) {
    uint32_t word = 0;
    uint32_t pos = start;
    for (uint32_t read = 0; read < MP3_SEARCH_BYTES && pos < d->m_dataBytes; ++read) {
        word = (word << 8) | d->m_data[pos++];
        Mp3Header h;
        if (read < 3 || !ParseHeader(word, &h))
            continue;
        if (d->m_haveFirst && (h.lsf != d->m_firstLsf || h.mpeg25 != d->m_firstMpeg25 ||
                               h.layer != d->m_firstLayer || h.rateIndex != d->m_firstRateIndex))
            continue;
        if (!d->m_haveFirst) {
            d->m_haveFirst = 1;
            d->m_firstLsf = h.lsf;
            d->m_firstMpeg25 = h.mpeg25;
            d->m_firstLayer = h.layer;
            d->m_firstRateIndex = h.rateIndex;
        }
        d->m_header = h;
        return pos;
    }
    return 0;
}

// Copies bytes of the input from pos, zero-filling what lies past its end; returns the
// position after them (at most the end).
uint32_t ReadInput(const Mp3Decoder* d, uint32_t pos, uint8_t* out, uint32_t bytes) {
    const uint32_t have = pos < d->m_dataBytes ? std::min(bytes, d->m_dataBytes - pos) : 0;
    MemCopy(out, d->m_data + pos, have);
    MemZero(out + have, bytes - have);
    return std::min(pos + bytes, std::max(pos, d->m_dataBytes));
}

// Appends the frame's main data to the reservoir, moving its upper half down first
// when the buffer would pass its limit.
void AppendMainData(Mp3Decoder* d, uint32_t pos, uint32_t bytes) {
    if (d->m_resFill + bytes > MP3_RESERVOIR_LIMIT) {
        const uint32_t keep = d->m_resFill > MP3_RESERVOIR_SHIFT ? d->m_resFill - MP3_RESERVOIR_SHIFT : 0;
        MemCopy(d->m_reservoir, d->m_reservoir + MP3_RESERVOIR_SHIFT, keep);
        d->m_resFill = keep;
    }
    d->m_readPos = ReadInput(d, pos, d->m_reservoir + d->m_resFill, bytes);
    d->m_resFill += bytes;
}

}  // namespace

void Mp3ApiStart() {
    if (s_mp3Started)
        return;
    Mp3DecodeStart();
    s_mp3Started = true;
    static const bool s_stopAtExit = (std::atexit(Mp3ApiStop), true);
    (void)s_stopAtExit;
}

void Mp3ApiStop() {
    if (!s_mp3Started)
        return;
    Mp3DecodeStop();
    s_mp3Started = false;
}

int Mp3ApiOpen(Mp3State* mp, const void* data, uint32_t bytes, SndWaveFormat* wfx) {
    ASSERT(s_mp3Started);
    ASSERT(mp);
    MemZero(mp->m_storage, sizeof(mp->m_storage));
    Mp3Decoder* d = new (mp->m_storage) Mp3Decoder{};
    d->m_data = static_cast<const uint8_t*>(data);
    d->m_dataBytes = data ? bytes : 0;
    if (!FindFrame(d, 0))
        return 0;
    if (wfx) {
        const Mp3Header& h = d->m_header;
        wfx->formatTag = SND_WAVE_FORMAT_PCM;
        wfx->channels = static_cast<uint16_t>(h.channels);
        wfx->samplesPerSec = h.sampleRate;
        wfx->avgBytesPerSec = h.sampleRate * h.channels * 2;
        wfx->blockAlign = static_cast<uint16_t>(h.channels * 2);
        wfx->bitsPerSample = 16;
        wfx->extraSize = 0;
    }
    d->m_searchPos = 0;
    return 1;
}

int Mp3ApiDecode(Mp3State* mp, uint8_t** dstPtr, uint32_t* dstBytes) {
    ASSERT(s_mp3Started);
    ASSERT(mp);
    ASSERT(dstPtr);
    ASSERT(dstBytes);
    Mp3Decoder* d = Decoder(mp);
    // The previous frame's PCM, copied or refused, is dropped.
    d->m_pcmWrite = d->m_pcmRead = 0;
    uint32_t pos = FindFrame(d, d->m_searchPos);
    if (!pos)
        return MP3_DECODE_END;
    const Mp3Header& h = d->m_header;
    if (h.protection)
        pos = std::min(pos + 2, std::max(pos, d->m_dataBytes));
    uint8_t side[32];
    pos = ReadInput(d, pos, side, h.sideBytes);
    Mp3DecodeSideInfo(d, side);
    AppendMainData(d, pos, h.mainBytes);
    d->m_searchPos = d->m_readPos;
    d->m_pcmWrite = Mp3DecodeFrame(d, h.mainBytes);
    const uint32_t pcmBytes = d->m_pcmWrite - d->m_pcmRead;
    if (!pcmBytes)
        return MP3_DECODE_END;
    if (pcmBytes > *dstBytes)
        return MP3_DECODE_TOO_SMALL;
    MemCopy(*dstPtr, d->m_pcm + d->m_pcmRead, pcmBytes);
    d->m_pcmRead += pcmBytes;
    *dstPtr += pcmBytes;
    *dstBytes -= pcmBytes;
    return MP3_DECODE_OK;
}

uint32_t Mp3ApiFrameBytes(uint32_t sampleRate, uint32_t channels, uint32_t bytesPerSample) {
    ASSERTMSG(channels == 1 || channels == 2, "channels==1 || channels==2");
    ASSERTMSG(bytesPerSample == 2, "bytesPerSample == 2");
    return (sampleRate < 32000 ? 576u : 1152u) * channels * 2;
}
