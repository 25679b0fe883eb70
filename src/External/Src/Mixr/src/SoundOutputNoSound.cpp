/*
 * Supplies the callback tables for three outputs that never touch a sound device. The real-time
 * one only offers a ring in memory and a clock-derived position, and the polled mixer thread does
 * the rest. The other two own a single buffer and pull the mix themselves in update. The callbacks
 * keep no globals: each finds its fields through the state's pluginData, which init must fill
 * before the others run and close releases. For the writer, start creates the temporary file, each
 * update appends one buffer, and stop completes the header and gives the file its final name.
 */
#include "External/Src/Mixr/src/SoundOutputNoSound.h"

#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundString.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Str.h"

#include <cstring>
#include <iterator>

namespace {

constexpr uint32_t CAPS_FORMATS = 0xFC;  // multichannel and every sample format
constexpr uint32_t WAV_FORMAT_PCM = 1;
constexpr uint32_t WAV_FORMAT_FLOAT = 3;
constexpr uint32_t WAV_FORMAT_EXTENSIBLE = 0xFFFE;
constexpr uint8_t FLOAT_SUBFORMAT[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr char DEFAULT_FILE_NAME[] = "mixroutput.wav";
constexpr char16_t TEMP_SUFFIX[] = u".part";

// The plug-in's fields follow the output object (the description's size says how many).
constexpr uint32_t AreaOffset(uint32_t objectBytes) {
    // Rounds up to the next multiple of 16, so the fields start aligned: 200 gives 208, and 208
    // stays 208.
    return (objectBytes + 15u) & ~15u;
}

// The cast is unchecked: T must be the data struct whose size went into the description this state
// belongs to.
template <class T>
T* Data(SoundOutputState* state) {
    return static_cast<T*>(state->pluginData);
}

SoundSystem* SystemOf(SoundOutputState* state) {
    return state->output ? state->output->m_system : nullptr;
}

SoundResult DriverCount(SoundOutputState*, int32_t* count) {
    *count = 1;
    return SOUND_OK;
}

SoundResult CopyName(const char* text, char* name, int32_t capacity) {
    if (name && capacity > 0) {
        SoundStrCopyN(name, text, static_cast<uint32_t>(capacity));
        // The last byte is forced to zero, so a name cut to the capacity still ends. A null name
        // or a capacity of 0 writes nothing and still succeeds.
        name[capacity - 1] = 0;
    }
    return SOUND_OK;
}

SoundResult SilentDriverName(SoundOutputState*, int32_t, char* name, int32_t capacity) {
    return CopyName("NoSound Driver", name, capacity);
}

SoundResult WriterDriverName(SoundOutputState*, int32_t, char* name, int32_t capacity) {
    return CopyName(DEFAULT_FILE_NAME, name, capacity);
}

// The bits are added to what caps already holds, so the caller has to initialise it.
SoundResult DriverCaps(SoundOutputState*, int32_t, uint32_t* caps) {
    *caps |= CAPS_FORMATS;
    return SOUND_OK;
}

// ---- Real time -------------------------------------------------------------------------

SoundResult NoSoundInit(SoundOutputState* state, int32_t, uint32_t, int32_t*, int32_t channels, int32_t* format,
                        int32_t bufferLength, int32_t bufferCount, void*) {
    auto* d = Data<SoundNoSoundData>(state);
    // The ring holds all blocks at once: 4 blocks of 1024 frames in 16-bit stereo make 4096
    // frames, or 16384 bytes.
    SoundResult result = SoundSamplesToBytes(static_cast<uint32_t>(bufferLength) * static_cast<uint32_t>(bufferCount),
                                             &d->ringBytes, static_cast<uint32_t>(channels), *format);
    if (result != SOUND_OK)
        return result;
    d->ring = static_cast<uint8_t*>(SOUND_ALLOC_ZERO(d->ringBytes));
    return d->ring ? SOUND_OK : SOUND_ERR_MEMORY;
}

SoundResult NoSoundClose(SoundOutputState* state) {
    auto* d = Data<SoundNoSoundData>(state);
    if (d->ring)
        SOUND_FREE(d->ring);
    // Cleared so that a second close finds nothing to free.
    d->ring = nullptr;
    return SOUND_OK;
}

// The position is the number of frames a device would have played since the clock's zero: at 48000
// Hz, 2500 ms gives 120000. It runs on without regard to the ring's length. The product is taken
// in 64 bits because at that rate it passes 32 bits after about 90 seconds; the quotient is then
// cut to 32 bits and wraps. Without a system the rate stays 0, and so does the position.
SoundResult NoSoundGetPosition(SoundOutputState* state, uint32_t* samples) {
    SoundSystem* s = SystemOf(state);
    int32_t rate = 0;
    if (s)
        SoundSystemGetSoftwareFormat(s, &rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    uint32_t now = 0;
    SoundTimeGetMs(&now);
    *samples = static_cast<uint32_t>(static_cast<uint64_t>(rate) * now / 1000u);
    return SOUND_OK;
}

SoundResult NoSoundLock(SoundOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                        uint32_t* len1, uint32_t* len2) {
    auto* d = Data<SoundNoSoundData>(state);
    // An empty ring is refused first, since the remainder below would divide by zero. That
    // remainder keeps the offset below ringBytes, as SoundRingLock requires.
    if (!d->ringBytes)
        return SOUND_ERR_INVALID_PARAM;
    SoundRingLock(d->ring, d->ringBytes, offset % d->ringBytes, length, ptr1, ptr2, len1, len2);
    return SOUND_OK;
}

// ---- Non real time -----------------------------------------------------------------------

SoundResult NrtInit(SoundOutputState* state, int32_t, uint32_t, int32_t*, int32_t, int32_t*, int32_t bufferLength,
                    int32_t, void*) {
    auto* d = Data<SoundNoSoundNrtData>(state);
    int32_t format = 0, channels = 0;
    // The size comes from the system's software format and not from the arguments, because the
    // mixer delivers its frames in that format. A buffer sized any other way could be too small
    // for bufferSamples frames.
    SoundSystemGetSoftwareFormat(SystemOf(state), nullptr, &format, &channels, nullptr, nullptr, nullptr);
    d->bufferSamples = static_cast<uint32_t>(bufferLength);
    uint32_t bytes = 0;
    SoundResult result = SoundSamplesToBytes(d->bufferSamples, &bytes, static_cast<uint32_t>(channels), format);
    if (result != SOUND_OK)
        return result;
    d->buffer = SOUND_ALLOC_ZERO(bytes);
    return d->buffer ? SOUND_OK : SOUND_ERR_MEMORY;
}

SoundResult NrtClose(SoundOutputState* state) {
    auto* d = Data<SoundNoSoundNrtData>(state);
    if (d->buffer)
        SOUND_FREE(d->buffer);
    d->buffer = nullptr;
    return SOUND_OK;
}

SoundResult NrtUpdate(SoundOutputState* state) {
    auto* d = Data<SoundNoSoundNrtData>(state);
    // The mix is thrown away, and so is a failure to make it (no mixer to pull).
    state->readFromMixer(state, d->buffer, d->bufferSamples);
    return SOUND_OK;
}

// ---- WAV writer ----------------------------------------------------------------------------

void PutLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Both pointers end up null, so this may run at each start and again at close.
void FreePaths(SoundWavWriterData* d) {
    if (d->tempPath)
        SOUND_FREE(d->tempPath);
    if (d->finalPath)
        SOUND_FREE(d->finalPath);
    d->tempPath = d->finalPath = nullptr;
}

// The final and temporary paths of the file: the given name as it stands, or the
// default name in the per-user data folder.
bool MakePaths(SoundWavWriterData* d) {
    // A stop leaves its paths allocated, so a restart releases them here. If a step below fails,
    // whatever was allocated stays in d until the next start or close frees it.
    FreePaths(d);
    d->finalPath = static_cast<char16_t*>(SOUND_ALLOC_ZERO(sizeof(char16_t) * MAX_PATH));
    d->tempPath = static_cast<char16_t*>(SOUND_ALLOC_ZERO(sizeof(char16_t) * MAX_PATH));
    if (!d->finalPath || !d->tempPath)
        return false;
    if (d->fileName[0]) {
        if (!StrFromUtf8(d->finalPath, d->fileName, MAX_PATH))
            return false;
    } else {
        char16_t folder[MAX_PATH];
        char16_t name[MAX_PATH];
        if (!OsGetPersonalFolder(MAX_PATH, folder) || !StrFromUtf8(name, DEFAULT_FILE_NAME, MAX_PATH))
            return false;
        PathCombine(d->finalPath, folder, name, MAX_PATH);
    }
    const uint32_t length = StrLen(d->finalPath);
    // The count includes the terminating zero: 5 characters plus 1 is 6. The final path may
    // therefore have at most MAX_PATH - 6 characters, and the second memcpy below also ends the
    // temporary path.
    const uint32_t suffix = static_cast<uint32_t>(std::size(TEMP_SUFFIX));
    if (length == 0 || length + suffix > MAX_PATH)
        return false;
    memcpy(d->tempPath, d->finalPath, sizeof(char16_t) * length);
    memcpy(d->tempPath + length, TEMP_SUFFIX, sizeof(TEMP_SUFFIX));
    return true;
}

// Runs twice per file: at start with a data size of 0, which leaves the stream right where the
// samples begin, and at stop with the final size. The rewind matters for the second run, when the
// stream stands behind the last sample.
SoundResult WriteHeader(SoundWavWriterData* d) {
    if (!d->file)
        return SOUND_ERR_INVALID_PARAM;
    uint8_t header[SOUND_WAV_HEADER_BYTES];
    SoundWavWriterMakeHeader(header, d->format, d->channels, d->rate, d->bits, d->dataBytes);
    if (std::fseek(d->file, 0, SEEK_SET) != 0)
        return SOUND_ERR_FILE_BAD;
    // RIFF header, "WAVE", the fmt chunk header, the format record, the data chunk header.
    const size_t parts[] = {8, 4, 8, 40, 8};
    // The parts add up to 68, the size of the header array; a change to one of them must keep that
    // sum.
    size_t at = 0;
    for (size_t part : parts) {
        if (std::fwrite(header + at, 1, part, d->file) != part)
            return SOUND_ERR_FILE_BAD;
        at += part;
    }
    return SOUND_OK;
}

// Prepares the buffer and remembers the file name but opens no file; that waits for start. extra,
// when given, is the file name as UTF-8 text.
SoundResult WriterInit(SoundOutputState* state, int32_t, uint32_t, int32_t*, int32_t, int32_t*, int32_t bufferLength,
                       int32_t, void* extra) {
    auto* d = Data<SoundWavWriterData>(state);
    SoundResult result = SoundSystemGetSoftwareFormat(SystemOf(state), &d->rate, &d->format, &d->channels, nullptr,
                                                      nullptr, &d->bits);
    if (result != SOUND_OK)
        return result;
    d->bufferSamples = static_cast<uint32_t>(bufferLength);
    if ((result = SoundSamplesToBytes(d->bufferSamples, &d->bufferBytes, static_cast<uint32_t>(d->channels),
                                      d->format)) != SOUND_OK)
        return result;
    d->buffer = SOUND_ALLOC_ZERO(d->bufferBytes);
    if (!d->buffer)
        return SOUND_ERR_MEMORY;
    // The array is zeroed and the copy limited to 255 bytes, so the name always ends. Without
    // extra the name stays empty, which makes MakePaths choose the default.
    memset(d->fileName, 0, sizeof(d->fileName));
    if (extra)
        SoundStrCopyN(d->fileName, static_cast<const char*>(extra), sizeof(d->fileName) - 1);
    d->dataBytes = 0;
    return SOUND_OK;
}

SoundResult WriterClose(SoundOutputState* state) {
    auto* d = Data<SoundWavWriterData>(state);
    if (d->file) {
        // Closed without a stop: the partial file never takes the real name.
        std::fclose(d->file);
        d->file = nullptr;
        OsDeleteFile(d->tempPath);
    }
    // Comes after the deletion above, which still needs tempPath.
    FreePaths(d);
    if (d->buffer)
        SOUND_FREE(d->buffer);
    d->buffer = nullptr;
    return SOUND_OK;
}

SoundResult WriterStart(SoundOutputState* state) {
    auto* d = Data<SoundWavWriterData>(state);
    // A start while a file is open changes nothing; the recording goes on in the same file.
    if (d->file)
        return SOUND_OK;
    // The paths must exist before the stream is created. A failure of either gives the same error.
    if (!MakePaths(d) || !(d->file = OsCreateStream(d->tempPath)))
        return SOUND_ERR_FILE_NOT_FOUND;
    // Each start begins a new file, so the count of an earlier recording must not carry over into
    // its header.
    d->dataBytes = 0;
    return WriteHeader(d);
}

// The mix is pulled before the file is looked at, so the mixer advances by one buffer per update
// even when no file is open. Reaching the size limit is no error either: updates keep succeeding
// and the file stops growing.
SoundResult WriterUpdate(SoundOutputState* state) {
    auto* d = Data<SoundWavWriterData>(state);
    // A failed mix skips this buffer's write.
    if (state->readFromMixer(state, d->buffer, d->bufferSamples) != SOUND_OK || !d->file)
        return SOUND_OK;
    // The RIFF size field (data + 60) must stay within 32 bits: the data ends there.
    if (static_cast<uint64_t>(d->dataBytes) + d->bufferBytes + (SOUND_WAV_HEADER_BYTES - 8) > 0xFFFFFFFFull)
        return SOUND_OK;
    if (std::fwrite(d->buffer, 1, d->bufferBytes, d->file) != d->bufferBytes)
        return SOUND_ERR_FILE_BAD;
    // Counts whole buffers only after they are written; the header made at stop relies on this
    // number.
    d->dataBytes += d->bufferBytes;
    return SOUND_OK;
}

// Completes the header, flushes, closes and only then renames. The first error is kept while the
// later steps still run, so the stream is closed in any case. Without an open file the call is
// refused.
SoundResult WriterStop(SoundOutputState* state) {
    auto* d = Data<SoundWavWriterData>(state);
    if (!d->file)
        return SOUND_ERR_INVALID_PARAM;
    SoundResult result = WriteHeader(d);
    if (std::fflush(d->file) != 0 && result == SOUND_OK)
        result = SOUND_ERR_FILE_BAD;
    if (std::fclose(d->file) != 0 && result == SOUND_OK)
        result = SOUND_ERR_FILE_BAD;
    // Cleared before the result is judged, so a later close does not close the stream again.
    d->file = nullptr;
    if (result != SOUND_OK) {
        // A file that could not be completed is removed, and a file already under the final name
        // stays untouched.
        OsDeleteFile(d->tempPath);
        return result;
    }
    return OsMoveFileReplacing(d->tempPath, d->finalPath) ? SOUND_OK : SOUND_ERR_FILE_BAD;
}

// Hands out the C stream itself, which the output still owns. It is null before start and after
// stop.
SoundResult WriterGetHandle(SoundOutputState* state, void** handle) {
    *handle = Data<SoundWavWriterData>(state)->file;
    return SOUND_OK;
}

// Fills in what the three descriptions share; each getter then sets its own callbacks over it. The
// size covers the rounded object plus the data struct, so objectBytes must be that of the class
// really built: an object of 200 bytes with 24 bytes of data gives 208 + 24 = 232.
SoundOutputDescription Base(const char* name, int32_t polled, int32_t type, uint32_t objectBytes,
                            uint32_t dataBytes) {
    SoundOutputDescription d = {};
    d.name = name;
    d.version = 0x10100;
    d.polling = polled;
    d.type = type;
    d.size = AreaOffset(objectBytes) + dataBytes;
    d.getNumDrivers = DriverCount;
    d.getDriverName = SilentDriverName;
    d.getDriverCaps = DriverCaps;
    return d;
}

}  // namespace

void SoundWavWriterMakeHeader(uint8_t h[SOUND_WAV_HEADER_BYTES], int32_t format, int32_t channels, int32_t rate,
                              uint32_t bits, uint32_t dataBytes) {
    // Bytes not written below must read as zero, among them the tail of the format record for the
    // two plain tags.
    memset(h, 0, SOUND_WAV_HEADER_BYTES);
    const bool isFloat = format == SOUND_FORMAT_PCMFLOAT;
    // Float with more than two channels takes the extensible tag, mono or stereo float the float
    // tag, and every other format the PCM tag.
    const uint32_t tag = isFloat && channels > 2 ? WAV_FORMAT_EXTENSIBLE : isFloat ? WAV_FORMAT_FLOAT : WAV_FORMAT_PCM;
    const uint32_t c = static_cast<uint32_t>(channels), r = static_cast<uint32_t>(rate);
    memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8-byte chunk header, so 68 header bytes count as 60.
    PutLe(h + 4, dataBytes + 60, 4);
    memcpy(h + 8, "WAVE", 4);
    memcpy(h + 12, "fmt ", 4);
    // The record is 40 bytes long for all three tags, which keeps the data chunk at byte 60 in
    // every file.
    PutLe(h + 16, 40, 4);
    PutLe(h + 20, tag, 2);
    PutLe(h + 22, c, 2);
    PutLe(h + 24, r, 4);
    // Bytes per second, then bytes per frame: 16 bits, 48000 Hz and 2 channels give 192000 and 4.
    PutLe(h + 28, bits * r * c / 8, 4);
    PutLe(h + 32, bits * c / 8, 2);
    PutLe(h + 34, bits, 2);
    if (tag == WAV_FORMAT_EXTENSIBLE) {
        // 22 is the part of the 40-byte record that follows this size field, 40 - 18. The channel
        // mask at bytes 40 to 43 stays zero, so no speaker positions are named.
        PutLe(h + 36, 22, 2);
        PutLe(h + 38, bits, 2);
        memcpy(h + 44, FLOAT_SUBFORMAT, sizeof(FLOAT_SUBFORMAT));
    }
    memcpy(h + 60, "data", 4);
    PutLe(h + 64, dataBytes, 4);
}

// The record is built on the first call and lives until the program ends, so callers may keep the
// pointer. The object size is that of SoundOutputPolled because this output needs the mixer
// thread's fields; it has no update callback, as that thread does the mixing.
const SoundOutputDescription* SoundOutputNoSoundDescription() {
    static const SoundOutputDescription s_description = [] {
        SoundOutputDescription d = Base("Mixr NoSound Output", 1, SOUND_OUTPUT_NOSOUND, sizeof(SoundOutputPolled),
                                        sizeof(SoundNoSoundData));
        d.init = NoSoundInit;
        d.close = NoSoundClose;
        d.getPosition = NoSoundGetPosition;
        d.lock = NoSoundLock;
        return d;
    }();
    return &s_description;
}

// Not polled, so the plain SoundOutput size is enough and the mix advances only through update.
const SoundOutputDescription* SoundOutputNoSoundNrtDescription() {
    static const SoundOutputDescription s_description = [] {
        SoundOutputDescription d = Base("Mixr NoSound Output - Non real-time", 0, SOUND_OUTPUT_NOSOUND_NRT,
                                        sizeof(SoundOutput), sizeof(SoundNoSoundNrtData));
        d.init = NrtInit;
        d.close = NrtClose;
        d.update = NrtUpdate;
        return d;
    }();
    return &s_description;
}

const SoundOutputDescription* SoundOutputWavWriterDescription() {
    static const SoundOutputDescription s_description = [] {
        SoundOutputDescription d = Base("Mixr WavWriter Output - Non real-time", 0, SOUND_OUTPUT_WAVWRITER_NRT,
                                        sizeof(SoundOutput), sizeof(SoundWavWriterData));
        // Replaces the name callback set by Base, so the driver list shows the default file name.
        d.getDriverName = WriterDriverName;
        d.init = WriterInit;
        d.close = WriterClose;
        d.update = WriterUpdate;
        d.getHandle = WriterGetHandle;
        d.start = WriterStart;
        d.stop = WriterStop;
        return d;
    }();
    return &s_description;
}

// With a ring of 1000 bytes, offset 900 and length 300 give 100 bytes at the end and 200 at the
// start. A range that ends exactly at the ring's end stays in one piece, with a null second
// pointer. The length must not exceed ringBytes, or the second region would run past the ring.
void SoundRingLock(uint8_t* ring, uint32_t ringBytes, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                   uint32_t* len1, uint32_t* len2) {
    *ptr1 = ring + offset;
    if (offset + length > ringBytes) {
        *ptr2 = ring;
        *len1 = ringBytes - offset;
        *len2 = offset + length - ringBytes;
    } else {
        *ptr2 = nullptr;
        *len1 = length;
        *len2 = 0;
    }
}
