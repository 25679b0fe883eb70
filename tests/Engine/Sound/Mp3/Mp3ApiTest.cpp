#include "Engine/Sound/Mp3/Mp3Api.h"

#include "Base/Rtl/Cpu.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Support/Mp3Oracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace Mp3ApiTest_cpp {

namespace {

constexpr uint32_t MAX_FRAME_BYTES = 4608;

struct Decoded {
    std::vector<int16_t> pcm;
    std::vector<uint32_t> frameBytes;  // PCM bytes of each decoded frame
    int last = 0;                      // the result that ended decoding
};

// Silence with bursts of high-passed noise five times a second: the encoder answers
// with short blocks whose low bands need no scale factors.
std::vector<int16_t> Bursts(uint32_t rate, uint32_t channels, double seconds) {
    std::vector<int16_t> pcm(static_cast<size_t>(rate * seconds) * channels);
    uint32_t noise = 7;
    int previous = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const int v = static_cast<int>(noise >> 20) - 2048;
        const size_t frame = i / channels;
        pcm[i] = frame % (rate / 5) < rate / 50 ? static_cast<int16_t>((v - previous) * 6) : 0;
        previous = v;
    }
    return pcm;
}

// ---- Layer III frames of a lame file (constant bit rate), to edit copies ----

bool IsLsf(const uint8_t* h) {
    return !(h[1] & 0x08);
}

uint32_t FrameLength(const uint8_t* h) {
    static constexpr uint32_t KBPS[2][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                             {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static constexpr uint32_t RATES[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    const uint32_t family = h[1] & 0x10 ? IsLsf(h) : 2;
    return (IsLsf(h) ? 72 : 144) * KBPS[IsLsf(h)][h[2] >> 4] * 1000 / RATES[family][(h[2] >> 2) & 3] +
           ((h[2] >> 1) & 1);
}

// The offsets of the frames, in order.
std::vector<size_t> FrameStarts(const std::vector<uint8_t>& mp3) {
    std::vector<size_t> starts;
    size_t pos = 0;
    while (pos + 4 <= mp3.size() && mp3[pos] == 0xFF && (mp3[pos + 1] & 0xE6) == 0xE2 &&
           (mp3[pos + 2] >> 4) != 0 && (mp3[pos + 2] >> 4) != 15 && ((mp3[pos + 2] >> 2) & 3) != 3) {
        const uint32_t length = FrameLength(&mp3[pos]);
        if (pos + length > mp3.size())
            break;
        starts.push_back(pos);
        pos += length;
    }
    return starts;
}

void ForEachFrame(std::vector<uint8_t>& mp3, const std::function<void(uint8_t*)>& edit) {
    for (size_t start : FrameStarts(mp3))
        edit(&mp3[start]);
}

uint32_t BitsAt(const uint8_t* p, uint32_t bit, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++bit)
        v = (v << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1);
    return v;
}

// Sets the intensity-stereo bit of every joint-stereo frame; returns how many.
int SetIntensity(std::vector<uint8_t>& mp3) {
    int count = 0;
    ForEachFrame(mp3, [&](uint8_t* h) {
        if (!IsLsf(h) && ((h[3] >> 6) & 3) == 1) {
            h[3] |= 0x10;
            ++count;
        }
    });
    return count;
}

void PutBitsAt(uint8_t* p, uint32_t bit, uint32_t n, uint32_t v) {
    for (uint32_t i = 0; i < n; ++i, ++bit) {
        const auto mask = static_cast<uint8_t>(0x80 >> (bit & 7));
        p[bit >> 3] = static_cast<uint8_t>(v >> (n - 1 - i) & 1 ? p[bit >> 3] | mask : p[bit >> 3] & ~mask);
    }
}

// The scale-factor bits of an MPEG-2 scalefac_compress value: the right channel's
// intensity scheme or the plain one, for long, short or mixed blocks (kind 0-2).
uint32_t LsfScalefacBits(uint32_t sfc, bool intensity, uint32_t kind) {
    static constexpr uint8_t BANDS[6][3][4] = {
        {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},     {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
        {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
        {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},   {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}}};
    uint32_t slen[4] = {};
    uint32_t table;
    if (!intensity) {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3, table = 0;
        } else if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5, slen[1] = (sfc >> 2) % 5, slen[2] = sfc & 3, table = 1;
        } else {
            sfc -= 500;
            slen[0] = sfc / 3, slen[1] = sfc % 3, table = 2;
        }
    } else {
        sfc >>= 1;
        if (sfc < 180) {
            slen[0] = sfc / 36, slen[1] = sfc % 36 / 6, slen[2] = sfc % 6, table = 3;
        } else if (sfc < 244) {
            sfc -= 180;
            slen[0] = (sfc & 63) >> 4, slen[1] = (sfc & 15) >> 2, slen[2] = sfc & 3, table = 4;
        } else {
            sfc -= 244;
            slen[0] = sfc / 3, slen[1] = sfc % 3, table = 5;
        }
    }
    uint32_t bits = 0;
    for (uint32_t p = 0; p < 4; ++p)
        bits += BANDS[table][kind][p] * slen[p];
    return bits;
}

// Sets the intensity-stereo bit of MPEG-2 joint-stereo frames whose right channel's
// scale factors can be read by the intensity scheme in as many bits: its
// scalefac_compress is changed to such a value (picked by a fixed sequence), so the
// main data reads alike. Returns how many frames.
int SetIntensityLsf(std::vector<uint8_t>& mp3) {
    int count = 0;
    uint32_t seed = 5;
    ForEachFrame(mp3, [&](uint8_t* h) {
        if (!IsLsf(h) || ((h[3] >> 6) & 3) != 1)
            return;
        uint8_t* side = h + (h[1] & 1 ? 4 : 6);
        const uint32_t right = 10 + 63;  // main_data_begin, private bits, the left channel
        const uint32_t sfc = BitsAt(side, right + 29, 9);
        const uint32_t kind =
            BitsAt(side, right + 38, 1) && BitsAt(side, right + 39, 2) == 2 ? 1 + BitsAt(side, right + 41, 1) : 0;
        const uint32_t bits = LsfScalefacBits(sfc, false, kind);
        std::vector<uint32_t> same;
        for (uint32_t c = 0; c < 512 && bits; ++c)
            if (LsfScalefacBits(c, true, kind) == bits)
                same.push_back(c);
        if (same.empty())
            return;
        seed = seed * 1664525u + 1013904223u;
        PutBitsAt(side, right + 29, 9, same[(seed >> 8) % same.size()]);
        h[3] |= 0x10;
        ++count;
    });
    return count;
}

// Marks short-block granules mixed where every channel's low scale factors take no bits
// (so the main data reads alike either way); returns how many granules.
int SetMixed(std::vector<uint8_t>& mp3) {
    int count = 0;
    ForEachFrame(mp3, [&](uint8_t* h) {
        if (IsLsf(h))
            return;
        const uint32_t channels = ((h[3] >> 6) & 3) == 3 ? 1 : 2;
        uint8_t* side = h + (h[1] & 1 ? 4 : 6);
        const uint32_t first = 9 + (channels == 1 ? 5 : 3) + 4 * channels;
        for (uint32_t gr = 0; gr < 2; ++gr) {
            bool all = true;
            for (uint32_t ch = 0; ch < channels; ++ch) {
                const uint32_t at = first + (gr * channels + ch) * 59;
                all = all && BitsAt(side, at + 33, 1) && BitsAt(side, at + 34, 2) == 2 && BitsAt(side, at + 29, 4) < 4;
            }
            if (!all)
                continue;
            for (uint32_t ch = 0; ch < channels; ++ch) {
                const uint32_t bit = first + (gr * channels + ch) * 59 + 36;
                side[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
            }
            ++count;
        }
    });
    return count;
}

LameOptions WithCrc(LameOptions options) {
    options.crc = true;
    return options;
}

LameOptions FreeFormat(LameOptions options) {
    options.freeFormat = true;
    return options;
}

// The main_data_begin field of the frame at h.
uint32_t MainDataBegin(const uint8_t* h) {
    const uint8_t* side = h + ((h[1] & 1) ? 4 : 6);
    return IsLsf(h) ? BitsAt(side, 0, 8) : BitsAt(side, 0, 9);
}

class Mp3ApiTest : public ::testing::Test {
protected:
    void SetUp() override { Mp3ApiStart(); }

    std::vector<uint8_t> Encode(const LameOptions& options, double seconds = 1.0) {
        std::vector<uint8_t> mp3 = LameEncode(LameTestSignal(options.rate, options.channels, seconds), options);
        EXPECT_FALSE(mp3.empty()) << "lame made no file";
        return mp3;
    }

    // Opens mp3 and decodes it frame by frame into room for one frame.
    Decoded DecodeAll(const std::vector<uint8_t>& mp3, SndWaveFormat* wfx = nullptr) {
        Decoded out;
        if (!Mp3ApiOpen(m_state.get(), mp3.data(), static_cast<uint32_t>(mp3.size()), wfx))
            return out;
        for (uint32_t calls = 0; calls < 100000; ++calls) {
            uint8_t buffer[MAX_FRAME_BYTES];
            uint8_t* dst = buffer;
            uint32_t room = sizeof(buffer);
            out.last = Mp3ApiDecode(m_state.get(), &dst, &room);
            if (out.last != MP3_DECODE_OK)
                break;
            EXPECT_EQ(static_cast<uint32_t>(dst - buffer), sizeof(buffer) - room);
            out.frameBytes.push_back(static_cast<uint32_t>(dst - buffer));
            const auto* samples = reinterpret_cast<const int16_t*>(buffer);
            out.pcm.insert(out.pcm.end(), samples, samples + (dst - buffer) / 2);
        }
        return out;
    }

    std::unique_ptr<Mp3State> m_state = std::make_unique<Mp3State>();
};

TEST_F(Mp3ApiTest, FrameBytesFollowTheRateAndChannels) {
    EXPECT_EQ(4608u, Mp3ApiFrameBytes(44100, 2, 2));
    EXPECT_EQ(1152u, Mp3ApiFrameBytes(22050, 1, 2));
    EXPECT_EQ(2304u, Mp3ApiFrameBytes(32000, 1, 2));
    EXPECT_EQ(2304u, Mp3ApiFrameBytes(31999, 2, 2));
    EXPECT_FATAL(Mp3ApiFrameBytes(44100, 3, 2), "channels==1 || channels==2");
    EXPECT_FATAL(Mp3ApiFrameBytes(44100, 2, 1), "bytesPerSample == 2");
}

TEST_F(Mp3ApiTest, CallsBeforeStartAndNullArgumentsAreFatal) {
    uint8_t buffer[MAX_FRAME_BYTES];
    uint8_t* dst = buffer;
    uint32_t room = sizeof(buffer);
    EXPECT_FATAL(Mp3ApiDecode(nullptr, &dst, &room), "mp");
    EXPECT_FATAL(Mp3ApiDecode(m_state.get(), nullptr, &room), "dstPtr");
    EXPECT_FATAL(Mp3ApiDecode(m_state.get(), &dst, nullptr), "dstBytes");
    Mp3ApiStop();
    const uint8_t data[4] = {};
    EXPECT_FATAL(Mp3ApiOpen(m_state.get(), data, sizeof(data), nullptr), "s_mp3Started");
    EXPECT_FATAL(Mp3ApiDecode(m_state.get(), &dst, &room), "s_mp3Started");
    Mp3ApiStart();
    Mp3ApiStart();  // a second start keeps the tables
    EXPECT_EQ(0, Mp3ApiOpen(m_state.get(), data, sizeof(data), nullptr));
}

struct MatchCase {
    const char* name;
    LameOptions options;
    uint32_t frameBytes;
    int (*edit)(std::vector<uint8_t>&);  // a copy with bits set, or none
    bool bursts;
};

// The same files through libmpg123 give the same PCM, frame for frame.
TEST_F(Mp3ApiTest, DecodesAsLibmpg123Does) {
    const MatchCase cases[] = {
        {"MPEG-1 44.1 kHz joint stereo", {44100, 2, 128, 'j'}, 4608, nullptr, false},
        {"MPEG-1 48 kHz stereo", {48000, 2, 320, 's'}, 4608, nullptr, false},
        {"MPEG-1 32 kHz mono", {32000, 1, 64, 'm'}, 2304, nullptr, false},
        {"MPEG-1 with CRC", WithCrc({44100, 2, 96, 'j'}), 4608, nullptr, false},
        {"MPEG-1 free format", FreeFormat({44100, 2, 200, 'j'}), 4608, nullptr, false},
        {"MPEG-2 free format mono", FreeFormat({22050, 1, 40, 'm'}), 1152, nullptr, false},
        {"MPEG-2 22.05 kHz mono", {22050, 1, 32, 'm'}, 1152, nullptr, false},
        {"MPEG-2 24 kHz joint stereo", {24000, 2, 64, 'j'}, 2304, nullptr, false},
        {"MPEG-2 16 kHz stereo", {16000, 2, 48, 's'}, 2304, nullptr, false},
        {"MPEG-2.5 8 kHz mono", {8000, 1, 8, 'm'}, 1152, nullptr, false},
        {"MPEG-2.5 12 kHz joint stereo", {12000, 2, 32, 'j'}, 2304, nullptr, false},
        {"MPEG-2.5 11.025 kHz bursts", {11025, 1, 16, 'm'}, 1152, nullptr, true},
        {"intensity stereo", {44100, 2, 128, 'j'}, 4608, SetIntensity, false},
        {"intensity stereo, short blocks", {44100, 2, 64, 'j'}, 4608, SetIntensity, true},
        {"MPEG-2 intensity stereo", {24000, 2, 32, 'j'}, 2304, SetIntensityLsf, false},
        {"MPEG-2.5 intensity stereo, short blocks", {8000, 2, 16, 'j'}, 2304, SetIntensityLsf, false},
        {"mixed blocks", {44100, 2, 64, 'j'}, 4608, SetMixed, true},
        {"mixed blocks with intensity stereo",
         {44100, 2, 32, 'j'},
         4608,
         [](std::vector<uint8_t>& mp3) { return std::min(SetMixed(mp3), SetIntensity(mp3)); },
         true},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LameOptions& o = c.options;
        std::vector<uint8_t> mp3 = c.bursts ? LameEncode(Bursts(o.rate, o.channels, 1.0), o) : Encode(o);
        ASSERT_FALSE(mp3.empty());
        if (c.edit) {
            ASSERT_GT(c.edit(mp3), 0) << "no frame to edit";
        }
        SndWaveFormat wfx{};
        const Decoded ours = DecodeAll(mp3, &wfx);
        EXPECT_EQ(SND_WAVE_FORMAT_PCM, wfx.formatTag);
        EXPECT_EQ(o.channels, wfx.channels);
        EXPECT_EQ(o.rate, wfx.samplesPerSec);
        EXPECT_EQ(o.rate * o.channels * 2, wfx.avgBytesPerSec);
        EXPECT_EQ(o.channels * 2, wfx.blockAlign);
        EXPECT_EQ(16, wfx.bitsPerSample);
        EXPECT_EQ(0, wfx.extraSize);
        EXPECT_EQ(MP3_DECODE_END, ours.last);
        ASSERT_FALSE(ours.frameBytes.empty());
        for (uint32_t bytes : ours.frameBytes)
            ASSERT_EQ(c.frameBytes, bytes);
        EXPECT_EQ(c.frameBytes, Mp3ApiFrameBytes(o.rate, o.channels, 2));
        uint32_t rate = 0, channels = 0;
        const std::vector<int16_t> reference = Mpg123Decode(mp3, &rate, &channels);
        EXPECT_EQ(o.rate, rate);
        EXPECT_EQ(o.channels, channels);
        ASSERT_EQ(reference.size(), ours.pcm.size());
        const PcmMatch match = PcmCompare(ours.pcm, reference);
        EXPECT_GE(match.snrDb, 80.0);
        EXPECT_LE(match.peakDiff, 4u);
        if (o.freeFormat) {
            EXPECT_EQ(0, mp3[2] >> 4) << "not free format";
            EXPECT_GT(ours.frameBytes.size(), 30u);
        }
    }
}

// The vector kernels (AVX2, SSE) and the plain ones give the same samples, to the bit.
TEST_F(Mp3ApiTest, VectorAndPlainKernelsAgree) {
    const uint32_t saved = CpuLimitFeatures(~0u);
    const std::vector<uint8_t> mp3 = Encode({44100, 2, 192, 'j'});
    auto decodeWith = [&](uint32_t mask) {
        Mp3ApiStop();
        CpuLimitFeatures(mask);
        Mp3ApiStart();
        const Decoded decoded = DecodeAll(mp3);
        CpuLimitFeatures(~0u);
        return decoded;
    };
    const Decoded plain = decodeWith(~static_cast<uint32_t>(CPU_SSE | CPU_AVX2));
    const Decoded sse = decodeWith(~static_cast<uint32_t>(CPU_AVX2));
    const Decoded all = decodeWith(~0u);
    CpuLimitFeatures(saved);
    Mp3ApiStop();
    Mp3ApiStart();
    ASSERT_FALSE(plain.pcm.empty());
    EXPECT_EQ(sse.pcm, plain.pcm);
    EXPECT_EQ(all.pcm, plain.pcm);
}

// The first frame is searched for in the first 4096 bytes only.
TEST_F(Mp3ApiTest, OpensWhenTheFirstFrameStartsWithinTheSearchWindow) {
    const std::vector<uint8_t> mp3 = Encode({44100, 2, 128, 'j'}, 0.3);
    const Decoded plain = DecodeAll(mp3);
    const struct {
        size_t prefix;
        bool opens;
    } cases[] = {{11, true}, {4092, true}, {4093, false}, {5000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        std::vector<uint8_t> data(c.prefix, 'A');
        std::memcpy(data.data(), "AMP", 3);
        data.insert(data.end(), mp3.begin(), mp3.end());
        SndWaveFormat wfx{};
        EXPECT_EQ(c.opens ? 1 : 0, Mp3ApiOpen(m_state.get(), data.data(), static_cast<uint32_t>(data.size()), &wfx));
        if (c.opens) {
            EXPECT_EQ(plain.pcm, DecodeAll(data).pcm);
        }
    }
    EXPECT_EQ(0, Mp3ApiOpen(m_state.get(), nullptr, 0, nullptr));
}

// The CRC is skipped, not checked.
TEST_F(Mp3ApiTest, WrongCrcDecodesLikeTheRightOne) {
    std::vector<uint8_t> mp3 = Encode(WithCrc({44100, 2, 128, 'j'}), 0.5);
    ASSERT_EQ(0, mp3[1] & 1) << "lame made no CRC";
    const Decoded right = DecodeAll(mp3);
    int frames = 0;
    ForEachFrame(mp3, [&](uint8_t* h) {
        h[4] ^= 0x5A;
        h[5] ^= 0xA5;
        ++frames;
    });
    ASSERT_GT(frames, 10);
    const Decoded wrong = DecodeAll(mp3);
    ASSERT_EQ(right.frameBytes.size(), static_cast<size_t>(frames));
    EXPECT_EQ(right.pcm, wrong.pcm);
}

// Too little room refuses the frame and copies nothing; the next call gives the next frame.
TEST_F(Mp3ApiTest, TooLittleRoomSkipsToTheNextFrame) {
    const std::vector<uint8_t> mp3 = Encode({44100, 2, 128, 'j'}, 0.3);
    const Decoded all = DecodeAll(mp3);
    ASSERT_GE(all.frameBytes.size(), 3u);
    ASSERT_EQ(1, Mp3ApiOpen(m_state.get(), mp3.data(), static_cast<uint32_t>(mp3.size()), nullptr));
    std::vector<uint8_t> buffer(MAX_FRAME_BYTES, 0x55);
    uint8_t* dst = buffer.data();
    uint32_t room = 4000;
    EXPECT_EQ(MP3_DECODE_TOO_SMALL, Mp3ApiDecode(m_state.get(), &dst, &room));
    EXPECT_EQ(buffer.data(), dst);
    EXPECT_EQ(4000u, room);
    EXPECT_EQ(std::vector<uint8_t>(MAX_FRAME_BYTES, 0x55), buffer);
    room = MAX_FRAME_BYTES;
    ASSERT_EQ(MP3_DECODE_OK, Mp3ApiDecode(m_state.get(), &dst, &room));
    EXPECT_EQ(0, std::memcmp(buffer.data(), all.pcm.data() + MAX_FRAME_BYTES / 2, MAX_FRAME_BYTES));
}

// Opening again after the last frame starts over from the first.
TEST_F(Mp3ApiTest, ReopeningRestartsFromTheFirstFrame) {
    const std::vector<uint8_t> mp3 = Encode({22050, 1, 32, 'm'}, 0.3);
    const Decoded first = DecodeAll(mp3);
    ASSERT_EQ(MP3_DECODE_END, first.last);
    uint8_t buffer[MAX_FRAME_BYTES];
    uint8_t* dst = buffer;
    uint32_t room = sizeof(buffer);
    EXPECT_EQ(MP3_DECODE_END, Mp3ApiDecode(m_state.get(), &dst, &room));
    ASSERT_EQ(1, Mp3ApiOpen(m_state.get(), mp3.data(), static_cast<uint32_t>(mp3.size()), nullptr));
    ASSERT_EQ(MP3_DECODE_OK, Mp3ApiDecode(m_state.get(), &dst, &room));
    ASSERT_EQ(1152u, sizeof(buffer) - room);
    EXPECT_EQ(0, std::memcmp(buffer, first.pcm.data(), 1152));
}

// Damaged files decode to their end without a fault; what comes before the damage is
// the undamaged PCM, and a gap of more than 4096 bytes without a frame ends the stream.
TEST_F(Mp3ApiTest, DamagedFilesDecodeToTheirEnd) {
    const std::vector<uint8_t> mp3 = Encode({44100, 2, 128, 'j'});
    const Decoded whole = DecodeAll(mp3);
    const std::vector<size_t> starts = FrameStarts(mp3);
    ASSERT_EQ(whole.frameBytes.size(), starts.size());
    const size_t k = starts.size() / 2;
    const size_t middle = starts[k];
    uint32_t seed = 12345;
    auto junk = [&](size_t bytes, uint8_t mask) {
        std::vector<uint8_t> out(bytes);
        for (uint8_t& b : out) {
            seed = seed * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(seed >> 24) & mask;
        }
        return out;
    };
    struct Damage {
        const char* name;
        std::vector<uint8_t> data;
        size_t intactFrames;  // frames that must equal the undamaged ones
        int framesAfter;      // -1: none may follow them, 1: some must, 0: either
    };
    std::vector<Damage> damages;
    damages.push_back({"cut inside a frame", std::vector<uint8_t>(mp3.begin(), mp3.begin() + middle + 100),
                       k, 0});
    damages.push_back({"cut after a header", std::vector<uint8_t>(mp3.begin(), mp3.begin() + middle + 3),
                       k, 0});
    std::vector<uint8_t> overwritten = mp3;
    const std::vector<uint8_t> noise = junk(3000, 0xFF);
    std::copy(noise.begin(), noise.end(), overwritten.begin() + static_cast<ptrdiff_t>(middle));
    damages.push_back({"junk over the middle", overwritten, k, 0});
    std::vector<uint8_t> shortGap = mp3;
    const std::vector<uint8_t> gap3000 = junk(3000, 0x7F);
    shortGap.insert(shortGap.begin() + static_cast<ptrdiff_t>(middle), gap3000.begin(), gap3000.end());
    damages.push_back({"3000 bytes of junk between frames", shortGap, k, 1});
    std::vector<uint8_t> longGap = mp3;
    const std::vector<uint8_t> gap5000 = junk(5000, 0x7F);
    longGap.insert(longGap.begin() + static_cast<ptrdiff_t>(middle), gap5000.begin(), gap5000.end());
    damages.push_back({"5000 bytes of junk between frames", longGap, k, -1});
    damages.push_back({"junk only", junk(20000, 0xFF), 0, 0});
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        const Decoded got = DecodeAll(d.data);
        EXPECT_NE(MP3_DECODE_OK, got.last);
        const size_t intact = d.intactFrames * MAX_FRAME_BYTES / 2;
        ASSERT_GE(got.pcm.size(), intact);
        EXPECT_TRUE(std::equal(whole.pcm.begin(), whole.pcm.begin() + static_cast<ptrdiff_t>(intact), got.pcm.begin()));
        if (d.framesAfter < 0) {
            EXPECT_EQ(d.intactFrames, got.frameBytes.size());
        }
        if (d.framesAfter > 0) {
            EXPECT_GT(got.frameBytes.size(), d.intactFrames);
        }
    }
}

// An ID3v2 tag is skipped by its stated size, however large, and whatever it holds.
TEST_F(Mp3ApiTest, Id3v2TagsAreSkippedWhole) {
    const std::vector<uint8_t> mp3 = Encode({44100, 2, 128, 'j'}, 0.3);
    const Decoded plain = DecodeAll(mp3);
    ASSERT_FALSE(plain.pcm.empty());
    // A tag body like cover art: bytes that hold MPEG sync words of another stream.
    auto tag = [](uint32_t body, uint8_t flags) {
        std::vector<uint8_t> t = {'I', 'D', '3', 3, 0, flags, static_cast<uint8_t>(body >> 21 & 0x7F),
                                  static_cast<uint8_t>(body >> 14 & 0x7F), static_cast<uint8_t>(body >> 7 & 0x7F),
                                  static_cast<uint8_t>(body & 0x7F)};
        for (uint32_t i = 0; i < body + (flags & 0x10 ? 10 : 0); ++i) {
            static constexpr uint8_t ART[] = {0xFF, 0xFB, 0x94, 0x64, 0x12, 0xFF, 0xF3};
            t.push_back(ART[i % sizeof(ART)]);
        }
        return t;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> prefix;
    } cases[] = {
        {"small tag", tag(200, 0)},
        {"tag with cover art", tag(60000, 0)},
        {"tag with a footer", tag(9000, 0x10)},
        {"two tags", [&] {
             std::vector<uint8_t> two = tag(5000, 0);
             const std::vector<uint8_t> second = tag(7000, 0);
             two.insert(two.end(), second.begin(), second.end());
             return two;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = c.prefix;
        data.insert(data.end(), mp3.begin(), mp3.end());
        SndWaveFormat wfx{};
        const Decoded got = DecodeAll(data, &wfx);
        EXPECT_EQ(44100u, wfx.samplesPerSec);
        EXPECT_EQ(2, wfx.channels);
        EXPECT_EQ(plain.pcm, got.pcm);
        // Reopening rewinds to the first frame after the tag.
        const Decoded again = DecodeAll(data);
        EXPECT_EQ(plain.pcm, again.pcm);
    }
    // A tag that claims more than the file holds is no tag: nothing opens from inside it.
    std::vector<uint8_t> lying = tag(100, 0);
    lying[6] = 0x7F;
    EXPECT_EQ(0, Mp3ApiOpen(m_state.get(), lying.data(), static_cast<uint32_t>(lying.size()), nullptr));
}

// Junk before the first frame may hold sync words and whole headers of another stream;
// the first frame is the one another frame follows.
TEST_F(Mp3ApiTest, JunkWithSyncWordsBeforeTheFirstFrameIsSkipped) {
    const std::vector<uint8_t> mp3 = Encode({44100, 2, 128, 'j'}, 0.3);
    const Decoded plain = DecodeAll(mp3);
    const struct {
        const char* name;
        std::vector<uint8_t> junk;
    } cases[] = {
        {"a 48 kHz header", {0x00, 0xFF, 0xFB, 0x94, 0x64, 0x01, 0x02}},
        {"a header of the same stream", {0xFF, 0xFB, 0x90, 0x64, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"a mono MPEG-2 header and padding", {0xFF, 0xF3, 0x40, 0xC0, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data;
        for (int i = 0; i < 40; ++i)
            data.insert(data.end(), c.junk.begin(), c.junk.end());
        data.insert(data.end(), mp3.begin(), mp3.end());
        SndWaveFormat wfx{};
        const Decoded got = DecodeAll(data, &wfx);
        EXPECT_EQ(44100u, wfx.samplesPerSec);
        EXPECT_EQ(2, wfx.channels);
        EXPECT_EQ(plain.frameBytes.size(), got.frameBytes.size());
        EXPECT_TRUE(plain.pcm == got.pcm);
    }
}

// A file cut anywhere, even where the first whole frame needs main data from before the
// cut, plays from the first frame that can be decoded to the end, as libmpg123 plays it.
TEST_F(Mp3ApiTest, FileCutAtItsStartPlaysToTheEnd) {
    const std::vector<uint8_t> mp3 = Encode({44100, 2, 128, 'j'}, 2.0);
    const std::vector<size_t> starts = FrameStarts(mp3);
    ASSERT_GT(starts.size(), 60u);
    size_t cutFrame = 20;
    while (cutFrame < starts.size() && MainDataBegin(&mp3[starts[cutFrame]]) == 0)
        ++cutFrame;
    ASSERT_LT(cutFrame, starts.size()) << "no frame takes main data from the reservoir";
    const size_t cuts[] = {starts[cutFrame], starts[cutFrame] + 1, starts[cutFrame] - 50};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> data(mp3.begin() + static_cast<ptrdiff_t>(cut), mp3.end());
        const Decoded ours = DecodeAll(data);
        const std::vector<int16_t> reference = Mpg123Decode(data);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(MP3_DECODE_END, ours.last);
        // At most the frames that lack their main data are missing.
        EXPECT_GE(ours.pcm.size() + 2 * MAX_FRAME_BYTES / 2, reference.size());
        ASSERT_LE(ours.pcm.size(), reference.size());
        // The frames that follow them are libmpg123's, to the last sample.
        const size_t compare = ours.pcm.size() - MAX_FRAME_BYTES;
        const std::vector<int16_t> oursTail(ours.pcm.end() - static_cast<ptrdiff_t>(compare), ours.pcm.end());
        const std::vector<int16_t> refTail(reference.end() - static_cast<ptrdiff_t>(compare), reference.end());
        const PcmMatch match = PcmCompare(oursTail, refTail);
        EXPECT_GE(match.snrDb, 80.0);
        EXPECT_LE(match.peakDiff, 4u);
    }
}

// A frame whose main data begins before the file's first is skipped; the rest plays.
TEST_F(Mp3ApiTest, FrameWithoutItsMainDataIsSkipped) {
    std::vector<uint8_t> mp3 = Encode({44100, 2, 128, 'j'}, 1.0);
    const Decoded whole = DecodeAll(mp3);
    const std::vector<size_t> starts = FrameStarts(mp3);
    ASSERT_GT(starts.size(), 20u);
    // The second frame's main data begins before the first frame's.
    PutBitsAt(&mp3[starts[1] + 4], 0, 9, 511);
    const Decoded got = DecodeAll(mp3);
    EXPECT_EQ(MP3_DECODE_END, got.last);
    EXPECT_EQ(whole.frameBytes.size() - 1, got.frameBytes.size());
}

// The caller's format is fixed by the first frame: a stream that changes its rate or
// channel count ends cleanly where it does, and says so once.
TEST_F(Mp3ApiTest, ChangeOfRateOrChannelsEndsTheStream) {
    const struct {
        const char* name;
        LameOptions first;
        LameOptions second;
        const char* log;
    } cases[] = {
        {"44.1 to 48 kHz", {44100, 2, 128, 'j'}, {48000, 2, 128, 'j'},
         "Sound: MP3 stream changes from 44100 Hz, 2 channels to 48000 Hz, 2 channels at byte "},
        {"stereo to mono", {22050, 2, 64, 'j'}, {22050, 1, 32, 'm'},
         "Sound: MP3 stream changes from 22050 Hz, 2 channels to 22050 Hz, 1 channels at byte "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = Encode(c.first, 0.5);
        const Decoded first = DecodeAll(data);
        const size_t firstBytes = data.size();
        const std::vector<uint8_t> second = Encode(c.second, 0.5);
        data.insert(data.end(), second.begin(), second.end());
        CLogCapture log;
        const Decoded got = DecodeAll(data);
        EXPECT_EQ(MP3_DECODE_END, got.last);
        EXPECT_EQ(first.pcm, got.pcm);
        uint8_t buffer[MAX_FRAME_BYTES];
        uint8_t* dst = buffer;
        uint32_t room = sizeof(buffer);
        EXPECT_EQ(MP3_DECODE_END, Mp3ApiDecode(m_state.get(), &dst, &room));
        const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(std::string(c.log) + std::to_string(firstBytes) + "; it ends there", lines[0]);
    }
}

}  // namespace

}  // namespace Mp3ApiTest_cpp
