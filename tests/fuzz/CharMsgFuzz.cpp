// libFuzzer target for the character channel's server side: decoded records of the
// catalogue's character messages, built from the input (the message chosen by the first
// byte), go through the handlers into the stores the character module keeps. Nothing may
// read outside a record, fail an assertion or leak.
#include "AgentView/AvMannequin.h"
#include "Char/CharMsg.h"
#include "Char/Cli/ChCliChat.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Ui/UiApi.h"
#include "FuzzEvents.h"
#include "FuzzGameRecord.h"

#include <cstring>
#include <vector>

using namespace fuzz_game_record;

namespace {

const uint8_t* g_data;
size_t g_size;

// Runs in the context's first pass, as the client's messages do: preference writes
// schedule their flush on the context's timers, models read the context's clock.
void RunInput(const EvtMsgHdr*, const void*) {
    // The context is new per input: the char context (and the agent module's) start empty.
    Input in{g_data, g_size};
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_CHAR];
    // A few messages per input, so that states build up between them.
    for (int m = 0; m < 8 && in.n; ++m) {
        const MsgSendDef& def = defs.recv[in.Byte() % defs.recvCount];
        std::vector<uint8_t> record = Build(def, &in);
        CharMsgDispatch(record.data(), nullptr);
    }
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
