/*
 * Builds small graphs of units below the sound card, pulls blocks through them and checks both
 * samples and bookkeeping. Connections are made in two ways: the calls ending in Now link or
 * refuse at once, while queued ones take effect when the commands are flushed, explicitly or by
 * the next block. Tests call Build before they touch m_system, and many count a generator's reads
 * to see whether a unit ran.
 */
#include "SoundGraphRig.h"

#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundPlugin.h"

#include "Base/Rtl/RtlMath.h"

#include <cmath>
#include <thread>

namespace SoundDspTest_cpp {

namespace {

// Walks the circular list until it is back at its head, which is not counted; an empty list points
// to itself and gives 0.
int32_t UsedConnections(SoundSystem* s) {
    int32_t n = 0;
    for (SoundListNode* node = s->m_connectionPool.usedList.next; node != &s->m_connectionPool.usedList;
         node = node->next)
        ++n;
    return n;
}

TEST_F(SoundGraphRig, UnitWithTwoOutputsRunsOncePerBlock) {
    Build(256, SOUND_FORMAT_PCM16);
    SoundTestSignal signal;
    signal.step = 1.0f / 1024.0f;
    SoundDspUnit* source = Generator(&signal);
    SoundDspUnit* a = Mixer();
    SoundDspUnit* b = Mixer();
    SoundDspUnit* card = m_system->m_soundCard;
    ASSERT_EQ(SOUND_OK, a->AddInput(source, nullptr));
    ASSERT_EQ(SOUND_OK, b->AddInput(source, nullptr));
    ASSERT_EQ(SOUND_OK, card->AddInput(a, nullptr));
    ASSERT_EQ(SOUND_OK, card->AddInput(b, nullptr));
    Block16(256);
    EXPECT_EQ(1, signal.reads);
    // With two readers the output has to be kept for the second one, so the source gets a buffer
    // of its own.
    EXPECT_NE(nullptr, source->m_privateBuffer);
    std::vector<int16_t> block = Block16(256);
    EXPECT_EQ(2, signal.reads);
    // Both paths pan the mono source to the centre; the ramps ended in the first block.
    const float level = std::sqrt(0.5f);
    for (uint32_t f = 0; f < 256; ++f) {
        // The second block continues the ramp: frame 0 is 256 / 1024 = 0.25, and two paths at
        // 0.7071 give 0.35355, which truncates to 11585.
        float s = signal.step * static_cast<float>(256 + f);
        // Added up in single precision in two steps, as two inputs are mixed, because the samples
        // are compared exactly.
        float mixed = 0.0f + s * level;
        mixed += s * level;
        int16_t expected = MathTruncSaturate<int16_t>(mixed * 32768.0f);
        ASSERT_EQ(expected, block[2 * f]) << f;
        ASSERT_EQ(expected, block[2 * f + 1]) << f;
    }
}

TEST_F(SoundGraphRig, InactiveInputsGiveSilence) {
    Build(128, SOUND_FORMAT_PCM16);
    SoundTestSignal one, two;
    one.start = two.start = 0.5f;
    SoundDspUnit* mixer = Mixer();
    SoundDspUnit* first = Generator(&one);
    SoundDspUnit* second = Generator(&two);
    mixer->AddInput(first, nullptr);
    mixer->AddInput(second, nullptr);
    m_system->m_soundCard->AddInput(mixer, nullptr);
    // Two ways to keep an input from being read: the first unit is not active, the second is
    // finished.
    first->m_flags &= ~SOUND_DSP_FLAG_ACTIVE;
    SoundDspSetFinished(second, true, true);
    std::vector<int16_t> block = Block16(128);
    EXPECT_EQ(std::vector<int16_t>(256, 0), block);
    EXPECT_NE(0u, mixer->m_flags & SOUND_DSP_FLAG_SILENT);
    EXPECT_EQ(0, one.reads + two.reads);
    // A finished request made outside the lock takes effect at the end of the block.
    SoundDspSetFinished(second, false, false);
    first->m_flags |= SOUND_DSP_FLAG_ACTIVE;
    // The first unit is read once more before its finished flag shows, and not after that. The
    // second is expected in both blocks, so taking the flag away does not wait for the end of a
    // block.
    SoundDspSetFinished(first, true, false);
    Block16(128);
    EXPECT_EQ(1, one.reads);
    EXPECT_NE(0u, first->m_flags & SOUND_DSP_FLAG_FINISHED);
    Block16(128);
    EXPECT_EQ(1, one.reads);
    EXPECT_EQ(2, two.reads);
}

// Kept at file scope because the callback is a plain function and cannot carry a test object
// along.
struct LoopReport {
    int32_t kind = 0;
    SoundSystem* system = nullptr;
    void *first = nullptr, *second = nullptr;
    int calls = 0;
} s_loopReport;

SoundResult ReportLoop(int32_t kind, SoundSystem* system, void* first, void* second) {
    // The old call count is read while the new value is built, so the count goes on although the
    // whole record is replaced.
    s_loopReport = {kind, system, first, second, s_loopReport.calls + 1};
    return SOUND_OK;
}

TEST_F(SoundGraphRig, ARefusedLoopIsToldToTheGlobalCallback) {
    Build(64, SOUND_FORMAT_PCM16);
    SoundDspUnit* a = Mixer();
    SoundDspUnit* b = Mixer();
    ASSERT_EQ(SOUND_OK, SoundDspAddInputNow(a, b, true, nullptr, nullptr, true));
    s_loopReport = {};
    // The callback is global, not part of m_system, so it is cleared again below before other
    // tests can reach this recorder.
    SoundGetGlobals()->callback = ReportLoop;
    EXPECT_EQ(SOUND_ERR_DSP_CONNECTION, SoundDspAddInputNow(b, a, true, nullptr, nullptr, true));
    // Other refusals are not loops.
    EXPECT_EQ(SOUND_ERR_DSP_CONNECTION, SoundDspAddInputNow(a, m_system->m_soundCard, true, nullptr, nullptr, true));
    SoundGetGlobals()->callback = nullptr;
    EXPECT_EQ(1, s_loopReport.calls);
    EXPECT_EQ(SOUND_CALLBACK_DSP_LOOP, s_loopReport.kind);
    EXPECT_EQ(m_system, s_loopReport.system);
    // first is the unit that was to receive the input, and second is the input.
    EXPECT_EQ(b, s_loopReport.first);
    EXPECT_EQ(a, s_loopReport.second);
}

TEST_F(SoundGraphRig, AListedUnitLeavesTheSystemListAtRelease) {
    Build(64, SOUND_FORMAT_PCM16);
    SoundDspDescription d = {};
    strcpy(d.name, "listed");
    d.dspType = SOUND_DSP_TYPE_LISTED;
    SoundDspUnit* unit = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateDsp(m_system, &d, &unit, true));
    // Entered by hand with the unit as owner; the release has to find the node, unlink it and free
    // it.
    SoundListNode* node = SOUND_NEW(SoundListNode);
    node->owner = unit;
    node->AddBefore(&m_system->m_listedUnits);
    // Measured after the node was allocated, so the drop must cover at least the node; the unit's
    // own memory may add to it.
    int64_t before = SoundPoolGetCurrent();
    ASSERT_EQ(SOUND_OK, unit->Release(true));
    EXPECT_TRUE(m_system->m_listedUnits.IsEmpty());
    // The node went back with the unit.
    EXPECT_LE(SoundPoolGetCurrent(), before - static_cast<int64_t>(sizeof(SoundListNode)));
}

TEST_F(SoundGraphRig, LoopsAndBadLinksAreRefused) {
    Build(64, SOUND_FORMAT_PCM16);
    SoundDspUnit* a = Mixer();
    SoundDspUnit* b = Mixer();
    SoundDspUnit* c = Mixer();
    // Here b feeds a and c feeds b, so making a an input of c would close the ring. A unit as its
    // own input is the shortest such loop.
    ASSERT_EQ(SOUND_OK, SoundDspAddInputNow(a, b, true, nullptr, nullptr, true));
    ASSERT_EQ(SOUND_OK, SoundDspAddInputNow(b, c, true, nullptr, nullptr, true));
    EXPECT_EQ(SOUND_ERR_DSP_CONNECTION, SoundDspAddInputNow(c, a, true, nullptr, nullptr, true));
    EXPECT_EQ(SOUND_ERR_DSP_CONNECTION, SoundDspAddInputNow(a, a, true, nullptr, nullptr, true));
    EXPECT_EQ(SOUND_ERR_DSP_CONNECTION, SoundDspAddInputNow(a, m_system->m_soundCard, false, nullptr, nullptr, true));
    // Queued, the refusal comes at the flush and the connection goes back to the pool.
    int32_t used = UsedConnections(m_system);
    // Queuing succeeds and takes a connection from the pool at once, because the loop is not
    // looked for until the flush.
    ASSERT_EQ(SOUND_OK, c->AddInput(a, nullptr));
    EXPECT_EQ(used + 1, UsedConnections(m_system));
    SoundDspFlushCommands(m_system, true);
    EXPECT_EQ(used, UsedConnections(m_system));
    // Starts at -1 so that a call which writes nothing cannot pass as zero inputs.
    int32_t inputs = -1;
    c->GetNumInputs(&inputs, true);
    EXPECT_EQ(0, inputs);
}

TEST_F(SoundGraphRig, GraphDepthStopsAt127) {
    Build(64, SOUND_FORMAT_PCM16);
    SoundDspUnit* parent = m_system->m_soundCard;
    // The sound card is level 0, so the loop hangs one unit on each level down to the deepest one
    // allowed.
    for (int level = 1; level <= SOUND_DSP_MAX_LEVEL; ++level) {
        SoundDspUnit* unit = Mixer();
        ASSERT_EQ(SOUND_OK, SoundDspAddInputNow(parent, unit, true, nullptr, nullptr, true)) << level;
        ASSERT_EQ(level, unit->m_treeLevel);
        parent = unit;
    }
    SoundDspUnit* tooDeep = Mixer();
    EXPECT_EQ(SOUND_ERR_DSP_CONNECTION, SoundDspAddInputNow(parent, tooDeep, true, nullptr, nullptr, true));
    // A chain hanging below the new input counts too.
    SoundDspUnit* upper = nullptr;
    // Climbs two levels from the deepest unit, so mid sits two above the limit. Hung below it, top
    // and below would still fit, but bottom would lie one level too deep.
    parent->GetOutput(0, &upper, nullptr, true);
    SoundDspUnit* mid = nullptr;
    upper->GetOutput(0, &mid, nullptr, true);
    SoundDspUnit* top = Mixer();
    SoundDspUnit* below = Mixer();
    SoundDspUnit* bottom = Mixer();
    ASSERT_EQ(SOUND_OK, SoundDspAddInputNow(top, below, true, nullptr, nullptr, true));
    ASSERT_EQ(SOUND_OK, SoundDspAddInputNow(below, bottom, true, nullptr, nullptr, true));
    EXPECT_EQ(SOUND_ERR_DSP_CONNECTION, SoundDspAddInputNow(mid, top, true, nullptr, nullptr, true));
    // The call that can also queue is expected to refuse right here, and not at a later flush.
    EXPECT_EQ(SOUND_ERR_DSP_CONNECTION, SoundDspAddInput(mid, top, true, nullptr, nullptr, true));
    Block16(64);  // the deepest path reads fine
}

float s_lastValue = 0.0f;
SoundResult SetParameterRecord(SoundDspState*, int32_t, float value) {
    s_lastValue = value;
    return SOUND_OK;
}
// Writes 26 letters, more than a parameter text may hold, to see where the text is cut.
SoundResult GetParameterLong(SoundDspState*, int32_t, float* value, char* text) {
    *value = 0.25f;
    strcpy(text, "abcdefghijklmnopqrstuvwxyz");
    return SOUND_OK;
}

TEST_F(SoundGraphRig, ParametersAreCheckedAndClamped) {
    Build(64, SOUND_FORMAT_PCM16);
    // The ranges are 0 to 1 and -10 to 10; the cases below go beyond both.
    SoundDspParameterDesc params[2] = {{0.0f, 1.0f, 0.5f, "mix", "", nullptr}, {-10.0f, 10.0f, 0.0f, "gain", "dB", "x"}};
    SoundDspDescription d = {};
    strcpy(d.name, "params");
    d.numParameters = 2;
    d.paramDesc = params;
    d.setParameter = SetParameterRecord;
    d.getParameter = GetParameterLong;
    SoundDspUnit* unit = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreateDspShort(m_system, &d, &unit));
    m_units.push_back(unit);
    struct Case {
        int32_t index;
        float value;
        SoundResult result;
        float seen;
    };
    const Case cases[] = {{2, 0.5f, SOUND_ERR_INVALID_PARAM, -1.0f},
                          {-1, 0.5f, SOUND_ERR_INVALID_PARAM, -1.0f},
                          {0, 5.0f, SOUND_OK, 1.0f},
                          {1, -20.0f, SOUND_OK, -10.0f},
                          {1, 3.0f, SOUND_OK, 3.0f}};
    for (const Case& c : cases) {
        // Reset to a value that no accepted case produces, so a refused index shows that the
        // callback was not reached.
        s_lastValue = -1.0f;
        EXPECT_EQ(c.result, unit->SetParameter(c.index, c.value)) << c.index;
        EXPECT_EQ(c.seen, s_lastValue) << c.index;
    }
    char text[32];
    float value = 0.0f;
    ASSERT_EQ(SOUND_OK, unit->GetParameter(1, &value, text, sizeof(text)));
    // Cut to 16 characters although the caller's buffer has room for 32 bytes.
    EXPECT_STREQ("abcdefghijklmnop", text);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, unit->GetParameter(2, &value, text, sizeof(text)));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, unit->GetParameterInfo(2, nullptr, nullptr, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, m_system->m_channelGroupTarget->SetParameter(0, 1.0f));
    // The description sets no callbacks besides the two for parameters, so a reset has nothing to
    // run.
    EXPECT_EQ(SOUND_ERR_UNSUPPORTED, unit->Reset());
}

TEST_F(SoundGraphRig, ConnectionQueuedElsewhereAppearsAtTheNextBlock) {
    Build(128, SOUND_FORMAT_PCMFLOAT);
    SoundTestSignal signal;
    signal.start = 0.5f;
    SoundDspUnit* source = Generator(&signal);
    SoundDspUnit* card = m_system->m_soundCard;
    SoundDspConnection* connection = nullptr;
    // Called from another thread, so the request is queued. The connection is handed back at once
    // although nothing is linked yet; the join comes first so that the checks below see a finished
    // request.
    std::thread other([&] { EXPECT_EQ(SOUND_OK, SoundDspAddInput(card, source, true, nullptr, &connection, true)); });
    other.join();
    ASSERT_NE(nullptr, connection);
    EXPECT_EQ(1, card->m_numInputs);  // only the channel-group target so far
    EXPECT_EQ(0, signal.reads);
    std::vector<float> block = BlockFloat(128);
    EXPECT_EQ(2, card->m_numInputs);
    EXPECT_EQ(1, signal.reads);
    // Frame 100 lies past the 64-frame ramp, so the constant 0.5 appears at the full centre level.
    EXPECT_EQ(0.5f * std::sqrt(0.5f), block[2 * 100]);
}

TEST_F(SoundGraphRig, FreshMonoToStereoRampsToTheCentrePan) {
    Build(128, SOUND_FORMAT_PCMFLOAT);
    SoundTestSignal signal;
    signal.start = 1.0f;
    SoundDspUnit* source = Generator(&signal);
    ASSERT_EQ(SOUND_OK, m_system->m_soundCard->AddInput(source, nullptr));
    std::vector<float> block = BlockFloat(128);
    const float level = std::sqrt(0.5f);
    // The ramp takes 64 frames, and 0.015625 is 1 / 64.
    const float step = level * 0.015625f;
    float current = 0.0f;
    for (uint32_t f = 0; f < 128; ++f) {
        float expected = f < 64 ? current : level;
        ASSERT_EQ(expected, block[2 * f]) << f;
        ASSERT_EQ(expected, block[2 * f + 1]) << f;
        // The ramp is added up step by step and not computed from f, because the comparison is
        // exact and rounding adds up the same way. From frame 64 on the level itself is expected,
        // without the summed error.
        current += step;
    }
    EXPECT_EQ(0.0f, block[0]);
}

TEST_F(SoundGraphRig, SoundCardWithoutSignalGivesZeros) {
    Build(64, SOUND_FORMAT_PCMFLOAT);
    std::vector<float> block = BlockFloat(64);
    EXPECT_EQ(std::vector<float>(128, 0.0f), block);
    EXPECT_NE(0u, m_system->m_soundCard->m_flags & SOUND_DSP_FLAG_SILENT);
    SoundDspUnit* card = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemGetSoundCardUnit(m_system, &card));
    EXPECT_STREQ("Mixr SoundCard Unit", card->m_description.name);
    EXPECT_EQ(0, card->m_treeLevel);
    EXPECT_EQ(1, m_system->m_channelGroupTarget->m_treeLevel);
    EXPECT_EQ(0.0f, m_system->m_channelGroupTarget->m_defaultVolume);  // -1 clamped
}

TEST_F(SoundGraphRig, InsertRemoveAndQueuedDisconnect) {
    Build(64, SOUND_FORMAT_PCM16);
    SoundTestSignal signal;
    signal.start = 0.25f;
    SoundDspUnit* source = Generator(&signal);
    SoundDspUnit* mixer = Mixer();
    SoundDspUnit* effect = Mixer();
    ASSERT_EQ(SOUND_OK, SoundDspAddInputNow(m_system->m_soundCard, mixer, true, nullptr, nullptr, true));
    ASSERT_EQ(SOUND_OK, SoundDspAddInputNow(mixer, source, true, nullptr, nullptr, true));
    // Puts effect between mixer and its input 0. The source moves down a level with it: mixer 1,
    // effect 2, source 3.
    ASSERT_EQ(SOUND_OK, SoundDspQueueInsert(mixer, effect, 0));
    SoundDspFlushCommands(m_system, true);
    SoundDspUnit* unit = nullptr;
    mixer->GetInput(0, &unit, nullptr, true);
    EXPECT_EQ(effect, unit);
    effect->GetInput(0, &unit, nullptr, true);
    EXPECT_EQ(source, unit);
    EXPECT_NE(0u, effect->m_flags & SOUND_DSP_FLAG_INSERTED);
    EXPECT_EQ(3, source->m_treeLevel);
    // Removing the unit joins its input to its output again, so the source must be back below the
    // mixer.
    ASSERT_EQ(SOUND_OK, effect->Remove());
    mixer->GetInput(0, &unit, nullptr, true);
    EXPECT_EQ(source, unit);
    EXPECT_EQ(0u, effect->m_flags & (SOUND_DSP_FLAG_INSERTED | SOUND_DSP_FLAG_ACTIVE));
    // A queued disconnection keeps the unit unread until the queue ran.
    ASSERT_EQ(SOUND_OK, SoundDspQueueDisconnect(mixer, source));
    // The flag is up as soon as the request is queued, and the block below clears it by running
    // the queue.
    EXPECT_NE(0u, source->m_flags & SOUND_DSP_FLAG_REMOVE_PENDING);
    Block16(64);
    EXPECT_EQ(0u, source->m_flags & SOUND_DSP_FLAG_REMOVE_PENDING);
    EXPECT_EQ(0, signal.reads);
    // The link is already gone, so a second disconnection finds nothing, and input 0 no longer
    // exists.
    EXPECT_EQ(SOUND_ERR_DSP_NOT_FOUND, SoundDspDisconnectFrom(mixer, source, nullptr, true));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, mixer->GetInput(0, &unit, nullptr, true));
}

TEST_F(SoundGraphRig, SingleIdentityInputPassesThroughAndHistoryKeepsTheOutput) {
    Build(64, SOUND_FORMAT_PCMFLOAT);
    SoundTestSignal signal;
    // The impulse falls into the second block at frame 70 - 64 = 6, which makes any shift by the
    // mixer visible.
    signal.impulseAt = 70;
    SoundDspUnit* source = Generator(&signal, 2);
    SoundDspUnit* mixer = Mixer();
    ASSERT_EQ(SOUND_OK, SoundDspAddInputNow(m_system->m_soundCard, mixer, true, nullptr, nullptr, true));
    SoundDspConnection* connection = nullptr;
    ASSERT_EQ(SOUND_OK, SoundDspAddInputNow(mixer, source, true, nullptr, &connection, true));
    ASSERT_EQ(SOUND_OK, SoundDspEnableHistory(mixer, 100));
    // Stereo into stereo at volume 1 with levels never set: the mixer hands the block on.
    std::vector<float> first = BlockFloat(64);
    EXPECT_EQ(0, connection->m_levelsSet);
    std::vector<float> second = BlockFloat(64);
    EXPECT_EQ(1.0f, second[2 * 6]);
    EXPECT_EQ(1.0f, second[2 * 6 + 1]);
    EXPECT_EQ(0.0f, second[2 * 7]);
    float* history = nullptr;
    uint32_t position = 0, length = 0;
    SoundDspGetHistory(mixer, &history, &position, &length);
    EXPECT_EQ(100u, length);
    EXPECT_EQ(28u, position);  // 128 frames into a ring of 100
    // Writing 28 frames past the end replaced slots 0 to 27, so frame 70 is still in its place.
    EXPECT_EQ(1.0f, history[2 * 70 + 1]);
    // A second output gives the source its own buffer; losing it gives the buffer back.
    SoundDspUnit* other = Mixer();
    ASSERT_EQ(SOUND_OK, SoundDspAddInputNow(m_system->m_soundCard, other, true, nullptr, nullptr, true));
    ASSERT_EQ(SOUND_OK, SoundDspAddInputNow(other, source, true, nullptr, nullptr, true));
    EXPECT_NE(nullptr, source->m_privateBuffer);
    EXPECT_EQ(source->m_privateBuffer, source->m_buffer);
    ASSERT_EQ(SOUND_OK, SoundDspDisconnectFrom(other, source, nullptr, true));
    EXPECT_EQ(nullptr, source->m_privateBuffer);
    // With one reader left, the source writes into the shared buffer of its level again: at level
    // 2 that is entry 3.
    EXPECT_EQ(m_system->m_dspBuffer[source->m_treeLevel + 1], source->m_buffer);
    BlockFloat(64);
    // Three blocks and three reads: connecting and disconnecting the second reader caused no extra
    // run.
    EXPECT_EQ(3, signal.reads);
}

}  // namespace

}  // namespace SoundDspTest_cpp
