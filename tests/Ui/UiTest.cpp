// Support of the game dialog tests: see UiTest.h.
#include "UiTest.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Text/TextApi.h"
#include "Support/FilesIdle.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Pref/PrConst.h"
#include "Ui/UiApi.h"
#include "Ui/Account/ActDlgAuth.h"

UiTestOpsLog g_uiOps;

namespace {

uint64_t ReadValue(const char16_t*& p) {
    uint64_t value = 0;
    while (*p & WORD_BIT_MORE)
        value = (value + (*p++ & ~WORD_BIT_MORE) - WORD_VALUE_BASE) * TEXT_DIGIT_BASE;
    return value + *p++ - WORD_VALUE_BASE;
}

void AppendLiteral(std::string* out, const char16_t*& p) {
    for (; *p != TERM_INTERMEDIATE; ++p) {
        if (*p == u'\\')
            ++p;
        *out += *p < 0x80 ? static_cast<char>(*p) : '?';
    }
    ++p;
}

// One coded string up to its terminator (final or intermediate).
void Render(std::string* out, const char16_t*& p) {
    for (;;) {
        const char16_t word = *p;
        if (word == TERM_FINAL || word == TERM_INTERMEDIATE) {
            ++p;
            return;
        }
        if (word == CONCAT_LITERAL) {
            ++p;
            AppendLiteral(out, p);
            continue;
        }
        if (word == CONCAT_CODED)
            ++p;
        *out += "[" + std::to_string(ReadValue(p));
        if (*p & WORD_BIT_MORE)
            ReadValue(p);  // the key
        while (*p > CONCAT_LITERAL) {
            const uint32_t type = *p++ - WORD_VALUE_BASE;
            *out += "|";
            if (type >= TEXT_PARAM_LIT1 && type <= TEXT_PARAM_LIT3)
                AppendLiteral(out, p);
            else if (type >= TEXT_PARAM_CODED1 && type <= TEXT_PARAM_CODED3)
                Render(out, p);
            else
                *out += std::to_string(ReadValue(p));
        }
        *out += "]";
    }
}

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
    std::string out;
    if (coded)
        Render(&out, coded);
    return out;
}

void UiTestStartServices() {
    g_uiOps = UiTestOpsLog{};
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    PrefSetOwnerOps(&kPrefOps);
    PrefInitialize();
    UiErrorSetOps(&kOps);
}

void UiTestStopServices() {
    UiErrorSetOps(nullptr);
    PrefShutdown();
    PrefSetOwnerOps(nullptr);
    ParamReset();
}

NetAddress UiTestAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    NetAddress addr{};
    addr.family = NET_ADDRESS_FAMILY_IPV4;
    addr.address = uint32_t{a} | uint32_t{b} << 8 | uint32_t{c} << 16 | uint32_t{d} << 24;
    return addr;
}

void UiFrameTest::SetUp() {
    m_archive = FileArchiveOpen(m_folder.Sub(u"Local.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(m_archive, nullptr);
    FileSetDefaultArchive(m_archive);
    CtlTest::SetUp();
    UiTestStartServices();
}

void UiFrameTest::TearDown() {
    UiTestStopServices();
    CtlTest::TearDown();
    HandleCloseSafe(m_archive);
    EXPECT_TRUE(WaitFilesIdle());
}
