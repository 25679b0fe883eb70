/*
 * Exercises an event queue through its public calls: records are posted with an id, a payload and
 * a source flag, then read back through an EventQueueReader and compared byte for byte. A read
 * runs from EvtQueueBeginRead through repeated EvtQueuePeek calls to EvtQueueEndRead, and most
 * tests do this through one helper that copies the records out. The fixture holds one queue per
 * test. The cases cover buffer sizing, padding, posting while a read is open, refused posts and
 * decoding of a byte stream.
 */
#include "Engine/Event/EvtQueue.h"

#include "Engine/Event/EvtIds.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <cstring>
#include <vector>

namespace EvtQueueTests_cpp {

namespace {

struct Rec {
    uint32_t id;
    uint32_t bytes;
    bool source;
    std::vector<uint8_t> data;
    // Memberwise comparison lets whole record lists be checked with one EXPECT_EQ, payload bytes
    // included.
    bool operator==(const Rec&) const = default;
};

// Reads every record the queue holds now.
std::vector<Rec> ReadAll(EventQueue* queue) {
    std::vector<Rec> out;
    EventQueueReader reader;
    EvtQueueBeginRead(queue, &reader);
    uint32_t id, bytes;
    bool source;
    // Peek also advances, so the loop ends at the first null. A record of zero bytes still yields
    // a non-null pointer; otherwise the quit record would end the loop early.
    while (const void* data = EvtQueuePeek(&reader, &id, &bytes, &source)) {
        auto* p = static_cast<const uint8_t*>(data);
        // The payload is copied because the pointer refers to reader data, while the result
        // outlives EvtQueueEndRead.
        out.push_back({id, bytes, source, std::vector<uint8_t>(p, p + bytes)});
    }
    EvtQueueEndRead(&reader);
    return out;
}

class EvtQueueTest : public ::testing::Test {
protected:
    // Destroys whichever queue m_queue names at the end, so a test that replaces it must destroy
    // the earlier one itself.
    void TearDown() override { EvtQueueDestroy(m_queue); }
    EventQueue* m_queue = EvtQueueCreate();
};

TEST_F(EvtQueueTest, BufferSizesAndPadding) {
    struct Case {
        uint32_t bytes;
        uint32_t bufferSize;
        // Four bytes on top of the payload, rounded up to a multiple of 4: 3 + 4 = 7 gives 8, and
        // 8188 + 4 fills 8192 exactly. 9000 + 4 = 9004 no longer fits there, so the buffer grows
        // to 9216.
        uint32_t used;
    } cases[] = {{8188, 8192, 8192}, {9000, 9216, 9004}, {3, 8192, 8}, {0, 8192, 4}};
    for (const Case& c : cases) {
        // A fresh queue each time: a freed bigger buffer would be reused.
        EvtQueueDestroy(m_queue);
        m_queue = EvtQueueCreate();
        std::vector<uint8_t> payload(c.bytes, 0x5A);
        ASSERT_TRUE(EvtQueuePost(m_queue, EVENT_MESSAGE, c.bytes, payload.data()));
        EventQueueReader reader;
        EvtQueueBeginRead(m_queue, &reader);
        EXPECT_EQ(EvtQueueReaderBufferSize(&reader), c.bufferSize) << c.bytes;
        EXPECT_EQ(EvtQueueReaderBufferUsed(&reader), c.used) << c.bytes;
        uint32_t id, bytes;
        const void* data = EvtQueuePeek(&reader, &id, &bytes, nullptr);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 4, 0u);
        EXPECT_EQ(EvtQueuePeek(&reader, &id, &bytes, nullptr), nullptr);
        EvtQueueEndRead(&reader);
        EXPECT_TRUE(EvtQueueIsEmpty(m_queue));
    }
}

TEST_F(EvtQueueTest, RecordsFollowAlignedAndSourced) {
    EvtQueueSetSource(m_queue, true);
    uint8_t three[3] = {1, 2, 3};
    uint32_t four = 0x11223344;
    EvtQueuePost(m_queue, EVENT_CHAR, 3, three);
    // The explicit false overrides the queue's source setting for this record alone; the next post
    // is marked true again.
    EvtQueuePostSourced(m_queue, EVENT_UPDATE, 4, &four, false);
    EvtQueuePost2(m_queue, EVENT_KEY_DOWN, 3, three, 4, &four);
    // Two-part payloads are padded once, after joining: 4 + 3 + 4 = 11 gives 12.
    EXPECT_EQ(EvtQueuePendingBytes(m_queue), 8u + 8u + 12u);
    std::vector<Rec> want = {{EVENT_CHAR, 3, true, {1, 2, 3}},
                             {EVENT_UPDATE, 4, false, {0x44, 0x33, 0x22, 0x11}},
                             {EVENT_KEY_DOWN, 7, true, {1, 2, 3, 0x44, 0x33, 0x22, 0x11}}};
    EXPECT_EQ(ReadAll(m_queue), want);
}

TEST_F(EvtQueueTest, QuitClosesTheQueue) {
    EXPECT_TRUE(EvtQueuePost(m_queue, EVENT_QUIT, 0, nullptr));
    // After the quit record, posts return false and leave nothing behind, as the read below shows.
    EXPECT_FALSE(EvtQueuePost(m_queue, EVENT_UPDATE, 0, nullptr));
    EXPECT_FALSE(EvtQueuePostMessage(m_queue, 0, 5, 0, nullptr, nullptr));
    std::vector<Rec> want = {{EVENT_QUIT, 0, false, {}}};
    EXPECT_EQ(ReadAll(m_queue), want);
}

TEST_F(EvtQueueTest, PostsDuringAReadWaitBehindUnreadRecords) {
    uint32_t v[3] = {1, 2, 3};
    EvtQueuePost(m_queue, EVENT_UPDATE, 4, &v[0]);
    EvtQueuePost(m_queue, EVENT_RENDER, 4, &v[1]);
    EventQueueReader reader;
    EvtQueueBeginRead(m_queue, &reader);
    uint32_t id, bytes;
    bool source;
    ASSERT_NE(EvtQueuePeek(&reader, &id, &bytes, &source), nullptr);
    EvtQueuePost(m_queue, EVENT_SIGNAL, 4, &v[2]);  // not seen by this reader
    ASSERT_NE(EvtQueuePeek(&reader, &id, &bytes, &source), nullptr);
    EXPECT_EQ(id, EVENT_RENDER);
    // Puts the second record back, so the final order is RENDER, then the SIGNAL posted mid-read.
    EvtQueueUnread(&reader, id, bytes, source);
    EXPECT_FALSE(EvtQueueIsEmpty(m_queue));
    EvtQueueEndRead(&reader);
    std::vector<Rec> want = {{EVENT_RENDER, 4, false, {2, 0, 0, 0}}, {EVENT_SIGNAL, 4, false, {3, 0, 0, 0}}};
    EXPECT_EQ(ReadAll(m_queue), want);
}

TEST_F(EvtQueueTest, MessageRecordConcatenatesParts) {
    uint8_t a[2] = {0xA1, 0xA2}, b[3] = {0xB1, 0xB2, 0xB3};
    uint32_t sizes[2] = {2, 3};
    const void* datas[2] = {a, b};
    EvtQueueSetSource(m_queue, true);
    ASSERT_TRUE(EvtQueuePostMessage(m_queue, 7, 9, 2, sizes, datas));
    // Three 32-bit words precede the parts: 7, 9 and the summed part size 2 + 3 = 5, making 12 + 5
    // = 17 bytes.
    std::vector<Rec> want = {
        {EVENT_MESSAGE, 17, true, {7, 0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0, 0xA1, 0xA2, 0xB1, 0xB2, 0xB3}}};
    EXPECT_EQ(ReadAll(m_queue), want);
}

TEST_F(EvtQueueTest, OversizedPayloadIsRefusedNotCut) {
    CLogCapture log;
    std::vector<uint8_t> big(70000);
    EXPECT_FALSE(EvtQueuePost(m_queue, EVENT_MESSAGE, 70000, big.data()));
    // The limit applies to the sum of both parts, 70000 again.
    EXPECT_FALSE(EvtQueuePost2(m_queue, EVENT_MESSAGE, 40000, big.data(), 30000, big.data()));
    EXPECT_TRUE(EvtQueueIsEmpty(m_queue));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 2u);
}

TEST_F(EvtQueueTest, StreamPostsWholeRecordsOnly) {
    // A live tick, an event 36 of no data, then a tick cut after two bytes.
    const uint8_t stream[] = {0x81, 0x10, 0,    0, 0, 0xA4, 0x0C, 0, 0, 0, 0, 0,
                              5,    0,    0,    0, 0, 0,    0,    0, 0x01, 0x20};
    uint32_t bytes = sizeof(stream);
    EXPECT_TRUE(EvtQueuePostStream(m_queue, stream, &bytes));
    // On return, bytes holds the amount consumed: 5 for the tick plus 15 for the event, 20 of 22.
    // The cut tick stays with the caller.
    EXPECT_EQ(bytes, sizeof(stream) - 2);
    std::vector<Rec> want = {{EVENT_UPDATE, 4, true, {0x10, 0, 0, 0}},
                             {EVENT_MESSAGE, 12, true, {0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}}};
    EXPECT_EQ(ReadAll(m_queue), want);
}

TEST_F(EvtQueueTest, FatalChecks) {
    EXPECT_FATAL(EvtQueuePost(m_queue, 0x8000, 0, nullptr), "hdr.id < SOURCE_FLAG");
    EXPECT_FATAL(EvtQueuePost(m_queue, 1, 4, nullptr), "!bytes || data");
    EXPECT_FATAL(EvtQueueBeginRead(nullptr, nullptr), "queue");
}

}  // namespace

}  // namespace EvtQueueTests_cpp
