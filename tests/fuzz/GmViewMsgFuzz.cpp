// libFuzzer target for the game view's reactions: a live view (its neighbours quiet) gets
// arbitrary sequences of the UI messages it registers, each with a record of any words, and
// frame updates and timers between them. Pointer fields of the records that carry texts or
// records of other modules point at valid buffers of any content; no assertion may be
// reached and nothing may be read outside a record, whatever the order.
//
// Input: a run of steps; each step's first byte chooses the message (or an update), the
// next bytes give the record's words and texts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "FuzzArchive.h"
#include "FuzzEvents.h"
#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Services/Url.h"
#include "FuzzReader.h"
#include "FuzzUi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Templates/TemplatesCode.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/AgentText/AtBase.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/UiApi.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"
#include "Ui/UiOps.h"

namespace {

// Records whose 8-byte slots hold pointers (bit n: slot n), by message; every other
// record is words only.
struct PointerSlots {
    uint32_t msgId;
    uint32_t slots;
};
constexpr PointerSlots kPointerSlots[] = {
    {UI_MSG_CHAR_NAMED_NOTICE, 0x6},   // {agent, name, text, value}
    {UI_MSG_CHAR_AGENT_TEXT, 0x2},     // {agent, text}
    {UI_MSG_CHAT_LINE, 0x2},           // {channel, text}
    {UI_MSG_CHAT_NAMED_LINE, 0x6},     // {channel, text, name, agent, flag}
    {UI_MSG_CHAT_PLAYER_LINE, 0x2},    // {channel, text, player}
    {UI_MSG_CHAR_NOTICE_SHOW, 0x2},    // {one, agent, text}
    {UI_MSG_BUFF_TARGET_ADD, 0x2},     // {agent, buff record}
    {UI_MSG_CINEMATIC_GET_CAMERA, 0x7},
    {UI_MSG_CHAR_NAMED_VALUE, 0x1},    // {name, value}
    {UI_MSG_HINT_SHOW, 0xe},           // {hint, three texts, ...}
    {UI_MSG_HINT_HIDE, 0x0},
    {UI_MSG_PARTY_ERROR, 0x2},         // {code, text}
    {UI_MSG_FRIEND_CHANGED, 0x1},      // {entry, ...}
    {UI_MSG_AGENT_FLOAT_TEXT, 0x2},    // {agent, kind, text, ...}
    {UI_MSG_AGENT_FLOAT_VALUE, 0x2},
    {UI_MSG_AGENT_TEXT_ADD, 0x24},     // {agent, two words, text, ..., title text}
    {UI_MSG_AGENT_TEXT_UPDATE, 0x24},
    {UI_MSG_CHAR_NOTICE_15B, 0x6},
    {UI_MSG_PREF_WINDOW_CHANGED, 0x2},
    {UI_MSG_MISSION_NOTICE_TEXT, 0x1},
    {UI_MSG_PARTY_PLAYER_ADD, 0x2},    // {party, player entry}
    {UI_MSG_PARTY_HERO_ADD, 0x2},      // {party, hero entry}
    {UI_MSG_GUILD_JOINED, 0x3},        // {name, tag, emblem}
    {UI_MSG_GUILD_INVITE_ADDED, 0x1},  // {invite}
    {UI_MSG_GUILD_MEMBER_CHANGED, 0x1},  // {name, ...}
    {UI_MSG_NOTICE_LINE, 0x3},         // {title, subtitle, ...}
    {UI_MSG_ACCOUNT_ITEM_UNLOCKED, 0x6},  // {unlock, name, description, picture}
    {UI_MSG_CHAR_ENTRY_LIST, 0xa},     // {medal, notes, count, rewards}
    {UI_MSG_REWARD_NOTICE_153, 0x2},   // {notes, count, rewards, flags}
    {UI_MSG_REWARD_NOTICE_154, 0x2},
    {UI_MSG_REWARD_NOTICE_156, 0x2},
    {UI_MSG_REWARD_NOTICE_157, 0x2},
};
// Messages a window sends about a frame of its own: left out (their records name frames).
constexpr uint32_t kLeftOut[] = {UI_MSG_DIALOG_PLACEMENT_CHANGED, UI_MSG_CHAT_WINDOW_RECORD};

uint32_t PointerSlotsOf(uint32_t msgId) {
    for (const PointerSlots& p : kPointerSlots)
        if (p.msgId == msgId)
            return p.slots;
    return 0;
}

// Every operation of the view's neighbours quiet; agents are valid by the input's choice.
uint32_t s_validMask;
GmViewOps QuietOps() {
    GmViewOps ops{};
    ops.agentValid = [](uint32_t agent) { return ((s_validMask >> (agent & 31)) & 1) != 0; };
    ops.postProcIsEnabled = [] { return true; };
    ops.postProcFadeIn = [](float) {};
    ops.postProcFadeOut = [](float) {};
    ops.postProcSetTint = [](float, const uint32_t*, float) {};
    ops.postProcSetTargetPair = [](float, float) {};
    ops.postProcSetTargetTriple = [](float, float, float) {};
    ops.charPlayer = [](uint32_t agent) { return agent & 0xff; };
    ops.charAllegiance = [](uint32_t agent) { return agent % 7; };
    // The view sets the texts over agents up at its creation: they end with it.
    ops.agentTextShutdown = AgentTextShutdown;
    return ops;
}

const PrefOwnerOps kPrefOps = {UiPrefGetMapping, [] { return -1; }, nullptr, nullptr};
const UiErrorOps kErrorOps = {[](int32_t territory) { return 2576 + static_cast<uint32_t>(territory & 7); },
                              [] { return 1u; },
                              [](NetAddress* out) { *out = NetAddress{}; },
                              [] { return false; },
                              [] {},
                              [](uint32_t) {},
                              nullptr};

bool Start() {
    static const GmViewOps ops = QuietOps();
    static const UiOps uiOps = [] {
        UiOps quiet = *UiDefaultOps();
        quiet.eventRegister = [](uint32_t, EvtHandler) {};
        quiet.eventUnregister = [](uint32_t, EvtHandler) {};
        quiet.prefSetValue = quiet.prefSetFlag = [](uint32_t, uint32_t) {};
        quiet.broadcast = [](uint32_t msgId, void* data) { FrameBroadcast(msgId, data, nullptr); };
        return quiet;
    }();
    FuzzArchive();
    UrlSetLanguage(0);  // the help guide's links
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    PrefSetOwnerOps(&kPrefOps);
    PrefInitialize();
    FrameStartup();
    FuzzUiReleaseArtAtExit();
    UiErrorSetOps(&kErrorOps);
    UiSetOps(&uiOps);
    GmViewSetOps(&ops);
    FuzzEventsInstall(1000);
    return true;
}

// One message with a record from the input.
void Message(FuzzReader& in, const uint32_t* messages, uint32_t count) {
    const uint32_t msgId = messages[in.Byte() % count];
    for (uint32_t left : kLeftOut)
        if (msgId == left)
            return;
    // Texts of any content (terminated), which also serve as word records.
    static char16_t texts[4][24];
    for (auto& text : texts) {
        for (char16_t& unit : text)
            unit = in.Word16();
        text[std::size(text) - 1] = 0;
    }
    // A record of other records: each slot points at a text, and a zero slot ends it, so
    // that it also reads as a text.
    static uintptr_t deep[9];
    for (uint32_t i = 0; i < 8; ++i)
        deep[i] = reinterpret_cast<uintptr_t>(texts[i % 4]);
    deep[8] = 0;
    static uintptr_t words[16];
    const uint32_t pointers = PointerSlotsOf(msgId);
    for (uint32_t i = 0; i < std::size(words); ++i) {
        if (pointers & (1u << i)) {
            const uint32_t choice = in.Byte() % 8;
            words[i] = choice == 0   ? 0
                       : choice < 4 ? reinterpret_cast<uintptr_t>(deep)
                                    : reinterpret_cast<uintptr_t>(texts[i % 4]);
        } else {
            words[i] = uintptr_t{in.Word()} | (uintptr_t{in.Byte() & 1 ? in.Word() : 0} << 32);
        }
    }
    // Every sender passes a record (a message whose data is a value takes the record's
    // address as a large value).
    void* data = words;
    // The template requests come from the view's own keys and windows, which keep their
    // contract: selectors 0 or 1, kinds 0..6, a close only for an open dialog and the
    // manager only while it is closed.
    auto* w32 = reinterpret_cast<uint32_t*>(words);
    switch (msgId) {
        case UI_MSG_TEMPLATE_REQUEST_1BC: {
            // The code dialog's record: a typed code and name of the input's.
            static TemplatesCodeOpen open;
            open = {0, w32[1] % 2, texts[0], {}, texts[1]};
            FrameBroadcast(msgId, &open, nullptr);
            return;
        }
        case UI_MSG_TEMPLATE_REQUEST_1BB: {
            // The save request's build: the sender's own, as captured or decoded.
            static TemplatesSaveOpen save;
            save = {w32[0] % 2, w32[1], {}};
            FrameBroadcast(msgId, &save, nullptr);
            return;
        }
        case UI_MSG_TEMPLATE_REQUEST_1B9: w32[1] %= 2; break;
        // The character client sends only player ids without class bits.
        case UI_MSG_CHAT_PLAYER_LINE: w32[4] &= ~0xf0000000u; break;
        case UI_MSG_GAME_SELECT_PLAYER: w32[1] &= ~0xf0000000u; break;
        // The character client's reward records hold as many entries as they point at (a
        // text buffer holds three reward entries, or one entry of a medal list).
        case UI_MSG_REWARD_NOTICE_153:
        case UI_MSG_REWARD_NOTICE_154:
        case UI_MSG_REWARD_NOTICE_156:
        case UI_MSG_REWARD_NOTICE_157: w32[1] %= 4; break;
        case UI_MSG_CHAR_ENTRY_LIST: w32[4] %= 2; w32[5] = 0; break;
        case UI_MSG_TEMPLATE_IS_OPEN:
        case UI_MSG_TEMPLATE_CLOSE:
        case UI_MSG_TEMPLATE_REQUEST_1BA: {
            GmTemplateKind query{msgId == UI_MSG_TEMPLATE_REQUEST_1BA ? 4u : w32[0] % 7, 0};
            FrameBroadcast(UI_MSG_TEMPLATE_IS_OPEN, &query, nullptr);
            if (query.result)
                FrameBroadcast(UI_MSG_TEMPLATE_CLOSE, &query, nullptr);
            else if (msgId == UI_MSG_TEMPLATE_REQUEST_1BA)
                FrameBroadcast(msgId, words, nullptr);
            return;
        }
        default: break;
    }
    static uint32_t result[32];
    memset(result, 0, sizeof(result));
    FrameBroadcast(msgId, data, result);
}

const uint8_t* g_data;
size_t g_size;

// The view lives in an interactive event context, as in the program (its windows and the
// client modules keep their records there).
void RunInput(const EvtMsgHdr*, const void*) {
    FuzzReader in{g_data, g_size};
    s_validMask = in.Word();
    if (!GmContextExists())
        GmContextCreate();
    void* connectFlags = reinterpret_cast<void*>(uintptr_t{in.Byte() & 1u});
    const FrameId view = FrameCreate(0, 0, CONTROL_GAME_VIEW, GmViewProc, &connectFlags, nullptr);
    uint32_t count = 0;
    const uint32_t* messages = GmViewGetUiMessages(&count);
    while (in.More() && FrameIsValid(view)) {
        switch (in.Byte() % 8) {
            case 0: {
                FrameUpdateMsg update{0.25f, 0.25f};
                FrMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
                break;
            }
            case 1: {
                FrameTimerMsg timer{in.Byte() % 3u, 0.5f};
                FrMsgSend(FrameFromId(view), FRAME_MSG_TIMER, &timer, nullptr);
                break;
            }
            default: Message(in, messages, count); break;
        }
    }
    if (FrameIsValid(view))
        FrameDestroy(view);
    FrameReleaseIds();
    TextRecycleBuffers();
    EvtContextQuit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    if (size > 4096)
        return 0;
    g_data = data;
    g_size = size;
    FuzzEventsRun(RunInput);
    return 0;
}
