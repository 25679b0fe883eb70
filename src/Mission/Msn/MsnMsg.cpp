/*
 * Routes a mission record to the handler that knows its id, and holds the helpers the topics
 * share. Each topic hands out its own table, and dispatch walks them in the order of kTopics.
 * Handlers change the MsnState kept in the client context, then tell the windows through a
 * broadcast.
 */
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Mission/Msn/MsnContext.h"

namespace {

// The named-value tables start with 8 slots and grow to at most 1024.
constexpr uint32_t kNamedMaxSlots = 1024;

using HandlersFn = uint32_t (*)(const GameMsgHandler**);
constexpr HandlersFn kTopics[] = {MsnValueHandlers, MsnObserveHandlers, MsnTournHandlers, MsnTeamHandlers};

}  // namespace

MsnState::MsnState() : ints(0, kNamedMaxSlots), texts(0, kNamedMaxSlots), config(0, kNamedMaxSlots) {}

MsnState::~MsnState() = default;

void MsnReset(MsnState* state) {
    state->clock.reset();
    state->notice.clear();
    state->tables[0] = {};
    state->tables[1] = {};
    state->current = state->target = 0;
    state->registrations.clear();
    state->pending.clear();
    state->tournFlags = 0;
    state->feats.clear();
    // This index and observeByKey hold plain pointers into the lists after them, so they are
    // emptied before the records are freed.
    state->teamByParty.clear();
    state->teams.clear();
    state->observeByKey.clear();
    state->observe.clear();
    state->observePending.clear();
    state->observeAsked = false;
    state->observeRequested = false;
    state->scores.clear();
    for (auto& bar : state->bars)
        bar.reset();
}

MsnState* MsnGet() {
    return &MsCliContextGet()->msn;
}

// Returns true so that a handler can end with it: the dropped record still counts as handled.
bool MsnRefuse(uint32_t id, const char* text) {
    LogMsgAnsi(LOG_TYPE_ERROR, "MissionCli: message %u dropped: %s", id, text);
    return true;
}

void MsnBroadcast(uint32_t msgId, void* data) {
    MsCliGetOps()->broadcast(msgId, data);
}

void MsnSend(const uint32_t* words, uint32_t count) {
    MsCliSend(words, count);
}

std::u16string MsnLiteral(const char16_t* text) {
    std::u16string literal;
    for (; *text; ++text) {
        // Units below STRING_CHAR_FIRST are dropped, so the result can be shorter than the name.
        if (*text >= STRING_CHAR_FIRST)
            literal += *text;
    }
    return literal;
}

void MsnAppendHandlers(std::vector<GameMsgHandler>* handlers) {
    for (HandlersFn topic : kTopics) {
        const GameMsgHandler* list = nullptr;
        const uint32_t count = topic(&list);
        handlers->insert(handlers->end(), list, list + count);
    }
}

// Returns the handler's own result, or false when no topic lists the id. The memcpy reads the id
// whatever the record's alignment.
bool MsnDispatch(const void* record) {
    uint32_t id;
    memcpy(&id, record, 4);
    for (HandlersFn topic : kTopics) {
        const GameMsgHandler* list = nullptr;
        const uint32_t count = topic(&list);
        for (uint32_t i = 0; i < count; ++i) {
            if (list[i].id == id)
                return list[i].handler(record, nullptr);
        }
    }
    return false;
}
