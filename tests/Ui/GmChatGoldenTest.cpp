// The chat on the OpenGL ES 3 device with the program's forms, open on its whisper tab: the tab
// strip, a player's line carrying a skill template link, a whisper in its channel's colour,
// each line led by its time.
#include "UiGoldenFixture.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "Base/Rtl/File.h"
#include "Char/Cli/AcctTemplate.h"
#include "Char/Cli/ChCliChat.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Chat/CtApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmChatLog.h"
#include "Ui/UiStartup.h"

namespace GmChatGoldenTest_cpp {

namespace {

const GmChatOps kGmChatGoldenOps{[](uint32_t pref, uint32_t value) { PrefStoreValue(pref, value, false); },
                                 [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); }};

// An environment variable set for the test and put back after it.
class CGmChatGoldenEnv {
public:
    CGmChatGoldenEnv(const char* name, const char* value) : m_name(name) {
        if (const char* before = std::getenv(name))
            m_before = before;
        setenv(name, value, 1);
        tzset();
    }
    ~CGmChatGoldenEnv() {
        if (m_before)
            setenv(m_name, m_before->c_str(), 1);
        else
            unsetenv(m_name);
        tzset();
    }

private:
    const char* m_name;
    std::optional<std::string> m_before;
};

class GmChatGoldenTest : public UiGoldenFixture {
protected:
    void TearDown() override {
        CtChatShutdown();
        CtChatEditClearReady();
        GmChatSetOps(nullptr);
        PrefStoreFlag(PREF_FLAG_CHAT_TIMESTAMPS, 0, false);
        UiGoldenFixture::TearDown();
    }
};

}  // namespace

// Ann's line on channel 0 shows her name and her skill template's link in brackets (the
// disclaimer and the build's name); Tam's whisper (channel 14) follows. Both lines are
// written again with fixed times (14:05 and 14:07 in UTC, a 24-hour clock), so that the
// stamps do not follow the machine's clock.
TEST_F(GmChatGoldenTest, TheOpenChatWithAWhisperATemplateLinkAndTimestampsMatchesItsGolden) {
    const CGmChatGoldenEnv zone("TZ", "UTC"), clock("LC_ALL", "C");
    LoadForms();
    CtChatShutdown();
    CtChatEditSetReady();
    GmChatSetOps(&kGmChatGoldenOps);
    PrefStoreFlag(PREF_FLAG_CHAT_TIMESTAMPS, 1, false);

    const FrameId ground = StartGround();
    const FrameId chat = Make(ground, GmChatProc, nullptr, 0, {4, 4}, {312, 190});
    FrameSendMsg(chat, GM_CHAT_MSG_OPEN, nullptr, nullptr);
    FrameSendMsg(chat, GM_CHAT_MSG_WHISPER, const_cast<char16_t*>(u"Tam"), nullptr);

    AccountTemplateDataSkill skill{};
    skill.profPrimary = 2;
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountCliTemplateSkillToCode(&skill, code);
    const std::u16string ann = TextEncode(8, TEXT_PARAM_LIT1, u"Ann", TEXT_PARAM_END);
    const std::u16string said =
        TextEncode(8, TEXT_PARAM_LIT1, (u"try [Fire build;" + std::u16string(code) + u"] now").c_str(), TEXT_PARAM_END);
    const CharUiChatNamedLine named{0, said.c_str(), ann.c_str(), 0, 0};
    FrameBroadcast(UI_MSG_CHAT_NAMED_LINE, const_cast<CharUiChatNamedLine*>(&named), nullptr);
    const std::u16string whispered = TextEncode(8, TEXT_PARAM_LIT1, u"meet me at the gate", TEXT_PARAM_END);
    const CharUiChatTitledLine whisper{14, whispered.c_str(), u"Tam", nullptr};
    FrameBroadcast(UI_MSG_CHAT_TITLED_LINE, const_cast<CharUiChatTitledLine*>(&whisper), nullptr);
    Settle();

    // The lines as the log wrote them (text 1643: the sender, then the said text quoted), now
    // with fixed times.
    const std::u16string lines[2] = {
        TextEncode(1643, TEXT_PARAM_CODED1, ann.c_str(), TEXT_PARAM_CODED2, said.c_str(), TEXT_PARAM_END),
        TextEncode(1643, TEXT_PARAM_LIT1, u"Tam", TEXT_PARAM_CODED2, whispered.c_str(), TEXT_PARAM_END)};
    const uint32_t channels[2] = {0, 14};
    constexpr uint64_t kDay = 133170048000000000ull;  // a midnight in UTC
    constexpr uint64_t kMinute = 60ull * 10000000ull;
    const uint64_t times[2] = {kDay + (14 * 60 + 5) * kMinute, kDay + (14 * 60 + 7) * kMinute};
    const FrameId list = GmChatLogGetList(FrameGetChild(chat, GM_CHAT_CHILD_LOG));
    for (int32_t item = 0; item < 2; ++item) {
        const FrameId frame = CtlFrameListGetItemFrameId(list, item);
        ASSERT_NE(frame, 0u);
        const GmChatLogLine line{lines[item].c_str(), channels[item], times[item]};
        FrameSendMsg(frame, GMCHATLOG_ITEM_MSG_SET_LINE, const_cast<GmChatLogLine*>(&line), nullptr);
    }
    Settle();
    Check("Ui/GmChatOpen", SteadyPicture());
    FrameDestroy(chat);
}

}  // namespace GmChatGoldenTest_cpp
