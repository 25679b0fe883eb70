// System information record and the locale mappings.
#include "Base/Os/OsSysInfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

namespace OsSysInfoTest_cpp {

namespace {

TEST(OsSysInfo, RecordDescribesThisMachineAndTheReportedDevices) {
    OsSystemInfo info;
    // Filling the record with 0xAB first means that a zero found later was written by the call and
    // not left over. The device fields are zero only while no test has reported a device.
    memset(&info, 0xAB, sizeof(info));
    OsGetSystemInfo(&info);
    EXPECT_EQ(info.version, 3);
    EXPECT_EQ(info.size, 180);
    EXPECT_GE(info.processors, 1);
    EXPECT_GT(info.memoryMb, 0u);
    EXPECT_GT(info.osMajor, 0);
    EXPECT_EQ(info.directXLevel, 0u);
    EXPECT_EQ(info.zero, 0);
    // The clock speed is expected only where the processor has a time stamp counter.
    if (info.features & OS_CPU_FEATURE_TSC) {
        EXPECT_GT(info.speedMhz, 0);
    }
    // Nothing reported yet: the device fields are zero.
    EXPECT_EQ(info.soundNumbers, 0u);
    EXPECT_EQ(info.adapterDescription[0], 0);
    EXPECT_EQ(info.videoMemoryMb, 0u);

    OsSetSoundInfo("OpenAL Soft", "null", 1, 2, 3);
    OsVideoInfo video = {0x10DE, 0x1234, 512, "Test adapter", "rev 1"};
    OsSetVideoInfo(&video);
    OsGetSystemInfo(&info);
    EXPECT_STREQ(info.soundName, "OpenAL Soft");
    EXPECT_STREQ(info.soundText, "null");
    // The three numbers share one word: the third in the lowest bits, the first from bit 4 and the
    // second from bit 16. For 1, 2, 3 that is 0x20013.
    EXPECT_EQ(info.soundNumbers, 3u | 1u << 4 | 2u << 16);
    EXPECT_EQ(info.adapterFirstId, 0x10DEu);
    EXPECT_EQ(info.adapterSecondId, 0x1234u);
    EXPECT_EQ(info.videoMemoryMb, 512u);
    EXPECT_STREQ(info.adapterDescription, "Test adapter");
    EXPECT_STREQ(info.adapterSecondText, "rev 1");
    // The reported devices outlast the test, so they are cleared again for whatever runs next.
    OsSetSoundInfo(nullptr, nullptr, 0, 0, 0);
    OsVideoInfo none = {};
    OsSetVideoInfo(&none);
}

TEST(OsSysInfo, FeatureBitsAndSpeed) {
    // The arguments are the processor's feature words, then the extended word and the maker's
    // name. SSE3 comes from the second word, where it is bit 0.
    EXPECT_EQ(OsCpuFeatures(1u << 4 | 1u << 15 | 1u << 23 | 1u << 25 | 1u << 26, 1, 0, "GenuineIntel"),
              OS_CPU_FEATURE_TSC | OS_CPU_FEATURE_CMOV | OS_CPU_FEATURE_MMX | OS_CPU_FEATURE_SSE |
                  OS_CPU_FEATURE_SSE2 | OS_CPU_FEATURE_SSE3);
    EXPECT_EQ(OsCpuFeatures(1u << 28 | 1u << 18, 1u << 7, 1u << 31, "AuthenticAMD"),
              OS_CPU_FEATURE_HT | OS_CPU_FEATURE_PSN | OS_CPU_FEATURE_ECX7 | OS_CPU_FEATURE_3DNOW);
    EXPECT_EQ(OsCpuFeatures(0, 0, 1u << 31, "GenuineIntel"), 0);  // 3DNow! only on AMD
    // 300000000 counts in 100 ms are 3000000 in each millisecond, or 3000 MHz.
    EXPECT_EQ(OsCpuSpeedMhz(300000000, 100), 3000);
    EXPECT_EQ(OsCpuSpeedMhz(299990000, 100), 3000);  // the added 0.1 MHz
    // 2999.89999 + 0.1 is still just under 3000 and is cut to 2999.
    EXPECT_EQ(OsCpuSpeedMhz(299989999, 100), 2999);
    // A measured time of zero gives 0 instead of a division by zero.
    EXPECT_EQ(OsCpuSpeedMhz(1000, 0), 0);
}

TEST(OsSysInfo, LocaleMappings) {
    // Language, territory and code page are separate answers: fr_CA has language 2 but shares
    // territory 0 with en_US. Chinese depends on the region, 6 or 7, and without one falls back to
    // 0. The kind follows the part after the dot, and is 0 for UTF-8 or when there is none.
    struct Case {
        const char* locale;
        uint32_t language;
        int32_t territory;
        uint32_t kind;
    } cases[] = {
        {"en_US.UTF-8", 0, 0, 0},    {"fr_CA.UTF-8", 2, 0, 0},      {"ko_KR.UTF-8", 1, 1, 0},
        {"de_DE.CP1252", 3, -1, 1},  {"it_IT", 4, -1, 0},           {"es_ES.UTF-8", 5, -1, 0},
        {"ca_ES.UTF-8", 5, -1, 0},   {"eu_ES", 5, -1, 0},           {"gl_ES@euro", 5, -1, 0},
        {"zh_TW.UTF-8", 6, -1, 0},   {"zh_HK", 6, -1, 0},           {"zh_MO", 6, -1, 0},
        {"zh_CN.GB2312", 7, -1, 4},  {"zh_SG", 7, -1, 0},           {"zh", 0, -1, 0},
        {"ja_JP.SJIS", 8, -1, 5},    {"pl_PL", 9, -1, 0},           {"ru_RU.CP1251", 10, -1, 7},
        {"C", 0, -1, 0},             {"", 0, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OsLocaleLanguage(c.locale), c.language) << c.locale;
        EXPECT_EQ(OsLocaleTerritory(c.locale), c.territory) << c.locale;
        EXPECT_EQ(OsLocaleCodePageKind(c.locale), c.kind) << c.locale;
    }
}

TEST(OsSysInfo, UserLocaleComesFromTheEnvironment) {
    const char* saved = getenv("LC_ALL");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string keep = saved ? saved : "";
    setenv("LC_ALL", "ca_ES.UTF-8", 1);
    EXPECT_EQ(OsGetDefaultLanguage(), 5u);
    EXPECT_EQ(OsGetAnsiCodePageKind(), 0u);
    EXPECT_EQ(OsGetCountryTerritory(), -1);
    // A variable that was not set is removed again, not left behind as an empty one.
    if (saved)
        setenv("LC_ALL", keep.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

}  // namespace

}  // namespace OsSysInfoTest_cpp
