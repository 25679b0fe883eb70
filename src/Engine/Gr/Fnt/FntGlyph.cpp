/*
 * Decodes run-length glyph records and prepares what text layout and drawing need from them.
 * FntRle is a cursor: FntRleOpen reads the header and loads the first span, the read and skip
 * calls use pixels up, and AfterPixels loads the next span as soon as one is empty. Measuring,
 * profiling, blitting and histogram building are loops over that cursor. The glyph table chains
 * characters that share a home slot inside one array. The pen keeps a right edge per quarter of
 * the cell height; FntPenPlace reads these edges and FntPenAdvance then moves them, so a glyph
 * needs the two calls in that order.
 */
#include "Engine/Gr/Fnt/FntGlyph.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Mem.h"

#include <algorithm>
#include <cstring>

// Entries 0 and 15 must stay 0x00 and 0xFF: ReadSpanHeader takes the first span's coverage of
// record types 0 and 15 from them and inverts it from span to span.
const uint8_t FNT_LEVELS[16] = {0x00, 0x66, 0x79, 0x8D, 0x97, 0xA5, 0xAF, 0xBD,
                                0xC6, 0xCE, 0xD6, 0xDE, 0xE7, 0xEF, 0xF7, 0xFF};

namespace {

// Serves both as the skip-to-end count and as the "no ink seen yet" column in profiles.
constexpr uint32_t ALL = 0xFFFFFFFF;

// The low nibble of a byte comes first, then the high one. Past the end it returns 0 and marks the
// reader bad, so callers may finish their decoding and test m_bad once.
uint32_t Nibble(FntRle* rle) {
    if (rle->m_pos >= rle->m_end) {
        rle->m_bad = true;
        return 0;
    }
    uint32_t n;
    if (rle->m_half) {
        n = *rle->m_pos++ >> 4;
        rle->m_half = 0;
    } else {
        n = *rle->m_pos & 15;
        rle->m_half = 1;
    }
    return n;
}

// A variable-length number of one, two or four nibbles. 5 is 5; 9, 3 gives 1 + 8 * 3 = 25; 10, 15,
// 4, 2 gives 2 + 8 * 4 + 128 * 2 = 290. The largest value is 7 + 120 + 1920 = 2047.
uint32_t Number(FntRle* rle) {
    uint32_t a = Nibble(rle);
    if (a < 8)
        return a;
    uint32_t b = Nibble(rle);
    if (b < 15)
        return (a & 7) + 8 * b;
    uint32_t c = Nibble(rle);
    uint32_t d = Nibble(rle);
    return (a & 7) + 8 * c + 128 * d;
}

// The stored length is one less than the real one, and 15 means that more nibbles are added until
// one is below 15. So 3 is 4 pixels, 15, 0 is 16, and 15, 15, 4 is 16 + 15 + 4 = 35.
uint32_t RunLength(FntRle* rle) {
    uint32_t n = Nibble(rle);
    uint32_t length = n + 1;
    if (n == 15) {
        uint32_t m;
        do {
            m = Nibble(rle);
            length += m;
            // No record is longer than 2048 x 2048 pixels; stop before the count could wrap.
            if (length > rle->m_remaining)
                break;
        } while (m == 15 && !rle->m_bad);
    }
    return length;
}

// Reads the next span's coverage and length.
void ReadSpanHeader(FntRle* rle, bool first) {
    // In type 1 only the two extreme levels carry a run length; a level between them stands for a
    // single pixel. The other types store lengths alone and flip between 0x00 and 0xFF.
    if (rle->m_rleType == 1) {
        uint32_t level = Nibble(rle);
        rle->m_coverage = FNT_LEVELS[level];
        rle->m_spanCount = (level == 0 || level == 15) ? RunLength(rle) : 1;
    } else {
        rle->m_coverage = first ? FNT_LEVELS[rle->m_rleType] : (rle->m_coverage ^ 0xFF);
        rle->m_spanCount = RunLength(rle);
    }
    if (rle->m_spanCount > rle->m_remaining)
        rle->m_bad = true;
}

// Keeps the rule that a good reader with pixels left has a non-empty span. Nothing is read after
// the last pixel, so FntRleEnd then points just behind this record.
void AfterPixels(FntRle* rle) {
    if (!rle->m_spanCount && rle->m_remaining && !rle->m_bad)
        ReadSpanHeader(rle, false);
}

uint32_t NextPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

}  // namespace

// ---- Record reader ----

bool FntRleOpen(FntRle* rle, const uint8_t* data, const uint8_t* end) {
    *rle = {};
    rle->m_pos = data;
    rle->m_end = end;
    // The header order is fixed: top, width - 1, height - 1, type. The sides are therefore 1 to
    // 2048, and their product fits 32 bits easily.
    rle->m_top = Number(rle);
    rle->m_width = Number(rle) + 1;
    rle->m_height = Number(rle) + 1;
    rle->m_rleType = Nibble(rle);
    if (rle->m_rleType != 0 && rle->m_rleType != 1 && rle->m_rleType != 15)
        rle->m_bad = true;
    if (rle->m_bad)
        return false;
    rle->m_remaining = rle->m_width * rle->m_height;
    ReadSpanHeader(rle, true);
    return !rle->m_bad;
}

uint32_t FntRleReadPixel(FntRle* rle, uint32_t* coverage) {
    if (rle->m_bad || !rle->m_remaining)
        return 0;
    *coverage = rle->m_coverage;
    --rle->m_spanCount;
    --rle->m_remaining;
    AfterPixels(rle);
    return 1;
}

// A bad header after this span is found here but shows only at the next call, which returns 0 as
// at a normal end. Callers that must tell the two apart test m_bad after their loop.
uint32_t FntRleReadSpan(FntRle* rle, uint32_t* coverage, uint32_t* length) {
    if (rle->m_bad || !rle->m_remaining)
        return 0;
    *coverage = rle->m_coverage;
    *length = rle->m_spanCount;
    rle->m_remaining -= rle->m_spanCount;
    rle->m_spanCount = 0;
    AfterPixels(rle);
    return 1;
}

uint32_t FntRleSkip(FntRle* rle, uint32_t count) {
    while (count && rle->m_remaining && !rle->m_bad) {
        uint32_t step = std::min(count, rle->m_spanCount);
        rle->m_spanCount -= step;
        rle->m_remaining -= step;
        // A count of ALL is never reduced, so the loop then runs until the record ends or turns
        // bad.
        if (count != ALL)
            count -= step;
        AfterPixels(rle);
    }
    return (rle->m_remaining && !rle->m_bad) ? 1 : 0;
}

const uint8_t* FntRleEnd(const FntRle* rle) {
    return rle->m_pos + rle->m_half;
}

// ---- Glyph information and profiles ----

uint32_t FntGlyphSetup(FntGlyph* glyph, const uint8_t* fileData, const uint8_t* fileEnd, uint32_t offset,
                       uint32_t rangeIndex) {
    glyph->offset = offset;
    glyph->rangeIndex = rangeIndex;
    const uint8_t* start = fileData + offset;
    FntRle rle;
    if (!FntRleOpen(&rle, start, fileEnd))
        return 0;
    // Walking the whole record is the only way to learn its length, since the header does not
    // store it, and it checks the spans at the same time.
    FntRleSkip(&rle, ALL);
    if (rle.m_bad)
        return 0;
    return static_cast<uint32_t>(FntRleEnd(&rle) - start);
}

Coord2u FntGlyphGetDims(const uint8_t* data, const uint8_t* end) {
    FntRle rle;
    if (!FntRleOpen(&rle, data, end))
        return {0, 0};
    return {rle.m_width, rle.m_height};
}

void FntGlyphComputeProfile(FntGlyph* glyph, const uint8_t* data, const uint8_t* end, const Coord2u& cellDims,
                            uint32_t threshold, bool profiled) {
    FntProfile& profile = glyph->profile;
    FntRle rle;
    bool open = FntRleOpen(&rle, data, end);
    if (!profiled || !open) {
        for (uint32_t q = 0; q < 4; ++q) {
            profile.left[q] = 0;
            profile.width[q] = open ? rle.m_width : 0;
        }
        profile.valid = 0;
        return;
    }
    uint32_t first[4], last[4];
    for (uint32_t q = 0; q < 4; ++q) {
        first[q] = ALL;
        last[q] = 0;
    }
    uint32_t cellHeight = std::max(cellDims.y, 1u);
    uint32_t x = 0, y = 0, coverage, length;
    while (FntRleReadSpan(&rle, &coverage, &length)) {
        while (length) {
            // Spans run on across row ends, so they are cut at the glyph width. With width 10, x 7
            // and length 8, the first piece takes 3 pixels and the next row gets 5.
            uint32_t take = std::min(length, rle.m_width - x);
            if (coverage >= threshold) {
                // Rows are counted from the top of the cell, not of the glyph. With cell height
                // 20, top 3 and y 4 this is 28 / 20 = quarter 1; rows below the cell count as
                // quarter 3.
                uint32_t q = std::min(((rle.m_top + y) * 4) / cellHeight, 3u);
                first[q] = std::min(first[q], x);
                last[q] = std::max(last[q], x + take - 1);
            }
            x += take;
            length -= take;
            if (x == rle.m_width) {
                x = 0;
                ++y;
            }
        }
    }
    // A quarter without ink keeps left = 0xFFFFFFFF, so readers must test width before they use
    // left.
    for (uint32_t q = 0; q < 4; ++q) {
        profile.left[q] = first[q];
        profile.width[q] = first[q] == ALL ? 0 : last[q] - first[q] + 1;
    }
    profile.valid = 1;
}

void FntGlyphBlit(uint8_t* dest, const uint8_t* data, const uint8_t* end, uint32_t pitch, const uint32_t clip[4]) {
    FntRle rle;
    if (!FntRleOpen(&rle, data, end))
        return;
    uint32_t colEnd = std::min(clip[2], rle.m_width);
    uint32_t rowStart = std::max(clip[1], rle.m_top);
    uint32_t rowEnd = std::min(clip[3], rle.m_top + rle.m_height);
    if (clip[0] >= colEnd || rowStart >= rowEnd)
        return;
    // From here y is a row of the glyph and rle.m_top + y a row of the cell. The whole rows above
    // the clip are skipped, which leaves the reader at column 0.
    uint32_t y = rowStart - rle.m_top;
    if (!FntRleSkip(&rle, y * rle.m_width))
        return;
    uint32_t x = 0, coverage, length;
    while (rle.m_top + y < rowEnd && FntRleReadSpan(&rle, &coverage, &length)) {
        while (length && rle.m_top + y < rowEnd) {
            uint32_t take = std::min(length, rle.m_width - x);
            if (coverage) {
                uint32_t from = std::max(x, clip[0]), to = std::min(x + take, colEnd);
                uint8_t* row = dest + size_t{rle.m_top + y - clip[1]} * pitch;
                for (uint32_t c = from; c < to; ++c)
                    row[c - clip[0]] = std::max<uint8_t>(row[c - clip[0]], static_cast<uint8_t>(coverage));
            }
            x += take;
            length -= take;
            if (x == rle.m_width) {
                x = 0;
                ++y;
            }
        }
    }
}

// ---- Glyph table ----

void FntHashInit(FntHash* hash) {
    hash->m_entries.Release();
    hash->m_mask = 2047;
}

// Sets only the mask. The slots are laid out by the first FntHashAdd, so the size has to be chosen
// while the table is empty. A count of 100 gives mask 127.
void FntHashSetSize(FntHash* hash, uint32_t count) {
    hash->m_mask = count <= 1 ? 0 : NextPow2(count) - 1;
}

void FntHashClear(FntHash* hash) {
    hash->m_entries.Release();
}

// The first mask + 1 entries are home slots and collisions are appended behind them. The old home
// entry moves to the end with its own next intact, and the new glyph takes its place. An appended
// index is therefore never 0, which lets 0 end a chain. A pointer from FntHashFind may show
// another character after an add.
void FntHashAdd(FntHash* hash, uint32_t ch, const FntGlyph& glyph) {
    ASSERT(ch);
    TArray<FntHashEntry>& entries = hash->m_entries;
    if (!entries.Count()) {
        entries.SetCount(hash->m_mask + 1, hash->m_mask + 1);
        MemZero(entries.Ptr(), entries.Bytes());
    }
    uint32_t home = ch & hash->m_mask;
    uint32_t next = 0;
    if (entries[home].ch) {
        FntHashEntry moved = entries[home];
        next = entries.Count();
        entries.Append(moved);
    }
    FntHashEntry& slot = entries[home];
    slot.glyph = glyph;
    slot.ch = static_cast<uint16_t>(ch);
    slot.next = next;
}

FntHashEntry* FntHashFind(FntHash* hash, uint32_t ch) {
    if (!ch || !hash->m_entries.Count())
        return nullptr;
    uint32_t index = ch & hash->m_mask;
    for (;;) {
        FntHashEntry& entry = hash->m_entries[index];
        if (entry.ch == ch)
            return &entry;
        if (!entry.next)
            return nullptr;
        index = entry.next;
    }
}

// Walks the array itself, not the chains, so the order is home slots first and then moved entries,
// not character order.
FntHashEntry* FntHashNext(FntHash* hash, FntHashEntry* entry, uint32_t* ch) {
    uint32_t count = hash->m_entries.Count();
    uint32_t index = entry ? static_cast<uint32_t>(entry - hash->m_entries.Ptr()) + 1 : 0;
    for (; index < count; ++index) {
        FntHashEntry& candidate = hash->m_entries[index];
        if (candidate.ch) {
            *ch = candidate.ch;
            return &candidate;
        }
    }
    return nullptr;
}

// ---- Histograms ----

bool FntHistBuild(uint32_t histogram[256], const uint8_t* data, const uint8_t* end) {
    std::fill(histogram, histogram + 256, 0u);
    while (data < end) {
        FntRle rle;
        if (!FntRleOpen(&rle, data, end))
            return false;
        uint32_t coverage, length;
        while (FntRleReadSpan(&rle, &coverage, &length))
            histogram[coverage] += length;
        // The span loop also stops with 0 on a malformed record, so the flag decides whether the
        // end found below can be used as the next record's start.
        if (rle.m_bad)
            return false;
        data = FntRleEnd(&rle);
    }
    return true;
}

uint32_t FntHistPeak(const uint32_t histogram[256], uint32_t first, uint32_t last) {
    ASSERT(first <= last);
    uint32_t best = first;
    for (uint32_t i = first + 1; i <= last; ++i)
        if (histogram[i] > histogram[best])
            best = i;
    return best;
}

uint32_t FntHistPercentile(const uint32_t histogram[256], uint32_t first, uint32_t last, uint32_t percent) {
    ASSERT(first <= last);
    uint32_t total = 0;
    for (uint32_t i = first; i <= last; ++i)
        total += histogram[i];
    if (!total)
        return first;
    // For percent up to 100, multiplying first stays within 32 bits only for totals this small;
    // larger ones divide first and lose a little precision.
    uint32_t target = total >= 42949672 ? percent * (total / 100) : percent * total / 100;
    uint32_t i = first;
    // Finds the coverage where the running count passes the target. Counts 10, 30, 60 at 50
    // percent: 50 - 10 - 30 leaves 10, below 60, so the third is returned. At 100 percent the walk
    // runs off the end and gives last.
    while (target >= histogram[i]) {
        target -= histogram[i];
        if (++i > last)
            return last;
    }
    return i;
}

// ---- Pen ----

void FntPenReset(FntPen* pen, uint32_t value) {
    pen->pen = value;
    for (uint32_t& r : pen->right)
        r = value;
}

void FntPenClear(FntPen* pen) {
    FntPenReset(pen, 0);
}

uint32_t FntPenGap(FntPen* pen, uint32_t advance) {
    uint32_t m = pen->pen;
    for (uint32_t r : pen->right)
        m = std::max(m, r);
    FntPenReset(pen, m + advance);
    return m;
}

uint32_t FntPenPlace(FntPen* pen, const FntProfile& profile, uint32_t spacing, bool force) {
    if (!profile.valid && !force) {
        // A glyph without a profile (punctuation, digits) is a block as high as the cell: it
        // goes after the ink of every quarter, not only the top one, or a mark after a
        // lower-case letter would land on it.
        pen->pen = spacing + std::max({pen->pen, pen->right[0], pen->right[1], pen->right[2], pen->right[3]});
        return pen->pen;
    }
    uint32_t inkRight = 0;
    for (uint32_t q = 0; q < 4; ++q) {
        if (!profile.width[q])
            continue;
        // The origin may lie left of the quarter's edge by the glyph's own blank columns: edge 20
        // and left 3 allow 17. The largest result over the inked quarters wins, and the pen never
        // moves back.
        uint32_t candidate = profile.left[q] <= pen->right[q] ? pen->right[q] - profile.left[q] : pen->right[q];
        pen->pen = std::max(pen->pen, candidate);
        inkRight = std::max(inkRight, profile.left[q] + profile.width[q]);
    }
    pen->pen += spacing;
    // Limits how far a glyph may slide under its neighbour to a third of its ink extent. With
    // inkRight 9 and a quarter reaching 30, the origin is at least 27.
    uint32_t t = inkRight / 3;
    for (uint32_t q = 0; q < 4; ++q)
        if (pen->right[q] >= t)
            pen->pen = std::max(pen->pen, pen->right[q] - t);
    return pen->pen;
}

uint32_t FntPenAdvance(FntPen* pen, const FntProfile& profile, uint32_t advance) {
    pen->pen += advance;
    if (!profile.valid) {
        // An unforced FntPenPlace has already put the pen past all quarters, so right[0] is enough
        // here. The glyph then counts as a full block, and all quarters get the same edge.
        uint32_t right = std::max(pen->right[0] + advance, pen->pen + profile.width[0]);
        for (uint32_t& r : pen->right)
            r = right;
        return right;
    }
    uint32_t result = pen->pen;
    for (uint32_t q = 0; q < 4; ++q) {
        uint32_t end = profile.width[q] ? profile.left[q] + profile.width[q] : 0;
        // The pen has already moved by advance, so the ink end is measured from its new place. Pen
        // 10, advance 1, left 2 and width 6 give an edge of 19, unless the old edge plus 1 is
        // larger.
        pen->right[q] = std::max(pen->right[q] + advance, pen->pen + end);
        result = std::max(result, pen->right[q]);
    }
    return result;
}
