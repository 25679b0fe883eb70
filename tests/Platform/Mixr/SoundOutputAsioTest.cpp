/*
 * Exercises the ASIO output from the registry's list of drivers up to the samples that are played
 * and recorded. The base fixture writes driver keys, registers built-in driver classes and creates
 * a system whose output is then called through its description table. With manualClock set, a test
 * moves the driver one buffer switch at a time with AsioStep and compares the half just filled
 * sample by sample; the last test lets the driver's own thread run instead. The loaded driver, the
 * output that receives switches and the registered classes belong to the whole process, so
 * teardown releases the system first and then resets them.
 */
#include "Platform/Mixr/SoundOutputAsio.h"

#include "Base/Os/OsReg.h"
#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundDspSoundCard.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundSystem.h"
#include "Support/TempHome.h"
#include "SoundOutputScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace SoundOutputAsioTest_cpp {

namespace {

// Widens each char on its own without decoding it, so it is right for ASCII text only; a
// multi-byte character would turn into several wrong units.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Only the first field depends on n: class 1 is {A5100001-1A2B-3C4D-5E6F-0123456789AB}. The 38
// characters and the terminator fit the 48-byte buffer. The letters are upper case, which
// AddDriver makes use of.
std::string ClassText(int32_t n) {
    char text[48];
    snprintf(text, sizeof(text), "{%08X-1A2B-3C4D-5E6F-0123456789AB}", 0xA5100000u + static_cast<uint32_t>(n));
    return text;
}

Guid ClassOf(int32_t n) {
    Guid guid = {};
    const std::u16string text = Wide(ClassText(n));
    // The parser is given the text from the first digit on; the opening brace is skipped and the
    // closing one stays.
    EXPECT_TRUE(GuidFromString(&guid, text.c_str() + 1));
    return guid;
}

class SoundOutputAsioTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The system goes first, while its driver and class are still registered. The three resets
        // then clear state that would otherwise reach the next test through the process.
        Close();
        AsioResetClasses();
        SoundAsioResetLoaded();
        SoundOutputAsioResetReceiver();
    }

    // A driver key: "clsid" names class n, whose server file exists when asked; the
    // class key is written in lower case.
    void AddDriver(const std::string& key, int32_t n, const char* description, bool serverExists = true) {
        HOsRegKey k = OsRegCreateKey(OS_REG_ROOT_MACHINE, Wide("software\\ASIO\\" + key).c_str(), OS_REG_ALL_ACCESS);
        ASSERT_NE(nullptr, k);
        OsRegSetString(k, u"CLSID", Wide(ClassText(n)).c_str());
        // Without a description the value is left out altogether, which is how the list test gets
        // an entry that is named by its key.
        if (description)
            OsRegSetString(k, u"Description", Wide(description).c_str());
        OsRegClose(k);
        // The driver key holds the class in upper case and the class key is made in lower case, so
        // the server file is found only by a lookup that does not depend on case.
        std::string lower = ClassText(n);
        for (char& c : lower)
            c = static_cast<char>(tolower(c));
        HOsRegKey server = OsRegCreateKey(OS_REG_ROOT_MACHINE,
                                          Wide("Software\\Classes\\CLSID\\" + lower + "\\InprocServer32").c_str(),
                                          OS_REG_ALL_ACCESS);
        const std::string file = m_home.Sys("drivers/driver" + std::to_string(n) + ".so");
        // The path is registered in either case, so a missing file is told apart from a missing
        // key. The file's content is no library: an entry is kept because the file exists, not
        // because it could be loaded.
        if (serverExists) {
            std::filesystem::create_directories(m_home.Sys("drivers"));
            std::ofstream(file) << "not a library";
        }
        OsRegSetString(server, u"", Wide(file).c_str());
        OsRegClose(server);
    }
    // A driver key whose class is built in with the configuration.
    void AddBuiltDriver(const std::string& key, int32_t n, const AsioDriverConfig& config) {
        // The description and the driver's own name are the same text, so a driver can be loaded
        // from the list by config.name.
        AddDriver(key, n, config.name.c_str());
        AsioRegisterClass(ClassOf(n), config);
    }

    // Creates the system and selects the output without initialising either. It checks with EXPECT
    // because gtest's ASSERT macros need a function that returns void. A second call would
    // overwrite m_system, so Close has to come between two calls.
    SoundOutputAsio* Output() {
        EXPECT_EQ(SOUND_OK, SoundSystemCreate(&m_system));
        EXPECT_EQ(SOUND_OK, SoundSystemSetOutput(m_system, SOUND_OUTPUT_ASIO));
        m_output = dynamic_cast<SoundOutputAsio*>(m_system->m_output);
        EXPECT_NE(nullptr, m_output);
        return m_output;
    }
    // S and D both go through m_output, so they can be used only between Output and Close.
    SoundOutputState* S() { return SoundOutputCallState(m_output); }
    const SoundOutputDescription& D() { return m_output->m_description; }
    // Both rate and format are read and written: init replaces them with the driver's rate and the
    // mix format, so a test that uses the same variables again passes on the earlier answers.
    SoundResult Init(int32_t driver, int32_t* rate, int32_t* format) {
        return D().init(S(), driver, 0, rate, 2, format, 1024, 4, nullptr);
    }
    // May be called repeatedly: clearing the pointers keeps TearDown from releasing a system that
    // the test has already closed.
    void Close() {
        if (m_system)
            SoundSystemRelease(m_system);
        m_system = nullptr;
        m_output = nullptr;
    }

    CTempHome m_home;
    SoundSystem* m_system = nullptr;
    // Borrowed from m_system, which is why Close clears it without releasing it.
    SoundOutputAsio* m_output = nullptr;
};

TEST_F(SoundOutputAsioTest, WithoutTheDriversKeyThereAreNoDriversAndNoDriverCalls) {
    Output();
    // This count and the caps below start at values that cannot be right answers, so the checks
    // prove that the calls wrote their results.
    int32_t count = -1;
    ASSERT_EQ(SOUND_OK, D().getNumDrivers(S(), &count));
    EXPECT_EQ(0, count);
    uint32_t caps = 7;
    EXPECT_EQ(SOUND_ERR_OUTPUT_NO_DRIVERS, D().getDriverCaps(S(), 0, &caps));
    EXPECT_EQ(0u, caps);
    EXPECT_EQ(SOUND_ERR_OUTPUT_INIT, SoundSystemInit(m_system, 4, SOUND_INIT_NO_STREAM_THREAD, nullptr));
    // Every driver call without a loaded driver.
    int32_t a = 0, b = 0, c = 0, d = 0;
    double rate = 0;
    int64_t position = 0, time = 0;
    AsioChannelInfo info = {};
    AsioBufferInfo buffers[1] = {};
    AsioCallbacks callbacks = {};
    // All ten calls are made while the list is built, before the first result is checked. They
    // rely on no driver having been loaded, because the loaded driver is shared by the whole
    // process.
    for (int32_t result :
         {SoundAsioStart(), SoundAsioStop(), SoundAsioGetChannels(&a, &b), SoundAsioGetBufferSize(&a, &b, &c, &d),
          SoundAsioGetSampleRate(&rate), SoundAsioGetSamplePosition(&position, &time),
          SoundAsioGetChannelInfo(&info), SoundAsioCreateBuffers(buffers, 1, 64, &callbacks),
          SoundAsioDisposeBuffers(), SoundAsioOutputReady()})
        EXPECT_EQ(ASIO_NOT_PRESENT, result);
    SoundAsioDriverInfo record = {};
    // Init fails as well, but it still writes a name into the record, so a caller has text to
    // show.
    EXPECT_EQ(ASIO_NOT_PRESENT, SoundAsioInit(&record));
    EXPECT_STREQ("No ASIO Driver", record.name);
}

// Seven driver keys are written and four stay, in the order of their creation: Missing has no
// server file, NoClass has no class value, and the class of Orphan has no key. The rest checks how
// names are cut and how single drivers are opened and closed.
TEST_F(SoundOutputAsioTest, TheListKeepsSubKeysWhoseServerFileExistsNamedByTheirDescription) {
    const std::string forty = "Forty Character Driver Name Of A Big Box";  // 40
    // The rows below count on this length: 41 is the smallest capacity that holds the name and its
    // terminator, and 40 is already too small.
    ASSERT_EQ(40u, forty.size());
    AddDriver("First", 1, "Alpha Box");
    AddDriver("Missing", 2, "Gone", false);
    AddDriver("Bare Key", 3, nullptr);
    AddDriver("Long", 4, forty.c_str());
    AddDriver("Longer", 5, std::string(200, 'x').c_str());
    // A driver key without a class value, and one whose class has no key.
    OsRegClose(OsRegCreateKey(OS_REG_ROOT_MACHINE, u"software\\asio\\NoClass", OS_REG_ALL_ACCESS));
    HOsRegKey orphan = OsRegCreateKey(OS_REG_ROOT_MACHINE, u"software\\asio\\Orphan", OS_REG_ALL_ACCESS);
    OsRegSetString(orphan, u"clsid", Wide(ClassText(9)).c_str());
    OsRegClose(orphan);

    SoundAsioList* list = SoundAsioListCreate();
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(4, list->count);
    EXPECT_EQ(-1, list->loaded);
    const char* names[] = {"Alpha Box", "Bare Key", forty.c_str()};
    const int32_t classes[] = {1, 3, 4, 5};
    int32_t i = 0;
    for (SoundAsioEntry* e = list->first; e; e = e->next, ++i) {
        EXPECT_EQ(i, e->index);
        const Guid want = ClassOf(classes[i]);
        EXPECT_EQ(0, memcmp(&want, &e->classId, sizeof(Guid))) << i;
        // The names array has three entries. The fourth driver's 200 characters are checked apart,
        // because they are cut to 127 plus the terminator.
        if (i < 3)
            EXPECT_STREQ(names[i], e->name) << i;
        else
            EXPECT_EQ(std::string(127, 'x'), e->name);  // cut to the field
    }
    // Names: cut with "..." at capacity 32, whole when shorter, nothing below 4.
    struct Row {
        int32_t index;
        int32_t capacity;
        std::string expected;
    };
    // A name that does not fit keeps capacity - 4 characters, then three dots and the terminator.
    // Capacity 32 keeps 28 characters; "Alpha Box" needs 10, so capacity 9 gives "Alpha...".
    // Capacity 4 has room for the dots alone and 3 gives an empty string.
    for (const Row& row : {Row{2, 32, forty.substr(0, 28) + "..."}, Row{2, 41, forty}, Row{2, 40, forty.substr(0, 36) + "..."},
                           Row{0, 10, "Alpha Box"}, Row{0, 9, "Alpha..."}, Row{0, 4, "..."}, Row{0, 3, ""}}) {
        char name[64];
        // Filled with a letter so that a missing terminator or an untouched buffer cannot look
        // like the expected text.
        memset(name, 'z', sizeof(name));
        ASSERT_EQ(ASIO_OK, SoundAsioListGetDriverName(list, row.index, name, row.capacity));
        EXPECT_EQ(row.expected, std::string(name)) << row.index << " " << row.capacity;
    }
    char name[32];
    EXPECT_EQ(SOUND_ASIO_ERR_NO_DRIVER, SoundAsioListGetDriverName(list, 4, name, 32));
    EXPECT_EQ(SOUND_ASIO_ERR_NULL, SoundAsioListGetDriverName(list, 0, nullptr, 32));
    EXPECT_EQ(SOUND_ASIO_ERR_NULL, SoundAsioListGetDriverName(nullptr, 0, name, 32));
    // Only built-in classes open, once.
    AsioRegisterClass(ClassOf(1), AsioDriverConfig{});
    CAsioDriver* driver = nullptr;
    // Index 1 is class 3, which has a server file but was never registered: being in the list does
    // not mean that a driver can be opened.
    EXPECT_EQ(ASIO_CLASS_NOT_REGISTERED, SoundAsioListOpenDriver(list, 1, &driver));
    EXPECT_EQ(nullptr, driver);
    EXPECT_EQ(ASIO_OK, SoundAsioListOpenDriver(list, 0, &driver));
    EXPECT_NE(nullptr, driver);
    EXPECT_EQ(SOUND_ASIO_ERR_ALREADY_OPEN, SoundAsioListOpenDriver(list, 0, &driver));
    EXPECT_EQ(SOUND_ASIO_ERR_NO_DRIVER, SoundAsioListOpenDriver(list, 7, &driver));
    EXPECT_EQ(SOUND_ASIO_ERR_NULL, SoundAsioListOpenDriver(list, 0, nullptr));
    EXPECT_EQ(ASIO_OK, SoundAsioListCloseDriver(list, 0));
    EXPECT_EQ(SOUND_ASIO_ERR_NO_DRIVER, SoundAsioListCloseDriver(list, 9));
    // Opens again after the close, and is left open on purpose so that destroying the list has a
    // driver to release.
    EXPECT_EQ(ASIO_OK, SoundAsioListOpenDriver(list, 0, &driver));
    SoundAsioListDestroy(list);  // releases the opened driver
}

// The list holds Good at index 0, Unbuilt at 1 and Refusing at 2. The first part loads drivers
// through the list and the shared driver calls, the second goes through the output's init.
TEST_F(SoundOutputAsioTest, LoadingByNameFallsBackToThePreviousDriverAndInitFillsTheRecord) {
    AsioDriverConfig good;
    good.name = "Good Box";
    good.version = 7;
    AddBuiltDriver("Good", 1, good);
    AddDriver("Unbuilt", 2, "Unbuilt Box");
    AsioDriverConfig refusing;
    refusing.name = "Refusing Box";
    refusing.failCall = AsioCall::INIT;
    refusing.errorMessage = "No hardware";
    AddBuiltDriver("Refusing", 3, refusing);
    SoundAsioList* list = SoundAsioListCreate();
    ASSERT_EQ(3, list->count);
    char current[32] = "x";
    // With nothing loaded the call returns false and also empties the buffer, which held "x".
    EXPECT_FALSE(SoundAsioListGetCurrentName(list, current));
    EXPECT_STREQ("", current);
    EXPECT_FALSE(SoundAsioListLoadDriver(list, "Nobody"));
    ASSERT_TRUE(SoundAsioListLoadDriver(list, "Good Box"));
    CAsioDriver* first = SoundAsioLoadedDriver();
    ASSERT_NE(nullptr, first);
    // A class that is not built in: the previous driver comes back (a new object).
    EXPECT_FALSE(SoundAsioListLoadDriver(list, "Unbuilt Box"));
    // The load answered false, yet name, driver pointer and list index all show Good Box again. A
    // caller must therefore not read a false result as "no driver is loaded".
    ASSERT_TRUE(SoundAsioListGetCurrentName(list, current));
    EXPECT_STREQ("Good Box", current);
    EXPECT_NE(nullptr, SoundAsioLoadedDriver());
    EXPECT_EQ(0, list->loaded);

    SoundAsioDriverInfo info = {};
    ASSERT_EQ(ASIO_OK, SoundAsioInit(&info));
    EXPECT_STREQ("Good Box", info.name);
    EXPECT_STREQ("No ASIO Driver Error", info.errorMessage);
    EXPECT_EQ(7, info.driverVersion);
    // A driver that refuses init: its message, and it is forgotten.
    ASSERT_TRUE(SoundAsioListLoadDriver(list, "Refusing Box"));
    info = {};
    // The driver was loaded and refused only at init, so its own message is kept while the name is
    // replaced by the text for no driver.
    EXPECT_EQ(ASIO_NOT_PRESENT, SoundAsioInit(&info));
    EXPECT_STREQ("No ASIO Driver", info.name);
    EXPECT_STREQ("No hardware", info.errorMessage);
    // After the refusal the process has no loaded driver, so Start below answers just as it does
    // when none was ever loaded.
    EXPECT_EQ(nullptr, SoundAsioLoadedDriver());
    EXPECT_EQ(ASIO_NOT_PRESENT, SoundAsioStart());
    SoundAsioListDestroy(list);

    // Through the output: the refusing driver and the unbuilt one fail init.
    for (int32_t index : {1, 2}) {
        // A new system for each index: 1 fails because its class cannot be opened, 2 because the
        // driver refuses init. Both come out as the same result.
        Output();
        int32_t rate = 0, format = 0;
        EXPECT_EQ(SOUND_ERR_OUTPUT_INIT, Init(index, &rate, &format)) << index;
        Close();
    }
}

// Selector 1 asks whether the selector passed as the value is supported; the rows further down
// send the selectors themselves.
TEST_F(SoundOutputAsioTest, TheMessageHandlerAnswersWhatItSupports) {
    for (int32_t value = 0; value < 12; ++value) {
        const bool supported = value == 2 || value == 3 || (value >= 5 && value <= 9);
        EXPECT_EQ(supported ? 1 : 0, SoundOutputAsioMessage(1, value, nullptr, nullptr)) << value;
    }
    struct Row {
        int32_t selector;
        int32_t answer;
    };
    // Being supported and answering nonzero are different things: 8 and 9 are reported as
    // supported above and still answer 0 here, the same as the unsupported 0, 4 and 10.
    for (const Row& row : {Row{2, 2}, Row{3, 1}, Row{4, 0}, Row{5, 1}, Row{6, 1}, Row{7, 1}, Row{8, 0}, Row{9, 0},
                           Row{0, 0}, Row{10, 0}})
        EXPECT_EQ(row.answer, SoundOutputAsioMessage(row.selector, 0, nullptr, nullptr)) << row.selector;
}

// One driver goes through a complete init and close, then its class is registered again with one
// failure at a time. Each section needs its own Output and Close, because init loads the driver
// for the whole process.
TEST_F(SoundOutputAsioTest, InitTakesTheDriversRateAndBuffersAndNamesItsOutputs) {
    AsioDriverConfig config;
    // The fraction shows that the rate is cut and not rounded: 48000.9 comes back as 48000, and
    // the 44100 asked for below is not used.
    config.rate = 48000.9;
    config.bufferPreferred = 512;
    config.inputTypes = {ASIO_ST_INT16_LSB};
    config.outputTypes = {ASIO_ST_INT24_LSB, ASIO_ST_FLOAT32_LSB, ASIO_ST_INT32_LSB};
    config.outputNames = {"Main L", "Main R", "Aux"};
    config.manualClock = true;
    AddBuiltDriver("Box", 1, config);
    Output();
    int32_t rate = 44100, format = SOUND_FORMAT_PCM16;
    ASSERT_EQ(SOUND_OK, Init(-1, &rate, &format));
    EXPECT_EQ(48000, rate);
    EXPECT_EQ(SOUND_FORMAT_PCMFLOAT, format);
    EXPECT_EQ(1, m_output->m_inputCount);
    EXPECT_EQ(3, m_output->m_outputCount);
    EXPECT_EQ(512, m_output->m_bufferPreferred);
    EXPECT_EQ(64, m_output->m_bufferMin);
    EXPECT_EQ(4096, m_output->m_bufferMax);
    EXPECT_EQ(-1, m_output->m_bufferGranularity);
    EXPECT_TRUE(m_output->m_outputReadySupported);
    EXPECT_EQ(m_output, SoundOutputAsioReceiver());
    // Pairs of isInput and channel. The inputs come first and channel numbers start again at 0 for
    // the outputs, so with one input, output k is at index 1 + k.
    const int32_t expected[4][2] = {{1, 0}, {0, 0}, {0, 1}, {0, 2}};
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(expected[k][0], m_output->m_bufferInfos[k].isInput) << k;
        EXPECT_EQ(expected[k][1], m_output->m_bufferInfos[k].channel) << k;
        EXPECT_NE(nullptr, m_output->m_bufferInfos[k].buffers[0]);
        EXPECT_EQ(expected[k][1], m_output->m_channelInfos[k].channel) << k;
        EXPECT_EQ(1, m_output->m_channelInfos[k].isActive) << k;
    }
    EXPECT_EQ(ASIO_ST_FLOAT32_LSB, m_output->m_channelInfos[2].type);
    ASSERT_EQ(3, m_system->m_outputChannelNameCount);
    EXPECT_STREQ("Main L", m_system->m_outputChannelNames[0]);
    EXPECT_STREQ("Aux", m_system->m_outputChannelNames[2]);
    void* handle = nullptr;
    ASSERT_EQ(SOUND_OK, D().getHandle(S(), &handle));
    EXPECT_EQ(m_output->m_driverList, handle);
    EXPECT_STREQ("No ASIO Driver Error", m_output->m_driverInfo.errorMessage);
    // Closed through the description while the system still exists, so the checks can see that the
    // names, the driver and the receiver are given up by close itself.
    EXPECT_EQ(SOUND_OK, D().close(S()));
    EXPECT_EQ(nullptr, m_system->m_outputChannelNames);
    EXPECT_EQ(0, m_system->m_outputChannelNameCount);
    EXPECT_EQ(nullptr, SoundAsioLoadedDriver());
    EXPECT_EQ(nullptr, SoundOutputAsioReceiver());
    Close();

    // A channel query that fails ends the names, not the init.
    config.failChannelInfoFrom = 2;
    // Registering the class again replaces its configuration; the driver key written at the top
    // still leads to it.
    AsioRegisterClass(ClassOf(1), config);
    Output();
    ASSERT_EQ(SOUND_OK, Init(0, &rate, &format));
    // Entry 0 is the input and entry 1 is "Main L". The failure starts at entry 2, so one name is
    // left and the later records stay zero.
    EXPECT_EQ(1, m_system->m_outputChannelNameCount);
    EXPECT_EQ(0, m_output->m_channelInfos[2].type);
    Close();
    // Refused buffers: 56, the three arrays freed.
    config.failChannelInfoFrom = -1;
    // The config carries over from section to section, so the channel failure was switched off
    // just above; otherwise two failures would act at once.
    config.failCall = AsioCall::CREATE_BUFFERS;
    AsioRegisterClass(ClassOf(1), config);
    Output();
    EXPECT_EQ(SOUND_ERR_OUTPUT_ALLOCATED, Init(0, &rate, &format));
    EXPECT_EQ(nullptr, m_output->m_bufferInfos);
    EXPECT_EQ(nullptr, m_output->m_channelInfos);
    EXPECT_EQ(nullptr, m_output->m_mixBuffer);
    Close();
    // Other refusals.
    for (AsioCall call : {AsioCall::BUFFER_SIZE, AsioCall::SAMPLE_RATE, AsioCall::CHANNELS}) {
        config.failCall = call;
        AsioRegisterClass(ClassOf(1), config);
        Output();
        EXPECT_EQ(SOUND_ERR_OUTPUT_INIT, Init(0, &rate, &format)) << static_cast<int>(call);
        Close();
    }
    // Start and stop refused by the driver.
    for (AsioCall call : {AsioCall::START, AsioCall::STOP}) {
        config.failCall = call;
        AsioRegisterClass(ClassOf(1), config);
        Output();
        ASSERT_EQ(SOUND_OK, Init(0, &rate, &format));
        // Only the call that the driver refuses is made, so stop is tried here on an output that
        // was never started.
        EXPECT_EQ(SOUND_ERR_OUTPUT_DRIVER_CALL, call == AsioCall::START ? D().start(S()) : D().stop(S()));
        Close();
    }
}

// A system of 8 output channels on a driver with one output of each path; a mono tone
// spread over every speaker at a different level.
class SoundOutputAsioSwitchTest : public SoundOutputAsioTest {
protected:
    // Rate and speaker mode have to be set before the system's init, which takes them over. 7.1
    // gives the eight mix channels that the map and the levels below are written for.
    void Start(const AsioDriverConfig& config) {
        AddBuiltDriver("Box", 1, config);
        Output();
        m_system->m_outputRate = 44100;
        ASSERT_EQ(SOUND_OK, SoundSystemSetSpeakerMode(m_system, SOUND_SPEAKERMODE_7POINT1));
        ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, 4, SOUND_INIT_NO_STREAM_THREAD, nullptr));
        SoundCodecWaveFormat format = {};
        format.format = SOUND_FORMAT_PCM16;
        format.channels = 1;
        format.lengthPcm = 44100;
        SoundSample* sample = nullptr;
        ASSERT_EQ(SOUND_OK, SoundOutputSoftwareCreateSample(m_system->m_softwareOutput, 0, &format, &sample));
        m_tone = static_cast<SoundSampleSoftware*>(sample);
        auto* pcm = reinterpret_cast<int16_t*>(m_tone->m_data);
        // One period is 90 frames, which is 490 Hz at 44100, with a peak of 30000. Frame 0 is
        // exactly zero, so tests that need sound look at a later frame.
        for (uint32_t f = 0; f < 44100; ++f)
            pcm[f] = static_cast<int16_t>(std::lround(30000.0 * std::sin(f * 2.0 * 3.14159265358979 / 90.0)));
        // The sample was made by the software output directly, so its system, mode and frequency
        // are filled in by hand before it is played.
        sample->m_system = m_system;
        sample->m_mode = SOUND_MODE_SOFTWARE | SOUND_MODE_LOOP_OFF;
        sample->m_defaultFrequency = 44100.0f;
        uint32_t handle = 0;
        ASSERT_EQ(SOUND_OK, SoundSystemPlaySound(m_system, -1, m_tone, false, &handle));
        SoundChannel* channel = nullptr;
        ASSERT_EQ(SOUND_OK, SoundChannelFromHandle(handle, &channel));
        // Eight different levels, so that two swapped channels cannot give the same data.
        const float levels[8] = {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f};
        ASSERT_EQ(SOUND_OK, channel->SetSpeakerMix(levels, true));
        ASSERT_EQ(SOUND_OK, SoundSystemUpdate(m_system));
    }
    void TearDown() override {
        // The system goes before the tone, because a channel may still be playing the sample. The
        // base teardown closes again, which then does nothing.
        Close();
        if (m_tone)
            SOUND_DELETE(m_tone);
        SoundOutputAsioTest::TearDown();
    }

    // Owned by the test and not by the system. It stays null when Start fails before the sample is
    // made.
    SoundSampleSoftware* m_tone = nullptr;
};

TEST_F(SoundOutputAsioSwitchTest, EachOutputHalfHoldsItsMappedMixChannelInItsSampleType) {
    AsioDriverConfig config;
    config.bufferPreferred = 256;
    config.inputTypes = {};
    // Outputs 0..7 play map entries 0..7; output 8 is past the system's channels.
    config.outputTypes = {ASIO_ST_INT16_LSB,   ASIO_ST_INT24_LSB,   ASIO_ST_INT32_LSB,   ASIO_ST_FLOAT32_LSB,
                          ASIO_ST_FLOAT64_LSB, ASIO_ST_INT32_LSB24, ASIO_ST_INT24_LSB,   ASIO_ST_INT16_MSB,
                          ASIO_ST_INT16_LSB};
    config.manualClock = true;
    config.outputReady = false;
    Start(config);
    ASSERT_EQ(8, m_system->m_outputChannels);
    // Output k plays mix channel map[k]. Outputs 0 and 1 are swapped, and 8 is past the last
    // channel, 7, which makes output 6 silent.
    const int32_t map[8] = {1, 0, 2, 3, 4, 5, 8, 7};  // 6 unmapped
    memcpy(m_system->m_asioChannelMap, map, sizeof(map));
    const AsioBufferInfo* infos = m_output->m_bufferInfos;
    const uint32_t n = 256;
    for (int32_t half : {0, 1}) {
        SCOPED_TRACE(half);
        // A pattern that is neither silence nor likely sound, so a half that was set to zero can
        // be told from one that was not written.
        for (int32_t k = 0; k < 9; ++k)
            memset(infos[k].buffers[half], 0xAB, n * AsioSampleBytes(config.outputTypes[static_cast<size_t>(k)]));
        ASSERT_EQ(1, AsioStep());
        const float* mix = m_output->m_mixBuffer;
        // The mix is interleaved with eight channels a frame: output 0 at frame 10 reads mix[10 *
        // 8 + 1], element 81.
        auto source = [&](int32_t k, uint32_t i) { return mix[i * 8 + static_cast<uint32_t>(map[k])]; };
        // These two checks give the comparisons their worth: the mix has to hold sound, and the
        // swapped channels have to differ.
        ASSERT_NE(0.0f, source(0, 10));
        ASSERT_NE(source(0, 10), source(1, 10));
        // The integer and float paths convert as the sound-card unit does.
        struct Path {
            int32_t k;
            int32_t format;
            uint32_t bytes;
        };
        for (const Path& p : {Path{0, SOUND_FORMAT_PCM16, 2}, Path{1, SOUND_FORMAT_PCM24, 3},
                              Path{2, SOUND_FORMAT_PCM32, 4}, Path{3, SOUND_FORMAT_PCMFLOAT, 4},
                              Path{7, SOUND_FORMAT_PCM16, 2}}) {
            std::vector<uint8_t> want(n * p.bytes);
            for (uint32_t i = 0; i < n; ++i) {
                const float v = source(p.k, i);
                // Converts one sample at a time with the engine's own converter, so the comparison
                // is byte for byte, rounding and clipping included.
                ASSERT_EQ(SOUND_OK, SoundConvertFormat(&want[i * p.bytes], &v, p.format, SOUND_FORMAT_PCMFLOAT, 1, 1,
                                                       1, 1.0f));
            }
            EXPECT_EQ(0, memcmp(want.data(), infos[p.k].buffers[half], want.size())) << p.k;
        }
        // Each float has an exact double, so equality can be asked for without a tolerance.
        const auto* doubles = static_cast<const double*>(infos[4].buffers[half]);
        for (uint32_t i : {0u, 1u, 100u, n - 1})
            EXPECT_EQ(static_cast<double>(source(4, i)), doubles[i]) << i;
        // A 32-bit container of 24 bits, and the unmapped 24-bit channel: zeros of their width.
        for (auto [k, bytes] : {std::pair<int32_t, uint32_t>{5, 4}, {6, 3}}) {
            const auto* b = static_cast<const uint8_t*>(infos[k].buffers[half]);
            EXPECT_TRUE(std::all_of(b, b + n * bytes, [](uint8_t v) { return v == 0; })) << k;
        }
        // The ninth output has no system channel behind it, and the switch leaves its buffer alone
        // instead of clearing it.
        const auto* past = static_cast<const uint8_t*>(infos[8].buffers[half]);
        EXPECT_TRUE(std::all_of(past, past + n * 2, [](uint8_t v) { return v == 0xAB; }));
    }
    // This driver was configured to refuse the output-ready call, so the count has to stay at zero
    // over both switches.
    EXPECT_EQ(0u, AsioOutputReadyCalls());
}

TEST_F(SoundOutputAsioSwitchTest, OutputReadyFollowsEverySwitchOfADriverThatTakesIt) {
    AsioDriverConfig config;
    config.bufferPreferred = 128;
    config.manualClock = true;
    Start(config);
    const uint64_t probe = AsioOutputReadyCalls();  // init asks once
    EXPECT_EQ(1u, probe);
    // Three steps and one direct call make four output-ready calls after the one from init. The
    // driver counts only three switches, because the direct call goes past it.
    for (int i = 0; i < 3; ++i)
        AsioStep();
    SoundOutputAsioBufferSwitch(0, 0);  // called the way a driver without time information does
    EXPECT_EQ(probe + 4, AsioOutputReadyCalls());
    EXPECT_EQ(3u, AsioSwitches());
}

// The script played switch by switch with a preferred buffer of one DSP block: the
// driver's halves hold channel by channel what the WAV writer writes.
TEST_F(SoundOutputAsioTest, SwitchesGiveTheWavWritersDataForTheSameScript) {
    const std::vector<int16_t> expected = SoundScriptReference();
    // Makes sure that the reference is loud somewhere; otherwise two silent results would pass as
    // equal.
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](int16_t v) { return v > 8000; }));

    AsioDriverConfig config;
    // With a preferred buffer of one block, each step mixes one block, which keeps the driver in
    // line with the script's block numbers.
    config.bufferPreferred = static_cast<int32_t>(SOUND_SCRIPT_BLOCK);
    config.manualClock = true;
    AddBuiltDriver("Box", 1, config);
    std::vector<int16_t> played;
    {
        CSoundScript script(SOUND_OUTPUT_ASIO);
        auto* output = dynamic_cast<SoundOutputAsio*>(script.m_system->m_output);
        ASSERT_NE(nullptr, output);
        EXPECT_EQ(SOUND_FORMAT_PCMFLOAT, script.m_system->m_outputFormat);
        for (int32_t block = 0; block < SOUND_SCRIPT_LENGTH; ++block) {
            // The order matters: the script's changes for this block, then the update that passes
            // them on, then the switch that mixes them.
            script.Before(block);
            SoundSystemUpdate(script.m_system);
            ASSERT_EQ(1, AsioStep());
            // Entries 2 and 3 are the first two outputs, because the default driver's two inputs
            // come first. The driver starts with half 0 and alternates, so the block's parity
            // names the half just written.
            const auto* left = static_cast<const int16_t*>(output->m_bufferInfos[2].buffers[block % 2]);
            const auto* right = static_cast<const int16_t*>(output->m_bufferInfos[3].buffers[block % 2]);
            for (uint32_t i = 0; i < SOUND_SCRIPT_BLOCK; ++i) {
                played.push_back(left[i]);
                played.push_back(right[i]);
            }
        }
    }
    ASSERT_EQ(size_t{SOUND_SCRIPT_BLOCK} * 2 * SOUND_SCRIPT_LENGTH, played.size());
    EXPECT_EQ(0, memcmp(expected.data(), played.data(), played.size() * 2));
}

// A record target: a sound with the given channels.
struct Target {
    // Uses EXPECT because gtest's ASSERT macros cannot be used in a constructor.
    Target(SoundSystem* s, int32_t channels) {
        SoundCodecWaveFormat format = {};
        format.format = SOUND_FORMAT_PCMFLOAT;
        format.channels = channels;
        format.lengthPcm = 4096;
        SoundSample* made = nullptr;
        EXPECT_EQ(SOUND_OK, SoundOutputSoftwareCreateSample(s->m_softwareOutput, 0, &format, &made));
        sample = made;
        sample->m_channels = channels;
    }
    // Declared after the owner of the system, a Target is destroyed before it.
    ~Target() { SOUND_DELETE(sample); }
    SoundSample* sample = nullptr;
};

// The ring holds two buffers of 256 frames with three floats each, 512 * 12 bytes. The test runs
// once looping and once not, on the same driver, whose source position keeps counting from one run
// to the next.
TEST_F(SoundOutputAsioTest, RecordingFillsAFloatRingOfTwoBuffersThatWrapsOnlyWhenLooping) {
    AsioDriverConfig config;
    config.bufferPreferred = 256;
    // Input 3 is past the target's three channels.
    config.inputTypes = {ASIO_ST_FLOAT64_LSB, ASIO_ST_INT32_LSB24, ASIO_ST_INT16_LSB, ASIO_ST_INT16_LSB};
    config.manualClock = true;
    AddBuiltDriver("Box", 1, config);
    Output();
    m_system->m_outputRate = 44100;
    ASSERT_EQ(SOUND_OK, SoundSystemInit(m_system, 4, SOUND_INIT_NO_STREAM_THREAD, nullptr));
    int32_t count = 0;
    ASSERT_EQ(SOUND_OK, D().recordGetNumDrivers(S(), &count));
    EXPECT_EQ(1, count);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().recordGetNumDrivers(S(), nullptr));
    char name[32] = {};
    ASSERT_EQ(SOUND_OK, D().recordGetDriverInfo(S(), 0, name, 32, nullptr));
    EXPECT_STREQ("Paced ASIO", name);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().recordGetDriverInfo(S(), 1, name, 32, nullptr));
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    // No recording has started yet, so there is no ring to lock.
    EXPECT_EQ(SOUND_ERR_INTERNAL, D().recordLock(S(), 0, 16, &p1, &p2, &l1, &l2));
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().recordStart(S(), 0, nullptr, 1));

    Target target(m_system, 3);
    for (const bool loop : {true, false}) {
        SCOPED_TRACE(loop);
        // The first run takes four switches of 256 samples, so the second begins at source sample
        // 1024.
        const uint64_t base = loop ? 0 : 1024;  // the driver's position at the start
        ASSERT_EQ(SOUND_OK, D().recordStart(S(), 0, target.sample, loop ? 1 : 0));
        EXPECT_EQ(512u, m_output->m_recordLength);
        EXPECT_EQ(SOUND_FORMAT_PCMFLOAT, m_output->m_recordFormat);
        // This switch moves the source on by 256 samples but stores nothing, so recorded data
        // starts at base + 256.
        AsioStep();  // not recording yet
        uint32_t position = 9;
        ASSERT_EQ(SOUND_OK, D().recordGetPosition(S(), &position));
        EXPECT_EQ(0u, position);
        // Set by the test itself, because it calls the output directly; recordStart alone prepares
        // the ring and leaves the flag off.
        m_output->m_recording = true;
        // Switches 1..3 carry source samples 256..1023 (switch 0 went by unrecorded).
        for (int i = 0; i < 3; ++i)
            AsioStep();
        ASSERT_EQ(SOUND_OK, D().recordGetPosition(S(), &position));
        // Three switches bring 768 frames. Looping wraps them to 256; otherwise the ring is full
        // at 512 after two switches, the flag goes off and the third switch is not stored.
        EXPECT_EQ(loop ? 256u : 512u, position);
        EXPECT_EQ(loop, m_output->m_recording.load());
        ASSERT_EQ(SOUND_OK, D().recordLock(S(), 0, 512 * 12, &p1, &p2, &l1, &l2));
        EXPECT_EQ(512u * 12, l1);
        const auto* ring = static_cast<const float*>(p1);
        // Frame f holds the newest switch that landed there.
        for (uint32_t f : {0u, 1u, 255u, 256u, 511u}) {
            // In the looping run the third recorded switch lies over the first, so frames 0 to 255
            // hold samples 768 on and the rest 512 on. Without looping, frame f holds sample 256 +
            // f throughout.
            const uint64_t sample = base + (loop && f < 256 ? 768 + f : 256 + f);
            EXPECT_EQ(static_cast<float>(AsioSourceSample(0, sample)), ring[f * 3]) << f;
            // Input 1 delivers the 24-in-32-bit type, which is stored as zeros.
            EXPECT_EQ(0.0f, ring[f * 3 + 1]) << f;
            EXPECT_EQ(static_cast<float>(AsioSourceSample(2, sample)), ring[f * 3 + 2]) << f;
        }
        ASSERT_NE(0.0f, ring[3 * 3 + 2]);
        // Locks that wrap and that start past the ring.
        ASSERT_EQ(SOUND_OK, D().recordLock(S(), 512 * 12 - 8, 20, &p1, &p2, &l1, &l2));
        // The lock starts 8 bytes before the end and asks for 20, so the other 12 come from the
        // start of the ring.
        EXPECT_EQ(8u, l1);
        EXPECT_EQ(12u, l2);
        EXPECT_EQ(ring, p2);
        EXPECT_EQ(SOUND_ERR_INVALID_PARAM, D().recordLock(S(), 512 * 12, 4, &p1, &p2, &l1, &l2));
        EXPECT_EQ(nullptr, p1);
        EXPECT_EQ(nullptr, p2);
        EXPECT_EQ(0u, l1 + l2);
        if (!loop) {
            // Asked to record again after the ring ran out: it starts over at 0.
            m_output->m_recording = true;
            AsioStep();
            ASSERT_EQ(SOUND_OK, D().recordGetPosition(S(), &position));
            EXPECT_EQ(256u, position);
            // Four switches have gone by in this run, so the fifth brings sample base + 1024, and
            // it lands in frame 0.
            EXPECT_EQ(static_cast<float>(AsioSourceSample(0, base + 1024)), ring[0]);
        }
        EXPECT_EQ(SOUND_OK, D().recordStop(S()));
        // Cleared by hand, as it was set, so that the next run's first switch goes unrecorded
        // again.
        m_output->m_recording = false;
    }
}

// The driver's own thread switches at its pace while the test starts recording and the
// system closes; three times over, nothing is left behind.
TEST_F(SoundOutputAsioTest, TheDriversThreadDrivesTheMixAndCyclesLeakNothing) {
    AsioDriverConfig config;
    config.bufferPreferred = 256;
    AddBuiltDriver("Box", 1, config);
    int64_t before = 0;
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        {
            CSoundScript script(SOUND_OUTPUT_ASIO);
            auto* output = dynamic_cast<SoundOutputAsio*>(script.m_system->m_output);
            ASSERT_NE(nullptr, output);
            script.Before(0);
            const uint64_t start = AsioSwitches();
            // Two more switches show that the driver's thread is running before recording is set
            // up alongside it.
            while (AsioSwitches() < start + 2)
                std::this_thread::yield();
            Target target(script.m_system, 2);
            // The flag goes up before the ring is made, so a switch of the running thread may fall
            // between these two lines.
            output->m_recording = true;
            ASSERT_EQ(SOUND_OK, output->m_description.recordStart(SoundOutputCallState(output), 0, target.sample, 1));
            uint32_t position = 0;
            // The looping position alternates between 0 and 256, so this polls until it catches a
            // nonzero value that only the driver's thread can produce.
            while (position == 0)
                output->m_description.recordGetPosition(SoundOutputCallState(output), &position);
            EXPECT_EQ(SOUND_OK, SoundSystemUpdate(script.m_system));
            // Closes while the target still exists, so a late switch cannot write into a deleted
            // sample.
            EXPECT_EQ(SOUND_OK, SoundSystemClose(script.m_system, true));
        }
        EXPECT_EQ(nullptr, SoundOutputAsioReceiver());
        EXPECT_EQ(nullptr, SoundAsioLoadedDriver());
        // The first cycle may leave engine-wide state made on first use.
        if (cycle == 0)
            before = SoundPoolGetCurrent();
        else
            EXPECT_EQ(before, SoundPoolGetCurrent());
    }
}

}  // namespace

}  // namespace SoundOutputAsioTest_cpp
