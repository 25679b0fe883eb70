// The sign-in screen on the program's own operations against the test portal and the test
// authentication server: the typed name and password go through the portal's steps to the
// server, and its answer reaches the frame as the event context applies it; what the
// screen then keeps (the remembered name, the way of signing in, the saved password) is
// read back from the preferences and the secret store.
#include "ActLoginTest.h"

#include "Base/Os/Install/Install.h"
#include "Base/Os/Install/InstallAction.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsCred.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Path.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthMsg.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/GcPortalWeb.h"
#include "Net/Cli/GcTestSupport.h"
#include "Net/Cli/TestPortal.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Support/CodedText.h"
#include "Support/Journal.h"
#include "Ui/Login/ActCtlLogin.h"
#include "Ui/Login/ActDlgEula.h"
#include "Ui/Login/ActFrLogin.h"
#include "fakes/FakeCredStore.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <utility>
#include <vector>

namespace ActFrLoginLoopbackTest_cpp {

namespace {

// What the login frame handed its parent when done: the reply's bytes, copied while the
// notification lasts.
std::vector<std::vector<uint8_t>> s_done;

uintptr_t SceneProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY)
        return FrameCallBaseProc(hdr, data, result);
    const auto& n = *static_cast<const FrameNotifyMsg*>(data);
    if (n.notifyId == ACT_FR_LOGIN_NOTIFY_DONE) {
        const uint8_t* reply = static_cast<const ActLoginDone*>(n.data)->reply;
        s_done.emplace_back(reply, reply + ACT_LOGIN_REPLY_BYTES);
    }
    return 0;
}

// How often the options window was asked for (the root answers the broadcast).
uint32_t s_optionsAsked;
uintptr_t OptionsListener(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_OPEN_OPTIONS)
        ++s_optionsAsked;
    return FrameCallBaseProc(hdr, data, result);
}

class ActFrLoginLoopbackTest : public ActLoginTest, public CGcLoopback {
protected:
    using CGcLoopback::Run;
    void SetUp() override {
        SetUpLoopback();
        ActLoginTest::SetUp();
        ActLoginSetOps(nullptr);
        FakeCredStoreReset();
        OsCredSetStore(FakeCredStore());
        s_done.clear();
        // The screen asks the installation for its territory, as the program's start-up
        // makes it able to answer.
        static const char* const kTexts[INSTALL_STRING_COUNT] = {};
        InstallShutdown();
        InstallInitialize(kTexts, nullptr);
    }
    // The screen ends inside the context, the layer before the frames, the archive before
    // the frames' files are waited for.
    void TearDown() override {
        End();
        HandleCloseSafe(std::exchange(archive_, nullptr));
        ActLoginTest::TearDown();
        TearDownLoopback();
        GcPortalWebClose();
        OsCredSetStore(nullptr);
        InstallShutdown();
    }
    // The portal with its accounts, the authentication server with the account of region 0
    // that accepted licence `accepted` and its one character, the layer; the frames hear
    // its events.
    void Begin(uint32_t accepted = 25) {
        const CServer& server = Serve({
            "session 0x1234 1",
            "account 1 0 0 0 0 " + std::to_string(accepted) + " 0",
            "key 000102030405060708090a0b0c0d0e0f",
            "charid f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
            "character \"Test Tester\" 0a0000000000000000000000000000aa 0",
        });
        const std::string at = "127.0.0.1:" + std::to_string(server.Port());
        ParamSetString(PARAM_STRING_AUTHSRV, std::u16string(at.begin(), at.end()).c_str());
        m_portal = std::make_unique<CTestPortal>(home_);
        Initialize(server.Port());
        Forward([](const GcEvent& e) { Event(e.msgId, e.data.data(), static_cast<uint32_t>(e.data.size())); });
    }
    // The screen gone, the layer and both servers ended, the events forgotten.
    void End() {
        Forward(nullptr);
        Run([this] { FrameDestroyChildren(m_parent); });
        Reset();
        GcPortalWebClose();
        m_portal.reset();
        server_.reset();
        std::filesystem::remove(home_.Sys("tmp/portal.log"));
    }
    FrameId Dialog() const { return FrameGetChild(m_frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_LOGIN)); }
    FrameId Edit(int32_t code) const {
        return FrameGetChild(FrameGetChild(Dialog(), ACT_DLG_LOGIN_CHILD_LOGIN), code);
    }
    void Open() {
        Run([this] {
            const FrameId scene = Make(SceneProc, nullptr, 0, {0, 0}, {640, 480});
            m_frame = Make(ActFrLoginProc, nullptr, 0, {0, 0}, {640, 480}, scene);
            Tick();
        });
    }
    // Types both fields and clicks Sign In, inside the context as the program runs frames.
    void SignIn(const std::u16string& name, const std::u16string& password) {
        Run([&] {
            FrameSetFocus(Edit(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT));
            Type(name);
            FrameSetFocus(Edit(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD));
            Type(password);
            CtlSendMsg84(FrameGetChild(Dialog(), ACT_DLG_LOGIN_CHILD_BTN_LOGIN));
        });
    }
    // The saved password as the store hands it back ("" when none).
    std::u16string SavedPassword(std::u16string* userName) {
        const size_t before = Events(GC_EVENT_CRED_READ).size();
        Run([] { GcApiCredRead(); });
        EXPECT_TRUE(Passes([&] { return Events(GC_EVENT_CRED_READ).size() > before; }));
        const GcCredReadRecord read = Events(GC_EVENT_CRED_READ).back().As<GcCredReadRecord>();
        *userName = read.code == 0 ? read.userName : u"";
        return read.code == 0 ? read.password : u"";
    }

    std::unique_ptr<CTestPortal> m_portal;
    FrameId m_frame = 0;
};

TEST_F(ActFrLoginLoopbackTest, ASignInAtTheLivePeersKeepsTheNameAndPasswordAsAskedAndHandsOnTheReply) {
    const struct {
        bool remember, save;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "remember " << c.remember << " save " << c.save);
        PrefStoreFlag(PREF_FLAG_EMAIL_ADDRESS, c.remember, false);
        PrefStoreFlag(PREF_FLAG_SAVE_PASSWORD, c.save, false);
        PrefStoreString(PREF_STRING_EMAIL, u"old@example.com", false);
        PrefStoreValue(PREF_VALUE_LAST_LOGIN_METHOD, 0, false);
        ASSERT_NO_FATAL_FAILURE(Begin());
        if (!c.save) {
            // A password saved earlier, which this sign-in must forget.
            Run([] { GcApiCredWrite(u"old@example.com", u"oldpw"); });
            ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_CRED_WRITTEN); }));
        }
        Open();
        SignIn(u"ann@example.com", u"s3cret");
        ASSERT_TRUE(Passes([] { return !s_done.empty(); }));

        // Through the portal's four steps to the server, answered with 0.
        EXPECT_EQ(m_portal->Requests().size(), 4u);
        EXPECT_EQ(server_->Count(AUTH_CLI_PORTAL_LOGIN), 1u);
        const std::vector<GcEvent> replies = Events(GC_EVENT_SIGN_IN);
        ASSERT_EQ(replies.size(), 1u);
        ASSERT_EQ(replies[0].data.size(), ACT_LOGIN_REPLY_BYTES);
        const GcSignInRecord reply = replies[0].As<GcSignInRecord>();
        EXPECT_EQ(reply.result, 0u);
        EXPECT_EQ(std::u16string(reply.loginName), u"ann@example.com");

        // The frame hands the server's whole reply on, once, and waits disabled.
        ASSERT_EQ(s_done.size(), 1u);
        EXPECT_EQ(std::exchange(s_done, {})[0], replies[0].data);
        EXPECT_FALSE(FrameIsEnabled(m_frame));

        // The account's character list came with the answer.
        GcCharacterEntry entry{};
        Run([&] { GcApiGetCharacterInfo(u"Test Tester", &entry); });
        EXPECT_EQ(std::u16string(entry.name), u"Test Tester");

        // What the screen kept.
        EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), c.remember ? u"ann@example.com" : u"");
        EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_LOGIN_METHOD), 1u);
        std::u16string savedName;
        const std::u16string saved = SavedPassword(&savedName);
        EXPECT_EQ(saved, c.save ? u"s3cret" : u"");
        EXPECT_EQ(savedName, c.save ? u"ann@example.com" : u"");
        EXPECT_EQ(FakeCredStoreEntries().size(), c.save ? 1u : 0u);
        EXPECT_TRUE(Has(c.save ? GC_EVENT_CRED_WRITTEN : GC_EVENT_CRED_DELETED));
        End();
        FakeCredStoreReset();
    }
}

TEST_F(ActFrLoginLoopbackTest, AnAccountBehindOnTheLicenceAcceptsItAndTheServerHearsTheVersionOffered) {
    Store(381417, 0, Utf16(u"Licence.\r\nSecond line."));
    PrefStoreFlag(PREF_FLAG_SAVE_PASSWORD, 0, false);
    ASSERT_NO_FATAL_FAILURE(Begin(24));
    Open();
    SignIn(u"ann@example.com", u"s3cret");
    FrameId eula = 0;
    ASSERT_TRUE(Passes([&] { return (eula = FrameGetChild(m_frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_EULA))); }));
    EXPECT_EQ(Events(GC_EVENT_SIGN_IN)[0].As<GcSignInRecord>().result, 0u);
    EXPECT_FALSE(FrameIsShown(Dialog()));
    EXPECT_TRUE(s_done.empty());
    const FrameId accept = FrameGetChild(eula, ACT_DLG_EULA_CHILD_ACCEPT);
    ASSERT_TRUE(FrameIsEnabled(accept));
    Run([&] { CtlSendMsg84(accept); });
    ASSERT_TRUE(Passes([this] { return server_->Count(AUTH_CLI_LOGIN_OPTION) == 1 && !s_done.empty(); }));
    // The version the region offers, not the account's.
    std::vector<uint32_t> options;
    for (const auto& m : Sent()) {
        if (m[0] == AUTH_CLI_LOGIN_OPTION)
            options.push_back(m[2]);
    }
    EXPECT_EQ(options, std::vector<uint32_t>{25});
    EXPECT_EQ(s_done.size(), 1u);
}

TEST_F(ActFrLoginLoopbackTest, TheOptionsButtonAsksForTheOptionsAndTheDiagnosticsButtonNamesItsReport) {
    ASSERT_NO_FATAL_FAILURE(Begin());
    Open();
    s_optionsAsked = 0;
    Run([this] {
        FrameRegisterBroadcast(Make(OptionsListener, nullptr, 0, {0, 0}, {1, 1}), UI_MSG_OPEN_OPTIONS);
        FrameNotifyParent(FrameGetChild(m_frame, ACT_FR_LOGIN_CHILD_OPTIONS), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    });
    EXPECT_EQ(s_optionsAsked, 1u);

    // The diagnostics run their tests (no host is set for the network ones here) into
    // the report in the user data folder; then a notice names it.
    Run([this] {
        FrameNotifyParent(FrameGetChild(Dialog(), ACT_DLG_LOGIN_CHILD_BTN_NET_DIAG), CTL_TEXTBTN_NOTIFY_CLICKED,
                          nullptr, nullptr);
    });
    const FrameId notice = FrameGetChild(Dialog(), ACT_DLG_LOGIN_CHILD_NET_DIAG_DONE);
    ASSERT_NE(notice, 0u);
    char16_t folder[MAX_PATH], report[MAX_PATH];
    InstallGetUserDataPath(folder, MAX_PATH);
    ASSERT_NE(folder[0], u'\0');
    PathCombine(report, folder, u"NetworkDiag.log", MAX_PATH);
    TArray<char16_t> text;
    CtlTextMlGetCodedText(FrameGetChild(FrameGetChild(notice, 0), DLG_MSG_CHILD_BODY), &text);
    ASSERT_TRUE(text.Count());
    EXPECT_EQ(CodedText(text.Ptr()), "[1864|[82770]|'" + JournalAscii(report) + "']");
    char sys[4 * MAX_PATH];
    ASSERT_TRUE(OsPathToSystem(report, sys, sizeof sys));
    std::ifstream file(sys, std::ios::binary);
    std::stringstream written;
    written << file.rdbuf();
    EXPECT_EQ(written.str().rfind("Morvanta diagnostic utility [", 0), 0u);
    EXPECT_NE(written.str().find("Test complete\r\n<EOF>\r\n"), std::string::npos);
}

TEST_F(ActFrLoginLoopbackTest, TheAccountScreensTakeTheWayOfSigningInFromTheSession) {
    PrefStoreFlag(PREF_FLAG_SAVE_PASSWORD, 0, false);
    ASSERT_NO_FATAL_FAILURE(Begin());
    uint32_t provider = 0xDEAD;
    Run([&] { provider = ActLoginGetOps()->loginProvider(); });
    EXPECT_EQ(provider, 0u);  // no session yet
    Open();
    SignIn(u"ann@example.com", u"s3cret");
    ASSERT_TRUE(Passes([] { return !s_done.empty(); }));
    // A storefront sign-in remembered from an earlier session does not count: this
    // session signed in through the portal.
    PrefStoreValue(PREF_VALUE_LAST_LOGIN_METHOD, 2, false);
    Run([&] { provider = ActLoginGetOps()->loginProvider(); });
    EXPECT_EQ(provider, 1u);
}

}  // namespace

}  // namespace ActFrLoginLoopbackTest_cpp
