// libFuzzer target for the compass: explored-map transfers and cell marks, map markers and
// quest markers with positions, flags and tints of any value, the views centred on any of
// those markers, the compass resized, repainted, hit and ticked, and its minimap window fed
// by a map rectangle, mission words and chunk images (of any size) taken from the input.
// Party drawings (up to 16 knots a message, as the message reader lets through) and pings of
// any values, local drawing with the mouse and the canvas clock stepped are mixed in.
// Nothing may read or write outside a buffer, fail an assertion, hang or leak.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Char/CharMsg.h"
#include "Char/Cli/ChCliChat.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "FuzzGameRecord.h"
#include "FuzzUi.h"
#include "FuzzDevice.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Compass/CompassCanvas.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/Compass/CompassMap.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/Map/GmMapWorld.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace fuzz_game_record;

namespace {

struct World {
    uint32_t viewMarker = 0;
    float mapRect[4] = {};
    ConstMissionRec record{};
    uint32_t kind = 0;
    uint32_t imageSide = 512;
    uint8_t fill = 0;
    uint32_t now = 0;
} s_world;

const CompassOps kOps = {
    .viewAgent = [] { return 0u; },
    .viewMarker = [] { return s_world.viewMarker; },
    .agentValid = [](uint32_t) { return false; },
    .enumAgents = [](uint32_t, std::vector<uint32_t>*) {},
    .target = [] { return 0u; },
    .nameColor = [](uint32_t) { return 0xFFFFFFFFu; },
    .agentPoint = [](uint32_t) { return Coord2f{}; },
};

const CompassMapOps kMapOps = {
    .mapRect = [](float rect[4]) { memcpy(rect, s_world.mapRect, sizeof s_world.mapRect); },
    .mapRecord = [] { return static_cast<const ConstMissionRec*>(&s_world.record); },
    .mapKind = [] { return s_world.kind; },
    .region = [] { return 1u; },
    .chunkFile = [](uint32_t, uint32_t x, uint32_t) -> const char16_t* { return x % 3 ? u"chunk" : nullptr; },
    .readImage =
        [](const char16_t*, void*** bits, uint32_t**, uint32_t* format, Coord2u* dims, uint32_t*) {
            const uint32_t side = s_world.imageSide;
            if (!side || side > 1024 || side % 4)
                return false;
            *dims = {side, side};
            *format = GR_FORMAT_DXT1;
            *bits = GrImageAlloc(GR_FORMAT_DXT1, *dims, 1, nullptr);
            memset((*bits)[0], s_world.fill, static_cast<size_t>(side) * side / 2);
            return true;
        },
};

// A coordinate: the interesting values often, any float sometimes.
float Coordinate(Input* in) {
    static const float kValues[] = {0,    100,    -100,   4500,  4600,  -4500, 3072,  10000,  49152,
                                    1e9f, -1e30f, 1e-30f, 96.5f, 0.25f, std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    const uint32_t b = in->Byte();
    if (b < 200)
        return kValues[b % (sizeof kValues / sizeof kValues[0])] + static_cast<float>(in->Byte());
    const uint32_t bits = in->Word();
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

uint32_t Bits(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return bits;
}

void Dispatch(std::vector<uint32_t> words) {
    words.resize(words.size() + 64, 0);  // room for the text fields, empty
    CharMsgDispatch(words.data(), nullptr);
}

void Repaint(FrameId compass) {
    FrameInvalidate(compass);
    FrameLayoutPass();
    FrContentUpdate(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The compass draws: a device on the recording back end under the frame system.
    static const bool started = [] {
        FuzzBackEnd();
        FrTickReset(GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr));
        FuzzUiStart();
        FrTickClientSize(640, 480);
        return true;
    }();
    (void)started;
    static const GmViewOps kViewOps{};
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    Input in{{data, size}};
    s_world = {};
    for (float& v : s_world.mapRect)
        v = Coordinate(&in);
    for (uint32_t w = 18; w <= 26; ++w)
        s_world.record.word[w] = in.Byte() < 128 ? in.Byte() * 4 : in.Word();
    // The minimap word of the program's own map table is a file id or none.
    s_world.record.word[GM_MAP_WORD_MINIMAP] %= FILE_ID_PATH_MAX + 1;
    s_world.kind = in.Byte() & 1;
    s_world.imageSide = in.Byte() < 200 ? 512 : in.Count(1024);
    s_world.fill = static_cast<uint8_t>(in.Byte());
    CompassSetOps(&kOps);
    CompassMapSetOps(&kMapOps);
    CompassCanvasSetClock([] { return s_world.now; });
    GmViewSetOps(&kViewOps);
    const FrameId compass = FrameCreate(0, 0, 1, CompassProc, nullptr, nullptr);
    FrameSetSize(compass, {static_cast<float>(1 + in.Byte()), static_cast<float>(1 + in.Byte())});
    Repaint(compass);
    for (int step = 0; step < 64 && in.size; ++step) {
        switch (in.Byte() % 12u) {
            case 0:
                Dispatch({138, in.Byte() % 5u * 32, in.Byte() % 40u, 0});
                break;
            case 1:
                Dispatch({139, in.Byte() % 200u, in.Byte() % 64u});
                break;
            case 2: {
                // A marker: 140 id, position, plane, tint, flags, icon.
                const uint32_t id = in.Byte() < 200 ? in.Byte() % 40u : in.Word();
                Dispatch({140, id, Bits(Coordinate(&in)), Bits(Coordinate(&in)), in.Byte(), in.Byte() % 10u,
                          in.Byte() % 4u, in.Word()});
                break;
            }
            case 3: {
                // A quest added (active), given a marker, flagged, activated or removed.
                static const uint32_t kQuestMsgs[] = {72, 76, 80, 82, 81, 79};
                const uint32_t msg = kQuestMsgs[in.Byte() % 6];
                const uint32_t id = in.Byte() % 4;
                if (msg == 81)
                    Dispatch({81, id});
                else if (msg == 79)
                    Dispatch({79, id, 0});
                else
                    Dispatch({msg, id, Bits(Coordinate(&in)), Bits(Coordinate(&in)), 0, 11});
                break;
            }
            case 4:
                s_world.viewMarker = in.Byte() % 40;
                FuzzUiPrepare(in.Byte());
                break;
            case 5:
                FrameSetSize(compass, {static_cast<float>(in.Byte()), static_cast<float>(in.Byte())});
                Repaint(compass);
                break;
            case 6: {
                uint32_t result = 0;
                FrameHitTestMsg hit{Coordinate(&in), Coordinate(&in), 0, 0, &result};
                FrMsgSend(FrameFromId(compass), FRAME_MSG_HIT_TEST_DETAIL, &hit, nullptr);
                break;
            }
            case 8: {
                // A party member's drawing: player key, drawing id and knots of any value.
                const uint32_t player = in.Byte() < 128 ? in.Byte() % 4u : in.Word();
                const uint32_t id = in.Byte() < 200 ? in.Byte() % 12u : in.Word();
                const uint32_t count = in.Count(CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT);
                int32_t knots[2 * CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT];
                for (uint32_t k = 0; k < 2 * count; ++k)
                    knots[k] = static_cast<int16_t>(in.Byte() < 128 ? in.Byte() : in.Word());
                CharCliPostCompassDrawing(player, id, count, knots);
                break;
            }
            case 9:
                CharCliPostCompassPing(in.Word(), in.Word());
                break;
            case 10: {
                // The mouse on the compass: down, move or up at any point.
                static const uint32_t kMouse[] = {FRAME_MSG_MOUSE_DOWN, FRAME_MSG_MOUSE_MOVE, FRAME_MSG_MOUSE_UP};
                FrameMouseMsg mouse{0, 0, Coordinate(&in), Coordinate(&in), 1, 1, 0};
                FrMsgSend(FrameFromId(compass), kMouse[in.Byte() % 3], &mouse, nullptr);
                break;
            }
            case 11:
                s_world.now += in.Byte() < 200 ? in.Byte() * 10u : in.Word();
                FuzzUiPrepare(in.Byte());
                break;
            default:
                Repaint(compass);
                break;
        }
    }
    FrameDestroy(compass);
    FrameReleaseIds();
    GmViewSetOps(nullptr);
    CompassMapSetOps(nullptr);
    CompassSetOps(nullptr);
    CompassCanvasSetClock(nullptr);
    PropContextSet(saved);
    PropContextDestroy(context);
    FuzzBackEnd().Clear();
    return 0;
}
