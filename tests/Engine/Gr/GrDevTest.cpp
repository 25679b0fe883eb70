/*
 * Drives the graphics device layer from above, through the GrDevice functions, and from below,
 * through the callback table a back end uses, then checks the commands that come out. A fake back
 * end stands in for the real interfaces: it records calls with their command records, and its
 * statuses, adapter caps and display modes can be set by a test. Tests clear its log just before
 * the step they measure, so that earlier traffic does not count. Much of the checking concerns two
 * pieces of lasting state, the default device with the default interface, and the per-device dirty
 * word that is sent on validation.
 */
#include "Engine/Gr/GrDev.h"

#include "Base/Rtl/IdMgr.h"
#include "Engine/Gr/grint.h"
#include "GrDevFixture.h"
#include "Support/Fatal.h"

#include <cstring>

namespace GrDevTest_cpp {

namespace {

using GrDeviceCreateTest = GrDevTest;

TEST_F(GrDeviceCreateTest, SendsTheAdapterAndTheCallbackTable) {
    HGrDevice device = Create(GR_INTERFACE_GLES3, 1);
    ASSERT_NE(device, nullptr);
    // Asserted rather than expected, because the next line indexes the call and would read past
    // the end of an empty log.
    ASSERT_EQ(m_fake.Calls().size(), 1u);
    const FakeGrCall& call = m_fake.Calls()[0];
    EXPECT_EQ(call.interfaceId, GR_INTERFACE_GLES3);
    EXPECT_EQ(call.device, IdOf(device));
    EXPECT_NE(call.device, 0u);
    ASSERT_EQ(call.records.size(), 1u);
    auto cmd = call.records[0].As<DdiCmdCreateDevice>();
    EXPECT_EQ(cmd.hdr.cmd, DDI_CMD_CREATE_DEVICE);
    EXPECT_EQ(cmd.adapter, 1u);
    EXPECT_EQ(cmd.callbacks, GrDdiGetCallbacks());
    EXPECT_EQ(GrDeviceGetInterface(device), GR_INTERFACE_GLES3);
    EXPECT_EQ(GrDevGetDefaultId(), IdOf(device));
}

// Creation reaches the back end before it can be refused, so the refusal has to be undone with a
// destroy command. Both commands go to the null interface, and the device id must be gone from the
// id manager afterwards.
TEST_F(GrDeviceCreateTest, NullInterfaceRefusesAndTheHalfMadeDeviceIsDestroyed) {
    EXPECT_EQ(Create(GR_INTERFACE_NULL), nullptr);
    EXPECT_FALSE(GrDeviceIsCreated());
    std::vector<uint32_t> expected = {DDI_CMD_CREATE_DEVICE, DDI_CMD_DESTROY_DEVICE};
    EXPECT_EQ(m_fake.Commands(), expected);
    EXPECT_EQ(m_fake.CallCount(GR_INTERFACE_NULL), 2u);
    // Create returned null, so there is no handle to ask; the recorded call is where the id can
    // still be found.
    uint32_t id = m_fake.Calls()[0].device;
    EXPECT_FALSE(IdMgrIsPresent(IGrIdGetManager(DDI_TYPE_DEVICE), id));
}

TEST_F(GrDeviceCreateTest, DefaultEntriesAnswerNullAndUnavailable) {
    // Passing null puts the built-in entries in place and returns the table that was active, which
    // is kept so the fake can be restored further down.
    const GrDdiEntryTable* fake = GrDevSetEntryTable(nullptr);
    DdiCmdRecord cmd{sizeof(cmd), DDI_CMD_REFRESH};
    EXPECT_EQ(GrDevCallInterface(GR_INTERFACE_NULL, 0, sizeof(cmd), &cmd), DDI_STATUS_NULL);
    EXPECT_EQ(GrNullDdiEntry(5, 0, nullptr), DDI_STATUS_NULL);
    EXPECT_EQ(GrDeviceCreate(GR_INTERFACE_NULL, 0, nullptr), nullptr);
    // Direct3D 9 is not on this machine, so its adapter query is unavailable; the probe
    // then settles on GLES3, whose adapter query answers without a device.
    DdiCmdGetAdapterInfo info{};
    // The header size covers the whole command structure, not just the header, since the answer is
    // written into the fields behind it.
    info.hdr = {sizeof(info), DDI_CMD_GET_ADAPTER_INFO};
    EXPECT_EQ(GrDevCallInterface(GR_INTERFACE_DX9, 0, sizeof(info), &info), DDI_STATUS_UNAVAILABLE);
    EXPECT_EQ(GrDevCallInterface(GR_INTERFACE_GLES3, 0, sizeof(info), &info), DDI_STATUS_OK);
    EXPECT_EQ(GrDevDefaultInterface(), GR_INTERFACE_GLES3);
    GrDevSetEntryTable(fake);
    EXPECT_FATAL(GrDevCallInterface(4, 0, sizeof(cmd), &cmd), "No valid case for switch variable 'interfaceId'");
}

// The first device made becomes the default and a second does not displace it. Closing the default
// does not promote the surviving device: the slot stays empty until another device is created or
// one is chosen explicitly.
TEST_F(GrDeviceCreateTest, DestroyingTheDefaultLeavesNoneAndTheNextBecomesIt) {
    HGrDevice first = Create();
    HGrDevice second = Create();
    EXPECT_EQ(GrDevGetDefaultId(), IdOf(first));
    // The id is saved now because the handle cannot be asked for it once the device is closed.
    uint32_t firstId = IdOf(first);
    m_fake.Clear();
    Close(first);
    EXPECT_FALSE(GrDeviceIsCreated());
    EXPECT_EQ(GrDevGetDefaultId(), DDI_INVALID_ID);
    ASSERT_EQ(m_fake.Calls().size(), 1u);
    EXPECT_EQ(m_fake.Calls()[0].device, firstId);
    EXPECT_EQ(m_fake.Calls()[0].records[0].cmd, DDI_CMD_DESTROY_DEVICE);
    // A null handle stands for the default device, so with no default the call is fatal instead of
    // returning a mode.
    EXPECT_FATAL(GrDeviceGetMode(nullptr), "s_defaultDevice");

    HGrDevice third = Create();
    EXPECT_EQ(GrDevGetDefaultId(), IdOf(third));
    GrDeviceSetDefault(second);
    EXPECT_EQ(GrDevGetDefaultId(), IdOf(second));
}

// The copy takes the template's current mode, its title and the metrics of both modes, including
// the fullscreen height although windowed is the mode selected.
TEST_F(GrDeviceCreateTest, TemplateGivesMetricsModeAndTitle) {
    HGrDevice templ = Create();
    GrDeviceSetMode(templ, GR_MODE_WINDOWED);
    GrDeviceSetMetric(templ, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 800);
    GrDeviceSetMetric(templ, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, 600);
    GrDeviceSetTitle(templ, u"Kesterun");
    HGrDevice copy = Create(GR_INTERFACE_GLES3, 0, templ);
    EXPECT_EQ(GrDeviceGetMode(copy), GR_MODE_WINDOWED);
    EXPECT_EQ(GrDeviceGetMetric(copy, GR_METRIC_WIDTH), 800);
    EXPECT_EQ(GrDeviceGetModeMetric(copy, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT), 600);
    EXPECT_STREQ(m_fake.Callbacks()->IGrDeviceGetTitle(IdOf(copy)), "Kesterun");
}

using GrDefaultInterfaceTest = GrDevTest;

// The table pairs back-end answers with the interface that must be chosen. DX9 wins when it
// answers, but caps of 0x80000 rule it out even then. GLES3 is the fallback, and is returned even
// when its own status is unavailable, as the last row shows.
TEST_F(GrDefaultInterfaceTest, ProbesNullThenDx9ThenGles3OncePerProcess) {
    struct Case {
        int32_t dx9Status;
        uint32_t dx9Caps;
        int32_t gles3Status;
        uint32_t expected;
    };
    const Case cases[] = {
        {DDI_STATUS_OK, 0, DDI_STATUS_OK, GR_INTERFACE_DX9},
        {DDI_STATUS_OK, 0x80000, DDI_STATUS_OK, GR_INTERFACE_GLES3},
        {DDI_STATUS_UNAVAILABLE, 0, DDI_STATUS_OK, GR_INTERFACE_GLES3},
        {DDI_STATUS_UNAVAILABLE, 0, DDI_STATUS_UNAVAILABLE, GR_INTERFACE_GLES3},
    };
    for (const Case& c : cases) {
        // Shutdown forgets the interface chosen for the previous row; without it the cached answer
        // would come back and no probe would be recorded. The log is cleared after it, so calls
        // made by the shutdown cannot be taken for probes.
        GrDevShutdown();
        m_fake.Clear();
        // The fake takes -1 to mean that no status is forced, so a zero status from the table is
        // turned into -1 and the interface answers normally.
        m_fake.SetInterfaceStatus(GR_INTERFACE_DX9, c.dx9Status ? c.dx9Status : -1);
        m_fake.SetInterfaceStatus(GR_INTERFACE_GLES3, c.gles3Status ? c.gles3Status : -1);
        m_fake.SetAdapterCaps(GR_INTERFACE_DX9, c.dx9Caps);
        EXPECT_EQ(GrDevDefaultInterface(), c.expected);
        ASSERT_GE(m_fake.Calls().size(), 2u);
        EXPECT_EQ(m_fake.Calls()[0].interfaceId, GR_INTERFACE_NULL);
        EXPECT_EQ(m_fake.Calls()[1].interfaceId, GR_INTERFACE_DX9);
        EXPECT_EQ(m_fake.Calls()[0].records[0].As<DdiCmdGetAdapterInfo>().adapter, 0u);
        // The second request must leave this count unchanged, which proves that the answer was
        // remembered and not probed again.
        size_t probes = m_fake.Calls().size();
        EXPECT_EQ(GrDevDefaultInterface(), c.expected);
        EXPECT_EQ(m_fake.Calls().size(), probes);
    }
    m_fake.SetInterfaceStatus(GR_INTERFACE_DX9, -1);
    m_fake.SetInterfaceStatus(GR_INTERFACE_GLES3, -1);

    // A device on the default interface, gone again, leaves the choice in place.
    HGrDevice device = Create(GR_INTERFACE_DEFAULT);
    EXPECT_EQ(GrDeviceGetInterface(device), GR_INTERFACE_GLES3);
    Close(device);
    m_fake.Clear();
    EXPECT_EQ(GrDevDefaultInterface(), GR_INTERFACE_GLES3);
    EXPECT_TRUE(m_fake.Calls().empty());
}

TEST_F(GrDefaultInterfaceTest, AdapterAndModeQueriesGoStraightToTheInterface) {
    // The outputs start with stale values, so the checks below can tell a written zero from an
    // untouched variable.
    char16_t name[32] = u"stale";
    uint32_t caps = 99, value = 99;
    m_fake.SetAdapterCaps(GR_INTERFACE_DX9, 0x40);
    EXPECT_TRUE(GrDeviceQueryAdapter(GR_INTERFACE_DX9, 0, 32, name, &caps, &value));
    EXPECT_EQ(std::u16string(name), u"Fake adapter");
    EXPECT_EQ(caps, 0x40u);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(m_fake.Calls().back().device, 0u);

    // A failed query still writes its outputs: the name becomes empty and the caps go from 99 to
    // 0. The last output pointer may be null.
    m_fake.SetInterfaceStatus(GR_INTERFACE_DX9, DDI_STATUS_UNAVAILABLE);
    caps = 99;
    EXPECT_FALSE(GrDeviceQueryAdapter(GR_INTERFACE_DX9, 0, 32, name, &caps, nullptr));
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(caps, 0u);

    m_fake.SetDisplayModes({{1024, 768, 24, 60}});
    uint32_t width, height, bits, rate;
    EXPECT_TRUE(GrDeviceEnumModes(GR_INTERFACE_GLES3, 0, 0, &width, &height, &bits, &rate));
    EXPECT_EQ(width, 1024u);
    EXPECT_EQ(rate, 60u);
    // Only one mode is listed, so index 1 is past the end; the call returns false and zeroes the
    // width left by index 0.
    EXPECT_FALSE(GrDeviceEnumModes(GR_INTERFACE_GLES3, 0, 1, &width, &height, &bits, &rate));
    EXPECT_EQ(width, 0u);
    EXPECT_FATAL(GrDeviceEnumModes(GR_INTERFACE_GLES3, 0, 0, &width, &height, nullptr, &rate), "colorBits");
}

// ---- Modes, metrics and dirty state ----

using GrDeviceStateTest = GrDevTest;

// The dirty word the next send carries; -1 when nothing is sent.
int64_t SentDirty(CFakeGrBackEnd& fake, HGrDevice device) {
    // Validation sends the pending state and so uses it up: a second call with no change between
    // gives -1. The 64-bit result keeps that -1 distinct from a 32-bit word with all bits set.
    fake.Clear();
    EXPECT_TRUE(GrDeviceValidate(device));
    std::vector<FakeGrRecord> sent = fake.Records(DDI_CMD_APPLY_STATE);
    return sent.empty() ? int64_t{-1} : int64_t{sent.back().As<DdiCmdFlag>().value};
}

TEST_F(GrDeviceStateTest, MetricsOfTheCurrentModeMarkTheirDirtyBits) {
    struct Case {
        uint32_t metric;
        int64_t bits;
    };
    // Metrics may share a bit, as both window coordinates do with 0x400, or set several:
    // borderless gives 0x82400, which is 0x80000 with the size bit 0x2000 and the position bit
    // 0x400. A row of -1 means the metric is stored but nothing is sent.
    const Case cases[] = {
        {GR_METRIC_COLOR_BITS, 0x1}, {1, 0x4}, {2, 0x8}, {GR_METRIC_FRAME_RATE, 0x10}, {GR_METRIC_GAMMA, 0x20},
        {GR_METRIC_MULTISAMPLE, 0x100}, {GR_METRIC_WINDOW_X, 0x400}, {GR_METRIC_WINDOW_Y, 0x400},
        {GR_METRIC_REFRESH_RATE, 0x800}, {GR_METRIC_SHADER_QUALITY, 0x1000}, {GR_METRIC_WIDTH, 0x2000},
        {GR_METRIC_HEIGHT, 0x2000}, {GR_METRIC_TEX_FILTER_MODE, 0x4000}, {13, 0x8000}, {14, 0x20000},
        {GR_METRIC_VERTICAL_SYNC, 0x800}, {GR_METRIC_BORDERLESS, 0x82400}, {GR_METRIC_CAPS, -1},
        {GR_METRIC_VIDEO_MEMORY, -1},
    };
    HGrDevice device = Create();
    // A mode must be selected first, since metrics of a mode that is not current mark nothing. The
    // send that follows flushes the initial dirt, so each case starts clean.
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    EXPECT_EQ(SentDirty(m_fake, device), GR_DIRTY_ALL);
    for (const Case& c : cases) {
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, c.metric, 5);
        EXPECT_EQ(SentDirty(m_fake, device), c.bits) << "metric " << c.metric;
        EXPECT_EQ(GrDevMetricDirtyBits(c.metric), c.bits < 0 ? 0 : c.bits);
    }
    // Another mode's metric is stored without dirt; the same mode again marks nothing.
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, 1024);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    EXPECT_EQ(SentDirty(m_fake, device), -1);
    EXPECT_EQ(GrDeviceGetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH), 1024);
    // Another mode marks everything but the borderless bit.
    GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
    // All bits but 0x80000. The first send of a new device does include that bit, so this check
    // has to come after an earlier flush.
    EXPECT_EQ(SentDirty(m_fake, device), 0xFFF7FFFF);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_WIDTH), 1024);
}

// Before a mode is chosen, the current mode reads as GR_MODES, one past the last valid index, and
// metrics read 0 although values are already stored. The shader quality callback differs: it
// reports the default of 3 even then.
TEST_F(GrDeviceStateTest, MetricsReadZeroUntilAModeIsSelected) {
    HGrDevice device = Create();
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 800);
    EXPECT_EQ(GrDeviceGetMode(device), GR_MODES);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_WIDTH), 0);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_SHADER_QUALITY), 0);
    EXPECT_EQ(IGrDeviceGetShaderQuality(IdOf(device)), 3u);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_WIDTH), 800);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_SHADER_QUALITY), 3);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_HEIGHT), 0);
    for (uint32_t mode = 0; mode < GR_MODES; ++mode)
        EXPECT_EQ(GrDeviceGetModeMetric(device, mode, GR_METRIC_SHADER_QUALITY), 3);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_SHADER_QUALITY, 1);
    EXPECT_EQ(IGrDeviceGetShaderQuality(IdOf(device)), 1u);
}

TEST_F(GrDeviceStateTest, DirtyStateIsSentAgainAfterAFailedFlush) {
    HGrDevice device = Create();
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    EXPECT_EQ(SentDirty(m_fake, device), GR_DIRTY_ALL);
    GrDeviceSetTitle(device, u"A");
    // The queued status fails one send. The title bit must survive it, join the gamma bit 0x20 set
    // afterwards and go out in the next send; the send after that has nothing left.
    m_fake.QueueCommandStatus(DDI_CMD_APPLY_STATE, DDI_STATUS_NO_DEVICE);
    EXPECT_FALSE(GrDeviceValidate(device));
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_GAMMA, 2);
    EXPECT_EQ(SentDirty(m_fake, device), GR_DIRTY_TITLE | 0x20);
    EXPECT_EQ(SentDirty(m_fake, device), -1);
}

TEST_F(GrDeviceStateTest, ReadsSendDirtyStateOnlyOutsideAFrame) {
    HGrDevice device = Create();
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    // The frame flag is set by hand, so no frame commands mix with the log. The dirt from the mode
    // change stays pending while it is set, and the same read sends it once the flag is cleared.
    GrDevFromHandle(device)->m_inFrame = true;
    m_fake.Clear();
    GrDeviceGetMetric(device, GR_METRIC_WIDTH);
    EXPECT_TRUE(m_fake.Calls().empty());
    GrDevFromHandle(device)->m_inFrame = false;
    GrDeviceGetMetric(device, GR_METRIC_WIDTH);
    EXPECT_EQ(m_fake.Records(DDI_CMD_APPLY_STATE).size(), 1u);
}

TEST_F(GrDeviceStateTest, BadArgumentsAreFatal) {
    HGrDevice device = Create();
    EXPECT_FATAL(GrDeviceSetMode(device, GR_MODES), "mode < GR_MODES");
    EXPECT_FATAL(GrDeviceGetMetric(device, GR_METRICS), "metric < GR_METRICS");
    EXPECT_FATAL(GrDeviceGetModeMetric(device, GR_MODES, 0), "mode < GR_MODES");
    // The texture limits are refused here because they are the back end's to report; it writes
    // them through its own callback slot, which accepts them.
    EXPECT_FATAL(GrDeviceSetMetric(device, 0, GR_METRIC_TEXTURE_MAX_CX, 1), "metric != GR_METRIC_TEXTURE_MAX_CX");
    EXPECT_FATAL(GrDeviceSetMetric(device, 0, GR_METRIC_TEXTURE_MAX_CY, 1), "metric != GR_METRIC_TEXTURE_MAX_CY");
    EXPECT_FATAL(GrDeviceSetTitle(device, nullptr), "title");
    GrDevFromHandle(device)->m_inSubFrame = true;
    EXPECT_FATAL(GrDeviceValidate(device), "!ptr->InSubFrame()");
    GrDevFromHandle(device)->m_inSubFrame = false;
    EXPECT_FATAL(GrDevCommandAlloc(device, GR_QUEUES, 8), "type < GR_QUEUES");
}

TEST_F(GrDeviceStateTest, ConstantsGrowZeroedAndDisableCapsIsSent) {
    HGrDevice device = Create();
    const float value[4] = {1, 2, 3, 4};
    // Constants are groups of four floats. Setting index 2 grows the count to 3, so floats 0 to 7
    // are zero filler and the last component lands at 2 * 4 + 3 = 11.
    GrDeviceSetConstant(device, 2, value);
    uint32_t count = 0;
    const float* values = nullptr;
    m_fake.Callbacks()->IGrDeviceGetConstants(IdOf(device), &count, &values);
    ASSERT_EQ(count, 3u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(values[i], 0.0f);
    EXPECT_EQ(values[11], 4.0f);

    m_fake.Clear();
    EXPECT_TRUE(GrDeviceDisableCaps(device, 0x2000000));
    ASSERT_EQ(m_fake.Records(DDI_CMD_DISABLE_CAPS).size(), 1u);
    EXPECT_EQ(m_fake.Records(DDI_CMD_DISABLE_CAPS)[0].As<DdiCmdDisableCaps>().disabledDevCaps, 0x2000000u);
}

// ---- The device slots of the callback table ----

using GrDeviceSlotTest = GrDevTest;

TEST_F(GrDeviceSlotTest, SlotsReadAndWriteTheDevice) {
    HGrDevice device = Create();
    const GrDdiCallbacks* cb = m_fake.Callbacks();
    ASSERT_NE(cb, nullptr);
    uint32_t id = IdOf(device);

    EXPECT_STREQ(cb->IGrDeviceGetTitle(id), "Untitled");
    GrDeviceSetTitle(device, u"K\u00e9sterun");
    // Titles are set as UTF-16 and handed to the back end as UTF-8, so the single unit U+00E9
    // becomes the two bytes C3 A9.
    EXPECT_STREQ(cb->IGrDeviceGetTitle(id), "K\xc3\xa9sterun");

    uint32_t mode = 77;
    // With no mode selected this slot returns false and leaves the output alone, while the metric
    // slot treats the same state as fatal.
    EXPECT_FALSE(cb->IGrDeviceGetMode(id, &mode));
    EXPECT_EQ(mode, 77u);
    EXPECT_FATAL(cb->IGrDeviceGetMetric(id, GR_METRIC_WIDTH, nullptr), "mode < GR_MODES");

    cb->IGrDeviceSetModeIndex(id, GR_MODE_WINDOWED, false);
    EXPECT_TRUE(cb->IGrDeviceGetMode(id, &mode));
    EXPECT_EQ(mode, GR_MODE_WINDOWED);
    int32_t value = 77;
    // The width was never set, so the slot reports false and keeps 77; shader quality has a
    // default and therefore succeeds.
    EXPECT_FALSE(cb->IGrDeviceGetMetric(id, GR_METRIC_WIDTH, &value));
    EXPECT_EQ(value, 77);
    EXPECT_TRUE(cb->IGrDeviceGetMetric(id, GR_METRIC_SHADER_QUALITY, &value));
    EXPECT_EQ(value, 3);
    EXPECT_EQ(cb->IGrDeviceGetState(id), 0u);

    // The back end writes back what it obtained, marking dirt only when asked.
    EXPECT_EQ(SentDirty(m_fake, device), GR_DIRTY_ALL);
    cb->IGrDeviceSetMetric(id, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_MAX_CX, 4096, false);
    cb->IGrDeviceSetMetric(id, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 640, false);
    EXPECT_EQ(SentDirty(m_fake, device), -1);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_TEXTURE_MAX_CX), 4096);
    cb->IGrDeviceSetMetric(id, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 480, true);
    EXPECT_EQ(SentDirty(m_fake, device), 0x2000);
    EXPECT_FATAL(cb->IGrDeviceSetMetric(id, GR_MODES, 0, 0, false), "mode < GR_MODES");

    // The current mode again changes nothing, even with mark all.
    cb->IGrDeviceSetModeIndex(id, GR_MODE_WINDOWED, true);
    EXPECT_EQ(SentDirty(m_fake, device), -1);
    // Marking all includes bit 0x80000, which a change through GrDeviceSetMode leaves out.
    cb->IGrDeviceSetModeIndex(id, GR_MODE_FULLSCREEN, true);
    EXPECT_EQ(SentDirty(m_fake, device), GR_DIRTY_ALL);

    // The count is compared with its earlier value, so the check does not depend on where counting
    // starts. The notification also makes the device skip a present.
    uint32_t resets = GrDeviceGetResetCount(device);
    cb->IGrDeviceNotifyReset(id);
    EXPECT_EQ(GrDeviceGetResetCount(device), resets + 1);
    EXPECT_TRUE(GrDevFromHandle(device)->m_skipPresent);
}

TEST_F(GrDeviceSlotTest, TableHoldsTheSlotsBuiltHere) {
    const GrDdiCallbacks* cb = GrDdiGetCallbacks();
    EXPECT_NE(cb->NoOperation, nullptr);
    // Comparing addresses catches a slot filled with the wrong function, which a null check would
    // let pass.
    EXPECT_EQ(cb->IGrDeviceGetMetric, &IGrDeviceGetMetric);
    EXPECT_EQ(cb->IGrDeviceNotifyReset, &IGrDeviceNotifyReset);
    EXPECT_NE(cb->IGrIdMarkHeld, nullptr);
    EXPECT_NE(cb->GrPerfAddCounter, nullptr);
    EXPECT_NE(cb->IGrPerfGraphSetToggles, nullptr);
    cb->NoOperation();
}

}  // namespace

}  // namespace GrDevTest_cpp
