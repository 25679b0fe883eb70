// libFuzzer target for the character selection screen: an arbitrary account list (names,
// play statuses, summaries, slot features) and saved slot order, then the game-client
// layer's events 20, 26, 33, 35, 36 and 193 with records of any length and content, plays
// and selections by name, clicks and answers of any child, and prepare passes. No
// assertion may be reached, whatever the order.
//
// Input: a byte for the sort mode, the account's entries and the saved order, then steps;
// each step's first byte chooses what it is, the next bytes give its content.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzGameRecord.h"
#include "FuzzUi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcTrans.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/UiContext.h"
#include "Ui/UiOps.h"
#include "../Ui/UiChFake.h"

namespace {

using Reader = fuzz_game_record::Input;

void Name(Reader& in, char16_t name[GC_CHAR_NAME_CHARS]) {
    fuzz_game_record::Name(in, name, GC_CHAR_NAME_CHARS);
}

std::u16string s_slotOrder;
int32_t s_sortOrder;

const UiChSelectOps kOps = {
    [](const char16_t*) {},
    [](const char16_t*) {},
    [](uint32_t) {},
    [] {},
    [] { return s_slotOrder.c_str(); },
    [](const char16_t* order) { s_slotOrder = order; },
    [] { return s_sortOrder; },
    [](int32_t mode) { s_sortOrder = mode; },
    nullptr,
    nullptr,
    nullptr,
};

UiOps s_uiOps;

// The scene's place: the screen's notifications end here.
uintptr_t ParentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return hdr->msgId == FRAME_MSG_CHILD_NOTIFY ? 0 : FrameCallBaseProc(hdr, data, result);
}

bool Start() {
    FuzzUiStart();
    UiChSelectSetOps(&kOps);
    s_uiOps = *UiDefaultOps();
    s_uiOps.eventRegister = [](uint32_t, EvtHandler) {};
    s_uiOps.eventUnregister = [](uint32_t, EvtHandler) {};
    s_uiOps.prefSetValue = s_uiOps.prefSetFlag = [](uint32_t, uint32_t) {};
    UiSetOps(&s_uiOps);
    return true;
}

void AddCharacter(Reader& in) {
    GcCharacterEntry e{};
    Name(in, e.name);
    e.id[0] = in.Byte();
    e.state = (in.Byte() & 3) == 0 ? 3600 : 0;
    e.value = (in.Byte() & 3) == 0 ? CHSELECT_PLAY_STATUS_RENAME : in.Byte() % 4;
    e.summaryBytes = (in.Byte() & 1) ? in.Word() : in.Byte() % 70;  // may claim more than it holds
    in.Fill(e.summary, sizeof(e.summary));
    GcAcct().characters.push_back(e);
}

void Event(Reader& in) {
    static constexpr uint32_t kIds[] = {20,
                                        GC_EVENT_RIGHTS_UPDATED,
                                        GC_EVENT_CHARACTER_DELETED,
                                        GC_EVENT_CHARACTER_PLAY,
                                        GC_EVENT_CHARACTER_CREATED,
                                        GC_EVENT_SHOP_PROMOTION_BITS};
    const uint32_t msgId = kIds[in.Byte() % std::size(kIds)];
    // Most records at their size with a name of the set; any length otherwise.
    std::vector<uint8_t> record((in.Byte() & 1) ? 112 : in.Byte() % 128);
    in.Fill(record.data(), record.size());
    if (record.size() >= 4 + 2 * GC_CHAR_NAME_CHARS && (in.Byte() & 1)) {
        char16_t name[GC_CHAR_NAME_CHARS];
        Name(in, name);
        std::memcpy(record.data() + 4, name, sizeof(name));
        if (in.Byte() & 1)
            std::memset(record.data(), 0, 4);  // success
    }
    if (in.Byte() & 1)  // an account change goes with it
        AddCharacter(in);
    FrameEventMessageMsg msg{0, msgId, static_cast<uint32_t>(record.size()), record.data()};
    FrMsgBroadcast(FRAME_MSG_EVENT_MESSAGE, &msg, nullptr);
}

void Step(Reader& in, FrameId screen) {
    switch (in.Byte() % 6) {
        case 0:
        case 1: Event(in); return;
        case 2: {
            // The message carries a terminated name, as every sender's name is; the name a
            // record brings may fill its field.
            char16_t name[GC_CHAR_NAME_CHARS + 1] = {};
            Name(in, name);
            FrameSendMsg(screen, (in.Byte() & 1) ? CHSELECT_MSG_SELECT_AND_PLAY : CHSELECT_MSG_SELECT,
                         (in.Byte() % 8) ? name : nullptr, nullptr);
            FrameEnable(screen, 1);
            return;
        }
        case 3: {
            // A click or an answer of any child, as its control raises it.
            const FrameId child = FrameGetChild(screen, static_cast<int32_t>(in.Byte() % 28));
            if (child)
                FrameNotifyParent(child, FRAME_NOTIFY_EX + in.Byte() % 6, nullptr, nullptr);
            return;
        }
        case 4: FrameSendMsg(screen, CHSELECT_MSG_REFRESH, nullptr, nullptr); return;
        default: FuzzUiPrepare(in.Byte()); return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    if (size > 4096)
        return 0;
    Reader in{{data, size}};
    UiChFakeStart();
    GcAcctReset();
    s_sortOrder = static_cast<int32_t>(in.Byte() % 4);
    GcAcct().features = {CHSELECT_FEATURE_SLOTS | (in.Byte() % 16u) << 16,
                         CHSELECT_FEATURE_PAID_RENAMES | (in.Byte() % 4u) << 16};
    for (uint32_t n = in.Byte() % 12; n; --n)
        AddCharacter(in);
    s_slotOrder.clear();
    for (uint32_t n = in.Byte() % 16; n; --n)
        s_slotOrder.push_back(static_cast<char16_t>(in.Word16()));
    UiContextCreate();
    const FrameId parent = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, ParentProc, nullptr, nullptr);
    const FrameId screen = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 1, UiChSelectProc, nullptr, u"ChSelect");
    while (in.size && FrameIsValid(screen))
        Step(in, screen);
    FrameDestroy(parent);
    FrameReleaseIds();
    UiContextDestroy();
    GcAcctReset();
    UiChFakeStop();
    return 0;
}
