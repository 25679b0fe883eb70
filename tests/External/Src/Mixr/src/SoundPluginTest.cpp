/*
 * Checks a registry of codec, output and DSP descriptions and the creation of sound units from
 * them. One fixture works on a bare factory, where only registration, lookup and removal matter.
 * The other builds a whole system with the built-in plugins registered, creates units through it,
 * and compares pool usage before and after to see that failures and releases leave nothing behind.
 * Create and release callbacks report through two file-level counters, which the second fixture
 * zeroes once its system is ready.
 */
#include "External/Src/Mixr/src/SoundPlugin.h"

#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace SoundPluginTest_cpp {

namespace {

// The callbacks are plain functions with no object of their own to write to, so they count here.
// SoundPluginBuild::SetUp resets both.
int s_created = 0;
int s_released = 0;

// Also checks the order of creation: the unit must already be stored in state->instance when the
// callback runs, otherwise this returns an error and the creation under test fails.
SoundResult CreateOk(SoundDspState* state) {
    ++s_created;
    return state->instance ? SOUND_OK : SOUND_ERR_INTERNAL;
}
SoundResult CreateFails(SoundDspState*) {
    return SOUND_ERR_MEMORY;
}
SoundResult CountRelease(SoundDspState*) {
    ++s_released;
    return SOUND_OK;
}

// Everything not set here is zero, so there are no callbacks, no extra size and no channel count
// unless a test adds them. The name must fit d.name with its terminator, as strcpy does not check.
SoundDspDescription Dsp(const char* name, int32_t type, int32_t category) {
    SoundDspDescription d = {};
    strcpy(d.name, name);
    d.dspType = type;
    d.category = category;
    return d;
}

class SoundPluginFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_factory = SoundPluginFactoryCreate();
        ASSERT_NE(nullptr, m_factory);
    }
    void TearDown() override { EXPECT_EQ(SOUND_OK, SoundPluginFactoryRelease(m_factory)); }
    SoundPluginFactory* m_factory = nullptr;
};

TEST_F(SoundPluginFactoryTest, RetrievalOrderIsRegistrationOrder) {
    const char* names[] = {"tags", "wav", "raw", "user"};
    for (int32_t i = 0; i < 4; ++i) {
        // The three descriptions live for one pass only, so the lookups after the loop depend on
        // what the factory itself holds. The names are literals and outlive them.
        SoundCodecDescription c = {};
        c.name = names[i];
        int32_t kind = -1, index = -1;
        ASSERT_EQ(SOUND_OK, SoundPluginRegisterCodec(m_factory, &c, &kind, &index));
        EXPECT_EQ(SOUND_PLUGIN_CODEC, kind);
        EXPECT_EQ(i, index);
        SoundOutputDescription o = {};
        o.name = names[i];
        ASSERT_EQ(SOUND_OK, SoundPluginRegisterOutput(m_factory, &o, &kind, &index));
        EXPECT_EQ(SOUND_PLUGIN_OUTPUT, kind);
        // The DSP type is the loop index, while the lookup below goes by registration index and
        // checks the name.
        SoundDspDescription d = Dsp(names[i], i, 0);
        ASSERT_EQ(SOUND_OK, SoundPluginRegisterDsp(m_factory, &d, &kind, &index));
        EXPECT_EQ(SOUND_PLUGIN_DSP, kind);
        EXPECT_EQ(i, index);
    }
    for (int32_t i = 0; i < 4; ++i) {
        SoundCodecDescription* c = nullptr;
        SoundOutputDescription* o = nullptr;
        SoundDspDescription* d = nullptr;
        ASSERT_EQ(SOUND_OK, SoundPluginGetCodec(m_factory, i, &c));
        ASSERT_EQ(SOUND_OK, SoundPluginGetOutput(m_factory, i, &o));
        ASSERT_EQ(SOUND_OK, SoundPluginGetDsp(m_factory, i, &d));
        EXPECT_STREQ(names[i], c->name);
        EXPECT_STREQ(names[i], o->name);
        EXPECT_STREQ(names[i], d->name);
    }
    // Unregistering closes the gap.
    ASSERT_EQ(SOUND_OK, SoundPluginUnregister(m_factory, SOUND_PLUGIN_CODEC, 1));
    // With "wav" gone the codecs are tags, raw, user, so index 1 now gives "raw". An index kept
    // from before a removal may therefore name another plugin.
    SoundCodecDescription* c = nullptr;
    ASSERT_EQ(SOUND_OK, SoundPluginGetCodec(m_factory, 1, &c));
    EXPECT_STREQ("raw", c->name);
    int32_t count = 0;
    SoundPluginGetNumCodecs(m_factory, &count);
    EXPECT_EQ(3, count);
    // 3 is no plugin kind, which is a bad parameter. On the next line the kind is valid, but index
    // 3 went out of range when the count fell from 4 to 3, so the plugin is missing instead.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundPluginUnregister(m_factory, 3, 0));
    EXPECT_EQ(SOUND_ERR_PLUGIN_MISSING, SoundPluginUnregister(m_factory, SOUND_PLUGIN_CODEC, 3));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundPluginRegisterDsp(m_factory, nullptr, nullptr, nullptr));
}

TEST_F(SoundPluginFactoryTest, IndexPastTheEndIsMissingAndClearsTheOut) {
    SoundOutputDescription o = {};
    SoundPluginRegisterOutput(m_factory, &o, nullptr, nullptr);
    int32_t count = 0;
    ASSERT_EQ(SOUND_OK, SoundPluginGetNumOutputs(m_factory, &count));
    // Starts as a non-null pointer, so the null check below proves that the failed lookup wrote to
    // it.
    SoundOutputDescription* out = &o;
    EXPECT_EQ(SOUND_ERR_PLUGIN_MISSING, SoundPluginGetOutput(m_factory, count, &out));
    EXPECT_EQ(nullptr, out);
    // The cast only supplies some non-null value to be cleared; it is not read through. A negative
    // index counts as missing, like one past the end.
    SoundDspDescription* d = reinterpret_cast<SoundDspDescription*>(&o);
    EXPECT_EQ(SOUND_ERR_PLUGIN_MISSING, SoundPluginGetDsp(m_factory, -1, &d));
    EXPECT_EQ(nullptr, d);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundPluginGetOutput(m_factory, 0, nullptr));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundPluginGetNumDsps(m_factory, nullptr));
}

TEST_F(SoundPluginFactoryTest, DspNameIsCopiedAsText) {
    SoundDspDescription d = Dsp("", 0, 0);
    // With no terminator in the source, the registered copy has to cut the text to 31 characters
    // and end it itself, or the comparison below would read past the name.
    memset(d.name, 'x', sizeof(d.name));  // no terminator
    ASSERT_EQ(SOUND_OK, SoundPluginRegisterDsp(m_factory, &d, nullptr, nullptr));
    SoundDspDescription* copy = nullptr;
    ASSERT_EQ(SOUND_OK, SoundPluginGetDsp(m_factory, 0, &copy));
    EXPECT_EQ(std::string(31, 'x'), copy->name);
}

class SoundPluginBuild : public ::testing::Test {
protected:
    // Registering the built-ins gives the system the registry in m_plugins that these tests use;
    // SoundPluginNoRegistry shows what happens without it. The counters are cleared last, so
    // nothing done during setup is counted.
    void SetUp() override {
        ASSERT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
        ASSERT_EQ(SOUND_OK, SoundPluginRegisterBuiltins(m_system));
        s_created = s_released = 0;
    }
    void TearDown() override { SoundSystemRelease(m_system); }
    SoundSystem* m_system = nullptr;
};

TEST_F(SoundPluginBuild, CategoriesOneToThreeAreRefusedLeavingNothing) {
    for (int32_t category : {1, 2, 3}) {
        SoundDspDescription d = Dsp("codec", 0, category);
        // Two channels match the output, so the refusal comes from the category and not from the
        // channel check.
        d.channels = 2;
        int64_t before = SoundPoolGetCurrent();
        SoundDspUnit* unit = nullptr;
        EXPECT_EQ(SOUND_ERR_FORMAT, SoundPluginCreateDsp(m_system->m_plugins, &d, &unit)) << category;
        EXPECT_EQ(nullptr, unit);
        EXPECT_EQ(before, SoundPoolGetCurrent());
    }
    // Category 9 is rejected as a bad parameter, whereas 1 to 3 give a format error.
    SoundDspDescription bad = Dsp("bad", 0, 9);
    SoundDspUnit* unit = nullptr;
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundPluginCreateDsp(m_system->m_plugins, &bad, &unit));
}

TEST_F(SoundPluginBuild, FailedSetupOrCreateFreesTheUnit) {
    int64_t before = SoundPoolGetCurrent();
    SoundDspDescription tooWide = Dsp("wide", 0, SOUND_DSP_TYPE_FILTER);
    tooWide.channels = 3;  // the output has two
    SoundDspUnit* unit = nullptr;
    EXPECT_EQ(SOUND_ERR_TOO_MANY_CHANNELS, SoundPluginCreateDsp(m_system->m_plugins, &tooWide, &unit));
    // This one gets as far as the create callback, whose error comes back unchanged. The pool
    // check afterwards covers both failures.
    SoundDspDescription failing = Dsp("fails", 0, SOUND_DSP_TYPE_FILTER);
    failing.create = CreateFails;
    EXPECT_EQ(SOUND_ERR_MEMORY, SoundPluginCreateDsp(m_system->m_plugins, &failing, &unit));
    EXPECT_EQ(nullptr, unit);
    EXPECT_EQ(before, SoundPoolGetCurrent());

    SoundDspDescription good = Dsp("good", 0, SOUND_DSP_TYPE_FILTER);
    good.create = CreateOk;
    good.release = CountRelease;
    good.size = 4096;  // larger than the class: the block is that large
    ASSERT_EQ(SOUND_OK, SoundPluginCreateDsp(m_system->m_plugins, &good, &unit));
    EXPECT_EQ(1, s_created);
    EXPECT_EQ(m_system, unit->m_system);
    EXPECT_EQ(-1, unit->m_treeLevel);
    EXPECT_EQ(0u, unit->m_flags & SOUND_DSP_FLAG_ACTIVE);
    // At least 4096 bytes, not exactly, because the pool figure may include more than the
    // requested block.
    EXPECT_GE(SoundPoolGetCurrent() - before, 4096);
    // Passing true frees the unit's memory as well. The release callback runs once, and the pool
    // returns to the level measured before the first failed attempt.
    unit->Release(true);
    EXPECT_EQ(1, s_released);
    EXPECT_EQ(before, SoundPoolGetCurrent());
}

TEST_F(SoundPluginBuild, CreateByType) {
    SoundDspUnit* unit = nullptr;
    // 40: a type no built-in unit has.
    EXPECT_EQ(SOUND_ERR_PLUGIN_MISSING, SoundSystemCreateDspByType(m_system, 40, &unit));
    // Registering a description of type 40 is enough to make the same call succeed, since the
    // lookup goes by the type in the description.
    SoundDspDescription d = Dsp("forty", 40, SOUND_DSP_TYPE_FILTER);
    SoundPluginRegisterDsp(m_system->m_plugins, &d, nullptr, nullptr);
    ASSERT_EQ(SOUND_OK, SoundSystemCreateDspByType(m_system, 40, &unit));
    EXPECT_STREQ("forty", unit->m_description.name);
    unit->Release(true);
    ASSERT_EQ(SOUND_OK, SoundSystemCreateDspByType(m_system, 1, &unit));
    EXPECT_STREQ("Mixr Mixer unit", unit->m_description.name);
    EXPECT_TRUE(unit->m_mixer);
    EXPECT_EQ(SOUND_FORMAT_PCMFLOAT, unit->m_description.format);
    unit->Release(true);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundSystemCreateDspByType(m_system, 1, nullptr));
    // Set directly on the running system, and only after the other creations, because it makes
    // unit creation fail. The unit is preset to a non-null pointer to show that the failure clears
    // it.
    m_system->m_initFlags = SOUND_INIT_NO_SOFTWARE_MIXER;
    unit = reinterpret_cast<SoundDspUnit*>(&d);
    EXPECT_EQ(SOUND_ERR_NEEDS_SOFTWARE, SoundSystemCreateDspShort(m_system, &d, &unit));
    EXPECT_EQ(nullptr, unit);
}

TEST_F(SoundPluginBuild, MarkedPluginDataJoinsTheIdleListAndInPlaceUnitsStayTheCallers) {
    // The first word is the mark that puts a unit on the idle list. The unit keeps this very
    // pointer in m_state.pluginData, so the array has to outlive it.
    uint32_t marked[2] = {0x56737450, 7};
    SoundDspDescription d = Dsp("hosted", 0, SOUND_DSP_TYPE_FILTER);
    d.create = CreateOk;
    d.pluginData = marked;
    SoundDspUnit* unit = nullptr;
    ASSERT_EQ(SOUND_OK, SoundPluginCreateDsp(m_system->m_plugins, &d, &unit));
    ASSERT_FALSE(m_system->m_idleUnits.IsEmpty());
    EXPECT_EQ(unit, m_system->m_idleUnits.next->owner);
    EXPECT_EQ(marked, unit->m_state.pluginData);
    // Release must unlink the unit from the idle list, or the list would go on pointing at freed
    // memory.
    unit->Release(true);
    EXPECT_TRUE(m_system->m_idleUnits.IsEmpty());

    // Memory the caller owns is set up where it is and never freed by a failure.
    SoundDspFilter embedded;
    SoundDspUnit* inPlace = &embedded;
    SoundDspDescription failing = Dsp("embedded", 0, SOUND_DSP_TYPE_FILTER);
    failing.create = CreateFails;
    // The last argument, false, says the memory is already there. After the failure inPlace still
    // points to it, where SoundPluginCreateDsp gives back null.
    EXPECT_EQ(SOUND_ERR_MEMORY, SoundSystemCreateDsp(m_system, &failing, &inPlace, false));
    EXPECT_EQ(&embedded, inPlace);
    // Sets up the same object again, showing that a failed attempt leaves it usable.
    SoundDspDescription plain = Dsp("embedded", 0, SOUND_DSP_TYPE_FILTER);
    ASSERT_EQ(SOUND_OK, SoundSystemCreateDsp(m_system, &plain, &inPlace, false));
    EXPECT_EQ(&embedded, inPlace);
    EXPECT_EQ(m_system, embedded.m_system);
    // False, because the unit is a local variable and its memory must not go back to the pool.
    embedded.Release(false);
}

// Type 1 is a built-in that CreateByType can make, but here the built-ins were not registered. The
// error is then about the absent registry rather than a missing plugin.
TEST(SoundPluginNoRegistry, CreateByTypeNeedsTheRegistry) {
    SoundSystem* system = nullptr;
    ASSERT_EQ(SOUND_OK, SoundSystemCreate(&system));
    SoundDspUnit* unit = nullptr;
    EXPECT_EQ(SOUND_ERR_UNINITIALIZED, SoundSystemCreateDspByType(system, 1, &unit));
    SoundSystemRelease(system);
}

}  // namespace

}  // namespace SoundPluginTest_cpp
