#include "Base/Compress/CmpApi.h"

#include "Base/Compress/CmpDict.h"
#include "Base/Compress/CmpHuff.h"
#include "Base/Compress/CmpIo.h"
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

enum CmpMethod : uint32_t {
    METHOD_WINDOW = 0,  // copies from the output only
    METHOD_DELTA = 1,   // also copies from the old version
};

constexpr uint32_t BLOCK_UNIT = 4096;         // blocks end only on multiples of this many symbols
constexpr uint32_t MAX_BLOCK_SYMBOLS = 65536;  // 16 units: what the 4-bit count can announce
constexpr uint32_t BLOCK_COPY_THRESHOLD = 5120;
constexpr uint32_t SYMBOL_WINDOW_COPY = 256;  // in the coder's symbol list: 256 + length - 3
constexpr uint32_t SYMBOL_OLD_COPY = 512;     // 512 + length - 6

bool Overlaps(const void* a, uint64_t aBytes, const void* b, uint64_t bBytes) {
    auto x = reinterpret_cast<uintptr_t>(a);
    auto y = reinterpret_cast<uintptr_t>(b);
    return aBytes && bBytes && x < y + bBytes && y < x + aBytes;
}

//============================================================================
// Decoding
//============================================================================

// Copies length bytes from distance back; an overlapping copy repeats the bytes
// just written, as a byte-by-byte copy would.
inline void CopyWindow(uint8_t* out, uint32_t distance, uint32_t length, const uint8_t* end) {
    const uint8_t* from = out - distance;
    if (distance >= 16 && static_cast<size_t>(end - out) >= size_t{length} + 16) {
        // Whole 16-byte steps, each reading only bytes already written; the last may
        // run past the copy into output not produced yet, which later symbols overwrite.
        for (uint32_t i = 0; i < length; i += 16)
            std::memcpy(out + i, from + i, 16);
    } else if (distance >= length) {
        std::memcpy(out, from, length);
    } else if (distance == 1) {
        std::memset(out, *from, length);
    } else if (distance >= 8) {
        // Each 8-byte step reads only bytes already written.
        for (; length >= 8; length -= 8, out += 8, from += 8)
            std::memcpy(out, from, 8);
        while (length--)
            *out++ = *from++;
    } else {
        while (length--)
            *out++ = *from++;
    }
}

// Decode-ready lookup entries for the hot loop, built per block from the code
// tables: a literal, or a copy length or window distance whose extra bits are taken
// in the same step as its code. Anything else (long codes, old-data copies, bad
// bits) goes the general way. value << 16 | extra bits << 8 | kind | bits to consume.
constexpr uint32_t FAST_GENERAL = 0;
constexpr uint32_t FAST_LITERAL = 0x20;
constexpr uint32_t FAST_COPY = 0x40;
using CFastTable = uint32_t[1u << ICmp::LOOKUP_BITS];

constexpr uint32_t FastEntry(uint32_t value, uint32_t codeBits, uint32_t extraBits, uint32_t kind) {
    return value << 16 | extraBits << 8 | kind | (codeBits + extraBits);
}

// Decode-ready entries by symbol, without the code's own bits: 0 for symbols that
// go the general way. Main symbols depend on the stream's minimum window length.
using CFastBySymbol = uint32_t[ICmp::MAIN_SYMBOLS_DELTA];

void FastMainBySymbol(CFastBySymbol& bySymbol, uint32_t windowMin) {
    for (uint32_t symbol = 0; symbol < ICmp::MAIN_SYMBOLS_DELTA; ++symbol) {
        if (symbol < ICmp::FIRST_LENGTH_SYMBOL) {
            bySymbol[symbol] = FastEntry(symbol, 0, 0, FAST_LITERAL);
        } else if (symbol < ICmp::FIRST_OLD_LENGTH_SYMBOL) {
            const uint32_t k = symbol - ICmp::FIRST_LENGTH_SYMBOL;
            bySymbol[symbol] = FastEntry(windowMin + ICmp::LENGTH_BASE[k], 0, ICmp::LENGTH_EXTRA[k], FAST_COPY);
        } else {
            bySymbol[symbol] = FAST_GENERAL;
        }
    }
}

constexpr std::array<uint32_t, ICmp::DIST_SYMBOLS> FAST_DIST_BY_SYMBOL = [] {
    std::array<uint32_t, ICmp::DIST_SYMBOLS> bySymbol{};
    for (uint32_t code = 0; code < ICmp::DIST_SYMBOLS_USED; ++code)
        bySymbol[code] = FastEntry(ICmp::DIST_BASE[code] + 1, 0, ICmp::DIST_EXTRA[code], FAST_COPY);
    return bySymbol;
}();

// Adds each lookup entry's code bits to its symbol's entry; long codes and bad bits
// (whose symbol field is 0) go the general way. Branch-free: it runs every block.
void BuildFast(CFastTable& fast, const ICmp::CHuffDecoder& d, const uint32_t* bySymbol) {
    for (uint32_t i = 0; i < (1u << ICmp::LOOKUP_BITS); ++i) {
        const uint32_t bits = d.m_lookup[i] >> 16;
        const uint32_t entry = bySymbol[d.m_lookup[i] & 0xFFFF];
        fast[i] = bits <= ICmp::LOOKUP_BITS && entry ? entry + bits : FAST_GENERAL;
    }
}

// The entry's value plus its extra field, which follows its code in next32.
inline uint32_t FastValue(uint32_t next32, uint32_t entry) {
    const uint32_t consume = entry & 0x1F;
    const uint32_t extra = (entry >> 8) & 0x1F;
    const uint32_t afterCode = next32 << (consume - extra);
    return (entry >> 16) + static_cast<uint32_t>(uint64_t{afterCode} >> (32 - extra));
}

// Symbol decoding state of one stream, shared by the register-held reader of the
// hot part and the end-of-data-safe reader of the rest.
template <bool DELTA>
struct CDecodeState {
    const ICmp::CHuffDecoder* mainTable;
    const ICmp::CHuffDecoder* distTable;
    const ICmp::CHuffDecoder* oldTable;
    uint8_t* output;
    uint8_t* out;
    uint8_t* end;
    const uint8_t* old;
    uint32_t oldBytes;
    uint32_t windowMin;
    uint32_t oldMin;
    int64_t predicted;  // where the next old-data copy is expected to start
    int64_t previous;   // where the last old-data copy started

    // Decodes one symbol and what it carries; false on corrupt data.
    template <class Reader>
    [[gnu::always_inline]] bool Step(Reader& r) {
        uint32_t symbol = HuffDecode(r, *mainTable);
        if (symbol < ICmp::FIRST_LENGTH_SYMBOL) {
            *out++ = static_cast<uint8_t>(symbol);
            if constexpr (DELTA)
                ++predicted;
            return true;
        }
        if (symbol == ICmp::HUFF_BAD)
            return false;
        // The table's size keeps old-data lengths out of a window-only stream.
        if (!DELTA || symbol < ICmp::FIRST_OLD_LENGTH_SYMBOL) {
            uint32_t k = symbol - ICmp::FIRST_LENGTH_SYMBOL;
            uint32_t length = windowMin + ICmp::LENGTH_BASE[k] + r.Read(ICmp::LENGTH_EXTRA[k]);
            uint32_t code = HuffDecode(r, *distTable);
            if (code >= ICmp::DIST_SYMBOLS_USED)
                return false;
            uint32_t distance = ICmp::DIST_BASE[code] + r.Read(ICmp::DIST_EXTRA[code]) + 1;
            if (length > static_cast<size_t>(end - out) || distance > static_cast<size_t>(out - output))
                return false;
            CopyWindow(out, distance, length, end);
            out += length;
            if constexpr (DELTA)
                predicted += length;
            return true;
        }
        uint32_t k = symbol - ICmp::FIRST_OLD_LENGTH_SYMBOL;
        uint32_t length = oldMin + ICmp::LENGTH_BASE[k] + r.Read(ICmp::LENGTH_EXTRA[k]);
        uint32_t code = HuffDecode(r, *oldTable);
        if (code == ICmp::HUFF_BAD)
            return false;
        uint32_t c = code >> 1;
        int64_t magnitude = ICmp::DIST_BASE[c] + r.Read(ICmp::DIST_EXTRA[c]);
        int64_t from = predicted + ((code & 1) ? -magnitude : magnitude);
        if (length > static_cast<size_t>(end - out) || from < 0 || from + length > oldBytes)
            return false;
        std::memcpy(out, old + from, length);
        out += length;
        // Copies near the last one predict the next from their own end; a far
        // copy is taken as a one-off and the prediction keeps its course.
        int64_t jump = from > previous ? from - previous : previous - from;
        predicted = jump <= int64_t{oldMin} + ICmp::MAX_LENGTH_ABOVE_MIN ? from + length : predicted + length;
        previous = from;
        return true;
    }
};

template <bool DELTA>
struct CFastDecodeState : CDecodeState<DELTA> {
    const uint32_t* fastMain;
    const uint32_t* fastDist;

    // Step() for the hot loop: literals and window copies whose codes fit the
    // lookup take the decode-ready entries; anything else goes the general way.
    // head: the next bits as Consume() returned them, whose top LOOKUP_BITS index
    // the table before the reader's refill is done; it is advanced here.
    [[gnu::always_inline]] bool StepFast(ICmp::CRackReader& r, uint32_t& head) {
        const uint32_t entry = fastMain[head >> (32 - ICmp::LOOKUP_BITS)];
        if (entry & FAST_LITERAL) {
            head = r.Consume(entry & 0x1F);
            *this->out++ = static_cast<uint8_t>(entry >> 16);
            if constexpr (DELTA)
                ++this->predicted;
            return true;
        }
        if (!(entry & FAST_COPY)) {
            const bool ok = this->Step(r);
            head = r.Peek32();
            return ok;
        }
        const uint32_t length = FastValue(r.Peek32(), entry);
        head = r.Consume(entry & 0x1F);
        const uint32_t distEntry = fastDist[head >> (32 - ICmp::LOOKUP_BITS)];
        uint32_t distance;
        if (distEntry) [[likely]] {
            distance = FastValue(r.Peek32(), distEntry);
            head = r.Consume(distEntry & 0x1F);
        } else {
            uint32_t code = HuffDecode(r, *this->distTable);
            if (code >= ICmp::DIST_SYMBOLS_USED)
                return false;
            distance = ICmp::DIST_BASE[code] + r.Read(ICmp::DIST_EXTRA[code]) + 1;
            head = r.Peek32();
        }
        uint8_t*& out = this->out;
        if (length > static_cast<size_t>(this->end - out) || distance > static_cast<size_t>(out - this->output))
            return false;
        CopyWindow(out, distance, length, this->end);
        out += length;
        if constexpr (DELTA)
            this->predicted += length;
        return true;
    }
};

template <bool DELTA>
bool DecodeBlocks(ICmp::CBitReader& reader, uint8_t* output, uint32_t outputBytes, const uint8_t* old,
                  uint32_t oldBytes, uint32_t windowMin, uint32_t oldMin) {
    ICmp::CHuffDecoder mainTable, distTable, oldTable;
    CFastTable fastMain, fastDist;
    CFastBySymbol fastMainBySymbol;
    FastMainBySymbol(fastMainBySymbol, windowMin);
    CDecodeState<DELTA> state = {&mainTable, &distTable, &oldTable, output, output, output + outputBytes,
                                 old, oldBytes, windowMin, oldMin, 0, 0};

    while (state.out < state.end) {
        if (!ICmp::HuffReadTable(reader, &mainTable, DELTA ? ICmp::MAIN_SYMBOLS_DELTA : ICmp::MAIN_SYMBOLS_WINDOW) ||
            !ICmp::HuffReadTable(reader, &distTable, ICmp::DIST_SYMBOLS) ||
            (DELTA && !ICmp::HuffReadTable(reader, &oldTable, ICmp::OLD_SYMBOLS)) || reader.Overrun())
            return false;
        uint32_t symbols = (reader.Read(4) + 1) * BLOCK_UNIT;
        // Local copies for the symbol loops: their addresses never escape, so the
        // output stores cannot alias them and they stay in registers.
        CFastDecodeState<DELTA> s = {state, fastMain, fastDist};
        ICmp::CBitReader r = reader;
        if (ICmp::CRackReader::CanStart(r)) {
            BuildFast(fastMain, mainTable, fastMainBySymbol);
            BuildFast(fastDist, distTable, FAST_DIST_BY_SYMBOL.data());
            ICmp::CRackReader rack(r);
            uint32_t head = rack.Peek32();
            for (; symbols && s.out < s.end && rack.Room(); --symbols) {
                if (!s.StepFast(rack, head))
                    return false;
            }
            r.SetPos(rack.Pos());
        }
        for (; symbols && s.out < s.end; --symbols) {
            if (!s.Step(r))
                return false;
        }
        reader = r;
        state = s;
    }
    return !reader.Overrun();
}

bool Decode(uint8_t* output, uint32_t outputBytes, const void* compressed, uint32_t compressedBytes,
            const uint8_t* old, uint32_t oldBytes) {
    ICmp::CBitReader reader(compressed, compressedBytes);
    uint32_t method = reader.Read(4);
    if (method > METHOD_DELTA)
        return false;
    uint32_t windowMin = reader.Read(4) + 1;
    uint32_t oldMin = method == METHOD_DELTA ? reader.Read(4) + 1 : 0;
    if (!outputBytes)
        return !reader.Overrun();
    if (method == METHOD_DELTA)
        return DecodeBlocks<true>(reader, output, outputBytes, old, oldBytes, windowMin, oldMin);
    return DecodeBlocks<false>(reader, output, outputBytes, old, oldBytes, windowMin, oldMin);
}

//============================================================================
// Encoding
//============================================================================

// Collects one block's symbols and counts, and writes the block once it ends.
class CBlockCoder {
public:
    CBlockCoder(ICmp::CBitWriter& writer, bool delta, uint32_t sourceBytes)
        : m_writer(writer),
          m_delta(delta),
          m_capacity(std::min(sourceBytes, MAX_BLOCK_SYMBOLS)),
          m_symbols(static_cast<uint16_t*>(MEMALLOC(sizeof(uint16_t) * m_capacity, 0))),
          m_distances(static_cast<uint16_t*>(MEMALLOC(sizeof(uint16_t) * m_capacity, 0))),
          m_offsets(delta ? static_cast<int32_t*>(MEMALLOC(sizeof(int32_t) * m_capacity, 0)) : nullptr) {
        Clear();
    }
    ~CBlockCoder() {
        MEMFREE(m_offsets);
        MEMFREE(m_distances);
        MEMFREE(m_symbols);
    }
    CBlockCoder(const CBlockCoder&) = delete;
    CBlockCoder& operator=(const CBlockCoder&) = delete;

    void Literal(uint8_t byte) {
        ++m_litLenFreq[byte];
        m_symbols[m_symbolCount++] = byte;
        SymbolAdded();
    }

    void WindowCopy(uint32_t length, uint32_t distance) {
        uint32_t v = length - ICmp::WINDOW_MIN_LENGTH;
        ++m_litLenFreq[ICmp::FIRST_LENGTH_SYMBOL + ICmp::LENGTH_CODE[v]];
        ++m_distWindowFreq[ICmp::MagnitudeCode(distance - 1)];
        m_symbols[m_symbolCount++] = static_cast<uint16_t>(SYMBOL_WINDOW_COPY + v);
        m_distances[m_distanceCount++] = static_cast<uint16_t>(distance - 1);
        ++m_copies;
        SymbolAdded();
    }

    void OldCopy(uint32_t length, int32_t offset) {
        uint32_t v = length - ICmp::OLD_MIN_LENGTH;
        ++m_litLenFreq[ICmp::FIRST_OLD_LENGTH_SYMBOL + ICmp::LENGTH_CODE[v]];
        ++m_distDeltaFreq[OffsetCode(offset)];
        m_symbols[m_symbolCount++] = static_cast<uint16_t>(SYMBOL_OLD_COPY + v);
        m_offsets[m_offsetCount++] = offset;
        ++m_copies;
        SymbolAdded();
    }

    // Writes what is left as the last block.
    void Finish() {
        if (m_symbolCount)
            WriteBlock();
    }

private:
    static uint32_t OffsetCode(int32_t offset) {
        return offset > 0 ? 2 * ICmp::MagnitudeCode(static_cast<uint32_t>(offset))
                          : 2 * ICmp::MagnitudeCode(static_cast<uint32_t>(-int64_t{offset})) + 1;
    }

    // Blocks end on whole units: always at the largest size, earlier when copies
    // have become frequent, so that the codes follow the data.
    void SymbolAdded() {
        if (m_symbolCount % BLOCK_UNIT)
            return;
        if (m_symbolCount == MAX_BLOCK_SYMBOLS || 2 * m_copies - m_checkedCopies >= BLOCK_COPY_THRESHOLD)
            WriteBlock();
        else
            m_checkedCopies = m_copies;
    }

    void Clear() {
        m_symbolCount = m_distanceCount = m_offsetCount = 0;
        m_copies = m_checkedCopies = 0;
        std::fill(std::begin(m_litLenFreq), std::end(m_litLenFreq), 0u);
        std::fill(std::begin(m_distWindowFreq), std::end(m_distWindowFreq), 0u);
        std::fill(std::begin(m_distDeltaFreq), std::end(m_distDeltaFreq), 0u);
    }

    void WriteBlock() {
        uint8_t mainLengths[ICmp::MAIN_SYMBOLS_DELTA], distLengths[ICmp::DIST_SYMBOLS], oldLengths[ICmp::OLD_SYMBOLS];
        uint32_t mainCodes[ICmp::MAIN_SYMBOLS_DELTA], distCodes[ICmp::DIST_SYMBOLS], oldCodes[ICmp::OLD_SYMBOLS];
        uint32_t mainSymbols = m_delta ? ICmp::MAIN_SYMBOLS_DELTA : ICmp::MAIN_SYMBOLS_WINDOW;
        bool fits;
        uint32_t n = ICmp::HuffBuildLengths(m_litLenFreq, mainSymbols, mainLengths);
        ICmp::HuffWriteTable(m_writer, mainLengths, n);
        fits = ICmp::HuffAssignCodes(mainLengths, mainSymbols, mainCodes);
        ASSERT(fits);
        n = ICmp::HuffBuildLengths(m_distWindowFreq, ICmp::DIST_SYMBOLS, distLengths);
        ICmp::HuffWriteTable(m_writer, distLengths, n);
        fits = ICmp::HuffAssignCodes(distLengths, ICmp::DIST_SYMBOLS, distCodes);
        ASSERT(fits);
        if (m_delta) {
            n = ICmp::HuffBuildLengths(m_distDeltaFreq, ICmp::OLD_SYMBOLS, oldLengths);
            ICmp::HuffWriteTable(m_writer, oldLengths, n);
            fits = ICmp::HuffAssignCodes(oldLengths, ICmp::OLD_SYMBOLS, oldCodes);
            ASSERT(fits);
        }

        uint32_t totalCode = (m_symbolCount + BLOCK_UNIT - 1) / BLOCK_UNIT - 1;
        ASSERT(totalCode < 0x10);
        m_writer.Write(totalCode, 4);

        const uint16_t* distance = m_distances;
        const int32_t* offset = m_offsets;
        for (uint32_t i = 0; i < m_symbolCount; ++i) {
            uint32_t symbol = m_symbols[i];
            if (symbol < SYMBOL_WINDOW_COPY) {
                m_writer.Write(mainCodes[symbol], mainLengths[symbol]);
            } else if (symbol < SYMBOL_OLD_COPY) {
                uint32_t v = symbol - SYMBOL_WINDOW_COPY;
                uint32_t k = ICmp::LENGTH_CODE[v];
                m_writer.Write(mainCodes[ICmp::FIRST_LENGTH_SYMBOL + k], mainLengths[ICmp::FIRST_LENGTH_SYMBOL + k]);
                m_writer.Write(v - ICmp::LENGTH_BASE[k], ICmp::LENGTH_EXTRA[k]);
                uint32_t d = *distance++;
                uint32_t c = ICmp::MagnitudeCode(d);
                m_writer.Write(distCodes[c], distLengths[c]);
                m_writer.Write(d - ICmp::DIST_BASE[c], ICmp::DIST_EXTRA[c]);
            } else {
                uint32_t v = symbol - SYMBOL_OLD_COPY;
                uint32_t k = ICmp::LENGTH_CODE[v];
                m_writer.Write(mainCodes[ICmp::FIRST_OLD_LENGTH_SYMBOL + k], mainLengths[ICmp::FIRST_OLD_LENGTH_SYMBOL + k]);
                m_writer.Write(v - ICmp::LENGTH_BASE[k], ICmp::LENGTH_EXTRA[k]);
                int32_t o = *offset++;
                uint32_t magnitude = o > 0 ? static_cast<uint32_t>(o) : static_cast<uint32_t>(-int64_t{o});
                uint32_t c = ICmp::MagnitudeCode(magnitude);
                uint32_t code = OffsetCode(o);
                m_writer.Write(oldCodes[code], oldLengths[code]);
                m_writer.Write(magnitude - ICmp::DIST_BASE[c], ICmp::DIST_EXTRA[c]);
            }
        }
        Clear();
    }

    ICmp::CBitWriter& m_writer;
    bool m_delta;
    uint32_t m_capacity;
    uint16_t* m_symbols;    // 0-255 literal, 256 + length - 3 window copy, 512 + length - 6 old-data copy
    uint16_t* m_distances;  // distance - 1 per window copy
    int32_t* m_offsets;     // offset from the predicted position per old-data copy
    uint32_t m_symbolCount = 0;
    uint32_t m_distanceCount = 0;
    uint32_t m_offsetCount = 0;
    uint32_t m_copies = 0;
    uint32_t m_checkedCopies = 0;  // copies counted at the block's previous unit boundary
    uint32_t m_litLenFreq[ICmp::MAIN_SYMBOLS_DELTA] = {};
    uint32_t m_distWindowFreq[ICmp::DIST_SYMBOLS] = {};
    uint32_t m_distDeltaFreq[ICmp::OLD_SYMBOLS] = {};
};

struct CmpPending {
    uint32_t length;  // 0: nothing pending
    uint32_t source;  // window: distance; old data: position
    bool old;
};

// LZ77 parse with one position of lazy evaluation: a match found at p waits one
// position, and a strictly longer match starting at p + 1 replaces it.
template <bool DELTA>
void Encode(ICmp::CBitWriter& writer, const uint8_t* source, uint32_t sourceBytes, const uint8_t* old,
            uint32_t oldBytes) {
    CBlockCoder coder(writer, DELTA, sourceBytes);
    ICmp::CWindowFinder window(source, sourceBytes);
    std::optional<ICmp::COldFinder> oldFinder;
    if constexpr (DELTA)
        oldFinder.emplace(old, oldBytes);

    // The decoder's copy-position state, followed so that offsets come out as it reads them.
    int64_t predicted = 0;
    int64_t previous = 0;
    CmpPending pending = {0, 0, false};
    uint32_t p = 0;
    while (p < sourceBytes) {
        // A pending match is replaced only by a longer one.
        ICmp::CmpMatch match = window.Find(p, pending.length ? pending.length : ICmp::WINDOW_MIN_LENGTH - 1);
        bool matchOld = false;
        if constexpr (DELTA) {
            ICmp::CmpMatch oldMatch = oldFinder->Find(source, sourceBytes, p);
            if (oldMatch.length > match.length) {  // equal lengths go to the window
                match = oldMatch;
                matchOld = true;
            }
        }

        if (!pending.length || match.length > pending.length) {
            if (pending.length) {
                coder.Literal(source[p - 1]);
                ++predicted;
            } else if (!match.length) {
                coder.Literal(source[p]);
                ++predicted;
            }
            pending = {match.length, match.source, matchOld};
            window.Insert(p);
            ++p;
        } else {
            if (pending.old) {
                int64_t from = pending.source;
                coder.OldCopy(pending.length, static_cast<int32_t>(from - predicted));
                int64_t jump = from > previous ? from - previous : previous - from;
                predicted = jump <= ICmp::OLD_MAX_LENGTH ? from + pending.length : predicted + pending.length;
                previous = from;
            } else {
                coder.WindowCopy(pending.length, pending.source);
                predicted += pending.length;
            }
            for (uint32_t q = p; q < p - 1 + pending.length; ++q)
                window.Insert(q);
            p += pending.length - 1;
            pending.length = 0;
        }
        if (writer.Overflowed())
            break;  // the result will be stored: the rest of the work would be thrown away
    }
    ASSERT(!pending.length || writer.Overflowed());
    coder.Finish();
}

}  // namespace

bool CmpDecompress(void* outputData, uint32_t outputBytes, const void* compressedData, uint32_t compressedBytes,
                   const void* oldSourceData, uint32_t oldSourceBytes) {
    ASSERT(compressedBytes <= outputBytes);
    ASSERT(oldSourceData || !oldSourceBytes);
    ASSERT(outputData || !outputBytes);
    ASSERT(compressedData || !compressedBytes);
    ASSERT(!Overlaps(outputData, outputBytes, compressedData, compressedBytes));
    ASSERT(!Overlaps(outputData, outputBytes, oldSourceData, oldSourceBytes));

    if (compressedBytes == outputBytes) {
        if (outputBytes)
            std::memcpy(outputData, compressedData, outputBytes);
        return true;
    }
    if (Decode(static_cast<uint8_t*>(outputData), outputBytes, compressedData, compressedBytes,
               static_cast<const uint8_t*>(oldSourceData), oldSourceBytes))
        return true;
    LogMsg(LOG_TYPE_ERROR, u"CmpDecompress(): corrupt data");
    return false;
}

void CmpCompress(void* outputData, uint32_t* outputBytes, const void* sourceData, uint32_t sourceBytes,
                 const void* oldSourceData, uint32_t oldSourceBytes, uint32_t flags) {
    ASSERT(!flags);
    ASSERT(outputBytes);
    ASSERT(sourceData || !sourceBytes);
    ASSERT(outputData || !sourceBytes);
    ASSERT(oldSourceData || !oldSourceBytes);
    ASSERT(!Overlaps(outputData, sourceBytes, sourceData, sourceBytes));
    ASSERT(!Overlaps(outputData, sourceBytes, oldSourceData, oldSourceBytes));

    const auto* source = static_cast<const uint8_t*>(sourceData);
    const auto* old = static_cast<const uint8_t*>(oldSourceData);
    *outputBytes = sourceBytes;
    // Nothing this short can save the 4 bytes a compressed form must save; positions
    // are kept in 32-bit signed words, so sources of 2 GiB and more are stored too.
    if (sourceBytes <= 7 || sourceBytes > INT32_MAX) {
        if (sourceBytes)
            std::memcpy(outputData, sourceData, sourceBytes);
        return;
    }

    // A delta pays only against an old version of comparable size; the offsets it
    // sends must also fit 31 bits.
    uint64_t oldBytes = oldSourceBytes, newBytes = sourceBytes;
    uint32_t method = old && oldBytes * 2 >= newBytes && newBytes * 2 >= oldBytes && oldBytes + newBytes <= INT32_MAX
                          ? METHOD_DELTA
                          : METHOD_WINDOW;

    ICmp::CBitWriter writer(outputData, sourceBytes);
    writer.Write(method, 4);
    switch (method) {
        case METHOD_WINDOW:
            writer.Write(ICmp::WINDOW_MIN_LENGTH - 1, 4);
            Encode<false>(writer, source, sourceBytes, nullptr, 0);
            break;
        case METHOD_DELTA:
            writer.Write(ICmp::WINDOW_MIN_LENGTH - 1, 4);
            writer.Write(ICmp::OLD_MIN_LENGTH - 1, 4);
            Encode<true>(writer, source, sourceBytes, old, oldSourceBytes);
            break;
        default:
            FATAL_SWITCH(method);
    }
    writer.Flush();

    // A compressed form must save at least a word; else the source is stored.
    if (!writer.Overflowed() && writer.BytesWritten() + 4 <= sourceBytes)
        *outputBytes = writer.BytesWritten();
    else
        std::memcpy(outputData, sourceData, sourceBytes);
    ASSERT(*outputBytes <= sourceBytes);
}

// ---- GUID text ----------------------------------------------------------------------

void GuidToString(const Guid& guid, uint32_t chars, char16_t* buffer) {
    StrPrintf(buffer, chars, u"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.data1, guid.data2,
              guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5],
              guid.data4[6], guid.data4[7]);
}

bool GuidFromString(Guid* guid, const char16_t* text) {
    uint8_t digits[32];
    uint32_t count = 0;
    const char16_t* p = text;
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X'))
        p += 2;
    for (; count < 32; ++p) {
        const char16_t ch = *p;
        if (ch >= u'0' && ch <= u'9')
            digits[count++] = static_cast<uint8_t>(ch - u'0');
        else if (ch >= u'a' && ch <= u'f')
            digits[count++] = static_cast<uint8_t>(ch - u'a' + 10);
        else if (ch >= u'A' && ch <= u'F')
            digits[count++] = static_cast<uint8_t>(ch - u'A' + 10);
        else if (ch != u'-' || !count) {
            *guid = Guid{};
            return false;
        }
    }
    auto field = [&](uint32_t first, uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i)
            v = v << 4 | digits[first + i];
        return v;
    };
    guid->data1 = field(0, 8);
    guid->data2 = static_cast<uint16_t>(field(8, 4));
    guid->data3 = static_cast<uint16_t>(field(12, 4));
    for (uint32_t i = 0; i < 8; ++i)
        guid->data4[i] = static_cast<uint8_t>(field(16 + 2 * i, 2));
    return true;
}
