/*
 * Runs the portal web client through whole sign-ins against a local test portal, and its reply
 * parsers on fixed texts. Start launches the portal and points the client at it; OnNotify then
 * turns each notification into a Note in the Recorder and, with drive set, starts the next request
 * from inside the callback. Run waits for the requests to finish and takes the notes, so each call
 * returns what happened since the last one. A scripted SSPI provider stands in for the system
 * account. The GcPortalWebReply tests call the parsers directly and need no portal.
 */
#include "Net/Cli/GcPortalWeb.h"

#include "Base/Compress/CmpApi.h"
#include "Net/Cli/TestPortal.h"
#include "Net/Sspi/Sspi.h"
#include "Platform/Web/Web.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace GcPortalWebTest_cpp {

namespace {

// Holds copies, since the record behind a notification belongs to the caller. The operation
// decides which of type, token and accounts is filled; the others keep their defaults.
struct Note {
    uint32_t operation = 0;
    PortalError error{};
    uint32_t type = 0;
    std::vector<uint8_t> token;
    std::vector<std::u16string> accounts;
};

// What the notify callback saw; with drive set it goes on as the sign-in does:
// login → game accounts → (one account) token.
struct Recorder {
    // Guards notes between OnNotify and Take, as a test may take notes while a request is still
    // under way.
    std::mutex lock;
    std::vector<Note> notes;
    bool drive = false;
    // Moving the vector out leaves it empty, so the next Take returns just the notes that came
    // later.
    std::vector<Note> Take() {
        std::lock_guard<std::mutex> hold(lock);
        return std::move(notes);
    }
};

// Copies the record into a Note by operation and stores it, then goes on with the sign-in if drive
// is set. Going on needs an error code of 0 and, for the token step, a list of exactly one
// account; with none or several there is no choice to make and the chain stops.
void OnNotify(uint32_t operation, uint32_t bytes, const void* record, void* userData) {
    auto* r = static_cast<Recorder*>(userData);
    Note note;
    note.operation = operation;
    // The three record types are read as a PortalError first, whatever the operation, so the error
    // has to stay at the start of each of them.
    note.error = *static_cast<const PortalError*>(record);
    if (operation == PORTAL_NOTIFY_SECOND_FACTOR) {
        EXPECT_EQ(bytes, sizeof(PortalSecondFactorRecord));
        note.type = static_cast<const PortalSecondFactorRecord*>(record)->type;
    } else if (operation == PORTAL_NOTIFY_TOKEN) {
        EXPECT_EQ(bytes, sizeof(PortalTokenRecord));
        const uint8_t* token = static_cast<const PortalTokenRecord*>(record)->token;
        note.token.assign(token, token + 16);
    } else if (operation == PORTAL_NOTIFY_GAME_ACCOUNTS) {
        EXPECT_EQ(bytes, sizeof(PortalAccountsRecord));
        auto* accounts = static_cast<const PortalAccountsRecord*>(record);
        for (uint32_t i = 0; i < accounts->count; ++i)
            note.accounts.emplace_back(accounts->list[i]);
    }
    {
        // The lock is given up at the end of this block, before the next request is started below.
        // std::mutex is not recursive, so a notification raised from within that call would
        // otherwise block on its own thread.
        std::lock_guard<std::mutex> hold(r->lock);
        r->notes.push_back(note);
    }
    if (!r->drive || note.error.code)
        return;
    if (operation == PORTAL_NOTIFY_LOGIN)
        GcPortalWebGetGameAccounts(u"KS");
    else if (operation == PORTAL_NOTIFY_GAME_ACCOUNTS && note.accounts.size() == 1)
        GcPortalWebGetToken(u"KS", note.accounts[0].c_str());
}

// Gives the GUID in its memory layout, which is the form in which the token and the user id arrive
// as 16 raw bytes.
std::vector<uint8_t> GuidBytes(const char16_t* text) {
    Guid guid;
    EXPECT_TRUE(GuidFromString(&guid, text));
    auto* p = reinterpret_cast<const uint8_t*>(&guid);
    return {p, p + 16};
}

std::vector<uint8_t> UserId() {
    uint8_t id[16];
    GcPortalWebGetUserId(id);
    return {id, id + 16};
}

class GcPortalWebTest : public ::testing::Test {
protected:
    // Starts the portal and the client on it (switchText: the portal switch, "" none).
    void Start(std::vector<std::string> args = {}, bool customSwitch = false) {
        // Replaces the portal of an earlier call, so a test that loops over cases closes the
        // client before it starts again.
        m_portal = std::make_unique<CTestPortal>(m_home, std::move(args));
        // 99 is there to be overwritten: a successful init has to write 0.
        uint32_t error = 99;
        std::u16string text = customSwitch ? u"localhost:" + Wide(std::to_string(m_portal->Port())) : u"";
        EXPECT_NE(GcPortalWebInit(text.c_str(), &error), nullptr);
        EXPECT_EQ(error, 0u);
        GcPortalWebSetNotify(OnNotify, &m_recorder);
    }
    void TearDown() override {
        // The client holds a pointer to m_recorder as its callback data, so it is closed here,
        // before the fixture's members are destroyed.
        GcPortalWebClose();
        SspiSetProvider(nullptr);
    }
    // Widens char by char, which is right for the ASCII texts used here, such as a port number.
    static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    // Runs every request started (and those they start) to its end.
    std::vector<Note> Run() {
        WebRequestsWait();
        return m_recorder.Take();
    }

    // Declared before the portal that is built on it: members are destroyed in reverse order, so
    // the directory outlives the portal.
    CTempHome m_home;
    std::unique_ptr<CTestPortal> m_portal;
    Recorder m_recorder;
};

TEST_F(GcPortalWebTest, APasswordSignInGoesFromSessionToTokenAndTheSessionStays) {
    Start();
    m_recorder.drive = true;
    GcPortalWebCreateSession(u"ann@example.com", u"s3cret");
    std::vector<Note> notes = Run();
    // Three notes stand for four requests: creating the session has no notification of its own
    // when it succeeds, and the login that follows it reports for both.
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].operation, PORTAL_NOTIFY_LOGIN);
    EXPECT_EQ(notes[0].error.code, 0);
    EXPECT_EQ(notes[1].operation, PORTAL_NOTIFY_GAME_ACCOUNTS);
    EXPECT_EQ(notes[1].accounts, std::vector<std::u16string>{u"ann1"});
    EXPECT_EQ(notes[2].operation, PORTAL_NOTIFY_TOKEN);
    EXPECT_EQ(notes[2].error.code, 0);
    EXPECT_EQ(notes[2].token, GuidBytes(u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
    EXPECT_EQ(UserId(), GuidBytes(u"6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // The first request goes out with auth=zero because no session exists yet; the later ones
    // carry the session it returned.
    EXPECT_EQ(m_portal->Requests(), (std::vector<std::string>{"POST /session/create.xml auth=zero",
                                                              "POST /users/login.xml auth=session",
                                                              "POST /my_account/game_accounts.xml auth=session",
                                                              "POST /my_account/token.xml auth=session"}));
    // A later token needs no new login.
    m_recorder.drive = false;
    GcPortalWebGetToken(u"KS", u"ann1");
    notes = Run();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].token, GuidBytes(u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
}

TEST_F(GcPortalWebTest, ASecondFactorIsAskedForAndThenPassed) {
    Start();
    GcPortalWebCreateSession(u"bob@example.com", u"b0bpw");
    std::vector<Note> notes = Run();
    // The login pauses here: the second factor notice comes in place of the login notice, with
    // code 0 and the kind of factor asked for.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].operation, PORTAL_NOTIFY_SECOND_FACTOR);
    EXPECT_EQ(notes[0].error.code, 0);
    EXPECT_EQ(notes[0].type, PORTAL_AUTH_SMS);
    NetGameClientPortalLoginSecondary(u"000000", false);
    notes = Run();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].operation, PORTAL_NOTIFY_SECOND_FACTOR);
    // A wrong code is reported under the second factor operation, not as a failed login, and
    // leaves the sign-in open, so the next code can still complete it.
    EXPECT_EQ(notes[0].error.code, 13);
    NetGameClientPortalLoginSecondary(u"424242", true);
    notes = Run();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].operation, PORTAL_NOTIFY_LOGIN);
    EXPECT_EQ(notes[0].error.code, 0);
    EXPECT_EQ(UserId(), GuidBytes(u"11111111-2222-3333-4444-555555555555"));
}

TEST_F(GcPortalWebTest, FailedRepliesEndTheLoginWithTheirCodes) {
    // The fault is put on the login request, so the session before it succeeds and the login
    // notice carries the error. Just the 403 case fills server, module and line (3, 16, 200); in
    // the others these stay 0.
    struct Case {
        const char* fault;
        PortalError error;
    } cases[] = {
        {"404", {52, 0, 0, 0}},  {"403", {12, 3, 16, 200}}, {"500", {48, 0, 0, 0}},
        {"wrongroot", {243, 0, 0, 0}}, {"cut", {58, 0, 0, 0}}, {"big", {58, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Start({"--fault", std::string("/users/login.xml=") + c.fault});
        GcPortalWebCreateSession(u"ann@example.com", u"s3cret");
        std::vector<Note> notes = Run();
        ASSERT_EQ(notes.size(), 1u) << c.fault;
        EXPECT_EQ(notes[0].operation, PORTAL_NOTIFY_LOGIN) << c.fault;
        EXPECT_EQ(notes[0].error.code, c.error.code) << c.fault;
        EXPECT_EQ(notes[0].error.server, c.error.server) << c.fault;
        EXPECT_EQ(notes[0].error.module, c.error.module) << c.fault;
        EXPECT_EQ(notes[0].error.line, c.error.line) << c.fault;
        // Each pass starts a new portal, so the client has to let go of the old one first. After
        // the last pass TearDown closes a second time.
        GcPortalWebClose();
    }
}

TEST_F(GcPortalWebTest, AWrongPasswordIsRefusedByThePortal) {
    Start();
    GcPortalWebCreateSession(u"ann@example.com", u"wrong");
    std::vector<Note> notes = Run();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].error.code, 11);
    // A refused login leaves no user id behind: it reads as sixteen zero bytes.
    EXPECT_EQ(UserId(), std::vector<uint8_t>(16, 0));
}

TEST_F(GcPortalWebTest, TheGameAccountListHoldsEveryAlias) {
    // Covers two accounts and none. The portal answers in chunks here, so the list also has to
    // survive being put together from pieces.
    struct Case {
        const char16_t* login;
        const char16_t* password;
        std::vector<std::u16string> accounts;
    } cases[] = {{u"two@example.com", u"twopw", {u"a", u"b"}}, {u"none@example.com", u"nonepw", {}}};
    for (const Case& c : cases) {
        Start({"--chunked"});
        m_recorder.drive = true;
        GcPortalWebCreateSession(c.login, c.password);
        std::vector<Note> notes = Run();
        // Login and account list, but no token: OnNotify asks for one when there is a single
        // account, and neither case has that.
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[1].operation, PORTAL_NOTIFY_GAME_ACCOUNTS);
        EXPECT_EQ(notes[1].error.code, 0);
        EXPECT_EQ(notes[1].accounts, c.accounts);
        const char16_t* const* list;
        uint32_t count;
        GcPortalWebGetAccountList(&list, &count);
        EXPECT_EQ(count, c.accounts.size());
        GcPortalWebClose();
    }
}

TEST_F(GcPortalWebTest, ACancelInTheTokenStepEndsItAtOnceAndDropsTheReply) {
    // Holding the token answer keeps the operation in flight, so that the cancel meets a request
    // which has been sent but not answered.
    Start({"--hold", "/my_account/token.xml"});
    m_recorder.drive = true;
    GcPortalWebCreateSession(u"ann@example.com", u"s3cret");
    // The token request has reached the portal, which holds its answer.
    ASSERT_TRUE(WaitFor([&] { return m_portal->Requests().size() == 4; }));
    EXPECT_EQ(m_portal->Requests().back(), "POST /my_account/token.xml auth=session");
    // The cancel delivers its notice before it returns, which is why the notes are taken below
    // without waiting for the web requests.
    GcPortalWebCancel();
    std::vector<Note> notes = m_recorder.Take();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[2].operation, PORTAL_NOTIFY_TOKEN);
    EXPECT_EQ(notes[2].error.code, 1);
    // Lets the held answer go. Run then waits for it to arrive, and no note may come of it, as the
    // token step has already been reported as ended with code 1.
    m_portal->Release();
    EXPECT_TRUE(Run().empty());
    // The session went with the cancel.
    GcPortalWebGetGameAccounts(u"KS");
    // Taken without a wait again: with no session there is nothing to send, and the call reports
    // code 1 at once.
    notes = m_recorder.Take();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].operation, PORTAL_NOTIFY_GAME_ACCOUNTS);
    EXPECT_EQ(notes[0].error.code, 1);
}

TEST_F(GcPortalWebTest, OneOperationAtATime) {
    Start({"--hold", "/session/create.xml"});
    GcPortalWebCreateSession(u"ann@example.com", u"s3cret");
    // The held session request keeps the sign-in active, so starting another operation is a
    // caller's error and stops at the check.
    EXPECT_FATAL(GcPortalWebGetGameAccounts(u"KS"), "s_activeOperation == PORTAL_NOTIFIES");
    GcPortalWebCancel();
    // One note shows that the sign-in was still the active operation after the rejected call, and
    // that the cancel ended it.
    EXPECT_EQ(m_recorder.Take().size(), 1u);
    m_portal->Release();
    EXPECT_TRUE(Run().empty());
}

TEST_F(GcPortalWebTest, ThePortalSwitchKeepsHttpsUnderTheCustomPrefix) {
    // With the switch the client is given "localhost:" and the portal's port, and its paths gain
    // the prefix /Spawned/WebGate, checked below on the first and the last request.
    Start({}, true);
    m_recorder.drive = true;
    GcPortalWebCreateSession(u"ann@example.com", u"s3cret");
    std::vector<Note> notes = Run();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[2].error.code, 0);
    std::vector<std::string> requests = m_portal->Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0], "POST /Spawned/WebGate/session/create.xml auth=zero");
    EXPECT_EQ(requests[3], "POST /Spawned/WebGate/my_account/token.xml auth=session");
}

// A scripted system-account context: "NEGOTIATE:<domain>\<user>", then after the
// portal's "CHALLENGE" "AUTHENTICATE:<domain>\<user>".
struct ScriptedSspi : SspiContext {
    std::string identity;
    // Counts the steps that succeeded, which tells ScriptStep what input to expect next.
    int steps = 0;
};
// Goes up in ScriptCreate and down in ScriptDestroy, so 0 after a sign-in means that each context
// was given back.
int s_sspiLive;
// Kept outside the context, which has been deleted by the time the test compares the identity.
std::string s_sspiIdentity;

// Domain and user come with their lengths and are copied by them, so the texts need no terminator.
uint32_t ScriptAcquire(SspiContext* c, const char* domain, uint32_t domainLength, const char* user,
                       uint32_t userLength, const char*, uint32_t) {
    auto* s = static_cast<ScriptedSspi*>(c);
    s->identity = std::string(domain, domainLength) + "\\" + std::string(user, userLength);
    s_sspiIdentity = s->identity;
    return 0;
}
uint32_t ScriptAcquireDefault(SspiContext* c) {
    return ScriptAcquire(c, "", 0, "", 0, "", 0);
}
// Plays a two-step exchange. Empty input at step 0 gives NEGOTIATE with done false; "CHALLENGE" at
// step 1 gives AUTHENTICATE with done true. Anything else, such as a repeated challenge or a third
// call, returns 11 and leaves output, done and the step count as they were.
uint32_t ScriptStep(SspiContext* c, const uint8_t* input, uint32_t inputBytes, std::vector<uint8_t>* output,
                    bool* done) {
    auto* s = static_cast<ScriptedSspi*>(c);
    std::string in(reinterpret_cast<const char*>(input), inputBytes);
    std::string out;
    if (s->steps == 0 && inputBytes == 0) {
        out = "NEGOTIATE:" + s->identity;
        *done = false;
    } else if (s->steps == 1 && in == "CHALLENGE") {
        out = "AUTHENTICATE:" + s->identity;
        *done = true;
    } else {
        return 11;
    }
    ++s->steps;
    output->assign(out.begin(), out.end());
    return 0;
}
// This and ScriptKey return fixed nonzero codes, so the sign-in has to succeed without asking for
// a name or a session key, or at least without needing one.
uint32_t ScriptName(SspiContext*, std::vector<char>*) {
    return 48;
}
uint32_t ScriptKey(SspiContext*, std::vector<uint8_t>*) {
    return 51;
}
// Bit 0 of flags decides whether the object is freed. A call without it leaves both the context
// and the live count alone.
void ScriptDestroy(SspiContext* c, uint32_t flags) {
    if (flags & 1) {
        delete static_cast<ScriptedSspi*>(c);
        --s_sspiLive;
    }
}
const SspiContextOps s_scriptOps = {ScriptAcquire, ScriptAcquireDefault, ScriptStep, ScriptName, ScriptKey,
                                    ScriptDestroy};
// The caller owns the new context and gives it back through ops, so ops has to be set before the
// object is returned.
SspiContext* ScriptCreate(const char* package, bool client) {
    EXPECT_STREQ(package, "NTLM");
    EXPECT_TRUE(client);
    auto* s = new ScriptedSspi;
    s->ops = &s_scriptOps;
    ++s_sspiLive;
    return s;
}
const SspiProvider s_scriptProvider = {ScriptCreate};

TEST_F(GcPortalWebTest, ADomainLoginWithoutPasswordSignsInWithTheSystemAccount) {
    // Installed before the login is made; TearDown takes it out again, so that later tests do not
    // see it.
    SspiSetProvider(&s_scriptProvider);
    Start();
    GcPortalWebCreateSession(u"CORP\\carl;x", u"");
    std::vector<Note> notes = Run();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].operation, PORTAL_NOTIFY_LOGIN);
    EXPECT_EQ(notes[0].error.code, 0);
    // The login "CORP\carl;x" is cut at the semicolon and split at the backslash: domain CORP,
    // user carl.
    EXPECT_EQ(s_sspiIdentity, "CORP\\carl");
    EXPECT_EQ(s_sspiLive, 0);
    EXPECT_EQ(UserId(), GuidBytes(u"77777777-7777-7777-7777-777777777777"));
    // The exchange ends at upgrade_login, not at the login page that a portal sign-in uses.
    EXPECT_EQ(m_portal->Requests().back(), "POST /my_account/upgrade_login.xml auth=session");
}

TEST_F(GcPortalWebTest, WithoutASystemAccountContextOrWithAPasswordThePortalProviderIsUsed) {
    // No provider: the portal's own sign-in, which knows no such account.
    Start();
    GcPortalWebCreateSession(u"CORP\\carl", u"");
    std::vector<Note> notes = Run();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].error.code, 11);
    // A password makes it a portal sign-in even with a provider.
    SspiSetProvider(&s_scriptProvider);
    // The static keeps the identity of an earlier test, so it is cleared first; if it is still
    // empty afterwards, the provider was not asked.
    s_sspiIdentity.clear();
    GcPortalWebCreateSession(u"CORP\\carl", u"pw");
    notes = Run();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].error.code, 11);
    EXPECT_TRUE(s_sspiIdentity.empty());
}

TEST(GcPortalWebReply, RepliesAreJudgedByStatusAndErrorRecord) {
    // 2xx succeeds even with an empty body. 404 gives 52 whatever its record says, here code 5.
    // Other 4xx replies take their Error record: "0x10" reads as 16, an unquoted 010 as octal 8,
    // "7x" as 0, and a line of "-1" as 0xFFFF. A 4xx without such a record and a 302 give 243.
    struct Case {
        uint32_t kind;
        uint32_t status;
        const char* body;
        bool ok;
        PortalError error;
    } cases[] = {
        {GC_WEB_REPLY, 200, "", true, {0, 0, 0, 0}},
        {GC_WEB_REPLY, 299, "", true, {0, 0, 0, 0}},
        {GC_WEB_REPLY, 404, "<Error code=\"5\"/>", false, {52, 0, 0, 0}},
        {GC_WEB_REPLY, 403, "<Error code=\"12\" server=\"3\" module=\"0x10\" line=\"200\"/>", false, {12, 3, 16, 200}},
        {GC_WEB_REPLY, 400, "<Error code=010 line=\"-1\" server=\"7x\"></Error>", false, {8, 0, 0, 0xFFFF}},
        {GC_WEB_REPLY, 401, "<Reply code=\"12\"/>", false, {243, 0, 0, 0}},
        {GC_WEB_REPLY, 503, "", false, {48, 0, 0, 0}},
        {GC_WEB_REPLY, 302, "", false, {243, 0, 0, 0}},
        {GC_WEB_FAILED, 0, "", false, {58, 0, 0, 0}},
        {7, 0, "", false, {48, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        GcWebReply reply{c.status, static_cast<uint32_t>(strlen(c.body)), reinterpret_cast<const uint8_t*>(c.body)};
        // Prefilled with nines so that a field the parser leaves unwritten shows up; success too
        // must set all four to 0.
        PortalError error{9, 9, 9, 9};
        // A failed request has no reply to pass, hence the null. The unknown kind 7 does get one,
        // and ends with 48.
        EXPECT_EQ(GcPortalWebParseReply(c.kind, c.kind == GC_WEB_FAILED ? nullptr : &reply, &error), c.ok) << c.body;
        EXPECT_EQ(error.code, c.error.code) << c.status << c.body;
        EXPECT_EQ(error.server, c.error.server) << c.body;
        EXPECT_EQ(error.module, c.error.module) << c.body;
        EXPECT_EQ(error.line, c.error.line) << c.body;
    }
}

TEST(GcPortalWebReply, TheReaderTakesTheChildrenOfAReplyRoot) {
    // The root matches in either case ("reply"), child names do not ("session" is not Session).
    // Just direct children count, and markup inside one is returned as raw text. An empty Token is
    // present with length 0, not absent. A missing end tag fails the whole reply, and the Session
    // read before it is not handed out.
    struct Case {
        const char* body;
        bool ok;
        const char* session;  // null: absent
        const char* token;
    } cases[] = {
        {"<Reply>\n\t<Session>abc</Session>\n\t<Token>t</Token>\n</Reply>\n", true, "abc", "t"},
        {"<?xml version=\"1.0\"?><reply><Session>s</Session></reply>", true, "s", nullptr},
        {"<Reply><session>lower</session><Token/></Reply>", true, nullptr, ""},
        {"<Reply><Session><Session>in</Session></Session></Reply>", true, "<Session>in</Session>", nullptr},
        {"<Reply attr=\"x\"><Other><Session>deep</Session></Other></Reply>", true, nullptr, nullptr},
        {"<Answer><Session>abc</Session></Answer>", false, nullptr, nullptr},
        {"<Reply><Session>abc</Session>", false, nullptr, nullptr},
        {"plain text", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The caller sets the name; the reader fills in text and length. A null text afterwards
        // means absent.
        PortalReplyParam params[] = {{"Session", nullptr, 0}, {"Token", nullptr, 0}};
        EXPECT_EQ(GcPortalWebReadReply(reinterpret_cast<const uint8_t*>(c.body), static_cast<uint32_t>(strlen(c.body)),
                                       params, 2),
                  c.ok)
            << c.body;
        for (int i = 0; i < 2; ++i) {
            const char* want = i ? c.token : c.session;
            if (!want) {
                EXPECT_EQ(params[i].text, nullptr) << c.body;
                continue;
            }
            ASSERT_NE(params[i].text, nullptr) << c.body;
            // Built from pointer and length, as no terminator is promised after the text.
            EXPECT_EQ(std::string(params[i].text, params[i].length), want) << c.body;
        }
    }
    PortalReplyParam unnamed[] = {{nullptr, nullptr, 0}};
    // 8 is the length of "<Reply/>". The reply is well formed, so the missing name alone is what
    // stops the call.
    EXPECT_FATAL(GcPortalWebReadReply(reinterpret_cast<const uint8_t*>("<Reply/>"), 8, unnamed, 1), "params[i].name");
}

}  // namespace

}  // namespace GcPortalWebTest_cpp
