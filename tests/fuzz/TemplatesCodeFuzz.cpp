// libFuzzer target for the template code dialog: any text typed into its code box and its
// name box, read as a skill or an equipment code, checked for the player's character and
// for agents of the input's choice, shown in the summary, and linked, saved and applied
// whenever the dialog lets the player. No assertion may be reached and nothing may be read
// outside a text, whatever the order.
//
// Input: byte 0 chooses the dialog's type; then steps, each an operation byte and its bytes:
// 0 types a code (a length byte, then one byte per character: below 224 a code character,
// else an end, a bracket, a semicolon or a character from afar), 1 types a name the same
// way, 2 clicks Apply, 3 the chat link, 4 Save (each only while enabled), 5 checks the shown
// code for the agent of the next byte, 6 lets frames update.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzArchive.h"
#include "FuzzEvents.h"
#include "FuzzReader.h"
#include "FuzzUi.h"
#include "Char/Cli/AcctTemplate.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "Param/Param.h"
#include "Pref/PrApi.h"
#include "Ui/Game/AgentText/AtBase.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/Templates/TemplatesCode.h"
#include "Ui/Game/Templates/TemplatesHelpers.h"
#include "Ui/UiApi.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"
#include "Ui/UiOps.h"

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

GmViewOps QuietOps() {
    GmViewOps ops{};
    ops.agentValid = [](uint32_t) { return false; };
    ops.postProcIsEnabled = [] { return true; };
    ops.postProcFadeIn = [](float) {};
    ops.postProcFadeOut = [](float) {};
    ops.postProcSetTint = [](float, const uint32_t*, float) {};
    ops.postProcSetTargetPair = [](float, float) {};
    ops.postProcSetTargetTriple = [](float, float, float) {};
    ops.charPlayer = [](uint32_t agent) { return agent & 0xff; };
    ops.charAllegiance = [](uint32_t agent) { return agent % 7; };
    ops.agentTextShutdown = AgentTextShutdown;
    return ops;
}

const PrefOwnerOps kPrefOps = {UiPrefGetMapping, [] { return -1; }, nullptr, nullptr};
const UiErrorOps kErrorOps = {[](int32_t territory) { return 2576 + static_cast<uint32_t>(territory & 7); },
                              [] { return 1u; },
                              [](NetAddress* out) { *out = NetAddress{}; },
                              [] { return false; },
                              [] {},
                              [](uint32_t) {},
                              nullptr};

bool Start() {
    static const GmViewOps ops = QuietOps();
    static const UiOps uiOps = [] {
        UiOps quiet = *UiDefaultOps();
        quiet.eventRegister = [](uint32_t, EvtHandler) {};
        quiet.eventUnregister = [](uint32_t, EvtHandler) {};
        quiet.prefSetValue = quiet.prefSetFlag = [](uint32_t, uint32_t) {};
        quiet.broadcast = [](uint32_t msgId, void* data) { FrameBroadcast(msgId, data, nullptr); };
        return quiet;
    }();
    FuzzArchive();
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    PrefSetOwnerOps(&kPrefOps);
    PrefInitialize();
    FrameStartup();
    FuzzUiReleaseArtAtExit();
    UiErrorSetOps(&kErrorOps);
    UiSetOps(&uiOps);
    GmViewSetOps(&ops);
    FuzzEventsInstall(1000);
    return true;
}

std::u16string Typed(FuzzReader& in) {
    std::u16string text(in.Byte() % 80, u'\0');
    for (char16_t& ch : text) {
        const uint8_t b = in.Byte();
        ch = b < 224 ? static_cast<char16_t>(ALPHABET[b % 64]) : b < 240 ? u"[];\n"[b % 4] : static_cast<char16_t>(0x80 + b * 97);
    }
    return text;
}

void Type(FrameId edit, const std::u16string& text) {
    CtlEditSetText(edit, text.c_str());
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
}

void Click(FrameId button) {
    if (button && FrameIsEnabled(button))
        FrameNotifyParent(button, 7, nullptr, nullptr);
}

const uint8_t* g_data;
size_t g_size;

void RunInput(const EvtMsgHdr*, const void*) {
    FuzzReader in{g_data, g_size};
    if (!GmContextExists())
        GmContextCreate();
    void* connectFlags = nullptr;
    const FrameId view = FrameCreate(0, 0, CONTROL_GAME_VIEW, GmViewProc, &connectFlags, nullptr);
    const uint32_t type = in.Byte() & 1;
    TemplatesCodeOpen open{0, type, u"", {}, u""};
    FrameBroadcast(UI_MSG_TEMPLATES_OPEN_CODE, &open, nullptr);
    const uint32_t dialogId = GmViewTemplatesDialog(type == ACCOUNT_TEMPLATE_TYPE_SKILL ? 1 : 0);
    while (in.More() && FrameIsValid(view)) {
        const FrameId dialog = DialogGetFrame(view, dialogId);
        if (!dialog)
            break;
        switch (in.Byte() % 7) {
            case 0: Type(FrameGetChild(dialog, TEMPLATES_CODE_CHILD_CODE), Typed(in)); break;
            case 1: Type(FrameGetChild(dialog, TEMPLATES_CODE_CHILD_NAME), Typed(in)); break;
            case 2: Click(FrameGetChild(dialog, TEMPLATES_CODE_CHILD_APPLY)); break;
            case 3: Click(FrameGetChild(dialog, TEMPLATES_CODE_CHILD_LINK)); break;
            case 4: Click(FrameGetChild(dialog, TEMPLATES_CODE_CHILD_SAVE)); break;
            case 5: {
                char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS] = {};
                CtlEditGetText(FrameGetChild(dialog, TEMPLATES_CODE_CHILD_CODE), ACCOUNT_TEMPLATE_CODE_CHARS, code);
                const uint32_t agent = in.Byte() + 1u;
                uint32_t error = 0, flags = 0, profession = 0;
                AccountTemplateDataSkill skills{};
                AccountTemplateDataEquip equip{};
                if (AccountCliTemplateCodeToSkill(code, &skills, &error))
                    TemplatesSkillsCanApply(agent, skills, &flags);
                if (AccountCliTemplateCodeToEquip(code, &equip, &error))
                    TemplatesEquipmentCanApply(agent, equip, &flags, &profession);
                break;
            }
            default: {
                FrameUpdateMsg update{0.25f, 0.25f};
                FrMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
                break;
            }
        }
    }
    if (FrameIsValid(view))
        FrameDestroy(view);
    FrameReleaseIds();
    TextRecycleBuffers();
    EvtContextQuit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    if (size > 4096)
        return 0;
    g_data = data;
    g_size = size;
    FuzzEventsRun(RunInput);
    return 0;
}
