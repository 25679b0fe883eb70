// The fixture of the interface's golden pictures: the OpenGL ES 3 device of CtlGoldenFixture
// with the interface's own content (tools/make-ui-content) in a test archive, its texts and
// the UI services. A window's golden test derives from it in a file of its own:
//
//   class GuildGoldenTest : public UiGoldenFixture {};
//   TEST_F(GuildGoldenTest, TheRosterMatchesItsGolden) { ...; Settle(); Check("guild-roster", SteadyPicture()); }
#pragma once

#include "CtlGolden.h"
#include "UiTest.h"
#include "UiTestWords.h"

#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "Engine/Gr/GrTex.h"
#include "Support/FilesIdle.h"
#include "Ui/UiStartup.h"

#include <cstdint>
#include <string>
#include <vector>

// A server record at its full size, zero but for the words given, from the message id and
// its words in the test game server's syntax; empty, with a failure of the test, when the
// id names no message or the words do not fit it.
std::vector<uint8_t> UiGoldenRecord(uint32_t id, const std::string& words);
// The record of a step "words ID W..." taken by a client's handler; false when the record
// could not be made or the handler refused it.
bool UiGoldenServe(const std::string& step, bool (*take)(const void* record, void* param));
// A 16x16 icon in one of four colours by id, for the windows' item and unlock icons.
HGrTexture UiGoldenIcon(uint32_t id);

class UiGoldenFixture : public CtlGoldenFixture {
protected:
    void SetUp() override {
        CtlGoldenFixture::SetUp();
        if (IsSkipped())
            return;
        // What earlier tests of the process left open is theirs: this test waits only for its own.
        m_openBefore = ExeFileGetOpenCount();
        m_archive = UiTestOpenContentArchive(m_folder);
        ASSERT_NE(m_archive, nullptr);
        UiTestTextStart(&m_text);
        UiTestStartServices();
    }
    void TearDown() override {
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();
        if (m_forms)
            FrFormShutdown();  // the forms stay loaded otherwise, for the tests that follow
        // The frame's art cache holds textures whose files may still be open in the archive
        // (art made but never drawn has not loaded yet): it goes before the archive closes.
        FrameReleaseModels();
        if (m_archive) {
            UiTestStopServices();
            CtlTestTextStop(&m_text);
            HandleClose(m_archive);
            EXPECT_TRUE(WaitFilesIdle(m_openBefore));
        }
        CtlGoldenFixture::TearDown();
    }
    // The program's forms from the content (the windows' own layouts); unloaded at the end.
    void LoadForms() {
        char16_t forms[FILE_ID_PATH_CHARS];
        FileMakeIdPath(UI_FILE_FORMS, forms);
        FrameLoadFormFile(forms);
        m_forms = true;
    }

    // Ticks until the art and the texts have come from the archive.
    static void Settle() {
        for (int i = 0; i < 4; ++i) {
            Tick();
            WaitFilesIdle(1);  // the archive stays open
            TextUpdate(300);
        }
        Tick();
    }

    // Pictures until two in a row agree: art and texts arrive from the archive over
    // several ticks.
    static GoldenArt SteadyPicture() {
        GoldenArt previous = Picture();
        for (int i = 0; i < 8; ++i) {
            WaitFilesIdle(1);
            TextUpdate(300);
            GoldenArt next = Picture();
            if (next == previous)
                break;
            previous = std::move(next);
        }
        return previous;
    }

    static std::string TextWords(const std::u16string& text, uint32_t words) { return UiTestTextWords(text, words); }

    CTempFolder m_folder;
    HArchive m_archive = nullptr;
    bool m_forms = false;
    uint32_t m_openBefore = 0;
    CtlTestTextContext m_text;
};
