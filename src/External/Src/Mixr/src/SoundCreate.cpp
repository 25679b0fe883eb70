/*
 * Turns a name, a memory block or a set of callbacks into a playable sound. SoundSystemCreateSound
 * checks the request and passes it to the asynchronous loader or to SoundSystemCreateSoundNow,
 * which settles the mode bits, opens a file object and lets ProbeCodecs find a codec for it.
 * Depending on codec and mode, the result is a bare parent, a stream around a looping ring sample,
 * or samples filled through SoundClipLoadData. Ownership moves in one direction: the file belongs
 * to the codec once probing succeeds, and the codec belongs to the sound once that is set up, so
 * each failure path releases only the outermost object built so far.
 */
#include "External/Src/Mixr/src/SoundCreate.h"

#include "Base/Rtl/Str.h"
#include "External/Src/Mixr/src/SoundApi.h"
#include "External/Src/Mixr/src/SoundAsync.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundFileBackends.h"
#include "External/Src/Mixr/src/SoundFileNet.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundGroup.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundMetadata.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundStream.h"
#include "External/Src/Mixr/src/SoundString.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cstring>

namespace {

// Size of a name buffer with its terminator, so a name keeps at most 255 bytes.
constexpr uint32_t kNameBytes = 256;
// Upper bound in bytes of one lock while loading or clearing; loading rounds it down to whole
// blocks and frames.
constexpr uint32_t kPieceBytes = 16384;
// Probing skips this type and kTypeUser unless the matching open mode asks for them, because
// neither is chosen by looking at the data.
constexpr int32_t kTypeRaw = 16;
constexpr int32_t kTypeUser = 19;
// Tags found by a codec of this type are kept even when its open fails, and go to the codec that
// opens the file afterwards.
constexpr int32_t kTypeTagReader = 1000;
constexpr int32_t kTypeNoData = 15;
// A suggestion of this type also lets the tag reader through the filter, so that its tags are not
// lost.
constexpr int32_t kSuggestTagged = 13;
constexpr uint32_t kPlacementBits = SOUND_MODE_2D | SOUND_MODE_3D | SOUND_MODE_HARDWARE | SOUND_MODE_SOFTWARE;
// Any of these bits implies 3D when the caller did not ask for 2D; with 2D they are dropped.
constexpr uint32_t k3dOnlyBits = SOUND_MODE_HEAD_RELATIVE | SOUND_MODE_WORLD_RELATIVE | SOUND_MODE_ROLLOFF_INVERSE |
                                 SOUND_MODE_ROLLOFF_LINEAR | SOUND_MODE_ROLLOFF_CUSTOM;
constexpr uint32_t kSpeakerMapMono = 0x10000000;
constexpr uint32_t kSpeakerMapPairs = 0x20000000;

// Hardware channels of the kind a mode needs (3D or 2D).
int32_t HardwareChannels(SoundSystem* s, uint32_t mode) {
    // A failed query counts as no hardware channels, which sends the callers to software mixing.
    int32_t count2d = 0, count3d = 0;
    if (SoundSystemGetHardwareChannels(s, &count2d, &count3d, nullptr) != SOUND_OK)
        return 0;
    return (mode & SOUND_MODE_3D) ? count3d : count2d;
}

// Compares without regard to case, in the width of the name. The wide path widens the prefix into
// a 16-unit array, so a prefix may have at most 15 characters.
bool StartsWithNoCase(const void* name, bool wide, const char* prefix) {
    const uint32_t n = SoundStrLen(prefix);
    if (!wide)
        return SoundStrCaseCmpN(static_cast<const char*>(name), prefix, n) == 0;
    char16_t widePrefix[16] = {};
    for (uint32_t i = 0; i < n && i < 15; ++i)
        widePrefix[i] = static_cast<char16_t>(prefix[i]);
    const auto* text = static_cast<const char16_t*>(name);
    // A text shorter than the prefix is turned down here, before the comparison is given the full
    // length n.
    for (uint32_t i = 0; i < n; ++i)
        if (!text[i])
            return false;
    return SoundWideStrCmpNoCase(text, widePrefix, n) == 0;
}

// Decides between the network and the disk file object by prefix alone. After escaping, the
// backslash spellings end in a single backslash, so "http:\" is already enough to match.
bool IsNetworkName(const void* name, bool wide) {
    static const char* const prefixes[] = {"http://", "http:\\", "https://", "https:\\", "mms://", "mms:\\"};
    if (!name)
        return false;
    for (const char* prefix : prefixes)
        if (StartsWithNoCase(name, wide, prefix))
            return true;
    return false;
}

// For a file that was opened: it is closed before it is deleted. A file whose open failed is
// deleted directly instead.
void FreeFile(SoundFile* file) {
    if (!file)
        return;
    SoundFileClose(file);
    SOUND_DELETE(file);
}

// A codec that gives its file back before it goes (the file stays with the caller).
void DropCodec(SoundCodec* codec) {
    // ProbeCodecs offers the same file to the next codec, so the pointer must be gone before the
    // release.
    codec->m_file = nullptr;
    SoundCodecRelease(codec);
}

// The record is zeroed first, so a caller that ignores the result sees zeros and not leftovers
// from an earlier entry. ProbeCodecs and SoundSystemCreateSoundNow rely on this.
SoundResult GetWaveFormat(SoundCodec* codec, int32_t index, SoundCodecWaveFormat* format) {
    memset(format, 0, sizeof(*format));
    if (!codec->m_description.getWaveFormat)
        return SOUND_ERR_FORMAT;
    return codec->m_description.getWaveFormat(&codec->m_state, index, format);
}

// The buffer starts as an empty string, which SoundSystemCreateSoundNow later takes as the sign
// that a name still has to be found. The result can be null.
char* NewNameBuffer() { return static_cast<char*>(SOUND_ALLOC_ZERO(kNameBytes)); }

// Cuts the name to what a buffer from NewNameBuffer holds and always terminates it. Null on either
// side does nothing, so it may be called before the allocation is checked.
void CopyName(char* buffer, const char* name) {
    if (!buffer || !name)
        return;
    const size_t n = strnlen(name, kNameBytes - 1);
    memcpy(buffer, name, n);
    buffer[n] = '\0';
}

// The caller's speaker map overrides the codec's mask only for the values 1 and 2; with another
// value the codec's mask stays.
void ApplySpeakerMap(const SoundExInfo* exInfo, SoundCodecWaveFormat* format) {
    if (!exInfo)
        return;
    if (exInfo->speakerMap == 1)
        format->channelMask = kSpeakerMapMono;
    else if (exInfo->speakerMap == 2)
        format->channelMask = kSpeakerMapPairs;
}

// Without a list every entry is wanted. A list that is present but has a count of zero leaves
// every entry out.
bool Included(const SoundExInfo* exInfo, int32_t index) {
    if (!exInfo || !exInfo->inclusionList)
        return true;
    for (int32_t k = 0; k < exInfo->inclusionListCount; ++k)
        if (exInfo->inclusionList[k] == index)
            return true;
    return false;
}

// Undoes what a failed creation built. The placeholder of a non-blocking creation is the
// caller's handle: it is emptied, not freed, and stays busy until the loader completes it
// (a release waiting for it must not run meanwhile); its request record stays with it.
void ReleaseBuilt(SoundClip* sound, SoundClip* placeholder) {
    if (!sound)
        return;
    // A sound created here is freed whole; the remaining steps are for the placeholder only.
    if (sound != placeholder) {
        sound->Release(true);
        return;
    }
    sound->m_state |= SOUND_CLIP_STATE_BUSY;
    // The record is detached for the length of the Release call, so that the call cannot take it
    // along, and is put back at the end.
    void* record = sound->m_asyncRecord;
    sound->m_asyncRecord = nullptr;
    sound->m_loadState = SOUND_OPENSTATE_ERROR;
    // The releasing mark is taken off again because the handle lives on; when Release reports an
    // invalid handle the state is left as it is.
    if (sound->Release(false) != SOUND_ERR_INVALID_HANDLE)
        sound->m_state &= ~SOUND_CLIP_STATE_RELEASING;
    sound->m_asyncRecord = record;
}

// The first steps every sound built here shares.
void SetUpSound(SoundClip* sound, SoundSystem* s, SoundCodec* codec, const SoundExInfo* exInfo) {
    sound->m_system = s;
    sound->m_codec = codec;
    // A sound without a codec gets type 0.
    sound->m_soundType = codec ? codec->m_soundType : 0;
    // The default distances are scaled to the system's units: a distance factor of 1 gives 1 and
    // 10000, a factor of 100 gives 100 and 1000000.
    sound->m_minDistance = s->m_distanceFactor;
    sound->m_maxDistance = 10000.0f * s->m_distanceFactor;
    if (exInfo) {
        sound->m_readCallback = exInfo->pcmReadCallback;
        sound->m_setPositionCallback = exInfo->pcmSetPositionCallback;
        sound->m_userData = exInfo->userData;
    }
}

// A sound without data of its own: the parent of sub-sounds, or the codec's type 15.
SoundResult BuildParent(SoundSystem* s, SoundCodec* codec, const SoundExInfo* exInfo, uint32_t mode, int32_t count,
                        SoundClip* placeholder, SoundClip** out) {
    // The codec changes hands only on success. On each failure it is still the caller's to
    // release, which is why m_codec is cleared before ReleaseBuilt runs.
    SoundClip* parent = placeholder ? placeholder : SOUND_NEW(SoundClip);
    if (!parent)
        return SOUND_ERR_MEMORY;
    SetUpSound(parent, s, codec, exInfo);
    parent->m_name = NewNameBuffer();
    parent->m_mode = mode;
    parent->m_readPosition = 0xFFFFFFFF;
    if (count > 0) {
        // The array is zeroed, so entries that the inclusion list leaves out, or that the codec
        // does not have, stay null.
        parent->m_subSounds = static_cast<SoundClip**>(SOUND_ALLOC_ZERO(static_cast<uint32_t>(sizeof(SoundClip*) * count)));
        if (!parent->m_subSounds || !parent->m_name) {
            parent->m_codec = nullptr;
            ReleaseBuilt(parent, placeholder);
            return SOUND_ERR_MEMORY;
        }
        // The count is set only after both allocations succeeded, so a parent being undone never
        // claims slots it lacks.
        parent->m_subSoundCount = count;
    }
    if (!parent->m_name) {
        parent->m_codec = nullptr;
        ReleaseBuilt(parent, placeholder);
        return SOUND_ERR_MEMORY;
    }
    SoundGroupAddSound(nullptr, parent);
    *out = parent;
    return SOUND_OK;
}

// Clears decoded data still waiting in the codec's buffer, so that the next entry does not begin
// with the tail of the previous one. CreateSamples calls it before each seek to an entry.
void ResetCodec(SoundCodec* codec) {
    if (codec->m_pcmBuffer && codec->m_pcmBufferSize)
        memset(codec->m_pcmBuffer, 0, codec->m_pcmBufferSize);
    codec->m_pcmBufferPos = 0;
    if (codec->m_description.reset)
        codec->m_description.reset(&codec->m_state);
}

// What probing hands on to CreateStream and CreateSamples: the opened codec, the format of entry 0
// and the figures a stream needs to size its ring.
struct Probe {
    SoundCodec* codec = nullptr;
    SoundCodecWaveFormat format = {};
    int32_t channels = 1;    // the most channels of any sub-sound (for a stream's ring)
    int32_t blockAlign = 0;  // bytes, of the record that has them
    uint32_t mode = 0;
    SoundClip* placeholder = nullptr;  // the sound a non-blocking creation fills
};

// Tries the codecs in plugin order and keeps the first whose open succeeds. On success the codec
// holds the file; on failure the file is still the caller's and the kept tags have been released.
SoundResult ProbeCodecs(SoundSystem* s, SoundFile* file, uint32_t mode, SoundExInfo* exInfo, Probe* probe) {
    int32_t count = 0;
    SoundPluginGetNumCodecs(s->m_plugins, &count);
    SoundTagNode* kept = nullptr;
    uint32_t fileSize = 0;
    file->GetSize(&fileSize);
    for (int32_t i = 0; i < count; ++i) {
        SoundCodecDescription* d = nullptr;
        if (SoundPluginGetCodec(s->m_plugins, i, &d) != SOUND_OK || !d)
            continue;
        // The suggestion is a further filter, not a replacement for the mode bits. Suggesting type
        // 16 without the raw open mode therefore matches nothing and ends in SOUND_ERR_FORMAT.
        if (exInfo && exInfo->suggestedSoundType && !(mode & SOUND_MODE_OPEN_USER)) {
            const int32_t wanted = exInfo->suggestedSoundType;
            if (d->type != wanted && !(wanted == kSuggestTagged && d->type == kTypeTagReader))
                continue;
        }
        if (mode & SOUND_MODE_OPEN_RAW) {
            if (d->type != kTypeRaw)
                continue;
        } else if (mode & SOUND_MODE_OPEN_USER) {
            if (d->type != kTypeUser)
                continue;
        } else if (d->type == kTypeRaw || d->type == kTypeUser) {
            continue;
        }
        SoundCodec* codec = nullptr;
        SoundResult result = SoundPluginCreateCodec(s->m_plugins, d, &codec);
        // Running out of memory ends the search, while another failure to create a codec only
        // moves on to the next one.
        if (result == SOUND_ERR_MEMORY) {
            SoundTagListRelease(kept);
            return result;
        }
        if (result != SOUND_OK || !codec)
            continue;
        codec->m_file = file;
        codec->m_state.fileHandle = file;
        codec->m_state.fileSize = fileSize;
        codec->m_system = s;
        // A codec without an open function is treated as one that does not recognise the data.
        result = d->open ? d->open(&codec->m_state, mode, exInfo) : SOUND_ERR_FORMAT;
        if (result != SOUND_OK) {
            // Moving the list out of the codec keeps it from going away with DropCodec below. Only
            // the first such codec to fail this way has its tags kept.
            if (d->type == kTypeTagReader && !kept) {
                kept = codec->m_tags;
                codec->m_tags = nullptr;
            }
            DropCodec(codec);
            // These two results mean the data is not in this codec's format, so the next one gets
            // its turn. A different error ends the search and is returned as it is.
            if (result == SOUND_ERR_FORMAT || result == SOUND_ERR_FILE_EOF)
                continue;
            SoundTagListRelease(kept);
            return result;
        }
        SoundCodecWaveFormat& format = probe->format;
        GetWaveFormat(codec, 0, &format);
        SoundCodecWaveFormat* stored = codec->m_state.waveFormat;
        // User and raw data carry no header, so the format comes from exInfo, which
        // SoundSystemCreateSoundNow has already checked for both modes. User sounds take their
        // length from exInfo, raw ones from the size of the file.
        if (mode & SOUND_MODE_OPEN_USER) {
            format.format = exInfo->format;
            format.channels = exInfo->channels;
            format.frequency = exInfo->defaultFrequency;
            SoundBytesToSamples(exInfo->length, &format.lengthPcm, static_cast<uint32_t>(exInfo->channels),
                                exInfo->format);
            format.blockAlign = 1;
        } else if (mode & SOUND_MODE_OPEN_RAW) {
            format.format = exInfo->format;
            format.channels = exInfo->channels;
            format.frequency = exInfo->defaultFrequency;
            SoundBytesToSamples(fileSize, &format.lengthPcm, static_cast<uint32_t>(exInfo->channels), exInfo->format);
        }
        // SoundSystemCreateSoundNow reads the record again and then sets only format, channels and
        // frequency, so the length worked out above can reach it only through the codec's stored
        // record.
        if (stored && (mode & (SOUND_MODE_OPEN_USER | SOUND_MODE_OPEN_RAW)))
            *stored = format;
        probe->channels = std::max(format.channels, 1);
        probe->blockAlign = format.blockAlign;
        // All sub-sounds of a stream play through one ring, which must fit the widest. With
        // entries of 1, 6 and 2 channels the probe ends with 6 channels and the block size of the
        // second entry.
        if ((mode & SOUND_MODE_CREATE_STREAM) && codec->m_state.numSubsounds > 0) {
            for (int32_t k = 0; k < codec->m_state.numSubsounds; ++k) {
                SoundCodecWaveFormat sub;
                if (GetWaveFormat(codec, k, &sub) == SOUND_OK && sub.channels > probe->channels) {
                    probe->channels = sub.channels;
                    probe->blockAlign = sub.blockAlign;
                }
            }
        }
        probe->codec = codec;
        break;
    }
    if (!probe->codec) {
        SoundTagListRelease(kept);
        return SOUND_ERR_FORMAT;
    }
    SoundCodec* codec = probe->codec;
    // Tags of the winning codec are merged with the kept ones and the kept list is then released;
    // if the codec has none, it simply takes the list over.
    if (kept) {
        if (codec->m_tags) {
            SoundTagMerge(codec->m_tags, kept);
            SoundTagListRelease(kept);
        } else {
            codec->m_tags = kept;
        }
    }
    return SOUND_OK;
}

// ---- Samples ------------------------------------------------------------------------------

SoundResult CreateSamples(SoundSystem* s, Probe* probe, uint32_t mode, SoundExInfo* exInfo, int32_t count,
                          SoundClip** out) {
    SoundCodec* codec = probe->codec;
    SoundClip* parent = nullptr;
    SoundResult result = SOUND_OK;
    SoundClip* placeholder = probe->placeholder;
    // With a count of 1 or more the samples hang below a parent that holds the codec. With a count
    // of 0 there is one sample on its own, which holds the codec itself.
    if (count >= 1 && (result = BuildParent(s, codec, exInfo, mode, count, placeholder, &parent)) != SOUND_OK) {
        SoundCodecRelease(codec);
        return result;
    }
    // Once a parent exists it owns the codec, so releasing both would free the codec twice.
    // Without a parent the codec is released directly.
    auto fail = [&](SoundResult failure) {
        if (parent)
            ReleaseBuilt(parent, placeholder);
        else
            SoundCodecRelease(codec);
        return failure;
    };
    // A codec that reports no sub-sounds still has one entry. If the caller asks for 8 and the
    // codec has 3, three samples are made and the other five slots stay null.
    const int32_t codecCount = std::max(codec->m_state.numSubsounds, 1);
    const uint8_t* memory = nullptr;
    uint32_t startOffset = 0, memoryLength = 0;
    if (mode & SOUND_MODE_OPEN_MEMORY_POINT) {
        // The cast holds because SoundSystemCreateSoundNow makes a SoundFileMemory whenever either
        // of the memory modes is set.
        memory = static_cast<const SoundFileMemory*>(codec->m_file)->m_data;
        SoundFileGetStartOffset(codec->m_file, &startOffset);
        memoryLength = codec->m_file->m_length;
    }
    SoundClip* single = nullptr;
    for (int32_t i = 0; i < std::max(count, 1) && i < codecCount; ++i) {
        SoundCodecWaveFormat format;
        if ((result = GetWaveFormat(codec, i, &format)) != SOUND_OK)
            return fail(result);
        // The format is read before this test, so an unreadable record ends the whole creation
        // even when the list would have left the entry out.
        if (!Included(exInfo, i))
            continue;
        ApplySpeakerMap(exInfo, &format);
        uint32_t sampleMode = mode;
        const bool compressible = format.format == SOUND_FORMAT_BLOCK64 || format.format == SOUND_FORMAT_OPAQUE_A ||
                                  format.format == SOUND_FORMAT_OPAQUE_B;
        // Formats outside these three are decoded while loading, so the compressed bit must go;
        // from here on it also decides whether lengths are in bytes or in samples.
        if (!compressible)
            sampleMode &= ~SOUND_MODE_COMPRESSED_SAMPLE;
        const bool compressed = sampleMode & SOUND_MODE_COMPRESSED_SAMPLE;
        // Playing in place needs data that requires no decoding, so the codec is asked whether its
        // data can be used as it lies.
        if (!compressed && (mode & SOUND_MODE_OPEN_MEMORY_POINT)) {
            if (!codec->m_description.canPoint)
                return fail(SOUND_ERR_MEMORY_CANT_POINT);
            if ((result = codec->m_description.canPoint(&codec->m_state)) != SOUND_OK)
                return fail(result);
        }
        // A single sound of a non-blocking creation is the placeholder itself.
        SoundSample* sample = !parent ? static_cast<SoundSample*>(placeholder) : nullptr;
        if ((result = SoundSystemCreateSample(s, sampleMode, &format, &sample)) != SOUND_OK)
            return fail(result);
        sample->m_indexInParent = parent ? i : 0;
        sample->m_parent = parent;
        sample->m_codec = codec;
        sample->m_soundType = codec->m_soundType;
        sample->m_minDistance = s->m_distanceFactor;
        sample->m_maxDistance = 10000.0f * s->m_distanceFactor;
        if (exInfo)
            sample->m_userData = exInfo->userData;
        // A sample split into one member per channel passes the codec and the entry number on to
        // each member.
        for (int32_t k = 0; k < sample->m_memberCount; ++k) {
            if (SoundSample* member = sample->m_members[k]) {
                member->m_codec = codec;
                member->m_indexInParent = i;
            }
        }
        if (!sample->m_soundGroup)
            SoundGroupAddSound(nullptr, sample);
        // Below a parent the read and seek callbacks are not copied to the samples; SetUpSound has
        // put them on the parent.
        if (!parent && exInfo) {
            sample->m_readCallback = exInfo->pcmReadCallback;
            sample->m_setPositionCallback = exInfo->pcmSetPositionCallback;
        }
        if (parent) {
            parent->m_subSounds[i] = sample;
            // Counts the samples really made, which may be fewer than m_subSoundCount.
            parent->m_subSoundsInUse++;
        } else {
            single = sample;
        }
        // From here on a failure releases the sample with its parent (or alone).
        auto failSample = [&](SoundResult failure) {
            if (!parent) {
                ReleaseBuilt(sample, placeholder);
                return failure;
            }
            return fail(failure);
        };
        if (codec->m_description.soundCreated)
            codec->m_description.soundCreated(&codec->m_state, i, sample);
        ResetCodec(codec);
        // Compressed samples are positioned in raw bytes, decoded ones in samples. Reaching the
        // end of the file here is accepted.
        result = SoundCodecSetPosition(codec, i, 0, compressed ? SOUND_TIMEUNIT_RAWBYTES : SOUND_TIMEUNIT_PCM);
        if (result != SOUND_OK && result != SOUND_ERR_FILE_EOF)
            return failSample(result);
        sample->m_readPosition = 0;
        if (sample->m_setPositionCallback)
            sample->m_setPositionCallback(sample, i, 0, SOUND_TIMEUNIT_PCM);
        if (mode & SOUND_MODE_OPEN_MEMORY_POINT) {
            // The data starts where the codec found it (past a container's header), and
            // all of it must lie in the caller's block: the sample is played in place.
            const bool members = sample->m_memberCount > 0;
            const uint32_t channels = static_cast<uint32_t>(std::max(sample->m_channels, 1));
            uint32_t span = format.lengthBytes;
            // For decoded data the span follows from the sample count; only compressed data uses
            // the byte length of the record.
            if (!compressed)
                SoundSamplesToBytes(format.lengthPcm, &span, channels, format.format);
            const uint64_t dataOffset = codec->m_dataOffset;
            // The sum is 64 bits wide, so a large span cannot wrap. With data at offset 44 and a
            // span of 1000 bytes, a block of 1044 bytes passes and one of 1043 fails.
            if (dataOffset + span > memoryLength)
                return failSample(SOUND_ERR_FILE_BAD);
            const uint8_t* base = memory + startOffset + dataOffset;
            // The mixer reads the samples in place as whole elements: they must be aligned.
            uint32_t element = 1;
            if (!compressed)
                SoundSamplesToBytes(1, &element, 1, format.format);
            // Only elements of 2 or 4 bytes are tested for alignment; other sizes, such as 3
            // bytes, count as single bytes and may start anywhere.
            if (element != 2 && element != 4)
                element = 1;
            if (reinterpret_cast<uintptr_t>(base) % element)
                return failSample(SOUND_ERR_MEMORY_CANT_POINT);
            if (members) {
                for (int32_t k = 0; k < sample->m_memberCount; ++k)
                    if (sample->m_members[k])
                        sample->m_members[k]->SetBufferData(const_cast<uint8_t*>(base + k * (span / channels)));
            } else {
                sample->SetBufferData(const_cast<uint8_t*>(base));
            }
        } else if (!(mode & SOUND_MODE_OPEN_ONLY)) {
            // The unit follows what SoundClipLoadData expects for the sample: bytes when
            // compressed, otherwise samples.
            const uint32_t wanted = compressed ? format.lengthBytes : format.lengthPcm;
            uint32_t arrived = 0;
            result = SoundClipLoadData(sample, 0, wanted, &arrived);
            if (result != SOUND_OK && result != SOUND_ERR_FILE_EOF)
                return failSample(result);
            result = SOUND_OK;
            // If the data ran out early, a loop that reaches the end is cut to what arrived, or it
            // would play the unfilled tail. With a length of 1000, a loop from 0 to the end and
            // 900 samples read, the loop length becomes 900; m_length stays 1000.
            if (!compressed && arrived < wanted && sample->m_loopStart + sample->m_loopLength >= sample->m_length &&
                arrived > sample->m_loopStart) {
                sample->m_loopLength = arrived - sample->m_loopStart;
            }
        }
    }
    // With all data loaded the file is no longer needed. It stays open when loading was put off,
    // and for type 6 with sub-sounds and an inclusion list.
    if (!(mode & SOUND_MODE_OPEN_ONLY) && !(codec->m_soundType == 6 && codec->m_state.numSubsounds > 0 && exInfo &&
                                           exInfo->inclusionList)) {
        FreeFile(codec->m_file);
        // Both pointers to the file must be cleared. SoundClipSeekData also depends on this: it
        // refuses to seek when the codec has no file.
        codec->m_file = nullptr;
        codec->m_state.fileHandle = nullptr;
    }
    *out = parent ? parent : single;
    if (!*out) {
        // Every entry was left out: nothing to hand back but the codec.
        SoundCodecRelease(codec);
        return SOUND_ERR_INVALID_PARAM;
    }
    return SOUND_OK;
}

// ---- Streams ------------------------------------------------------------------------------

// The read-ahead of a stream's file in bytes: the system's stream buffer size in its unit.
uint32_t ReadAheadBytes(SoundSystem* s, const SoundCodecWaveFormat& format, uint32_t fileSize) {
    const uint32_t channels = static_cast<uint32_t>(std::max(format.channels, 1));
    // A size already given in bytes is used unchanged; the other units are first turned into
    // samples.
    if (s->m_streamBufferUnit == SOUND_TIMEUNIT_RAWBYTES)
        return s->m_streamBufferSize;
    uint32_t samples = 0;
    if (s->m_streamBufferUnit == SOUND_TIMEUNIT_MS)
        samples = static_cast<uint32_t>(static_cast<uint64_t>(s->m_streamBufferSize) *
                                        static_cast<uint32_t>(std::max(format.frequency, 0)) / 1000);
    else if (s->m_streamBufferUnit == SOUND_TIMEUNIT_PCMBYTES)
        SoundBytesToSamples(s->m_streamBufferSize, &samples, channels, format.format);
    else
        samples = s->m_streamBufferSize;
    uint32_t bytes = 0;
    // Without usable lengths the size is that of decoded data, and this test also keeps the
    // division below from dividing by zero. Otherwise the samples are scaled by the average rate
    // of the file: 17640 of 4410000 samples in 1000000 bytes give 4000 bytes.
    if (format.lengthPcm == SOUND_LENGTH_UNKNOWN || fileSize == SOUND_FILE_LENGTH_UNKNOWN || format.lengthPcm == 0)
        SoundSamplesToBytes(samples, &bytes, channels, format.format);
    else
        bytes = static_cast<uint32_t>(static_cast<uint64_t>(samples) * format.lengthBytes / format.lengthPcm);
    return bytes;
}

// Copies one codec record into a stream. CreateStream uses it for the stream itself and then for
// each entry on the shared sub-sound, so each call must overwrite what the previous one left.
void TakeRecord(SoundStream* sound, const SoundCodecWaveFormat& format) {
    CopyName(sound->m_name, format.name);
    sound->m_format = format.format;
    sound->m_channels = format.channels;
    sound->m_speakerMask = format.channelMask;
    sound->m_defaultFrequency = static_cast<float>(format.frequency);
    sound->m_length = format.lengthPcm;
    sound->m_loopStart = 0;
    sound->m_loopLength = format.lengthPcm;
    // The loop first spans the whole length and is then narrowed to the record's points. The
    // qualified call uses the base class's version even if SoundStream has its own.
    sound->SoundClip::SetLoopPoints(static_cast<uint32_t>(format.loopStart), SOUND_TIMEUNIT_PCM,
                                    static_cast<uint32_t>(format.loopEnd), SOUND_TIMEUNIT_PCM);
}

// Ring sizing: block and ring in frames.
void StreamSizes(uint32_t decodeBuffer, uint32_t block, uint32_t* blockOut, uint32_t* ringOut) {
    // A codec without a block size gets the whole decode buffer as its block, and the ring then
    // becomes twice that.
    if (block == 0)
        block = decodeBuffer;
    // A small block grows to the first multiple of itself that reaches 256 frames, so refills
    // still end on a codec block: 100 becomes 300.
    if (block < 256) {
        const uint32_t unit = std::max(block, 1u);
        block = (256 + unit - 1) / unit * unit;
    }
    // The ring holds whole blocks and at least two of them, so one can be refilled while another
    // plays. A decode buffer of 17640 with blocks of 1152 gives 15 blocks, or 17280 frames.
    uint32_t ring = decodeBuffer / block * block;
    if (ring < 2 * block)
        ring = 2 * block;
    *blockOut = block;
    *ringOut = ring;
}

// Builds a stream, its looping ring sample, a channel object and, if there are entries, one
// sub-sound shared by all of them. The codec belongs to the stream after SetUpSound, so later
// failures release the stream alone.
SoundResult CreateStream(SoundSystem* s, Probe* probe, uint32_t mode, uint32_t modeAsGiven, SoundExInfo* exInfo,
                         int32_t count, SoundClip** out) {
    SoundCodec* codec = probe->codec;
    SoundCodecWaveFormat& format = probe->format;
    SoundClip* placeholder = probe->placeholder;
    SoundStream* stream = placeholder ? static_cast<SoundStream*>(placeholder) : SOUND_NEW(SoundStream);
    if (!stream) {
        // No stream exists yet to own the codec, so it has to be released here.
        SoundCodecRelease(codec);
        return SOUND_ERR_MEMORY;
    }
    SetUpSound(stream, s, codec, exInfo);
    stream->m_name = NewNameBuffer();
    if (count > 0) {
        stream->m_subSounds =
            static_cast<SoundClip**>(SOUND_ALLOC_ZERO(static_cast<uint32_t>(sizeof(SoundClip*) * count)));
        stream->m_subSoundCount = count;
    }
    auto fail = [&](SoundResult failure) {
        ReleaseBuilt(stream, placeholder);
        return failure;
    };
    if (!stream->m_name || (count > 0 && !stream->m_subSounds))
        return fail(SOUND_ERR_MEMORY);

    // The caller's size is taken as frames; otherwise the system's milliseconds are converted, so
    // 400 ms at 44100 Hz make 17640 frames.
    const uint32_t decodeBuffer = exInfo && exInfo->decodeBufferSize
                                      ? exInfo->decodeBufferSize
                                      : static_cast<uint32_t>(static_cast<uint64_t>(s->m_decodeBufferMs) *
                                                              static_cast<uint32_t>(std::max(format.frequency, 0)) /
                                                              1000);
    uint32_t block = 0;
    // Turns the block size from bytes into frames, with the channel count of the same record.
    // Plain 16-bit stereo with 4-byte blocks gives 1 frame, which StreamSizes raises to 256.
    SoundBytesToSamples(static_cast<uint32_t>(std::max(probe->blockAlign, 0)), &block,
                        static_cast<uint32_t>(probe->channels), format.format);
    uint32_t ringLength = 0;
    StreamSizes(decodeBuffer, block, &block, &ringLength);

    // The ring takes the format of entry 0 but has its own length and loop and the channel count
    // of the widest entry.
    SoundCodecWaveFormat ringFormat = format;
    ringFormat.channels = probe->channels;
    ringFormat.lengthPcm = ringLength;
    ringFormat.loopStart = 0;
    ringFormat.loopEnd = static_cast<int32_t>(ringLength - 1);
    ApplySpeakerMap(exInfo, &ringFormat);
    // The ring needs a buffer of its own to decode into, so playing in place is switched off for
    // it. It always loops, whatever the caller wanted for the stream.
    const uint32_t ringMode = (mode & ~(SOUND_MODE_LOOP_BITS | SOUND_MODE_OPEN_MEMORY_POINT)) | SOUND_MODE_LOOP_NORMAL;
    SoundSample* ring = nullptr;
    SoundResult result = SoundSystemCreateSample(s, ringMode, &ringFormat, &ring);
    if (result != SOUND_OK)
        return fail(result);
    ring->SetLoopPoints(0, SOUND_TIMEUNIT_PCM, ringLength - 1, SOUND_TIMEUNIT_PCM);
    ring->m_parent = stream;
    ring->m_codec = codec;
    if (exInfo) {
        ring->m_readCallback = exInfo->pcmReadCallback;
        ring->m_setPositionCallback = exInfo->pcmSetPositionCallback;
        ring->m_userData = exInfo->userData;
    }
    // The sub-sound made below gets m_ringSample but not m_ownRing, so the ring is owned in one
    // place.
    stream->m_ringSample = ring;
    stream->m_ownRing = ring;

    stream->m_readPosition = 0;
    // The ring's mode brings the settled placement bits. Its forced loop is taken out again,
    // because the stream's own loop is decided just below.
    stream->m_mode = ((ring->m_mode & ~SOUND_MODE_LOOP_NORMAL) | SOUND_MODE_CREATE_STREAM | SOUND_MODE_SINGLE_BUFFER) &
                     ~SOUND_MODE_LOOP_BITS;
    // The codec's wish and the caller's original bits are weighed together, and LOOP_OFF wins over
    // LOOP_NORMAL. A file that asks to loop therefore does not when the caller passes LOOP_OFF,
    // and a ping-pong request alone also ends as LOOP_OFF.
    const uint32_t asked = format.mode | modeAsGiven;
    stream->m_mode |= ((asked & SOUND_MODE_LOOP_NORMAL) && !(asked & SOUND_MODE_LOOP_OFF)) ? SOUND_MODE_LOOP_NORMAL
                                                                                          : SOUND_MODE_LOOP_OFF;
    stream->m_refillBlock = block;
    TakeRecord(stream, format);
    // TakeRecord has just written the codec's mask; the ring's mask includes the caller's speaker
    // map.
    stream->m_speakerMask = ring->m_speakerMask;
    if (!stream->m_soundGroup)
        SoundGroupAddSound(nullptr, stream);

    auto* channel = SOUND_NEW(SoundChannelStream);
    if (!channel)
        return fail(SOUND_ERR_MEMORY);
    channel->m_system = s;
    channel->m_sound = stream;
    stream->m_streamChannel = channel;
    // The list of streams is shared by the whole system, so the new link goes in under the stream
    // lock.
    SoundStreamLock(s, 3);
    stream->m_streamLink.AddAfter(&s->m_streamSounds);
    SoundStreamUnlock(s, 3);

    // Without entries the stream itself stands for entry 0, and this is also the case for user
    // data.
    if (count == 0 || (mode & SOUND_MODE_OPEN_USER)) {
        if (codec->m_description.soundCreated)
            codec->m_description.soundCreated(&codec->m_state, 0, stream);
    } else {
        auto* sub = SOUND_NEW(SoundStream);
        if (!sub)
            return fail(SOUND_ERR_MEMORY);
        SetUpSound(sub, s, codec, exInfo);
        sub->m_name = NewNameBuffer();
        sub->m_ringSample = ring;
        sub->m_streamChannel = channel;
        sub->m_parent = stream;
        sub->m_mode = stream->m_mode;
        sub->m_refillBlock = block;
        // The sub-sound refers to itself and the stream refers to it too, which records that all
        // slots lead to the same object.
        sub->m_subSoundsShared = sub;
        sub->m_asyncRecord = stream->m_asyncRecord;
        stream->m_subSoundsShared = sub;
        // Every slot holds the same pointer, so code walking the array must not treat the entries
        // as separate sounds. Each record is loaded before the codec is told, so the codec sees
        // that entry's values; an unreadable record is passed over but its slot is still filled.
        for (int32_t j = 0; j < count; ++j) {
            stream->m_subSounds[j] = sub;
            SoundCodecWaveFormat record;
            if (GetWaveFormat(codec, j, &record) != SOUND_OK)
                continue;
            TakeRecord(sub, record);
            if (codec->m_description.soundCreated)
                codec->m_description.soundCreated(&codec->m_state, j, sub);
        }
        stream->m_subSoundsInUse = count;
        // After the loop the shared sub-sound carries the last entry's record, so it is switched
        // back to entry 0. With a single entry it already holds the right one.
        if (count >= 2)
            sub->TakeSubSound(0);
        // By default all entries are queued one after another. Low-memory mode, or a particular
        // first entry chosen by the caller, leaves the sequence out.
        const bool named = exInfo && exInfo->initialSubsound > 0;
        if (!(mode & SOUND_MODE_LOW_MEMORY) && !named)
            stream->SetSubSoundSequence(nullptr, count);
    }

    // The start position is brought to samples first, whatever its unit: 1500 ms at 44100 Hz
    // become 66150. Units other than the three below are refused, and no unit means the beginning.
    uint32_t start = 0;
    if (exInfo && exInfo->initialSeekUnit) {
        const uint32_t position = exInfo->initialSeekPosition;
        switch (exInfo->initialSeekUnit) {
            case SOUND_TIMEUNIT_MS:
                start = static_cast<uint32_t>(position * static_cast<double>(format.frequency) * 0.001);
                break;
            case SOUND_TIMEUNIT_PCMBYTES:
                SoundBytesToSamples(position, &start, static_cast<uint32_t>(std::max(format.channels, 1)),
                                    format.format);
                break;
            case SOUND_TIMEUNIT_PCM: start = position; break;
            default: return fail(SOUND_ERR_INVALID_PARAM);
        }
    }
    if (exInfo && count > 0 && exInfo->initialSubsound != 0) {
        const int32_t k = exInfo->initialSubsound;
        // Negative indices and those past the last entry are refused before the array is read.
        if (k < 0 || k >= count)
            return fail(SOUND_ERR_INVALID_PARAM);
        stream->m_subSoundIndex = k;
        auto* sub = static_cast<SoundStream*>(stream->m_subSounds[k]);
        // The shared object must be switched to entry k before it is positioned, since the seek
        // acts on whichever entry it currently stands for.
        sub->TakeSubSound(k);
        result = sub->SetPosition(start, SOUND_TIMEUNIT_PCM);
    } else {
        result = stream->SetPosition(start, SOUND_TIMEUNIT_PCM);
    }
    if (result != SOUND_OK)
        return fail(result);
    if (!(mode & SOUND_MODE_OPEN_ONLY) && (result = stream->Flush()) != SOUND_OK)
        return fail(result);
    // The read-ahead is set up last, when the stream has its position. User sounds have no file
    // data to read ahead.
    if (!(mode & SOUND_MODE_OPEN_USER) && codec->m_file) {
        uint32_t fileSize = 0;
        codec->m_file->GetSize(&fileSize);
        result = SoundFileEnableDoubleBuffer(codec->m_file, ReadAheadBytes(s, format, fileSize), nullptr);
        if (result != SOUND_OK)
            return fail(result);
    }
    *out = stream;
    return SOUND_OK;
}

// Looks for "TITLE" first and for "TT2" only if that is missing; without either the name stays
// empty and the path gets its turn. The caller has made sure that m_name is not null.
void NameFromTags(SoundClip* sound, SoundCodec* codec) {
    if (!codec || !codec->m_tags)
        return;
    SoundTag tag = {};
    const bool title = SoundTagGet(codec->m_tags, "TITLE", 0, &tag) == SOUND_OK;
    if (!title && SoundTagGet(codec->m_tags, "TT2", 0, &tag) != SOUND_OK)
        return;
    // The name buffer keeps at most 255 bytes and its terminator, whatever the tag holds.
    const uint32_t n = std::min<uint32_t>(tag.dataLength, kNameBytes - 1);
    if (tag.data)
        memcpy(sound->m_name, tag.data, n);
    sound->m_name[n] = '\0';
    if (!title)
        SoundCodecAddTag(codec, tag.type, "TT2", tag.data, tag.dataLength, tag.dataType, true);
}

// Takes what follows the last slash or backslash, so "music\a.ogg" gives "a.ogg". A path that ends
// in a separator gives an empty name.
void NameFromPath(SoundClip* sound, const void* name, bool wide) {
    if (!name)
        return;
    if (!wide) {
        const char* text = static_cast<const char*>(name);
        const char* last = text;
        for (const char* p = text; *p; ++p)
            if (*p == '/' || *p == '\\')
                last = p + 1;
        CopyName(sound->m_name, last);
        return;
    }
    const auto* text = static_cast<const char16_t*>(name);
    const char16_t* last = text;
    for (const char16_t* p = text; *p; ++p)
        if (*p == u'/' || *p == u'\\')
            last = p + 1;
    // At most 128 units are copied into a zeroed array of 129, so the text handed to the
    // conversion is always terminated.
    char16_t part[129] = {};
    for (uint32_t i = 0; i < 128 && last[i]; ++i)
        part[i] = last[i];
    StrToUtf8(sound->m_name, part, kNameBytes);
}

}  // namespace

// The entry point for callers. It turns down requests that cannot work before anything is
// allocated, and sets the output to null so that an early failure leaves no old handle there.
SoundResult SoundSystemCreateSound(SoundSystem* s, const void* nameOrData, uint32_t mode, SoundExInfo* exInfo,
                                   SoundClip** sound) {
    if (SoundResult checked = SoundSystemCheckHandle(s); checked != SOUND_OK)
        return checked;
    if (!s->m_initialised)
        return SOUND_ERR_UNINITIALIZED;
    if (!sound || (!nameOrData && !(mode & SOUND_MODE_OPEN_USER)))
        return SOUND_ERR_INVALID_PARAM;
    *sound = nullptr;
    // A non-blocking request without a placement is treated as hardware by the checks below.
    // Combined with playing memory in place, and without the stream bit, it therefore returns
    // SOUND_ERR_NEEDS_SOFTWARE.
    if ((mode & SOUND_MODE_NONBLOCKING) && !(mode & (SOUND_MODE_HARDWARE | SOUND_MODE_SOFTWARE)))
        mode |= SOUND_MODE_HARDWARE;
    if (!(mode & SOUND_MODE_SOFTWARE) && !s->m_output)
        return SOUND_ERR_OUTPUT_NONE;
    if ((mode & SOUND_MODE_HARDWARE) && (mode & SOUND_MODE_OPEN_MEMORY_POINT) && !(mode & SOUND_MODE_CREATE_STREAM))
        return SOUND_ERR_NEEDS_SOFTWARE;
    if (mode & SOUND_MODE_NONBLOCKING)
        return SoundAsyncCreateSound(s, nameOrData, mode, exInfo, sound);
    SoundResult result = SoundSystemCreateSoundNow(s, nameOrData, mode, exInfo, false, sound);
    // The group is changed only for a finished sound; during creation the sound was added with a
    // null group.
    if (result == SOUND_OK && *sound && exInfo && exInfo->initialSoundGroup)
        (*sound)->SetSoundGroup(exInfo->initialSoundGroup);
    return result;
}

// Does the actual creation on the calling thread. With the non-blocking bit, sound must hold the
// placeholder on entry; without it the old value is overwritten with null.
SoundResult SoundSystemCreateSoundNow(SoundSystem* s, const void* nameOrData, uint32_t mode, SoundExInfo* exInfo,
                                      bool fromLoader, SoundClip** sound) {
    // Taken before the first allocation, so that the difference added to m_memoryUsed at the end
    // covers the whole creation.
    const int64_t snapshot = SoundMemorySnapshotTake();
    if (!sound)
        return SOUND_ERR_INVALID_PARAM;
    SoundClip* placeholder = nullptr;
    if (!(mode & SOUND_MODE_NONBLOCKING))
        *sound = nullptr;
    else
        placeholder = *sound;
    // The size field must match this build's structure exactly; otherwise the fields after it
    // could not be read reliably.
    if (exInfo && exInfo->size != static_cast<int32_t>(sizeof(SoundExInfo)))
        return SOUND_ERR_INVALID_PARAM;
    // CreateStream needs the caller's own loop bits later, so the mode is saved before it is
    // changed.
    const uint32_t modeAsGiven = mode;
    // Only one way of creating survives: a stream wins over a compressed sample, and that wins
    // over a plain sample.
    if (mode & SOUND_MODE_CREATE_STREAM)
        mode &= ~(SOUND_MODE_CREATE_SAMPLE | SOUND_MODE_COMPRESSED_SAMPLE);
    else if (mode & SOUND_MODE_COMPRESSED_SAMPLE)
        mode &= ~SOUND_MODE_CREATE_SAMPLE;
    if (mode & SOUND_MODE_2D)
        mode &= ~k3dOnlyBits;
    else if (mode & k3dOnlyBits)
        mode |= SOUND_MODE_3D;
    // This has to follow the 2D and 3D step, because the number of hardware channels depends on
    // the 3D bit.
    if (!(mode & SOUND_MODE_SOFTWARE) && HardwareChannels(s, mode) == 0)
        mode = (mode & ~SOUND_MODE_HARDWARE) | SOUND_MODE_SOFTWARE;
    if ((mode & (SOUND_MODE_OPEN_USER | SOUND_MODE_OPEN_RAW)) &&
        (!exInfo || !exInfo->format || exInfo->channels < 1 || !exInfo->defaultFrequency))
        return SOUND_ERR_INVALID_PARAM;

    const bool wide = mode & SOUND_MODE_UNICODE;
    const bool fromMemory = mode & (SOUND_MODE_OPEN_MEMORY | SOUND_MODE_OPEN_MEMORY_POINT);
    SoundFile* file = nullptr;
    if (fromMemory) {
        auto* memory = SOUND_NEW(SoundFileMemory);
        if (memory) {
            memory->m_data = static_cast<const uint8_t*>(nameOrData);
            memory->m_fileSize = exInfo ? exInfo->length : 0;
        }
        file = memory;
    } else if (mode & SOUND_MODE_OPEN_USER) {
        file = SOUND_NEW(SoundFileNull);
        mode &= ~SOUND_MODE_OPEN_RAW;
    } else if (exInfo && exInfo->fileOpen && exInfo->fileClose && exInfo->fileRead && exInfo->fileSeek) {
        auto* user = SOUND_NEW(SoundFileUser);
        if (user) {
            user->m_callbacks.open = reinterpret_cast<SoundFileOpenCallback>(exInfo->fileOpen);
            user->m_callbacks.close = reinterpret_cast<SoundFileCloseCallback>(exInfo->fileClose);
            user->m_callbacks.read = reinterpret_cast<SoundFileReadCallback>(exInfo->fileRead);
            user->m_callbacks.seek = reinterpret_cast<SoundFileSeekCallback>(exInfo->fileSeek);
        }
        file = user;
    } else if (IsNetworkName(nameOrData, wide)) {
        file = SOUND_NEW(SoundFileNet);
    } else {
        file = SOUND_NEW(SoundFileDisk);
    }
    if (!file)
        return SOUND_ERR_MEMORY;
    file->m_system = s;
    // A memory file already has its data pointer, so it is opened without a name.
    SoundResult result = SoundFileOpen(file, fromMemory ? nullptr : nameOrData, exInfo ? exInfo->length : 0, wide,
                                       exInfo ? exInfo->key : nullptr);
    if (result != SOUND_OK) {
        SOUND_DELETE(file);
        return result;
    }
    if (exInfo && exInfo->fileOffset)
        SoundFileSetStartOffset(file, exInfo->fileOffset);

    Probe probe;
    // The only failure after opening where the file is freed directly. From here on it goes with
    // the codec.
    if ((result = ProbeCodecs(s, file, mode, exInfo, &probe)) != SOUND_OK) {
        FreeFile(file);
        return result;
    }
    SoundCodec* codec = probe.codec;
    probe.placeholder = placeholder;
    codec->m_flags |= SOUND_CODEC_FLAG_CREATED;
    // A count given by the caller replaces the codec's own; zero means to use the codec's.
    const int32_t count = exInfo && exInfo->numSubsounds ? exInfo->numSubsounds : codec->m_state.numSubsounds;
    SoundCodecUpdateTags(codec);
    GetWaveFormat(codec, 0, &probe.format);
    if (mode & (SOUND_MODE_OPEN_USER | SOUND_MODE_OPEN_RAW)) {
        probe.format.format = exInfo->format;
        probe.format.channels = exInfo->channels;
        probe.format.frequency = exInfo->defaultFrequency;
    }
    if (probe.format.channels > s->m_maxInputChannels) {
        SoundCodecRelease(codec);
        return SOUND_ERR_TOO_MANY_CHANNELS;
    }
    // A placeholder made as a sample cannot become a stream: it stays a sample.
    if (codec->m_description.defaultAsStream && !(mode & SOUND_MODE_CREATE_SAMPLE) &&
        (!placeholder || placeholder->IsStream()))
        mode |= SOUND_MODE_CREATE_STREAM;

    SoundClip* made = nullptr;
    // BuildParent leaves the codec with its caller on failure, so it is released here. The two
    // other builders release it themselves.
    if (codec->m_soundType == kTypeNoData) {
        result = BuildParent(s, codec, exInfo, mode, 0, placeholder, &made);
        if (result != SOUND_OK)
            SoundCodecRelease(codec);
    } else if (mode & SOUND_MODE_CREATE_STREAM) {
        result = CreateStream(s, &probe, mode, modeAsGiven, exInfo, count, &made);
    } else {
        result = CreateSamples(s, &probe, mode, exInfo, count, &made);
    }
    if (result != SOUND_OK && result != SOUND_ERR_FILE_EOF)
        return result;

    SoundCrit* engine = SoundSystemEngineCrit();
    if (engine)
        SoundCritEnter(engine);
    // Unlinking first lets the same two lines serve a new sound and a placeholder whose node is
    // already in a list.
    made->m_node.Remove();
    made->m_node.AddAfter(&s->m_sounds);
    if (engine)
        SoundCritLeave(engine);
    // A name from the codec's record wins, then the tags, then the path. Sounds made in low-memory
    // mode may have no buffer at all and stay unnamed.
    if (made->m_name && made->m_name[0] == '\0') {
        NameFromTags(made, made->m_codec);
        if (made->m_name[0] == '\0' && !fromMemory && !(mode & SOUND_MODE_OPEN_USER))
            NameFromPath(made, nameOrData, wide);
    }
    // A sound made for the loader is not marked ready here; that is left to the loader.
    if (!fromLoader)
        made->m_loadState = SOUND_OPENSTATE_READY;
    made->m_memoryUsed += SoundMemorySnapshotDelta(snapshot);
    *sound = made;
    return SOUND_OK;
}

// Makes one sample for a decoded or compressed format and settles the mode bits the caller left
// open. It serves both CreateSamples and the ring of a stream.
SoundResult SoundSystemCreateSample(SoundSystem* s, uint32_t mode, SoundCodecWaveFormat* format, SoundSample** out) {
    if (!out || !format)
        return SOUND_ERR_INVALID_PARAM;
    // The buffer needs a size, so a sound of unknown length can only be played as a stream.
    if (format->lengthPcm == SOUND_LENGTH_UNKNOWN)
        return SOUND_ERR_MEMORY;
    // The record's placement counts only when the caller chose neither hardware nor software.
    if (!(mode & (SOUND_MODE_HARDWARE | SOUND_MODE_SOFTWARE))) {
        mode |= format->mode & kPlacementBits;
        if ((mode & SOUND_MODE_HARDWARE) && HardwareChannels(s, mode) == 0)
            mode = (mode & ~SOUND_MODE_HARDWARE) | SOUND_MODE_SOFTWARE;
    }
    SoundOutput* output = nullptr;
    if (mode & SOUND_MODE_SOFTWARE) {
        if (!s->m_softwareOutput)
            return SOUND_ERR_NEEDS_SOFTWARE;
        output = s->m_softwareOutput;
    } else {
        mode |= SOUND_MODE_HARDWARE;
        output = s->m_output;
    }
    if (!(mode & (SOUND_MODE_2D | SOUND_MODE_3D)))
        mode |= format->mode & (SOUND_MODE_2D | SOUND_MODE_3D);
    // Exactly one of the two bits is left: 3D wins when both are set, and 2D is the default.
    if (mode & SOUND_MODE_3D)
        mode &= ~SOUND_MODE_2D;
    else
        mode |= SOUND_MODE_2D;
    // The record's loop bits are used only if the caller gave none. After this step exactly one
    // loop bit is set: normal before ping-pong, and off when neither is there.
    if (!(mode & SOUND_MODE_LOOP_BITS))
        mode |= format->mode & SOUND_MODE_LOOP_BITS;
    const uint32_t loop = (mode & SOUND_MODE_LOOP_NORMAL)     ? SOUND_MODE_LOOP_NORMAL
                          : (mode & SOUND_MODE_LOOP_PINGPONG) ? SOUND_MODE_LOOP_PINGPONG
                                                              : SOUND_MODE_LOOP_OFF;
    mode = (mode & ~SOUND_MODE_LOOP_BITS) | loop;
    if (format->mode & SOUND_MODE_COMPRESSED_SAMPLE)
        mode = (mode | SOUND_MODE_COMPRESSED_SAMPLE) & ~SOUND_MODE_CREATE_SAMPLE;

    const int32_t channels = std::max(format->channels, 1);
    int32_t allowed = 1;
    // An output without this function is taken to hold one channel per sample, which forces
    // multichannel sounds to be split.
    if (output && output->m_description.getMaxChannelsPerSample)
        allowed = output->m_description.getMaxChannelsPerSample(SoundOutputCallState(output), mode, format->format);
    // Splitting is limited to 16 members. More channels pass only if the output can hold them in a
    // single sample.
    if (channels > 16 && channels > allowed)
        return SOUND_ERR_TOO_MANY_CHANNELS;

    // A sample given in *out (a non-blocking placeholder) is filled rather than made.
    SoundSample* given = *out;
    auto makeOne = [&](SoundCodecWaveFormat* record, SoundSample** made) -> SoundResult {
        if (output && output->m_description.createSample)
            return output->m_description.createSample(SoundOutputCallState(output), mode, record, made);
        if (!s->m_softwareOutput)
            return SOUND_ERR_NEEDS_SOFTWARE;
        return SoundOutputSoftwareCreateSample(s->m_softwareOutput, mode, record, made);
    };
    auto describe = [&](SoundSample* sample, int32_t sampleChannels) {
        sample->m_system = s;
        sample->m_format = format->format;
        sample->m_channels = sampleChannels;
        sample->m_defaultFrequency = static_cast<float>(format->frequency);
        sample->m_speakerMask = format->channelMask;
        sample->m_mode = mode;
        sample->m_length = format->lengthPcm;
        sample->m_loopStart = 0;
        sample->m_loopLength = format->lengthPcm;
        sample->m_soundType = kTypeUser;
        sample->m_minDistance = s->m_distanceFactor;
        sample->m_maxDistance = 10000.0f * s->m_distanceFactor;
    };

    SoundSample* result = nullptr;
    SoundResult failure = SOUND_OK;
    // Splits the sound when the output cannot hold all channels together: 6 channels with 2
    // allowed become 6 mono members, while 2 channels stay in one sample.
    if (channels > 1 && channels > allowed) {
        result = given ? given : SOUND_NEW(SoundSample);
        if (!result)
            return SOUND_ERR_MEMORY;
        describe(result, channels);
        CopyName(result->m_name = NewNameBuffer(), format->name);
        result->m_interleaveBuffer = SoundSharedBufferAcquire(&s->m_sharedBuffer, SOUND_SAMPLE_INTERLEAVE_BYTES,
                                                              __FILE__, __LINE__);
        if (result->m_interleaveBuffer)
            result->m_interleaveShared = &s->m_sharedBuffer;
        result->m_memberCount = channels;
        SoundCodecWaveFormat member = *format;
        member.channels = 1;
        // Stops at the first failure. The members made so far are already attached to the result,
        // so they go with it in the clean-up below.
        for (int32_t k = 0; k < channels && failure == SOUND_OK; ++k) {
            SoundSample* one = nullptr;
            failure = makeOne(&member, &one);
            if (failure == SOUND_OK) {
                describe(one, 1);
                one->m_subSoundOwner = result;
                result->m_members[k] = one;
            }
        }
        if (failure == SOUND_OK && (!result->m_interleaveBuffer || !result->m_name))
            failure = SOUND_ERR_MEMORY;
    } else {
        result = given;
        failure = makeOne(format, &result);
        if (failure == SOUND_OK && result) {
            describe(result, channels);
            if (!(mode & SOUND_MODE_LOW_MEMORY)) {
                result->m_name = NewNameBuffer();
                if (!result->m_name)
                    failure = SOUND_ERR_MEMORY;
                // Harmless after a failed allocation, since CopyName ignores a null buffer.
                CopyName(result->m_name, format->name);
            }
        }
    }
    if (failure != SOUND_OK) {
        ReleaseBuilt(result, given);
        return failure;
    }
    // A loop end of 0 means the last sample: a length of 1000 gives 999, as loop ends are
    // inclusive.
    const uint32_t end = format->loopEnd > 0 ? static_cast<uint32_t>(format->loopEnd) : format->lengthPcm - 1;
    result->SetLoopPoints(static_cast<uint32_t>(std::max(format->loopStart, 0)), SOUND_TIMEUNIT_PCM, end,
                          SOUND_TIMEUNIT_PCM);
    *out = result;
    return SOUND_OK;
}

// Reads from the codec into the sample's buffer piece by piece. Offset, length and the count
// returned are bytes for a compressed sound and samples otherwise. Reaching the end of the file is
// returned as such, and the caller decides whether short data is acceptable.
SoundResult SoundClipLoadData(SoundClip* sound, uint32_t offset, uint32_t length, uint32_t* read) {
    if (read)
        *read = 0;
    if (!sound || !sound->m_codec)
        return SOUND_ERR_INVALID_PARAM;
    SoundCodec* codec = sound->m_codec;
    SoundCodecWaveFormat format;
    uint32_t piece = kPieceBytes;
    // Pieces are cut to whole codec blocks, so a block size of 36 gives 16380 bytes. A missing
    // block size, or one above 16384, leaves the piece as it is.
    if (GetWaveFormat(codec, codec->m_currentSubsound, &format) == SOUND_OK && format.blockAlign > 0 &&
        static_cast<uint32_t>(format.blockAlign) <= kPieceBytes)
        piece = kPieceBytes / static_cast<uint32_t>(format.blockAlign) * static_cast<uint32_t>(format.blockAlign);
    const bool compressed = sound->m_mode & SOUND_MODE_COMPRESSED_SAMPLE;
    const uint32_t channels = static_cast<uint32_t>(std::max(sound->m_channels, 1));
    uint32_t offsetBytes = offset, lengthBytes = length;
    if (!compressed) {
        SoundSamplesToBytes(offset, &offsetBytes, channels, sound->m_format);
        SoundSamplesToBytes(length, &lengthBytes, channels, sound->m_format);
    }
    uint32_t frameBytes = 1;
    if (!compressed)
        SoundSamplesToBytes(1, &frameBytes, channels, sound->m_format);
    // No piece may end inside a frame. With frames of 6 bytes 16384 becomes 16380, and the lower
    // bound of one frame keeps a piece from becoming zero, which would stop the loop from
    // advancing.
    if (frameBytes > 1 && piece % frameBytes)
        piece = std::max(piece / frameBytes * frameBytes, frameBytes);
    uint32_t done = 0;
    SoundResult result = SOUND_OK;
    while (done < lengthBytes) {
        const uint32_t want = std::min(piece, lengthBytes - done);
        void *ptr1 = nullptr, *ptr2 = nullptr;
        uint32_t len1 = 0, len2 = 0;
        result = sound->Lock(offsetBytes + done, want, &ptr1, &ptr2, &len1, &len2);
        // A lock that gives no memory is reported as SOUND_ERR_FILE_BAD whatever the original
        // error was. It is undone only if the lock itself had succeeded.
        if (result != SOUND_OK || !ptr1) {
            if (result == SOUND_OK)
                sound->Unlock(ptr1, ptr2, len1, len2);
            result = SOUND_ERR_FILE_BAD;
            break;
        }
        uint32_t got1 = 0, got2 = 0;
        result = sound->ReadData(ptr1, len1, &got1);
        // The lock may hand back its range in two parts, and the second is read only when the
        // first went well, so the data stays in order.
        if (result == SOUND_OK && ptr2 && len2)
            result = sound->ReadData(ptr2, len2, &got2);
        // Unlocking comes before the result is examined, so no way out of the loop leaves the
        // buffer locked.
        sound->Unlock(ptr1, ptr2, len1, len2);
        done += got1 + got2;
        // A read that succeeds without delivering a byte also ends the loop, which would otherwise
        // never finish. The bytes of a final short read have already been counted.
        if (result == SOUND_ERR_FILE_EOF || (result == SOUND_OK && got1 + got2 == 0))
            break;
        if (result != SOUND_OK)
            break;
    }
    if (read) {
        if (compressed)
            *read = done;
        else
            SoundBytesToSamples(done, read, channels, sound->m_format);
    }
    return result;
}

// Moves the codec to a sample position. After CreateSamples has loaded everything and dropped the
// file, this returns SOUND_ERR_FILE_COULD_NOT_SEEK.
SoundResult SoundClipSeekData(SoundClip* sound, int32_t subSound, uint32_t position) {
    if (!sound || !sound->m_codec || !sound->m_codec->m_file)
        return SOUND_ERR_FILE_COULD_NOT_SEEK;
    SoundCodec* codec = sound->m_codec;
    SoundResult result = SoundCodecSetPosition(codec, subSound, position, SOUND_TIMEUNIT_PCM);
    uint32_t reached = position;
    // The codec may land somewhere other than asked, so the position it reports is stored; the
    // request itself is used only when it cannot tell. The callback below still receives the
    // position asked for.
    if (SoundCodecGetPosition(codec, &reached, SOUND_TIMEUNIT_PCM) != SOUND_OK)
        reached = position;
    sound->m_readPosition = reached;
    if (sound->m_setPositionCallback)
        sound->m_setPositionCallback(sound, subSound, position, SOUND_TIMEUNIT_PCM);
    return result;
}

// Fills a range given in samples with zero bytes, in pieces of at most 16384: 40000 bytes take two
// full pieces and one of 7232. A failed lock ends it early, with the pieces before it already
// cleared.
SoundResult SoundClipClearData(SoundClip* sound, uint32_t offset, uint32_t length) {
    if (!sound)
        return SOUND_ERR_INVALID_PARAM;
    const uint32_t channels = static_cast<uint32_t>(std::max(sound->m_channels, 1));
    uint32_t offsetBytes = 0, lengthBytes = 0;
    SoundSamplesToBytes(offset, &offsetBytes, channels, sound->m_format);
    SoundSamplesToBytes(length, &lengthBytes, channels, sound->m_format);
    uint32_t done = 0;
    while (done < lengthBytes) {
        const uint32_t want = std::min(kPieceBytes, lengthBytes - done);
        void *ptr1 = nullptr, *ptr2 = nullptr;
        uint32_t len1 = 0, len2 = 0;
        SoundResult result = sound->Lock(offsetBytes + done, want, &ptr1, &ptr2, &len1, &len2);
        if (result != SOUND_OK)
            return result;
        if (ptr1)
            memset(ptr1, 0, len1);
        if (ptr2)
            memset(ptr2, 0, len2);
        sound->Unlock(ptr1, ptr2, len1, len2);
        done += want;
    }
    return SOUND_OK;
}
