// The fixture of the sound core's tests: a stepped tick clock started near its wrap,
// the decode thread run pass by pass by the test, the stand-in MP3 decoder, a fake
// output device registered as the DirectSound device (preference 2) in place of the
// built-in one, and a temporary archive for sound files. Sound starts in Start(); TearDown shuts it down and
// restores every option the tests change.
#pragma once

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndThreadMp3.h"
#include "Support/TempFolder.h"
#include "fakes/FakeMp3.h"
#include "fakes/FakeSndDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

// A tiny assembler of sound scripts: instructions appended in order, the file list and
// the code written as a chunk container of type 8.
class CScriptAsm {
public:
    // The offset of the next instruction.
    uint16_t Here() const { return static_cast<uint16_t>(m_code.size()); }
    CScriptAsm& Op(uint8_t op) {
        m_code.push_back(op);
        return *this;
    }
    CScriptAsm& Push(int32_t value) {
        Op(2);
        for (int i = 0; i < 4; ++i)
            m_code.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
        return *this;
    }
    // Opcodes 0 and 1 with a variable index.
    CScriptAsm& Var(uint8_t op, uint8_t index) {
        m_code.push_back(op);
        m_code.push_back(index);
        return *this;
    }
    // Opcodes 7, 8 and 9 with a code offset.
    CScriptAsm& Jump(uint8_t op, uint16_t offset) {
        m_code.push_back(op);
        m_code.push_back(static_cast<uint8_t>(offset));
        m_code.push_back(static_cast<uint8_t>(offset >> 8));
        return *this;
    }
    // Pops nothing: SndSetValue(key, value) through opcode 46.
    CScriptAsm& SetValue(uint32_t key, int32_t value) {
        return Push(value).Push(static_cast<int32_t>(key)).Op(46);
    }
    CScriptAsm& Wait(int32_t ms) { return Push(ms).Op(11); }
    CScriptAsm& File(const std::u16string& name) {
        m_files.push_back(name);
        return *this;
    }
    std::vector<uint8_t>& Code() { return m_code; }
    std::string Build() const {
        HRiff riff = RiffCreate(8);
        TArray<uint8_t>* files = RiffChunkLockWrite(riff, 1);
        for (const std::u16string& name : m_files) {
            for (char16_t c : name + u'\0') {
                files->Append(static_cast<uint8_t>(c & 0xFF));
                files->Append(static_cast<uint8_t>(c >> 8));
            }
        }
        RiffChunkUnlockWrite(riff, 1);
        TArray<uint8_t>* code = RiffChunkLockWrite(riff, 2);
        for (uint8_t byte : m_code)
            code->Append(byte);
        RiffChunkUnlockWrite(riff, 2);
        TArray<uint8_t> out;
        RiffWrite(riff, &out);
        HandleClose(riff);
        return std::string(reinterpret_cast<const char*>(out.Ptr()), out.Count());
    }

private:
    std::vector<uint8_t> m_code;
    std::vector<std::u16string> m_files;
};

// Read by the decode thread and the file layer's workers as well.
inline std::atomic<uint32_t> g_sndTick;
inline uint32_t SndTestTick() {
    return g_sndTick;
}

class SndTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_sndTick = 0xFFFFF000u;
        ExeTimeSetTickSourceForTest(SndTestTick);
        SndThreadSetManualForTest(true);
        SndThreadSetDecoder(FakeMp3Decoder());
        m_builtInDs = SndDeviceRegister(SND_DEVICE_DS, &m_device);
        SndSetDevice(SND_DEVICE_DS);
        SndLoadCategories(nullptr);
        uint32_t error = 0;
        m_archive = FileArchiveOpen(m_temp.Sub(u"content.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                    nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
    }
    void TearDown() override {
        for (HandleRec* handle : m_handles)
            HandleClose(handle);
        SndShutdown();
        for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
            SndSetVolume(type, 1.0f);
        SndSetMasterVolume(1.0f);
        SndSetQuality(2);
        SndSetHardware3d(false);
        SndSetOptimizeStereo(false);
        SndSetGlobalFocus(false);
        SndSetActive(true);
        SndSetDevice(SND_DEVICE_AUTO);
        SndDeviceRegister(SND_DEVICE_DS, m_builtInDs);
        for (HandleRec* file : m_files)
            HandleClose(file);
        HandleClose(m_archive);
        SndThreadSetDecoder(nullptr);
        SndThreadSetManualForTest(false);
        ExeTimeSetTickSourceForTest(nullptr);
    }

    void Start() {
        SndInitialize(1);
        ASSERT_EQ(SndCurrentDevice(), &m_device);
        SndUpdate();  // the clock's first reading: no time has passed
    }
    // One frame of ms: the listener and the sound update.
    void Step(uint32_t ms) {
        g_sndTick += ms;
        SndSetListener(m_listener, {0.0f, 1.0f, 0.0f});
        SndUpdate();
    }
    // Decode passes until the thread would sleep for a stream or fade period, or idle.
    void Decode() {
        for (int i = 0; i < 1000; ++i) {
            if (SndThreadRunTasks() > SND_PERIOD_DECODE)
                return;
        }
        ADD_FAILURE() << "the decode tasks never finished";
    }
    // A frame, the decode passes and one more frame: a request made before is playing after.
    void Settle() {
        Step(100);
        Decode();
        Step(100);
        Decode();
        Step(100);
    }
    // Stores data as the archive's file id and waits until it is loaded; its coded path.
    std::u16string Put(uint32_t fileId, const std::string& data) {
        uint32_t error = 0;
        HFile writer = FileOpenArchiveId(m_archive, fileId, 0, FILE_OPEN_WRITE, &error);
        EXPECT_NE(writer, nullptr);
        FileWrite(writer, data.data(), static_cast<uint32_t>(data.size()));
        HandleClose(writer);
        HFile reader = FileOpenArchiveId(m_archive, fileId, 0, FILE_OPEN_READ, &error);
        EXPECT_NE(reader, nullptr);
        uint32_t bytes = 0;
        FileUnlock(reader, FileLock(reader, &bytes));
        m_files.push_back(reader);  // keeps the loaded stream open for the cache
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(fileId, path);
        return path;
    }

    // Keeps a sound's handle until the test ends.
    HandleRec* Keep(HandleRec* handle) {
        m_handles.push_back(handle);
        return handle;
    }
    // Writes a profile file (UTF-16 with its byte-order mark) below the temporary
    // folder; its path.
    std::u16string PutProfile(const char16_t* name, const std::u16string& text) {
        std::u16string path = m_temp.Sub(name);
        std::string bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        std::string sys = m_temp.SysSub(U8(name));
        FILE* file = fopen(sys.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        return path;
    }

    CTempFolder m_temp;
    CFakeSndDevice m_device;
    CSndDevice* m_builtInDs = nullptr;
    HArchive m_archive = nullptr;
    std::vector<HandleRec*> m_files;
    std::vector<HandleRec*> m_handles;
    Coord3f m_listener = {0.0f, 0.0f, 0.0f};
};
