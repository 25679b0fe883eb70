// libFuzzer target for the account channel's server side: decoded records of messages
// 15 to 29 built from the input go through the handlers the account client registers on
// the game channel, into the account context (features, promotions, the notice, flags and
// unlocks). Nothing may read outside a record, fail an assertion or leak.
#include "Base/Rtl/Prop.h"

#include <cstddef>
#include <cstdint>
#include "Char/Cli/AcctCliApi.h"
#include "FuzzGameRecord.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgChannel.h"

using namespace fuzz_game_record;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_registered = [] {
        AcctCliMsgRegister();
        return true;
    }();
    (void)s_registered;
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    uint32_t decodedSize = 0;
    MsgChannelInfo* channel = MsgChannelAcquire(GAME_MSG_CHANNEL, 0, &decodedSize);
    Input in{{data, size}};
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_ACCOUNT];
    // A few messages per input, so that promotions and staged unlocks build up.
    for (int m = 0; m < 8 && in.size; ++m) {
        const MsgSendDef& def = defs.recv[in.Byte() % defs.recvCount];
        std::vector<uint8_t> record = Build(def, &in);
        record.resize(record.size() > decodedSize ? record.size() : decodedSize);
        if (const MsgRecvDef* recv = MsgChannelGetRecvDef(channel, def.cmds[0]))
            recv->dispatch(record.data(), nullptr);
    }
    MsgChannelRelease(channel);
    PropContextSet(saved);
    PropContextDestroy(context);
    return 0;
}
