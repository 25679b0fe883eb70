#include "SoundGraphRig.h"

#include "External/Src/Mixr/src/SoundDspEffect.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundReverb.h"

#include <cstring>
#include <utility>
#include <vector>

namespace SoundReverbTest_cpp {

namespace {

// What the recording stand-in for the "SFX Reverb" unit was asked.
struct Recorded {
    // Parameter index and value in the order they arrived, so tests can check order as well as
    // content.
    std::vector<std::pair<int32_t, float>> sets;
    int resets = 0;
};
// The callbacks get no pointer to the fixture, so they reach its record through this global, which
// is set from SetUp until TearDown.
Recorded* s_recorded = nullptr;

SoundResult RecordSet(SoundDspState*, int32_t index, float value) {
    s_recorded->sets.emplace_back(index, value);
    return SOUND_OK;
}

SoundResult RecordReset(SoundDspState*) {
    ++s_recorded->resets;
    return SOUND_OK;
}

// Leaves the output buffer as it is; the tests using this unit look at parameters and resets, not
// at sound.
SoundResult RecordNothing(SoundDspState*, float*, float*, uint32_t, int32_t, int32_t) {
    return SOUND_OK;
}

// The address shows whose record was passed, and the copy beside it keeps the contents as they
// were during the call.
const SoundReverbProperties* s_handedToOutput = nullptr;
SoundReverbProperties s_outputCopy;

SoundResult OutputSetReverb(SoundOutputState*, const SoundReverbProperties* properties) {
    s_handedToOutput = properties;
    s_outputCopy = *properties;
    // An error on purpose: the test can then see that the callback's result comes back from
    // SoundReverbSetProperties.
    return SOUND_ERR_OUTPUT_FORMAT;
}

class SoundReverbTest : public SoundGraphRig {
protected:
    void SetUp() override {
        SoundGraphRig::SetUp();
        Build(256, SOUND_FORMAT_PCMFLOAT);
        // Makes channels 0 to 3 valid for the sends, so 4 is the first one refused.
        m_system->m_numChannels = 4;
        s_recorded = &m_recorded;
    }
    void TearDown() override {
        // The rig goes first, because tearing the system down may still call the recording unit,
        // and its callbacks use s_recorded without a null check.
        SoundGraphRig::TearDown();
        s_recorded = nullptr;
    }
    // Puts the recording unit in the built-in SFX reverb's place.
    void UseRecordingUnit() {
        int32_t count = 0;
        SoundPluginGetNumDsps(m_system->m_plugins, &count);
        // Counts down so that removing an entry cannot shift the ones still to be visited.
        for (int32_t i = count - 1; i >= 0; --i) {
            SoundDspDescription* d = nullptr;
            SoundPluginGetDsp(m_system->m_plugins, i, &d);
            if (d->dspType == SOUND_DSP_ID_SFXREVERB) {
                ASSERT_EQ(SOUND_OK, SoundPluginUnregister(m_system->m_plugins, SOUND_PLUGIN_DSP, i));
            }
        }
        SoundDspDescription d = {};
        strcpy(d.name, "recording reverb");
        d.version = SOUND_DSP_EFFECT_VERSION;
        d.read = RecordNothing;
        d.reset = RecordReset;
        d.setParameter = RecordSet;
        // Indexes 0 to 14: the dry level that is sent on creation and the fourteen property
        // fields.
        d.numParameters = 15;
        // Carries the built-in unit's type id, by which the reverb finds its plugin, so creating a
        // unit now yields this one.
        d.dspType = SOUND_DSP_ID_SFXREVERB;
        d.format = SOUND_FORMAT_PCMFLOAT;
        ASSERT_EQ(SOUND_OK, SoundPluginRegisterDsp(m_system->m_plugins, &d, nullptr, nullptr));
    }
    // The instance field is an input that picks the slot to read. A failure is reported with
    // EXPECT, as ASSERT cannot be used in a function that returns a value.
    SoundReverbProperties Get(SoundReverb* reverb, int32_t instance) {
        SoundReverbProperties p = {};
        p.instance = instance;
        EXPECT_EQ(SOUND_OK, SoundReverbGetProperties(reverb, &p));
        return p;
    }

    Recorded m_recorded;
};

TEST_F(SoundReverbTest, InitStoresTheStartRecordPerInstanceAndSendsForInstanceZero) {
    SoundReverb& r = m_system->m_globalReverb;
    ASSERT_EQ(SOUND_OK, SoundReverbInit(&r, m_system));
    EXPECT_TRUE(r.m_builtIn);
    for (int32_t i = 0; i < SOUND_REVERB_INSTANCES; ++i) {
        SoundReverbProperties expected = SoundReverbStartProperties();
        // The stored record carries its own slot number; without this line the comparison would
        // fail for the slots whose number differs from the start record's.
        expected.instance = i;
        SoundReverbProperties p = Get(&r, i);
        EXPECT_EQ(0, memcmp(&expected, &p, sizeof(p))) << i;
        EXPECT_EQ(nullptr, r.m_instance[i].unit);
    }
    SoundReverbChannelProperties send = {};
    // A made-up non-null value, so that finding null afterwards proves the call wrote it. The -1
    // in wet below serves the same purpose.
    SoundDspConnection* connection = reinterpret_cast<SoundDspConnection*>(1);
    ASSERT_EQ(SOUND_OK, SoundReverbGetChannelSend(&r, 0, 3, &send, &connection));
    SoundReverbChannelProperties start = SoundReverbStartChannelProperties();
    EXPECT_EQ(0, memcmp(&start, &send, sizeof(send)));
    EXPECT_EQ(0xFu, send.flags);
    EXPECT_EQ(0.25f, send.occlusionLfRatio);
    EXPECT_EQ(nullptr, connection);
    float wet = -1.0f;
    EXPECT_EQ(SOUND_OK, SoundReverbGetChannelWet(&r, 0, 0, &wet));
    EXPECT_EQ(0.0f, wet);
    // Only instance 0 has sends before a unit is made.
    EXPECT_EQ(SOUND_ERR_REVERB_INSTANCE, SoundReverbGetChannelSend(&r, 1, 0, &send, nullptr));
}

TEST_F(SoundReverbTest, SetClampsEveryRangedField) {
    SoundReverb& r = m_system->m_ambientReverb;
    ASSERT_EQ(SOUND_OK, SoundReverbInit(&r, m_system));
    // Each row changes one thing in a fresh start record and checks what is read back. The lambdas
    // capture nothing, which lets them convert to plain function pointers.
    struct Row {
        const char* field;
        void (*set)(SoundReverbProperties&);
        bool (*check)(const SoundReverbProperties&);
    } rows[] = {
        {"decay 50", [](SoundReverbProperties& p) { p.decayTime = 50.0f; },
         [](const SoundReverbProperties& p) { return p.decayTime == 20.0f; }},
        {"reflections delay -1", [](SoundReverbProperties& p) { p.reflectionsDelay = -1.0f; },
         [](const SoundReverbProperties& p) { return p.reflectionsDelay == 0.0f; }},
        {"environment 30", [](SoundReverbProperties& p) { p.environment = 30; },
         [](const SoundReverbProperties& p) { return p.environment == 25; }},
        {"environment -7", [](SoundReverbProperties& p) { p.environment = -7; },
         [](const SoundReverbProperties& p) { return p.environment == -1; }},
        {"room 5", [](SoundReverbProperties& p) { p.room = 5; },
         [](const SoundReverbProperties& p) { return p.room == 0; }},
        {"reverb 2500", [](SoundReverbProperties& p) { p.reverb = 2500; },
         [](const SoundReverbProperties& p) { return p.reverb == 2000; }},
        {"HF reference 10", [](SoundReverbProperties& p) { p.hfReference = 10.0f; },
         [](const SoundReverbProperties& p) { return p.hfReference == 1000.0f; }},
        {"pans and flags kept", [](SoundReverbProperties& p) { p.reverbPan[1] = 7.0f; p.flags = 0xFFFFFFFF; },
         [](const SoundReverbProperties& p) { return p.reverbPan[1] == 7.0f && p.flags == 0xFFFFFFFF; }},
    };
    // Out-of-range values are stored clamped and still answer SOUND_OK: a decay of 50 comes back
    // as 20. Pans and flags have no range and come back as given.
    for (const Row& row : rows) {
        SoundReverbProperties p = SoundReverbStartProperties();
        p.instance = 2;
        row.set(p);
        ASSERT_EQ(SOUND_OK, SoundReverbSetProperties(&r, &p));
        EXPECT_TRUE(row.check(Get(&r, 2))) << row.field;
    }
    SoundReverbProperties p = SoundReverbStartProperties();
    // Slots run from 0 to 3, so 4 is the first number refused, by both set and get.
    p.instance = 4;
    EXPECT_EQ(SOUND_ERR_REVERB_INSTANCE, SoundReverbSetProperties(&r, &p));
    EXPECT_EQ(SOUND_ERR_REVERB_INSTANCE, SoundReverbGetProperties(&r, &p));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundReverbSetProperties(&r, nullptr));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundReverbGetProperties(&r, nullptr));
    EXPECT_EQ(SOUND_ERR_REVERB_INSTANCE, SoundReverbCreateUnit(&r, -1));
    // Never went through SoundReverbInit, so it belongs to no system and a valid slot number still
    // cannot get a unit.
    SoundReverb loose;
    EXPECT_EQ(SOUND_ERR_DSP_MISSING, SoundReverbCreateUnit(&loose, 0));
}

TEST_F(SoundReverbTest, TheUnitIsTheSfxReverbAtTheOutputChannelsWithTheDryPathOff) {
    SoundReverb& r = m_system->m_globalReverb;
    ASSERT_EQ(SOUND_OK, SoundReverbInit(&r, m_system));
    ASSERT_EQ(SOUND_OK, SoundReverbCreateUnit(&r, 1));
    SoundDspUnit* unit = r.m_instance[1].unit;
    ASSERT_NE(nullptr, unit);
    int32_t type = 0;
    unit->GetType(&type);
    EXPECT_EQ(SOUND_DSP_ID_SFXREVERB, type);
    // The unit is made at the output's channel count and not at that of some sound.
    EXPECT_EQ(m_system->m_outputChannels, unit->m_description.channels);
    // Starts at a value other than the expected one, so the check proves that the parameter was
    // read.
    float dry = 0.0f;
    unit->GetParameter(0, &dry, nullptr, 0);
    EXPECT_EQ(-10000.0f, dry);
    // The sends of slot 1 come with its unit; after SoundReverbInit alone just slot 0 has them.
    EXPECT_NE(nullptr, r.m_instance[1].sends);
    // A second create keeps the unit.
    ASSERT_EQ(SOUND_OK, SoundReverbCreateUnit(&r, 1));
    // Creating again must return the same unit, or its parameters and graph connections would be
    // lost.
    EXPECT_EQ(unit, r.m_instance[1].unit);
    ASSERT_EQ(SOUND_OK, SoundReverbReleaseUnit(&r, 1));
    EXPECT_EQ(nullptr, r.m_instance[1].unit);
    EXPECT_EQ(SOUND_ERR_REVERB_INSTANCE, SoundReverbReleaseUnit(&r, 4));
}

TEST_F(SoundReverbTest, WithoutTheSfxReverbPluginCreateAnswersPluginMissing) {
    // Init runs while the plugin is still registered and it is removed afterwards, so the error
    // shows that the lookup happens when the unit is created.
    SoundReverb& r = m_system->m_globalReverb;
    ASSERT_EQ(SOUND_OK, SoundReverbInit(&r, m_system));
    int32_t count = 0;
    SoundPluginGetNumDsps(m_system->m_plugins, &count);
    for (int32_t i = count - 1; i >= 0; --i) {
        SoundDspDescription* d = nullptr;
        SoundPluginGetDsp(m_system->m_plugins, i, &d);
        if (d->dspType == SOUND_DSP_ID_SFXREVERB)
            SoundPluginUnregister(m_system->m_plugins, SOUND_PLUGIN_DSP, i);
    }
    EXPECT_EQ(SOUND_ERR_PLUGIN_MISSING, SoundReverbCreateUnit(&r, 0));
}

TEST_F(SoundReverbTest, SendsOnlyChangedFieldsInOrderAndTheWholeRecordToANewUnit) {
    UseRecordingUnit();
    SoundReverb& r = m_system->m_globalReverb;
    ASSERT_EQ(SOUND_OK, SoundReverbInit(&r, m_system));
    ASSERT_EQ(SOUND_OK, SoundReverbCreateUnit(&r, 0));
    // Creating the unit sends one parameter, the dry level at index 0. The property fields wait
    // for the first SoundReverbSetProperties.
    ASSERT_EQ((std::vector<std::pair<int32_t, float>>{{0, -10000.0f}}), m_recorded.sets);

    SoundReverbProperties p = SoundReverbStartProperties();
    p.environment = 3;
    p.roomLf = -300;
    // Forgets the dry level from creation, so that the list below holds what this set sent and
    // nothing else.
    m_recorded.sets.clear();
    ASSERT_EQ(SOUND_OK, SoundReverbSetProperties(&r, &p));
    // The new unit still holds its own defaults: every field goes once.
    std::vector<std::pair<int32_t, float>> all = {
        {1, -10000.0f}, {2, -10000.0f}, {3, 0.0f}, {4, 1.0f},     {5, 1.0f},    {6, -2602.0f}, {7, 0.007f},
        {8, 200.0f},    {9, 0.011f},    {10, 0.0f}, {11, 0.0f},   {12, 5000.0f}, {13, -300.0f}, {14, 250.0f}};
    // Vector equality checks the order too: indexes 1 to 14 rising, with the roomLf of -300 at
    // index 13.
    EXPECT_EQ(all, m_recorded.sets);

    m_recorded.sets.clear();
    // The same record again matches what the unit already holds, so nothing is sent.
    ASSERT_EQ(SOUND_OK, SoundReverbSetProperties(&r, &p));
    EXPECT_TRUE(m_recorded.sets.empty());

    // Changed here in the order 14, 4, 1 but expected as 1, 4, 14, since the sending order follows
    // the parameter index. The decay of 50 must arrive as 20, so clamping comes before sending.
    p.lfReference = 400.0f;
    p.decayTime = 50.0f;
    p.room = -1200;
    p.echoDepth = 0.5f;  // no unit parameter
    ASSERT_EQ(SOUND_OK, SoundReverbSetProperties(&r, &p));
    EXPECT_EQ((std::vector<std::pair<int32_t, float>>{{1, -1200.0f}, {4, 20.0f}, {14, 400.0f}}), m_recorded.sets);
}

TEST_F(SoundReverbTest, ActivityFollowsTheEnvironmentTheOverrideAndBuiltIn) {
    UseRecordingUnit();
    // The unit is inactive in one case alone: a built-in reverb with environment -1 and no
    // override. An environment of 0 or more, the override, or a reverb that is not built in makes
    // it active.
    struct Row {
        bool builtIn;
        int32_t environment;
        bool override;
        bool active;
    } rows[] = {
        {true, -1, false, false}, {true, -1, true, true}, {true, 0, false, true},
        {false, -1, false, true}, {false, 7, false, true},
    };
    SoundReverb& r = m_system->m_ambientReverb;
    ASSERT_EQ(SOUND_OK, SoundReverbInit(&r, m_system));
    ASSERT_EQ(SOUND_OK, SoundReverbCreateUnit(&r, 0));
    SoundDspUnit* unit = r.m_instance[0].unit;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.environment);
        r.m_builtIn = row.builtIn;
        m_system->m_ambientOverride = row.override;
        // Flipping the flag gives the rows differing start states, so a set that merely kept the
        // flag would be caught.
        unit->m_flags ^= SOUND_DSP_FLAG_ACTIVE;  // whatever it was, the set decides
        int resets = m_recorded.resets;
        SoundReverbProperties p = SoundReverbStartProperties();
        p.environment = row.environment;
        ASSERT_EQ(SOUND_OK, SoundReverbSetProperties(&r, &p));
        EXPECT_EQ(row.active, (unit->m_flags & SOUND_DSP_FLAG_ACTIVE) != 0);
        // Switching off resets the unit once, while a set that leaves it active does not reset it.
        EXPECT_EQ(row.active ? resets : resets + 1, m_recorded.resets);
    }
}

TEST_F(SoundReverbTest, TheGlobalReverbHandsTheStoredRecordToTheOutput) {
    SoundOutput* output = m_system->m_output;
    ASSERT_NE(nullptr, output);
    output->m_description.setReverbProperties = OutputSetReverb;
    // Cleared first, so that finding SoundOutputReadFromMixer there later proves the set filled it
    // in before or after calling the output.
    output->m_state.readFromMixer = nullptr;
    SoundReverb& global = m_system->m_globalReverb;
    SoundReverbInit(&global, m_system);
    SoundReverbProperties p = SoundReverbStartProperties();
    p.instance = 1;
    p.decayTime = 40.0f;
    s_handedToOutput = nullptr;
    // The result is the callback's own error, passed on to the caller.
    EXPECT_EQ(SOUND_ERR_OUTPUT_FORMAT, SoundReverbSetProperties(&global, &p));
    // The output sees 20 where 40 was asked for, so clamping happens before the record is handed
    // over.
    EXPECT_EQ(20.0f, s_outputCopy.decayTime);
    EXPECT_EQ(1, s_outputCopy.instance);
    // The pointer is to the slot's stored record and not to the caller's p, so the output may look
    // at it after p is gone.
    EXPECT_EQ(&global.m_instance[1].properties, s_handedToOutput);
    EXPECT_EQ(SoundOutputReadFromMixer, output->m_state.readFromMixer);
    // The ambient reverb never reaches the output.
    s_handedToOutput = nullptr;
    SoundReverbInit(&m_system->m_ambientReverb, m_system);
    // The callback would have answered with an error, so SOUND_OK here is a second sign that it
    // was not called.
    EXPECT_EQ(SOUND_OK, SoundReverbSetProperties(&m_system->m_ambientReverb, &p));
    EXPECT_EQ(nullptr, s_handedToOutput);
}

TEST_F(SoundReverbTest, ChannelSendRecordsCheckInstanceAndChannel) {
    SoundReverb& r = m_system->m_globalReverb;
    ASSERT_EQ(SOUND_OK, SoundReverbInit(&r, m_system));
    SoundReverbChannelProperties send = SoundReverbStartChannelProperties();
    send.occlusion = -1500;
    // Any non-null address would do, as the test just compares the pointer it gets back.
    auto* connection = reinterpret_cast<SoundDspConnection*>(&send);
    ASSERT_EQ(SOUND_OK, SoundReverbSetChannelSend(&r, 0, 2, &send, connection));
    // Null record and connection leave both as they were.
    ASSERT_EQ(SOUND_OK, SoundReverbSetChannelSend(&r, 0, 2, nullptr, nullptr));
    SoundReverbChannelProperties back = {};
    SoundDspConnection* backConnection = nullptr;
    ASSERT_EQ(SOUND_OK, SoundReverbGetChannelSend(&r, 0, 2, &back, &backConnection));
    EXPECT_EQ(-1500, back.occlusion);
    EXPECT_EQ(connection, backConnection);
    ASSERT_EQ(SOUND_OK, SoundReverbSetChannelWet(&r, 0, 2, 0.75f));
    float wet = 0.0f;
    ASSERT_EQ(SOUND_OK, SoundReverbGetChannelWet(&r, 0, 2, &wet));
    EXPECT_EQ(0.75f, wet);
    // Slot 0 with a bad channel is a bad parameter. Slot 1 exists but has no sends until its unit
    // is made, so it gives the same instance error as 4 and -1, which are outside the range.
    struct Row {
        int32_t instance, channel;
        SoundResult result;
    } rows[] = {{0, 4, SOUND_ERR_INVALID_PARAM}, {0, -1, SOUND_ERR_INVALID_PARAM}, {1, 0, SOUND_ERR_REVERB_INSTANCE},
                {4, 0, SOUND_ERR_REVERB_INSTANCE}, {-1, 0, SOUND_ERR_REVERB_INSTANCE}};
    for (const Row& row : rows) {
        // Null pointers are passed so that the slot and channel numbers alone decide the result.
        // The same answer is expected from the four accessors.
        EXPECT_EQ(row.result, SoundReverbGetChannelSend(&r, row.instance, row.channel, nullptr, nullptr));
        EXPECT_EQ(row.result, SoundReverbSetChannelSend(&r, row.instance, row.channel, nullptr, nullptr));
        EXPECT_EQ(row.result, SoundReverbSetChannelWet(&r, row.instance, row.channel, 1.0f));
        EXPECT_EQ(row.result, SoundReverbGetChannelWet(&r, row.instance, row.channel, &wet));
    }
    // Slot and channel are valid here, so the missing result pointer is what gets refused.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundReverbGetChannelWet(&r, 0, 0, nullptr));
}

TEST_F(SoundReverbTest, ReleaseTakesTheUnitsOffTheGraphAndClearsTheOverride) {
    SoundReverb& r = m_system->m_ambientReverb;
    ASSERT_EQ(SOUND_OK, SoundReverbInit(&r, m_system));
    ASSERT_EQ(SOUND_OK, SoundReverbCreateUnit(&r, 0));
    // Two units, of which only the second joins the graph below, so release has to cope with a
    // connected and an unconnected one.
    ASSERT_EQ(SOUND_OK, SoundReverbCreateUnit(&r, 3));
    ASSERT_EQ(SOUND_OK, m_system->m_channelGroupTarget->AddInput(r.m_instance[3].unit, nullptr));
    // Applies the queued graph command, without which the new input might not be counted yet.
    SoundDspFlushCommands(m_system, true);
    int32_t inputs = 0;
    m_system->m_channelGroupTarget->GetNumInputs(&inputs, true);
    // Makes sure the input was there to begin with; otherwise the count of 0 after the release
    // would prove nothing.
    ASSERT_EQ(1, inputs);
    m_system->m_ambientOverride = true;
    EXPECT_EQ(SOUND_OK, SoundReverbRelease(&r, false));
    m_system->m_channelGroupTarget->GetNumInputs(&inputs, true);
    EXPECT_EQ(0, inputs);
    EXPECT_FALSE(m_system->m_ambientOverride);
    // Goes over the unused slots as well, which must be empty just like the two that had units.
    for (const SoundReverbInstance& slot : r.m_instance) {
        EXPECT_EQ(nullptr, slot.unit);
        EXPECT_EQ(nullptr, slot.sends);
    }
    // The graph still mixes without the released unit.
    EXPECT_EQ(256u * 2, BlockFloat(256).size());
}

}  // namespace

}  // namespace SoundReverbTest_cpp
