// System information on Linux: CPUID, the time-stamp counter, the kernel release,
// sysinfo, and the locale from the environment.
#include "Base/Os/OsSysInfo.h"

#include <cpuid.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The devices the graphics and sound modules reported.
std::mutex s_deviceLock;
char s_soundName[24];
char s_soundText[16];
uint32_t s_soundNumbers;
OsVideoInfo s_video;

// The 32-bit value wraps after about 49.7 days; unsigned subtraction of two readings still gives
// the right interval across the wrap.
uint32_t MonotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void SleepMs(uint32_t ms) {
    timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    nanosleep(&wait, nullptr);
}

// Cycles over at least 100 ms of the millisecond clock, starting on a tick edge. Runs at
// the normal priority: a busy machine costs some precision, nothing more.
uint16_t MeasureSpeed() {
    // Waits for the millisecond to change, since starting in the middle of one could add an error
    // of up to 1 ms to a 100 ms measurement.
    uint32_t start = MonotonicMs();
    while (MonotonicMs() == start) {
    }
    start = MonotonicMs();
    uint64_t first = __rdtsc();
    uint32_t elapsed;
    // A signal can end the sleep early, so the loop sleeps for whatever remains. The real elapsed
    // time, which may exceed 100 ms, goes into the division.
    while ((elapsed = MonotonicMs() - start) < 100)
        SleepMs(100 - elapsed);
    uint64_t cycles = __rdtsc() - first;
    return OsCpuSpeedMhz(cycles, elapsed);
}

void FillProcessor(OsSystemInfo* info) {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        return;  // no CPUID: every processor field stays 0
    uint32_t highest = eax;
    // CPUID returns the vendor text in the order EBX, EDX, ECX. Exactly 12 bytes are written and
    // no terminator, so comparisons have to use a length.
    memcpy(info->vendor, &ebx, 4);
    memcpy(info->vendor + 4, &edx, 4);
    memcpy(info->vendor + 8, &ecx, 4);
    uint32_t edx1 = 0, ecx1 = 0, edxExtended = 0;
    if (highest >= 1) {
        __cpuid(1, eax, ebx, ecx1, edx1);
        // Keeps stepping, model and family, four bits each: 0x906EA becomes 0x6EA.
        info->signature = static_cast<uint16_t>(eax & 0xFFF);
    }
    // The compilers' cpuid headers disagree on the signedness of this result.
    if (static_cast<uint32_t>(__get_cpuid_max(0x80000000, nullptr)) >= 0x80000001u) {
        // The extended leaf is read only when the processor reports it; otherwise edxExtended
        // stays 0 and its feature is not set.
        __cpuid(0x80000001, eax, ebx, ecx, edx);
        edxExtended = edx;
    }
    info->features = OsCpuFeatures(edx1, ecx1, edxExtended, info->vendor);
    // Without a time-stamp counter the speed stays 0. With one, the measurement holds up the
    // caller for at least 100 ms.
    if (info->features & OS_CPU_FEATURE_TSC)
        info->speedMhz = MeasureSpeed();
}

// "ll_TT.codeset@modifier" split into its parts (empty when absent).
struct LocaleParts {
    char language[8] = {};
    char territory[8] = {};
    char codeset[32] = {};
};

LocaleParts Split(const char* locale) {
    LocaleParts parts;
    if (!locale)
        return parts;
    const char* p = locale;
    auto take = [&p](char* out, size_t size, const char* stops) {
        size_t n = 0;
        while (*p && !strchr(stops, *p)) {
            // Characters that don't fit are dropped but still consumed, so the next part starts at
            // its separator even after an overlong one.
            if (n + 1 < size)
                out[n++] = *p;
            ++p;
        }
        out[n] = 0;
    };
    // The parts must be taken in this order, as each call leaves p on the separator it stopped at.
    // "ko_KR.EUC-KR@x" gives "ko", "KR" and "EUC-KR"; "ko.EUC-KR" leaves the territory empty.
    take(parts.language, sizeof(parts.language), "_.@");
    if (*p == '_') {
        ++p;
        take(parts.territory, sizeof(parts.territory), ".@");
    }
    if (*p == '.') {
        ++p;
        take(parts.codeset, sizeof(parts.codeset), "@");
    }
    return parts;
}

bool Same(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

// The locale the user's messages follow.
const char* UserLocale() {
    // The first variable that is set and not empty wins, so LC_ALL overrides the other two.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        if (value && *value)
            return value;
    }
    return "C";
}

}  // namespace

uint16_t OsCpuFeatures(uint32_t edx1, uint32_t ecx1, uint32_t edxExtended, const char vendor[12]) {
    uint16_t features = 0;
    // Bit 31 counts as 3DNow only together with AMD's vendor text, which is compared by length
    // because it has no terminator.
    if ((edxExtended >> 31 & 1) && memcmp(vendor, "AuthenticAMD", 12) == 0)
        features |= OS_CPU_FEATURE_3DNOW;
    if (edx1 >> 15 & 1)
        features |= OS_CPU_FEATURE_CMOV;
    if (ecx1 >> 7 & 1)
        features |= OS_CPU_FEATURE_ECX7;
    if (edx1 >> 28 & 1)
        features |= OS_CPU_FEATURE_HT;
    if (edx1 >> 23 & 1)
        features |= OS_CPU_FEATURE_MMX;
    if (edx1 >> 18 & 1)
        features |= OS_CPU_FEATURE_PSN;
    if (edx1 >> 25 & 1)
        features |= OS_CPU_FEATURE_SSE;
    if (edx1 >> 26 & 1)
        features |= OS_CPU_FEATURE_SSE2;
    if (ecx1 & 1)
        features |= OS_CPU_FEATURE_SSE3;
    if (edx1 >> 4 & 1)
        features |= OS_CPU_FEATURE_TSC;
    return features;
}

uint16_t OsCpuSpeedMhz(uint64_t cycles, uint32_t elapsedMs) {
    if (!elapsedMs)
        return 0;
    // Cycles divided by 1000 per millisecond give MHz. The added tenth of the divisor rounds up
    // only from .9: over 100 ms, 299,990,000 cycles give 3000 and 299,980,000 give 2999.
    uint64_t mhz = (cycles + uint64_t{elapsedMs} * 100) / (uint64_t{elapsedMs} * 1000);
    return static_cast<uint16_t>(mhz > 0xFFFF ? 0xFFFF : mhz);
}

void OsGetSystemInfo(OsSystemInfo* info) {
    // Clearing first means that a probe which fails below leaves its fields at 0.
    memset(info, 0, sizeof(*info));
    info->version = OS_SYSTEM_INFO_VERSION;
    info->size = sizeof(OsSystemInfo);
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info->processors = static_cast<uint16_t>(processors > 0 ? processors : 1);
    FillProcessor(info);

    utsname name;
    if (uname(&name) == 0) {
        unsigned major = 0, minor = 0, build = 0;
        // A release such as "6.8.0-45-generic" gives 6, 8 and 0. Numbers that can't be parsed keep
        // their 0.
        sscanf(name.release, "%u.%u.%u", &major, &minor, &build);
        info->osMajor = static_cast<uint8_t>(major);
        info->osMinor = static_cast<uint8_t>(minor);
        info->osBuild = build;
    }
    struct sysinfo memory;
    // totalram counts units of mem_unit bytes, so the product is formed in 64 bits before the
    // shift turns it into mebibytes.
    if (sysinfo(&memory) == 0)
        info->memoryMb = static_cast<uint32_t>((uint64_t{memory.totalram} * memory.mem_unit) >> 20);
    info->directXLevel = 0;

    // Taken only after the slow processor measurement, so the two setters never wait for it. It
    // keeps the device fields from mixing two reports.
    std::lock_guard<std::mutex> lock(s_deviceLock);
    info->adapterFirstId = s_video.firstId;
    info->adapterSecondId = s_video.secondId;
    info->videoMemoryMb = s_video.videoMemoryMb;
    memcpy(info->adapterDescription, s_video.description, sizeof(s_video.description));
    memcpy(info->adapterSecondText, s_video.secondText, sizeof(s_video.secondText));
    memcpy(info->soundName, s_soundName, sizeof(s_soundName));
    memcpy(info->soundText, s_soundText, sizeof(s_soundText));
    info->soundNumbers = s_soundNumbers;
}

void OsSetSoundInfo(const char* name, const char* text, uint32_t first, uint32_t second, uint32_t third) {
    std::lock_guard<std::mutex> lock(s_deviceLock);
    // Clearing both buffers makes a null argument erase the old text. It also leaves the last byte
    // zero, since strncpy copies at most one byte less than the size.
    memset(s_soundName, 0, sizeof(s_soundName));
    memset(s_soundText, 0, sizeof(s_soundText));
    if (name)
        strncpy(s_soundName, name, sizeof(s_soundName) - 1);
    if (text)
        strncpy(s_soundText, text, sizeof(s_soundText) - 1);
    // Packs three numbers into one word: first 2, second 3 and third 1 give 0x30021. The fields
    // stay apart only while third is below 16 and first below 4096.
    s_soundNumbers = third | first << 4 | second << 16;
}

void OsSetVideoInfo(const OsVideoInfo* info) {
    std::lock_guard<std::mutex> lock(s_deviceLock);
    s_video = *info;
    // The caller's arrays may be full without a terminator, so the last byte of each copy is
    // forced to zero.
    s_video.description[sizeof(s_video.description) - 1] = 0;
    s_video.secondText[sizeof(s_video.secondText) - 1] = 0;
}

uint32_t OsLocaleCodePageKind(const char* locale) {
    LocaleParts parts = Split(locale);
    const char* codeset = parts.codeset;
    static const struct {
        const char* name;
        uint32_t kind;
    } kinds[] = {
        {"CP1252", 1}, {"WINDOWS-1252", 1}, {"CP949", 2}, {"EUC-KR", 2}, {"CP950", 3}, {"BIG5", 3},
        {"CP936", 4}, {"GBK", 4}, {"GB2312", 4}, {"CP932", 5}, {"SHIFT_JIS", 5}, {"SJIS", 5},
        {"CP1250", 6}, {"WINDOWS-1250", 6}, {"CP1251", 7}, {"WINDOWS-1251", 7},
    };
    // The whole codeset name must match, ignoring case: "ja_JP.sjis" gives 5, while a locale with
    // no codeset matches nothing and gives 0.
    for (const auto& k : kinds) {
        if (Same(codeset, k.name))
            return k.kind;
    }
    return 0;  // UTF-8 and everything else
}

uint32_t OsLocaleLanguage(const char* locale) {
    LocaleParts parts = Split(locale);
    const char* l = parts.language;
    const char* t = parts.territory;
    // Chinese is decided by territory: "zh_TW" gives 6, "zh_CN" gives 7, and "zh" alone gives 0.
    if (Same(l, "zh")) {
        if (Same(t, "TW") || Same(t, "HK") || Same(t, "MO"))
            return 6;
        if (Same(t, "CN") || Same(t, "SG"))
            return 7;
        return 0;
    }
    static const struct {
        const char* language;
        uint32_t id;
    } ids[] = {
        {"ko", 1}, {"fr", 2}, {"de", 3}, {"it", 4}, {"es", 5}, {"ca", 5}, {"eu", 5}, {"gl", 5},
        {"ja", 8}, {"pl", 9}, {"ru", 10},
    };
    // Several languages may share an id, so "ca_ES" gives 5 just as "es_ES" does. The fallback
    // locale "C" matches none and gives 0.
    for (const auto& id : ids) {
        if (Same(l, id.language))
            return id.id;
    }
    return 0;
}

int32_t OsLocaleTerritory(const char* locale) {
    LocaleParts parts = Split(locale);
    const char* t = parts.territory;
    if (Same(t, "US") || Same(t, "CA"))
        return 0;
    if (Same(t, "KR"))
        return 1;
    // Not 0, because 0 already stands for the US and CA group.
    return -1;
}

uint32_t OsGetAnsiCodePageKind() {
    return OsLocaleCodePageKind(UserLocale());
}

uint32_t OsGetDefaultLanguage() {
    return OsLocaleLanguage(UserLocale());
}

int32_t OsGetCountryTerritory() {
    return OsLocaleTerritory(UserLocale());
}
