#include "Engine/Gr/GrTexFile.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Exe/FileTestSupport.h"
#include "Base/Rtl/File.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/Img/ImgBytes.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "GrTexFixture.h"
#include "Support/LogCapture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace GrTexFileTest_cpp {

namespace {

class GrTexFileTest : public GrTexTest {
protected:
    void TearDown() override {
        GrTexTest::TearDown();
        EXPECT_EQ(IGrTextureFileGetPendingCount(), 0u);
        EXPECT_TRUE(FileTestDir::WaitIdle());
    }
    // Writes an ARGB 8888 DDS of dims and levels, every byte of level k equal to 0x10 + k.
    std::u16string PutDds(const std::string& name, Coord2u dims, uint32_t levels) {
        std::string bytes = Dds(dims, levels);
        std::ofstream(m_temp.SysSub(name), std::ios::binary).write(bytes.data(), bytes.size());
        return Wide(name);
    }
    static std::string Dds(Coord2u dims, uint32_t levels) {
        void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 0, nullptr);
        for (uint32_t level = 0; level < levels; ++level)
            std::memset(bits[level], 0x10 + level, ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, dims, level));
        TArray<uint8_t> sink;
        EXPECT_TRUE(GrImageWriteMemory(&sink, u"dds", bits, nullptr, GR_FORMAT_ARGB8888, dims, levels));
        MemFree(bits);
        return std::string(reinterpret_cast<const char*>(sink.Ptr()), sink.Count());
    }
    // Runs frames until every file read started by the polls has finished.
    // Frames that poll the reads: the reads in flight finish first, so the frames' polls
    // deliver them however slowly the machine reads.
    static void RunFrames(int frames) {
        WaitReads();
        for (int frame = 0; frame < frames; ++frame)
            IGrTextureFrameUpdate();
        WaitReads();
    }
    static void WaitReads() {
        for (int i = 0; i < 5000 && ExeFileGetBytesInFlight(); ++i)
            IoSleep(1);
    }
    std::u16string Wide(const std::string& name) const {
        std::string sys = m_temp.SysSub(name);
        return std::u16string(sys.begin(), sys.end());
    }
    // The texture's data as a back end sees it once the file was read.
    static uint32_t Levels(HGrTexture texture) {
        IGrTextureCompleteLoad(IGrTextureFromHandle(texture));
        return Data(texture)->m_levels;
    }

    CTempFolder m_temp;
};

TEST_F(GrTexFileTest, LevelsByRequest) {
    struct Case {
        uint32_t fileLevels;
        uint32_t flags;
        uint32_t levels;
    };
    std::u16string one = PutDds("one.dds", {64, 32}, 1);
    std::u16string three = PutDds("three.dds", {64, 32}, 3);
    for (const Case& c : {Case{1, 0, 7}, Case{1, GR_TEXTURE_NO_MIPS, 1}, Case{3, GR_TEXTURE_FORCE_MIP_LEVELS, 3}}) {
        HGrTexture texture = Keep(GrTextureCreateFromFile((c.fileLevels == 1 ? one : three).c_str(), c.flags));
        EXPECT_EQ(Levels(texture), c.levels) << c.flags;
        EXPECT_TRUE(Data(texture)->m_dataValid);
    }
}

TEST_F(GrTexFileTest, RequestsInAnotherCaseShareOneTexture) {
    std::u16string name = PutDds("Shared.dds", {8, 8}, 1);
    HGrTexture first = Keep(GrTextureCreateFromFile(name.c_str(), 0));
    std::u16string upper = name;
    for (char16_t& ch : upper)
        if (ch >= u'a' && ch <= u'z')
            ch = static_cast<char16_t>(ch - 32);
    HGrTexture second = Keep(GrTextureCreateFromFile(upper.c_str(), 0));
    EXPECT_EQ(IGrTextureFromHandle(first), IGrTextureFromHandle(second));
    HGrTexture single = Keep(GrTextureCreateFromFile(name.c_str(), GR_TEXTURE_NO_MIPS));
    EXPECT_NE(Data(single), Data(first));
    // A modifiable request gets its own object over the same data until it writes.
    HGrTexture writable = Keep(GrTextureCreateFromFile(name.c_str(), GR_TEXTURE_ENABLE_MODIFICATION));
    EXPECT_EQ(Data(writable), Data(first));
    EXPECT_NE(IGrTextureFromHandle(writable), IGrTextureFromHandle(first));
    GrTextureAdjust(writable, 0.1f, 1, 0, 1, 1);
    EXPECT_NE(Data(writable), Data(first));
    EXPECT_EQ(Levels(writable), 4u);
}

TEST_F(GrTexFileTest, BadFilesShowThePlaceholder) {
    CLogCapture log;
    std::u16string odd = PutDds("odd.dds", {100, 64}, 1);
    HGrTexture texture = Keep(GrTextureCreateFromFile(odd.c_str(), 0));
    EXPECT_EQ(Levels(texture), 3u);  // the 4 x 4 placeholder with its chain
    EXPECT_FALSE(Data(texture)->m_dataValid);
    EXPECT_EQ(Data(texture)->m_format, uint32_t(GR_FORMAT_DXT1));
    std::ofstream(m_temp.SysSub("junk.dds")) << "not an image at all";
    HGrTexture junk = Keep(GrTextureCreateFromFile(Wide("junk.dds").c_str(), 0));
    EXPECT_EQ(Levels(junk), 3u);
    HGrTexture missing = Keep(GrTextureCreateFromFile(Wide("missing.dds").c_str(), 0));
    EXPECT_FALSE(Data(missing)->m_dataValid);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"Texture '" + m_temp.SysSub("odd.dds") + "' dimensions not a power of two",
                                        "Texture '" + m_temp.SysSub("junk.dds") + "' format unrecognized",
                                        "Texture '" + m_temp.SysSub("missing.dds") + "' file not found"}));
    // Modifications of a failed texture are consumed without effect.
    HGrTexture writable = Keep(GrTextureCreateFromFile(Wide("missing.dds").c_str(), GR_TEXTURE_ENABLE_MODIFICATION));
    GrTextureUnpack(writable, 1);
}

TEST_F(GrTexFileTest, ArchiveIdsWaitForTheDownload) {
    uint32_t error = 0;
    HArchive archive = FileArchiveOpen(Wide("content.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    FileSetDefaultArchive(archive);
    char16_t idPath[FILE_ID_PATH_CHARS];
    FileMakeIdPath(0x4321, idPath);
    CLogCapture log;
    HGrTexture texture = Keep(GrTextureCreateFromFile(idPath, GR_TEXTURE_NO_MIPS));
    // Not downloaded yet: even a caller that needs the pixels now sees the placeholder.
    IGrTextureCompleteLoad(IGrTextureFromHandle(texture));
    RunFrames(20);
    Coord2u dims{};
    uint32_t levels = 0, flags = 0;
    Data(texture)->GetInfo(&dims, &levels, &flags);
    EXPECT_EQ(dims.x, 4u);
    EXPECT_EQ(dims.y, 4u);
    EXPECT_EQ(Data(texture)->GetFormat(), uint32_t(GR_FORMAT_DXT1));
    EXPECT_EQ(IGrTextureFileGetPendingCount(), 1u);
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());

    // The download delivers the file: the next polls open, read and decode it.
    std::string bytes = Dds({16, 8}, 1);
    HFile file = FileOpenArchiveId(archive, 0x4321, 0, FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
    HandleClose(file);
    RunFrames(10);
    RunFrames(10);  // a read still running at the first poll is finished by the second
    EXPECT_EQ(IGrTextureFileGetPendingCount(), 0u);
    EXPECT_TRUE(Data(texture)->m_dataValid);
    Data(texture)->GetInfo(&dims, &levels, &flags);
    EXPECT_EQ(dims.x, 16u);
    EXPECT_EQ(dims.y, 8u);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(Pixel(texture, 0, 15, 7), 0x10101010u);
    HandleClose(archive);
}

TEST_F(GrTexFileTest, FramesDecodeAboutSixtyFourKilobytes) {
    std::vector<std::u16string> names;
    for (int i = 0; i < 3; ++i)
        names.push_back(PutDds("big" + std::to_string(i) + ".dds", {128, 64}, 1));  // 32 KiB of pixels each
    for (const std::u16string& name : names)
        Keep(GrTextureCreateFromFile(name.c_str(), 0));
    // The reads finish in the background; wait until none is in flight.
    for (int i = 0; i < 5000 && ExeFileGetBytesInFlight(); ++i)
        IoSleep(1);
    uint32_t pending = IGrTextureFileGetPendingCount();
    for (int frame = 1; frame < 10; ++frame)
        IGrTextureFrameUpdate();
    EXPECT_EQ(IGrTextureFileGetPendingCount(), pending);  // polled every 10 frames only
    IGrTextureFrameUpdate();
    // 32 KiB + 32 KiB of file reaches the frame's 64 KiB: the third waits 10 frames more.
    uint32_t decoded = std::min(pending, 2u);
    EXPECT_EQ(IGrTextureFileGetPendingCount(), pending - decoded);
    for (int frame = 0; frame < 10; ++frame)
        IGrTextureFrameUpdate();
    EXPECT_EQ(IGrTextureFileGetPendingCount(), 0u);
    for (HGrTexture texture : m_textures)
        EXPECT_TRUE(IGrTextureIsLoaded(IGrTextureFromHandle(texture)));
}

// A composite's tinted part goes from its file through a temporary into the target. The blit
// into the target applies once the file is read, whatever comes first: the target needed by
// the device while the read is in flight, the read finished before the blits are queued, or
// the polls delivering it afterwards.
TEST_F(GrTexFileTest, ABlitThroughATemporaryAppliesOnceItsFileIsReadWhateverTheOrder) {
    enum Order { NEEDED_WHILE_READING, READ_FIRST, POLLED_AFTER };
    uint32_t n = 0;
    for (Order order : {NEEDED_WHILE_READING, READ_FIRST, POLLED_AFTER}) {
        const std::u16string name = PutDds("part" + std::to_string(n++) + ".dds", {4, 4}, 1);
        HGrTexture source = Keep(GrTextureCreateFromFile(name.c_str(), GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_NO_MIPS));
        if (order == READ_FIRST)
            RunFrames(20);
        HGrTexture temporary = Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {4, 4}, 0,
                                                         GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_NO_MIPS));
        HGrTexture target = MakeArgb({4, 4}, 0xFF0000FF, GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_NO_MIPS);
        const uint32_t origin[2] = {0, 0};
        GrTextureBltWhole(temporary, origin, source, 0);
        GrTextureBltWhole(target, origin, temporary, 0);
        if (order == NEEDED_WHILE_READING)
            IGrTextureCompleteLoad(IGrTextureFromHandle(target));
        else
            RunFrames(20);
        EXPECT_EQ(Pixel(target, 0, 3, 3), 0x10101010u) << order;
        EXPECT_EQ(IGrTextureGetPendingCount(), 0u) << order;
    }
}

}  // namespace

namespace {

class GrTexCubeTest : public GrTexFileTest {
protected:
    void TearDown() override {
        GrTexFileTest::TearDown();
        EXPECT_EQ(IGrTextureCubeGetPendingCount(), 0u);
        EXPECT_EQ(IGrTextureCubeGetCount(), 0u);
    }
    // A DDS cube of ARGB 8888 faces, one level, face f filled with 0x10 + f.
    std::u16string PutCube(const std::string& name, uint32_t side) {
        std::vector<uint32_t> face(side * side);
        void* levels[1] = {face.data()};
        TArray<uint8_t> sink;
        EXPECT_TRUE(GrImageWriteMemory(&sink, u"dds", levels, nullptr, GR_FORMAT_ARGB8888, {side, side}, 1));
        std::vector<uint8_t> file(sink.Ptr(), sink.Ptr() + 128);
        ImgPut32(file.data() + 112, 0x200 | 0xFC00);
        for (uint32_t f = 0; f < 6; ++f)
            file.insert(file.end(), side * side * 4, static_cast<uint8_t>(0x10 + f));
        std::ofstream(m_temp.SysSub(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        return Wide(name);
    }
    static uint32_t CubeId(HGrTextureCube cube) { return IGrTextureGetId(IGrTextureFromHandle(cube)); }
    // The cube as a back end describes it (forcing a read in flight).
    static std::vector<uint32_t> Describe(HGrTextureCube cube) {
        uint32_t dims[2], levels, flags;
        GrDdiGetCallbacks()->IGrTextureQuery(CubeId(cube), dims, &levels, &flags);
        return {dims[0], dims[1], levels};
    }
    std::vector<HGrTextureCube> m_cubes;
    HGrTextureCube KeepCube(HGrTextureCube cube) {
        m_textures.push_back(cube);
        return cube;
    }
};

TEST_F(GrTexCubeTest, RequestsShareAndFacesArriveThroughSlot33) {
    std::u16string name = PutCube("sky.dds", 64);
    HGrTextureCube first = KeepCube(GrTextureCubeCreateFromFile(name.c_str(), 0));
    HGrTextureCube second = KeepCube(GrTextureCubeCreateFromFile(name.c_str(), 0));
    EXPECT_EQ(IGrTextureFromHandle(first), IGrTextureFromHandle(second));
    HGrTextureCube single = KeepCube(GrTextureCubeCreateFromFile(name.c_str(), GR_TEXTURE_SINGLE_LEVEL));
    EXPECT_NE(CubeId(single), CubeId(first));
    EXPECT_EQ(Describe(first), (std::vector<uint32_t>{64, 64, 7}));
    EXPECT_EQ(Describe(single), (std::vector<uint32_t>{64, 64, 1}));
    EXPECT_EQ(m_callbacks->IGrTextureGetTypeById(CubeId(first)), DDI_TEXTURE_CUBE);
    std::vector<uint32_t> level1(32 * 32, 0);
    m_callbacks->DdiTextureCubeBlt(CubeId(first), 3, level1.data(), GR_FORMAT_ARGB8888, 32 * 4, 1);
    EXPECT_EQ(level1[32 * 32 - 1], 0x13131313u);
}

TEST_F(GrTexCubeTest, BadCubeFilesShowThePlaceholder) {
    CLogCapture log;
    std::u16string small = PutCube("small.dds", 2);
    std::u16string odd = PutCube("odd.dds", 12);
    HGrTextureCube missing = KeepCube(GrTextureCubeCreateFromFile(Wide("none.dds").c_str(), 0));
    HGrTextureCube tiny = KeepCube(GrTextureCubeCreateFromFile(small.c_str(), 0));
    HGrTextureCube twelve = KeepCube(GrTextureCubeCreateFromFile(odd.c_str(), 0));
    EXPECT_EQ(Describe(missing), (std::vector<uint32_t>{4, 4, 3}));
    Describe(tiny);
    Describe(twelve);
    // The reads finish in any order.
    std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Cube texture '" + m_temp.SysSub("none.dds") + "' file not found",
                                        "Cube texture '" + m_temp.SysSub("odd.dds") +
                                            "' dimensions not a power of two",
                                        "Cube texture '" + m_temp.SysSub("small.dds") + "' dimensions too small"}));
    // The placeholder: the all-ones DXT1 block (index 3 of equal endpoints: transparent white).
    std::vector<uint32_t> pixels(16, 0);
    m_callbacks->DdiTextureCubeBlt(CubeId(missing), 0, pixels.data(), GR_FORMAT_ARGB8888, 16, 0);
    EXPECT_EQ(pixels, std::vector<uint32_t>(16, 0x00FFFFFF));
}

TEST_F(GrTexCubeTest, CallerBitsAreAdoptedOrCopied) {
    void*** cube = ImgMemAllocCube(GR_FORMAT_ARGB8888, {8, 8}, 0);
    for (uint32_t f = 0; f < 6; ++f)
        std::memset(cube[f][0], 0x20 + f, 8 * 8 * 4);
    HGrTextureCube adopted = KeepCube(GrTextureCubeCreate(cube, GR_FORMAT_ARGB8888, {8, 8}, 1,
                                                          GR_TEXTURE_TRANSFER_OWNERSHIP));
    uint32_t pixel = 0;
    m_callbacks->DdiTextureCubeBlt(CubeId(adopted), 5, &pixel, GR_FORMAT_ARGB8888, 4, 3);
    EXPECT_EQ(pixel, 0x25252525u);  // the missing levels were made from level 0
    // A block of another layout is copied and freed (the sanitizer reports a leak otherwise).
    std::vector<uint32_t> faceData(6 * 16, 0x44332211);
    void* levels[6][1];
    void* faces[6];
    for (uint32_t f = 0; f < 6; ++f) {
        levels[f][0] = faceData.data() + 16 * f;
        faces[f] = levels[f];
    }
    HGrTextureCube copied = KeepCube(GrTextureCubeCreate(faces, GR_FORMAT_ARGB8888, {4, 4}, 1, 0));
    m_callbacks->DdiTextureCubeBlt(CubeId(copied), 2, &pixel, GR_FORMAT_ARGB8888, 4, 2);
    EXPECT_EQ(pixel, 0x44332211u);
}

TEST_F(GrTexCubeTest, LargeCubesArriveInDifferentFrames) {
    std::vector<HGrTextureCube> cubes;
    for (int i = 0; i < 3; ++i)
        cubes.push_back(KeepCube(GrTextureCubeCreateFromFile(PutCube("c" + std::to_string(i) + ".dds", 64).c_str(), 0)));
    for (int i = 0; i < 5000 && ExeFileGetBytesInFlight(); ++i)
        IoSleep(1);
    uint32_t pending = IGrTextureCubeGetPendingCount();
    std::vector<uint32_t> readyAt;
    for (uint32_t frame = 1; frame <= 40 && IGrTextureCubeGetPendingCount(); ++frame) {
        uint32_t before = IGrTextureCubeGetPendingCount();
        GrTexCubeFrameStep();
        EXPECT_LE(before - IGrTextureCubeGetPendingCount(), 1u) << frame;  // 96 KiB each: one per frame
        if (IGrTextureCubeGetPendingCount() < before)
            readyAt.push_back(frame);
    }
    EXPECT_EQ(readyAt.size(), pending);
    EXPECT_EQ(IGrTextureCubeGetPendingCount(), 0u);
}

}  // namespace

namespace {

TEST_F(GrTexFileTest, TexturesWriteThemselvesAsFiles) {
    HGrTexture texture = MakeArgb({8, 4}, 0xFF123456);
    std::u16string path = Wide("out.dds");  // keeps every level
    ASSERT_TRUE(Data(texture)->WriteFile(path.c_str()));
    ASSERT_TRUE(FileTestDir::WaitIdle());
    void** bits = nullptr;
    uint32_t format;
    Coord2u dims;
    ASSERT_TRUE(GrImageReadFile(path.c_str(), &bits, nullptr, &format, &dims, nullptr));
    EXPECT_EQ(format, uint32_t(GR_FORMAT_ARGB8888));
    EXPECT_EQ(static_cast<uint32_t*>(bits[0])[31], 0xFF123456u);
    GrImageFree(bits);
    EXPECT_FALSE(Data(texture)->WriteFile(Wide("out.gif").c_str()));
}

}  // namespace

}  // namespace GrTexFileTest_cpp
