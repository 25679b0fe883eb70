// Tag lists: what codecs and network files learn about a sound (titles, artists,
// stream tags), in insertion order. A unique tag is kept once per name and type and
// takes new data in place; every change marks the tag updated until it is read.
// Text data gets one (8-bit) or two (16-bit) zero bytes appended and counted.
#pragma once

#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

enum SoundTagDataType : int32_t {
    SOUND_TAGDATA_BINARY = 0,
    SOUND_TAGDATA_STRING = 3,
    SOUND_TAGDATA_STRING_UTF16 = 4,
    SOUND_TAGDATA_STRING_UTF16BE = 5,
    SOUND_TAGDATA_STRING_UTF8 = 6,
};

enum SoundTagType : int32_t {
    SOUND_TAGTYPE_ID3V1 = 1,
    SOUND_TAGTYPE_ID3V2 = 2,
    SOUND_TAGTYPE_ICY = 4,  // network streams: "icy-" headers and stream metadata
    SOUND_TAGTYPE_ICE = 5,  // network streams: "ice-" headers
};

// A tag as handed to callers.
struct SoundTag {
    int32_t type;
    int32_t dataType;
    const char* name;
    const void* data;
    uint32_t dataLength;
    bool updated;
};

// A list node; a list's head is a node without a name.
struct SoundTagNode {
    SoundListNode link;
    int32_t tagType = 0;
    int32_t dataType = 0;
    char* tagName = nullptr;
    void* tagData = nullptr;
    uint32_t tagDataLength = 0;
    uint8_t updated = 0;
    uint8_t unique = 0;
};

// An empty list (MEMORY when it cannot be made).
SoundResult SoundTagListCreate(SoundTagNode** list);
SoundResult SoundTagAdd(SoundTagNode* list, int32_t type, const char* name, const void* data, uint32_t length,
                        int32_t dataType, bool unique);
// index >= 0: the index-th tag (of that name when name is given); index < 0: the first
// updated one. The tag read is no longer updated. TAG_NOT_FOUND when none matches.
SoundResult SoundTagGet(SoundTagNode* list, const char* name, int32_t index, SoundTag* tag);
SoundResult SoundTagCount(SoundTagNode* list, int32_t* total, int32_t* updated);
// Moves every tag of from into into; unique ones replace the data of a namesake.
SoundResult SoundTagMerge(SoundTagNode* into, SoundTagNode* from);
SoundResult SoundTagListRelease(SoundTagNode* list);
