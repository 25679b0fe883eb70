/*
 * Exercises the device's command queues and the layout of the records in them. Append reserves a
 * record in one of the queues, GrDevFlush hands each filled queue to the fake back end as one
 * buffer, and Buffers reads back what arrived. Handlers installed on the fake run in the middle of
 * a flush, which is how appending and flushing from within a flush are tested. The tests around
 * BatchBuffer build a raw buffer by hand and walk it without the queues.
 */
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "GrDevFixture.h"
#include "Support/Fatal.h"

#include <vector>

namespace GrDevCmdTest_cpp {

namespace {

using BufferList = std::vector<std::vector<std::pair<uint32_t, uint32_t>>>;

class GrDevCmdTest : public GrDevTest {
protected:
    void SetUp() override {
        GrDevTest::SetUp();
        m_device = Create();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        EXPECT_TRUE(GrDeviceValidate(m_device));
        m_fake.Clear();
    }

    // Appends a one-word record of a type to a queue.
    void Append(uint32_t queue, uint32_t cmd, uint32_t value) {
        // The allocation fills in the record size, rounded to DDI_RECORD_ALIGN, and zeroes the
        // value; the caller has to supply the command.
        auto* rec = static_cast<DdiCmdFlag*>(GrDevCommandAlloc(m_device, queue, sizeof(DdiCmdFlag)));
        EXPECT_EQ(rec->hdr.size % DDI_RECORD_ALIGN, 0u);
        EXPECT_EQ(rec->value, 0u);
        rec->hdr.cmd = cmd;
        rec->value = value;
    }
    // The (command, value) pairs of each buffer handed over, in order.
    BufferList Buffers() const {
        BufferList buffers;
        for (const FakeGrCall& call : m_fake.Calls()) {
            buffers.emplace_back();
            // Reading each record as DdiCmdFlag works because Append writes that layout whatever
            // the command is.
            for (const FakeGrRecord& record : call.records)
                buffers.back().emplace_back(record.cmd, record.As<DdiCmdFlag>().value);
        }
        return buffers;
    }

    HGrDevice m_device = nullptr;
};


TEST_F(GrDevCmdTest, QueuesGoOutReleasesThenUpdatesThenRendering) {
    // The queues are filled in mixed order: the queue decides when a record is sent, while records
    // within one queue keep their order, so present 1 stays ahead of present 4.
    Append(GR_QUEUE_RENDER, DDI_CMD_PRESENT, 1);
    Append(GR_QUEUE_UPDATE, DDI_CMD_PERF_HUD, 2);
    Append(GR_QUEUE_RELEASE, DDI_CMD_RELEASE, 3);
    Append(GR_QUEUE_RENDER, DDI_CMD_PRESENT, 4);
    EXPECT_TRUE(GrDevFlush(m_device));
    BufferList expected = {{{DDI_CMD_RELEASE, 3}}, {{DDI_CMD_PERF_HUD, 2}}, {{DDI_CMD_PRESENT, 1}, {DDI_CMD_PRESENT, 4}}};
    EXPECT_EQ(Buffers(), expected);
    for (const FakeGrCall& call : m_fake.Calls())
        EXPECT_EQ(call.device, IdOf(m_device));

    // Emptied whatever the status; an empty flush calls nothing and succeeds.
    m_fake.Clear();
    EXPECT_TRUE(GrDevFlush(m_device));
    EXPECT_TRUE(m_fake.Calls().empty());
}

TEST_F(GrDevCmdTest, AppendsDuringAFlushGoToTheNextQueue) {
    // From the render queue's flush: into the release queue, sent with the next flush.
    m_fake.OnCommand(DDI_CMD_PRESENT, [&](const FakeGrRecord& record, uint32_t) {
        if (record.As<DdiCmdFlag>().value == 1)
            Append(GR_QUEUE_RENDER, DDI_CMD_CLEAR, 10);
    });
    // From the release queue's flush: into the update queue, sent later in the same flush.
    m_fake.OnCommand(DDI_CMD_RELEASE, [&](const FakeGrRecord& record, uint32_t) {
        // The appended record has the same command, so it passes through this handler too when the
        // update queue goes out. The test for value 2 stops it from appending another.
        if (record.As<DdiCmdFlag>().value == 2)
            Append(GR_QUEUE_RELEASE, DDI_CMD_RELEASE, 20);
    });
    Append(GR_QUEUE_RENDER, DDI_CMD_PRESENT, 1);
    Append(GR_QUEUE_RELEASE, DDI_CMD_RELEASE, 2);
    EXPECT_TRUE(GrDevFlush(m_device));
    // Release 20 arrives in a buffer of its own, in the update queue's turn. Clear 10 is absent,
    // as the release queue's turn had passed when it was appended.
    BufferList first = {{{DDI_CMD_RELEASE, 2}}, {{DDI_CMD_RELEASE, 20}}, {{DDI_CMD_PRESENT, 1}}};
    EXPECT_EQ(Buffers(), first);

    m_fake.Clear();
    EXPECT_TRUE(GrDevFlush(m_device));
    BufferList second = {{{DDI_CMD_CLEAR, 10}}};
    EXPECT_EQ(Buffers(), second);
}

TEST_F(GrDevCmdTest, AnyRefusedQueueFailsTheFlush) {
    struct Case {
        int32_t updateStatus;
        int32_t renderStatus;
        bool expected;
    };
    const Case cases[] = {
        {DDI_STATUS_NO_DEVICE, DDI_STATUS_OK, false},  // a refused update is not hidden by the render queue
        {DDI_STATUS_OK, DDI_STATUS_NO_DEVICE, false},
        {DDI_STATUS_DEVICE_LOST, DDI_STATUS_SKIPPED, true},  // counted as done
        {DDI_STATUS_OK, DDI_STATUS_OK, true},
    };
    for (const Case& c : cases) {
        // One status and one record per command in each round, so that no queued status is left
        // over for the next case.
        m_fake.QueueCommandStatus(DDI_CMD_PERF_HUD, c.updateStatus);
        m_fake.QueueCommandStatus(DDI_CMD_PRESENT, c.renderStatus);
        Append(GR_QUEUE_UPDATE, DDI_CMD_PERF_HUD, 1);
        Append(GR_QUEUE_RENDER, DDI_CMD_PRESENT, 0);
        EXPECT_EQ(GrDevFlush(m_device), c.expected);
    }
}

TEST_F(GrDevCmdTest, OnlyTheLastRecordsStatusCountsWithinABuffer) {
    // The failing clear is followed by a present that succeeds, so the flush succeeds. Further
    // down the failing record comes last and the flush fails.
    m_fake.QueueCommandStatus(DDI_CMD_CLEAR, DDI_STATUS_NOT_IMPLEMENTED);
    Append(GR_QUEUE_RENDER, DDI_CMD_CLEAR, 0);
    Append(GR_QUEUE_RENDER, DDI_CMD_PRESENT, 0);
    EXPECT_TRUE(GrDevFlush(m_device));
    m_fake.QueueCommandStatus(DDI_CMD_PRESENT, DDI_STATUS_NOT_IMPLEMENTED);
    Append(GR_QUEUE_RENDER, DDI_CMD_CLEAR, 0);
    Append(GR_QUEUE_RENDER, DDI_CMD_PRESENT, 0);
    EXPECT_FALSE(GrDevFlush(m_device));
}

TEST_F(GrDevCmdTest, NestedFlushIsFatal) {
    bool fatal = false;
    m_fake.OnCommand(DDI_CMD_PRESENT, [&](const FakeGrRecord&, uint32_t) {
        // Caught inside the handler, so the exception doesn't unwind through the outer flush.
        try {
            GrDevFlush(m_device);
        } catch (const FatalError& error) {
            fatal = std::string(error.what()) == "m_queueFlushing == GR_QUEUES";
        }
    });
    Append(GR_QUEUE_RENDER, DDI_CMD_PRESENT, 0);
    GrDevFlush(m_device);
    EXPECT_TRUE(fatal);
}

TEST_F(GrDevCmdTest, IdAllocationFindsTheDeviceByItsIndex) {
    auto* rec = static_cast<DdiCmdFlag*>(IGrDevCommandAlloc(IdOf(m_device), GR_QUEUE_RENDER, sizeof(DdiCmdFlag)));
    rec->hdr.cmd = DDI_CMD_PRESENT;
    EXPECT_TRUE(GrDevFlush(nullptr));  // the default device
    EXPECT_EQ(m_fake.Records(DDI_CMD_PRESENT).size(), 1u);
    // GR_QUEUES is the first value past the valid queues, and adding 1000 to the id moves its
    // index past the end of the device array.
    EXPECT_FATAL(IGrDevCommandAlloc(IdOf(m_device), GR_QUEUES, 8), "type < GR_QUEUES");
    EXPECT_FATAL(IGrDevCommandAlloc(IdOf(m_device) + 1000, GR_QUEUE_RENDER, 8), "index < m_refArray.Count()");
}

TEST_F(GrDevCmdTest, ClipPlanesWithoutPlanesTakeSixteenBytes) {
    EXPECT_EQ(DdiCmdSize(sizeof(DdiCmdSetClipPlanes)), 16u);
    // Each plane is four floats, 16 bytes, so two planes bring the size from 16 to 48.
    EXPECT_EQ(DdiCmdSize(sizeof(DdiCmdSetClipPlanes) + 16 * 2), 48u);
    EXPECT_EQ(DdiCmdSize(sizeof(DdiCmdPreload) + 4 * 3), 24u);
}

// A buffer as model rendering writes it: a batch of runs, then an ordinary record.
std::vector<uint64_t> BatchBuffer() {
    // Words of 64 bits keep the records aligned. The 512 bytes are a fixed limit that the writes
    // below don't check, so a longer batch needs a larger start size.
    std::vector<uint64_t> storage(64);
    auto* base = reinterpret_cast<uint8_t*>(storage.data());
    uint8_t* at = base;
    auto* batch = reinterpret_cast<DdiCmdDrawBatch*>(at);
    *batch = {{DdiCmdSize(sizeof(DdiCmdDrawBatch)), DDI_CMD_DRAW_BATCH}, 0xFF202020, 0};
    at += batch->hdr.size;
    auto* material = reinterpret_cast<DdiCmdBatchMaterial*>(at);
    *material = {{DdiCmdSize(sizeof(DdiCmdBatchMaterial)), DDI_CMD_BATCH_MATERIAL}, 3, 0x80000};
    at += material->hdr.size;
    auto* collage = reinterpret_cast<DdiCmdBatchCollage*>(at);
    *collage = {{DdiCmdSize(sizeof(DdiCmdBatchCollage)), DDI_CMD_BATCH_COLLAGE}, 4, 0.5f};
    at += collage->hdr.size;
    for (uint32_t cmd : {DDI_CMD_BATCH_DRAW_GEOSET, DDI_CMD_BATCH_DRAW_DYNASET}) {
        auto* draw = reinterpret_cast<DdiCmdBatchDraw*>(at);
        *draw = {};
        draw->hdr = {DdiCmdSize(sizeof(DdiCmdBatchDraw)), cmd};
        draw->modelId = 5;
        draw->paramCount = 1;
        at += draw->hdr.size;
    }
    // Known only once the runs are written. The count starts at the batch record itself and stops
    // before the clear, so adding it to the batch's address gives the clear.
    batch->bytes = static_cast<uint32_t>(at - base);
    auto* clear = reinterpret_cast<DdiCmdClear*>(at);
    *clear = {{DdiCmdSize(sizeof(DdiCmdClear)), DDI_CMD_CLEAR}, DDI_CLEAR_COLOR, 0xFF00FF00};
    at += clear->hdr.size;
    // Callers take the vector's size times 8 as the end of the buffer, so the unused tail has to
    // go.
    storage.resize((at - base) / 8);
    return storage;
}

TEST(GrDdiWalk, ABatchIsSteppedOverByItsByteCount) {
    std::vector<uint64_t> storage = BatchBuffer();
    const auto* at = reinterpret_cast<const uint8_t*>(storage.data());
    const uint8_t* end = at + storage.size() * 8;
    std::vector<uint32_t> topLevel;
    // The step from the batch skips its four runs in one move, so two commands are seen and the
    // walk stops exactly at the end.
    for (; at < end; at += DdiCmdStep(reinterpret_cast<const DdiCmdRecord*>(at)))
        topLevel.push_back(reinterpret_cast<const DdiCmdRecord*>(at)->cmd);
    EXPECT_EQ(topLevel, (std::vector<uint32_t>{DDI_CMD_DRAW_BATCH, DDI_CMD_CLEAR}));
    EXPECT_EQ(at, end);
}

TEST_F(GrDevCmdTest, TheFakeDecodesBatchRunsAndTheRecordAfterThem) {
    std::vector<uint64_t> storage = BatchBuffer();
    uint32_t bytes = static_cast<uint32_t>(storage.size() * 8);
    EXPECT_EQ(GrDevCallInterface(GR_INTERFACE_GLES3, IdOf(m_device), bytes, storage.data()), DDI_STATUS_OK);
    const std::vector<FakeGrRecord>& records = m_fake.Calls().back().records;
    std::vector<uint32_t> cmds;
    std::vector<bool> inBatch;
    for (const FakeGrRecord& record : records) {
        cmds.push_back(record.cmd);
        inBatch.push_back(record.inBatch);
    }
    EXPECT_EQ(cmds, (std::vector<uint32_t>{DDI_CMD_DRAW_BATCH, DDI_CMD_BATCH_MATERIAL, DDI_CMD_BATCH_COLLAGE,
                                           DDI_CMD_BATCH_DRAW_GEOSET, DDI_CMD_BATCH_DRAW_DYNASET, DDI_CMD_CLEAR}));
    // The record that opens the batch isn't itself marked as being in it; the four runs after it
    // are.
    EXPECT_EQ(inBatch, (std::vector<bool>{false, true, true, true, true, false}));
    EXPECT_EQ(records[3].As<DdiCmdBatchDraw>().modelId, 5u);
    EXPECT_EQ(records[5].As<DdiCmdClear>().color, 0xFF00FF00u);
}

}  // namespace

}  // namespace GrDevCmdTest_cpp
