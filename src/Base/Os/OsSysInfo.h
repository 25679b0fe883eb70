// What the program learns about the machine and the user's locale: the versioned system
// information record that the sign-in sends and crash reports carry, the code-page kind,
// the program's language from the user's locale, and a territory from the user's country.
// The graphics and sound modules report their device here once it is open.
#pragma once

#include <cstddef>
#include <cstdint>

// The record as it travels: version 3, 180 bytes, little-endian, zero-filled first.
#pragma pack(push, 1)
struct OsSystemInfo {
    uint16_t version;        // 3
    uint16_t size;           // 180
    uint16_t processors;
    uint16_t features;       // OS_CPU_FEATURE_*
    uint16_t speedMhz;       // 0 without a time-stamp counter
    uint16_t signature;      // CPUID leaf 1 EAX & 0xFFF
    char vendor[12];         // CPUID leaf 0, not terminated
    uint8_t osMajor;
    uint8_t osMinor;
    uint16_t zero;
    uint32_t osBuild;
    uint32_t memoryMb;
    uint32_t directXLevel;
    uint32_t adapterSecondId;
    uint32_t adapterFirstId;
    uint32_t videoMemoryMb;
    char adapterDescription[64];
    char adapterSecondText[20];
    char soundName[24];
    char soundText[16];
    uint32_t soundNumbers;   // third | first << 4 | second << 16
};
#pragma pack(pop)
static_assert(sizeof(OsSystemInfo) == 180);
static_assert(offsetof(OsSystemInfo, vendor) == 12 && offsetof(OsSystemInfo, osMajor) == 24);
static_assert(offsetof(OsSystemInfo, osBuild) == 28 && offsetof(OsSystemInfo, memoryMb) == 32);
static_assert(offsetof(OsSystemInfo, directXLevel) == 36 && offsetof(OsSystemInfo, adapterSecondId) == 40);
static_assert(offsetof(OsSystemInfo, adapterFirstId) == 44 && offsetof(OsSystemInfo, videoMemoryMb) == 48);
static_assert(offsetof(OsSystemInfo, adapterDescription) == 52 && offsetof(OsSystemInfo, adapterSecondText) == 116);
static_assert(offsetof(OsSystemInfo, soundName) == 136 && offsetof(OsSystemInfo, soundText) == 160);
static_assert(offsetof(OsSystemInfo, soundNumbers) == 176);

inline constexpr uint16_t OS_SYSTEM_INFO_VERSION = 3;

enum : uint16_t {
    OS_CPU_FEATURE_3DNOW = 0x1,
    OS_CPU_FEATURE_CMOV = 0x2,
    OS_CPU_FEATURE_ECX7 = 0x4,
    OS_CPU_FEATURE_HT = 0x8,
    OS_CPU_FEATURE_MMX = 0x10,
    OS_CPU_FEATURE_PSN = 0x20,
    OS_CPU_FEATURE_SSE = 0x40,
    OS_CPU_FEATURE_SSE2 = 0x80,
    OS_CPU_FEATURE_SSE3 = 0x100,
    OS_CPU_FEATURE_TSC = 0x200,
};

// The adapter as the graphics back end reports it (92 bytes).
struct OsVideoInfo {
    uint32_t firstId;
    uint32_t secondId;
    uint32_t videoMemoryMb;
    char description[64];
    char secondText[16];
};
static_assert(sizeof(OsVideoInfo) == 92);

// Fills the record: processors, OS version, memory, DirectX level (0 here) and the
// reported devices. Measures the processor speed over 100 ms.
void OsGetSystemInfo(OsSystemInfo* info);
// The processor feature bits from CPUID leaf 1 EDX/ECX, the extended leaf EDX and the vendor.
uint16_t OsCpuFeatures(uint32_t edx1, uint32_t ecx1, uint32_t edxExtended, const char vendor[12]);
// Whole MHz from cycles counted over elapsedMs (0.1 MHz is added before the cut).
uint16_t OsCpuSpeedMhz(uint64_t cycles, uint32_t elapsedMs);
// Called by the sound module once its device is open.
void OsSetSoundInfo(const char* name, const char* text, uint32_t first, uint32_t second, uint32_t third);
// Called by the graphics back end when it has the adapter.
void OsSetVideoInfo(const OsVideoInfo* info);

// Kind of the system's narrow code page: 1252 1, 949 2, 950 3, 936 4, 932 5, 1250 6,
// 1251 7, any other (UTF-8 here) 0.
uint32_t OsGetAnsiCodePageKind();
// The program's language id from the user's locale.
uint32_t OsGetDefaultLanguage();
// 0 for the United States and Canada, 1 for Korea, -1 otherwise.
int32_t OsGetCountryTerritory();

// The same mappings of a locale name ("ll_TT.codeset@modifier").
uint32_t OsLocaleCodePageKind(const char* locale);
uint32_t OsLocaleLanguage(const char* locale);
int32_t OsLocaleTerritory(const char* locale);
