// The cinematic client and its script: scripts written statement by statement, played
// through the module's messages, with the camera read every frame on a stepped clock and
// every neighbour the script drives recorded in one journal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/CiCliScriptWriter.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Support/Journal.h"
#include "Support/LogCapture.h"
#include "Support/MsgRecord.h"

namespace CinematicTest_cpp {

namespace {

std::vector<std::string> g_cinematicJournal;
std::vector<uint32_t> g_cinematicSent;
bool g_cameraAnswers = true;
int g_sounds = 0;

void CinematicLine(const char* format, auto... args) {
    JournalLine(&g_cinematicJournal, format, args...);
}

void CinematicBroadcast(uint32_t msgId, void* data) {
    switch (msgId) {
        case UI_MSG_CINEMATIC_GET_CAMERA: {
            // The game camera: 100 units along x from the origin, level.
            if (!g_cameraAnswers)
                return;
            auto* m = static_cast<UiMsgCinematicCamera*>(data);
            const float position[3] = {100, 0, 0}, lookAt[3] = {0, 0, 0};
            memcpy(m->position, position, sizeof(position));
            memcpy(m->lookAt, lookAt, sizeof(lookAt));
            *m->fieldOfView = 1.0f;
            return;
        }
        case UI_MSG_CINEMATIC_FADE_CLEAR: CinematicLine("fade-clear %g", *static_cast<float*>(data)); break;
        case UI_MSG_CINEMATIC_FADE_COLOR: {
            const auto* m = static_cast<UiMsgCinematicFadeColor*>(data);
            CinematicLine("fade-color %g %08x %u", m->seconds, m->color, m->mode);
            break;
        }
        case UI_MSG_CINEMATIC_START: CinematicLine("start %u", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))); break;
        case UI_MSG_CINEMATIC_END: CinematicLine("end"); break;
        case UI_MSG_CINEMATIC_CAPTION: CinematicLine("caption %u", static_cast<UiMsgCinematicCaption*>(data)->ms); break;
        default: CinematicLine("ui %X", msgId - FRAME_UI_MSG); break;
    }
}

void CinematicSend(uint32_t bytes, const void* record) {
    uint32_t id;
    memcpy(&id, record, 4);
    g_cinematicSent.push_back(id);
    EXPECT_EQ(bytes, 4u);
}
void SoundValue(uint32_t key, int32_t value) {
    CinematicLine("sound-value %x %d", key, value);
}
void FadeType(uint32_t type, float scale, uint32_t ms) {
    if (ms)  // the begin's instant fades are left out of the journal
        CinematicLine("fade-type %u %g %u", type, scale, ms);
}
void* Play(uint32_t fileId, uint32_t flags, const float* position) {
    CinematicLine("play %u %x %s", fileId, flags, position ? "3d" : "2d");
    return reinterpret_cast<void*>(static_cast<uintptr_t>(++g_sounds));
}
void Stop(void* sound, uint32_t fade) {
    CinematicLine("stop %u %u", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sound)), fade);
}
void Opacity(uint32_t agent, float opacity, uint32_t ms) {
    CinematicLine("opacity %u %g %u", agent, opacity, ms);
}
void MapBegin() {
    CinematicLine("map-begin");
}
void MapEnd() {
    CinematicLine("map-end");
}
void TerrainCinematic(uint32_t value) {
    CinematicLine("terrain %u", value);
}
bool ViewValid(uint32_t agent) {
    return agent == 7;
}
void ViewPosition(uint32_t, float out[3]) {
    out[0] = 10;
    out[1] = 20;
    out[2] = -30;
}
float ViewHeight(uint32_t) {
    return 100;
}

struct Camera {
    float position[3], lookAt[3], fov;
    uint32_t flags;
};

class CinematicTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_cinematicJournal.clear();
        g_cinematicSent.clear();
        g_cameraAnswers = true;
        g_sounds = 0;
        m_ops.broadcast = CinematicBroadcast;
        m_ops.send = CinematicSend;
        m_ops.mapBeginCinematic = MapBegin;
        m_ops.mapEndCinematic = MapEnd;
        m_ops.mapTerrainSetCinematic = TerrainCinematic;
        m_ops.soundSetValue = SoundValue;
        m_ops.soundFadeType = FadeType;
        m_ops.soundPlay = Play;
        m_ops.soundStop = Stop;
        m_ops.charSetOpacity = Opacity;
        m_ops.viewValid = ViewValid;
        m_ops.viewPosition = ViewPosition;
        m_ops.viewHeight = ViewHeight;
        CiCliSetOps(&m_ops);
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        CiCliSetOps(nullptr);
    }
    static std::vector<std::string> Take() { return std::exchange(g_cinematicJournal, {}); }
    static void Recv(std::initializer_list<uint32_t> words) {
        MsgRec r(*words.begin());
        for (auto it = words.begin() + 1; it != words.end(); ++it)
            r.U32(*it);
        CiCliMsgHandle(r.bytes.data());
    }
    // The script sent in two chunks and built, then begun.
    static void Load(const CScript& script, bool begin = true) {
        const std::vector<uint8_t>& bytes = script.Bytes();
        const size_t half = bytes.size() / 2;
        for (auto [from, to] : {std::pair{size_t{0}, half}, std::pair{half, bytes.size()}}) {
            MsgRec chunk(259);
            chunk.Bytes(std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + to), 1024);
            CiCliMsgHandle(chunk.bytes.data());
        }
        MsgRec build(259);
        build.Bytes({}, 1024);
        CiCliMsgHandle(build.bytes.data());
        if (begin)
            Recv({258});
        Take();
    }
    static Camera Update(float seconds) {
        Camera c{};
        CiCliCameraUpdate(seconds, c.position, c.lookAt, &c.fov, &c.flags);
        return c;
    }

    PropContext* m_context = nullptr;
    CiCliOps m_ops{};
};

constexpr float kDeg = 3.14159265f / 180.0f;

}  // namespace

TEST_F(CinematicTest, MessagesWithoutAScriptAndTheSkipRequest) {
    CLogCapture log;
    Recv({253});
    Recv({260});
    Recv({255, 1});
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 2u);
    CiCliRequestSkip();
    EXPECT_TRUE(g_cinematicSent.empty());
    // A built script, not begun: one request per call.
    Load(CScript(true), false);
    CiCliRequestSkip();
    CiCliRequestSkip();
    EXPECT_EQ(g_cinematicSent, (std::vector<uint32_t>{99, 99}));
    // Begun and skipped: the next camera update ends it, and the request goes no more.
    Recv({258});
    Recv({253});
    Take();
    EXPECT_TRUE(Update(0.01f).flags & CINE_CAMERA_ENDED);
    EXPECT_EQ(Take(), (std::vector<std::string>{"map-end", "sound-value 302fd00d 0", "fade-type 0 1 250",
                                                "fade-type 1 1 250", "fade-type 2 1 250", "fade-type 3 1 250",
                                                "fade-type 4 1 250", "end"}));
    EXPECT_FALSE(CiCliIsRunning());
    CiCliRequestSkip();
    EXPECT_EQ(g_cinematicSent.size(), 2u);
    // A frame of the game view still in the cinematic camera after the end keeps its camera.
    Camera after{};
    after.fov = 1.5f;
    CiCliCameraUpdate(0.01f, after.position, after.lookAt, &after.fov, &after.flags);
    EXPECT_EQ(after.fov, 1.5f);
    EXPECT_EQ(after.flags, 0u);
    EXPECT_TRUE(Take().empty());
}

TEST_F(CinematicTest, StartingWithoutDataAndANewScriptWhileOneRuns) {
    CLogCapture log;
    Recv({256, 1});
    const auto started = Take();
    EXPECT_EQ(started.back(), "ui 7A");
    EXPECT_NE(std::find(started.begin(), started.end(), "start 0"), started.end());
    EXPECT_NE(std::find(started.begin(), started.end(), "map-begin"), started.end());
    // No tracks: the camera stays where the game camera was.
    const Camera c = Update(1.0f);
    EXPECT_NEAR(c.position[0], 100, 1e-3);
    EXPECT_NEAR(c.position[1], 0, 1e-3);
    EXPECT_NEAR(c.fov, 75 * kDeg, 1e-5);
    // A chunk while it runs stops it before the chunk is kept.
    MsgRec chunk(259);
    chunk.Bytes({1}, 1024);
    CiCliMsgHandle(chunk.bytes.data());
    EXPECT_EQ(Take().back(), "end");
    EXPECT_FALSE(CiCliIsRunning());
    bool logged = false;
    for (const std::string& line : log.TakeAll())
        logged |= line.find("Cinematic already running (map #0)") != std::string::npos;
    EXPECT_TRUE(logged);
    // A begin without a camera to start from is dropped, not fatal.
    g_cameraAnswers = false;
    Recv({256, 0});
    EXPECT_FALSE(CiCliIsRunning());
}

TEST_F(CinematicTest, AngleKeyframesJumpTurnTheShortWayAndEase) {
    // Track 1: jump to yaw 170 at 0, then interpolate to -170 over a second.
    CScript turn(true);
    turn.St(23, 1, 0).U16(100).U16(170).U8(0).U8(0);
    turn.St(23, 1, 1000).U16(100).U16(static_cast<uint16_t>(-170)).U8(0).U8(1);
    Load(turn);
    Recv({255, 1});
    Camera c = Update(0.0f);
    EXPECT_NEAR(c.position[0], 100 * std::cos(170 * kDeg), 1e-2);
    c = Update(0.5f);
    EXPECT_NEAR(c.position[0], -100, 1e-2);  // through 180, not through 0
    EXPECT_NEAR(c.position[1], 0, 1e-2);
    Recv({253});
    Update(0);
    // Easing at half time: cubic 0.125, root 0.5^0.333 of the way from 100 to 200.
    struct Case {
        uint32_t mode;
        float distance;
    };
    for (const Case& e : {Case{9, 112.5f}, Case{17, 100 + 100 * std::pow(0.5f, 0.333f)}, Case{1, 150}}) {
        SCOPED_TRACE(e.mode);
        CScript eased(true);
        eased.St(23, 1, 0).U16(100).U16(0).U8(0).U8(0);
        eased.St(23, 1, 1000).U16(200).U16(0).U8(0).U8(e.mode);
        Load(eased);
        Recv({255, 1});
        Update(0);
        EXPECT_NEAR(Update(0.5f).position[0], e.distance, 1e-2);
        Recv({253});
        Update(0);
    }
}

TEST_F(CinematicTest, TracksFieldOfViewAndTheEnd) {
    // Track 0 adds no keyframe of the camera: its own keyframe is not due for a second.
    // Track 2 starts from the camera, so the distance is half way at half time.
    for (const auto& [track, expected] : {std::pair{0u, 100.0f}, std::pair{2u, 150.0f}}) {
        SCOPED_TRACE(track);
        CScript s(true);
        s.St(23, track, 1000).U16(200).U16(0).U8(0).U8(1);
        Load(s);
        Recv({255, track});
        EXPECT_NEAR(Update(0.5f).position[0], expected, 1e-2);
        Recv({253});
        Update(0);
    }
    // Fields of view of 20 and 140 degrees both show 75.
    for (uint32_t degrees : {20u, 140u}) {
        CScript s(true);
        s.St(25, 1, 0).U8(degrees).U8(0);
        Load(s);
        Recv({255, 1});
        EXPECT_NEAR(Update(0.1f).fov, 75 * kDeg, 1e-5);
        Recv({253});
        Update(0);
    }
    // After 260 the cinematic ends on the frame its last action fires; track 1 resets
    // the clock first.
    CScript s(true);
    s.St(10, 1, 1000).U16(500);
    Load(s);
    Update(5.0f);
    Recv({255, 1});
    Recv({260});
    EXPECT_FALSE(Update(0.6f).flags & CINE_CAMERA_ENDED);
    const Camera last = Update(0.6f);
    EXPECT_TRUE(last.flags & CINE_CAMERA_ENDED);
    const auto lines = Take();
    EXPECT_EQ(lines.front(), "fade-clear 0.5");
    EXPECT_EQ(lines.back(), "end");
}

TEST_F(CinematicTest, ActionsRepeatsAndACutScript) {
    // Format 0: no group bytes, and 90 repeats group 0 (itself included, one time less):
    // two more rounds, each 0.2 s later, each repeat after the actions of equal time.
    CScript repeat(false);
    repeat.St(10, 1, 100).U16(1000);
    repeat.St(90, 1, 200).U8(2);
    repeat.St(1, 1, 300).U32(5);
    repeat.St(12, 1, 300).U16(2000).U8(12);
    Load(repeat);
    Recv({255, 1});
    Update(10.0f);
    std::vector<std::string> expected = {"fade-clear 1", "fade-color 2 ff000000 7", "fade-clear 1",
                                         "fade-color 2 ff000000 7", "fade-clear 1", "fade-color 2 ff000000 7"};
    const auto fired = Take();
    EXPECT_EQ(fired, expected);
    Recv({253});
    Update(0);
    // A script cut inside a statement keeps the statements before the cut.
    CLogCapture log;
    CScript cut(true);
    cut.St(10, 1, 0).U16(100).St(11, 1, 0).U16(200).St(12, 1, 0).U8(1);
    Load(cut);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Invalid cinematic script received"});
    Recv({255, 1});
    Update(0.1f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"fade-clear 0.1", "fade-color 0.2 ff000000 7"}));
    Recv({253});
    Update(0);
}

TEST_F(CinematicTest, TheTerrainSwitchStatementHandsItsValueToTheTerrainOnTime) {
    CScript script(true);
    script.St(89, 1, 0).U8(0);
    script.St(89, 1, 500).U8(1);
    script.St(89, 1, 900).U8(255);
    Load(script);
    Recv({255, 1});
    for (auto [seconds, expected] : {std::pair{0.1f, std::vector<std::string>{"terrain 0"}},
                                     std::pair{0.5f, std::vector<std::string>{"terrain 1"}},
                                     std::pair{0.5f, std::vector<std::string>{"terrain 255"}}}) {
        Update(seconds);
        EXPECT_EQ(Take(), expected) << seconds;
    }
    Recv({253});
    Update(0);
}

TEST_F(CinematicTest, TokensLookAtAndTheScriptsEndGivesBackWhatItTook) {
    CLogCapture log;
    // Look at character token 3 from half a second; a sound at token 3 and one without.
    CScript s(true);
    s.St(29, 1, 500).U8(3).U8(0);
    s.St(15, 1, 0).U32(3).U32(4444).U8(50);
    s.St(14, 1, 0).U32(5555).U8(100);
    Load(s);
    Recv({255, 1});
    Update(0.6f);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Character token 3 unavailable for resolution"});
    // Defined later: tried again and found on the next update.
    MsgRec token(257);
    token.Words({3, 7}).Text(u"Mira", 80);
    CiCliMsgHandle(token.bytes.data());
    const Camera c = Update(0.1f);
    EXPECT_NEAR(c.lookAt[0], 10, 1e-3);
    EXPECT_NEAR(c.lookAt[2], -30 - 75, 1e-3);
    const auto played = Take();
    EXPECT_EQ(played, (std::vector<std::string>{"play 5555 2001 2d"}));  // token 3 was not defined yet
    // The end: the sound value, kept sounds faded out, the token's agent fully opaque,
    // sound types back over 250 ms.
    Recv({253});
    Update(0);
    const auto ended = Take();
    EXPECT_EQ(ended[0], "map-end");
    EXPECT_NE(std::find(ended.begin(), ended.end(), "sound-value 302fd00d 0"), ended.end());
    EXPECT_NE(std::find(ended.begin(), ended.end(), "stop 1 500"), ended.end());
    EXPECT_NE(std::find(ended.begin(), ended.end(), "opacity 7 1 0"), ended.end());
    EXPECT_NE(std::find(ended.begin(), ended.end(), "fade-type 4 1 250"), ended.end());
}

}  // namespace CinematicTest_cpp
