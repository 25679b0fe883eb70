/*
 * Runs a viewer session in five steps: ViewScriptStart, ViewScriptConnect, one ViewScriptStep per
 * frame, ViewScriptDisconnect and ViewScriptStop. The ViewScript made by the first carries the
 * loopback, the record player and both property contexts through the others, and the last deletes
 * it. In a frame the player hands records to the loopback and named calls to ViewScriptCall, then
 * the agents' clock moves on by the time the player returned.
 */
#include "KsViewScript.h"

#include "KsViewGadgets.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "AgentView/AvApi.h"
#include "Base/Rtl/Prop.h"
#include "Char/CharMsg.h"
#include "Engine/Agent/AgApi.h"
#include "GamePeer/GamePeer.h"
#include "GamePeer/GamePeerScript.h"
#include "Mission/Cli/MsCliContext.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgChannel.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Ui/UiApi.h"

struct ViewScript {
    PropContext* previous = nullptr;
    PropContext* context = nullptr;
    GamePeerLoopback loop;
    GamePeerScriptPlayer player{{}};
};

namespace {

// The viewer's own key: both ends of the loopback share it.
constexpr uint8_t kKey[MSG_KEY_BYTES] = {5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4, 6, 2, 6, 4, 3, 3, 8, 3};

// What the client sends the server is taken and dropped: the script answers nothing.
bool Drop(const void*, void*) {
    return true;
}

}  // namespace

ViewScript* ViewScriptStart(const char* path, std::string* error) {
    std::string file = path;
    if (file.find('/') == std::string::npos)
        file = std::string(KS_VIEW_SCRIPTS) + "/" + file;
    std::ifstream in(file);
    if (!in) {
        *error = "cannot read " + file;
        return nullptr;
    }
    std::vector<GamePeerTimedRecord> records;
    if (!GamePeerReadTimedScript(in, &records, error)) {
        *error = file + " " + *error;
        return nullptr;
    }
    auto* script = new ViewScript;
    script->player = GamePeerScriptPlayer(std::move(records));
    // The old context is remembered before the new one becomes current, because ViewScriptStop has
    // to put it back.
    script->previous = PropContextGet();
    script->context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(script->context);
    return script;
}

bool ViewScriptConnect(ViewScript* script) {
    // The character client answers the views from the preferences: the defaults, no file.
    static const PrefOwnerOps prefOps = {UiPrefGetMapping, nullptr, nullptr, nullptr};
    // prefOps is static so that the pointer passed here outlives this call.
    PrefSetOwnerOps(&prefOps);
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    PrefInitialize();
    MsgChannelShutdown();
    CharMsgRegister();
    GamePeerRegisterAgentChannel();
    ViewGadgetsConnect();
    MsCliRegisterChannel();  // the map entry names the player the viewer plays
    GameMsgRegisterRest();
    GamePeerRegisterMirror(Drop);
    if (!script->loop.Open(kKey))
        return false;
    AgentSetConnection(script->loop.client);
    AgentSetWorldBounds(-6000.0f, -6000.0f, 6000.0f, 6000.0f);
    AvInitAll();
    return true;
}

bool ViewScriptStep(ViewScript* script) {
    bool ok = true;
    auto call = [&](const std::string& name, const std::vector<uint32_t>& words) {
        std::string error;
        if (!ViewScriptCall(name, words, &error)) {
            std::fprintf(stderr, "KsView: %s\n", error.c_str());
            ok = false;
        }
    };
    // Play stands before && ok so that a record is still played after an earlier failure, while ok
    // stays false for the rest of the frame.
    const uint32_t ms = script->player.Step(
        [&](const std::vector<uint8_t>& record) { ok = script->loop.Play(record) && ok; }, call);
    AgentUpdate(ms);
    ok = script->loop.Deliver() && ok;
    return ok;
}

void ViewScriptDisconnect(ViewScript* script) {
    // Agents and views are torn down only if the loopback has a client, and the agents let go of
    // that connection before Close ends it.
    if (script->loop.client) {
        AgentClearAll(1);
        AvShutdownAll();
        AvSetCharQueries(nullptr);
        AgentSetConnection(nullptr);
    }
    script->loop.Close();
    ViewGadgetsDisconnect();
    GamePeerUnregisterMirror();
    MsgChannelShutdown();
    PrefShutdown();
}

void ViewScriptStop(ViewScript* script) {
    // The previous context becomes current first, so the one destroyed next is no longer the
    // current one.
    PropContextSet(script->previous);
    PropContextDestroy(script->context);
    delete script;
}
