/*
 * Builds container blocks byte by byte and checks how the Riff functions read, keep, reorder and
 * rewrite them. A block is a 4-byte signature and a type byte, followed by chunks of id, size and
 * data with nothing between them. Header and PutChunk make both the input and the expected output,
 * so a test compares RiffWrite's result with bytes the library did not produce. ChunkText and
 * WriteChunk wrap the lock and unlock pairs, which have to balance because the library treats a
 * wrong pairing as fatal. Handles are closed by hand, and a container opened in place needs its
 * source bytes for as long as it is open.
 */
#include "Base/Services/Riff.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Support/Fatal.h"
#include "Support/Memory.h"

namespace RiffTest_cpp {

namespace {

using Bytes = std::vector<uint8_t>;

// Shifting puts the low byte first whatever the host's byte order: 4000 (0xFA0) becomes A0 0F 00
// 00.
void PutLe32(Bytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Five bytes in all, so the first chunk of a block starts at offset 5. The signature is a
// parameter so that a test can spoil it alone.
Bytes Header(uint32_t type, uint32_t signature = RIFF_SIGNATURE) {
    Bytes out;
    PutLe32(&out, signature);
    out.push_back(static_cast<uint8_t>(type));
    return out;
}

// Appends a chunk whose size field says `bytes` and whose data is `data` (which may be shorter).
void PutChunk(Bytes* out, uint32_t id, uint32_t bytes, const std::string& data) {
    PutLe32(out, id);
    PutLe32(out, bytes);
    out->insert(out->end(), data.begin(), data.end());
}

// The size is the string's own length, so zero bytes inside the data count as content.
void PutChunk(Bytes* out, uint32_t id, const std::string& data) {
    PutChunk(out, id, static_cast<uint32_t>(data.size()), data);
}

// Copied into a vector so that gtest can compare the result with a hand-built block, and so that
// it outlives the handle.
Bytes Written(HRiff riff) {
    TArray<uint8_t> out;
    RiffWrite(riff, &out);
    return Bytes(out.begin(), out.end());
}

// The chunk's content, or "<absent>"; checks that locking is balanced.
std::string ChunkText(HRiff riff, uint32_t id) {
    // Starts at a value other than 0, so the check below proves that a failed lookup sets the size
    // to 0 itself.
    uint32_t bytes = 123;
    const void* data = RiffChunkLock(riff, id, &bytes);
    if (!data) {
        EXPECT_EQ(bytes, 0u);
        // Returns without unlocking: a failed lookup takes no lock, and unlocking an id that is
        // not there is fatal.
        return "<absent>";
    }
    // The length is passed explicitly because chunk data has no terminator and may hold zero
    // bytes. The copy is made while the lock is still held.
    std::string text(static_cast<const char*>(data), bytes);
    RiffChunkUnlock(riff, id);
    return text;
}

// Replaces the whole content. The write lock hands out an empty buffer even for a chunk that had
// data, so writing "" leaves the chunk empty, and a rewrite then leaves it out.
void WriteChunk(HRiff riff, uint32_t id, const std::string& data) {
    TArray<uint8_t>* buffer = RiffChunkLockWrite(riff, id);
    EXPECT_EQ(buffer->Count(), 0u);
    buffer->AppendRun(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
    RiffChunkUnlockWrite(riff, id);
}

// Reads until the queue returns null. The texts are copied into strings because the callers
// destroy the queue before they look at the messages.
std::vector<std::pair<uint32_t, std::u16string>> RiffDrainLog(LogQueue* queue) {
    std::vector<std::pair<uint32_t, std::u16string>> messages;
    uint32_t severity;
    while (const char16_t* text = LogQueueGet(queue, &severity))
        messages.emplace_back(severity, text);
    return messages;
}

// Covers each way a header can fail: too short, wrong signature, type out of range. Types 8 and 9
// stand on either side of the upper limit, and the bad signature differs from the right one by a
// single bit.
TEST(Riff, GetTypeAcceptsOnlyAFullValidHeader) {
    const Bytes valid = Header(3);
    struct Case {
        const char* name;
        Bytes data;
        uint32_t type;
    } cases[] = {
        {"valid", valid, 3},
        {"type 8", Header(8), 8},
        {"type 0 is a valid header of no type", Header(0), RIFF_TYPE_INVALID},
        {"four bytes", Bytes(valid.begin(), valid.begin() + 4), RIFF_TYPE_INVALID},
        {"empty", Bytes(), RIFF_TYPE_INVALID},
        {"wrong signature", Header(3, 0x6D766667), RIFF_TYPE_INVALID},
        {"type 9", Header(9), RIFF_TYPE_INVALID},
        {"type 255", Header(255), RIFF_TYPE_INVALID},
    };
    for (const Case& c : cases) {
        // An empty vector may return a null data pointer, so the empty case passes the address of
        // a real byte together with size 0.
        uint8_t dummy = 0;
        const uint8_t* data = c.data.empty() ? &dummy : c.data.data();
        EXPECT_EQ(RiffGetType(static_cast<uint32_t>(c.data.size()), data), c.type) << c.name;
    }
}

TEST(Riff, CreatedContainerRoundTripsThroughOpen) {
    HRiff riff = RiffCreate(2);
    WriteChunk(riff, 4000, "terrain");
    WriteChunk(riff, 1, "a");
    // The explicit length is needed because the literal starts with a zero byte, which would
    // otherwise end the string at once.
    WriteChunk(riff, 4003, std::string("\0\1\2", 3));
    Bytes bytes = Written(riff);
    HandleClose(riff);

    // Chunks are expected in the order they were first written, 4000, 1, 4003, and not sorted by
    // id.
    Bytes expected = Header(2);
    PutChunk(&expected, 4000, "terrain");
    PutChunk(&expected, 1, "a");
    PutChunk(&expected, 4003, std::string("\0\1\2", 3));
    EXPECT_EQ(bytes, expected);

    // Both ways of opening must give the same content. With RIFF_OPEN_NO_COPY the chunks point
    // into `bytes`, which therefore has to stay unchanged until the handle is closed.
    for (uint32_t flags : {0u, RIFF_OPEN_NO_COPY}) {
        HRiff opened = RiffOpen(flags, static_cast<uint32_t>(bytes.size()), bytes.data());
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(ChunkText(opened, 4000), "terrain");
        EXPECT_EQ(ChunkText(opened, 1), "a");
        EXPECT_EQ(ChunkText(opened, 4003), std::string("\0\1\2", 3));
        EXPECT_EQ(ChunkText(opened, 7), "<absent>");
        // Writing an opened container without changes reproduces the input byte for byte.
        EXPECT_EQ(Written(opened), bytes);
        HandleClose(opened);
    }
}

TEST(Riff, CopyOrInPlaceDecidesWhereChunkDataLives) {
    Bytes bytes = Header(1);
    PutChunk(&bytes, 5, "xyz");
    // Skips the 5-byte header and the 8 bytes of id and size, so the data "xyz" starts at index
    // 13.
    const uint8_t* chunkInCaller = bytes.data() + 5 + 8;

    HRiff inPlace = RiffOpen(RIFF_OPEN_NO_COPY, static_cast<uint32_t>(bytes.size()), bytes.data());
    HRiff copied = RiffOpen(0, static_cast<uint32_t>(bytes.size()), bytes.data());
    uint32_t size = 0;
    // Opened in place, the lock returns the address inside the caller's own block.
    EXPECT_EQ(RiffChunkLock(inPlace, 5, &size), chunkInCaller);
    const void* copy = RiffChunkLock(copied, 5, &size);
    EXPECT_NE(copy, chunkInCaller);
    bytes[13] = 'Q';  // the copy must not see the caller's later changes
    EXPECT_EQ(std::string(static_cast<const char*>(copy), size), "xyz");
    RiffChunkUnlock(inPlace, 5);
    RiffChunkUnlock(copied, 5);
    HandleClose(inPlace);
    HandleClose(copied);
}

// Damaged or unusual chunk lists: what is kept and what a rewrite produces.
TEST(Riff, DamagedChunkListsKeepWhatIsWhole) {
    struct Case {
        const char* name;
        Bytes data;
        std::vector<std::pair<uint32_t, std::string>> chunks;  // expected lookups
        // What RiffWrite must produce after the block was opened. It differs from `data` wherever
        // something was dropped or merged.
        Bytes written;
    };
    std::vector<Case> cases;
    {
        Case c{"header only", Header(4), {{1, "<absent>"}}, Header(4)};
        cases.push_back(c);
    }
    {
        // The 3 bytes of chunk 1 end at offset 16 and the header of chunk 2 starts right there. A
        // reader that rounded sizes up to an even number would miss it.
        Case c{"odd sizes back to back", Header(4), {{1, "abc"}, {2, "defgh"}}, {}};
        PutChunk(&c.data, 1, "abc");
        PutChunk(&c.data, 2, "defgh");
        c.written = c.data;
        cases.push_back(c);
    }
    {
        Case c{"truncated chunk header", Header(4), {{1, "abc"}}, {}};
        PutChunk(&c.data, 1, "abc");
        // Taken before the broken tail is added, so the rewrite is expected to hold only the whole
        // chunk.
        c.written = c.data;
        c.data.insert(c.data.end(), {2, 0, 0, 0, 1, 0, 0});  // 7 bytes: less than a header
        cases.push_back(c);
    }
    {
        Case c{"size one past the end", Header(4), {{1, "abc"}, {2, "<absent>"}, {3, "<absent>"}}, {}};
        PutChunk(&c.data, 1, "abc");
        c.written = c.data;
        // Claims 5 bytes where 4 are left. The chunk is dropped entirely, not shortened to what is
        // there.
        PutChunk(&c.data, 2, 5, "abcd");
        cases.push_back(c);
    }
    {
        Case c{"huge size stops the walk", Header(4), {{1, "abc"}, {2, "<absent>"}, {3, "<absent>"}}, {}};
        PutChunk(&c.data, 1, "abc");
        c.written = c.data;
        // Added to a 32-bit offset, this size would wrap to one less than the offset, so a bounds
        // check made on such a sum would let it pass.
        PutChunk(&c.data, 2, 0xFFFFFFFF, "");
        PutChunk(&c.data, 3, "later");  // lies inside the claimed size: never read
        cases.push_back(c);
    }
    {
        // Unlike a bad size, an empty chunk does not end the walk: chunk 2 behind it is still
        // found.
        Case c{"zero-byte chunk dropped", Header(4), {{1, "<absent>"}, {2, "b"}}, Header(4)};
        PutChunk(&c.data, 1, "");
        PutChunk(&c.data, 2, "b");
        PutChunk(&c.written, 2, "b");
        cases.push_back(c);
    }
    {
        // The rewrite has one entry for id 1. It stands where "first" stood but holds "second", so
        // the order is 1, 2.
        Case c{"repeated id: later data in the first place", Header(4), {{1, "second"}, {2, "mid"}}, Header(4)};
        PutChunk(&c.data, 1, "first");
        PutChunk(&c.data, 2, "mid");
        PutChunk(&c.data, 1, "second");
        PutChunk(&c.written, 1, "second");
        PutChunk(&c.written, 2, "mid");
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        // The copy is sized exactly, so sanitizers catch any read past the end.
        HRiff riff = RiffOpen(0, static_cast<uint32_t>(c.data.size()), c.data.data());
        ASSERT_NE(riff, nullptr) << c.name;
        for (const auto& [id, text] : c.chunks)
            EXPECT_EQ(ChunkText(riff, id), text) << c.name << " chunk " << id;
        // Compares the full output, which also catches a dropped chunk that still leaves a header
        // behind.
        EXPECT_EQ(Written(riff), c.written) << c.name;
        HandleClose(riff);
    }
}

TEST(Riff, ZeroByteChunkIsLoggedOnce) {
    Bytes data = Header(1);
    PutChunk(&data, 77, "");
    // The queue has to exist before RiffOpen runs, because the message is logged during the open.
    LogQueue* queue = LogQueueCreate(0);
    HRiff riff = RiffOpen(0, static_cast<uint32_t>(data.size()), data.data());
    auto messages = RiffDrainLog(queue);
    LogQueueDestroy(queue);
    // Stops the test when the count is wrong, since messages[0] would otherwise be read from an
    // empty vector.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, LOG_TYPE_PERF);
    EXPECT_EQ(messages[0].second, u"Riff: Discarding zero byte chunk 77");
    HandleClose(riff);
}

TEST(Riff, OpenRefusesBlocksThatAreNotContainers) {
    const Bytes valid = Header(3);
    // One block too short for a header, one whose signature spells "RIFF" in ASCII (52 49 46 46),
    // and one with a type past the last.
    const Bytes cases[] = {Bytes(valid.begin(), valid.begin() + 4), Header(3, 0x46464952), Header(9)};
    for (const Bytes& data : cases) {
        // A new queue for each block, so that the single message counted below belongs to this
        // refusal.
        LogQueue* queue = LogQueueCreate(0);
        EXPECT_EQ(RiffOpen(0, static_cast<uint32_t>(data.size()), data.data()), nullptr);
        auto messages = RiffDrainLog(queue);
        LogQueueDestroy(queue);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].first, LOG_TYPE_ERROR);
    }
}

TEST(Riff, RewritingChunks) {
    Bytes data = Header(5);
    PutChunk(&data, 1, "one");
    PutChunk(&data, 2, "two");
    PutChunk(&data, 3, "three");

    // RIFF_CREATE_WRITE allows existing chunks to be replaced as well as new ones to be added.
    HRiff riff = RiffOpen(RIFF_CREATE_WRITE, static_cast<uint32_t>(data.size()), data.data());
    WriteChunk(riff, 2, "TWO!");      // replaced in place
    WriteChunk(riff, 3, "");          // emptied: left out
    WriteChunk(riff, 9, "nine");      // new: at the end
    WriteChunk(riff, 10, "");         // new and empty: left out
    // A chunk emptied by a write reads as absent at once, before any rewrite.
    EXPECT_EQ(ChunkText(riff, 3), "<absent>");
    Bytes expected = Header(5);
    PutChunk(&expected, 1, "one");
    PutChunk(&expected, 2, "TWO!");
    PutChunk(&expected, 9, "nine");
    EXPECT_EQ(Written(riff), expected);

    // A chunk emptied and refilled comes back in its first place.
    WriteChunk(riff, 3, "back");
    expected = Header(5);
    PutChunk(&expected, 1, "one");
    PutChunk(&expected, 2, "TWO!");
    PutChunk(&expected, 3, "back");
    PutChunk(&expected, 9, "nine");
    EXPECT_EQ(Written(riff), expected);
    HandleClose(riff);
}

TEST(Riff, WriteBufferKeepsItsAllocationWhenReused) {
    HRiff riff = RiffCreate(1);
    WriteChunk(riff, 1, std::string(300, 'x'));
    // Locking again resets the count to 0 but keeps the storage, so the buffer still has room for
    // the 300 bytes written before.
    TArray<uint8_t>* buffer = RiffChunkLockWrite(riff, 1);
    EXPECT_EQ(buffer->Count(), 0u);
    EXPECT_GE(buffer->Alloc(), 300u);
    RiffChunkUnlockWrite(riff, 1);
    // The second lock was released without adding data, which empties the chunk, so only the 5
    // header bytes are written.
    EXPECT_EQ(Written(riff), Header(1));
    HandleClose(riff);
}

// The text given to EXPECT_FATAL is the condition that has to fail, so each line pins down which
// check stops the call. The handles are used again after a failed call, which means the refused
// call must leave the lock state as it was.
TEST(Riff, MisuseIsFatal) {
    EXPECT_FATAL(RiffCreate(RIFF_TYPE_INVALID), "type != RIFF_TYPE_INVALID && type < RIFF_TYPES");
    EXPECT_FATAL(RiffCreate(RIFF_TYPES), "type != RIFF_TYPE_INVALID && type < RIFF_TYPES");

    Bytes data = Header(1);
    PutChunk(&data, 1, "one");
    HRiff readOnly = RiffOpen(0, static_cast<uint32_t>(data.size()), data.data());
    EXPECT_FATAL(RiffChunkLockWrite(readOnly, 1), "riff->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND)");
    // Chunk 1 exists but was never locked, while chunk 2 on the next line does not exist. The two
    // fail on different conditions.
    EXPECT_FATAL(RiffChunkUnlock(readOnly, 1), "chunk->readLock");
    EXPECT_FATAL(RiffChunkUnlock(readOnly, 2), "chunk");
    HandleClose(readOnly);

    // Append mode accepts ids the container does not have yet and refuses to touch those it has.
    HRiff append = RiffOpen(RIFF_CREATE_APPEND, static_cast<uint32_t>(data.size()), data.data());
    WriteChunk(append, 2, "added");
    EXPECT_FATAL(RiffChunkLockWrite(append, 1), "!(riff->flags & RIFF_CREATE_APPEND)");
    HandleClose(append);

    HRiff riff = RiffOpen(RIFF_CREATE_WRITE, static_cast<uint32_t>(data.size()), data.data());
    uint32_t bytes;
    // This read lock is held on purpose, so that the write lock on the next line meets it.
    ASSERT_NE(RiffChunkLock(riff, 1, &bytes), nullptr);
    EXPECT_FATAL(RiffChunkLockWrite(riff, 1), "!chunk->readLock");
    RiffChunkUnlock(riff, 1);
    // With the write lock held, neither a reader nor a second writer may enter. It has to be
    // released once, and the second release below is the fatal one.
    RiffChunkLockWrite(riff, 1);
    EXPECT_FATAL(RiffChunkLock(riff, 1, &bytes), "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
    EXPECT_FATAL(RiffChunkLockWrite(riff, 1), "!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)");
    RiffChunkUnlockWrite(riff, 1);
    EXPECT_FATAL(RiffChunkUnlockWrite(riff, 1), "chunk->flags & CHUNK_FLAG_WRITE_LOCK");
    HandleClose(riff);
}

}  // namespace

TEST(Riff, OneByteChunksCostABoundedMultipleOfTheBlock) {
    // Every chunk of an opened block costs a record and an index entry (about 40
    // bytes); a block of 9-byte chunks must stay within a small multiple of itself.
    constexpr uint32_t chunks = 100000;
    // The same five bytes as Header(1), spelled out.
    std::vector<uint8_t> block = {'f', 'f', 'v', 'm', 1};
    for (uint32_t i = 0; i < chunks; ++i) {
        // The id takes three bytes because 99999 is 0x1869F. Then come the size 1 and a single
        // data byte, 9 bytes together.
        const uint8_t chunk[9] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), 0, 1, 0, 0, 0, 0x5A};
        block.insert(block.end(), chunk, chunk + 9);
    }
    size_t before = AllocatedBytes();
    // Opened without a copy, so the measured memory is the bookkeeping alone and not the block.
    HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, static_cast<uint32_t>(block.size()), block.data());
    ASSERT_TRUE(riff);
    // Has to be taken while the handle is open, because closing gives the memory back.
    size_t cost = AllocatedBytes() - before;
    uint32_t bytes = 0;
    // Finding the last id shows that all the chunks were indexed, so the cost was not kept low by
    // stopping early.
    EXPECT_EQ(*static_cast<const uint8_t*>(RiffChunkLock(riff, chunks - 1, &bytes)), 0x5A);
    RiffChunkUnlock(riff, chunks - 1);
    HandleClose(riff);
    // The block has 5 + 9 x 100000 = 900005 bytes, which allows 5400030, or about 54 bytes for
    // each chunk.
    EXPECT_LE(cost, 6 * block.size()) << cost;
}

// Two ids repeat with their entries interleaved: 9, 2, 9, 5, 2 becomes 9, 2, 5. The new content of
// 9 is shorter than the old, so a size left over from the first entry would show.
TEST(Riff, RepeatedIdTakesTheLaterContentInTheFirstPlace) {
    Bytes bytes = Header(3);
    PutChunk(&bytes, 9, "old nine");
    PutChunk(&bytes, 2, "two");
    PutChunk(&bytes, 9, "nine");
    PutChunk(&bytes, 5, "five");
    PutChunk(&bytes, 2, "TWO");
    HRiff riff = RiffOpen(0, static_cast<uint32_t>(bytes.size()), bytes.data());
    ASSERT_NE(riff, nullptr);
    EXPECT_EQ(ChunkText(riff, 9), "nine");
    EXPECT_EQ(ChunkText(riff, 2), "TWO");
    EXPECT_EQ(ChunkText(riff, 5), "five");
    Bytes expected = Header(3);
    PutChunk(&expected, 9, "nine");
    PutChunk(&expected, 2, "TWO");
    PutChunk(&expected, 5, "five");
    EXPECT_EQ(Written(riff), expected);
    HandleClose(riff);
}

}  // namespace RiffTest_cpp
