/*
 * Runs the built-in effect units against a table of their expected types, names, parameter counts
 * and default texts. The first test compares the table with the plugin registry, in order. The
 * next two create a unit of each type through the system and work on it through its description:
 * reading the parameters back as value and text, then calling the read callback with no input or a
 * limited channel mask, and asking for an index out of range. The last test needs no sound system
 * and covers the small helpers for the guard value and the texts.
 */
#include "SoundGraphRig.h"

#include "External/Src/Mixr/src/SoundDspEffect.h"
#include "External/Src/Mixr/src/SoundPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>

namespace SoundDspEffectTest_cpp {

namespace {

// The parameter count serves twice: as the number the description must report, and as the first
// index out of range for the getter.
struct UnitCase {
    int32_t type;
    const char* name;
    int32_t parameters;
    const char* texts;  // the default texts, '|' between them; null: "%.02f" of each
};

// In registration order.
const UnitCase kUnits[] = {
    {SOUND_DSP_ID_OSCILLATOR, "Mixr Oscillator", 2, "sine|220.00"},
    {SOUND_DSP_ID_LOWPASS, "Mixr Lowpass", 2, nullptr},
    {SOUND_DSP_ID_ITLOWPASS, "Mixr IT Lowpass", 2, nullptr},
    {SOUND_DSP_ID_LOWPASS_SIMPLE, "Mixr Lowpass Simple", 1, nullptr},
    {SOUND_DSP_ID_HIGHPASS, "Mixr Highpass", 2, nullptr},
    {SOUND_DSP_ID_ECHO, "Mixr Echo", 5, "500.00|50.0|0|100.0|100.0"},
    {SOUND_DSP_ID_FLANGE, "Mixr Flange", 4, "45.0|55.0|1.00|0.10"},
    {SOUND_DSP_ID_DISTORTION, "Mixr Distortion", 1, nullptr},
    {SOUND_DSP_ID_NORMALIZE, "Mixr Normalize", 3, nullptr},
    {SOUND_DSP_ID_PARAMEQ, "Mixr ParamEQ", 3, nullptr},
    {SOUND_DSP_ID_PITCHSHIFT, "Mixr Pitch Shifter", 4, "1.00|1024|4|0"},
    {SOUND_DSP_ID_CHORUS, "Mixr Chorus", 8, nullptr},
    {SOUND_DSP_ID_REVERB, "Mixr Reverb", 6, "0.50|0.50|0.33|0.66|1.00|NORMAL"},
    {SOUND_DSP_ID_ITECHO, "Mixr IT Echo", 5, "50.0|50.0|500.00|500.00|off"},
    {SOUND_DSP_ID_COMPRESSOR, "Mixr Compressor", 4, nullptr},
    {SOUND_DSP_ID_SFXREVERB, "SFX Reverb", 15, nullptr},
};

// Skips one separator per index. For "sine|220.00" and index 1, from becomes 4 + 1 = 5; no further
// separator is found, and substr cuts the huge length down to the end of the string. The index
// must be below the number of texts: after a failed search, npos + 1 wraps to 0 and the first text
// would come back. Units with null texts must not get here.
std::string DefaultText(const UnitCase& u, int32_t index) {
    std::string all = u.texts;
    size_t from = 0;
    for (int32_t i = 0; i < index; ++i)
        from = all.find('|', from) + 1;
    return all.substr(from, all.find('|', from) - from);
}

class SoundDspEffectTest : public SoundGraphRig {
protected:
    SoundDspUnit* Create(int32_t type) {
        SoundDspUnit* unit = nullptr;
        // A failed creation is recorded but does not end the test, so null can be returned and
        // callers assert on the pointer before using it.
        EXPECT_EQ(SOUND_OK, SoundSystemCreateDspByType(m_system, type, &unit));
        if (unit)
            m_units.push_back(unit);
        return unit;
    }
};

TEST_F(SoundDspEffectTest, RegistersTheUnitsInTheirOrderWithTheirDescriptions) {
    int32_t count = 0;
    ASSERT_EQ(SOUND_OK, SoundPluginGetNumDsps(m_system->m_plugins, &count));
    // The names are collected and compared as one list, so a missing, extra or swapped unit shows
    // up in a single message with both orders.
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        SoundDspDescription* d = nullptr;
        ASSERT_EQ(SOUND_OK, SoundPluginGetDsp(m_system->m_plugins, i, &d));
        names.push_back(d->name);
        EXPECT_EQ(SOUND_DSP_EFFECT_VERSION, d->version);
        // Only the oscillator, which makes its own signal, states a fixed channel count; the
        // others report 0.
        EXPECT_EQ(d->dspType == SOUND_DSP_ID_OSCILLATOR ? 1 : 0, d->channels);
        EXPECT_EQ(SOUND_DSP_TYPE_FILTER, d->category);
        EXPECT_EQ(nullptr, d->setPosition);
        EXPECT_GT(d->size, SOUND_DSP_EFFECT_OFFSET);
    }
    std::vector<std::string> expected;
    for (const UnitCase& u : kUnits)
        expected.push_back(u.name);
    EXPECT_EQ(expected, names);
}

TEST_F(SoundDspEffectTest, CreateLeavesEveryParameterAtItsDefault) {
    for (const UnitCase& u : kUnits) {
        SCOPED_TRACE(u.name);
        SoundDspUnit* unit = Create(u.type);
        ASSERT_NE(nullptr, unit);
        int32_t type = 0;
        unit->GetType(&type);
        EXPECT_EQ(u.type, unit->m_description.dspType);
        ASSERT_EQ(u.parameters, unit->m_description.numParameters);
        for (int32_t i = 0; i < u.parameters; ++i) {
            float value = -1.0f;
            char text[32] = {};
            ASSERT_EQ(SOUND_OK, unit->GetParameter(i, &value, text, sizeof(text)));
            float def = unit->m_description.paramDesc[i].defaultValue;
            // Stored scaled (the reverb, the IT echo's percentages) they come back within float steps.
            EXPECT_NEAR(def, value, 1e-4f * std::max(1.0f, std::fabs(def)));
            // The expected text comes from the table where it has one, and otherwise from the
            // default value with two decimals. The SFX reverb differs: its parameters labelled
            // "mB" print as whole numbers, except the one at index 0, which like the others uses
            // plain "%f".
            char expect[32];
            if (u.texts)
                snprintf(expect, sizeof(expect), "%s", DefaultText(u, i).c_str());
            else if (u.type != SOUND_DSP_ID_SFXREVERB)
                snprintf(expect, sizeof(expect), "%.02f", def);
            else if (i > 0 && !strcmp(unit->m_description.paramDesc[i].label, "mB"))
                snprintf(expect, sizeof(expect), "%d", static_cast<int>(def));
            else
                snprintf(expect, sizeof(expect), "%f", def);
            // Only the first 16 characters count, so a longer text is expected back cut at that
            // length.
            expect[16] = 0;
            EXPECT_STREQ(expect, text);
        }
    }
}

TEST_F(SoundDspEffectTest, MaskOffCopiesNullInputWritesNothingOutOfRangeGetLeavesValue) {
    const int32_t channels = 2;
    const uint32_t length = 64;
    std::vector<float> in(length * channels), out(length * channels);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(static_cast<float>(i) * 0.37f);
    for (const UnitCase& u : kUnits) {
        SCOPED_TRACE(u.name);
        SoundDspUnit* unit = Create(u.type);
        ASSERT_NE(nullptr, unit);
        SoundDspState* state = &unit->m_state;
        // The oscillator generates whatever the mask says.
        const bool generator = u.type == SOUND_DSP_ID_OSCILLATOR;
        EXPECT_EQ(0xFFFF, state->channelMask);

        // The marker 7 shows whether anything was written. With a null input the callback must
        // succeed and leave the output alone, and that goes for the oscillator too.
        std::fill(out.begin(), out.end(), 7.0f);
        EXPECT_EQ(SOUND_OK, unit->m_description.read(state, nullptr, out.data(), length, channels, channels));
        for (float v : out)
            ASSERT_EQ(7.0f, v);

        if (!generator) {
            // With no channel selected the unit has to copy its input exactly, which also replaces
            // the marker values from the step before.
            state->channelMask = 0;
            EXPECT_EQ(SOUND_OK, unit->m_description.read(state, in.data(), out.data(), length, channels, channels));
            EXPECT_EQ(in, out);

            // Only channel 1 processed: channel 0 passes through untouched.
            state->channelMask = 0x2;
            EXPECT_EQ(SOUND_OK, unit->m_description.read(state, in.data(), out.data(), length, channels, channels));
            // Frames are interleaved, so f * 2 is channel 0, whose bit is clear in the mask 0x2.
            for (uint32_t f = 0; f < length; ++f)
                ASSERT_EQ(in[f * 2], out[f * 2]);
        }

        // The distortion reports its level for any index; the base refuses the index.
        if (u.type == SOUND_DSP_ID_DISTORTION)
            continue;
        // The value and the text are marked beforehand to show that the getter writes neither. The
        // SFX reverb refuses the index with an error, while the other units report success and
        // still leave both as they were.
        float value = 12.5f;
        char text[32] = "keep";
        EXPECT_EQ(u.type == SOUND_DSP_ID_SFXREVERB ? SOUND_ERR_INVALID_PARAM : SOUND_OK,
                  unit->m_description.getParameter(state, u.parameters, &value, text));
        EXPECT_EQ(12.5f, value);
        EXPECT_STREQ("keep", text);
    }
}

TEST(SoundDspEffect, GuardAlternatesAndTextsFormat) {
    float guard = SOUND_DSP_GUARD;
    // The sign flips from call to call, and the variable holds what the next call will return:
    // after +1e-20 and -1e-20 it is back at +1e-20.
    EXPECT_EQ(1e-20f, SoundDspEffectGuard(&guard));
    EXPECT_EQ(-1e-20f, SoundDspEffectGuard(&guard));
    EXPECT_EQ(1e-20f, guard);
    char text[SOUND_DSP_EFFECT_TEXT];
    SoundDspEffectText(text, 5000.0f);
    EXPECT_STREQ("5000.00", text);
    // The fraction is shown times 100 with one decimal, so 0.25 becomes "25.0", while the plain
    // text keeps two decimals and no scaling.
    SoundDspEffectTextPercent(text, 0.25f);
    EXPECT_STREQ("25.0", text);
    SoundDspEffectTextInt(text, -3);
    EXPECT_STREQ("-3", text);
    EXPECT_EQ(nullptr, SoundDspEffectOwn(nullptr));
}

}  // namespace

}  // namespace SoundDspEffectTest_cpp
