// The Direct3D 9 back end over the stand-in: loading the runtime (missing, throwing,
// without DXGI), the driver-compatibility rules, adapter enumeration with its capability
// word, video memory and multisampling, the two device-less commands, and vertex formats
// with their cached declarations.
#include "Base/Os/OsSysInfo.h"
#include "Engine/Gr/Dx9/Dx9DevFixture.h"
#include "Engine/Gr/Dx9/Dx9Int.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Dx9AdapterTest_cpp {

namespace {

class Dx9Test : public ::testing::Test {
protected:
    void SetUp() override { D3d9StandInReset(); }
    void TearDown() override {
        // Runs even when an assertion ended the test early, so m_refs must match the references
        // really held: one too many here would be a fatal release, one too few would show up as
        // live objects below.
        while (m_refs) {
            Dx9BindRelease();
            --m_refs;
        }
        EXPECT_EQ(D3d9StandInLiveObjects(), 0u);
        D3d9StandInReset();
    }
    // Loads the runtime over these adapters and holds it for the test.
    void Load(std::vector<D3d9StandInAdapter> adapters, bool dxgi = true, bool ddraw = false, uint32_t os = 0) {
        // The configuration has to be in place before Dx9BindAddRef, which loads the runtime from
        // it. A failed assertion returns from Load alone, leaving m_refs unchanged while the
        // calling test goes on.
        D3d9StandInConfig config;
        config.d3d9 = true;
        config.dxgi = dxgi;
        config.ddraw = ddraw;
        config.osVersion = os;
        config.adapters = std::move(adapters);
        D3d9StandInConfigure(config);
        ASSERT_TRUE(Dx9BindAddRef());
        ++m_refs;
    }
    static Dx9AdapterInfo Info(uint32_t index) {
        // A failed lookup is recorded as a test failure and still returns the zeroed structure, so
        // the caller's comparisons run on defined values.
        Dx9AdapterInfo info{};
        EXPECT_TRUE(Dx9EnumGetAdapter(index, &info));
        return info;
    }
    uint32_t m_refs = 0;
};

TEST_F(Dx9Test, WithoutTheRuntimeTheDevicelessCommandsAnswerUnavailable) {
    // Preset to 7 so the check below can tell an untouched output from one that was written as
    // zero.
    uint32_t caps = 7;
    DdiCmdGetAdapterInfo info{{sizeof(info), DDI_CMD_GET_ADAPTER_INFO}, 0, 0, nullptr, &caps, nullptr};
    EXPECT_EQ(Dx9GetAdapterInfo(&info), DDI_STATUS_UNAVAILABLE);
    EXPECT_EQ(caps, 7u);
    uint32_t w, h, bits, rate;
    DdiCmdGetDisplayMode mode{{sizeof(mode), DDI_CMD_GET_DISPLAY_MODE}, 0, 0, &w, &h, &bits, &rate};
    EXPECT_EQ(Dx9GetDisplayMode(&mode), DDI_STATUS_UNAVAILABLE);
    EXPECT_FALSE(Dx9BindAddRef());

    // A creator that throws is caught and logged once per attempt; nothing is bound.
    D3d9StandInConfig config;
    config.d3d9 = true;
    config.createThrows = true;
    D3d9StandInConfigure(config);
    CLogCapture log;
    // The test holds no reference at this point, so the command itself makes the load attempt that
    // throws. The exact one-element log comparison also fails if the message is written twice.
    EXPECT_EQ(Dx9GetAdapterInfo(&info), DDI_STATUS_UNAVAILABLE);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Direct3D9 initialization exception caught"});
    EXPECT_EQ(Dx9BindGet(), nullptr);
}

TEST_F(Dx9Test, TheLastReleaseUnloadsAndAMissingDxgiIsFine) {
    Load({Dx9TestAdapter(0x10DE, 0x0400)}, /*dxgi=*/false, /*ddraw=*/false);
    // This reference is deliberately left out of m_refs: the test makes both releases by hand, to
    // show that the first leaves objects alive and the second removes them.
    ASSERT_TRUE(Dx9BindAddRef());  // a second context
    EXPECT_EQ(Dx9EnumGetCount(), 1u);
    EXPECT_EQ(Info(0).videoMemory, 0x20000000u);  // neither DXGI nor DirectDraw
    Dx9BindRelease();
    EXPECT_GT(D3d9StandInLiveObjects(), 0u);
    Dx9BindRelease();
    // Both references are gone, so the count is cleared by hand; otherwise TearDown would release
    // once more and hit the same fatal check that the last line of this test provokes.
    m_refs = 0;
    EXPECT_EQ(D3d9StandInLiveObjects(), 0u);
    EXPECT_EQ(Dx9EnumGetCount(), 0u);
    EXPECT_FATAL(Dx9BindRelease(), "m_refCount");
}

TEST_F(Dx9Test, DriverRulesByVendorFamilyOsAndDriverVersion) {
    struct Case {
        const char* what;
        uint32_t vendor;
        uint32_t device;
        uint64_t driver;
        uint32_t os;
        uint32_t flags;
        uint32_t default0;
        uint32_t default1;
        const char16_t* vendorName;
    };
    // Flags are compared as whole words, so a rule that adds a bit changes its row. The
    // neighbouring rows mark the edges: driver 4.13.1.1240 has bit 0x100 (0x1804101) and 1241 does
    // not (0x1804001), while the unknown vendor gains 0x10800 only from the OS word 0x0A04.
    const Case cases[] = {
        {"an unknown vendor on Windows 98", 0xABCD, 1, Dx9TestDriver(1, 2, 3, 4), 0x0A04, 0x10801, 2, 2, u""},
        {"an unknown vendor elsewhere", 0xABCD, 1, Dx9TestDriver(1, 2, 3, 4), 0, 0x1, 2, 2, u""},
        {"GeForce FX family 46, 6.14.10.5670", 0x10DE, 0x0330, Dx9TestDriver(6, 14, 10, 5670), 0, 0x1400209, 1, 1,
         u"NVIDIA"},
        {"4.13.1.1240 exactly", 0x10DE, 0x0400, Dx9TestDriver(4, 13, 1, 1240), 0, 0x1804101, 2, 2, u"NVIDIA"},
        {"4.13.1.1241", 0x10DE, 0x0400, Dx9TestDriver(4, 13, 1, 1241), 0, 0x1804001, 2, 2, u"NVIDIA"},
        {"family 45 defaults", 0x10DE, 0x0175, Dx9TestDriver(8, 0, 0, 0), 0, 0x1000001, 0, 1, u"NVIDIA"},
        {"Intel family 30: software shaders, 64 MiB", 0x8086, 0x2582, Dx9TestDriver(8, 0, 0, 0), 0, 0x140000C1, 1, 1,
         u"Intel"},
        {"ATI family 10 in its driver range", 0x1002, 0x4337, Dx9TestDriver(6, 14, 10, 6100), 0, 0x400041, 2, 2, u"AMD"},
        {"a vendor without a matching device keeps its class", 0x1002, 0x0001, Dx9TestDriver(8, 0, 0, 0), 0, 0x1, 2, 2,
         u"AMD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3d9StandInAdapter a = Dx9TestAdapter(c.vendor, c.device, c.driver);
        a.samples.clear();
        Load({a}, true, false, c.os);
        Dx9AdapterInfo info = Info(0);
        EXPECT_EQ(info.compatFlags, c.flags) << std::hex << info.compatFlags;
        EXPECT_EQ(info.familyDefault0, c.default0);
        EXPECT_EQ(info.familyDefault1, c.default1);
        EXPECT_EQ(std::u16string(info.vendorName), c.vendorName);
        // Returning the reference unloads the runtime, so the next Load enumerates the next case's
        // adapter rather than keeping this one; m_refs follows by hand.
        Dx9BindRelease();
        --m_refs;
    }
    uint32_t vendorClass;
    EXPECT_EQ(Dx9CompatFamily(0x1002, 0x4337, &vendorClass), 10u);  // the earlier of two ranges
    EXPECT_EQ(Dx9CompatFamily(0x10DE, 0x0324, &vendorClass), 47u);
    EXPECT_EQ(Dx9CompatFamily(0x10DE, 0x031A, &vendorClass), 46u);
    EXPECT_EQ(Dx9CompatFamily(0x1023, 0x9850, &vendorClass), 0u);  // a backwards range matches nothing
    // The vendor class is written even when no device range matches: family 0 comes back for this
    // device together with class 10.
    EXPECT_EQ(vendorClass, 10u);
    EXPECT_EQ(Dx9CompatOsClass(0x5A04), 3u);
    EXPECT_EQ(Dx9CompatOsClass(0x0106), 0u);
}

TEST_F(Dx9Test, AdaptersCarryTheirCapabilityWordMemoryAndNames) {
    D3d9StandInAdapter first = Dx9TestAdapter(0x10DE, 0x0400);
    D3d9StandInAdapter unreadable = Dx9TestAdapter(0x10DE, 0x0400);
    unreadable.capsFail = true;
    D3d9StandInAdapter second = Dx9TestAdapter(0x1002, 0x0001);
    second.caps.maxVertexShaderConst = 32;
    second.caps.maxAnisotropy = 8;
    second.caps.pixelShaderVersion = D3DPS_VERSION(1, 4);
    second.caps.textureCaps = D3DPTEXTURECAPS_POW2;
    second.dxgiDedicated = 0xF0000000;
    second.dxgiShared = 0xF0000000;
    // The middle adapter drops out, so table positions and runtime ordinals part: table entry 1 is
    // runtime adapter 2, which is why b.adapter is expected to be 2 below.
    Load({first, unreadable, second});
    ASSERT_EQ(Dx9EnumGetCount(), 2u);  // the adapter whose caps cannot be read is left out

    Dx9AdapterInfo a = Info(0);
    // The whole word is compared here, so a new capability bit must be added to this list; the
    // second adapter below is only checked under masks.
    EXPECT_EQ(a.devCaps, 0x1u | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x400 | 0x1000 | 0x2000 |
                             0x4000 | 0x8000 | 0x10000 | 0x20000 | 0x40000 | 0x1000000 | 0x2000000 | 0x8000000)
        << std::hex << a.devCaps;
    EXPECT_EQ(a.vsConstCount, 256u);
    EXPECT_EQ(a.vsConstFlag, 128u);
    EXPECT_EQ(a.maxTextureStages, 4u);
    EXPECT_EQ(a.videoMemory, 512u << 20);
    EXPECT_EQ(std::u16string(a.description), u"Stand-in Adapter");
    EXPECT_EQ(std::u16string(a.driverVersion), u"8.17.12.9573");

    Dx9AdapterInfo b = Info(1);
    EXPECT_EQ(b.adapter, 2u);
    // The first adapter has these three bits and the second, with its reduced caps, loses them.
    // The next check shows that four others survive the same reduction.
    EXPECT_EQ(b.devCaps & (0x8 | 0x4000 | 0x20000), 0u);
    EXPECT_EQ(b.devCaps & (0x4 | 0x8000 | 0x10000 | 0x2000000), 0x4u | 0x8000 | 0x10000 | 0x2000000);
    // The caps offer 32 constants but 96 are reported, so the count is not simply copied from the
    // caps.
    EXPECT_EQ(b.vsConstCount, 96u);
    // 0xF0000000 + 0xF0000000 is 0x1E0000000, which does not fit. The answer is 0xDFFFFFFF, one
    // byte below 3.5 GiB, and not the wrapped sum 0xE0000000.
    EXPECT_EQ(b.videoMemory, 0xDFFFFFFFu);  // the DXGI sum overflows 32 bits

    // The first adapter reaches the system information.
    OsSystemInfo sys;
    OsGetSystemInfo(&sys);
    EXPECT_EQ(sys.adapterFirstId, 0x10DEu);
    EXPECT_EQ(sys.adapterSecondId, 0x0400u);
    EXPECT_EQ(sys.videoMemoryMb, 512u);
    EXPECT_STREQ(sys.adapterDescription, "Stand-in Adapter");
    EXPECT_STREQ(sys.adapterSecondText, "8.17.12.9573");
    // The adapter details sit in the system information, outside this fixture, so they are zeroed
    // here to keep them from reaching later tests in the same process.
    OsVideoInfo none = {};
    OsSetVideoInfo(&none);
}

TEST_F(Dx9Test, MemoryFallbacksAndShaderOverrides) {
    struct Case {
        const char* what;
        D3d9StandInAdapter adapter;
        bool ddraw;
        uint32_t memory;
    };
    D3d9StandInAdapter noDxgi = Dx9TestAdapter(0x10DE, 0x0400);
    noDxgi.dxgiDedicated = noDxgi.dxgiShared = 0;
    // Copied from noDxgi so that DXGI still answers 0 and the 128 MiB can only have come from
    // DirectDraw.
    D3d9StandInAdapter viaDdraw = noDxgi;
    viaDdraw.ddrawTotal = 128u << 20;
    D3d9StandInAdapter old = Dx9TestAdapter(0x8086, 0x7800);  // family 26: reported as 16 MiB
    D3d9StandInAdapter gma = Dx9TestAdapter(0x8086, 0x2582);  // family 30: 64 MiB
    // The first three rows walk down the sources: DXGI, then DirectDraw, then a fixed 512 MiB. The
    // last two adapters have no memory figure changed, and their size is dictated by a
    // compatibility bit.
    const Case cases[] = {
        {"DXGI 0, no DirectDraw", noDxgi, false, 0x20000000},
        {"DXGI 0, DirectDraw", viaDdraw, true, 128u << 20},
        {"DXGI 0, DirectDraw without memory", noDxgi, true, 0x20000000},
        {"compat 0x8000000", old, false, 16u << 20},
        {"compat 0x10000000", gma, false, 64u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load({c.adapter}, true, c.ddraw);
        EXPECT_EQ(Info(0).videoMemory, c.memory);
        Dx9BindRelease();
        --m_refs;
    }
    // Family 30 forces software vertex shaders of version 1.1 with the hardware bits.
    D3d9StandInAdapter soft = Dx9TestAdapter(0x8086, 0x2582);
    // The caps offer no vertex shader and no hardware vertex processing, so the version and the
    // bits expected below can only come from the family's rule. 0xFFFE0101 is Direct3D's encoding
    // of vertex shader 1.1.
    soft.caps.vertexShaderVersion = 0;
    soft.caps.devCaps = D3DDEVCAPS_HWRASTERIZATION;
    Load({soft});
    Dx9AdapterInfo info = Info(0);
    EXPECT_EQ(info.vertexShaderVersion, 0xFFFE0101u);
    EXPECT_EQ(info.devCaps & (0x100 | 0x1000000 | 0x2000000), 0x100u | 0x1000000 | 0x2000000);
    Dx9BindRelease();
    --m_refs;
    // No pixel shaders: vertex shaders are not usable either.
    D3d9StandInAdapter noPs = Dx9TestAdapter(0x10DE, 0x0400);
    // Only the pixel shader version is cleared; the vertex shader caps stay as they were, yet both
    // shader bits and the constant count must go to zero.
    noPs.caps.pixelShaderVersion = 0;
    Load({noPs});
    EXPECT_EQ(Info(0).devCaps & (0x1000000 | 0x2000000), 0u);
    EXPECT_EQ(Info(0).vsConstCount, 0u);
}

TEST_F(Dx9Test, NonMaskableMultisamplingFallsBackByVendor) {
    struct Case {
        uint32_t vendor;
        uint32_t quality;
        uint32_t bits;
        uint32_t table[5];
    };
    // Quality levels change only the capability bits: the two NVIDIA rows share one table while 2
    // levels give three bits and 0 levels give one. The table itself follows the vendor.
    const Case cases[] = {
        {0x10DE, 2, 0x400 | 0x800 | 0x1000, {0, 0, 1, 2, 2}},
        {0x10DE, 0, 0x400, {0, 0, 1, 2, 2}},
        {0x1002, 1, 0x400 | 0x1000, {0, 0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vendor);
        D3d9StandInAdapter a = Dx9TestAdapter(c.vendor, 0x0400);
        // Without ordinary sample counts the non-maskable type is all that is left to fall back
        // on.
        a.samples.clear();
        a.nonMaskable = true;
        a.nonMaskableQualityLevels = c.quality;
        Load({a});
        Dx9AdapterInfo info = Info(0);
        EXPECT_EQ(info.nonMaskableAa, 1u);
        EXPECT_EQ(info.devCaps & 0x3C00, c.bits);
        EXPECT_EQ(std::memcmp(info.aaQualityTable, c.table, sizeof(c.table)), 0);
        Dx9BindRelease();
        --m_refs;
    }
    // Compat 0x200 (NVIDIA 6.14.10.5664-5672) asks for no multisampling at all.
    D3d9StandInAdapter none = Dx9TestAdapter(0x10DE, 0x0400, Dx9TestDriver(6, 14, 10, 5666));
    // The sample counts are kept here, so the empty mask is the driver rule's doing. The same
    // device under the fixture's default driver reports 0x3400 in this field in the capability
    // test above.
    Load({none});
    EXPECT_EQ(Info(0).devCaps & 0x3C00, 0u);
}

TEST_F(Dx9Test, TheDevicelessCommandsAnswerFromTheTable) {
    D3d9StandInAdapter a = Dx9TestAdapter(0x10DE, 0x0400);
    a.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}, {800, 600, 75, D3DFMT_R5G6B5}};
    Load({a});
    char16_t name[8];
    uint32_t caps = 0, memory = 0;
    DdiCmdGetAdapterInfo info{{sizeof(info), DDI_CMD_GET_ADAPTER_INFO}, 0, 8, name, &caps, &memory};
    EXPECT_EQ(Dx9GetAdapterInfo(&info), DDI_STATUS_OK);
    EXPECT_EQ(std::u16string(name), u"Stand-i");
    EXPECT_EQ(caps, Info(0).devCaps);
    EXPECT_EQ(memory, 512u << 20);
    info.adapter = 1;
    EXPECT_EQ(Dx9GetAdapterInfo(&info), DDI_STATUS_NO_DEVICE);

    struct Case {
        uint32_t adapter;
        uint32_t mode;
        uint32_t status;
        uint32_t bits;
    };
    // Mode 2 is one past the two modes listed above and adapter 1 does not exist. Both failures
    // leave the preset zero in bits.
    for (const Case& c : {Case{0, 0, DDI_STATUS_OK, 24}, Case{0, 1, DDI_STATUS_OK, 16},
                          Case{0, 2, DDI_STATUS_BAD_MODE, 0}, Case{1, 0, DDI_STATUS_NO_DEVICE, 0}}) {
        SCOPED_TRACE(c.mode);
        uint32_t w = 0, h = 0, bits = 0, rate = 0;
        DdiCmdGetDisplayMode mode{{sizeof(mode), DDI_CMD_GET_DISPLAY_MODE}, c.adapter, c.mode, &w, &h, &bits, &rate};
        EXPECT_EQ(Dx9GetDisplayMode(&mode), c.status);
        EXPECT_EQ(bits, c.bits);
    }
    // An identifier the runtime cannot give is a broken device: fatal.
    D3d9StandInFault("GetAdapterIdentifier", D3DERR_INVALIDCALL);
    // Set back from the missing adapter 1; with that index the command would answer NO_DEVICE and
    // never reach the identifier.
    info.adapter = 0;
    EXPECT_FATAL(Dx9GetAdapterInfo(&info), "!FAILED(result), result = 0x8876086c");
    D3d9StandInFault("GetAdapterIdentifier", D3D_OK, 0);
}

TEST_F(Dx9Test, RendererFormatsBecomeFvfCodesOrCachedDeclarations) {
    struct Case {
        uint32_t gr;
        uint32_t fvf;
    };
    // In the first row 0x8016 is a position with one blend weight (0x6), a normal (0x10) and the
    // last weight stored as a D3DCOLOR (0x8000). In the third row the texture count 0x800 comes
    // out as 0x400, so eight sets become four.
    const Case cases[] = {
        {GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | 0x200, 0x8016 | 0x200},
        {GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | 0x100, 0x40102},
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT | GR_FVF_DIFFUSE | 0x800, 0x30452},
        {GR_FVF_POSITION, D3DFVF_XYZ},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dx9FvfFromGr(c.gr), c.fvf) << std::hex << c.gr;
    // The packed tangent frame already carries normal, tangent and bitangent, so asking for any of
    // them beside it is fatal. The next check shows that a group without a position is fatal too.
    EXPECT_FATAL(Dx9FvfFromGr(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT_FRAME),
                 "!(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT))");
    EXPECT_FATAL(Dx9FvfFromGr(GR_FVF_GROUP), "currFlag");

    Load({Dx9TestAdapter(0x10DE, 0x0400)});
    Dx9Context state;
    D3dPresentParameters params{};
    ASSERT_EQ(D3d9CreateDevice(Dx9BindGet(), 0, D3DDEVTYPE_HAL, 1, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &state.device), D3D_OK);
    // Empties the log so that device creation does not appear in the comparison below.
    D3d9StandInTakeLog();
    // 0x8216 is a plain FVF code and goes through SetFVF, while 0x40102 needs a declaration.
    // Asking for it twice creates it once and still sets it twice: the cache saves the creation,
    // not the set call.
    Dx9FvfSet(&state, 0x8216);
    Dx9FvfSet(&state, 0x40102);
    Dx9FvfSet(&state, 0x40102);
    EXPECT_EQ(D3d9StandInTakeLog(), (std::vector<std::string>{"SetFVF(0x8216) = 0x0",
                                                              "CreateVertexDeclaration(5 elements) = 0x0",
                                                              "SetVertexDeclaration() = 0x0",
                                                              "SetVertexDeclaration() = 0x0"}));
    ASSERT_EQ(state.declCache->Head()->format, 0x40102u);
    // The offsets follow the packed layout: 12 bytes of position, three 4-byte vectors at 12, 16
    // and 20, then texture coordinates at 24. The log's count of 5 leaves out the end marker.
    EXPECT_EQ(D3d9VertexDeclElements(state.declCache->Head()->decl),
              (std::vector<D3dVertexElement>{{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                             {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_NORMAL, 0},
                                             {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_TANGENT, 0},
                                             {0, 20, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_BINORMAL, 0},
                                             {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                             D3DDECL_END}));
    // A declaration the device refuses is not cached and sets nothing.
    D3d9StandInFault("CreateVertexDeclaration", D3DERR_OUTOFVIDEOMEMORY);
    Dx9FvfSet(&state, 0x10112);
    EXPECT_EQ(D3d9StandInTakeLog(), std::vector<std::string>{"CreateVertexDeclaration(4 elements) = 0x8876017c"});
    EXPECT_EQ(state.declCache->FindDword(0x10112), nullptr);
    EXPECT_FATAL(Dx9FvfSet(&state, D3DFVF_TANGENT_FRAME | D3DFVF_NORMAL),
                 "!(fvf & D3DFVF_TANGENT_FRAME) || !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT))");
    // A refused SetFVF is fatal, unlike the refused declaration above, which is merely skipped.
    D3d9StandInFault("SetFVF", D3DERR_INVALIDCALL);
    EXPECT_FATAL(Dx9FvfSet(&state, D3DFVF_XYZ), "!FAILED(result), result = 0x8876086c");
    // The context was set up by hand, so the test frees it by hand: first the cached declarations,
    // then the device they were created on. Anything left would fail TearDown's live-object check.
    Dx9DeclCacheFree(&state);
    EXPECT_EQ(state.declCache, nullptr);
    D3d9DeviceRelease(state.device);
}

}  // namespace

}  // namespace Dx9AdapterTest_cpp
