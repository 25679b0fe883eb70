// Sub-sounds, sequences and markers of a sound. A parent holds children (a multi-sound
// file's entries, sharing its codec and markers, or sounds attached one by one) and
// may play them one after another as a sequence of (sub-sound, length) entries whose
// lengths add up to its own. Markers are named positions kept sorted by offset between
// two sentinels; equal offsets keep the order they were added in.
#pragma once

#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundList.h"

#include <cstdint>

struct SoundMarker {
    SoundListNode link;  // owner = this
    uint32_t key = 0;    // the sort key: the offset
    char* name = nullptr;  // null, or the record's own 256-byte buffer
    uint32_t offset = 0;   // frames
    int32_t subSound = 0;
    int32_t ordinal = 0;
};

// Frees every marker and both sentinels (release does this).
void SoundClipFreeMarkers(SoundClip* sound);
