// libFuzzer target for the game frame's screen machine: arbitrary sequences of the UI
// messages it takes (travel, map load, agent set-up, leave and disconnect results, notices,
// questions, character creation, the state query, travel requests and world entry with
// any destination, map id and summary) with records of any content, the
// screens' notifications with their records, the connection layer's message events to the
// pre-game scene, and frame updates. No assertion may be reached, whatever the order.
//
// Input: a run of steps; each step's first byte chooses what it is, the next bytes give
// its words.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Os/Exe/ExeAddr.h"
#include "Base/Rtl/Prop.h"
#include "Char/Composite/CpsPlayer.h"
#include "Download/DnApi.h"
#include "FuzzArchive.h"
#include "FuzzReader.h"
#include "FuzzUi.h"
#include "FuzzDevice.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Pref/PrConst.h"
#include "Ui/UiApi.h"
#include "Ui/UiContext.h"
#include "Ui/UiDnStat.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"
#include "Ui/UiGameOps.h"
#include "Ui/UiOps.h"
#include "Ui/UiSignIn.h"
#include "Ui/Login/ActLoginOps.h"
#include "Ui/Pregame/PgOps.h"

namespace {

struct Reader : FuzzReader {
    // Small values most of the time, so that the codes the machine knows come up.
    uint32_t Code() { return (Byte() & 1) ? Byte() % 20 : Word(); }
};

// What the neighbours answer is chosen by the input too.
struct World {
    uint32_t map, kind, language;
    int32_t territory;
    bool rejoin, rejoinStarts, travelling, mapLoads, allowed;
    uint32_t reason, region;
    // Travel, world entry and the summary upload.
    uint32_t travel;  // bits: connected, observer, map loaded, redirect accepted, composite, reset map
    uint32_t mapId, mapKindSalt, guildLevel;
    CpsSummary equipment;
} s_world;
const uint8_t kGuild[16] = {3};

void Nothing() {}
void NothingWith(uint32_t) {}
void NothingText(const char16_t*) {}

const UiGameOps kOps = {
    Nothing,
    Nothing,
    NothingText,
    [] { return u""; },
    Nothing,
    NothingWith,
    Nothing,
    Nothing,
    [] { return s_world.rejoinStarts; },
    [](const uint8_t*) { return s_world.rejoin; },
    Nothing,
    [](uint8_t key[16]) { memset(key, 1, 16); },
    [](const uint8_t*) {},
    NothingText,
    [] { return s_world.travelling; },
    [] { return s_world.map; },
    [] { return s_world.kind; },
    [] { return s_world.language; },
    [] { return s_world.territory; },
    Nothing,
    Nothing,
    Nothing,
    NothingWith,
    Nothing,
    NothingWith,
    Nothing,
    Nothing,
    [] { return false; },
    [](const UiMsgMapLoad*) { return s_world.mapLoads; },
    Nothing,
    Nothing,
    Nothing,
    Nothing,
    [] { return (s_world.travel & 1) != 0; },
    [] { return (s_world.travel & 2) != 0; },
    [] { return (s_world.travel & 4) != 0; },
    [] { return s_world.mapId; },
    [] { return s_world.mapId ^ (s_world.travel & 0x100); },
    [] { return s_world.region; },
    [](uint32_t mapId) { return (mapId ^ s_world.mapKindSalt) % 24u; },
    [](uint32_t, uint32_t, int32_t, uint32_t, int32_t) { return (s_world.travel & 8) != 0; },
    [](uint32_t, const uint8_t*) {},
    [](const uint8_t*, uint32_t) {},
    [](uint32_t, int32_t, uint32_t, int32_t, uint32_t) {},
    NothingWith,
    [](uint32_t, int32_t* territory, uint32_t* language) {
        *territory = static_cast<int32_t>(s_world.region % 9) - 2;
        *language = s_world.language;
    },
    [] { return (s_world.travel & 32) != 0; },
    [](CpsSummary* summary) {
        *summary = s_world.equipment;
        return (s_world.travel & 16) != 0;
    },
    [](uint32_t compositeId) { return compositeId % 7 != 0; },
    [] { return s_world.guildLevel; },
    [] { return s_world.reason; },
    [] { return u"Name"; },
    [] { return s_world.guildLevel; },
    [] { return s_world.reason; },
    [](uint32_t) { return (s_world.travel & 64) != 0; },
    [] { return (s_world.travel & 128) ? kGuild : nullptr; },
    [](const char16_t*, const uint8_t*, uint32_t bytes, const uint8_t*) {
        if (bytes > 64)
            __builtin_trap();
    },
    Nothing,
    Nothing,
    Nothing,
    [](const void*) {},
    NothingText,
    Nothing,
    Nothing,
    Nothing,
    [] { return s_world.region; },
    NothingWith,
    [] { return static_cast<int32_t>(s_world.region % 8); },
    [](uint32_t pref) { return pref & s_world.reason & 1; },
    [](uint32_t, uint32_t) {},
    [](uint32_t* reason) {
        *reason = s_world.reason;
        return s_world.allowed;
    },
    Nothing,
    [] { return s_world.language % LANGUAGES; },
    Nothing,
};

const UiDnStatOps kStatOps = {
    [](uint32_t* bytes) { *bytes = s_world.region; },
    [] { return s_world.travelling; },
    Nothing,
    Nothing,
    [](uint32_t* current, uint32_t* average) { *current = *average = s_world.reason; },
    [](NetAddress* out) { *out = NetAddress{}; },
    [] { return 30u; },
};

uint32_t Territory(int32_t territory) {
    return 2576 + static_cast<uint32_t>(territory & 7);
}
uint32_t Region() {
    return 1;
}
void NoRejoin(NetAddress* out) {
    *out = NetAddress{};
}
bool Restart() {
    return false;
}
void Url(uint32_t) {}
int32_t NoRegion() {
    return -1;
}
const UiErrorOps kErrorOps = {Territory, Region, NoRejoin, Restart, Nothing, Url, nullptr};
const PrefOwnerOps kPrefOps = {UiPrefGetMapping, NoRegion, nullptr, nullptr};

UiOps MakeUiOps() {
    UiOps ops = *UiDefaultOps();
    ops.eventRegister = [](uint32_t, EvtHandler) {};
    ops.eventUnregister = [](uint32_t, EvtHandler) {};
    ops.prefFlag = [](uint32_t) { return 0u; };
    ops.prefSetFlag = [](uint32_t, uint32_t) {};
    ops.broadcast = [](uint32_t msgId, void* data) { FrameBroadcast(msgId, data, nullptr); };
    return ops;
}

// The sign-in screen the pre-game scene shows: its neighbours answer what the world says.
const ActLoginOps kLoginOps = {
    [](const char16_t*, const char16_t*, const char16_t*) {},
    [](uint32_t) {},
    [] {},
    [](uint8_t) {},
    [](const char16_t*) {},
    [] { return s_world.territory; },
    [] { return static_cast<int32_t>(s_world.region % 9) - 1; },
    [] { return -1; },
    [] { return 0; },
    [] { return s_world.language; },
    [] { return s_world.allowed; },
    [] {},
    [](const char16_t*, const char16_t*) {},
    [] {},
    [](uint32_t pref) { return PrefGetFlag(pref); },
    [](uint32_t pref, uint32_t value) { PrefStoreFlag(pref, value, false); },
    [](uint32_t pref, uint32_t value) { PrefStoreValue(pref, value, false); },
    [](uint32_t pref, const char16_t* text) { PrefStoreString(pref, text, false); },
    [](uint32_t) { return 0u; },
    [](uint32_t) { return u""; },
    [] { return false; },
    [] { return false; },
    [] {},
    [] {},
    [](uint32_t) {},
    [] {},
    [](char16_t* reportPath, uint32_t chars) {
        if (chars)
            reportPath[0] = 0;
    },
    // The preference value, the storefront and the account operations (the account screens
    // after a sign-in read the account's type and how it signed in), as the input says.
    [](uint32_t) { return 0u; },
    [] {},
    [] {},
    [](bool, const char16_t*) {},
    [] {},
    [](const char16_t* const** list, uint32_t* count) {
        *list = nullptr;
        *count = 0;
    },
    [] { return static_cast<const char16_t*>(nullptr); },
    [](const char16_t*, bool) {},
    [](char16_t* buffer, uint32_t chars) {
        if (chars)
            buffer[0] = 0;
    },
    [](const char16_t*, const char16_t*) {},
    [] {},
    [](const char16_t*, const char16_t*) {},
    [](const char16_t*) {},
    [] { return s_world.reason * 3; },
    [] { return s_world.region % 3; },
};

// The pre-game scene plays nothing and downloads nothing here.
const PgOps kSceneOps = {[](uint32_t) {}, [](uint32_t, uint32_t) {}, [](const Coord3f&, const Coord3f&) {},
                         [](uint32_t, const uint32_t*, uint32_t) {}, [](uint32_t) { return false; }};

bool Start() {
    static const UiOps ops = MakeUiOps();
    PgSetOps(&kSceneOps);
    ActLoginSetOps(&kLoginOps);
    // The screens draw on a device (the loading screen reads its mode), here on the
    // recording back end; their art is looked up in an empty archive.
    FuzzBackEnd();
    FrTickReset(GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr));
    FuzzArchive();
    FrameStartup();
    FrTickClientSize(640, 480);
    FuzzUiReleaseArtAtExit();
    // The sound values the windows set (the store's music state) live until the sound
    // module ends, as in the program. Its tables are made first, so that their own end
    // (registered when they are made) comes after this one, which frees their records.
    SndGetValue(0);
    std::atexit(SndShutdown);
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    PrefSetOwnerOps(&kPrefOps);
    PrefInitialize();
    UiErrorSetOps(&kErrorOps);
    UiGameSetOps(&kOps);
    UiDnStatSetOps(&kStatOps);
    UiSetOps(&ops);
    return true;
}

constexpr uint32_t kMessages[] = {
    UI_MSG_AGENT_INIT_REPORTING, UI_MSG_VIEW_MARKER,     UI_MSG_CINEMATIC_START, UI_MSG_GAME_DISCONNECT,
    UI_MSG_CHAR_CREATE_READY,    UI_MSG_MAP_LOAD,        UI_MSG_CHAR_SUMMARY_SEND, UI_MSG_GAME_LEAVE,
    UI_MSG_NOTICE,               UI_MSG_LEAVE_RESULT,    UI_MSG_MISSION_TRAVEL,  UI_MSG_CONNECTION_LOST,
    UI_MSG_PRELOAD_SKILL_ICONS,          UI_MSG_PARTY_INFO,      UI_MSG_ENTER_WORLD,     UI_MSG_GET_UI_STATE,
    UI_MSG_TRAVEL_MAP_549,       UI_MSG_TRAVEL_GUILD_HALL, UI_MSG_TRAVEL_OWN_MAP, UI_MSG_TRAVEL_RETURN,
    UI_MSG_TRAVEL_DISTRICT,
};

// A UI message with a record of the bytes (pointers inside records point at valid text).
void Message(Reader& in) {
    const uint32_t msgId = kMessages[in.Byte() % std::size(kMessages)];
    const char16_t* text = (in.Byte() & 1) ? TextEncodeId(in.Byte()) : nullptr;
    switch (msgId) {
        case UI_MSG_MAP_LOAD: {
            uint32_t found = 0;
            UiMsgMapLoad load{u"", in.Code(), in.Code(), 0, 0, 0, in.Word(), &found};
            FrameBroadcast(msgId, (in.Byte() & 1) ? &load : nullptr, nullptr);
            return;
        }
        case UI_MSG_NOTICE: {
            UiMsgNotice notice{text};
            FrameBroadcast(msgId, &notice, nullptr);
            return;
        }
        case UI_MSG_PARTY_INFO: {
            UiMsgPartyInfo info{in.Word(), text};
            FrameBroadcast(msgId, &info, nullptr);
            return;
        }
        case UI_MSG_GET_UI_STATE: {
            uint32_t state = UI_STATE_NONE;
            FrameBroadcast(msgId, nullptr, &state);
            if (state > UI_STATE_NONE)
                __builtin_trap();
            return;
        }
        default: {
            // Every other record is plain words; some senders pass none.
            uint32_t words[12];
            in.Fill(words, sizeof(words));
            words[0] = in.Code();
            FrameBroadcast(msgId, (in.Byte() & 3) ? words : nullptr, nullptr);
            return;
        }
    }
}

// A screen's notification with a record of the bytes.
void Notification(Reader& in, FrameId game) {
    const FrameId child = FrameGetChild(game, static_cast<int32_t>(in.Byte() % UI_GAME_CHILDREN));
    if (!child)
        return;
    const uint32_t notifyId = FRAME_NOTIFY_EX + in.Byte() % 9;
    GcSignInRecord signIn{};
    in.Fill(&signIn, sizeof(signIn));
    UiGameCharacterRecord character{};
    in.Fill(character.characterKey, 16);
    character.name = (in.Byte() & 1) ? u"Name" : nullptr;
    character.mapId = in.Code();
    // Summaries of any content and length.
    uint8_t summary[80];
    in.Fill(summary, sizeof(summary));
    character.summaryBytes = in.Byte() % (sizeof(summary) + 1);
    character.summary = (in.Byte() & 1) ? summary : nullptr;
    UiMsgCharacterCreated created{{}, character.name, character.mapId, character.summaryBytes, character.summary};
    uint32_t words[3] = {in.Word(), in.Word(), in.Word()};
    // Each notification carries its own kind of record, or none.
    void* data = nullptr;
    const int32_t code = FrameGetChildCode(child);
    if (in.Byte() & 1) {
        if (code == UI_GAME_CHILD_PREGAME) {
            switch (notifyId) {
                case 7:
                case 12: data = &signIn; break;
                case 11:
                case 15: data = words; break;
                case 13: data = &character; break;
                case 14: data = const_cast<char16_t*>(u"fuzz@example.test"); break;
                default: break;
            }
        } else if (code == UI_GAME_CHILD_CHAR_CREATE && notifyId == 9) {
            data = &created;
        }
    }
    FrameNotifyParent(child, notifyId, data, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    if (size > 4096)
        return 0;
    Reader in{{data, size}};
    s_world = World{in.Byte() % 3u, in.Byte() % 24u, in.Byte() % 20u, static_cast<int8_t>(in.Byte()),
                    (in.Byte() & 1) != 0, (in.Byte() & 1) != 0, (in.Byte() & 1) != 0, (in.Byte() & 1) != 0,
                    (in.Byte() & 1) != 0, in.Byte() % 5u, in.Word(), in.Word(), in.Code(), in.Word(), in.Code(), {}};
    in.Fill(&s_world.equipment, sizeof(s_world.equipment));
    // The interface runs in the program's one interactive context, whose slots hold the
    // client modules' state (the game view reads the mission client's map as it is created).
    // It lives as long as the run, as in the program: the file client numbers its requests
    // per context and, not started here, frees none of an ended context's requests, so a new
    // context at an old one's address would meet them. The default one is current between
    // inputs and at exit.
    static PropContext* const context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContext* saved = PropContextGet();
    PropContextSet(context);
    UiContextCreate();
    UiDnStatSetTracking(true);
    const FrameId game = FrameCreate(0, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, nullptr);
    while (in.size) {
        switch (in.Byte() % 4) {
            case 0: Message(in); break;
            case 1: Notification(in, game); break;
            case 2: {
                FrameUpdateMsg update{0.5f, 0.5f};
                FrMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
                break;
            }
            default: {
                // A connection-layer event reaching the pre-game scene's sign-in.
                uint8_t record[64];
                in.Fill(record, sizeof(record));
                UiSignInOnEvent(in.Byte() % 40, record, in.Byte() % sizeof(record));
                break;
            }
        }
    }
    FrameDestroy(game);
    FrameReleaseIds();
    UiDnStatSetTracking(false);
    UiContextDestroy();
    TextRecycleBuffers();
    // The loading screen's requests end with the input (no file client finishes them).
    DownloadCancelRequests();
    PropContextSet(saved);
    FuzzBackEnd().Clear();
    return 0;
}
