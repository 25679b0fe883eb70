/*
 * Gathers ID3 tags from both ends of a file and moves the file's start offset past those at the
 * front. Open never claims the file: it returns SOUND_ERR_FORMAT even after a good scan, and its
 * lasting effects are the added tags and the new offset. SoundCodecTagScan first walks backwards
 * from the end through ScanTail, then forwards from the start. Both walks use the same two
 * parsers, which expect the file to stand just after the three-letter mark and on success leave it
 * at the tag's end, where the forward walk goes on.
 */
#include "External/Src/Mixr/src/SoundCodecTag.h"

#include "External/Src/Mixr/src/SoundFile.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundMetadata.h"

#include <cstdio>
#include <cstring>

namespace {

// With this mode bit set, Open returns before any scan, so no tags are added and the start offset
// stays.
constexpr uint32_t kModeIgnoreTags = 0x2000000;
constexpr uint32_t kMaxFrame = 0x100000;  // frames this size or larger are skipped
// The mark (3), three texts of 30, the year (4), the comment (30) and the genre (1) add up to 128.
constexpr uint32_t kId3v1Bytes = 128;

// Joins four bytes of 7 bits each, high byte first, ignoring the top bit. The bytes 0, 0, 2, 1
// give 2 * 128 + 1 = 257.
uint32_t Syncsafe(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0] & 0x7F) << 21) | (static_cast<uint32_t>(p[1] & 0x7F) << 14) |
           (static_cast<uint32_t>(p[2] & 0x7F) << 7) | static_cast<uint32_t>(p[3] & 0x7F);
}

// All or nothing: a full count is success whatever the read returned, and a short one is an error.
// A short read that ended in SOUND_OK or end of file becomes SOUND_ERR_FILE_BAD.
SoundResult ReadAll(SoundCodecState* state, void* buffer, uint32_t bytes) {
    uint32_t got = 0;
    SoundResult result = state->fileRead(state->fileHandle, buffer, bytes, &got);
    if (got == bytes)
        return SOUND_OK;
    return result == SOUND_OK || result == SOUND_ERR_FILE_EOF ? SOUND_ERR_FILE_BAD : result;
}

uint32_t Tell(SoundCodecState* state) {
    uint32_t position = 0;
    SoundFileTell(state->fileHandle, &position);
    return position;
}

void AddText(SoundCodecState* state, const char* name, const char* text) {
    // The length includes the terminating zero.
    state->addTag(state, SOUND_TAGTYPE_ID3V1, name, text, static_cast<uint32_t>(strlen(text)) + 1,
                  SOUND_TAGDATA_STRING, false);
}

// An ID3v1 block, positioned after its "TAG".
SoundResult ParseId3v1(SoundCodecState* state) {
    // The order and sizes are the on-disk layout, as the fields are read one after another without
    // seeking.
    static constexpr struct {
        const char* name;
        uint32_t bytes;
    } fields[] = {{"TITLE", 30}, {"ARTIST", 30}, {"ALBUM", 30}, {"YEAR", 4}, {"COMMENT", 30}};
    // Each row has one byte more than the longest field and starts zeroed, so a field that fills
    // all 30 bytes is still terminated.
    char text[5][31] = {};
    for (int i = 0; i < 5; ++i) {
        SoundResult result = ReadAll(state, text[i], fields[i].bytes);
        if (result != SOUND_OK)
            return result;
    }
    uint8_t genre = 0;
    SoundResult result = ReadAll(state, &genre, 1);
    if (result != SOUND_OK)
        return result;
    // Tags are added only after the whole block has been read, so a cut-off block adds none.
    for (int i = 0; i < 5; ++i) {
        if (text[i][0])
            AddText(state, fields[i].name, text[i]);
    }
    char number[8];
    // Read as unsigned, so that a track number above 127 does not turn negative.
    const auto* comment = reinterpret_cast<const uint8_t*>(text[4]);
    // In ID3v1.1 a zero in byte 28 of the comment followed by a non-zero byte 29 marks a track
    // number. The zero also ends the comment text before it, so the number does not show up there.
    if (comment[28] == 0 && comment[29] != 0) {
        snprintf(number, sizeof(number), "%d", comment[29]);
        AddText(state, "TRACK", number);
    }
    // The genre is passed on as its number in text form, and is added even when it is 0.
    snprintf(number, sizeof(number), "%d", genre);
    AddText(state, "GENRE", number);
    return SOUND_OK;
}

// Maps the encoding byte of an ID3v2 text frame. An unknown value is kept as binary data, not
// dropped.
int32_t TextDataType(uint8_t encoding) {
    switch (encoding) {
        case 0: return SOUND_TAGDATA_STRING;
        case 1: return SOUND_TAGDATA_STRING_UTF16;
        case 2: return SOUND_TAGDATA_STRING_UTF16BE;
        case 3: return SOUND_TAGDATA_STRING_UTF8;
        default: return SOUND_TAGDATA_BINARY;
    }
}

// Zero bytes pass, so an all-zero header from padding gets through here and is turned away by the
// frame size test in ParseId3v2.
bool PlainIdentifier(const uint8_t* id, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) {
        if (id[i] != 0 && (id[i] < 32 || id[i] > 127))
            return false;
    }
    return true;
}

// An ID3v2 tag, positioned after its "ID3"; ends at the tag's end.
SoundResult ParseId3v2(SoundCodecState* state) {
    // The caller has already consumed the three-letter mark, so the tag starts 3 bytes back.
    const uint64_t header = static_cast<uint64_t>(Tell(state)) - 3;
    uint8_t head[7];
    SoundResult result = ReadAll(state, head, 7);
    if (result != SOUND_OK)
        return result;
    const uint32_t version = head[0] + 256u * head[1];
    uint32_t size = Syncsafe(head + 3);
    // This flag says that a 10-byte footer follows the frames, which the stored size leaves out.
    if (head[2] & 0x10)
        size += 10;
    // Version 2 has 6-byte frame headers with a 3-letter identifier and a 3-byte size. Later ones
    // have 10 bytes, with 4 for each.
    const bool wide = version > 2;
    const uint32_t frameHeader = wide ? 10 : 6;
    // The stored size excludes the 10-byte header. A tag at 0 with size 200 ends at 210, or at 220
    // with a footer. The sum is 64 bits wide, and finish caps it to what a seek can take.
    const uint64_t tagEnd = header + 10 + size;
    auto finish = [&] {
        return state->fileSeek(state->fileHandle, static_cast<uint32_t>(tagEnd > 0xFFFFFFFFu ? 0xFFFFFFFFu : tagEnd));
    };
    // Kept in 64 bits, so that a damaged frame size near the 32-bit limit ends the loop and does
    // not wrap round.
    uint64_t walked = 10;
    do {
        uint8_t frame[10] = {};
        result = ReadAll(state, frame, frameHeader);
        if (result != SOUND_OK)
            return result;
        char id[5] = {};
        uint32_t frameSize;
        if (wide) {
            memcpy(id, frame, 4);
            // Big-endian: the bytes 0, 0, 1, 2 give 258.
            frameSize = (static_cast<uint32_t>(frame[4]) << 24) | (static_cast<uint32_t>(frame[5]) << 16) |
                        (static_cast<uint32_t>(frame[6]) << 8) | frame[7];
        } else {
            memcpy(id, frame, 3);
            frameSize = (static_cast<uint32_t>(frame[3]) << 16) | (static_cast<uint32_t>(frame[4]) << 8) | frame[5];
        }
        if (PlainIdentifier(frame, wide ? 4 : 3) && frameSize > 0 && frameSize < kMaxFrame) {
            auto* data = static_cast<uint8_t*>(SOUND_ALLOC(frameSize));
            if (!data) {
                finish();
                return SOUND_ERR_MEMORY;
            }
            uint32_t got = 0;
            state->fileRead(state->fileHandle, data, frameSize, &got);
            // A frame cut short ends the tag without an error, and the frames added before it are
            // kept.
            if (got < frameSize) {
                SOUND_FREE(data);
                finish();
                return SOUND_OK;
            }
            if (id[0] == 'T') {
                // A text frame: its first byte names the encoding. One of a single byte
                // holds no text at all.
                if (frameSize >= 2) {
                    const int32_t dataType = TextDataType(data[0]);
                    data[frameSize - 1] = 0;
                    // The encoding byte is left out of the value, as the data type already carries
                    // it.
                    state->addTag(state, SOUND_TAGTYPE_ID3V2, id, data + 1, frameSize - 1, dataType, false);
                }
            } else {
                state->addTag(state, SOUND_TAGTYPE_ID3V2, id, data, frameSize, SOUND_TAGDATA_BINARY, false);
            }
            SOUND_FREE(data);
        }
        walked += frameHeader + static_cast<uint64_t>(frameSize);
    } while (walked < size);
    // The frame walk need not stop exactly at the tag's end, so this seek sets the position from
    // which the forward walk goes on.
    return finish();
}

// Tags at the end of the file, walking backwards from end.
SoundResult ScanTail(SoundCodecState* state) {
    // Marks where the part not yet examined ends. Each tag found lowers it, so stacked tags are
    // taken from last to first.
    uint32_t end = 0;
    state->fileHandle->GetSize(&end);
    for (;;) {
        if (end < kId3v1Bytes || state->fileSeek(state->fileHandle, end - kId3v1Bytes) != SOUND_OK)
            return SOUND_OK;
        char magic[3];
        SoundResult result = ReadAll(state, magic, 3);
        if (result != SOUND_OK)
            return result;
        if (memcmp(magic, "TAG", 3) == 0) {
            result = ParseId3v1(state);
            if (result != SOUND_OK)
                return result;
            // The position is now the end of this block. At 128 or less the block began at the
            // start of the file, so nothing lies before it.
            if (Tell(state) <= kId3v1Bytes)
                return SOUND_OK;
            end -= kId3v1Bytes;
            continue;
        }
        if (end < 10)
            return SOUND_OK;
        result = state->fileSeek(state->fileHandle, end - 10);
        if (result == SOUND_ERR_FILE_COULD_NOT_SEEK)
            return SOUND_OK;
        if (result != SOUND_OK)
            return result;
        uint8_t footer[10];
        result = ReadAll(state, footer, 3);
        if (result != SOUND_OK)
            return result;
        // An ID3v2 tag at the end of a file is found by its footer, which bears the mark reversed.
        // Without it the tail holds no more tags.
        if (memcmp(footer, "3DI", 3) != 0)
            return SOUND_OK;
        result = ReadAll(state, footer + 3, 7);
        if (result != SOUND_OK)
            return result;
        // The footer repeats the size, which covers neither header nor footer. With end at 1000
        // and size 100, the footer is at 990, back is 110 and the header is at 880.
        const uint64_t back = static_cast<uint64_t>(Syncsafe(footer + 6)) + 10;
        const uint64_t footerAt = end - 10;
        // A size reaching back before the start of the file would make the subtraction below wrap.
        if (back > footerAt)
            return SOUND_OK;
        const uint32_t header = static_cast<uint32_t>(footerAt - back);
        // Skips the mark, as ParseId3v2 expects.
        result = state->fileSeek(state->fileHandle, header + 3);
        if (result != SOUND_OK)
            return result;
        result = ParseId3v2(state);
        if (result != SOUND_OK)
            return result;
        end = header;
    }
}

SoundResult Open(SoundCodecState* state, uint32_t mode, SoundExInfo*) {
    state->codec->m_soundType = 1000;
    state->numSubsounds = 0;
    if (mode & kModeIgnoreTags)
        return SOUND_ERR_FORMAT;
    uint32_t end = 0;
    if (SoundCodecTagScan(state, &end) == SOUND_OK && end) {
        uint32_t start = 0;
        // The scan's end is added to the current start offset, not put in its place: a start of
        // 100 and an end of 1010 give 1110.
        SoundFileGetStartOffset(state->fileHandle, &start);
        SoundFileSetStartOffset(state->fileHandle, start + end);
    }
    // Whoever reads the file next begins at the start and not where the scan stopped. This runs
    // even when the scan failed part-way.
    state->fileSeek(state->fileHandle, 0);
    return SOUND_ERR_FORMAT;
}

SoundResult Nothing(SoundCodecState*) { return SOUND_OK; }
// Success with zero bytes is what makes the buffered loop in SoundCodecRead stop.
SoundResult NoRead(SoundCodecState*, void*, uint32_t, uint32_t* bytesRead) {
    *bytesRead = 0;
    return SOUND_OK;
}
SoundResult NoSeek(SoundCodecState*, int32_t, uint32_t, uint32_t) { return SOUND_OK; }

SoundCodecDescription s_description = [] {
    SoundCodecDescription d = {};
    d.name = "Mixr Tag Reader Codec";
    d.version = 0x10100;
    d.timeUnits = 2;
    d.open = Open;
    d.close = Nothing;
    d.read = NoRead;
    d.setPosition = NoSeek;
    d.type = 1000;
    // The base size is enough, as this codec keeps no fields of its own.
    d.size = sizeof(SoundCodec);
    return d;
}();

}  // namespace

SoundCodecDescription* SoundCodecTagDescription() { return &s_description; }

// Tail tags are only collected, while front tags also decide *end. One ID3v2 tag of size 1000 at
// the front, with audio after it, gives 1010. An error before the last seek leaves *end at 0, and
// Open then keeps the old start offset.
SoundResult SoundCodecTagScan(SoundCodecState* state, uint32_t* end) {
    *end = 0;
    SoundResult result = ScanTail(state);
    if (result != SOUND_OK)
        return result;
    result = state->fileSeek(state->fileHandle, 0);
    if (result != SOUND_OK)
        return result;
    uint32_t last = 0;
    for (;;) {
        uint8_t head[16];
        result = ReadAll(state, head, 16);
        if (result != SOUND_OK)
            return result;
        if (memcmp(head, "TAG", 3) == 0 || memcmp(head, "ID3", 3) == 0) {
            // Sixteen bytes were read, so going back 13 leaves the file 3 bytes into the tag,
            // where both parsers start.
            result = SoundFileSeek(state->fileHandle, -13, 1);
            if (result != SOUND_OK)
                return result;
            result = head[0] == 'T' ? ParseId3v1(state) : ParseId3v2(state);
            if (result != SOUND_OK)
                return result;
            const uint32_t at = Tell(state);
            // A tag that does not move the walk forward ends it.
            if (at <= last)
                break;
            last = at;
            continue;
        }
        break;
    }
    result = state->fileSeek(state->fileHandle, last);
    *end = last;
    return result;
}
