// Support of the game dialog tests: see UiTest.h.
#include "UiTest.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"

#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/Url.h"
#include "Const/ConstApi.h"
#include "Engine/Text/TextApi.h"
#include "Support/CodedText.h"
#include "Support/FilesIdle.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Pref/PrConst.h"
#include "Ui/Game/GmCam.h"
#include "Ui/UiApi.h"
#include "Ui/UiIcon.h"
#include "Ui/UiInput.h"
#include "Ui/UiStartup.h"
#include "Ui/Account/ActDlgAuth.h"
#include "Engine/Controls/CtlBtn.h"
#include "Ui/Controls/UiCtlStd.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

UiTestOpsLog g_uiOps;

namespace {

uint32_t TerritoryText(int32_t territory) {
    return kUiTestTerritoryText + static_cast<uint32_t>(territory);
}
uint32_t AccountRegion() {
    return g_uiOps.accountRegion;
}
void Rejoin(NetAddress* out) {
    *out = g_uiOps.rejoin;
}
bool Restart() {
    ++g_uiOps.restarts;
    return g_uiOps.restartStarts;
}
void Quit() {
    ++g_uiOps.quits;
}
void OpenUrl(uint32_t id) {
    g_uiOps.urls.push_back(id);
}

int32_t NoRegion() {
    return -1;
}
const PrefOwnerOps kPrefOps = {UiPrefGetMapping, NoRegion, nullptr, nullptr};

const UiErrorOps kOps = {TerritoryText, AccountRegion, Rejoin, Restart, Quit, OpenUrl, ActDlgAuthProc};

}  // namespace

std::string UiTestCoded(const char16_t* coded) {
    return CodedText(coded, false);
}

void UiTestStartServices() {
    g_uiOps = UiTestOpsLog{};
    // The web addresses' language, which the program sets at start.
    UrlSetLanguage(0);
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    PrefSetOwnerOps(&kPrefOps);
    PrefInitialize();
    UiErrorSetOps(&kOps);
}

void UiTestStopServices() {
    // The glyph lists are made on first use and kept for the process, as the program keeps
    // them until the interface shuts down; a list left to the next test would load its art
    // from that test's archive and hold it open.
    UiInputShutdown();
    UiErrorSetOps(nullptr);
    // Applied display settings set the event scheduler's frame rate limit for the whole
    // process: a later test's event loop would run paced and miss input still arriving.
    EvtSetFrameRateLimit(0);
    // A focused input-method edit box sets the input method's state for the whole process.
    const uint32_t noIme[3] = {0, 0, 0};
    EvtSetImeState(noIme);
    // The start-up sets the camera's field of view for the process from its preferences (0
    // in the tests' fake ones): a later test's camera would have no view to give.
    GmCamSetFieldOfView(GMCAM_DEFAULT_FOV_DEGREES);
    GmCamReset();
    PrefShutdown();
    PrefSetOwnerOps(nullptr);
    ParamReset();
}

void UiTestLoadContent(const char* folder, uint32_t keep) {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder))) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        HFile file = FileOpenById(static_cast<uint32_t>(std::stoul(name)), FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr) << name;
        FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
        HandleClose(file);
    }
    EXPECT_TRUE(WaitFilesIdle(keep));  // the archives stay open
}

void UiTestTextStart(CtlTestTextContext* context) {
    context->saved = PropContextGet();
    context->own = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context->own);
    UiTestTextUseStringFiles();
}

void UiTestTextUseStringFiles() {
    TextInitCache([](uint32_t) {}, 1024);
    TextSetLanguageFiles(0, 99, ConstTextGetFileIds(0));
    TextSetLanguage(0);
}

std::u16string UiTestShown(const char16_t* coded) {
    std::u16string text = u"(not decoded)";
    TextDecode(
        coded, [](void* param, const char16_t* decoded) { *static_cast<std::u16string*>(param) = decoded ? decoded : u""; },
        &text);
    for (int i = 0; i < 50 && text == u"(not decoded)"; ++i) {
        WaitFilesIdle(1);
        TextUpdate(200);
    }
    return text;
}

void UiTestEnableDefaultPadMap() {
    FrameGamepadEnable();
    for (uint32_t slot = 0; slot < OS_GAMEPAD_MODIFIER_COUNT; ++slot) {
        FrameGamepadKey buttons[GAMEPAD_BUTTON_COUNT] = {};
        for (uint32_t button = 0; button < GAMEPAD_BUTTON_COUNT; ++button) {
            uint32_t entry[3];
            UiGetDefaultGamepadEntry(slot, button, entry);
            buttons[button] = {entry[0], entry[1], entry[2]};
        }
        const uint32_t axes[GAMEPAD_AXIS_COUNT] = {};
        FrameGamepadSetMapping(slot, buttons, GAMEPAD_BUTTON_COUNT, axes, GAMEPAD_AXIS_COUNT);
    }
}

uintptr_t UiTestMenuButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId != FRAME_MSG_CLASS_CREATE)
        return FrameCallBaseProc(hdr, data, result);
    auto& create = *static_cast<FrameClassCreateMsg*>(data);
    *create.baseProc = UiCtlBtnProc;
    *create.styles |= UI_BTN_STYLE_SKINNED | CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_CLICK_ON_DOWN;
    return 0;
}

NetAddress UiTestAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    NetAddress addr{};
    addr.family = NET_ADDRESS_FAMILY_IPV4;
    addr.address = uint32_t{a} | uint32_t{b} << 8 | uint32_t{c} << 16 | uint32_t{d} << 24;
    return addr;
}

HArchive UiTestOpenArchive(const CTempFolder& folder) {
    HArchive archive =
        FileArchiveOpen(folder.Sub(u"Local.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (archive)
        FileSetDefaultArchive(archive);
    return archive;
}

namespace {

// The process's filled content archive; removed when the process ends.
std::string s_contentTemplate;

void RemoveContentTemplate() {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(s_contentTemplate).parent_path(), error);
}

// Fills an archive of its own with the content once and closes it; false when it could not.
bool MakeContentTemplate() {
    if (!s_contentTemplate.empty())
        return true;
    char pattern[] = "/tmp/ks-test-content-XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    const std::string sys = std::string(pattern) + "/Local.dat";
    char16_t path[MAX_PATH];
    if (!OsPathFromSystem(sys.c_str(), path, MAX_PATH))
        return false;
    // What earlier tests of the process left open is theirs: wait only for this archive.
    const uint32_t openBefore = ExeFileGetOpenCount();
    HArchive archive = FileArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!archive)
        return false;
    FileSetDefaultArchive(archive);
    UiTestLoadContent(KS_UI_CONTENT, openBefore + 1);
    HandleClose(archive);
    // The file is whole on disk once the archive's file object is gone.
    if (!WaitFilesIdle(openBefore))
        return false;
    s_contentTemplate = sys;
    atexit(RemoveContentTemplate);
    return true;
}

}  // namespace

HArchive UiTestOpenContentArchive(const CTempFolder& folder) {
    if (!MakeContentTemplate())
        return nullptr;
    std::error_code error;
    if (!std::filesystem::copy_file(s_contentTemplate, folder.Sys() + "/Local.dat", error))
        return nullptr;
    return UiTestOpenArchive(folder);
}

void UiFrameTest::SetUp() {
    m_archive = m_withContent ? UiTestOpenContentArchive(m_folder) : UiTestOpenArchive(m_folder);
    ASSERT_NE(m_archive, nullptr);
    CtlTest::SetUp();
    UiTestStartServices();
}

void UiFrameTest::TearDown() {
    UiTestStopServices();
    CtlTest::TearDown();
    // Icons the test made (the skill slots' overlays) hold their art's files in the archive.
    UiIconShutdown();
    HandleCloseSafe(m_archive);
    EXPECT_TRUE(WaitFilesIdle());
}
