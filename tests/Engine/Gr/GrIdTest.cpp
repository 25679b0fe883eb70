/*
 * Checks how ids marked as held by a device become release, texture-update and preload records in
 * that device's own command stream. The tests mark ids through the IGrId calls, flush the device
 * and read the records back from the fake, so the order is mark, act, flush, inspect. Held marks
 * are kept per device and per type, which decides who receives a record. Id objects use the same
 * path: deleting one releases its id on the device that holds it.
 */
#include "Engine/Gr/GrId.h"

#include "Base/Rtl/FourCC.h"
#include "Engine/Gr/grint.h"
#include "GrDevFixture.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <vector>

namespace GrIdTest_cpp {

namespace {

class GrIdTest : public GrDevTest {
protected:
    // Records of a type handed to one device at its next flush.
    std::vector<FakeGrRecord> FlushRecords(HGrDevice device, uint32_t cmd) {
        // Drops the records of earlier flushes; the fake is shared by the devices of a test, so
        // they would otherwise be counted for this one.
        m_fake.Clear();
        EXPECT_TRUE(GrDevFlush(device));
        return m_fake.Records(cmd);
    }
};

TEST_F(GrIdTest, ReleaseGoesToEveryDeviceThatHoldsTheId) {
    HGrDevice a = Create();
    HGrDevice b = Create();
    HGrDevice c = Create();
    IGrIdMarkHeld(IdOf(a), DDI_TYPE_GEOSET, 40);
    IGrIdMarkHeld(IdOf(b), DDI_TYPE_GEOSET, 40);
    IGrIdMarkHeld(IdOf(c), DDI_TYPE_GEOSET, 41);
    IGrIdRelease(DDI_TYPE_GEOSET, 40);
    for (HGrDevice device : {a, b}) {
        std::vector<FakeGrRecord> released = FlushRecords(device, DDI_CMD_RELEASE);
        ASSERT_EQ(released.size(), 1u);
        EXPECT_EQ(released[0].As<DdiCmdRelease>().type, DDI_TYPE_GEOSET);
        EXPECT_EQ(released[0].As<DdiCmdRelease>().id, 40u);
        EXPECT_EQ(m_fake.Calls()[0].records[0].cmd, DDI_CMD_RELEASE);  // the release queue goes first
    }
    EXPECT_TRUE(FlushRecords(c, DDI_CMD_RELEASE).empty());
    // The bits are clear: a second release appends nothing; another type was never marked.
    IGrIdRelease(DDI_TYPE_GEOSET, 40);
    IGrIdRelease(DDI_TYPE_MODEL, 40);
    IGrIdRelease(DDI_TYPE_GEOSET, 5000);
    for (HGrDevice device : {a, b})
        EXPECT_TRUE(FlushRecords(device, DDI_CMD_RELEASE).empty());
    EXPECT_FATAL(IGrIdRelease(DDI_IDS, 1), "type < DDI_IDS");
    EXPECT_FATAL(IGrIdMarkHeld(IdOf(a), DDI_IDS, 1), "type < DDI_IDS");
}

TEST_F(GrIdTest, TextureUpdatesGoToHoldersAndKeepTheBit) {
    HGrDevice holder = Create();
    HGrDevice other = Create();
    IGrIdMarkHeld(IdOf(holder), DDI_TYPE_TEXTURE, 7);
    const uint32_t rect[4] = {1, 2, 30, 40};
    // The id is marked once, before the loop: the second round gets its update only because
    // sending, unlike releasing, leaves the held bit set.
    for (int round = 0; round < 2; ++round) {
        IGrIdSendTextureUpdate(7, rect);
        IGrIdSendTextureUpdate(8, rect);
        std::vector<FakeGrRecord> updates = FlushRecords(holder, DDI_CMD_UPDATE_TEXTURE);
        ASSERT_EQ(updates.size(), 1u);
        auto update = updates[0].As<DdiCmdUpdateTexture>();
        EXPECT_EQ(update.textureId, 7u);
        EXPECT_EQ(update.left, 1u);
        EXPECT_EQ(update.top, 2u);
        EXPECT_EQ(update.right, 30u);
        EXPECT_EQ(update.bottom, 40u);
        EXPECT_TRUE(FlushRecords(other, DDI_CMD_UPDATE_TEXTURE).empty());
    }
}

TEST_F(GrIdTest, PreloadMarksFollowCountAndMask) {
    // Bit i of mask selects ids[i], and id n sets bit n % 32 of word n / 32. In the second case
    // the invalid id is skipped although its mask bit is set; 2 gives word 0 bit 2 and 33 gives
    // word 1 bit 1.
    struct Case {
        std::vector<uint32_t> ids;
        uint32_t mask;
        std::vector<uint32_t> words;
    };
    // Forty ids exceed the 32 mask bits, so they are marked even with mask 0. Ids 1 to 31 without
    // 6 give 0xFFFFFFBE, and 32 to 40 give the nine low bits 0x1FF of word 1.
    std::vector<uint32_t> forty;
    for (uint32_t i = 0; i < 40; ++i)
        forty.push_back(i == 5 ? DDI_INVALID_ID : i + 1);
    const Case cases[] = {
        {{3, 4, 5}, 0b101, {(1u << 3) | (1u << 5)}},
        {{DDI_INVALID_ID, 2, 33}, 0b111, {1u << 2, 1u << 1}},
        {forty, 0, {0xFFFFFFBE, 0x1FF}},  // 1..40 without 6; the mask is ignored
    };
    for (const Case& c : cases) {
        HGrDevice device = Create();
        IGrIdPreload(IdOf(device), static_cast<uint32_t>(c.ids.size()), c.ids.data(), c.mask, 0.0f);
        std::vector<FakeGrRecord> preloads = FlushRecords(device, DDI_CMD_PRELOAD);
        ASSERT_EQ(preloads.size(), 1u);
        uint32_t count = preloads[0].As<DdiCmdPreload>().count;
        EXPECT_EQ(preloads[0].Tail<DdiCmdPreload>(count), c.words);
        Close(device);
    }
}

TEST_F(GrIdTest, PreloadGoesOutWithEveryFlushAfterTheFirst) {
    HGrDevice device = Create();
    EXPECT_TRUE(FlushRecords(device, DDI_CMD_PRELOAD).empty());
    const uint32_t ids[] = {70};
    // Id 70 falls in word 70 / 32 = 2, so the bitmap has three words. Later flushes still send
    // three words, all zero: sending clears the marks but keeps the size.
    IGrIdPreload(IdOf(device), 1, ids, 1, 2.5f);
    m_fake.Clear();
    // Gives the render queue a command, so the order of the two queues within one flush can be
    // seen.
    auto* present = static_cast<DdiCmdFlag*>(GrDevCommandAlloc(device, GR_QUEUE_RENDER, sizeof(DdiCmdFlag)));
    present->hdr.cmd = DDI_CMD_PRESENT;
    EXPECT_TRUE(GrDevFlush(device));
    ASSERT_EQ(m_fake.Calls().size(), 2u);  // the updates, then the rendering
    EXPECT_EQ(m_fake.Calls()[0].records[0].cmd, DDI_CMD_PRELOAD);
    for (int round = 0; round < 2; ++round) {
        std::vector<FakeGrRecord> preloads = FlushRecords(device, DDI_CMD_PRELOAD);
        ASSERT_EQ(preloads.size(), 1u);
        EXPECT_EQ(preloads[0].Tail<DdiCmdPreload>(3), (std::vector<uint32_t>{0, 0, 0}));
    }
    EXPECT_FATAL(IGrIdPreload(IdOf(device), 1, ids, 1, -1.0f), "depth >= 0");
}

TEST_F(GrIdTest, IdObjectsTakeAndGiveBackTheirIds) {
    auto* object = new CIGrIdObject(DDI_TYPE_GEOSET);
    uint32_t id = object->m_id;
    EXPECT_NE(id, 0u);
    EXPECT_EQ(IGrIdObjectDeref(DDI_TYPE_GEOSET, id), object);
    EXPECT_FATAL(IGrIdObjectDeref(DDI_TYPE_MODEL, 0), "ptr");
    HGrDevice device = Create();
    IGrIdMarkHeld(IdOf(device), DDI_TYPE_GEOSET, id);
    delete object;  // no references: destruction releases the id everywhere
    EXPECT_FALSE(IdMgrIsPresent(IGrIdGetManager(DDI_TYPE_GEOSET), id));
    std::vector<FakeGrRecord> released = FlushRecords(device, DDI_CMD_RELEASE);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].As<DdiCmdRelease>().id, id);

    // An object without an id gets one later and drops it again.
    CIGrIdObject spare(DDI_IDS);
    EXPECT_EQ(spare.m_id, DDI_INVALID_ID);
    // DDI_IDS as the type means no id yet. IdAssign sets type and id together and IdDrop resets
    // both, so the second drop below fails its check.
    spare.IdAssign(DDI_TYPE_FRUSTUM);
    EXPECT_EQ(spare.m_type, DDI_TYPE_FRUSTUM);
    EXPECT_EQ(IGrIdObjectDeref(DDI_TYPE_FRUSTUM, spare.m_id), &spare);
    spare.IdDrop();
    EXPECT_EQ(spare.m_type, DDI_IDS);
    EXPECT_FATAL(spare.IdDrop(), "m_id != DDI_INVALID_ID");
}

TEST_F(GrIdTest, WrongTypesAreLoggedAndFatal) {
    CLogCapture log;
    HGrDevice device = Create();
    // A device handle also carries an id object, of type 1, so asking it for a model object (type
    // 5) gets as far as the type comparison; the error line is logged before the check fails.
    EXPECT_FATAL(IGrIdObjectFromHandle(device, FourCC("grdv"), DDI_TYPE_MODEL), "ptr->m_type == type");
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"Unexpected type on id object.  Expected 5, got 1.\n"}));
    EXPECT_FATAL(IGrIdObjectDeref(DDI_TYPE_MODEL, 0), "ptr");
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"Dereferenced id object of type 5 is null.\n"}));
}

}  // namespace

}  // namespace GrIdTest_cpp
