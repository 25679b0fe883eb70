// The account login control: the saved password, the ready test, the territory suffix, the
// marked characters and the remember buttons.
#include "ActLoginTest.h"

#include "Base/Crypt/SecretBuf.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcPlatform.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Support/Fatal.h"
#include "Ui/Login/ActCtlLogin.h"

#include <cstring>

namespace ActCtlLoginTests_cpp {

namespace {

// Exercises the login control through the messages it answers and the notices it raises, with the
// secret store's answer injected by hand. Control builds the frame in m_control, and Ready, Get
// and Raised then report what a parent could learn from it. When passwords are saved and a store
// is available, the control asks for the credential while it opens and keeps the password field
// disabled until SavedCredential answers. Tests of a loaded password therefore set the preference,
// create the control and deliver the answer in that order. The suffix rules are also tested as
// plain functions, without a frame.
class ActCtlLoginTest : public ActLoginTest {
protected:
    FrameId Control(const char16_t* name = nullptr, uint32_t styles = 0) {
        ActCtlLoginCreate create{name};
        m_control = Make(ActCtlLoginProc, &create, styles, {10, 10}, {400, 200});
        Tick();
        return m_control;
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_control, code); }
    FrameId Account() const { return Child(ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT); }
    FrameId Password() const { return Child(ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD); }
    uint32_t Ready() const {
        // 7 is neither of the valid answers, so a message that goes unanswered cannot pass for
        // ready or not ready.
        uint32_t ready = 7;
        FrameSendMsg(m_control, ACT_CTL_LOGIN_MSG_IS_READY, nullptr, &ready);
        return ready;
    }
    std::u16string Get(std::u16string* password = nullptr) const {
        CSecretBuf buffer(sizeof(ActLoginCredentials));
        auto* creds = reinterpret_cast<ActLoginCredentials*>(buffer.Data());
        FrameSendMsg(m_control, ACT_CTL_LOGIN_MSG_GET, creds, nullptr);
        if (password)
            *password = creds->password;
        // The name is copied into the returned string before the buffer holding the credentials is
        // destroyed, so nothing points into it afterwards.
        return creds->name;
    }
    static void SavedCredential(uint32_t code, const char16_t* name, const char16_t* password) {
        // The string copies below add no terminator; the zeroed record supplies it.
        GcCredReadRecord record{};
        record.code = code;
        std::u16string(name).copy(record.userName, 63);
        std::u16string(password).copy(record.password, 100);
        Event(GC_EVENT_CRED_READ, &record, sizeof record);
    }
    // The notifications the control raised, as (id, data) pairs.
    std::vector<std::pair<uint32_t, uintptr_t>> Raised() {
        std::vector<std::pair<uint32_t, uintptr_t>> out;
        for (const CtlNotice& n : Notices(m_control))
            out.emplace_back(n.notifyId, n.data);
        m_notices.clear();
        return out;
    }

    FrameId m_control = 0;
};

TEST_F(ActCtlLoginTest, ASavedPasswordIsTakenOnlyForTheTypedNameAndSignsInWithAutologin) {
    // A password is taken only with code 0, a name equal to the typed one, and neither of them
    // empty. Code 254 is refused although name and password fit, and the last row is refused
    // although both names are equal, because they are empty.
    const struct {
        const char16_t* typed;
        uint32_t code;
        const char16_t* storedName;
        const char16_t* storedPassword;
        uint32_t autologin;
        bool taken, signsIn;
    } cases[] = {
        {u"ann@example.com", 0, u"ann@example.com", u"secret", 0, true, false},
        {u"ann@example.com", 0, u"ann@example.com", u"secret", 1, true, true},
        {u"ann@example.com", 0, u"bob@example.com", u"secret", 1, false, false},
        {u"ann@example.com", 0, u"Ann@example.com", u"secret", 1, false, false},  // case counts
        {u"ann@example.com", 0, u"ann@example.com", u"", 1, false, false},
        {u"ann@example.com", 254, u"ann@example.com", u"secret", 1, false, false},
        {u"", 0, u"", u"secret", 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        s_script.paramFlags[PARAM_FLAG_AUTOLOGIN] = c.autologin;
        // This has to be stored before the control is created, because the control decides while
        // opening whether to read the credential.
        PrefStoreFlag(PREF_FLAG_SAVE_PASSWORD, 1, false);
        Control(c.typed);
        EXPECT_EQ(Journal(), (std::vector<std::string>{"credRead"}));
        EXPECT_FALSE(FrameIsEnabled(Password()));
        // Drops the notices raised while opening, so only those caused by the answer are compared.
        m_notices.clear();
        SavedCredential(c.code, c.storedName, c.storedPassword);
        // The field is released whatever the answer was, so a password can still be typed after a
        // refusal.
        EXPECT_TRUE(FrameIsEnabled(Password()));
        // Each answer raises the ready notice, with 1 or 0 as its data, and a sign-in follows it
        // only with autologin. The second row thus expects ready with 1 and then login with 0.
        std::vector<std::pair<uint32_t, uintptr_t>> want{{ACT_CTL_LOGIN_NOTIFY_READY, c.taken ? 1u : 0u}};
        if (c.signsIn)
            want.emplace_back(ACT_CTL_LOGIN_NOTIFY_LOGIN, 0);
        EXPECT_EQ(Raised(), want);
        std::u16string password;
        EXPECT_EQ(Get(&password), c.typed);
        EXPECT_EQ(password, c.taken ? u"secret" : u"");
        EXPECT_TRUE(EditText(Password()).empty());  // never shown
        FrameDestroy(m_control);
    }
}

TEST_F(ActCtlLoginTest, TypingInEitherFieldDropsALoadedPasswordForGood) {
    for (const int32_t field : {ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD}) {
        SCOPED_TRACE(field);
        PrefStoreFlag(PREF_FLAG_SAVE_PASSWORD, 1, false);
        Control(u"ann@example.com");
        SavedCredential(0, u"ann@example.com", u"secret");
        EXPECT_EQ(Ready(), 1u);
        m_notices.clear();
        FrameSetFocus(Child(field));
        constexpr uint32_t KEY_END = 23;
        // The caret goes behind the name, so typing x and deleting it restores exactly the text
        // that was there.
        Press(KEY_END);
        Type(u"x");
        Backspace(1);
        std::u16string password;
        EXPECT_EQ(Get(&password), u"ann@example.com");
        // The name is the same as before, yet the password is gone: the edit itself drops it, not
        // a difference in the resulting text.
        EXPECT_EQ(password, u"");
        EXPECT_EQ(Ready(), 0u);
        // Typing and deleting may raise several notices, so only the last one is compared.
        EXPECT_EQ(Raised().back(), (std::pair<uint32_t, uintptr_t>{ACT_CTL_LOGIN_NOTIFY_READY, 0}));
        FrameDestroy(m_control);
    }
}

TEST_F(ActCtlLoginTest, ReadyNeedsANameAndAPasswordUnlessTheNameHoldsABackslash) {
    // The last name reads corp\ann and is ready with no password. An empty name is not ready even
    // with one.
    const struct {
        const char16_t* name;
        const char16_t* password;
        uint32_t ready;
    } cases[] = {
        {u"", u"", 0},        {u"", u"pw", 0},         {u"ann@example.com", u"", 0},
        {u"ann@example.com", u"pw", 1}, {u"corp\\ann", u"", 1},
    };
    for (const auto& c : cases) {
        Control();
        FrameSetFocus(Account());
        Type(c.name);
        FrameSetFocus(Password());
        Type(c.password);
        EXPECT_EQ(Ready(), c.ready) << (&c - cases);
        FrameDestroy(m_control);
    }
}

TEST_F(ActCtlLoginTest, TheSuffixFollowsTheTerritoryAndGoesWhileTheNameHoldsAnAt) {
    Control();
    FrameSetFocus(Account());
    Type(u"ann");
    EXPECT_EQ(FrameGetChild(Account(), ACT_CTL_LOGIN_EDIT_CHILD_SUFFIX), 0u);  // territory 0, English: none
    // The territory travels as the pointer value itself, not as an address to read from.
    FrameSendMsg(m_control, ACT_CTL_LOGIN_MSG_SET_TERRITORY, reinterpret_cast<void*>(uintptr_t{2}), nullptr);
    const FrameId label = FrameGetChild(Account(), ACT_CTL_LOGIN_EDIT_CHILD_SUFFIX);
    ASSERT_NE(label, 0u);
    EXPECT_EQ(FrameGetUserData(label), 6u);
    // The suffix is part of the name the control reports, not just a label: the field holds ann,
    // and Get adds the text of kind 6.
    EXPECT_EQ(Get(), std::u16string(u"ann") + ActLoginSuffixText(6));
    Type(u"@example.com");
    EXPECT_EQ(FrameGetChild(Account(), ACT_CTL_LOGIN_EDIT_CHILD_SUFFIX), 0u);
    EXPECT_EQ(Get(), u"ann@example.com");
    // The typed "@example.com" has 12 characters, so this leaves ann, and the suffix must come
    // back.
    Backspace(12);
    ASSERT_NE(FrameGetChild(Account(), ACT_CTL_LOGIN_EDIT_CHILD_SUFFIX), 0u);
    EXPECT_EQ(Get(), std::u16string(u"ann") + ActLoginSuffixText(6));
    // 2 was accepted above, so 3 is the first territory the message refuses.
    EXPECT_FATAL(FrameSendMsg(m_control, ACT_CTL_LOGIN_MSG_SET_TERRITORY, reinterpret_cast<void*>(uintptr_t{3}), nullptr),
                 "territory < LOGIN_TERRITORIES");
}

TEST(ActLoginSuffix, KindsByTerritoryValueLanguageAndServerTerritory) {
    // Values 1 and 2 decide the kind in their rows, whatever the language and server. Value 3 goes
    // by the language, and with language 0 by the server's territory: {3, 0, 4} gives kind 4,
    // while servers 2 and -1 give 7.
    const struct {
        uint32_t value, language;
        int32_t server;
        uint32_t kind;
    } cases[] = {
        {2, 1, 1, 6}, {1, 8, 4, 5}, {3, 1, 0, 1}, {3, 6, 0, 3}, {3, 8, 0, 4},
        {3, 0, 1, 1}, {3, 0, 3, 3}, {3, 0, 4, 4}, {3, 0, 2, 7}, {3, 0, -1, 7}, {0, 0, 0, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActLoginSuffixKind(c.value, c.language, c.server), c.kind) << c.value << " " << c.language << " " << c.server;
    for (uint32_t kind : {1u, 3u, 4u, 5u, 6u})
        EXPECT_EQ(ActLoginSuffixText(kind)[0], u'@') << kind;
    // Kind 7 is valid but has no text, so a caller must expect null for it. Kind 2 is not a kind
    // at all and ends in a fatal error.
    EXPECT_EQ(ActLoginSuffixText(7), nullptr);
    EXPECT_FATAL(ActLoginSuffixText(2), "No valid case for switch variable");
}

TEST_F(ActCtlLoginTest, CharactersOutsideTheNameSetAreMarked) {
    // The first row mixes letters of both cases, digits and each punctuation mark this test
    // expects to be accepted, so a single wrongly marked character fails it.
    const struct {
        const char16_t* typed;
        bool marked;
    } cases[] = {{u"Ann.B-c_d+e;f@x9\\y", false}, {u"ann#b", true}, {u"ann\u00e9", true}};
    for (const auto& c : cases) {
        Control();
        FrameSetFocus(Account());
        Type(c.typed);
        Tick();
        // Marks are seen as models on the account field, so an empty list means nothing was
        // marked.
        EXPECT_EQ(!Models(Account(), 4).empty(), c.marked) << (&c - cases);
        FrameDestroy(m_control);
    }
}

TEST_F(ActCtlLoginTest, TheRememberButtonsKeepEachOtherConsistent) {
    // The stored flag makes the name button start out checked, while the password button starts
    // unchecked.
    PrefStoreFlag(PREF_FLAG_EMAIL_ADDRESS, 1, false);
    Control(u"ann@example.com");
    const FrameId remember = Child(ACT_CTL_LOGIN_CHILD_BTN_REMEMBER);
    const FrameId rememberPass = Child(ACT_CTL_LOGIN_CHILD_BTN_REMEMBER_PASS);
    ASSERT_NE(remember, 0u);
    ASSERT_NE(rememberPass, 0u);
    auto checked = [](FrameId btn) {
        uintptr_t on = 0;
        FrameSendMsg(btn, CTL_BTN_MSG_GET_CHECKED, nullptr, &on);
        return on != 0;
    };
    EXPECT_TRUE(checked(remember));
    EXPECT_FALSE(checked(rememberPass));
    // Checking the password button leaves the name button checked and stores its preference at
    // once.
    CtlSendMsg84(rememberPass);
    EXPECT_TRUE(checked(remember));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SAVE_PASSWORD), 1u);
    // Forgetting the name also forgets the password, since a saved password is only usable
    // together with its name; both flags go back to 0.
    CtlSendMsg84(remember);
    EXPECT_FALSE(checked(rememberPass));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SAVE_PASSWORD), 0u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS), 0u);
}

TEST_F(ActCtlLoginTest, WithoutASecretStoreThereIsNoPasswordButtonAndNothingIsRead) {
    PrefStoreFlag(PREF_FLAG_SAVE_PASSWORD, 1, false);
    // The preference still asks for a saved password, so it is the absent store alone that
    // prevents the read.
    s_script.credAvailable = false;
    Control(u"ann@example.com");
    EXPECT_EQ(Child(ACT_CTL_LOGIN_CHILD_BTN_REMEMBER_PASS), 0u);
    EXPECT_TRUE(Journal().empty());
    // With no answer to wait for, the field is usable at once, and it gets the focus because the
    // name is already filled in.
    EXPECT_TRUE(FrameIsEnabled(Password()));
    EXPECT_EQ(FrameGetFocus(), Password());
    FrameDestroy(m_control);
    // Both styles are tried on one control: the first removes the remember button, the second
    // locks the account field.
    Control(u"ann@example.com", ACT_CTL_LOGIN_STYLE_NO_REMEMBER | ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT);
    EXPECT_EQ(Child(ACT_CTL_LOGIN_CHILD_BTN_REMEMBER), 0u);
    EXPECT_FALSE(FrameIsEnabled(Account()));
}

}  // namespace

}  // namespace ActCtlLoginTests_cpp
