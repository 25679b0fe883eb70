// The tag reader: a codec that never plays. It reads ID3v1 blocks and ID3v2 tags (at
// the end of the file, then at its start) into the tag list, moves the file's window
// past the leading tags and refuses the file, so that the next codec decodes the audio
// from there. Tags are outside data: frames of 1 MiB or more are skipped unread and
// every read is bounded by the tag's own size and the file.
#pragma once

#include "External/Src/Mixr/src/SoundCodec.h"

SoundCodecDescription* SoundCodecTagDescription();
// One scan of the file's tags (what open runs): SOUND_OK with *end at the first byte
// after the leading tags.
SoundResult SoundCodecTagScan(SoundCodecState* state, uint32_t* end);
