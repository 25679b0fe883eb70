// The agent channel's handlers fed decoded records between frames of the predicted
// world: each step is a frame or one message, agent ids mostly among the few the input
// creates, values mostly small numbers and floats of a sensible size (raw bits
// sometimes). Whatever arrives, nothing reaches a fatal assertion.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzReader.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgMsg.h"

namespace {

void Factory(uint32_t, uint32_t, uint32_t, AgentNotifyFunc* func, void** param, float*, uint32_t*) {
    *func = [](const AgentNotify*) {};
    *param = nullptr;
}

uint32_t Bits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// One field word.
uint32_t Field(FuzzReader& in) {
    switch (in.Byte() % 5) {
        case 0: return in.Word();
        case 1: return in.Byte();
        case 2: return Bits(static_cast<float>(static_cast<int8_t>(in.Byte())) * 70.0f);
        case 3: return Bits(static_cast<float>(in.Byte()) / 255.0f);
        default: return in.Word() % 20000;  // a time near the clocks
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    PropContextSet(context);
    AgentSetWorldBounds(-8192, -8192, 8192, 8192);
    AgentRegisterDef(KS_AGENTDEF_CHAR, Factory);
    AgentRegisterDef(KS_AGENTDEF_GADGET, Factory);
    uint32_t count = 0;
    const AgMsgHandler* handlers = AgMsgGetHandlers(&count);
    FuzzReader in{data, size};
    while (in.More()) {
        uint8_t op = in.Byte();
        if (op >= 0xE0) {
            AgentUpdate(in.Byte() * 8u);
            continue;
        }
        uint32_t index = op % count;
        std::vector<uint32_t> record(AG_MSG_WORDS[index]);
        record[0] = handlers[index].id;
        for (size_t i = 1; i < record.size(); ++i)
            record[i] = Field(in);
        if (record.size() > 1 && in.Byte() < 0xF0)
            record[1] = in.Byte() % 8;  // mostly the few agents the input makes
        if (record[0] == SRV_MSG_AGENT_CREATE && in.Byte() < 0xF0)
            record[3] = 1 + record[3] % 2;  // mostly a registered definition
        handlers[index].handler(record.data(), nullptr);
    }
    AgentClearAll(1);
    PropContextSet(previous);
    PropContextDestroy(context);
    return 0;
}
