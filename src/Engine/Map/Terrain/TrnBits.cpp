/*
 * Reads and writes bit streams and decodes the canonical Huffman codes stored in them. The reader
 * refills its window from a lookahead word, and the writer collects bits in one word that it
 * stores when full. A code table is created with its limits, read from a stream and then turned
 * into a decoder, which keeps a pointer to the table and so must not outlive it. Decoding tries a
 * table indexed by the next eight bits first and goes on bit by bit for longer codes.
 */
#include "Engine/Map/Terrain/TrnBits.h"

#include "Base/Os/Assert.h"

namespace {

uint32_t ReadBig32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Up to three bytes, top-aligned.
uint32_t ReadBigPartial(const uint8_t* p, uint32_t k) {
    // Two bytes AB CD give 0xABCD0000; the zeros below stand in for missing input.
    uint32_t t = 0;
    for (uint32_t i = 0; i < k; ++i)
        t |= uint32_t(p[i]) << (24 - 8 * i);
    return t;
}

}  // namespace

// The data is not copied, so it must stay in place while the reader is used. The lookahead starts
// empty and is first filled by Skip.
void CTrnBitReader::Create(const uint8_t* data, uint32_t length) {
    m_start = m_cursor = data;
    m_end = data + length;
    m_lookahead = 0;
    m_lookaheadBits = 0;
    if (length >= 4) {
        m_window = ReadBig32(data);
        m_windowBits = 32;
        m_cursor += 4;
    } else {
        m_window = ReadBigPartial(data, length);
        m_windowBits = 8 * length;
        m_cursor = m_end;
    }
}

void CTrnBitReader::Skip(uint32_t n) {
    ASSERTMSG(n < 32, "bitCount < 8 * sizeof(dword)");
    // Returning here also keeps the shift by 32 - n below 32, as a full-width shift is undefined.
    if (!n)
        return;
    m_window = (m_window << n) | (m_lookahead >> (32 - n));
    // Counts just the bits backed by input; the zeros shifted in after the end do not count, which
    // is what lets Exhausted work.
    m_windowBits -= n < m_windowBits ? n : m_windowBits;
    if (n <= m_lookaheadBits) {
        m_windowBits += n;
        m_lookahead <<= n;
        m_lookaheadBits -= n;
        return;
    }
    uint32_t remaining = uint32_t(m_end - m_cursor);
    if (!remaining) {
        m_lookahead = 0;
        m_windowBits += m_lookaheadBits;
        m_lookaheadBits = 0;
        return;
    }
    uint32_t k = remaining < 4 ? remaining : 4;
    uint32_t t = k == 4 ? ReadBig32(m_cursor) : ReadBigPartial(m_cursor, k);
    // The lookahead gave its bits first, and the new word supplies the rest. With n 12 and 5 bits
    // held, the top 7 bits of t go to the bottom of the window (t >> 25) and t << 7 stays as
    // lookahead. Here n exceeds the held bits, so both shifts lie between 1 and 31.
    m_window |= t >> (32 + m_lookaheadBits - n);
    m_lookahead = t << (n - m_lookaheadBits);
    m_cursor += k;
    // Of the n bits shifted in, only those backed by input count.
    uint32_t real = m_lookaheadBits + 8 * k;
    // With n 20, 5 bits held and one byte left, real is 13: the window gains 13 valid bits and the
    // lookahead is empty.
    uint32_t r = n < real ? n : real;
    m_windowBits += r;
    m_lookaheadBits = real - r;
}

uint32_t CTrnBitReader::Read(uint32_t n) {
    ASSERTMSG(n, "bitCount");
    uint32_t v = Peek(n);
    Skip(n);
    return v;
}

uint32_t CTrnBitReader::BitsConsumed() const {
    // Bits loaded less bits still held. Skipping past the end adds nothing, so the result stays
    // within the input's length.
    return 8 * uint32_t(m_cursor - m_start) - m_lookaheadBits - m_windowBits;
}

void CTrnBitReader::Align() {
    // The cursor stands on a byte boundary, so the held bits modulo 8 are the distance to the next
    // one: after 5 bits of an 8-byte input, 59 are held and 3 are skipped.
    if (m_windowBits)
        Skip((m_lookaheadBits + m_windowBits) % 8);
}

void CTrnBitWriter::Create(uint8_t* out, uint8_t* end) {
    m_out = out;
    m_end = end;
    m_buffer = 0;
    m_freeBits = 32;
}

void CTrnBitWriter::Store(uint32_t bytes) {
    for (uint32_t i = 0; i < bytes && m_out < m_end; ++i)
        *m_out++ = uint8_t(m_buffer >> (24 - 8 * i));
}

void CTrnBitWriter::Write(uint32_t n, uint32_t value) {
    ASSERTMSG(n < 32, "bitCount < 8 * sizeof(dword)");
    ASSERTMSG(!(value & ~((1u << n) - 1)), "!(value & ~((1 << bitCount) - 1))");
    if (!n)
        return;
    if (m_freeBits >= n) {
        m_buffer |= value << (m_freeBits - n);
        m_freeBits -= n;
        return;
    }
    // The value straddles two words: with 5 bits free and n 12, the top 5 bits complete this word
    // and the low 7 start the next, leaving 25 free.
    uint32_t rest = n - m_freeBits;
    m_buffer |= value >> rest;
    // Bytes past the end are dropped, but the buffer is emptied all the same so the bit
    // count stays right.
    Store(4);
    m_buffer = value << (32 - rest);
    m_freeBits = 32 - rest;
}

void CTrnBitWriter::Flush() {
    // Rounds up to whole bytes: 13 used bits store two bytes, the last three bits zero. An empty
    // buffer stores nothing.
    Store((32 - m_freeBits + 7) / 8);
    m_buffer = 0;
    m_freeBits = 32;
}

void TrnHuffTableCreate(CTrnHuffTable* table, uint32_t alphabetSize, uint32_t maxLength) {
    table->alphabetSize = alphabetSize;
    table->maxLength = maxLength;
    table->count.SetCount(maxLength + 1, maxLength + 1);
    for (uint32_t& c : table->count)
        c = 0;
    table->total = 0;
    table->symbols.Release();
}

// The stream holds the count width, one count per length, then the symbols. On refusal the counts
// may already be filled while total is 0, so such a table must not go to TrnHuffDecoderBuild.
bool TrnHuffTableRead(CTrnHuffTable* table, CTrnBitReader* reader, uint32_t headerBits) {
    table->symbols.Release();
    table->total = 0;
    uint32_t width = reader->Read(headerBits);
    // A count wider than the reader's widest read cannot be valid data.
    if (width > 30)
        return false;
    table->count[0] = 0;
    uint64_t code = 0;
    bool prefix = true;
    for (uint32_t length = 1; length <= table->maxLength; ++length) {
        uint32_t n = reader->Read(width + 1);
        table->count[length] = n;
        // More codes of a length than its bits allow would overflow the lookup tables.
        code += n;
        if (code > (uint64_t(1) << length))
            prefix = false;
        code <<= 1;
    }
    if (reader->Exhausted() || !prefix)
        return false;
    uint64_t total = 0;
    for (uint32_t length = 1; length <= table->maxLength; ++length)
        total += table->count[length];
    uint32_t symbolBits = 1;
    // Bits needed for the largest symbol, at least one: 8 for an alphabet of 256, 9 for 257.
    while (symbolBits < 32 && ((table->alphabetSize - 1) >> symbolBits))
        ++symbolBits;
    // Tested before the array is sized, so a short input cannot ask for a huge one.
    if (total * symbolBits > reader->BitsLeft())
        return false;
    table->total = uint32_t(total);
    table->symbols.SetCount(table->total, table->total);
    for (uint16_t& s : table->symbols)
        s = uint16_t(reader->Read(symbolBits));
    return true;
}

void TrnHuffTableFree(CTrnHuffTable* table) {
    table->count.Release();
    table->symbols.Release();
    table->total = 0;
}

void TrnHuffDecoderBuild(CTrnHuffDecoder* decoder, const CTrnHuffTable* table) {
    decoder->table = table;
    uint32_t maxLength = table->maxLength;
    decoder->codes.SetCount(table->total, table->total);
    decoder->firstIndex.SetCount(maxLength + 1, maxLength + 1);
    decoder->firstCode.SetCount(maxLength + 1, maxLength + 1);
    decoder->lastCode.SetCount(maxLength + 1, maxLength + 1);
    for (uint32_t i = 0; i < 256; ++i) {
        decoder->fastLength[i] = 0;
        decoder->fastSymbol[i] = 0;
    }
    uint32_t code = 0;
    uint32_t index = 0;
    for (uint32_t length = 1; length <= maxLength; ++length) {
        uint32_t n = table->count[length];
        decoder->firstIndex[length] = index;
        decoder->firstCode[length] = code;
        decoder->lastCode[length] = n ? code + n - 1 : 0xFFFFFFFFu;
        for (uint32_t i = 0; i < n; ++i, ++index, ++code) {
            decoder->codes[index] = code;
            if (length <= 8) {
                // A short code fills each entry that begins with it: code 10 of length 2 takes
                // entries 128 to 191. Entries left at length 0 mean that the code is longer or
                // does not exist.
                uint32_t first = code << (8 - length);
                for (uint32_t j = 0; j < (1u << (8 - length)); ++j) {
                    decoder->fastSymbol[first + j] = table->symbols[index];
                    decoder->fastLength[first + j] = uint8_t(length);
                }
            }
        }
        code <<= 1;
    }
}

uint32_t TrnHuffDecode(const CTrnHuffDecoder* decoder, CTrnBitReader* reader) {
    uint32_t v = reader->Peek(8);
    if (uint32_t length = decoder->fastLength[v]) {
        reader->Skip(length);
        return decoder->fastSymbol[v];
    }
    reader->Skip(8);
    const CTrnHuffTable* table = decoder->table;
    // Codes of up to 8 bits were settled by the table, so the search starts at 9. Codes of one
    // length are consecutive, so the distance from the first one is the place in the symbol list.
    for (uint32_t length = 9; length <= table->maxLength; ++length) {
        v = (v << 1) | reader->Read(1);
        uint32_t last = decoder->lastCode[length];
        if (last != 0xFFFFFFFFu && v <= last && v >= decoder->firstCode[length])
            return table->symbols[decoder->firstIndex[length] + v - decoder->firstCode[length]];
    }
    // Symbol 0 may also be a real result, so the caller cannot tell the two apart by the value.
    return 0;
}

void TrnHuffDecoderFree(CTrnHuffDecoder* decoder) {
    decoder->codes.Release();
    decoder->firstIndex.Release();
    decoder->firstCode.Release();
    decoder->lastCode.Release();
    decoder->table = nullptr;
}
