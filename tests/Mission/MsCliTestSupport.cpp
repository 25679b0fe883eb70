/*
 * Stands in for everything the mission client calls, so its tests run without a server, a user
 * interface or real downloads. SetUp copies the default operations table, replaces entries with
 * the local functions here and installs it; those functions append a line of text per call to one
 * shared journal or return canned answers from the fixture's statics. A test pushes events and
 * messages in through the fixture's helpers, then compares what Take returns with the lines it
 * expects. TearDown must run afterwards, because the table, default archive, property context and
 * clock are process-wide settings.
 */
#include "Mission/MsCliTestSupport.h"

#include <cstring>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Net/Cli/GcApi.h"
#include "Pref/PrIds.h"
#include "Support/FilesIdle.h"
#include "Support/Journal.h"

// Static because the replacement operations are plain functions with no fixture pointer. The
// values outlive a test, so SetUp resets each one.
std::array<ConstMissionRec, MISSIONS> MsCliTest::s_maps;
uint32_t MsCliTest::s_mapFound;
uint32_t MsCliTest::s_language;
uint32_t MsCliTest::s_altLanguage;
bool MsCliTest::s_mapCreated;
bool MsCliTest::s_suppressed;

namespace {

// One list for all operations, so a comparison checks the order of calls as well as their
// arguments.
std::vector<std::string> g_msCliTestSupportJournal;

void Line(const std::string& line) {
    g_msCliTestSupportJournal.push_back(line);
}

// Words go through a signed cast, so a region of -3 passed as 0xFFFFFFFD reaches the journal as
// -3.
std::string Words(const char* head, std::initializer_list<uint32_t> words) {
    std::string line = head;
    for (uint32_t w : words)
        JournalWord(&line, static_cast<int32_t>(w));
    return line;
}

// The index counts 4-byte words: index 2 reads bytes 8 to 11. memcpy keeps the read valid whatever
// the alignment or real type of the data.
uint32_t Word(const void* data, uint32_t index) {
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(data) + 4 * index, 4);
    return v;
}

void MsCliTestSupportBroadcast(uint32_t msgId, void* data) {
    switch (msgId) {
        case UI_MSG_LEAVE_RESULT: Line(Words("ui leave", {Word(data, 0)})); break;
        case UI_MSG_MISSION_TRAVEL: Line(Words("ui travel", {Word(data, 0), Word(data, 1), Word(data, 2)})); break;
        case UI_MSG_CONNECTION_LOST: {
            const auto* msg = static_cast<const UiMsgConnectionLost*>(data);
            Line(Words("ui lost", {msg->result, ExeAddrGetPort(&msg->server), msg->district}));
            break;
        }
        case UI_MSG_MAP_LOAD: {
            auto* msg = static_cast<UiMsgMapLoad*>(data);
            // The float's bit pattern is logged, so the facing is compared exactly, while x and y
            // are cut to whole numbers: 0x41200000 is 10.0 and logs as 10.
            uint32_t facing;
            memcpy(&facing, &msg->facing, 4);
            Line(Words("ui map-load", {ExtractArchiveFileId(msg->path, nullptr), msg->mapId, msg->mapKind,
                                       static_cast<uint32_t>(msg->x), static_cast<uint32_t>(msg->y), facing,
                                       msg->flag}));
            *msg->found = MsCliTest::s_mapFound;
            // The message carries its answer back through this pointer. With 0 the map load test
            // expects the file and its alias to be deleted and 140 sent.
            break;
        }
        case UI_MSG_PRELOAD_SKILL_ICONS: {
            const auto* msg = static_cast<const UiMsgPreloadSkillIcons*>(data);
            std::string line = "ui skill-image";
            for (uint32_t i = 0; i < msg->count; ++i)
                JournalWord(&line, msg->fileIds[i]);
            Line(line);
            break;
        }
        case UI_MSG_MISSION_DISTRICT_INSTANCE:
            // This message's value is the pointer itself, so it is converted and must not be
            // dereferenced.
            Line(Words("ui district", {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))}));
            break;
        case UI_MSG_MISSION_PLAYER_FLAGS: Line("ui player-flags"); break;
        case UI_MSG_CHAR_CREATE_READY: Line("ui create-ready"); break;
        case UI_MSG_MISSION_VALUE_403: Line(Words("ui 403", {Word(data, 0), Word(data, 1)})); break;
        case UI_MSG_CHAR_SUMMARY_SEND:
            Line(Words("ui summary", {Word(data, 0), Word(data, 1), Word(data, 2)}));
            break;
        // Non-null data is read here, so it must point to at least four bytes. A message that
        // carries a value in the pointer needs its own case.
        default: Line(Words("ui", {msgId - FRAME_UI_MSG, data ? Word(data, 0) : 0})); break;
    }
}

void MsCliTestSupportSend(uint32_t bytes, const void* record) {
    Line(JournalRecord("send", bytes, record));
}

void SendWords(const uintptr_t* words, uint32_t count) {
    // Only 146 goes this way: {id, byte count, bytes}.
    EXPECT_EQ(count, 3u);
    std::string line = "send-words " + std::to_string(words[0]) + " " + std::to_string(words[1]);
    // The third word is a pointer to the mask bytes, valid during the call, so the bits are
    // counted now. Only the count is logged: a first byte of 0x21 gives 2, whichever maps those
    // bits stand for.
    const auto* bytes = reinterpret_cast<const uint8_t*>(words[2]);
    uint32_t set = 0;
    for (uint32_t i = 0; i < words[1]; ++i)
        set += __builtin_popcount(bytes[i]);
    Line(line + " bits " + std::to_string(set));
}

void LookupOwn() {
    Line("lookup-own");
}
void LookupMap(int32_t gameType, uint32_t mapId, uint32_t district, int32_t region, const char16_t*,
               const uint8_t*, const uint8_t* guildKey, int32_t language) {
    // The first key byte is read unconditionally, so the guild key must not be null. The two
    // unnamed arguments leave no trace in the journal.
    Line(Words("lookup", {static_cast<uint32_t>(gameType), mapId, district, static_cast<uint32_t>(region),
                          static_cast<uint32_t>(language), guildKey[0]}));
}
void Connect(uint32_t gameType, uint32_t mapId, const NetAddress* server, uint32_t transferKey, uint32_t guildLogin,
             uint32_t extra) {
    Line(Words("connect", {gameType, mapId, ExeAddrGetPort(server), transferKey, guildLogin, extra}));
}
void Cancel(uint32_t kind) {
    Line(Words("cancel", {kind}));
}
void Close() {
    Line("close");
}
// Differs from AccountRegion's 5, so a logged region shows which of the two it came from.
int32_t GetRegion() {
    return 3;
}
void SetRegion(int32_t region) {
    Line(Words("region", {static_cast<uint32_t>(region)}));
}
uint32_t AccountRegion() {
    return 5;
}
// Any preference other than the language one gets the alternate language.
uint32_t PrefValue(uint32_t pref) {
    return pref == PREF_VALUE_LANGUAGE ? MsCliTest::s_language : MsCliTest::s_altLanguage;
}
const ConstMissionRec* MsCliTestSupportMapRecord(uint32_t mapId) {
    return &MsCliTest::s_maps[mapId];
}
bool MapCreated() {
    return MsCliTest::s_mapCreated;
}
void SetMapId(uint32_t) {}
// The handler is dropped, so nothing fires by itself; a test advances the clock and calls the
// handler directly. Fractions of a second are cut off.
void TimerStart(float seconds, EvtHandler) {
    Line(Words("timer", {static_cast<uint32_t>(seconds)}));
}
void TimerStop(EvtHandler) {
    Line("timer-stop");
}
// Bytes 1 to 16 make the words recognisable: the first four read as little-endian 0x04030201, the
// 67305985 expected in message 144.
void SessionGuid(uint8_t guid[16]) {
    for (int i = 0; i < 16; ++i)
        guid[i] = static_cast<uint8_t>(i + 1);
}
// Nothing is downloaded. The ids keep the caller's order, which the manifest tests check, and a
// test reports completion by calling the done callback itself.
uint32_t RequestFiles(uint32_t count, const uint32_t* ids, uint32_t flags) {
    std::string line = "files " + std::to_string(flags) + ":";
    for (uint32_t i = 0; i < count; ++i)
        JournalWord(&line, ids[i]);
    Line(line);
    return 1;
}
void CancelRequests() {
    Line("files-cancel");
}
uint32_t WhenIdle(MsCliDownloadDone, bool afterFinish) {
    Line(Words("when-idle", {afterFinish}));
    return 0;
}
void Forget(MsCliDownloadDone) {
    Line("forget");
}
bool Suppressed() {
    return MsCliTest::s_suppressed;
}
void Music(uint32_t state) {
    Line(Words("music", {state}));
}
void Fireworks(uint32_t mode) {
    Line(Words("fireworks", {mode}));
}

}  // namespace

// Members not set here are zero, which the rejoin test relies on when it compares the address as
// 24 raw bytes of a record.
NetAddress MsTestAddress(uint16_t port) {
    NetAddress address{};
    address.family = NET_ADDRESS_FAMILY_IPV4;
    address.address = 0x0100007F;
    ExeAddrSetPort(port, &address);
    return address;
}

void MsCliTest::SetUp() {
    g_msCliTestSupportJournal.clear();
    s_maps = {};
    // Word 3 is the map's kind; maps not listed keep 0.
    s_maps[kMapKind2].word[3] = 2;
    s_maps[kMapKind14].word[3] = 14;
    s_maps[kMapKind18].word[3] = 18;
    s_maps[kMapKind1].word[3] = 1;
    s_maps[kMapKind19].word[3] = 19;
    s_maps[kMapKind3].word[3] = 3;
    s_mapFound = 1;
    s_language = 0;
    s_altLanguage = 0;
    s_mapCreated = false;
    s_suppressed = false;
    m_archive = FileArchiveOpen(m_folder.Sub(u"Local.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(m_archive, nullptr);
    // Stored and StoreRejoin open files by id without naming an archive, so they depend on this
    // default.
    FileSetDefaultArchive(m_archive);
    // Starting from the defaults leaves entries that are not replaced below with their normal
    // behaviour.
    m_ops = *MsCliDefaultOps();
    m_ops.broadcast = MsCliTestSupportBroadcast;
    m_ops.send = MsCliTestSupportSend;
    m_ops.sendWords = SendWords;
    m_ops.lookupOwnMap = LookupOwn;
    m_ops.lookupMap = LookupMap;
    m_ops.connectMap = Connect;
    m_ops.cancel = Cancel;
    m_ops.closeGame = Close;
    m_ops.getDistrictRegion = GetRegion;
    m_ops.setDistrictRegion = SetRegion;
    m_ops.getAccountRegion = AccountRegion;
    m_ops.prefValue = PrefValue;
    m_ops.mapRecord = MsCliTestSupportMapRecord;
    m_ops.mapIsCreated = MapCreated;
    m_ops.setMapId = SetMapId;
    m_ops.timerStart = TimerStart;
    m_ops.timerStop = TimerStop;
    m_ops.sessionGuid = SessionGuid;
    m_ops.requestFiles = RequestFiles;
    m_ops.cancelRequests = CancelRequests;
    m_ops.whenIdle = WhenIdle;
    m_ops.forgetCallback = Forget;
    m_ops.downloadSuppressed = Suppressed;
    m_ops.setMusicState = Music;
    m_ops.setServerLoad = nullptr;
    m_ops.fireworks = Fireworks;
    MsCliSetOps(&m_ops);
    m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(m_context);
    TimeSetRealTime(kStartTime, 1000);
    // From here a test moves time with Advance; 60000 ms makes the rejoin record's minute count
    // one higher.
    TimeUseContextClock();
}

void MsCliTest::TearDown() {
    TimeUseSystemClock();
    PropContextSet(nullptr);
    PropContextDestroy(m_context);
    // Comes after the context is destroyed, so operations called during that step still reach the
    // stubs, and before the fixture that owns the table goes away.
    MsCliSetOps(nullptr);
    HandleClose(m_archive);
    EXPECT_TRUE(WaitFilesIdle());
}

std::vector<std::string> MsCliTest::Take() {
    // Emptying the journal with each read means an expectation covers just the calls since the
    // previous Take.
    return std::exchange(g_msCliTestSupportJournal, {});
}

void MsCliTest::Advance(uint32_t ms) {
    TimeAdvance(ms);
}

void MsCliTest::Lookup(uint32_t result, uint32_t gameType, uint32_t mapId, uint32_t district, uint16_t port,
                       uint32_t transferKey) {
    GcRequestGameRecord rec{};
    rec.result = result;
    rec.gameType = static_cast<int32_t>(gameType);
    rec.value1 = mapId;
    rec.value2 = district;
    rec.server = MsTestAddress(port);
    rec.value4 = transferKey;
    MissionCliOnGcEvent(GC_EVENT_GAME_REQUEST, &rec, sizeof(rec));
}

void MsCliTest::Connected(uint32_t result, uint16_t port) {
    // Lays out the connect event by hand; fields other than the result and server stay zero.
    struct {
        uint32_t result, gameType, mapId;
        NetAddress server;
        uint32_t rest[3];
    } rec{};
    rec.result = result;
    rec.server = MsTestAddress(port);
    MissionCliOnGcEvent(GC_EVENT_GAME_CONNECT, &rec, sizeof(rec));
}

void MsCliTest::Closed(uint32_t reason) {
    MissionCliOnGcEvent(GC_EVENT_GAME_LOST, &reason, sizeof(reason));
}

bool MsCliTest::Recv(std::vector<uint32_t> words) {
    // Zero padding lets a handler read past the fields a test spelled out. A vector longer than
    // 1024 words would be cut.
    words.resize(1024, 0);
    return MsCliDispatch(words.data());
}

bool MsCliTest::Enter(uint32_t mapId, uint32_t kind, uint32_t language, uint32_t observer) {
    return Recv({408, 55, mapId, kind, 3, language, observer});
}

std::string MsCliTest::Stored(uint32_t fileId) const {
    uint32_t error = 0;
    HFile file = FileOpenById(fileId, FILE_OPEN_READ, &error);
    // A missing file gives the same empty string as an empty one; the rejoin tests use this to see
    // that the record was deleted.
    if (!file)
        return "";
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    std::string out(static_cast<const char*>(data), bytes);
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    return out;
}

std::string MsCliTest::Rejoin() const {
    return Stored(MS_REJOIN_FILE_ID);
}

// Writes the bytes unchecked, so tests can store records of wrong length or content. A failed open
// ends this helper, not the calling test.
void MsCliTest::StoreRejoin(const std::string& bytes) {
    uint32_t error = 0;
    HFile file = FileOpenById(MS_REJOIN_FILE_ID, FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
    HandleClose(file);
}

// Plays the steps in protocol order: travel request, lookup reply, connection, map entry. The
// final Take discards their journal lines, so the test starts on the map with an empty journal.
void MsCliTest::Travel(uint32_t mapId, uint32_t kind) {
    MissionCliTravelToMap(1, mapId, -3, 0, -1);
    Lookup(0, 1, mapId);
    Connected(0);
    Enter(mapId, kind);
    Take();
}
