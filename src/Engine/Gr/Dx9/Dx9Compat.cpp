// Driver compatibility: some hardware families and driver versions need features turned
// off or values overridden. Each HAL adapter is classed by vendor, family, operating
// system and driver version, and every matching rule ORs its flags in.
#include "Engine/Gr/Dx9/Dx9Int.h"

#include "Base/Os/Assert.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// The names of vendor classes 0..10 (empty: none).
constexpr const char16_t* kClassNames[] = {u"",       u"",      u"3dlabs", u"AMD", u"Intel", u"matrox",
                                           u"NVIDIA", u"Qualcomm", u"s3",  u"sis", u""};

// Both ends are inclusive, so a single device is written with first equal to last, as in {0x0005,
// 0x0005}.
struct DeviceRange {
    uint32_t first;
    uint32_t last;
};
// Links a vendor's device ids to a family number and a vendor class. Two vendor ids may share a
// class: 0x12D2 and 0x10DE are both class 6, so a rule for class 6 covers both.
struct Family {
    // Must be unique across all vendors, since the defaults table is searched by this number
    // alone. 0 is reserved for "no family found" and for "any" in a rule.
    uint32_t family;
    uint32_t vendor;
    uint32_t vendorClass;
    // The list only refers to its elements. They live as long as the table because they are
    // brace-initialised inside it, so build a Family in place rather than from a temporary list.
    std::initializer_list<DeviceRange> devices;
};

// Searched in order: the first record whose vendor and device match gives the family;
// every record of the vendor names its class, so a vendor without a matching device keeps
// its class with family 0.
const Family kFamilies[] = {
    {1, 0x121A, 1, {{0x0003, 0x0004}}},
    {2, 0x121A, 1, {{0x0005, 0x0005}}},
    {3, 0x121A, 1, {{0x0007, 0x0007}}},
    {4, 0x121A, 1, {{0x0009, 0x0009}}},
    {5, 0x3D3D, 2, {{0x0004, 0x0005}, {0x1004, 0x1004}}},
    {6, 0x3D3D, 2, {{0x0007, 0x0007}, {0x0009, 0x0009}, {0x0100, 0x0100}, {0x0301, 0x0301}, {0x3D04, 0x3D07}}},
    {7, 0x3D3D, 2, {{0x000A, 0x000A}}},
    {8, 0x1002, 3, {{0x4742, 0x4750}, {0x4C47, 0x4C54}}},
    {9, 0x1002, 3, {{0x5041, 0x5058}, {0x5245, 0x534E}, {0x4C46, 0x4C46}}},
    {10, 0x1002, 3, {{0x4335, 0x4337}}},
    {11, 0x1002, 3, {{0x4337, 0x4337}, {0x4C59, 0x4C5A}}},
    {12, 0x1002, 3, {{0x4C57, 0x4C57}}},
    {13, 0x1002, 3, {{0x4237, 0x4237}, {0x4437, 0x4437}, {0x5159, 0x515A}, {0xCAB3, 0xCAB3}}},
    {14, 0x1002, 3, {{0x5144, 0x5144}}},
    {15, 0x1002, 3, {{0x5157, 0x5157}}},
    {16, 0x1002, 3, {{0x4242, 0x4242}, {0x5148, 0x5155}}},
    {17, 0x1002, 3, {{0x4966, 0x496F}, {0x4C64, 0x4C64}, {0x4C66, 0x4C66}, {0x4C67, 0x4C6F}}},
    {18, 0x1002, 3, {{0x514D, 0x516D}, {0x5833, 0x5838}, {0x7834, 0x7834}}},
    {19, 0x1002, 3,
     {{0x5960, 0x5964}, {0x5940, 0x5942}, {0x5D44, 0x5D44}, {0x5C41, 0x5C41}, {0x5C43, 0x5C43}, {0x5C61, 0x5C63}}},
    {20, 0x1002, 3, {{0x4150, 0x4152}}},
    {21, 0x1002, 3, {{0x4E44, 0x4E45}, {0x4E64, 0x4E65}, {0x4E50, 0x4E50}}},
    {22, 0x1002, 3, {{0x4148, 0x4148}, {0x4168, 0x4168}, {0x4E48, 0x4E4B}, {0x4E68, 0x4E6B}}},
    {23, 0x1002, 3, {{0x5B60, 0x5B60}, {0x5B70, 0x5B70}, {0x5B64, 0x5B64}, {0x5B74, 0x5B74}}},
    {24, 0x1002, 3, {{0x3E50, 0x3E50}, {0x3E70, 0x3E70}, {0x3E54, 0x3E54}, {0x3E74, 0x3E74}}},
    {25, 0x1002, 3, {{0x4A48, 0x4A4E}, {0x4A68, 0x4A6E}, {0x5548, 0x5554}, {0x5568, 0x5568}}},
    {26, 0x8086, 4, {{0x7800, 0x7800}}},
    {27, 0x8086, 4, {{0x7120, 0x712A}}},
    {28, 0x8086, 4, {{0x1132, 0x1132}}},
    {29, 0x8086, 4, {{0x2562, 0x2562}}},
    {30, 0x8086, 4, {{0x2582, 0x2582}, {0x2782, 0x2782}, {0x2592, 0x2592}, {0x2792, 0x2792}}},
    {31, 0x8086, 4, {{0x2772, 0x2772}, {0x2776, 0x2776}, {0x27A2, 0x27A2}, {0x27A6, 0x27A6}, {0x2972, 0x2973}}},
    {32, 0x8086, 4, {{0x29A2, 0x29A3}, {0x2A02, 0x2A03}, {0x2992, 0x2993}}},
    {33, 0x102B, 5, {{0x1000, 0x1001}}},
    {34, 0x102B, 5, {{0x0520, 0x0521}}},
    {35, 0x102B, 5, {{0x0525, 0x0525}}},
    {36, 0x102B, 5, {{0x1525, 0x1525}}},
    {37, 0x102B, 5, {{0x1527, 0x1527}, {0x2527, 0x2527}}},
    {38, 0x12D2, 6, {{0x0018, 0x0019}}},
    {39, 0x10DE, 6, {{0x0020, 0x0020}}},
    {40, 0x10DE, 6, {{0x0028, 0x002D}, {0x00A0, 0x00A0}, {0x002E, 0x002F}}},
    {41, 0x10DE, 6, {{0x0100, 0x010F}}},
    {42, 0x10DE, 6, {{0x0110, 0x011F}, {0x0150, 0x015F}, {0x0170, 0x0173}, {0x0180, 0x018F}}},
    {45, 0x10DE, 6, {{0x0174, 0x017C}}},
    {43, 0x10DE, 6, {{0x0200, 0x020F}}},
    {44, 0x10DE, 6, {{0x0250, 0x025F}, {0x0280, 0x028F}}},
    {46, 0x10DE, 6, {{0x0300, 0x030F}, {0x0310, 0x031F}, {0x0330, 0x0338}, {0x0341, 0x0343}}},
    {47, 0x10DE, 6, {{0x0321, 0x0324}}},
    {48, 0x10DE, 6, {{0x031A, 0x031B}, {0x0324, 0x032C}}},
    {49, 0x10DE, 6,
     {{0x014F, 0x014F}, {0x0221, 0x0221}, {0x00F3, 0x00F3}, {0x0161, 0x0162}, {0x0167, 0x0167}, {0x0164, 0x0164}}},
    {50, 0x10DE, 6, {{0x00F1, 0x00F2}, {0x0140, 0x0148}}},
    {51, 0x10DE, 6,
     {{0x0040, 0x004E}, {0x00F0, 0x00F0}, {0x00F9, 0x00F9}, {0x00C0, 0x00C2}, {0x00C8, 0x00C8}, {0x00C9, 0x00C9}}},
    {52, 0x10DE, 6, {{0x0091, 0x0092}, {0x0099, 0x0099}}},
    {53, 0x4D4F4351, 7, {{0x41333830, 0x41333830}}},
    {54, 0x4D4F4351, 7, {{0x36334130, 0x36334130}}},
    {55, 0x4D4F4351, 7, {{0x41333430, 0x41333430}}},
    {56, 0x4D4F4351, 7, {{0x36333630, 0x36333630}}},
    {57, 0x4D4F4351, 7, {{0x37314430, 0x37314430}}},
    {58, 0x4D4F4351, 7, {{0x36334330, 0x36334330}}},
    {59, 0x5333, 8, {{0x8A20, 0x8A21}}},
    {60, 0x5333, 8, {{0x8A22, 0x8A23}, {0x8C10, 0x8C12}}},
    {61, 0x5333, 8, {{0x9102, 0x9102}}},
    {62, 0x1039, 9, {{0x6300, 0x6300}}},
    {63, 0x1023, 10, {{0x9880, 0x9800}}},  // written backwards: matches no device
};

constexpr uint64_t Version(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return a << 48 | b << 32 | c << 16 | d;
}
// All 64 bits set. It serves as an exclusive upper bound, and must not be passed to Span as its
// last version: the added 1 would wrap to 0 and the rule would match nothing.
constexpr uint64_t ANY_MAX = Version(65535, 65535, 65535, 65535);

// One condition with the flags it contributes. The three selectors and the version interval must
// all hold. An adapter of unknown vendor has class 0, so it can match only rules whose vendorClass
// is 0.
struct Rule {
    uint32_t vendorClass;  // 0: any
    uint32_t family;       // 0: any
    uint32_t osClass;      // 0: any
    uint64_t min;          // driver versions [min, max)
    uint64_t max;
    uint32_t flags;
};
// A rule that does not depend on the driver version.
constexpr Rule Any(uint32_t vendorClass, uint32_t family, uint32_t osClass, uint32_t flags) {
    return {vendorClass, family, osClass, 0, ANY_MAX, flags};
}
// Both ends included.
constexpr Rule Span(uint32_t vendorClass, uint32_t family, uint64_t first, uint64_t last, uint32_t flags) {
    // The stored interval is half open, hence the added 1. A Span from 4.13.1.1240 to 4.13.1.1240
    // becomes [1240, 1241) in the last field and matches exactly that one driver.
    return {vendorClass, family, 0, first, last + 1, flags};
}

// Flags are only ever added, so the order of rows has no effect and a row cannot cancel another.
// For example, class 6, family 43, driver 6.14.10.6176 on OS class 5 collects 0x200000, 0x400,
// 0x1, 0x1000000 and 0x400000, together 0x1600401.
const Rule kRules[] = {
    Any(3, 8, 0, 0x8000),
    Any(3, 9, 0, 0x8000),
    Any(6, 38, 0, 0x20),
    {6, 0, 0, 0, Version(6, 0, 0, 0), 0x4000},
    Span(6, 0, Version(4, 13, 1, 1240), Version(4, 13, 1, 1240), 0x100),
    Span(6, 0, Version(5, 13, 1, 1240), Version(5, 13, 1, 1240), 0x100),
    {6, 0, 0, 0, Version(6, 13, 10, 4072), 0x800000},
    Any(6, 41, 0, 0x200000),
    Any(6, 42, 0, 0x200000),
    Any(6, 43, 0, 0x200000),
    Any(6, 43, 0, 0x400),
    Any(6, 41, 0, 0x1),
    Any(6, 42, 0, 0x1),
    Any(6, 43, 0, 0x1),
    Any(6, 44, 0, 0x1),
    Any(6, 0, 0, 0x1000000),
    Any(3, 13, 0, 0x10),
    Any(3, 14, 0, 0x10),
    Any(3, 15, 0, 0x10),
    Span(6, 46, Version(4, 14, 10, 5664), Version(4, 14, 10, 5672), 0x8),
    Span(6, 46, Version(6, 14, 10, 5664), Version(6, 14, 10, 5672), 0x8),
    Span(6, 47, Version(4, 14, 10, 5664), Version(4, 14, 10, 5672), 0x8),
    Span(6, 47, Version(6, 14, 10, 5664), Version(6, 14, 10, 5672), 0x8),
    Span(6, 48, Version(4, 14, 10, 5664), Version(4, 14, 10, 5672), 0x8),
    Span(6, 48, Version(6, 14, 10, 5664), Version(6, 14, 10, 5672), 0x8),
    Any(4, 0, 0, 0x80),
    Any(6, 0, 2, 0x2),
    Any(6, 0, 3, 0x2),
    Span(3, 13, Version(4, 14, 10, 6094), Version(4, 14, 10, 6496), 0x40),
    Span(3, 13, Version(6, 14, 10, 6094), Version(6, 14, 10, 6496), 0x40),
    Span(3, 10, Version(4, 14, 10, 6094), Version(4, 14, 10, 6496), 0x40),
    Span(3, 10, Version(6, 14, 10, 6094), Version(6, 14, 10, 6496), 0x40),
    Any(4, 27, 0, 0x1000),
    Any(6, 39, 0, 0x1000),
    Any(6, 40, 0, 0x1000),
    Span(6, 0, Version(4, 14, 10, 5664), Version(4, 14, 10, 5672), 0x200),
    Span(6, 0, Version(6, 14, 10, 5664), Version(6, 14, 10, 5672), 0x200),
    Any(3, 16, 0, 0x20000),
    Any(3, 17, 0, 0x20000),
    Any(3, 18, 0, 0x20000),
    Any(3, 19, 0, 0x20000),
    Any(4, 30, 0, 0x4000040),
    Any(4, 31, 0, 0x4000040),
    Any(4, 32, 0, 0x4000040),
    Any(4, 26, 0, 0x8000000),
    Any(4, 27, 0, 0x8000000),
    Any(4, 28, 0, 0x8000000),
    Any(4, 29, 0, 0x8000000),
    Any(4, 30, 0, 0x10000000),
    Any(4, 31, 0, 0x10000000),
    Any(4, 32, 0, 0x10000000),
    {3, 0, 1, Version(4, 14, 1, 512), ANY_MAX, 0x10800},
    {3, 0, 2, Version(4, 14, 1, 512), ANY_MAX, 0x10800},
    {3, 0, 3, Version(4, 14, 1, 512), ANY_MAX, 0x10800},
    Any(0, 0, 1, 0x10800),
    Any(0, 0, 2, 0x10800),
    Any(0, 0, 3, 0x10800),
    Any(6, 0, 6, 0x2000),
    Span(3, 0, Version(4, 14, 10, 0), Version(4, 14, 10, 9137), 0x400000),
    Span(3, 0, Version(6, 14, 10, 0), Version(6, 14, 10, 6475), 0x400000),
    Span(6, 0, Version(4, 14, 10, 0), Version(4, 14, 10, 6175), 0x400000),
    Span(6, 0, Version(6, 14, 10, 0), Version(6, 14, 10, 6176), 0x400000),
    Any(7, 0, 0, 0x20000),
};

// Family defaults (metric 20, metric 21); the last matching entry wins, 2 and 2 otherwise.
struct FamilyDefault {
    // Family numbers as in kFamilies, with no vendor beside them.
    std::initializer_list<uint32_t> families;
    uint32_t value0;
    uint32_t value1;
};
// No family is listed twice at present, so order does not matter yet. Families left out, such as
// 18, and family 0 keep the preset values.
const FamilyDefault kDefaults[] = {
    {{13, 14, 15}, 1, 0},         {{16, 17, 19, 20, 21, 22, 23, 24}, 1, 1}, {{25}, 2, 2},
    {{26, 27, 28, 29}, 0, 0},     {{30, 31, 32}, 1, 1},                     {{38, 39, 40, 41, 42}, 0, 0},
    {{43, 44}, 1, 1},             {{45}, 0, 1},                             {{46}, 1, 1},
    {{47, 48}, 0, 1},             {{49}, 1, 1},                             {{50, 51, 52}, 2, 2},
};

// Zero-extends each byte to one UTF-16 unit without any code page conversion. Text that does not
// fit is cut to capacity - 1 units, and the result is always terminated, so capacity must be at
// least 1.
void Widen(char16_t* out, size_t capacity, const char* text) {
    size_t i = 0;
    // The cast goes through unsigned char because a signed char would sign-extend: byte 0xE9 must
    // become 0x00E9, not 0xFFE9.
    for (; i + 1 < capacity && text[i]; ++i)
        out[i] = static_cast<unsigned char>(text[i]);
    out[i] = 0;
}

}  // namespace

// Returns the family, or 0, and always writes the class, so vendorClass must not be null. Class 0
// means that the vendor id is not in the table.
uint32_t Dx9CompatFamily(uint32_t vendorId, uint32_t deviceId, uint32_t* vendorClass) {
    *vendorClass = 0;
    for (const Family& f : kFamilies) {
        if (f.vendor != vendorId)
            continue;
        *vendorClass = f.vendorClass;
        // Ranges of different records may overlap, and the earlier record wins: device 0x4337 of
        // vendor 0x1002 lies in families 10 and 11 and yields 10. Moving rows can therefore change
        // the result.
        for (const DeviceRange& r : f.devices) {
            if (deviceId >= r.first && deviceId <= r.last)
                return f.family;
        }
    }
    return 0;
}

uint32_t Dx9CompatOsClass(uint32_t version) {
    // The low byte holds the major version and the next byte the minor one: 0x0A04 is major 4,
    // minor 0x0A, that is 4.10. Higher bits are masked off.
    switch (version & 0xFFFF) {
        case 0x0004: return 1;  // 4.0
        case 0x0A04: return 2;  // 4.10
        case 0x5A04: return 3;  // 4.90
        case 0x0005: return 4;  // 5.0
        case 0x0105: return 5;  // 5.1
        case 0x0006: return 6;  // 6.0
        // Other systems, for example 6.1 (0x0106), get class 0 and so match only rules that leave
        // osClass at 0.
        default: return 0;
    }
}

// Fills the compatibility part of an adapter record: identity and driver text first, then flags
// from kRules, then the family defaults and vendor name. record->adapter and record->deviceType
// must be set beforehand.
void Dx9CompatApply(D3d9Object* d3d, Dx9AdapterInfo* record) {
    // Cleared first because the rules below only OR bits in, so a repeated call starts afresh.
    record->compatFlags = 0;
    record->familyDefault0 = record->familyDefault1 = 2;
    // Other device types keep no flags and the defaults 2 and 2. Their ids, description, driver
    // version and vendor name are left untouched.
    if (record->deviceType != D3DDEVTYPE_HAL)
        return;
    // Checked only here, since a device that is not HAL returns without using d3d.
    ASSERTMSG(d3d, "d3d");
    D3dAdapterIdentifier id;
    DX9_CHECK(D3d9GetAdapterIdentifier(d3d, record->adapter, 0, &id));
    record->deviceId = id.deviceId;
    record->vendorId = id.vendorId;
    Widen(record->description, 128, id.description);
    // Each half holds two 16-bit fields, upper one first: 0x0006000E and 0x000A1820 print as
    // 6.14.10.6176.
    const auto high = static_cast<uint32_t>(id.driverVersion >> 32);
    const auto low = static_cast<uint32_t>(id.driverVersion);
    char version[64];
    std::snprintf(version, sizeof(version), "%u.%u.%u.%u", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
    // Keeps at most 19 characters. This text is only stored; the rules compare the full 64-bit
    // number.
    Widen(record->driverVersion, 20, version);

    uint32_t vendorClass = 0;
    const uint32_t family = Dx9CompatFamily(id.vendorId, id.deviceId, &vendorClass);
    const uint32_t osClass = Dx9CompatOsClass(D3d9GetOsVersion());
    // No early exit: every rule is tested, and a selector of 0 skips its comparison.
    for (const Rule& rule : kRules) {
        if ((rule.vendorClass && rule.vendorClass != vendorClass) || (rule.family && rule.family != family) ||
            (rule.osClass && rule.osClass != osClass))
            continue;
        if (id.driverVersion >= rule.min && id.driverVersion < rule.max)
            record->compatFlags |= rule.flags;
    }
    // Set for every HAL adapter, whatever the rules gave.
    record->compatFlags |= COMPAT_NO_USER_CLIP_PLANES;
    // Runs on without a break, which is what lets a later entry override an earlier one.
    for (const FamilyDefault& d : kDefaults) {
        for (uint32_t f : d.families) {
            if (f == family) {
                record->familyDefault0 = d.value0;
                record->familyDefault1 = d.value1;
            }
        }
    }
    // The copy below writes no terminator and relies on these zeros, which also remove any longer
    // name left from before.
    std::memset(record->vendorName, 0, sizeof(record->vendorName));
    // vendorClass indexes kClassNames directly, so a new class in kFamilies needs an entry there
    // too. At most 31 characters are copied.
    for (size_t i = 0; i < 31 && kClassNames[vendorClass][i]; ++i)
        record->vendorName[i] = kClassNames[vendorClass][i];
}
