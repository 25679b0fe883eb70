// Layer III frame decoding for the MP3 decoder: the decoder state's layout, the shared
// tables and the numeric kernels. Mp3Api owns the frame search and the interface; this
// module turns one frame's side information and main data into PCM.
// Policies:
// - All transform work is in 32-bit floats; only the final window stage converts to
//   16-bit integers, with saturation.
// - Side information is outside data: counts and region boundaries are clamped, a
//   granule whose tables have no codes or whose bits lie past the main data is
//   silenced, and no read leaves the reservoir.
#pragma once

#include <cstdint>

inline constexpr uint32_t MP3_RESERVOIR_BYTES = 8192;
inline constexpr uint32_t MP3_RESERVOIR_LIMIT = 8187;  // a fill past this shifts the reservoir
inline constexpr uint32_t MP3_RESERVOIR_SHIFT = 4096;
inline constexpr uint32_t MP3_PCM_BYTES = 32768;
inline constexpr uint32_t MP3_SEARCH_BYTES = 4096;  // the farthest a frame may start from its search start
inline constexpr uint32_t MP3_SYNTH_FLOATS = 544;   // two banks of 16 slots x 17 values

struct Mp3Header {
    uint32_t lsf;        // 1 for MPEG-2 and MPEG-2.5 (one granule per frame)
    uint32_t mpeg25;     // 1 for MPEG-2.5
    uint32_t layer;      // 3 for layer III
    uint32_t protection; // 1 when two CRC bytes follow the header
    uint32_t bitrateIndex;
    uint32_t rateIndex;  // 0-2 of the header
    uint32_t padding;
    uint32_t privateBit;
    uint32_t mode;       // 3 is mono
    uint32_t modeExt;    // bit 0 intensity stereo, bit 1 mid/side stereo
    uint32_t channels;
    uint32_t sampleRate;
    uint32_t bandIndex;  // 0-8 over the nine sampling rates
    uint32_t sideBytes;
    uint32_t frameBytes; // the whole frame from its header, 0 for free format until measured
    uint32_t mainBytes;  // the frame's own main data
};

struct Mp3GranuleInfo {
    uint32_t part23Length;
    uint32_t bigValues;
    uint32_t globalGain;
    uint32_t scalefacCompress;
    uint32_t windowSwitching;
    uint32_t blockType;
    uint32_t mixed;
    uint32_t tableSelect[3];
    uint32_t subblockGain[3];
    uint32_t region0Count;
    uint32_t region1Count;
    uint32_t preflag;
    uint32_t scalefacScale;
    uint32_t count1Table;
};

struct Mp3SideInfo {
    uint32_t mainDataBegin;
    uint32_t scfsi[2][4];
    Mp3GranuleInfo granule[2][2];  // [granule][channel]
};

// The whole decoder state, inside the caller's Mp3State.
struct Mp3Decoder {
    // Input.
    const uint8_t* m_data;
    uint32_t m_dataBytes;
    uint32_t m_readPos;
    uint32_t m_searchPos;
    uint32_t m_ended;      // the stream changed its format and ends
    // The first accepted header's fields, which later frames must repeat.
    uint32_t m_haveFirst;
    uint32_t m_firstLsf;
    uint32_t m_firstMpeg25;
    uint32_t m_firstLayer;
    uint32_t m_firstRateIndex;
    uint32_t m_firstChannels;
    uint32_t m_freeBytes;  // a free-format frame without padding, once measured
    // The current frame.
    Mp3Header m_header;
    Mp3SideInfo m_side;
    uint8_t m_scalefacL[2][22];
    uint8_t m_scalefacS[2][13][3];
    uint32_t m_nonZero[2];
    // Bit reservoir.
    uint32_t m_resFill;
    uint32_t m_mainBitPos;
    uint32_t m_synthSlot;
    uint32_t m_pcmWrite;
    uint32_t m_pcmRead;
    alignas(16) uint8_t m_reservoir[MP3_RESERVOIR_BYTES + 16];
    alignas(16) float m_spectrum[2][576];
    alignas(16) float m_overlap[2][32][18];
    alignas(16) float m_synth[2][MP3_SYNTH_FLOATS];
    alignas(16) uint8_t m_pcm[MP3_PCM_BYTES];
    alignas(16) float m_work[576];
};

// Builds the shared tables and picks the kernels (SSE or AVX2 vectors when allowed).
void Mp3DecodeStart();
// Frees the shared tables.
void Mp3DecodeStop();
// Reads the side information of the current header from bytes (sideBytes of them).
void Mp3DecodeSideInfo(Mp3Decoder* d, const uint8_t* bytes);
// Decodes the current frame whose main data was just appended to the reservoir
// (appendedBytes of it) into m_pcm from offset 0; returns the PCM bytes, 0 when the
// frame's main data begins before the reservoir's data.
uint32_t Mp3DecodeFrame(Mp3Decoder* d, uint32_t appendedBytes);
