// libFuzzer target for every client module at once, on the real game channel: the input is
// a script of steps, each a server message of any module played over an in-process game
// connection (decoded by the channel as the program decodes it, into the handlers of the
// agent, character, account, item, party, guild, trade, chat, cinematic, gadget and
// mission modules and the agent views), a request a window can make, time passing, or a
// look at what the getters answer. Requests and message fields draw their ids from what
// earlier steps named and the getters returned, so that a window asks for what the server
// has just taken away. Nothing may fail an assertion, read outside a record or leak.
//
// Step bytes: op, then the op's own.
//   op % 8 in 0..2  a record of the catalogue, made from the input within the decoder's
//                   limits: module byte, message word16, then the fields
//   op % 8 == 3     a record as the test game server's steps make it: id word16, count
//                   byte (at most 32), that many 32-bit words; with op bit 3 its "msg" step
//                   (one word a field, all given), else its "words" step (the rest zero)
//   op % 8 in 4..5  a request: which byte, then its arguments
//   op % 8 == 6     time passes: a byte of 8 ms steps
//   op % 8 == 7     the getters are read, and what they name is remembered
#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvMannequin.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliChat.h"
#include "Char/Cli/ChCliQuest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSkill.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/SndMain.h"
#include "GamePeer/GamePeer.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Mission/Guild/GuCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Mission/Trade/TrdCliApi.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgConn.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Ui/UiApi.h"
#include "FuzzArchive.h"
#include "FuzzEvents.h"
#include "FuzzGameRecord.h"
#include "fakes/FakeMap.h"
#include "fakes/FakeMapWorld.h"
#include "fakes/NullCharComposites.h"

#include <array>
#include <cstring>
#include <sstream>
#include <vector>

// The item module's requests and getters (its header's item flags collide with the
// composites' that the views' fakes include).
void ItCliMsgRegister();
void ItemCliRequest112(uint32_t item);
void ItemCliApplyItem(uint32_t source, uint32_t target);
void ItemCliOpenBag(uint32_t bagItem, uint32_t value);
void ItemCliPlaceBag(uint32_t bagItem, uint32_t bagSlot, uint32_t slot);
bool ItemCliMoveItem(uint32_t item, int32_t bagSlot, uint32_t slot);
bool ItemCliSplitStack(uint32_t item, uint32_t quantity, int32_t bagSlot, uint32_t slot);
void ItemCliDestroyItem(uint32_t item);
void ItemCliEquipFor(uint32_t inventory, uint32_t target);
void ItemCliRequestEquipSpec(uint32_t inventory);
uint32_t ItemCliGetInventoryAgent();
void ItemCliInventoryGetBagItems(uint32_t bagSlot, std::vector<uint32_t>* items);
bool ItemCliHasPlayerInventory();

using namespace fuzz_game_record;

namespace {

const uint8_t* g_data;
size_t g_size;

// ---- What earlier steps named ---------------------------------------------------------

std::array<uint32_t, 32> g_seen;
uint32_t g_seenAt;

void Remember(uint32_t value) {
    g_seen[g_seenAt++ % g_seen.size()] = value;
}

// An id: mostly one named a few steps ago, else small, else any.
uint32_t Pick(Input* in) {
    const uint32_t b = in->Byte();
    if (b < 160)
        return g_seen[b % g_seen.size()];
    return b < 220 ? b % 16 : in->Word();
}

uint32_t BiasInteger(Input* in, uint32_t) {
    return Pick(in);
}
uint32_t BiasGroupWord(Input* in, uint32_t) {
    return Pick(in);
}
const Bias kBias{BiasInteger, nullptr, BiasGroupWord};

// ---- The neighbours: what the modules tell the interface is dropped (some messages carry
// a value in the pointer's place; the module targets read the records) ----------------------

void Sink(uint32_t, void*) {}
std::array<ConstMissionRec, MISSIONS> g_maps;
const ConstMissionRec* MapRecord(uint32_t mapId) {
    return mapId < MISSIONS ? &g_maps[mapId] : nullptr;
}
uint32_t NoPref(uint32_t) {
    return 0;
}

// What the client sends reaches the server's end: its ids are remembered too.
bool OnServer(const void* record, void*) {
    uint32_t words[3] = {};
    memcpy(words, record, 4);
    const MsgSendDef* def = GamePeerFindDef(true, words[0]);
    if (def && MsgDefValidate(def->cmds, def->count, MSG_MAX_FIELD_BYTES_LARGE) >= 12) {
        memcpy(words, record, 12);
        Remember(words[1]);
        Remember(words[2]);
    }
    return true;
}

// ---- The world of one input ---------------------------------------------------------------

constexpr uint8_t kKey[MSG_KEY_BYTES] = {9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4, 6, 2, 6, 4, 3};
GamePeerLoopback* g_loop;

void StartWorld() {
    FakeMapInstall();
    FakeMapWorldInstall();
    MapLoad(u"(null)", nullptr, nullptr);
    AvCharSetCompositeOps(&NullCharComposites::kOps);
    AvInitAll();
    g_loop = new GamePeerLoopback;
    g_loop->Open(kKey);
    AgentSetConnection(g_loop->client);
    AgentSetWorldBounds(-6000, -6000, 6000, 6000);
    g_seen = {};
    g_seenAt = 0;
}

void StopWorld() {
    MissionCliReset();
    AgentClearAll(1);
    AvShutdownAll();
    SndShutdown();
    AvCharSetCompositeOps(nullptr);
    AgentSetConnection(nullptr);
    g_loop->Close();
    delete g_loop;
    g_loop = nullptr;
    MapUnload();
    FakeMapWorldRemove();
    FakeMapRemove();
    AvMannequinShutdown();
}

// ---- Steps ---------------------------------------------------------------------------------

bool Play(const std::vector<uint8_t>& record) {
    for (size_t at = 4; at + 4 <= record.size() && at < 4 + 8 * 4; at += 4) {
        uint32_t word;
        memcpy(&word, record.data() + at, 4);
        Remember(word);
    }
    return g_loop->Play(record);
}

bool Generated(Input* in) {
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[in->Byte() % GAME_MSG_MODULES];
    const uint16_t which = in->Word16();
    if (!defs.recvCount)
        return true;
    const MsgSendDef& def = defs.recv[which % defs.recvCount];
    std::vector<uint8_t> record = Build(def, in, kBias);
    // The sender packs a group's items up to its maximum (the builder reserves one item
    // more, always empty); layouts the builder lays out otherwise get generated values.
    const size_t sendable = GamePeerFillRecord(def, 0).size();
    bool grouped = false;
    for (uint32_t i = 1; i < def.count; ++i)
        grouped = grouped || MSG_FIELD_TYPE_GET(def.cmds[i]) == MSG_FIELD_GROUP;
    if (grouped && record.size() > sendable)
        record.resize(sendable);
    if (record.size() != sendable)
        record = GamePeerFillRecord(def, in->Word());
    return Play(record);
}

// Holds the fields of a record laid out as the test game server lays out its full-size
// records to what the server's side can send: counts within their fields' maxima, integers
// within their widths (the client's decoder meets out-of-range bytes in the wire target).
void Sendable(const uint32_t* cmds, uint32_t from, uint32_t to, std::vector<uint8_t>* r, size_t* at) {
    auto clamp = [&](uint32_t max) {
        if (*at + 4 > r->size())
            return;
        uint32_t v;
        memcpy(&v, r->data() + *at, 4);
        v = v < max ? v : max;
        memcpy(r->data() + *at, &v, 4);
    };
    for (uint32_t i = from; i < to; ++i) {
        const uint32_t code = cmds[i];
        const uint32_t count = MSG_FIELD_COUNT_GET(code);
        switch (MSG_FIELD_TYPE_GET(code)) {
            case MSG_FIELD_DWORD3: *at += 12; break;
            case MSG_FIELD_DWORD2: *at += 8; break;
            case MSG_FIELD_DWORD:
            case MSG_FIELD_DWORD_B: *at += 4; break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_B:
                clamp(count >= 4 ? UINT32_MAX : (1u << (8 * count)) - 1);
                *at += 4;
                break;
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_B: *at += count; break;
            case MSG_FIELD_VAR_LENGTH:
                clamp(count);
                *at += 4;
                break;
            case MSG_FIELD_VAR_BYTES:
            case MSG_FIELD_VAR_BYTES_B: {
                const uint32_t length = MSG_FIELD_COUNT_GET(cmds[i - 1]) << MSG_FIELD_INDEX_GET(cmds[i - 1]);
                *at += length;
                break;
            }
            case MSG_FIELD_WSTRING:
                // The last unit ends the text.
                if (*at + 2 * count <= r->size() && count) {
                    (*r)[*at + 2 * count - 2] = 0;
                    (*r)[*at + 2 * count - 1] = 0;
                }
                *at += 2 * count;
                break;
            case MSG_FIELD_GROUP:
                clamp(count);
                *at += 4;
                for (uint32_t item = 0; item < count; ++item)
                    Sendable(cmds, i + 1, to, r, at);
                return;
            default: break;
        }
    }
}

bool Words(Input* in, bool eachField) {
    const uint32_t id = in->Word16();
    const uint32_t count = in->Byte() % 33;
    std::ostringstream words;
    for (uint32_t i = 0; i < count; ++i)
        words << in->Word() << ' ';
    const MsgSendDef* def = GamePeerFindDef(false, id);
    if (!def)
        return true;
    std::istringstream read(words.str());
    std::vector<uint8_t> record = eachField ? GamePeerWordRecord(*def, read) : GamePeerFullRecord(*def, read);
    if (record.empty())
        return true;
    size_t at = 4;
    Sendable(def->cmds, 1, def->count, &record, &at);
    return Play(record);
}

void Request(Input* in) {
    const uint32_t which = in->Byte();
    const uint32_t a = Pick(in);
    const uint32_t b = Pick(in);
    const int32_t bagSlot = static_cast<int32_t>(b % 7) - 1;
    const uint32_t slot = in->Byte() % 24;
    switch (which % 36) {
        case 0: MissionCliObserveRequest(a); break;
        case 1: MissionCliObserveListRequest(); break;
        case 2: MissionCliTournamentBracketRequest(a, b); break;
        case 3: PartyCliListAAnswer1(a); break;
        case 4: PartyCliListBAnswer(a); break;
        case 5: PartyCliListAAnswer2(a); break;
        case 6: PartyCliInviteAgent(a); break;
        case 7: PartyCliLeave(); break;
        case 8: PartyCliChooseBattleByKey(a); break;
        case 9: PartyCliRemovePlayer(a); break;
        case 10: PartyCliStatusRequest(); break;
        case 11: CharCliQuestAbandon(a); break;
        case 12: CharCliQuestRequestDetails(a); break;
        case 13: CharCliQuestSetActive(a); break;
        case 14: ItemCliRequest112(a); break;
        case 15: ItemCliApplyItem(a, b); break;
        case 16: ItemCliOpenBag(a, b & 3); break;
        case 17: ItemCliPlaceBag(a, b % 8, slot); break;
        case 18: ItemCliMoveItem(a, bagSlot, slot); break;
        case 19: ItemCliSplitStack(a, b, bagSlot, slot); break;
        case 20: ItemCliDestroyItem(a); break;
        case 21: ItemCliRequestEquipSpec(a); break;
        case 22:
            // Ids of zero are the program's own mistake here, not the server's.
            ItemCliEquipFor(a ? a : 1, b ? b : 1);
            break;
        case 23: TrdCliAddItem(a, b); break;
        case 24: TrdCliRemoveItem(a); break;
        case 25: TrdCliSubmit(a); break;
        case 26: TrdCliAccept(); break;
        case 27: TrdCliClose(); break;
        case 28:
            if (a)
                CharCliAgentIsValidTarget(b % 20 == 17 ? 1 : b % 20, a);
            break;
        case 29: {
            uint32_t party;
            MissionCliTeamFromToken(a, b & 3, &party);
            Remember(party);
            PartyCliIsPlayerFlag1(a, b);
            break;
        }
        case 30: ChCliAttribRaise(a, b % CHAR_ATTRIBS); break;
        case 31: ChCliAttribLower(a, b % CHAR_ATTRIBS); break;
        case 32: ChCliSkillUseOnTarget(a, b % CHAR_SKILL_HOTKEYS, Pick(in)); break;
        case 33: ChCliSkillUseActive(a, b % CHAR_SKILL_HOTKEYS); break;
        case 34: ChCliSkillSwapHotKeys(a, b % CHAR_SKILL_HOTKEYS, slot % CHAR_SKILL_HOTKEYS); break;
        case 35: {
            // Guild windows read by the index they were drawn with.
            volatile const char16_t* name = GuildCliGetName(a);
            (void)name;
            GuildCliMemberGet(b);
            GuildCliInviteGet(b);
            break;
        }
    }
}

void Pass(Input* in) {
    const uint32_t steps = 1 + in->Byte() % 32;
    for (uint32_t i = 0; i < steps; ++i) {
        AgentUpdate(8);
        AvUpdate(0.008f);
        CiCliRequestSkip();
        if (CiCliIsRunning()) {
            float position[3] = {}, lookAt[3] = {}, fov = 1.0f;
            uint32_t flags = 0;
            CiCliCameraUpdate(0.008f, position, lookAt, &fov, &flags);
        }
    }
}

void Look() {
    for (uint32_t i = 0; const MsnObserveGame* game = MissionCliObserveGet(i); ++i)
        Remember(game->gameKey);
    TArray<uint32_t> ids;
    PartyCliGetListA(&ids);
    PartyCliGetListB(&ids);
    MissionCliGetTeams(&ids);
    for (uint32_t id : ids)
        Remember(id);
    uint32_t iterator = 0;
    while (const PartyCliBattle* battle = PartyCliBattleNext(&iterator))
        Remember(battle->battleKey);
    iterator = 0;
    for (uint32_t quest; (quest = CharCliQuestEnum(&iterator)) != CHAR_QUEST_NONE;)
        Remember(quest);
    Remember(CharCliAgentGetControlled());
    Remember(PartyCliGetPlayerParty());
    if (ItemCliHasPlayerInventory()) {
        Remember(ItemCliGetInventoryAgent());
        std::vector<uint32_t> items;
        for (uint32_t bag = 0; bag < 8; ++bag)
            ItemCliInventoryGetBagItems(bag, &items);
        for (uint32_t item : items)
            Remember(item);
    }
}

// Runs in the context's first pass, as the client's messages do.
void RunInput(const EvtMsgHdr*, const void*) {
    Input in{{g_data, g_size}};
    StartWorld();
    bool connected = true;
    for (uint32_t step = 0; step < 256 && in.size && connected; ++step) {
        const uint8_t op = in.Byte();
        switch (op % 8) {
            case 0:
            case 1:
            case 2: connected = Generated(&in); break;
            case 3: connected = Words(&in, op & 8); break;
            case 4:
            case 5: Request(&in); break;
            case 6: Pass(&in); break;
            case 7: Look(); break;
        }
        // The server takes what the client sent.
        g_loop->Deliver();
    }
    StopWorld();
    EvtContextQuit();
}

MsCliOps g_msOps;
PyCliOps g_pyOps;
TrdCliOps g_trdOps;
CtOps g_ctOps;
GuCliOps g_guOps;
CiCliOps g_ciOps;
CharChatOps g_chatOps;

void SendToServer(uint32_t bytes, const void* record) {
    if (g_loop && g_loop->client)
        MsgConnSend(g_loop->client, bytes, record);
}
void SendWordsToServer(const uintptr_t* words, uint32_t count) {
    if (g_loop && g_loop->client)
        MsgConnSendWords(g_loop->client, words, count);
}

bool Init() {
    // The program always has its data archive: here an empty one, so views find no files.
    FuzzArchive();
    // Preferences as the client starts them, without a local file.
    static const PrefOwnerOps prefOps = {UiPrefGetMapping, nullptr, nullptr, nullptr};
    PrefSetOwnerOps(&prefOps);
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    PrefInitialize();
    // The game channel as the program registers it, mirrored on the server's side.
    MsgChannelShutdown();
    GamePeerRegisterAgentChannel();
    MissionCliRegisterModules();
    MsCliRegisterChannel();
    GameMsgRegisterRest();
    GamePeerRegisterMirror(OnServer);
    // Every module's requests leave on the loopback; what the interface hears is read and
    // dropped; downloads stop at the modules' lists (their own targets cover them).
    g_msOps = *MsCliDefaultOps();
    g_msOps.broadcast = Sink;
    g_msOps.send = SendToServer;
    g_msOps.sendWords = SendWordsToServer;
    g_msOps.mapRecord = MapRecord;
    g_msOps.prefValue = NoPref;
    g_msOps.requestFiles = [](uint32_t, const uint32_t*, uint32_t) { return 0u; };
    // Travel asks the game-client layer, which the target does not run: its transactions
    // would wait for ever.
    g_msOps.lookupOwnMap = [] {};
    g_msOps.lookupMap = [](int32_t, uint32_t, uint32_t, int32_t, const char16_t*, const uint8_t*, const uint8_t*,
                           int32_t) {};
    g_msOps.connectMap = [](uint32_t, uint32_t, const NetAddress*, uint32_t, uint32_t, uint32_t) {};
    g_msOps.cancel = [](uint32_t) {};
    g_msOps.closeGame = [] {};
    MsCliSetOps(&g_msOps);
    g_pyOps = *PyCliGetOps();
    g_pyOps.broadcast = Sink;
    g_pyOps.send = SendToServer;
    PyCliSetOps(&g_pyOps);
    g_trdOps = *TrdCliGetOps();
    g_trdOps.broadcast = Sink;
    g_trdOps.send = SendToServer;
    TrdCliSetOps(&g_trdOps);
    g_ctOps = *CtGetOps();
    g_ctOps.broadcast = Sink;
    g_ctOps.send = SendToServer;
    CtSetOps(&g_ctOps);
    g_guOps = *GuCliGetOps();
    g_guOps.broadcast = Sink;
    g_guOps.send = SendToServer;
    GuCliSetOps(&g_guOps);
    g_ciOps = *CiCliGetOps();
    g_ciOps.broadcast = Sink;
    g_ciOps.send = SendToServer;
    CiCliSetOps(&g_ciOps);
    g_chatOps = *CharCliChatGetOps();
    g_chatOps.requestFiles = [](uint32_t, const uint32_t*, uint32_t) { return 0u; };
    CharCliChatSetOps(&g_chatOps);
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
