/*
 * Keeps the map side of the char context: progress bit sets, markers, the compass point and the
 * explored grid. Handlers that broadcast do so after their writes, so a listener that reads back
 * through the getters finds the new state. The grid arrives as a compressed transfer: a begin
 * message fixes its size and buffer, chunks fill the buffer in order, and the last byte triggers
 * the decode into the live grid. Cell marks then add to that grid and are ignored while it is
 * empty.
 */
#include "Char/Cli/ChCliMap.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliSorted.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t BAND_ROWS = 16;
constexpr uint32_t BAND_MAX_BYTES = 0xFFFF;
// A run byte of 255 means the same run goes on, so a run of 300 is sent as 255, 45 and one of
// exactly 255 as 255, 0.
constexpr uint8_t RUN_CONTINUES = 255;

ChCliContext* Ctx() {
    return ChCliContextGet();
}

// Writes one band's runs, least significant bit first, a word each time 32 bits are
// complete; a full band takes no more.
struct BandWriter {
    uint32_t* words;
    uint32_t count;
    // Index of the next word to write. It stops at count, which keeps a long run from spilling
    // into the next band.
    uint32_t at = 0;
    uint32_t pending = 0;
    // Number of low bits of pending already filled, 0 to 31 between steps.
    uint32_t bits = 0;

    // False when the band was full before the run ended.
    bool Put(uint32_t run, bool set) {
        while (run) {
            // On a word boundary the whole words of a run go at once: a run of 70 takes 2 words
            // and leaves 6 bits for the path below. Clear words are only stepped over, because the
            // decoder has zeroed the grid.
            if (!bits && run >= 32) {
                uint32_t whole = run / 32;
                uint32_t n = std::min(whole, count - at);
                if (set)
                    std::fill(words + at, words + at + n, ~uint32_t{0});
                at += n;
                run -= n * 32;
                if (n < whole)
                    return false;
                continue;
            }
            if (at == count)
                return false;
            // With 30 bits pending, a run of 5 gives 2 bits to finish this word, and the other 3
            // start the next.
            uint32_t take = std::min(run, 32 - bits);
            if (set)
                pending |= (take == 32 ? ~uint32_t{0} : (uint32_t{1} << take) - 1) << bits;
            bits += take;
            run -= take;
            if (bits == 32) {
                words[at++] = pending;
                pending = 0;
                bits = 0;
            }
        }
        return true;
    }
};

void ClearBit(CBitArray* bits, uint32_t bit) {
    // A bit past the stored words has nothing to clear, so the array is not grown for it.
    if (bit / 32 >= bits->Count())
        return;
    bits->Ptr()[bit / 32] &= ~(uint32_t{1} << (bit % 32));
    BitArrayTrim(bits, bits->Count());
}

void WriteBit(CBitArray* bits, uint32_t bit, bool set) {
    if (set)
        BitArraySet(bits, bit);
    else
        ClearBit(bits, bit);
}

void ReplaceBytes(CBitArray* bits, uint32_t bytes, const void* data) {
    bits->Grow(0, 0);
    BitArraySetBytes(bits, data, bytes);
}

void PostValue(uint32_t msgId, uint32_t value) {
    // The value travels in the pointer itself: listeners must read it back as a number and not
    // dereference it.
    FrameBroadcast(msgId, reinterpret_cast<void*>(uintptr_t{value}), nullptr);
}

// The marker slot a server message names, or null when it holds no such marker.
CharMarker* MarkerSlot(uint32_t markerId) {
    TArray<CharMarker>& markers = Ctx()->markers;
    // A marker sits at the index of its id, and an empty slot holds id 0, so a non-zero id finds
    // no match there.
    return markerId < markers.Count() && markers[markerId].markerId == markerId ? &markers[markerId] : nullptr;
}

// Sets n cells of a row from column c on.
void MarkSpan(uint32_t c, uint32_t row, uint32_t n) {
    // Cells are numbered row by row, lowest bit first. In a grid 64 wide, 3 cells from column 31
    // of row 2 start at bit 159: one goes to bit 31 of word 4, two to the bottom of word 5.
    // Nothing is checked here, so the caller must clip the span to the grid.
    ChCliContext* context = Ctx();
    uint32_t* words = context->mapBits.Ptr();
    uint64_t bit = uint64_t{row} * context->mapDims.x + c;
    while (n) {
        uint32_t shift = bit % 32;
        uint32_t take = std::min(n, 32 - shift);
        words[bit / 32] |= (take == 32 ? ~uint32_t{0} : (uint32_t{1} << take) - 1) << shift;
        bit += take;
        n -= take;
    }
}

// Builds the grid from the transfer held in the initialisation buffer.
void ExploredDecode() {
    ChCliContext* context = Ctx();
    Coord2u dims = context->accumMapInitDims;
    context->mapDims = dims;
    // A grid of 64 x 48 cells takes 96 words. The array must have its full size before the decode,
    // which writes straight into it.
    auto count = static_cast<uint32_t>(uint64_t{dims.x} * dims.y / 32);
    context->mapBits.SetCount(count, count);
    // A failed decode is only logged: the new size and whatever was decoded stay in use.
    if (!CharExploredDecode(context->accumMapInitData.Ptr(), context->accumMapInitData.Count(), dims.x, dims.y,
                            context->mapBits.Ptr()))
        LogMsgAnsi(2, "CharCliExploredInit (size %u x %u): sourceCurr < sourceTerm", dims.x, dims.y);
}

// A marker's third word names its icon's art file, which the compass and the map read:
// one that no file id can be is refused with the message.
bool IconInRange(const char* op, uint32_t markerId, uint32_t fileId) {
    if (fileId && fileId <= FILE_ID_PATH_MAX)
        return true;
    LogMsgAnsi(2, "%s (marker %u): Icon file %u out of range", op, markerId, fileId);
    return false;
}

}  // namespace

uint64_t CharExploredMaxBytes(uint32_t y) {
    // 64 rows make 4 bands, so at most 4 * 65537 = 262148 bytes. CharCliExploredInitBegin holds
    // the announced size to this before it sizes the buffer.
    return uint64_t{y / BAND_ROWS} * (2 + BAND_MAX_BYTES);
}

bool CharExploredDecode(const uint8_t* data, uint32_t bytes, uint32_t x, uint32_t y, uint32_t* words) {
    const uint32_t bandWords = x / 2;  // 16 rows of x bits
    // Only full bands are decoded: with y = 40 there are 2, and rows 32 to 39 stay clear.
    const uint32_t bands = y / BAND_ROWS;
    // An empty grid may come with no storage, and memset needs a valid pointer even for 0 bytes.
    if (uint64_t total = uint64_t{x} * y / 32)
        memset(words, 0, total * sizeof(uint32_t));
    bool whole = true;
    uint32_t pos = 0;
    // Data that ends early is no failure: the bands without a length of their own stay clear.
    for (uint32_t band = 0; band < bands && bytes - pos >= 2; ++band) {
        uint32_t length = data[pos] | uint32_t{data[pos + 1]} << 8;
        pos += 2;
        // A length that claims more than is left is cut to the end of the data, so pos never
        // passes bytes.
        const uint32_t end = std::min(bytes - pos, length) + pos;
        BandWriter writer{words + uint64_t{band} * bandWords, bandWords};
        // The first run of a band is a clear one, so a band that begins with set cells sends an
        // empty run first: bytes 0, 255, 65 mean no clear cells, then 320 set ones.
        bool set = false;
        for (const uint8_t *p = data + pos, *term = data + end; p < term; set = !set) {
            uint32_t run = 0;
            uint8_t b;
            do {
                b = *p++;
                run += b;
            } while (b == RUN_CONTINUES && p < term);
            // The band's bytes ended on a 255, so the run's length is incomplete. The run is
            // dropped, and the bands after it are still decoded.
            if (b == RUN_CONTINUES) {
                whole = false;
                break;
            }
            // Runs beyond the band's last cell are ignored and do not count as a failure.
            if (!writer.Put(run, set))
                break;
        }
        // The next band starts where the length says, however this one ended, so one bad band does
        // not shift the others.
        pos = end;
    }
    return whole;
}

// ---- Getters ----------------------------------------------------------------------------

const CBitArray* CharCliGetProgressSet0() {
    return &Ctx()->progressSets[0];
}
const CBitArray* CharCliGetProgressSet1() {
    return &Ctx()->progressSets[1];
}
const CBitArray* CharCliGetProgressSet2() {
    return &Ctx()->progressSets[2];
}
const CBitArray* CharCliGetProgressSet3() {
    return &Ctx()->progressSets[3];
}
const CBitArray* CharCliGetProgressSet4() {
    return &Ctx()->progressSets[4];
}
const CBitArray* CharCliGetProgressSet5() {
    return &Ctx()->extraProgressSet;
}

uint32_t CharCliTestProgressSets01(uint32_t bit) {
    const CBitArray* sets = Ctx()->progressSets;
    return (ChCliBitIsSet(sets[1], bit) ? 1 : 0) + (ChCliBitIsSet(sets[0], bit) ? 2 : 0);
}

uint32_t CharCliTestProgressSets23(uint32_t bit) {
    const CBitArray* sets = Ctx()->progressSets;
    return (ChCliBitIsSet(sets[3], bit) ? 1 : 0) + (ChCliBitIsSet(sets[2], bit) ? 2 : 0);
}

bool CharCliMarkerEnum(uint32_t* iterator, CharMarker* marker) {
    const TArray<CharMarker>& markers = Ctx()->markers;
    while (*iterator < markers.Count()) {
        // The iterator moves past the slot before it is returned, so the next call resumes behind
        // it; a caller starts from 0.
        const CharMarker& slot = markers[(*iterator)++];
        if (slot.markerId) {
            *marker = slot;
            return true;
        }
    }
    return false;
}

bool CharCliMarkerGet(uint32_t markerId, CharMarker* marker) {
    *marker = {};
    const TArray<CharMarker>& markers = Ctx()->markers;
    if (markerId >= markers.Count() || !markers[markerId].markerId)
        return false;
    // CharCliMarkerSet stores a marker at the index of its id, so another id in this slot means
    // the array is inconsistent. That is logged, while an empty slot or an id past the end fails
    // quietly.
    if (markers[markerId].markerId != markerId) {
        LogMsgAnsi(2, "CharCliMarkerGet (marker %u): marker.markerId == markerId", markerId);
        return false;
    }
    *marker = markers[markerId];
    return true;
}

void CharCliCompassPointGet(AgentPoint* point) {
    *point = Ctx()->compassPoint;
}

Coord2u CharCliGetExploredMapDims() {
    return Ctx()->mapDims;
}

const CBitArray* CharCliGetExploredMapBits() {
    return &Ctx()->mapBits;
}

// ---- Server messages --------------------------------------------------------------------

void CharCliCompassPointSet(const AgentPoint& point) {
    AgentPoint& compass = Ctx()->compassPoint;
    // The fourth member is reset to 0 whatever the message held, and listeners get the stored copy
    // rather than the caller's point.
    compass = {point.x, point.y, point.plane, 0};
    FrameBroadcast(UI_MSG_COMPASS_POINT, &compass, nullptr);
}

void CharCliExploredInitBegin(uint32_t x, uint32_t y, uint32_t byteCount) {
    if (!ConstCapAllows(CONST_CAP_EXPLORED_SIDE, x) || !ConstCapAllows(CONST_CAP_EXPLORED_SIDE, y)) {
        LogMsgAnsi(2, "CharCliExploredInitBegin (size %u x %u, bytes %u): Explored map out of range", x, y, byteCount);
        return;
    }
    // With a width that is a multiple of 32 each row starts on a word boundary and x * y / 32 is
    // exact.
    if (x % 32) {
        LogMsgAnsi(2, "CharCliExploredInitBegin (size %u x %u, bytes %u): !(context->accumMapInitDims.x %% (8 * sizeof(unsigned)))",
                   x, y, byteCount);
        return;
    }
    if (byteCount > CharExploredMaxBytes(y)) {
        LogMsgAnsi(2, "CharCliExploredInitBegin (size %u x %u, bytes %u): More bytes than the bands carry", x, y,
                   byteCount);
        return;
    }
    ChCliContext* context = Ctx();
    // The new size waits beside the live one until the decode, so the getters keep a matching size
    // and grid during the transfer. Starting again drops a half-received transfer.
    context->accumMapInitDims = {x, y};
    context->accumMapInitData.SetCount(byteCount, byteCount);
    context->accumMapInitOffset = 0;
    // No chunk would be accepted for an empty buffer, so the decode runs now and yields a clear
    // grid of the new size.
    if (!byteCount)
        ExploredDecode();
}

void CharCliExploredInitChunk(uint32_t wordCount, const uint32_t* words) {
    ChCliContext* context = Ctx();
    TArray<uint8_t>& data = context->accumMapInitData;
    // Also refuses a chunk without a begin message or after the last byte, since the buffer is
    // then empty.
    if (context->accumMapInitOffset >= data.Count()) {
        LogMsgAnsi(2, "CharCliExploredInitChunk (words %u): context->accumMapInitOffset < context->accumMapInitData.Count()",
                   wordCount);
        return;
    }
    // Chunks come in whole words but the transfer is counted in bytes: with 10 bytes still due, a
    // chunk of 3 words gives 10 of its 12. The product is 64 bits wide so that a huge word count
    // cannot wrap.
    auto take = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{wordCount} * 4, data.Count() - context->accumMapInitOffset));
    memcpy(data.Ptr() + context->accumMapInitOffset, words, take);
    context->accumMapInitOffset += take;
    if (context->accumMapInitOffset == data.Count()) {
        ExploredDecode();
        context->accumMapInitOffset = 0;
        data.SetCount(0, 0);
    }
}

void CharCliExploredMark(uint32_t cellX, uint32_t cellY) {
    ChCliContext* context = Ctx();
    if (!context->mapBits.Count())
        return;
    // Signed 64-bit values let the cell before column or row 0 come out as -1 and be clamped. In a
    // grid 64 wide, cell 0 marks columns 0 and 1, and cell 63 marks 62 and 63.
    const int64_t x = context->mapDims.x, y = context->mapDims.y;
    const int64_t first = std::max<int64_t>(int64_t{cellX} - 1, 0);
    const int64_t span = std::min<int64_t>(int64_t{cellX} + 2, x) - first;
    if (span <= 0) {
        LogMsgAnsi(2, "CharCliExploredMark (cell %u, %u): markSpanCount", cellX, cellY);
        return;
    }
    if (cellY >= y) {
        LogMsgAnsi(2, "CharCliExploredMark (cell %u, %u): y < context->mapDims.y", cellX, cellY);
        return;
    }
    // In the top or bottom row the clamp names the same row twice, which is harmless because
    // marking only sets bits.
    const int64_t rows[3] = {std::max<int64_t>(int64_t{cellY} - 1, 0), cellY, std::min<int64_t>(int64_t{cellY} + 1, y - 1)};
    for (int64_t row : rows)
        MarkSpan(static_cast<uint32_t>(first), static_cast<uint32_t>(row), static_cast<uint32_t>(span));
    FrameBroadcast(UI_MSG_EXPLORED_MARKED, nullptr, nullptr);
}

void CharCliMarkerSet(uint32_t markerId, const AgentPoint& position, uint32_t value1, uint32_t value2,
                      uint32_t value3, const char16_t* name) {
    if (!ConstCapAllows(CONST_CAP_MARKER, markerId)) {
        LogMsgAnsi(2, "CharCliMarkerSet (marker %u): Marker id out of range", markerId);
        return;
    }
    if (!AgentPointIsValid(position)) {
        LogMsgAnsi(2, "CharCliMarkerSet (marker %u): Marker without a place", markerId);
        return;
    }
    if (!IconInRange("CharCliMarkerSet", markerId, value3))
        return;
    TArray<CharMarker>& markers = Ctx()->markers;
    uint32_t count = markers.Count();
    // Id 7 in an array of 3 adds slots 3 to 7. They must be zeroed, since id 0 is what marks a
    // slot as empty and the old name is freed below.
    if (markerId >= count) {
        markers.Grow(markerId + 1, markerId + 1);
        memset(static_cast<void*>(markers.Ptr() + count), 0, (markerId + 1 - count) * sizeof(CharMarker));
    }
    CharMarker& marker = markers[markerId];
    // The slot owns its name, a private copy, so the previous one is released before it is
    // overwritten.
    MemFree(marker.name);
    marker = {markerId, {position.x, position.y, position.plane, 0}, {value1, value2, value3}, 0,
              StrDup(name ? name : u"")};
    PostValue(UI_MSG_MARKER_CHANGED, markerId);
}

void CharCliMarkerRemove(uint32_t markerId) {
    // An unknown marker is ignored without a log line or a broadcast. A removed one leaves its
    // slot behind, zeroed, so the other markers keep their indexes.
    if (CharMarker* marker = MarkerSlot(markerId)) {
        MemFree(marker->name);
        *marker = {};
        PostValue(UI_MSG_MARKER_CHANGED, markerId);
    }
}

void CharCliMarkerSetValue5(uint32_t markerId, uint32_t value) {
    if (CharMarker* marker = MarkerSlot(markerId)) {
        marker->value[0] = value;
        PostValue(UI_MSG_MARKER_CHANGED, markerId);
    }
}

void CharCliMarkerSetValue7(uint32_t markerId, uint32_t value) {
    // The icon is checked before the marker is looked up, so a bad icon is logged even when there
    // is no such marker.
    if (!IconInRange("CharCliMarkerSetValue7", markerId, value))
        return;
    if (CharMarker* marker = MarkerSlot(markerId)) {
        marker->value[2] = value;
        PostValue(UI_MSG_MARKER_CHANGED, markerId);
    }
}

void CharCliProgressSetAll(const uint32_t bytes[5], const void* const data[5]) {
    for (uint32_t set = 0; set < 5; ++set)
        ReplaceBytes(&Ctx()->progressSets[set], bytes[set], data[set]);
    // One broadcast after the fifth set, so listeners do not see a mix of old and new sets.
    FrameBroadcast(UI_MSG_CHAR_PROGRESS_BITS, nullptr, nullptr);
}

void CharCliProgressSetBit(uint32_t bit, uint32_t flags) {
    // Flag 4 picks the third and fourth sets, flags 1 and 2 give the bit in the first and second
    // of the pair. Flags 6 clear it in the third set and set it in the fourth, which
    // CharCliTestProgressSets23 reports as 1: its result has the two values the other way round.
    CBitArray* pair = Ctx()->progressSets + (flags & 4 ? 2 : 0);
    WriteBit(&pair[0], bit, flags & 1);
    WriteBit(&pair[1], bit, flags & 2);
    FrameBroadcast(UI_MSG_CHAR_PROGRESS_BITS, nullptr, nullptr);
}

void CharCliProgressSetBit5(uint32_t bit, uint32_t value) {
    // The value is not stored, only passed on, so a value of 0 still sets the bit. The record is a
    // local, so a listener must copy what it wants to keep.
    BitArraySet(&Ctx()->progressSets[4], bit);
    CharUiProgressBit ui{bit, value};
    FrameBroadcast(UI_MSG_CHAR_PROGRESS_BIT5, &ui, nullptr);
}

void CharCliProgressSet5Bytes(uint32_t bytes, const void* data) {
    // Nothing is broadcast for this set, unlike the other five.
    ReplaceBytes(&Ctx()->extraProgressSet, bytes, data);
}
