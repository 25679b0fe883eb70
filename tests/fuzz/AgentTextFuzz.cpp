// Texts over agents: a speech bubble's cleaning of any text is never longer than the text;
// any sequence of the agent view's text messages (names, updates, status changes, floating
// texts and numbers, model texts, speech bubbles, clears, agent ids beyond the ranges,
// records without names) with passes of the stacking, render starts and timers between
// them keeps the texts' sets consistent, and the view's end leaves none behind.
#include "FuzzReader.h"
#include "FuzzUi.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvView.h"
#include "Char/Cli/ChCliChat.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Game/AgentText/AtAvoid.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/AgentText/AtBase.h"
#include "Ui/Game/GmViewMsg.h"
#include "Ui/Game/AgentText/AtFloat.h"
#include "Ui/Game/AgentText/AtMonolog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Agents 1 to 4 stand on a line in front of the camera, one of them behind it.
uint32_t Valid(uint32_t agent) {
    return agent >= 1 && agent <= 4;
}
// Ids 1 to 4 get x of -50, 0, 50 and 100. The camera's eye is at y -500 looking towards y 0, so
// agent 4 at y -900 is the one behind it.
void Position(float out[3], uint32_t agent) {
    out[0] = static_cast<float>(agent) * 50 - 100;
    out[1] = agent == 4 ? -900 : 0;
    out[2] = 0;
}
float Height(uint32_t agent) {
    return static_cast<float>(agent) * 20;
}
uint32_t Raised(uint32_t agent) {
    return agent & 1;
}
// Each answer depends on the agent id alone, so an agent neither moves nor disappears between the
// steps of a run.
constexpr AtAgentOps kAgents = {Valid, Position, Height, Raised};

struct Reader : FuzzReader {
    std::u16string Text() {
        // The length is 0 to 47 characters, and an empty text is a normal case.
        std::u16string text(Byte() % 48, u'\0');
        for (char16_t& ch : text) {
            static constexpr char16_t kPieces[] = u"[;]<p>ab ";
            const uint8_t b = Byte();
            // The remainder is 0 to 8, which covers the nine pieces and never picks the literal's
            // terminator. Setting the low bit of the other characters keeps them from being zero,
            // so c_str() shows the whole text.
            ch = b < 200 ? kPieces[b % 9] : static_cast<char16_t>(Word16() | 1);
        }
        return text;
    }
    // A literal for a coded text: no character of the codes' own range.
    std::u16string Literal() {
        std::u16string text = Text();
        for (char16_t& ch : text)
            ch = ch < 0x20 ? u' ' : ch;
        return text;
    }
    uint32_t Agent() {
        const uint8_t b = Byte();
        // Bytes from 250 give ids 0x10000FA to 0x10000FF. The others give 0 to 5, of which Valid
        // refuses 0 and 5, so messages for unknown agents come up often.
        return b >= 250 ? 0x1000000u + b : b % 6;
    }
};

void Camera(FrameId view) {
    // Up is negative z, so the eye and its target are both 40 units above the agents' ground at z
    // 0.
    const float eye[3] = {0, -500, -40}, target[3] = {0, 0, -40}, up[3] = {0, 0, -1};
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    FrameSetProjection(view, 1.0f, 48000, 0);
}

void Clean(Reader* in) {
    std::u16string text = in->Text();
    const size_t before = text.size();
    AtMonologClean(&text, in->Byte() % 4, in->Byte() & 1);
    if (text.size() > before)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        FuzzUiStart();  // the art the texts ask for is missing from its archive
        AtSetAgentOps(&kAgents);
        return true;
    }();
    (void)started;
    Reader in{{data, size}};
    // An odd first byte spends the whole input on cleaning and returns before AgentTextInit, so
    // that path has nothing to shut down.
    if (in.Byte() & 1) {
        while (in.More())
            Clean(&in);
        return 0;
    }
    AgentTextInit();
    const FrameId view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 1, nullptr, nullptr, nullptr);
    FrameLayoutPass();
    Camera(view);
    while (in.More()) {
        // Both 9 and 10 reach the default case, so about two steps in eleven are a frame pass.
        const uint8_t op = in.Byte() % 11;
        const uint32_t agent = in.Agent();
        // The agent and the text are read for every step, even one that uses neither. The records
        // below point into this string, which lives only until the end of the step.
        const std::u16string coded = TextEncode(8, TEXT_PARAM_LIT1, in.Literal().c_str(), TEXT_PARAM_END);
        switch (op) {
            case 0:
            case 1: {
                IAgentView::AvUiAgentText record{};
                record.agentId = agent;
                // One value in eight leaves the name null.
                record.name = (in.Byte() & 7) ? coded.c_str() : nullptr;
                record.background = in.Byte() & 1;
                record.clickable = in.Byte() & 1;
                record.depth = -static_cast<int32_t>(in.Byte() % 8);
                record.description = (in.Byte() & 1) ? coded.c_str() : nullptr;
                // Nothing makes an add come first, so an update may name an agent that has no text
                // yet, and an add may repeat.
                AgentTextOnUiMsg(view, op ? UI_MSG_AGENT_TEXT_UPDATE : UI_MSG_AGENT_TEXT_ADD, &record);
                break;
            }
            case 2: {
                AvUiCharStatus status{agent, in.Word(), in.Word()};
                AgentTextOnUiMsg(view, UI_MSG_AV_CHAR_STATUS, &status);
                break;
            }
            case 3: {
                IAgentView::AvUiFloatText record{agent, in.Byte(), coded.c_str(), in.Word(), 0, in.Byte() & 1u};
                AgentTextOnUiMsg(view, UI_MSG_AGENT_FLOAT_TEXT, &record);
                break;
            }
            case 4: {
                IAgentView::AvUiFloatValue record{};
                record.agentId = agent;
                record.kind = in.Byte() % 4;
                record.value = static_cast<int32_t>(in.Word());
                // The source is drawn separately, so it may equal the target or be an id that
                // Valid refuses.
                record.sourceAgent = in.Agent();
                AgentTextOnUiMsg(view, UI_MSG_AGENT_FLOAT_VALUE, &record);
                break;
            }
            case 5: {
                IAgentView::AvUiFloatEffect record{};
                record.agentId = agent;
                record.text = coded.c_str();
                AgentTextOnUiMsg(view, UI_MSG_AGENT_FLOAT_EFFECT, &record);
                break;
            }
            case 6: {
                GmViewShowMonolog(view, {agent, coded.c_str(), in.Byte() * 10u, in.Byte() & 1u});
                break;
            }
            case 7: {
                static constexpr uint32_t kClears[] = {UI_MSG_AGENT_TEXT_REMOVE, UI_MSG_AGENT_FLOAT_TEXT_END,
                                                       UI_MSG_AGENT_FLOAT_VALUE_END, UI_MSG_AGENT_FLOAT_EFFECT_END,
                                                       UI_MSG_CHAR_AGENT_TEXT_END};
                // These messages carry the agent id itself in the pointer argument, not the
                // address of a record.
                AgentTextOnUiMsg(view, kClears[in.Byte() % 5], reinterpret_cast<void*>(uintptr_t{agent}));
                break;
            }
            case 8: Clean(&in); break;
            default: {
                Camera(view);
                AgentTextUpdate();
                // The byte gives 0 to 2.55, for example 150 gives 1.5. The timers below run on a
                // value from this same record.
                FrameRenderStartMsg start{static_cast<float>(in.Byte()) / 100, 0, nullptr};
                FrMsgBroadcast(FRAME_MSG_RENDER_START, &start, nullptr);
                FrTimerRun(start.smoothed);
                FrameLayoutPass();
                break;
            }
        }
    }
    FrameDestroy(view);
    // The check comes after the view is destroyed and before AgentTextShutdown, so it sees what
    // the view's end alone left in the sets, with no help from the shutdown.
    if (AtAvoidCount() || AtBaseEdgeCount() || AtFloatListHead())
        abort();
    AgentTextShutdown();
    return 0;
}
