// The model file in its two forms: the stored form that the file servers send (chunks
// 3000-3009, packed for transfer) and the expanded form the client reads (chunks 4000 and
// up, in stream 2 and the collision container in stream 11 of the same file id). Here:
// chunk ids, header layouts, a bounds-checked reader over a chunk, and the decoders of the
// stored form (delta-delta key times, signed-delta angle words, packed unit vectors, run-
// length texture coordinates).
// Policies: every decoder reads only inside the bytes it is given and reports a parse
// error (logged as the file's own texts say) instead of reading past them; nothing keeps
// state between calls.
#pragma once

#include <cstdint>
#include <cstring>

#include "Base/Rtl/Array.h"

// The first u32 of the geometry and skeleton chunks, stored and expanded.
inline constexpr uint32_t MDL_FILE_VERSION = 38;

// Container types.
inline constexpr uint32_t MDL_RIFF_MODEL = 2;
inline constexpr uint32_t MDL_RIFF_MODEL_UI = 5;

// Archive streams of a model file id.
inline constexpr uint8_t MDL_STREAM_STORED = 0;
inline constexpr uint8_t MDL_STREAM_UI_IMPOSTOR = 1;
inline constexpr uint8_t MDL_STREAM_EXPANDED = 2;
inline constexpr uint8_t MDL_STREAM_COLLISION = 11;
inline constexpr uint8_t MDL_STREAM_UI_IMPOSTOR2 = 12;

// Chunk ids.
enum : uint32_t {
    MDL_CHUNK_GEOMETRY = 3000,
    MDL_CHUNK_SKELETON = 3001,
    MDL_CHUNK_COLLISION = 3002,
    MDL_CHUNK_TEXTURES = 3003,
    MDL_CHUNK_SOUNDS = 3004,
    MDL_CHUNK_ANIM_FILES = 3005,
    MDL_CHUNK_OPAQUE = 3006,
    MDL_CHUNK_HULLS = 3007,
    MDL_CHUNK_MATERIAL_FILES = 3008,
    MDL_CHUNK_SPAWN_NAMES = 3009,
    MDL_CHUNK_X_GEOMETRY = 4000,
    MDL_CHUNK_X_SKELETON = 4001,
    MDL_CHUNK_UI_IMPOSTOR = 4003,
    MDL_CHUNK_X_COLLISION = 4004,
    MDL_CHUNK_X_TEXTURES = 4005,
    MDL_CHUNK_X_SOUNDS = 4006,
    MDL_CHUNK_X_CYLINDERS = 4007,
    MDL_CHUNK_X_ANIM_FILES = 4008,
    MDL_CHUNK_X_OPAQUE = 4009,
    MDL_CHUNK_UI_IMPOSTOR2 = 4010,
    MDL_CHUNK_X_HULLS = 4011,
    MDL_CHUNK_X_CLASS_FLAGS = 4012,
    MDL_CHUNK_X_MATERIAL_FILES = 4013,
    MDL_CHUNK_X_SPAWN_NAMES = 4014,
};

// Geometry header sizes (stored, expanded) and section flags.
inline constexpr uint32_t MDL_GEO_STORED_HEADER = 48;
inline constexpr uint32_t MDL_GEO_HEADER = 84;
enum : uint32_t {
    MDL_GEO_LIGHTS = 0x2,
    MDL_GEO_CLOUDS = 0x4,
    MDL_GEO_GEOSETS = 0x8,
    MDL_GEO_POS_MESHES = 0x10,
    MDL_GEO_CLOTH = 0x20,
    MDL_GEO_KEYED_COLOURS = 0x40,
    MDL_GEO_LIGHTNING = 0x80,
    MDL_GEO_SECTION_100 = 0x100,
    MDL_GEO_STREAKS = 0x200,
    MDL_GEO_SECTION_400 = 0x400,
};

// Skeleton header sizes (stored, expanded) and section flags.
inline constexpr uint32_t MDL_SKEL_STORED_HEADER = 44;
inline constexpr uint32_t MDL_SKEL_HEADER = 88;
enum : uint32_t {
    MDL_SKEL_ATTACH = 0x8,
    MDL_SKEL_NODE_TRACKS = 0x10,
    MDL_SKEL_TEX_TRACKS = 0x20,
    MDL_SKEL_SECTION_40 = 0x40,
    MDL_SKEL_SECTION_80 = 0x80,
    MDL_SKEL_SEQ_EVENTS = 0x100,
    MDL_SKEL_SOUND_EVENTS = 0x200,
    MDL_SKEL_SECTION_400 = 0x400,
    MDL_SKEL_SECTION_800 = 0x800,
    MDL_SKEL_SECTION_1000 = 0x1000,
    MDL_SKEL_SECTION_2000 = 0x2000,
    MDL_SKEL_DEFORMERS = 0x4000,
    MDL_SKEL_SPAWN_EVENTS = 0x8000,
};

// Sequence records: stored and expanded (a skeleton index byte in front).
inline constexpr uint32_t MDL_SEQ_STORED_BYTES = 22;
inline constexpr uint32_t MDL_SEQ_BYTES = 23;
// A sound event of this sequence id belongs to no sequence.
inline constexpr uint32_t MDL_SOUND_NO_SEQUENCE_ID = 0xD3BDF2C9;
inline constexpr uint32_t MDL_SOUND_NO_SEQUENCE_INDEX = 0x10000;
// Most animation files merged into one skeleton (the skeleton index is one byte).
inline constexpr uint32_t MDL_MAX_MERGED_FILES = 255;
// A reduced index list must stay below this many indices.
inline constexpr uint32_t MDLEXP_GEOSET_MAX_TRIS = 65535;

// Little-endian loads and stores at any alignment.
inline uint32_t MdlLoad32(const void* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline uint16_t MdlLoad16(const void* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
inline void MdlStore32(void* p, uint32_t v) {
    memcpy(p, &v, 4);
}
inline void MdlStore16(void* p, uint16_t v) {
    memcpy(p, &v, 2);
}

// Reads a stored chunk front to back; any read past the end fails and stays failed.
class CMdlReader {
public:
    CMdlReader(const void* data, const void* end)
        : m_at(static_cast<const uint8_t*>(data)), m_end(static_cast<const uint8_t*>(end)) {}
    // The next bytes, or null (and failed) when fewer remain.
    const uint8_t* Take(uint64_t bytes) {
        if (m_failed || bytes > uint64_t(m_end - m_at)) {
            m_failed = true;
            return nullptr;
        }
        const uint8_t* at = m_at;
        m_at += bytes;
        return at;
    }
    bool U32(uint32_t* out) {
        const uint8_t* p = Take(4);
        if (p)
            *out = MdlLoad32(p);
        return p != nullptr;
    }
    // Takes bytes and appends them to out.
    bool Copy(uint64_t bytes, TArray<uint8_t>* out) {
        const uint8_t* p = Take(bytes);
        if (p)
            out->AppendRun(p, uint32_t(bytes));
        return p != nullptr;
    }
    void Fail() { m_failed = true; }
    bool Failed() const { return m_failed; }
    bool AtEnd() const { return !m_failed && m_at == m_end; }
    const uint8_t* At() const { return m_at; }
    const uint8_t* End() const { return m_end; }
    // Moves the cursor (for decoders that advance it themselves); p lies in [At, End].
    void Seek(const uint8_t* p) { m_at = p; }

private:
    const uint8_t* m_at;
    const uint8_t* m_end;
    bool m_failed = false;
};

// Decodes n non-decreasing u32 values written as second differences, from *in (moved past
// them) to *out (moved by 4 n); false with a log line on a parse error.
bool ExpandUnsignedDeltaDeltaVLEToDword(uint8_t** out, const uint8_t** in, const uint8_t* end, uint32_t n);
// Decodes one u16 as a change of previous from *in (moved past it); false with a log line
// on a parse error. The checked form tests every byte against end.
bool ExpandSignedDeltaVLEToWordChecked(const uint8_t** in, const uint8_t* end, uint16_t* out, uint16_t previous);
inline bool ExpandSignedDeltaVLEToWord(const uint8_t** in, const uint8_t* end, uint16_t* out, uint16_t previous) {
    // A code is at most three bytes: with three left, only a bad third byte can fail, and the
    // checked form reports that.
    const uint8_t* p = *in;
    if (end - p < 3)
        return ExpandSignedDeltaVLEToWordChecked(in, end, out, previous);
    uint32_t b = p[0];
    const bool subtract = b & 0x40;
    uint32_t magnitude = b & 0x3F;
    ++p;
    if (b & 0x80) {
        b = *p++;
        magnitude |= (b & 0x7F) << 6;
        if (b & 0x80) {
            b = *p++;
            if (b >= 8)
                return ExpandSignedDeltaVLEToWordChecked(in, end, out, previous);
            magnitude |= b << 13;
        }
    }
    *out = uint16_t(subtract ? previous - magnitude : previous + magnitude);
    *in = p;
    return true;
}
// The angle (radians) of a stored angle word.
float MdlAngleFromWord(uint16_t word);
// Decodes a packed unit vector (two u16 words); false when its squared length misses 1 by
// 0.14 or more.
bool MdlUnpackUnit(uint16_t a, uint16_t b, float out[3]);
// Decodes n texture coordinates of one axis: u16 fraction words (fractionStride bytes
// apart), and runCount runs of (u16 length, i16 integer part) that give consecutive
// coordinates their integer part; out[i * outStride] = integer + fraction / 65535. False
// when the runs end before the coordinates do.
bool MdlDecodeCoordRuns(uint32_t n, const uint8_t* fractions, uint32_t fractionStride, uint32_t runCount,
                        const uint8_t* runLengths, const uint8_t* runBases, float* out, uint32_t outStride);
