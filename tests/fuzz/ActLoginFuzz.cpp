// libFuzzer target for the sign-in screen: the login frame with its dialog and control takes
// arbitrary runs of the connection layer's message events (territory 10, account created
// 13, login result 14, e-mail status 15, e-mail changed 16, resent 17, password reset 18,
// second factor 205, link 209, saved credential 210, saved 211, deleted 212, storefront
// ticket 213) with records of any length and content, typing, sign-in clicks and its
// dialogs' answers, while the neighbours answer what the input says; the account creation
// and edit screens and the matrix card (cells from the input) stand beside it. No
// assertion may be reached, whatever the order.
//
// Input: a few bytes for the neighbours' answers, then steps; each step's first byte
// chooses what it is, the next bytes give its content.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzReader.h"
#include "FuzzUi.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "Param/Param.h"
#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Rtl/Str.h"
#include "Pref/PrApi.h"
#include "Pref/PrConst.h"
#include "Ui/Account/ActCreate.h"
#include "Ui/Account/ActDlgSecondFactor.h"
#include "Ui/Login/ActCtlLogin.h"
#include "Ui/Login/ActFrLogin.h"
#include "Ui/Login/ActLoginOps.h"
#include "Ui/UiApi.h"
#include "Ui/UiError.h"

namespace {

struct Reader : FuzzReader {
    // Small values most of the time, so that the codes the screen knows come up.
    uint32_t Code() { return (Byte() & 1) ? Byte() % 16 : Word(); }
};

struct World {
    int32_t authTerritory, region, locale, install;
    bool credAvailable, platform, autologin;
} s_world;

const ActLoginOps kOps = {
    [](const char16_t*, const char16_t*, const char16_t*) {},
    [](uint32_t) {},
    [] {},
    [](uint8_t) {},
    [](const char16_t*) {},
    [] { return s_world.authTerritory; },
    [] { return s_world.region; },
    [] { return s_world.locale; },
    [] { return s_world.install; },
    [] { return 0u; },
    [] { return s_world.credAvailable; },
    [] {},
    [](const char16_t*, const char16_t*) {},
    [] {},
    [](uint32_t pref) { return PrefGetFlag(pref); },
    [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); },
    [](uint32_t pref, uint32_t value) { PrefStoreValue(pref, value, false); },
    [](uint32_t pref, const char16_t* text) { PrefStoreString(pref, text, false); },
    [](uint32_t id) { return id == PARAM_FLAG_AUTOLOGIN ? uint32_t{s_world.autologin} : 0u; },
    [](uint32_t) { return u""; },
    [] { return s_world.platform; },
    [] { return false; },
    [] {},
    [] {},
    [](uint32_t) {},
    [] {},
    [](char16_t* reportPath, uint32_t chars) {
        if (chars)
            reportPath[0] = 0;
    },
    [](uint32_t pref) { return PrefGetValue(pref); },
    [] {},
    [] {},
    [](bool, const char16_t*) {},
    [] {},
    [](const char16_t* const** list, uint32_t* count) {
        static const char16_t* const kAccounts[] = {u"Zed", u"Amy", u"Kit"};
        *list = kAccounts;
        *count = s_world.platform ? 3 : 0;
    },
    [] { return s_world.autologin ? u"Amy" : nullptr; },
    [](const char16_t*, bool) {},
    [](char16_t* buffer, uint32_t chars) { StrCopy(buffer, u"fuzz@example.test", chars); },
    [](const char16_t*, const char16_t*) {},
    [] {},
    [](const char16_t*, const char16_t*) {},
    [](const char16_t*) {},
    [] { return uint32_t(s_world.region & 15); },
    [] { return s_world.platform ? 2u : 1u; },
};

bool Start() {
    FuzzUiStart();
    ActLoginSetOps(&kOps);
    return true;
}

constexpr uint32_t kEvents[] = {10, 13, 14, 15, 16, 17, 18, 205, 209, 210, 211, 212, 213, 51};

void Event(Reader& in) {
    const uint32_t msgId = kEvents[in.Byte() % std::size(kEvents)];
    std::vector<uint8_t> record(in.Byte() % 2 ? 352 + in.Byte() % 16 : in.Byte() % 40);
    for (uint8_t& b : record)
        b = in.Byte();
    if (record.size() >= 4 && (in.Byte() & 1)) {
        const uint32_t code = in.Code();
        memcpy(record.data(), &code, 4);
    }
    FrameEventMessageMsg msg{0, msgId, static_cast<uint32_t>(record.size()), record.data()};
    FrMsgBroadcast(FRAME_MSG_EVENT_MESSAGE, &msg, nullptr);
}

// A dialog's answer: any child of the frame, its dialog, the matrix card or its keypad
// raises a notification.
void Answer(Reader& in, FrameId frame, FrameId card) {
    FrameId parent = frame;
    switch (in.Byte() % 4) {
        case 1: parent = FrameGetChild(frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_LOGIN)); break;
        case 2: parent = card; break;
        case 3: parent = FrameGetChild(card, ACT_MATRIX_CARD_CHILD_KEYPAD); break;
        default: break;
    }
    if (!parent)
        return;
    const FrameId child = FrameGetChild(parent, static_cast<int32_t>(in.Byte() % 20));
    if (!child)
        return;
    // The data is a record as a real sender's would be: a done record with its reply, which
    // read as text, credentials or a word is zeros after its first bytes.
    static struct {
        ActDlgLoginDone done;
        uint8_t bytes[1024];
    } s_record;
    s_record = {};
    s_record.done = ActDlgLoginDone{s_record.bytes, in.Code(), in.Byte() & 1u};
    // Read as a name, the record's pointer ends within its eight bytes.
    FrameNotifyParent(child, FRAME_NOTIFY_EX + in.Byte() % 6, &s_record, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    if (size > 4096)
        return 0;
    Reader in{{data, size}};
    s_world = World{static_cast<int8_t>(in.Byte()), static_cast<int8_t>(in.Byte()), static_cast<int8_t>(in.Byte()),
                    static_cast<int8_t>(in.Byte()), (in.Byte() & 1) != 0, (in.Byte() & 1) != 0, (in.Byte() & 1) != 0};
    PrefStoreFlag(PREF_FLAG_SAVE_PASSWORD, in.Byte() & 1, false);
    ActLoginParam param{(in.Byte() & 1) ? u"fuzz@example.test" : nullptr};
    const FrameId frame = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, ActFrLoginProc, &param, nullptr);
    int32_t territory = -1;
    const FrameId create = FrameCreate(0, 0, 1, ActCreateProc, &territory, nullptr);
    const FrameId edit = FrameCreate(0, (in.Byte() & 1) ? ACT_EDIT_STYLE_RESET : 0, 2, ActEditProc, nullptr, nullptr);
    uint32_t cells[3];
    for (uint32_t& cell : cells)
        cell = in.Byte() % (MATRIX_ROW_COUNT * MATRIX_COLUMN_COUNT);
    const FrameId card = FrameCreate(0, 0, 3, ActMatrixCardProc, cells, nullptr);
    while (in.size && FrameIsValid(frame)) {
        switch (in.Byte() % 5) {
            case 0:
            case 1: Event(in); break;
            case 2: Answer(in, frame, card); break;
            case 3: {
                const FrameId dialog = FrameGetChild(frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_LOGIN));
                const FrameId control = dialog ? FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_LOGIN) : 0;
                const FrameId edit = control ? FrameGetChild(control, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT + 3 * (in.Byte() & 1)) : 0;
                if (edit) {
                    char16_t text[8] = {};
                    for (uint32_t i = 0; i < 7; ++i)
                        text[i] = static_cast<char16_t>(in.Byte() % 2 ? u'a' + in.Byte() % 26 : in.Byte() + 32);
                    CtlEditSetText(edit, text);
                }
                break;
            }
            default: {
                const FrameId dialog = FrameGetChild(frame, ActLoginDialogChild(ACT_LOGIN_DIALOG_LOGIN));
                const uint32_t msgId = ACT_DLG_LOGIN_MSG_SUBMIT + in.Byte() % 5;
                ActLoginCredentials creds{};
                void* arg = msgId == ACT_DLG_LOGIN_MSG_GET_CREDENTIALS ? static_cast<void*>(&creds)
                                                                       : const_cast<char16_t*>(u"pw");
                if (dialog)
                    FrameSendMsg(dialog, msgId, arg, nullptr);
                break;
            }
        }
    }
    FrameDestroy(frame);
    FrameDestroy(create);
    FrameDestroy(edit);
    FrameDestroy(card);
    FrameReleaseIds();
    TextRecycleBuffers();
    return 0;
}
