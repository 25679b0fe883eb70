// libFuzzer target for the character channel's server side: decoded records of the
// catalogue's character messages, built from the input (the message chosen by the first
// byte), go through the handlers into the stores the character module keeps. Nothing may
// read outside a record, fail an assertion or leak.
#include "Base/Rtl/Prop.h"
#include "Char/CharMsg.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Ui/UiApi.h"
#include "FuzzGameRecord.h"

#include <cstring>
#include <vector>

using namespace fuzz_game_record;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The client starts its preferences before any server message arrives (some messages
    // set preferences); here without a local file.
    static const bool started = [] {
        static const PrefOwnerOps ops = {UiPrefGetMapping, nullptr, nullptr, nullptr};
        PrefSetOwnerOps(&ops);
        ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
        PrefInitialize();
        return true;
    }();
    (void)started;
    // A context of its own per input: the char context (and the agent module's) start empty.
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    Input in{data, size};
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_CHAR];
    // A few messages per input, so that states build up between them.
    for (int m = 0; m < 8 && in.n; ++m) {
        const MsgSendDef& def = defs.recv[in.Byte() % defs.recvCount];
        std::vector<uint8_t> record = Build(def, &in);
        CharMsgDispatch(record.data(), nullptr);
    }
    PropContextSet(saved);
    PropContextDestroy(context);
    return 0;
}
