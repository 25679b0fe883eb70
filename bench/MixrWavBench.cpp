// The sound engine's WAV codec opening and reading whole in-memory files (MB of file
// per second), beside libsndfile opening the same bytes through its virtual I/O and
// reading them in the nearest sample type (16-bit as short, 24-bit as int, float as
// float). Ours hands the data out in the file's own sample format, so for 24-bit
// libsndfile also widens every sample. Before timing, ours must hand out exactly the
// samples libsndfile reads.
#include "BenchRatio.h"
#include "External/Src/Mixr/src/SoundCodecWav.h"
#include "External/Src/Mixr/src/SoundFileBackends.h"
#include "External/Src/Mixr/src/SoundMemory.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t FRAMES = 262144;
constexpr uint32_t PIECE = 16384;

// A stereo sine written by libsndfile into memory.
struct Memory {
    std::vector<uint8_t>& bytes;  // read in place, or written
    sf_count_t at = 0;
};

sf_count_t Length(void* user) { return static_cast<sf_count_t>(static_cast<Memory*>(user)->bytes.size()); }
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<Memory*>(user);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : static_cast<sf_count_t>(m->bytes.size());
    m->at = std::max<sf_count_t>(0, base + offset);
    return m->at;
}
sf_count_t Read(void* out, sf_count_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    sf_count_t n = std::min<sf_count_t>(count, static_cast<sf_count_t>(m->bytes.size()) - std::min<sf_count_t>(m->at, m->bytes.size()));
    if (n > 0)
        memcpy(out, m->bytes.data() + m->at, static_cast<size_t>(n));
    m->at += std::max<sf_count_t>(n, 0);
    return std::max<sf_count_t>(n, 0);
}
sf_count_t Write(const void* in, sf_count_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    if (m->bytes.size() < static_cast<size_t>(m->at + count))
        m->bytes.resize(static_cast<size_t>(m->at + count));
    memcpy(m->bytes.data() + m->at, in, static_cast<size_t>(count));
    m->at += count;
    return count;
}
sf_count_t Tell(void* user) { return static_cast<Memory*>(user)->at; }
SF_VIRTUAL_IO s_io = {Length, Seek, Read, Write, Tell};

std::vector<uint8_t> MakeFile(int subtype) {
    std::vector<uint8_t> out;
    Memory memory{out};
    SF_INFO info = {};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* file = sf_open_virtual(&s_io, SFM_WRITE, &info, &memory);
    BenchCheck(file != nullptr, "libsndfile writes the WAV fixture");
    std::vector<float> frames(FRAMES * 2);
    for (uint32_t i = 0; i < FRAMES; ++i) {
        frames[2 * i] = static_cast<float>(0.7 * std::sin(i * 0.013));
        frames[2 * i + 1] = static_cast<float>(0.7 * std::cos(i * 0.017));
    }
    sf_writef_float(file, frames.data(), FRAMES);
    sf_close(file);
    return out;
}

// Opens and reads the file whole; the bytes of sample data read (kept in all when given).
uint64_t OursOnce(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& buffer, std::vector<uint8_t>* all = nullptr) {
    SoundPluginFactory* factory = SoundPluginFactoryCreate();
    SoundCodec* codec = nullptr;
    SoundPluginCreateCodec(factory, SoundCodecWavDescription(), &codec);
    auto* file = SOUND_NEW(SoundFileMemory);
    file->m_data = bytes.data();
    file->m_fileSize = static_cast<uint32_t>(bytes.size());
    codec->m_file = file;
    codec->m_state.fileHandle = file;
    uint64_t total = 0;
    if (SoundFileOpen(file, nullptr, 0, false, nullptr) == SOUND_OK &&
        codec->m_description.open(&codec->m_state, 0, nullptr) == SOUND_OK) {
        for (;;) {
            uint32_t got = 0;
            SoundResult result = SoundCodecRead(codec, buffer.data(), PIECE, &got);
            total += got;
            if (all)
                all->insert(all->end(), buffer.begin(), buffer.begin() + got);
            if (result != SOUND_OK || got == 0)
                break;
        }
    }
    SoundCodecRelease(codec);
    SoundPluginFactoryRelease(factory);
    return total;
}

template <class T>
sf_count_t SndfileOnce(std::vector<uint8_t>& bytes, std::vector<T>& buffer, std::vector<T>* all = nullptr);

// Our samples, in the file's own format, against libsndfile's in its nearest type.
bool SameSamples(int subtype, std::vector<uint8_t>& file, const std::vector<uint8_t>& ours) {
    auto read = [&](auto sample) {
        using T = decltype(sample);
        std::vector<T> buffer(PIECE / sizeof(T)), all;
        SndfileOnce(file, buffer, &all);
        return all;
    };
    if (subtype == SF_FORMAT_PCM_16) {
        std::vector<short> ref = read(short{});
        return ours.size() == ref.size() * 2 && std::memcmp(ours.data(), ref.data(), ours.size()) == 0;
    }
    if (subtype == SF_FORMAT_FLOAT) {
        std::vector<float> ref = read(float{});
        return ours.size() == ref.size() * 4 && std::memcmp(ours.data(), ref.data(), ours.size()) == 0;
    }
    // 24-bit: libsndfile puts the sample in an int's top three bytes.
    std::vector<int> ref = read(int{});
    if (ours.size() != ref.size() * 3)
        return false;
    for (size_t i = 0; i < ref.size(); ++i) {
        const int32_t packed = static_cast<int32_t>(static_cast<uint32_t>(ours[3 * i]) << 8 |
                                                    static_cast<uint32_t>(ours[3 * i + 1]) << 16 |
                                                    static_cast<uint32_t>(ours[3 * i + 2]) << 24);
        if (packed != ref[i])
            return false;
    }
    return true;
}

void Ours(benchmark::State& state, int subtype, uint32_t sampleBytes) {
    std::vector<uint8_t> bytes = MakeFile(subtype);
    std::vector<uint8_t> buffer(PIECE);
    std::vector<uint8_t> all;
    BenchCheck(OursOnce(bytes, buffer, &all) == uint64_t{FRAMES} * 2 * sampleBytes, "the codec reads every sample");
    BenchCheck(SameSamples(subtype, bytes, all), "the codec's samples differ from libsndfile's");
    for (auto _ : state)
        benchmark::DoNotOptimize(OursOnce(bytes, buffer));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

template <class T>
sf_count_t ReadFrames(SNDFILE* file, T* out, sf_count_t frames);
template <>
sf_count_t ReadFrames(SNDFILE* file, short* out, sf_count_t frames) { return sf_readf_short(file, out, frames); }
template <>
sf_count_t ReadFrames(SNDFILE* file, int* out, sf_count_t frames) { return sf_readf_int(file, out, frames); }
template <>
sf_count_t ReadFrames(SNDFILE* file, float* out, sf_count_t frames) { return sf_readf_float(file, out, frames); }

template <class T>
sf_count_t SndfileOnce(std::vector<uint8_t>& bytes, std::vector<T>& buffer, std::vector<T>* all) {
    Memory memory{bytes};
    SF_INFO info = {};
    SNDFILE* file = sf_open_virtual(&s_io, SFM_READ, &info, &memory);
    if (!file)
        return 0;
    sf_count_t total = 0;
    for (sf_count_t got; (got = ReadFrames(file, buffer.data(), static_cast<sf_count_t>(buffer.size() / 2))) > 0;) {
        total += got;
        if (all)
            all->insert(all->end(), buffer.begin(), buffer.begin() + got * 2);
    }
    sf_close(file);
    return total;
}

template <class T>
void Sndfile(benchmark::State& state, int subtype) {
    std::vector<uint8_t> bytes = MakeFile(subtype);
    std::vector<T> buffer(PIECE / sizeof(T));
    BenchCheck(SndfileOnce(bytes, buffer) == FRAMES, "libsndfile reads every frame");
    for (auto _ : state)
        benchmark::DoNotOptimize(SndfileOnce(bytes, buffer));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

const bool s_registered = [] {
    BenchRegister("MixrWav/pcm16/ours", Ours, SF_FORMAT_PCM_16, 2u);
    BenchRegister("MixrWav/pcm16/libsndfile", Sndfile<short>, SF_FORMAT_PCM_16);
    BenchRegister("MixrWav/pcm24/ours", Ours, SF_FORMAT_PCM_24, 3u);
    BenchRegister("MixrWav/pcm24/libsndfile", Sndfile<int>, SF_FORMAT_PCM_24);
    BenchRegister("MixrWav/float/ours", Ours, SF_FORMAT_FLOAT, 4u);
    BenchRegister("MixrWav/float/libsndfile", Sndfile<float>, SF_FORMAT_FLOAT);
    BenchNote("MixrWav/pcm24", "libsndfile widens 24-bit samples to int; ours hands them out packed");
    // Where pcm16 and float stand after the file layer's reads stopped issuing a system
    // call per allocation and a locked instruction after each block copy.
    // The synchronous fill's start position is a release store now (it was a locked
    // exchange waiting for the caller's copy to drain): pcm16 0.81-0.88x -> 0.84-0.88x,
    // float 0.84-0.85x -> 0.89-0.92x side by side at load 4-5. The wait moved to the
    // fill's setting of its flag, which the file thread and the reader share.
    // Since then (profile at load 20): the copies 67 %, the block fill 7 % (half of it on the
    // instruction after its locked flag update, a quarter on the closing compare-exchange),
    // the buffered percent 5 % (waiting for its double division), the read loop 4 %, the
    // buffer check 2 %. Tried and not kept: plain flag updates when no fill semaphore exists
    // and the percent of a power-of-two buffer as a shift (exact in doubles): the fill fell to
    // 2 % and the percent to 3 %, but the copies grew to 70 % and the times did not move
    // (22.2/21.3/24.8 us against 26.6/21.6/25.8 us in three interleaved rounds): the wait is
    // for the copied bytes to drain, which then lands on the next copy's stores. Nor can the
    // block copy go straight to the destination: a read ending inside a block needs the whole
    // block read (the pattern the callbacks see) and keeps its rest for the next read, which
    // is the second copy of those bytes.
    const char* blocks = "ours reads through the file layer's 2 KiB block buffer: each 16 KiB read copies its first "
                         "and last blocks twice (1.125 times the bytes), whole blocks between go straight to the "
                         "caller; libsndfile copies once. The block pattern is what the file callbacks see, and "
                         "the rest of a block read for a read's end is the start of the next. Profile: the "
                         "copies 67 %, the block fill 7 % and the buffered percent 5 % (both waiting for the "
                         "copied bytes to drain), the read loop 4 %";
    BenchNote("MixrWav/pcm16", blocks);
    BenchNote("MixrWav/float", blocks);
    return true;
}();

}  // namespace
