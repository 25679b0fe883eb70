// Frame fonts: the font table by set, level and slot, the name and range pools, the
// selectors and the per-slot cache of built fonts.
#include "Engine/Frame/FrFont.h"
#include "Engine/Frame/FrFrame.h"

#include "Base/Os/Assert.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The renderer's font module as operations (FrFontGr.cpp).
const FrFontOps* FrFontRendererOps();

namespace {

// Registration fills nested vectors of set, level and slot, whose records point by index into
// shared pools of file names and character ranges. FrFontGet adds up screen level, text size and
// level offset, picks the slot array for that sum, builds the slot's font on first use and hands
// out duplicate handles. Each cache entry owns its handle, so a change to an input of the choice
// goes through EmptyCache. Registering does not, so a slot already cached keeps its font until the
// cache is next emptied.
struct CacheEntry {
    HGrFont font = nullptr;
    uint32_t flags = 0;
    uint32_t height = 0;  // pixels
    float yOffset = 0;    // pixels
};

using Level = std::vector<FrFontData>;
using Set = std::vector<Level>;

struct Tables {
    std::vector<Set> sets;
    // Zero-terminated names laid end to end; a record's firstFile is the index of its first
    // character.
    std::vector<char16_t> names;
    std::vector<FrFontRange> ranges;
    std::vector<CacheEntry> cache;
    int32_t fontSet = 0;
    int32_t textSize = 0;
    int32_t levelOffset = 0;
    int32_t screenLevel = 0;
    const FrFontOps* ops = nullptr;
};

Tables& T() {
    static Tables* s = new Tables;
    return *s;
}

const FrFontOps* Ops() {
    const FrFontOps* ops = T().ops ? T().ops : FrFontRendererOps();
    ASSERTMSG(ops, "fontOps");
    return ops;
}

// The entries hold plain handles, so each is closed before the vector drops it.
void EmptyCache() {
    for (CacheEntry& e : T().cache)
        HandleCloseSafe(e.font);
    T().cache.clear();
}

// Negative input gives 0, because converting a negative float to unsigned is undefined.
uint32_t Truncate(float v) {
    return v <= 0 ? 0 : static_cast<uint32_t>(v);
}

void BuildEntry(CacheEntry* e, const FrFontData& d, float extraScale) {
    const FrFontOps* ops = Ops();
    e->flags = d.flags;
    uint32_t height;
    if (d.fileCount == 0) {
        e->font = ops->createDefault();
        height = d.height;
    } else {
        e->font = ops->create(Coord2u{d.width, d.height});
        // Names and ranges advance in step. The names "a", "" and "b" are stored as a 0 0 b 0, so
        // the empty one still takes up its terminator and its range is passed over.
        const char16_t* name = &T().names[d.firstFile];
        for (uint32_t i = 0; i < d.fileCount; ++i) {
            const FrFontRange& r = T().ranges[d.firstRange + i];
            if (*name)
                ops->addRange(e->font, r.first, r.last, name);
            while (*name)
                ++name;
            ++name;
        }
        height = ops->getMetrics(e->font).y;
    }
    // A 15-pixel font two levels past the last is scaled by 1.3 to 19.5 and kept as 19.
    e->height = Truncate(static_cast<float>(height) * extraScale);
    e->yOffset = static_cast<float>(d.yOffset) * extraScale;
}

}  // namespace

void FrFontSetOps(const FrFontOps* ops) {
    EmptyCache();
    T().ops = ops;
}

const FrFontOps* FrFontGetOps() {
    return Ops();
}

void FrameRegisterFont(uint32_t fontSet, uint32_t level, uint32_t slot, uint32_t flags, Coord2u extents,
                       uint32_t fileCount, const char16_t* const* fileNames, const FrFontRange* ranges,
                       int32_t yOffset) {
    // Lookups read a height of 0 as an unregistered slot, so no registered font may have it.
    ASSERTMSG(extents.y, "extents.y");
    ASSERTMSG(!fileCount || fileNames, "!fileCount || filenames");
    ASSERTMSG(!fileCount || ranges, "!fileCount || charRange");
    Tables& t = T();
    if (t.sets.size() <= fontSet)
        t.sets.resize(fontSet + 1);
    Set& set = t.sets[fontSet];
    if (set.size() <= level)
        set.resize(level + 1);
    Level& slots = set[level];
    // Slots skipped over are zero-filled: registering slot 3 first leaves 0 to 2 with height 0.
    if (slots.size() <= slot)
        slots.resize(slot + 1, FrFontData{});
    FrFontData* data = &slots[slot];
    ASSERTMSG(data->fileCount == 0, "data->fileCount == 0");
    *data = FrFontData{flags, extents.x, extents.y, fileCount, static_cast<uint32_t>(t.names.size()),
                       static_cast<uint32_t>(t.ranges.size()), yOffset};
    for (uint32_t i = 0; i < fileCount; ++i) {
        // A null name is stored like an empty one, which keeps one name per range.
        for (const char16_t* n = fileNames[i]; n && *n; ++n)
            t.names.push_back(*n);
        t.names.push_back(0);
        t.ranges.push_back(ranges[i]);
    }
}

void FrFontReset() {
    EmptyCache();
    Tables& t = T();
    t.sets.clear();
    t.names.clear();
    t.ranges.clear();
    t.fontSet = t.textSize = t.levelOffset = t.screenLevel = 0;
}

const FrFontData* FrFontGetLevelFonts(uint32_t fontSet, int32_t level, float* extraScale, uint32_t* slotCount) {
    *extraScale = 1;
    *slotCount = 0;
    const std::vector<Set>& sets = T().sets;
    if (sets.empty())
        return nullptr;
    // A set that is out of range or has no levels falls back to set 0.
    const Set* set = fontSet < sets.size() && !sets[fontSet].empty() ? &sets[fontSet] : &sets[0];
    if (set->empty())
        return nullptr;
    if (level < 1)
        level = 0;
    auto last = static_cast<int32_t>(set->size()) - 1;
    // The growth is linear, not compounded: with last 3, level 5 gives 1.3.
    if (level > last) {
        *extraScale = 1 + 0.15f * static_cast<float>(level - last);
        level = last;
    }
    const Level& slots = (*set)[static_cast<size_t>(level)];
    *slotCount = static_cast<uint32_t>(slots.size());
    return slots.empty() ? nullptr : slots.data();
}

void FrFontSetScreenScale(float x) {
    Tables& t = T();
    int32_t best = 0;
    if (!t.sets.empty() && !t.sets[0].empty() && !t.sets[0][0].empty()) {
        // Set 0 decides the screen level whichever set is current.
        const Set& set = t.sets[0];
        auto h0 = static_cast<float>(set[0][0].height);
        float bestDist = std::fabs(1 - x);
        // With slot-0 heights 10, 12 and 15 and x 1.3, the ratios 1, 1.2 and 1.5 lie 0.3, 0.1 and
        // 0.2 away, so level 1 wins. On a tie the lower level stays.
        for (size_t i = 1; i < set.size(); ++i) {
            if (set[i].empty() || set[i][0].height == 0)
                continue;
            float r = static_cast<float>(set[i][0].height) / h0;
            if (std::fabs(r - x) < bestDist) {
                best = static_cast<int32_t>(i);
                bestDist = std::fabs(r - x);
            }
            // Stopping here relies on heights that grow with the level.
            if (r > x)
                break;
        }
    }
    if (best != t.screenLevel) {
        t.screenLevel = best;
        EmptyCache();
    }
}

int32_t FrFontGetScreenLevel() {
    return T().screenLevel;
}

float FrFontGetScaleFactor() {
    Tables& t = T();
    int32_t lvl = t.screenLevel + t.textSize;
    ASSERTMSG(lvl >= -9, "scale > -10");
    // Below level 0 there are no fonts to compare, so each step takes off a tenth: -3 gives 0.7.
    // The limit of -9 keeps the factor above zero.
    if (lvl < 0)
        return 1 + 0.1f * static_cast<float>(lvl);
    float baseScale, extraScale;
    uint32_t baseCount, curCount;
    const FrFontData* base = FrFontGetLevelFonts(0, 0, &baseScale, &baseCount);
    const FrFontData* cur = FrFontGetLevelFonts(static_cast<uint32_t>(t.fontSet), lvl, &extraScale, &curCount);
    // With the same array on both sides the heights cancel out, leaving just the extra scale.
    if (base == cur || !base || !cur || base[0].height == 0)
        return extraScale;
    return static_cast<float>(Truncate(extraScale * static_cast<float>(cur[0].height))) /
           static_cast<float>(base[0].height);
}

void FrFontSetTextSize(int32_t step) {
    T().textSize = step;
    EmptyCache();
}

int32_t FrFontGetTextSize() {
    return T().textSize;
}

void FrFontSetFontSet(uint32_t fontSet) {
    T().fontSet = static_cast<int32_t>(fontSet);
    EmptyCache();
}

void FrFontSetLevelOffset(int32_t offset) {
    if (offset == T().levelOffset)
        return;
    T().levelOffset = offset;
    EmptyCache();
}

void FrFontRefresh() {
    EmptyCache();
}

void FrFontGet(uint32_t slot, HGrFont* font, float* height, uint32_t* flags, float* yOffset) {
    Tables& t = T();
    // Growing the cache for a high slot leaves entries without a font below it, so size alone does
    // not show that a slot is built.
    if (slot >= t.cache.size() || !t.cache[slot].font) {
        if (t.cache.size() <= slot)
            t.cache.resize(slot + 1);
        float extraScale;
        uint32_t count;
        const FrFontData* arr = FrFontGetLevelFonts(static_cast<uint32_t>(t.fontSet),
                                                    t.levelOffset + t.textSize + t.screenLevel, &extraScale, &count);
        uint32_t d = 0;
        // With nothing registered, slot 0 holds the built-in font and other slots copy it.
        if (!arr) {
            CacheEntry& e = t.cache[0];
            if (!e.font) {
                e.font = Ops()->createDefault();
                e.flags = 0;
                e.height = 14;
                e.yOffset = 0;
            }
        } else {
            // A slot past the end starts at the last one, and an unregistered slot steps down to
            // the nearest registered one. The lookup is fatal only if slot 0 is reached and is
            // unregistered too.
            d = std::min(slot, count - 1);
            while (d > 0 && arr[d].height == 0)
                --d;
            ASSERTMSG(arr[d].height != 0, "(*fontDataArray)[fontDataIndex].height != 0");
            if (!t.cache[d].font)
                BuildEntry(&t.cache[d], arr[d], extraScale);
        }
        // The copy gets a handle of its own, so EmptyCache can close every entry independently.
        if (d != slot) {
            CacheEntry& from = t.cache[d];
            t.cache[slot] = CacheEntry{HandleDuplicate(from.font), from.flags, from.height, from.yOffset};
        }
    }
    const CacheEntry& e = t.cache[slot];
    float pixel = FrameGetPixelSize();
    if (font)
        *font = HandleDuplicate(e.font);
    if (height)
        *height = static_cast<float>(e.height) * pixel;
    if (flags)
        *flags = e.flags;
    if (yOffset)
        *yOffset = pixel * std::round(e.yOffset / pixel);
}
