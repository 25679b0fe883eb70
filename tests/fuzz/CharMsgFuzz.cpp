// libFuzzer target for the character channel's server side: decoded records of the
// catalogue's character messages, built from the input (the message chosen by the first
// byte), go through the handlers into the stores the character module keeps and into the
// real character views of a few characters standing on the default map. Half the
// messages are the merchant's lists and their closings, whose records a listener walks
// whole (every list to its count, every text to its end). Nothing may read outside a
// record, fail an assertion or leak.
#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvMannequin.h"
#include "Char/Cli/ChCliBase.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/SndMain.h"
#include "Char/CharMsg.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliList.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Ui/UiApi.h"
#include "FuzzArchive.h"
#include "FuzzEvents.h"
#include "FuzzGameRecord.h"
#include "fakes/FakeMap.h"
#include "fakes/FakeMapWorld.h"
#include "fakes/NullCharComposites.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

using namespace fuzz_game_record;

namespace {

const uint8_t* g_data;
size_t g_size;

// Agent ids of the records are mostly below 32: the characters with views stand among them,
// players (1..4) and monsters (5..8).
constexpr uint32_t kFirstChar = 1;
constexpr uint32_t kLastPlayer = 4;
constexpr uint32_t kLastChar = 8;

// The merchant's closings, each played after its two lists were filled (131 and 215), and
// the message that names the merchant.
constexpr uint32_t kMerchantMsgs[] = {195, 194, 196, 197, 198, 199, 200, 201, 202, 203, 204, 132, 133, 224};
constexpr uint32_t kListMsgs[] = {131, 215};

// Sums what a record points at, so that a count beyond its list or a text without its end
// reads outside and the sanitizer stops the run.
uint32_t Walk(const uint32_t* list, uint32_t words) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < words; ++i)
        sum += list[i];
    return sum;
}
uint32_t Walk(const char16_t* text) {
    uint32_t sum = 0;
    for (; text && *text; ++text)
        sum += *text;
    return sum;
}

volatile uint32_t g_sink;

uintptr_t MerchantListener(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case UI_MSG_CHAR_TRANSACTION_OPEN: {
            // Every form leads with the head; the rest is read as the service's page reads it.
            const auto* head = static_cast<const CharUiServiceHead*>(data);
            uint32_t sum = head->service + head->merchant;
            if (head->service == CHAR_TRANSACTION_LEARN_SKILL) {
                const auto* ui = static_cast<const CharUiServiceList*>(data);
                sum += Walk(static_cast<const uint32_t*>(ui->list), ui->count * 2);
            } else if (head->service == CHAR_TRANSACTION_COLLECT) {
                const auto* ui = static_cast<const CharUiServiceText*>(data);
                sum += Walk(ui->list, ui->count) + Walk(ui->text) + ui->first;
            } else if (head->service == CHAR_TRANSACTION_BUY || head->service == CHAR_TRANSACTION_CRAFT) {
                // From 196 or 201: both hold the count and the list where the pages read them.
                const auto* ui = static_cast<const CharUiServiceValueList*>(data);
                sum += Walk(ui->list, ui->count);
            }
            g_sink = sum;
            break;
        }
        case UI_MSG_CHAR_UNLOCK_ITEMS: {
            const auto* ui = static_cast<const CharUiUnlockItems*>(data);
            g_sink = Walk(ui->items, ui->count);
            break;
        }
        case UI_MSG_CHAR_TRADER_ITEMS: {
            const auto* ui = static_cast<const CharUiTraderItems*>(data);
            g_sink = Walk(ui->items, ui->count) + Walk(ui->prices, ui->count);
            break;
        }
        case UI_MSG_CHAR_UNLOCK_SKILLS: {
            const auto* ui = static_cast<const CharUiUnlockSkills*>(data);
            g_sink = Walk(ui->list0, ui->count0) + Walk(ui->list1, ui->count1);
            break;
        }
        case UI_MSG_CHAR_TRANSACTION_FAILED: {
            const auto* ui = static_cast<const CharUiTransactionFailed*>(data);
            g_sink = ui->service + ui->error;
            break;
        }
        case UI_MSG_CHAR_TRANSACTION_DONE:
            g_sink = static_cast<const CharUiTransactionDone*>(data)->service;
            break;
        default:
            break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

void StartListener() {
    FrameStartup();
    FrameId listener = FrameCreate(0, 0, 1, MerchantListener, nullptr, nullptr);
    for (uint32_t id : {UI_MSG_CHAR_TRANSACTION_OPEN, UI_MSG_CHAR_UNLOCK_ITEMS, UI_MSG_CHAR_TRADER_ITEMS,
                        UI_MSG_CHAR_UNLOCK_SKILLS, UI_MSG_CHAR_TRANSACTION_FAILED, UI_MSG_CHAR_TRANSACTION_DONE})
        FrameRegisterBroadcast(listener, id);
}

const MsgSendDef& DefOf(uint32_t id) {
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_CHAR];
    for (uint32_t i = 0; i < defs.recvCount; ++i)
        if (defs.recv[i].cmds[0] == id)
            return defs.recv[i];
    abort();
}

void Play(const MsgSendDef& def, Input* in) {
    std::vector<uint8_t> record = Build(def, in);
    CharMsgDispatch(record.data(), nullptr);
    // A frame of the views between messages: queued actions and effects play out.
    AvUpdate(0.05f);
}

// A byte with the top bit picks a merchant closing with its lists first; any other byte a
// message of the channel.
void PlayNext(Input* in) {
    const uint8_t b = in->Byte();
    if (b & 0x80) {
        const uint32_t id = kMerchantMsgs[(b & 0x7F) % std::size(kMerchantMsgs)];
        if (id != 195)
            for (uint32_t list : kListMsgs)
                Play(DefOf(list), in);
        Play(DefOf(id), in);
        return;
    }
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_CHAR];
    Play(defs.recv[b % defs.recvCount], in);
}

// The agent views over the default map, and characters the character module makes (its
// factory gives each its view, as the client's agents do).
void StartViews() {
    FakeMapInstall();
    FakeMapWorldInstall();
    MapLoad(u"(null)", nullptr, nullptr);
    AgentSetWorldBounds(-3072, -3072, 3072, 3072);
    AvCharSetCompositeOps(&NullCharComposites::kOps);
    AvInitAll();  // idle and variety draws come from the context's own generator
    for (uint32_t id = kFirstChar; id <= kLastChar; ++id) {
        AgentCreateParams p{};
        p.agentId = id;
        p.agentClass = id <= kLastPlayer ? CHAR_CLASS_PLAYER_BASE + id : 0x20000000 + id;
        p.agentDef = KS_AGENTDEF_CHAR;
        p.point = {100.0f * float(id), 0.0f, 0, 0};
        p.facing[0] = 1;
        p.maxSpeed = 300;
        p.moveSpeed = 1;
        p.boundingRadius = 20;
        p.targetPoint = p.segmentPoint = AGENT_INVALID_POSITION;
        p.updateTime = AgentGetTime();
        AgAgentCreate(p);
    }
    AgentUpdate(0);
}

void StopViews() {
    AgentClearAll(1);
    AvShutdownAll();
    SndShutdown();  // frees the named values the combat music wrote
    AvCharSetCompositeOps(nullptr);
    MapUnload();
    FakeMapWorldRemove();
    FakeMapRemove();
}

// Runs in the context's first pass, as the client's messages do: preference writes
// schedule their flush on the context's timers, models read the context's clock.
void RunInput(const EvtMsgHdr*, const void*) {
    // The context is new per input: the char context (and the agent module's) start empty.
    Input in{{g_data, g_size}};
    StartViews();
    StartListener();
    // A few messages per input, so that states build up between them.
    for (int m = 0; m < 8 && in.size; ++m)
        PlayNext(&in);
    FrameShutdown();
    StopViews();
    // The figures outlive a message but not the map: leaving it lets them go.
    AvMannequinShutdown();
    EvtContextQuit();
}

bool Init() {
    // The client starts its preferences before any server message arrives (some messages
    // set preferences); here without a local file.
    static const PrefOwnerOps ops = {UiPrefGetMapping, nullptr, nullptr, nullptr};
    PrefSetOwnerOps(&ops);
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    PrefInitialize();
    // The client reads its content from an archive from start-up on (a targeted agent's
    // marker opens its texture files).
    FuzzArchive();
    // The download module's tasks outlive an input's context (their own fuzz targets cover
    // them): file requests stop at the character module's list.
    static CharChatOps chat = *CharCliChatGetOps();
    chat.requestFiles = [](uint32_t, const uint32_t*, uint32_t) { return 0u; };
    CharCliChatSetOps(&chat);
    FuzzEventsInstall(1000);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Init();
    (void)started;
    g_data = data;
    g_size = size;
    FuzzEventsRun(RunInput);
    return 0;
}
