/*
 * Checks how a signed program image is recognised and how it is put in place of an installed
 * program. The first tests call the trailer parser, the signature check, the key lookup and the
 * file writer directly. The rest are built only when KS_PATCH_PROBE names a probe program; they
 * run it as a separate process, wait for a mark file that the last process writes, and then
 * inspect the files left behind. All files live in temporary folders, and the signing keys come
 * from test seeds.
 */
#include "Base/Os/OsPatch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "Support/SignedImage.h"
#include "Support/TempHome.h"

extern char** environ;

namespace OsPatchTest_cpp {

namespace {

namespace fs = std::filesystem;

// Opening at the end makes tellg give the size. A file that can't be opened gives an empty string,
// which WaitForMark relies on while the mark does not exist yet.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::string data(file ? static_cast<size_t>(file.tellg()) : 0, '\0');
    file.seekg(0);
    file.read(data.data(), static_cast<std::streamsize>(data.size()));
    return data;
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// used at once by another process.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

std::u16string Wide(const std::string& text) {
    char16_t out[MAX_PATH];
    StrFromUtf8(out, text.c_str(), MAX_PATH);
    return out;
}

// With no key given, the check uses the public half of the default test pair, the one
// TestSignImage signs with when it gets no seed.
uint32_t Check(const std::string& image, const std::string& key = TestPatchPublicKey(), uint32_t* bytes = nullptr) {
    return OsPatchCheckImageWithKey(image.data(), static_cast<uint32_t>(image.size()),
                                    reinterpret_cast<const uint8_t*>(key.data()), bytes);
}

}  // namespace

TEST(OsPatch, ParseTrailer) {
    // The program is 7 bytes long, so a good parse reports 7 and points the signature at offset 7,
    // directly behind the program. A byte added or removed at the front leaves the trailer itself
    // whole, yet it must be refused: the trailer has to fit the size of what precedes it.
    std::string good = TestSignImage("program");
    struct Case {
        const char* what;
        std::string image;
        bool ok;
    } cases[] = {
        {"signed", good, true},
        {"trailer alone", good.substr(7), false},
        {"too short", good.substr(0, PATCH_TRAILER_BYTES - 1), false},
        {"bad mark", good.substr(0, good.size() - 1) + "x", false},
        {"a byte more", "!" + good, false},
        {"a byte less", good.substr(1), false},
        {"unsigned", "program", false},
    };
    for (const Case& c : cases) {
        uint32_t bytes = 0;
        const uint8_t* signature = nullptr;
        EXPECT_EQ(OsPatchParseTrailer(c.image.data(), static_cast<uint32_t>(c.image.size()), &bytes, &signature),
                  c.ok)
            << c.what;
        if (c.ok) {
            EXPECT_EQ(bytes, 7u);
            EXPECT_EQ(signature, reinterpret_cast<const uint8_t*>(c.image.data()) + 7);
        }
    }
}

TEST(OsPatch, SignatureCheck) {
    std::string good = TestSignImage("program bytes");
    std::string program = good, signature = good;
    // One flipped bit is enough. Both changes leave the trailer readable, so the result must be a
    // bad signature and not a missing trailer.
    program[3] ^= 1;
    signature[good.size() - 20] ^= 1;
    uint8_t otherSeed[32] = {1};
    struct Case {
        const char* what;
        std::string image;
        std::string key;
        uint32_t result;
    } cases[] = {
        {"signed", good, TestPatchPublicKey(), PATCH_IMAGE_OK},
        {"program changed", program, TestPatchPublicKey(), PATCH_IMAGE_BAD_SIGNATURE},
        {"signature changed", signature, TestPatchPublicKey(), PATCH_IMAGE_BAD_SIGNATURE},
        {"another key", good, TestPatchPublicKey(otherSeed), PATCH_IMAGE_BAD_SIGNATURE},
        {"signed by another key", TestSignImage("program bytes", otherSeed), TestPatchPublicKey(),
         PATCH_IMAGE_BAD_SIGNATURE},
        {"no trailer", "program bytes", TestPatchPublicKey(), PATCH_IMAGE_NO_TRAILER},
    };
    for (const Case& c : cases) {
        uint32_t bytes = 0;
        EXPECT_EQ(Check(c.image, c.key, &bytes), c.result) << c.what;
        // The size is given out only for an image that passed: 13 for "program bytes", and 0 after
        // any failure, so a caller can't go on with the size of a refused image.
        EXPECT_EQ(bytes, c.result == PATCH_IMAGE_OK ? 13u : 0u) << c.what;
    }
}

TEST(OsPatch, TheKeyComesFromTheDeploymentSettings) {
    CTempHome home;
    std::string image = TestSignImage("program");
    // Asks again on each call, so one image gives different results as the settings change under
    // it.
    auto check = [&] { return OsPatchCheckImage(image.data(), static_cast<uint32_t>(image.size()), nullptr); };
    EXPECT_EQ(check(), PATCH_IMAGE_NO_KEY);
    TestWritePatchSettings(home.Sys("config"), false);
    EXPECT_EQ(check(), PATCH_IMAGE_NO_KEY);
    // The extra 0 makes the key one digit too long. It must count as no key at all, not be cut to
    // the right length.
    std::ofstream(home.Sys("config/Kesterun/Settings.ini")) << "[Patch]\nPublicKey=" << TestPatchPublicKeyHex()
                                                            << "0\n";
    // The file was written directly, so the settings have to be told to read it again.
    SettingsReload();
    EXPECT_EQ(check(), PATCH_IMAGE_NO_KEY);
    TestWritePatchSettings(home.Sys("config"), true);
    EXPECT_EQ(check(), PATCH_IMAGE_OK);
}

TEST(OsPatch, WriteFileSetsALockedFileAside) {
    CTempFolder temp;
    std::u16string target = temp.Sub(u"Ks");
    WriteFile(temp.SysSub("Ks"), "old program");
    // Share mode 0 keeps others from opening the file while this handle is held, as with a program
    // that is still in use.
    int held = OsCreateFile(target.c_str(), OS_FILE_ACCESS_READ, 0, OS_FILE_OPEN_EXISTING, 0);
    ASSERT_GE(held, 0);
    // The write can't go into the held file, so the old one is renamed to Ks.000 and a new file
    // takes its name.
    EXPECT_TRUE(OsPatchWriteFile(target.c_str(), "new", 3, 0));
    close(held);
    EXPECT_EQ(ReadFile(temp.SysSub("Ks")), "new");
    EXPECT_EQ(ReadFile(temp.SysSub("Ks.000")), "old program");
    // The new file must be executable, and by its owner only.
    EXPECT_EQ(fs::status(temp.SysSub("Ks")).permissions() & fs::perms::all, fs::perms::owner_all);

    // A read-only file is replaced, shorter, in place.
    chmod(temp.SysSub("Ks").c_str(), 0400);
    // Nobody holds the file now, so nothing is set aside and Ks.000 keeps the older program. One
    // byte over three also shows that the old end is cut off.
    EXPECT_TRUE(OsPatchWriteFile(target.c_str(), "v", 1, 0));
    EXPECT_EQ(ReadFile(temp.SysSub("Ks")), "v");
    EXPECT_EQ(ReadFile(temp.SysSub("Ks.000")), "old program");

    // Reading never moves a file away, and a missing file is not made.
    EXPECT_EQ(OsPatchOpenFile(temp.Sub(u"none").c_str(), false, 0), -1);
    EXPECT_FALSE(fs::exists(temp.SysSub("none")));
    EXPECT_FALSE(fs::exists(temp.SysSub("none.000")));
}

#ifdef KS_PATCH_PROBE

namespace {

// Runs the probe program to its end; its exit status.
int RunProbe(const char* mode, const std::string& image, const std::string& target,
             std::string probe = KS_PATCH_PROBE) {
    // The list must end in a null pointer. The probe is taken by value because argv needs a
    // writable string.
    char* argv[] = {probe.data(), const_cast<char*>(mode), const_cast<char*>(image.c_str()),
                    const_cast<char*>(target.c_str()), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait, so it is repeated until the child is collected.
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A probe killed by a signal gives -1, as does one that could not be started. No exit status
    // can be -1, so neither passes for a result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The probe's mark once the last process of a patch has written it (the processes are
// not this test's children, so their end is seen through their work).
std::string WaitForMark(const std::string& path) {
    // 3000 tries 10 ms apart give the processes about 30 seconds. After that the empty result
    // fails the caller's comparison.
    for (int i = 0; i < 3000; ++i) {
        std::string text = ReadFile(path);
        // The newline comes last in the mark, so a mark that is only partly written is not
        // returned.
        if (!text.empty() && text.back() == '\n')
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

// The image to install is the probe itself, signed. The program put in place is therefore able to
// run, and leaves its mark beside itself.
class OsPatchProbe : public ::testing::Test {
protected:
    void SetUp() override {
        TestWritePatchSettings(home_.Sys("config"), true);
        fs::create_directories(home_.Sys("app"));
        program_ = ReadFile(KS_PATCH_PROBE);
        ASSERT_FALSE(program_.empty());
        WriteFile(home_.Sys("image"), TestSignImage(program_));
    }

    CTempHome home_;
    std::string program_;
};

}  // namespace

TEST_F(OsPatchProbe, ACopyReplacesAProgramThatStaysLockedAndRelaunches) {
    std::string target = home_.Sys("app/Ks");
    WriteFile(target, "old program");
    // Held until the mark has appeared, so the replacement has to succeed while the old program is
    // still locked.
    int held = OsCreateFile(Wide(target).c_str(), OS_FILE_ACCESS_READ, 0, OS_FILE_OPEN_EXISTING, 0);
    ASSERT_GE(held, 0);

    // Status 0 says only that the first process ended well; the copy it started goes on alone, so
    // the results are read after the mark.
    EXPECT_EQ(RunProbe("apply", home_.Sys("image"), target), 0);
    std::string mark = WaitForMark(home_.Sys("app/mark"));
    close(held);
    EXPECT_EQ(mark, "Ks apply " + home_.Sys("image") + " " + target + "\n");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole programs.
    EXPECT_TRUE(ReadFile(target) == program_);
    // The new program emptied the copy and deleted the file set aside.
    EXPECT_TRUE(fs::exists(home_.Sys("app/Ks.tmp")));
    EXPECT_EQ(fs::file_size(home_.Sys("app/Ks.tmp")), 0u);
    EXPECT_FALSE(fs::exists(home_.Sys("app/Ks.000")));
}

TEST_F(OsPatchProbe, AnImageThatFailsItsCheckIsNeitherWrittenNorRun) {
    // Refused before anything is written, so any bytes stand for the program.
    const std::string program(4096, 'p');
    struct Case {
        const char* what;
        const char* mode;
        std::string image;
        bool key;
    } cases[] = {
        {"unsigned", "apply", program, true},
        {"changed", "apply", TestSignImage(program).replace(100, 1, 1, 'q'), true},
        {"no key", "apply", TestSignImage(program), false},
        {"unsigned install", "install", program, true},
    };
    // The settings are written anew for each case, since the third one takes the key away and the
    // fourth needs it back.
    for (const Case& c : cases) {
        TestWritePatchSettings(home_.Sys("config"), c.key);
        WriteFile(home_.Sys("bad"), c.image);
        EXPECT_EQ(RunProbe(c.mode, home_.Sys("bad"), home_.Sys("app/Ks")), 3) << c.what;
        // Neither the target nor a copy nor a mark may exist. This also leaves the folder empty
        // for the next case.
        EXPECT_TRUE(fs::is_empty(home_.Sys("app"))) << c.what;
    }
    EXPECT_FALSE(fs::exists(home_.Sys("etc/Kesterun/Registry.txt")));
}

TEST_F(OsPatchProbe, InstallWritesRecordsAndStartsTheInstalledProgram) {
    std::string target = home_.Sys("opt/Kesterun/Ks");
    EXPECT_EQ(RunProbe("install", home_.Sys("image"), target), 0);
    std::string mark = WaitForMark(home_.Sys("opt/Kesterun/mark"));
    // After an install the started program gets one more argument, -image, than after an apply.
    EXPECT_EQ(mark, "Ks install " + home_.Sys("image") + " " + target + " -image\n");
    EXPECT_TRUE(ReadFile(target) == program_);
    HOsRegKey key = OsRegOpenKey(OS_REG_ROOT_MACHINE, u"Software\\Morvanta\\Kesterun", OS_REG_READ);
    char16_t path[MAX_PATH], expected[MAX_PATH];
    OsRegGetString(key, u"Path", MAX_PATH, path);
    OsRegClose(key);
    // The expected path takes the same conversion as the stored one, so both are compared in one
    // form.
    ASSERT_TRUE(PathFromString(expected, Wide(target).c_str(), MAX_PATH));
    EXPECT_EQ(U8(path), U8(expected));
    EXPECT_TRUE(fs::exists(home_.Sys("share/applications/Kesterun/Kesterun.desktop")));
}

TEST_F(OsPatchProbe, InstallingOverTheRunningProgramGoesThroughItsCopy) {
    // The installer is the program at the install folder itself (a reinstall in place).
    const std::string self = home_.Sys("opt/Kesterun/KsPatchProbe");
    fs::create_directories(home_.Sys("opt/Kesterun"));
    WriteFile(self, program_);
    // WriteFile makes a plain file, which could not be started without this.
    fs::permissions(self, fs::perms::owner_all);
    // The added bytes also make the new program differ from the running one, so the comparison at
    // the end proves a replacement.
    const std::string newer = program_ + std::string(64, 'n');  // trailing bytes: still runs
    WriteFile(home_.Sys("image"), TestSignImage(newer));
    // The same path is passed as the target and as the program to run.
    EXPECT_EQ(RunProbe("install", home_.Sys("image"), self, self), 0);
    // The new program went into the copy, which put itself in place and started it.
    EXPECT_EQ(WaitForMark(home_.Sys("opt/Kesterun/mark")),
              "KsPatchProbe install " + home_.Sys("image") + " " + self + " -image\n");
    EXPECT_TRUE(ReadFile(self) == newer);
    EXPECT_EQ(fs::file_size(home_.Sys("opt/Kesterun/KsPatchProbe.tmp")), 0u);
}

#endif

}  // namespace OsPatchTest_cpp
