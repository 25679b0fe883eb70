// libFuzzer target for the cinematic client: arbitrary script bytes sent in chunks and
// built, then begun with tokens defined and tracks played from the input, and a minute of
// camera updates; arbitrary cinematic messages in between. Nothing may fail an assertion,
// read outside the script or a record, leak, or answer a camera that is not finite while
// the script's own numbers are.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Text/TextApi.h"
#include "FuzzGameRecord.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Net/Msg/GameMsgDefs.h"

namespace {

using fuzz_game_record::Input;

void Broadcast(uint32_t msgId, void* data) {
    if (msgId == UI_MSG_CINEMATIC_GET_CAMERA) {
        auto* m = static_cast<UiMsgCinematicCamera*>(data);
        const float position[3] = {300, 200, -100}, lookAt[3] = {0, 0, 0};
        memcpy(m->position, position, sizeof(position));
        memcpy(m->lookAt, lookAt, sizeof(lookAt));
        return;
    }
    if (data && msgId != UI_MSG_CINEMATIC_START) {
        volatile uint32_t sink = *static_cast<const uint32_t*>(data);
        (void)sink;
    }
}
void Send(uint32_t, const void*) {}
int g_sounds;
void* Play(uint32_t, uint32_t, const float*) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(++g_sounds));
}
void Stop(void*, uint32_t) {}
bool Valid(uint32_t agent) {
    return agent & 1;
}
void Position(uint32_t agent, float out[3]) {
    out[0] = static_cast<float>(agent);
    out[1] = 2;
    out[2] = -3;
}
float Height(uint32_t) {
    return 90;
}
float Altitude(float x, float) {
    return x * 0.5f;
}

CiCliOps MakeOps() {
    CiCliOps ops{};
    ops.broadcast = Broadcast;
    ops.send = Send;
    ops.soundPlay = Play;
    ops.soundStop = Stop;
    ops.viewValid = Valid;
    ops.viewPosition = Position;
    ops.viewHeight = Height;
    ops.terrainAltitude = Altitude;
    return ops;
}
const CiCliOps kOps = MakeOps();

void Message(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> r;
    for (uint32_t w : words)
        fuzz_game_record::Put32(&r, w);
    r.resize(4 + 4 + 4 + 160 + 1024, 0);
    CiCliMsgHandle(r.data());
}

void Chunk(const uint8_t* bytes, uint32_t count) {
    std::vector<uint8_t> r;
    fuzz_game_record::Put32(&r, 259);
    fuzz_game_record::Put32(&r, count);
    r.insert(r.end(), bytes, bytes + count);
    r.resize(8 + 1024, 0);
    CiCliMsgHandle(r.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    CiCliSetOps(&kOps);
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    PropContextSet(context);
    PropSet(PROP_ID_CINEMATIC, CiCliContextCreate());
    // The first bytes steer; the script is the rest up to a split, the messages after it.
    const uint32_t split = 4 + (data[0] | data[1] << 8) % static_cast<uint32_t>(size - 3);
    for (uint32_t at = 4; at < split; at += 1024)
        Chunk(data + at, std::min<uint32_t>(1024, split - at));
    Chunk(nullptr, 0);
    for (uint32_t token = 0; token < (data[2] & 7u); ++token)
        Message({257, token, token * 3 + 1});
    Message({258});
    Input in{{data + split, size - split}};
    const float dt = 0.05f + static_cast<float>(data[3]) * 0.01f;
    for (float t = 0; t < 60.0f && CiCliIsRunning(); t += dt) {
        if (in.size) {
            const uint32_t pick = in.Byte();
            if (pick < 200) {
                Message({253 + pick % 8, in.Byte(), in.Byte()});
            } else if (pick < 230) {
                Message({255, pick % 6});
            }
        }
        if (!CiCliIsRunning())
            break;
        float position[3], lookAt[3], fov;
        uint32_t flags;
        CiCliCameraUpdate(dt, position, lookAt, &fov, &flags);
        if (!std::isfinite(fov) || fov <= 0)
            std::abort();
        TextRecycleBuffers();
    }
    CiCliReset();
    CiCliContextDestroy(PropGet(PROP_ID_CINEMATIC));
    PropSet(PROP_ID_CINEMATIC, nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    TextRecycleBuffers();
    CiCliSetOps(nullptr);
    return 0;
}
