// The interface's own content as the program reads it from the archive: the forms load
// without a complaint and place the game frame over the screen; the string files decode
// texts with their parameters; every art file reads as a true-colour picture of
// power-of-two sides, the sizes the interface cuts from it.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgTga.h"
#include "Engine/Text/TextApi.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Ui/UiTestSupport.h"
#include "UiTest.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace UiContentTest_cpp {

namespace {

class UiContentTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        OpenArchive();
        UiTestLoadContent();
    }
};

void NoDownload(uint32_t) {}

void Keep(void* param, const char16_t* text) {
    *static_cast<std::u16string*>(param) = text;
}

std::string Bytes(uint32_t fileId) {
    std::ifstream in(std::filesystem::path(KS_UI_CONTENT) / std::to_string(fileId), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(UiContentTest, TheFormsLoadWithoutAComplaint) {
    // From none: forms an earlier test loaded would be heard as defined twice.
    FrFormShutdown();
    CLogCapture log;
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(96337, path);
    FrameLoadFormFile(path);
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());
}

TEST_F(UiContentTest, TheStringFilesDecodeTextsWithTheirParameters) {
    TextInitCache(NoDownload, 1024);
    TextSetLanguageFiles(0, 99, ConstTextGetFileIds(0));
    TextSetLanguage(0);
    const struct {
        const char16_t* coded;
        std::u16string text;
    } cases[] = {
        {TextEncodeId(24), u"Cancel"},
        {TextEncodeId(342), u"Waiting for the server..."},
        {TextEncode(1416, TEXT_PARAM_CODED1, TextEncodeId(1373), TEXT_PARAM_NUM1, 12, TEXT_PARAM_END),
         u"The display mode has changed.\n\nThe previous settings return in 12 seconds."},
        {TextEncodeId(79557), u"The game must restart to finish updating."},
        // The one-number texts every bar, count and amount shows its figures with.
        {TextEncode(4, TEXT_PARAM_NUM1, 480, TEXT_PARAM_END), u"480"},
        {TextEncode(5, TEXT_PARAM_NUM1, 7, TEXT_PARAM_END), u"-7"},
    };
    for (const auto& c : cases) {
        std::u16string text = u"(none)";
        TextDecode(c.coded, Keep, &text);
        for (int i = 0; i < 50 && text == u"(none)"; ++i) {
            WaitFilesIdle(1);
            TextUpdate(200);
        }
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(UiContentTest, EveryArtFileIsATrueColourPictureOfItsSize) {
    uint32_t art = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KS_UI_CONTENT)) {
        const std::string bytes = Bytes(static_cast<uint32_t>(std::stoul(entry.path().filename().string())));
        uint32_t format = 0, levels = 0;
        Coord2u dims{};
        if (!ImgTgaReadHeader(bytes.data(), static_cast<uint32_t>(bytes.size()), &format, &dims, &levels))
            continue;  // forms and string files
        ++art;
        EXPECT_EQ(format, GR_FORMAT_ARGB8888) << entry.path();
        EXPECT_EQ(dims.x & (dims.x - 1), 0u) << entry.path();
        EXPECT_EQ(dims.y & (dims.y - 1), 0u) << entry.path();
    }
    EXPECT_GT(art, 60u);
    // The sizes the interface cuts image lists from.
    const struct {
        uint32_t fileId, width, height;
    } lists[] = {{144535, 256, 64}, {143032, 128, 128}, {382156, 256, 512}, {134733, 128, 16},
                 {134699, 128, 32}, {134723, 64, 16},   {151338, 64, 32},   {8957, 32, 32}};
    for (const auto& l : lists) {
        const std::string bytes = Bytes(l.fileId);
        uint32_t format = 0, levels = 0;
        Coord2u dims{};
        ASSERT_TRUE(ImgTgaReadHeader(bytes.data(), static_cast<uint32_t>(bytes.size()), &format, &dims, &levels))
            << l.fileId;
        EXPECT_EQ(dims.x, l.width) << l.fileId;
        EXPECT_EQ(dims.y, l.height) << l.fileId;
    }
}

}  // namespace UiContentTest_cpp
