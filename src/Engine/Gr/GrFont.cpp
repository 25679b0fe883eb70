// Fonts: ranges and their loading and purging, metrics, measuring and the glyph-page cache.
// Model building is in GrFontModel.cpp.
#include "Engine/Gr/GrFont.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/GrFontInt.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTexSheet.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t FONT_TAG = FourCC("grfo");
constexpr uint32_t PURGE_MS = 300000;
// Marks an empty slot of m_rangeCache, whose initial value it matches.
constexpr uint32_t NO_RANGE = 0xFFFFFFFF;

// Shared by all fonts, with one reference per live CGrFont; the sheets go when the last font does.
struct PageCache {
    uint32_t refs = 0;
    std::vector<CIGrTextureSheet*> sheets;
};

std::vector<CGrFont*> s_fonts;  // creation order
uint32_t s_serial;
// Ranges are stamped with this value rather than the current time, so their age advances only when
// GrFontFrameUpdate runs.
uint32_t s_clock;  // TimeGetMs at the last frame update
PageCache* s_pageCache;

void PageCacheAddRef() {
    if (!s_pageCache)
        s_pageCache = new PageCache;
    ++s_pageCache->refs;
}

void PageCacheRelease() {
    if (--s_pageCache->refs)
        return;
    for (CIGrTextureSheet* sheet : s_pageCache->sheets)
        IGrTextureSheetDestroy(sheet);
    delete s_pageCache;
    s_pageCache = nullptr;
}

CGrFont* FontFromHandle(HGrFont font) {
    auto* ptr = static_cast<CGrFont*>(HandleGetObject(font, FONT_TAG));
    ASSERTMSG(ptr, "fontPtr");
    return ptr;
}

// Capital and small ASCII letters, then 192 to 383, the accented Latin blocks. The answer is only
// passed on to the profile computation.
bool IsLetter(uint32_t ch) {
    return (ch >= 65 && ch <= 90) || (ch >= 97 && ch <= 122) || (ch >= 192 && ch <= 383);
}

// Enters every record of the range's bytes into its table; false when the data is not a
// whole number of well-formed records for the range's characters.
// *termChar receives the character after the last record.
bool WalkRecords(FontRange* range, uint32_t rangeIndex, uint32_t* termChar) {
    const uint8_t* data = range->bytes.data();
    const uint8_t* end = data + range->bytes.size();
    uint32_t offset = 0;
    uint32_t ch = range->first;
    while (offset < range->bytes.size()) {
        if (ch >= range->termChar)
            return false;  // more records than characters
        FntGlyph glyph;
        // A length of 0 means a malformed record; stopping here also guarantees that the offset
        // advances on each pass.
        uint32_t length = FntGlyphSetup(&glyph, data, end, offset, rangeIndex);
        if (!length)
            return false;
        // Character 0 uses up a record like the others but is not entered in the table.
        if (ch)
            FntHashAdd(&range->table, ch, glyph);
        offset += length;
        ++ch;
    }
    *termChar = ch;
    return true;
}

// Drops the entries together with the bytes their offsets refer to. LoadRange does not retry a
// failed range, so its characters stay blank.
void FailRange(FontRange* range) {
    FntHashClear(&range->table);
    range->bytes.clear();
    range->bytes.shrink_to_fit();
    range->kind = FONT_RANGE_FAILED;
}

void LoadRange(CGrFont* font, uint32_t index) {
    FontRange* range = font->m_ranges[index].get();
    // Only ranges not yet loaded or purged open their file. A failed range is skipped, which keeps
    // the log to one message, and a built-in range already has its bytes.
    if (range->kind == FONT_RANGE_NOT_LOADED || range->kind == FONT_RANGE_PURGED) {
        uint32_t error = 0;
        HFile file = FileOpen(range->fileName.c_str(), FILE_OPEN_READ, &error);
        if (!file) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Failed to load font range 0x%x - 0x%x", range->first, range->termChar);
            range->kind = FONT_RANGE_FAILED;
        } else {
            uint32_t bytes = 0;
            const void* data = FileLock(file, &bytes);
            auto* p = static_cast<const uint8_t*>(data);
            // The bytes are copied so that the file can be unlocked and closed at once, while the
            // glyph offsets stay usable.
            range->bytes.assign(p, p + bytes);
            FileUnlock(file, data);
            HandleClose(file);
            FntHashInit(&range->table);
            FntHashSetSize(&range->table, range->termChar - range->first + 1);
            uint32_t walked = 0;
            if (WalkRecords(range, index, &walked)) {
                range->kind = FONT_RANGE_LOADED;
                // The new glyphs have no profiles yet and may change the derived levels, so the
                // metrics must be redone before anything is placed. This holds for a reload after
                // a purge too.
                font->m_dirty = true;
            } else {
                LogMsgAnsi(LOG_TYPE_ERROR, "Bad glyph data in font range 0x%x - 0x%x", range->first,
                           range->termChar);
                FailRange(range);
            }
        }
    }
    range->lastUse = s_clock;
}

}  // namespace

// ---- Internal ----

CGrFont::CGrFont(const Coord2u& cellDims, bool deriveAll) : m_cellDims(cellDims) {
    // Bits 0x1 to 0x8 derive levels 0 to 3, 0x10 the spacing and 0x20 the blank advance. Without
    // deriveAll only the last two are derived and the levels set below stay in force.
    m_descFlags = deriveAll ? 0x3F : 0x30;
    m_levels[0] = 0;
    m_levels[1] = m_levels[2] = m_levels[3] = 255;
    // With the starting levels 0 and 255 this is 127.
    m_threshold = (m_levels[0] + m_levels[1]) / 2;
    m_serial = ++s_serial;
    s_fonts.push_back(this);
    PageCacheAddRef();
    // Each font sets the same hook, which drives the clock that range ages are measured with.
    GrDevSetHook(GR_DEV_HOOK_FONT_FRAME_UPDATE, [](uint32_t) { GrFontFrameUpdate(); });
}

CGrFont::~CGrFont() {
    PageCacheRelease();
    std::erase(s_fonts, this);
    if (s_fonts.empty())
        FntColorAge(true);
}

// Runs in a fixed order: levels from the histograms, then the threshold, then the profiles that
// depend on it. Callers test m_dirty first, since a clean font is fatal here.
void IGrFontUpdateMetrics(CGrFont* font) {
    ASSERT(font->m_dirty);
    font->m_dirty = false;
    uint8_t* level = font->m_levels;
    uint32_t flags = font->m_descFlags;
    if (flags & 0xF) {
        // Level 2 keeps the minimum over all ranges and levels 1 and 3 the maximum, so each starts
        // at the opposite end before the loop.
        if (flags & 0x4)
            level[2] = 255;
        if (flags & 0x2)
            level[1] = 0;
        if (flags & 0x8)
            level[3] = 0;
        for (auto& range : font->m_ranges) {
            uint32_t histogram[256];
            const uint8_t* data = range->bytes.data();
            FntHistBuild(histogram, data, data + range->bytes.size());
            if (flags & 0x4) {
                uint32_t p = FntHistPercentile(histogram, 1, 254, 50);
                level[2] = static_cast<uint8_t>(std::min<uint32_t>(level[2], FntHistPeak(histogram, p, 254)));
            }
            // The neighbours of level 2 split the histogram into a lower and an upper part: for
            // 200 they are 199 and 201. At the ends the value itself is used, so neither leaves 0
            // to 255.
            uint32_t low = level[2] > 1 ? level[2] - 1u : level[2];
            uint32_t high = level[2] < 255 ? level[2] + 1u : level[2];
            if (flags & 0x1)
                level[0] = 0;
            if (flags & 0x2)
                level[1] = static_cast<uint8_t>(std::max<uint32_t>(level[1], FntHistPercentile(histogram, 1, low, 90)));
            if (flags & 0x8)
                level[3] =
                    static_cast<uint8_t>(std::max<uint32_t>(level[3], FntHistPercentile(histogram, high, 255, 95)));
        }
    }
    // Taken before level 1 is raised to at least level 0 on the next line.
    font->m_threshold = (level[1] + level[0]) / 2u;
    level[1] = std::max(level[1], level[0]);
    level[3] = std::max(level[3], level[2]);
    // The threshold belongs to the whole font, so a newly loaded range means recomputing the
    // profiles of all ranges, not just its own.
    for (auto& range : font->m_ranges) {
        const uint8_t* data = range->bytes.data();
        const uint8_t* end = data + range->bytes.size();
        uint32_t ch = 0;
        for (FntHashEntry* entry = FntHashNext(&range->table, nullptr, &ch); entry;
             entry = FntHashNext(&range->table, entry, &ch))
            FntGlyphComputeProfile(&entry->glyph, data + entry->glyph.offset, end, font->m_cellDims,
                                   font->m_threshold, IsLetter(ch));
    }
    // A 24th of the cell height, rounded up: 24 pixels give 1 and 25 give 2.
    if (flags & 0x10)
        font->m_spacing = (font->m_cellDims.y + 23) / 24;
    // A quarter of the cell height, rounded up: 24 pixels give 6 and 25 give 7.
    if (flags & 0x20)
        font->m_blankAdvance = (font->m_cellDims.y + 3) / 4;
}

// The result points into the range's table and bytes, so it must not be kept across
// GrFontPurgeRanges. An empty result means the character is laid out as a blank.
FontGlyphRef IGrFontLookup(CGrFont* font, uint32_t ch) {
    if (ch == 32)
        return {};
    auto inRange = [&](uint32_t index) {
        if (index == NO_RANGE)
            return false;
        const FontRange* range = font->m_ranges[index].get();
        return range->first <= ch && ch < range->termChar;
    };
    uint32_t index;
    // The two latest ranges are tried before the search, and a hit on the second swaps them, so
    // text alternating between two ranges never searches the list.
    if (inRange(font->m_rangeCache[0])) {
        index = font->m_rangeCache[0];
    } else if (inRange(font->m_rangeCache[1])) {
        std::swap(font->m_rangeCache[0], font->m_rangeCache[1]);
        index = font->m_rangeCache[0];
    } else {
        index = NO_RANGE;
        // Searches in the order the ranges were added, so the earliest match wins when ranges
        // overlap and neither cached one fits.
        for (uint32_t i = 0; i < font->m_ranges.size(); ++i)
            if (inRange(i)) {
                index = i;
                break;
            }
        if (index == NO_RANGE)
            return {};
        font->m_rangeCache[1] = font->m_rangeCache[0];
        font->m_rangeCache[0] = index;
    }
    // Needed on cache hits as well: it renews lastUse and reads a purged range back in.
    LoadRange(font, index);
    FontRange* range = font->m_ranges[index].get();
    FntHashEntry* entry = FntHashFind(&range->table, ch);
    // Happens for a failed range, or when the file holds fewer records than the range has
    // characters.
    if (!entry)
        return {};
    const uint8_t* data = range->bytes.data();
    return {&entry->glyph, data + entry->glyph.offset, data + range->bytes.size()};
}

// Looks up all glyphs, brings the metrics up to date, then moves a pen over the characters.
// Measuring passes a real limit and no list; model building passes the largest limit and collects
// the placed glyphs.
uint32_t IGrFontLayout(CGrFont* font, const char16_t* text, uint32_t length, uint32_t limit, uint32_t flags,
                       uint32_t* pixelWidth, std::vector<FontPlaced>* placed) {
    std::vector<FontGlyphRef> glyphs;
    // All lookups come before the metrics check because each may load a range and set m_dirty;
    // placing a glyph earlier would use a profile not yet computed. References already collected
    // stay valid, as a range is loaded whole and only once here.
    for (uint32_t i = 0; i < length && text[i]; ++i)
        glyphs.push_back(IGrFontLookup(font, text[i]));
    if (font->m_dirty)
        IGrFontUpdateMetrics(font);
    uint32_t spacing = font->m_spacing + ((flags & GR_FONT_EXTRA_SPACING) ? 1 : 0);
    FntPen pen;
    FntPenClear(&pen);
    uint32_t count = 0, position = 0;
    bool marked = false, anyGlyph = false;
    for (uint32_t i = 0; i < glyphs.size(); ++i) {
        // A mark counts as a character but takes no width: "_a" counts 2 and places one underlined
        // glyph. In "__" the second underscore finds marked set and is placed as a glyph itself.
        if ((flags & GR_FONT_UNDERSCORE_MARKS) && text[i] == u'_' && !marked) {
            marked = true;
            ++count;
            continue;
        }
        bool underline = marked;
        marked = false;
        FntPen before = pen;
        uint32_t x, next;
        if (const FntGlyph* glyph = glyphs[i].glyph) {
            x = FntPenPlace(&pen, glyph->profile, spacing, !anyGlyph);
            next = FntPenAdvance(&pen, glyph->profile, 0);
        } else {
            // Spaces and characters without a glyph move the pen by the blank advance and are not
            // added to placed.
            x = FntPenGap(&pen, font->m_blankAdvance);
            next = pen.pen;
        }
        // A character ending exactly on the limit still fits. One that goes past it changes
        // neither count nor position, so the width is that of the characters before it.
        if (next > limit) {
            pen = before;
            break;
        }
        if (glyphs[i].glyph) {
            anyGlyph = true;
            if (placed)
                placed->push_back({x, glyphs[i], underline});
        }
        position = next;
        ++count;
    }
    if (pixelWidth)
        *pixelWidth = position;
    return count;
}

CGrFont* IGrFontFromHandle(HGrFont font) {
    return FontFromHandle(font);
}

// Needs a live font, since the cache is dereferenced without a test.
std::vector<CIGrTextureSheet*>& IGrFontPageSheets() {
    return s_pageCache->sheets;
}

// ---- Public ----

HGrFont GrFontCreate(uint32_t deriveAll, const Coord2u& cellDims) {
    auto* font = new CGrFont(cellDims, deriveAll != 0);
    return HandleCreate(font, "HGrFont", FONT_TAG, nullptr, nullptr);
}

HGrFont GrFontCreateDefault() {
    uint32_t first = 0, bytes = 0;
    const uint8_t* data = nullptr;
    Coord2u cellDims;
    FntDefaultFont(&first, &data, &bytes, &cellDims);
    auto* font = new CGrFont(cellDims, false);
    auto range = std::make_unique<FontRange>();
    range->kind = FONT_RANGE_BUILT_IN;
    range->first = first;
    // A provisional end, the highest allowed, so that the walk is not cut short; the real end
    // comes from the number of records found.
    range->termChar = 0x10000;
    range->lastUse = s_clock;
    range->bytes.assign(data, data + bytes);
    FntHashInit(&range->table);
    // The built-in data is ours: a malformed record is a programming error.
    uint32_t termChar = 0;
    ASSERTMSG(WalkRecords(range.get(), 0, &termChar), "index <= sourceBytes");
    range->termChar = termChar;
    font->m_ranges.push_back(std::move(range));
    font->m_dirty = true;
    return HandleCreate(font, "HGrFont", FONT_TAG, nullptr, nullptr);
}

void GrFontAddRange(HGrFont font, uint32_t first, uint32_t termChar, const char16_t* fileName) {
    CGrFont* ptr = FontFromHandle(font);
    ASSERT(fileName);
    // termChar is exclusive, so 0x10000 is needed to include character 0xFFFF.
    ASSERT(first < termChar && termChar <= 0x10000);
    auto range = std::make_unique<FontRange>();
    range->kind = FONT_RANGE_NOT_LOADED;
    range->fileName = fileName;
    range->first = first;
    range->termChar = termChar;
    range->lastUse = s_clock;
    FntHashInit(&range->table);
    FntHashSetSize(&range->table, termChar - first + 1);
    ptr->m_ranges.push_back(std::move(range));
    // Forgetting the cached ranges makes the next lookup search the list from its start.
    ptr->m_rangeCache[0] = ptr->m_rangeCache[1] = NO_RANGE;
}

Coord2u GrFontGetMetrics(HGrFont font) {
    return FontFromHandle(font)->m_cellDims;
}

void GrFontMeasureText(HGrFont font, const char16_t* text, uint32_t length, float maxWidth, float height,
                       uint32_t flags, uint32_t* chars, float* width) {
    CGrFont* ptr = FontFromHandle(font);
    ASSERT(text);
    ASSERT(height > 0);
    ASSERT(chars || width);
    // Converts maxWidth to font pixels and adds half a pixel for rounding. With a cell height of
    // 20 and a height of 10, a maxWidth of 30.2 gives 60.9, cut to 60, and 30.3 gives 61.1, cut to
    // 61.
    double limit = (double(ptr->m_cellDims.y) * maxWidth + height / 2.0) / height;
    // Converting a double outside the 32-bit range is undefined, so both ends are clamped first;
    // the upper clamp in effect means no limit.
    uint32_t limitPx = limit >= 4294967296.0 ? 0xFFFFFFFF : limit <= 0 ? 0 : static_cast<uint32_t>(limit);
    uint32_t pixelWidth = 0;
    uint32_t count = IGrFontLayout(ptr, text, length, limitPx, flags & 0xFF, &pixelWidth, nullptr);
    if (chars)
        *chars = count;
    // The inverse scaling: 61 pixels become 30.5 in the example above, so the width can exceed
    // maxWidth by up to half a font pixel.
    if (width)
        *width = float(pixelWidth) * height / float(ptr->m_cellDims.y);
}

// Built-in ranges are left alone because they have no file to be read from again. The unsigned
// subtraction gives the right age even when the millisecond clock has wrapped. A purged range
// keeps its file name and is loaded again at its next lookup.
void GrFontPurgeRanges() {
    for (CGrFont* font : s_fonts)
        for (auto& range : font->m_ranges)
            if (range->kind == FONT_RANGE_LOADED && s_clock - range->lastUse > PURGE_MS) {
                FntHashClear(&range->table);
                range->bytes.clear();
                range->bytes.shrink_to_fit();
                range->kind = FONT_RANGE_PURGED;
            }
}

void GrFontFrameUpdate() {
    if (s_pageCache)
        IGrPerfAddCounter(GR_COUNTER_FONT_VALUE, static_cast<uint32_t>(s_pageCache->sheets.size()));
    // Everything until the next update shares this time, so a range's age is exact only to one
    // update.
    s_clock = TimeGetMs();
}

uint32_t IGrFontGetCount() {
    return static_cast<uint32_t>(s_fonts.size());
}

uint32_t IGrFontGetSheetCount() {
    return s_pageCache ? static_cast<uint32_t>(s_pageCache->sheets.size()) : 0;
}

uint32_t IGrFontGetRangeKind(HGrFont font, uint32_t range) {
    CGrFont* ptr = FontFromHandle(font);
    ASSERT(range < ptr->m_ranges.size());
    return ptr->m_ranges[range]->kind;
}

void IGrFontGetSpacing(HGrFont font, uint32_t* spacing, uint32_t* blankAdvance) {
    CGrFont* ptr = FontFromHandle(font);
    // Spacing and blank advance are computed only by the metrics update, so a font never laid out
    // would still report zeros.
    if (ptr->m_dirty)
        IGrFontUpdateMetrics(ptr);
    *spacing = ptr->m_spacing;
    *blankAdvance = ptr->m_blankAdvance;
}
