// The comm module: chat text to the game server, the ring of the last texts sent (one of
// which the game server may have forwarded to the account server), and chat lines to the
// interface.
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Chat/CtContext.h"
#include "Mission/Cli/CliModule.h"
#include "Mission/Cli/CliRecord.h"
#include "Net/Msg/GameMsgCat.h"

namespace {

struct CommRing {
    std::u16string texts[COMM_RING_SLOTS];
    bool used[COMM_RING_SLOTS] = {};
    uint32_t index = 0;
};

CommRing& Ring() {
    static CommRing s_ring;
    return s_ring;
}

void FreeTexts(CommRing* ring) {
    for (uint32_t i = 0; i < COMM_RING_SLOTS; ++i) {
        ring->texts[i].clear();
        ring->texts[i].shrink_to_fit();
        ring->used[i] = false;
    }
}

const char16_t* PlayerCodedName(uint32_t playerId) {
    return CtOpsGet().playerCodedName(playerId);
}

bool RegisterReset() {
    // Leaving a game empties the ring and starts it again at slot 0.
    CliModuleSetReset(CLI_MODULE_COMM, CommCliReset);
    return true;
}

[[maybe_unused]] const bool s_resetRegistered = RegisterReset();

}  // namespace

void CommCliMsgRegister() {
    if (GameMsgIsRegistered(GAME_MSG_COMM))
        return;
    const GameMsgHandler handlers[] = {{COMM_MSG_FORWARD, CommCliMsgDispatch}};
    GameMsgRegister(GAME_MSG_COMM, handlers, 1);
}

bool CommCliMsgDispatch(const void* record, void*) {
    CRecord r(record);
    CommCliForward(r.U32());
    return true;
}

void CommCliSendChat(const char16_t* text, uint32_t agent) {
    ASSERT(text);
    CommRing& ring = Ring();
    ring.texts[ring.index] = text;
    ring.used[ring.index] = true;
    ring.index = (ring.index + 1) % COMM_RING_SLOTS;
    CommSayMsg msg{};
    msg.id = COMM_MSG_SAY;
    msg.agent = agent;
    StrCopy(msg.text, text, COMM_SAY_CHARS);
    CtOpsGet().send(sizeof(msg), &msg);
}

void CommCliForward(uint32_t slot) {
    const CommRing& ring = Ring();
    if (slot >= COMM_RING_SLOTS || !ring.used[slot])
        return;
    CtOpsGet().sendAccountChat(ring.texts[slot].c_str());
}

void CommCliChatAddCoded(uint32_t commType, const char16_t* codedText) {
    ASSERT(TextValidateCoded(codedText));
    const char16_t* resolved =
        TextResolveParams(codedText, TEXT_PARAM_REF1, TEXT_PARAM_REF3, PlayerCodedName);
    UiMsgChatLine msg{commType, resolved};
    CtOpsGet().broadcast(UI_MSG_CHAT_LINE, &msg);
}

void CommReset() {
    FreeTexts(&Ring());
}

void CommCliReset() {
    Ring().index = 0;
    FreeTexts(&Ring());
}
