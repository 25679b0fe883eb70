#include "Engine/Sound/Mp3/Mp3Api.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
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

// Sets the frame's size and the main data it carries beyond its header, CRC and side
// information.
void SetFrameBytes(Mp3Header* h, uint32_t frameBytes) {
    h->frameBytes = frameBytes;
    const int32_t main = static_cast<int32_t>(frameBytes) - (h->protection ? 6 : 4) - static_cast<int32_t>(h->sideBytes);
    h->mainBytes = main > 0 ? static_cast<uint32_t>(main) : 0;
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
    SetFrameBytes(h, bitrate * (h->lsf ? 72 : 144) / h->sampleRate + h->padding);
    return true;
}

// Parses the header whose four bytes start at pos, if the data holds them.
bool HeaderAt(const Mp3Decoder* d, uint32_t pos, Mp3Header* h) {
    if (pos > d->m_dataBytes || d->m_dataBytes - pos < 4)
        return false;
    const uint8_t* p = d->m_data + pos;
    const uint32_t word = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                          static_cast<uint32_t>(p[2]) << 8 | p[3];
    return ParseHeader(word, h);
}

// Whether b belongs to the same stream as a: version, layer, rate, channels and the
// free format all repeat.
bool SameStream(const Mp3Header& a, const Mp3Header& b) {
    return a.lsf == b.lsf && a.mpeg25 == b.mpeg25 && a.layer == b.layer && a.rateIndex == b.rateIndex &&
           a.channels == b.channels && (a.bitrateIndex == 0) == (b.bitrateIndex == 0);
}

// A free-format frame's size without padding: the distance from the header at pos to
// the next header of the same stream; 0 when none follows within the search window.
uint32_t MeasureFreeFormat(const Mp3Decoder* d, uint32_t pos, const Mp3Header& h) {
    const uint32_t first = pos + 4 + h.sideBytes;
    const uint32_t last = std::min(d->m_dataBytes, pos + MP3_SEARCH_BYTES);
    for (uint32_t next = first; next < last; ++next) {
        Mp3Header n;
        if (d->m_data[next] == 0xFF && HeaderAt(d, next, &n) && SameStream(h, n))
            return next - pos - h.padding;
    }
    return 0;
}

// Whether the frame at pos is followed by a header of the same stream where it ends (or
// by the end of the data or an ID3v1 tag): a sync word inside junk or main data rarely is.
bool Confirmed(const Mp3Decoder* d, uint32_t pos, const Mp3Header& h) {
    const uint32_t next = pos + h.frameBytes;
    if (next >= d->m_dataBytes)
        return next == d->m_dataBytes;
    // The last frame may be followed by an ID3v1 tag.
    if (d->m_dataBytes - next >= 3 && d->m_data[next] == 'T' && d->m_data[next + 1] == 'A' && d->m_data[next + 2] == 'G')
        return true;
    Mp3Header n;
    return HeaderAt(d, next, &n) && SameStream(h, n);
}

// Finds the next header from start, within MP3_SEARCH_BYTES bytes read; on success the
// header is in d->m_header and the returned position is just past it, else 0. A frame
// right at start continues the stream; one found after skipped bytes, and the first
// one, must be followed by another. A confirmed frame of another rate or channel count
// ends the stream: the caller's format is fixed.
uint32_t FindFrame(Mp3Decoder* d, uint32_t start) {
    if (d->m_ended)
        return 0;
    uint32_t word = 0;
    uint32_t pos = start;
    for (uint32_t read = 0; read < MP3_SEARCH_BYTES && pos < d->m_dataBytes; ++read) {
        word = (word << 8) | d->m_data[pos++];
        Mp3Header h;
        if (read < 3 || !ParseHeader(word, &h))
            continue;
        const uint32_t headerPos = pos - 4;
        if (d->m_haveFirst && (h.lsf != d->m_firstLsf || h.mpeg25 != d->m_firstMpeg25 || h.layer != d->m_firstLayer))
            continue;
        if (h.bitrateIndex == 0) {
            const bool known = d->m_haveFirst && d->m_freeBytes && h.rateIndex == d->m_firstRateIndex &&
                               h.channels == d->m_firstChannels;
            const uint32_t bytes = known ? d->m_freeBytes : MeasureFreeFormat(d, headerPos, h);
            if (!bytes)
                continue;
            SetFrameBytes(&h, bytes + h.padding);
        }
        const bool changes = d->m_haveFirst && (h.rateIndex != d->m_firstRateIndex || h.channels != d->m_firstChannels);
        if ((changes || !d->m_haveFirst || headerPos != start) && !Confirmed(d, headerPos, h))
            continue;
        if (changes) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Sound: MP3 stream changes from %u Hz, %u channels to %u Hz, %u channels at byte %u; it ends there",
                       SAMPLE_RATES[d->m_firstMpeg25 ? 2 : d->m_firstLsf][d->m_firstRateIndex], d->m_firstChannels,
                       h.sampleRate, h.channels, headerPos);
            d->m_ended = 1;
            return 0;
        }
        if (!d->m_haveFirst) {
            d->m_haveFirst = 1;
            d->m_firstLsf = h.lsf;
            d->m_firstMpeg25 = h.mpeg25;
            d->m_firstLayer = h.layer;
            d->m_firstRateIndex = h.rateIndex;
            d->m_firstChannels = h.channels;
        }
        if (h.bitrateIndex == 0)
            d->m_freeBytes = h.frameBytes - h.padding;
        d->m_header = h;
        return pos;
    }
    return 0;
}

// The bytes of the ID3v2 tags at the data's start (their stated sizes, with footers);
// 0 when there are none or a tag claims more than the data holds.
uint32_t Id3v2Bytes(const uint8_t* data, uint32_t bytes) {
    uint32_t pos = 0;
    while (bytes - pos >= 10 && data[pos] == 'I' && data[pos + 1] == 'D' && data[pos + 2] == '3') {
        const uint8_t* t = data + pos;
        if (t[3] == 0xFF || t[4] == 0xFF || ((t[6] | t[7] | t[8] | t[9]) & 0x80))
            break;
        const uint32_t size = static_cast<uint32_t>(t[6]) << 21 | static_cast<uint32_t>(t[7]) << 14 |
                              static_cast<uint32_t>(t[8]) << 7 | t[9];
        const uint32_t total = 10 + size + (t[5] & 0x10 ? 10 : 0);
        if (total > bytes - pos)
            break;
        pos += total;
    }
    return pos;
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
    const uint32_t first = FindFrame(d, data ? Id3v2Bytes(d->m_data, d->m_dataBytes) : 0);
    if (!first)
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
    // Decoding starts at the frame found, not at junk before it that a search from the
    // start, trusting a frame right where it begins, could take for one.
    d->m_searchPos = first - 4;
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
    // A frame whose main data begins before what the reservoir holds (the file was cut,
    // or a frame before it was lost) yields no PCM; the stream goes on with the next.
    uint32_t pcmBytes = 0;
    while (!pcmBytes) {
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
        pcmBytes = d->m_pcmWrite - d->m_pcmRead;
    }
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
