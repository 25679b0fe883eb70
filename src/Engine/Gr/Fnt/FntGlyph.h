// Glyph records and what is read from them before they become textures: the record reader
// (run-length nibbles, FntRle), the glyph table of a character range (FntHash), coverage
// histograms (FntHist), per-glyph ink profiles by quarter height and the pen that places
// glyphs with them (FntPen, optical kerning), and the copy of a glyph into a band buffer.
// Glyph files are downloaded content: every reader takes the end of the data and never
// reads past it; a malformed record (a bad type, a span past the record, data running out)
// leaves the reader marked bad and the functions that walk records report it, so the font
// module can refuse the file. Data stays compressed; records decode span by span.
// Frame (device) thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

// Coverage of the 16 levels of a type-1 record.
extern const uint8_t FNT_LEVELS[16];

// ---- Record reader ----
struct FntRle {
    const uint8_t* m_pos;
    const uint8_t* m_end;
    uint32_t m_half;  // 1 when the high nibble of *m_pos is next
    uint32_t m_top;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_remaining;  // pixels left in the record
    uint32_t m_spanCount;  // pixels left in the current span
    uint32_t m_coverage;
    uint32_t m_rleType;
    bool m_bad;  // the record is malformed or runs past the data
};

// Reads the header and prepares the first span; false (reader bad) for a malformed header.
bool FntRleOpen(FntRle* rle, const uint8_t* data, const uint8_t* end);
// 0 when no pixel remains (or the record is bad), else the next pixel's coverage and 1.
uint32_t FntRleReadPixel(FntRle* rle, uint32_t* coverage);
// 0 when no pixel remains (or the record is bad), else the rest of the current span and 1.
uint32_t FntRleReadSpan(FntRle* rle, uint32_t* coverage, uint32_t* length);
// Skips count pixels (0xFFFFFFFF: to the end); 0 when the record ran out, else 1.
uint32_t FntRleSkip(FntRle* rle, uint32_t count);
// The byte after the record read so far (a half-used byte counts whole).
const uint8_t* FntRleEnd(const FntRle* rle);

// ---- Glyph information and profiles ----
// Ink per quarter of the cell height: first inked column and ink width (0: none).
struct FntProfile {
    uint32_t left[4];
    uint32_t width[4];
    uint32_t valid;  // 1 computed, 0 full width
};

struct FntGlyph {
    uint32_t offset;  // of the record in its file's data
    FntProfile profile;
    uint32_t rangeIndex;
};

// Stores offset and rangeIndex; returns the record's length in bytes, 0 when it is malformed.
uint32_t FntGlyphSetup(FntGlyph* glyph, const uint8_t* fileData, const uint8_t* fileEnd, uint32_t offset,
                       uint32_t rangeIndex);
// Width and height of the record at data ((0, 0) when malformed).
Coord2u FntGlyphGetDims(const uint8_t* data, const uint8_t* end);
// The ink profile at the threshold (profiled), or a full-width profile.
void FntGlyphComputeProfile(FntGlyph* glyph, const uint8_t* data, const uint8_t* end, const Coord2u& cellDims,
                            uint32_t threshold, bool profiled);
// Copies the pixels inside clip (x0, y0, x1, y1 in cell pixels) into dest, whose first row is
// clip row y0 and first column clip column x0; each byte keeps the larger value.
void FntGlyphBlit(uint8_t* dest, const uint8_t* data, const uint8_t* end, uint32_t pitch, const uint32_t clip[4]);

// ---- Glyph table ----
struct FntHashEntry {
    FntGlyph glyph;
    uint32_t next;  // index of the next entry of the chain, 0 = end
    uint16_t ch;
};

struct FntHash {
    TArray<FntHashEntry> m_entries{4};
    uint32_t m_mask = 2047;
};

void FntHashInit(FntHash* hash);
// Buckets for count characters: count - 1 for a power of two, else the next power minus 1.
void FntHashSetSize(FntHash* hash, uint32_t count);
// Adds a glyph (fatal "ch" for 0); the newest glyph of a home slot is found first.
void FntHashAdd(FntHash* hash, uint32_t ch, const FntGlyph& glyph);
FntHashEntry* FntHashFind(FntHash* hash, uint32_t ch);
// The entry after entry (null: the first) whose character is not 0, or null.
FntHashEntry* FntHashNext(FntHash* hash, FntHashEntry* entry, uint32_t* ch);
// Frees the entries (the mask stays).
void FntHashClear(FntHash* hash);

// ---- Histograms ----
// Counts the span coverage of every record from data to end; false when a record is
// malformed or ends past end.
bool FntHistBuild(uint32_t histogram[256], const uint8_t* data, const uint8_t* end);
// The coverage in first..last with the largest count (the first of equal counts).
uint32_t FntHistPeak(const uint32_t histogram[256], uint32_t first, uint32_t last);
uint32_t FntHistPercentile(const uint32_t histogram[256], uint32_t first, uint32_t last, uint32_t percent);

// ---- Pen ----
struct FntPen {
    uint32_t pen;       // where the next glyph's origin goes
    uint32_t right[4];  // rightmost inked column reached per quarter
};

void FntPenReset(FntPen* pen, uint32_t value);
void FntPenClear(FntPen* pen);
// A character without a glyph: everything moves past the furthest point plus advance;
// returns that point.
uint32_t FntPenGap(FntPen* pen, uint32_t advance);
// The origin of the next glyph.
uint32_t FntPenPlace(FntPen* pen, const FntProfile& profile, uint32_t spacing, bool force);
// Moves past a placed glyph; returns the rightmost value reached.
uint32_t FntPenAdvance(FntPen* pen, const FntProfile& profile, uint32_t advance);

// ---- The built-in font ----
// First character, records, their bytes and the cell dims.
void FntDefaultFont(uint32_t* first, const uint8_t** data, uint32_t* bytes, Coord2u* cellDims);
