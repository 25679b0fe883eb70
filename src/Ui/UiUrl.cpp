/*
 * Carries a web link from whoever asks for it to the desktop's browser, by way of a broadcast and,
 * where a preference flag says so, a confirmation dialog. The UiOpenUrl functions only broadcast
 * the address; UiRootOpenUrl either launches it at once or opens the dialog and keeps a copy.
 * UiRootUrlDialogNotify finishes the job from the dialog's notifications, relying on s_dialog and
 * s_urlCopy, which are set and cleared together.
 */
#include "Ui/UiUrl.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Text/TextApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/UiOps.h"

namespace {

constexpr uint32_t DIALOG_STYLE = 0x2b000;
// Texts: the question, its wiki addition, the check box, OK and Cancel.
constexpr uint32_t TEXT_QUESTION = 68604, TEXT_WIKI_BREAK = 7, TEXT_WIKI = 69099, TEXT_DONT_ASK = 68605;
constexpr uint32_t TEXT_OK = 23, TEXT_CANCEL = 24;
constexpr uint32_t URL_CHARS = 256;

bool IsFullScreen() {
    return GrDeviceIsCreated() && GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN;
}
void Minimize() {
    OsWindowMinimize(GrDeviceGetWindow(nullptr));
}
const UiUrlOps kDefaultOps = {IsFullScreen, Minimize};
const UiUrlOps* s_uiUrlOps = &kDefaultOps;

// The open dialog's copy of its URL.
FrameId s_dialog;
std::unique_ptr<char[]> s_urlCopy;

// Derived from the address each time, so ticking the check box clears the same flag that caused
// the question.
uint32_t WarningPref(const char* url) {
    return UiIsWikiUrl(url) ? PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI : PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC;
}

// Receivers get the sender's own pointer, which may be a local buffer as in UiOpenUrlId; a handler
// that needs the text later must copy it, as UiRootOpenUrl does.
void Broadcast(uint32_t msgId, const char* url) {
    UiGetOps()->broadcast(msgId, const_cast<char*>(url));
}

void LaunchUrl(const char* url) {
    ASSERTMSG(url, "url");
    ASSERTMSG(url[0], "url[0]");
    if (s_uiUrlOps->isFullScreen())
        s_uiUrlOps->minimize();
    UrlOpenAnsi(url);
    Broadcast(UI_MSG_URL_OPENED, url);
}

void SendText(FrameId dialog, uint32_t msgId, const char16_t* text) {
    FrameSendMsg(dialog, msgId, const_cast<char16_t*>(text), nullptr);
}

}  // namespace

void UiUrlSetOps(const UiUrlOps* ops) {
    s_uiUrlOps = ops ? ops : &kDefaultOps;
}

void UiOpenUrlId(uint32_t urlId) {
    ASSERTMSG(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
    ASSERTMSG(urlId < URL_ID_COUNT, "urlId < URL_IDS");
    char url[URL_CHARS];
    UrlGet(urlId, URL_CHARS, url);
    // The sites' roots are deployment settings: without one the link goes nowhere.
    if (!url[0]) {
        LogMsgAnsi(LOG_TYPE_DEBUG, "No web address is set for url %u", urlId);
        return;
    }
    Broadcast(UI_MSG_OPEN_URL, url);
}

void UiOpenUrlString(const char* url) {
    ASSERTMSG(url, "url");
    ASSERTMSG(url[0], "url[0]");
    Broadcast(UI_MSG_OPEN_URL, url);
}

void UiOpenUrlWide(const char16_t* url) {
    ASSERTMSG(url, "url");
    ASSERTMSG(url[0], "url[0]");
    // Sized in UTF-8 bytes rather than characters, since one UTF-16 unit can take up to three
    // bytes.
    std::vector<char> narrow(StrUtf8Bytes(url, STR_COUNT_ALL));
    StrToUtf8(narrow.data(), url, static_cast<uint32_t>(narrow.size()));
    Broadcast(UI_MSG_OPEN_URL, narrow.data());
}

bool UiIsWikiUrl(const char* url) {
    ASSERTMSG(url, "url");
    // The match is case-sensitive and may fall anywhere in the address, in the path as well as the
    // host.
    return strstr(url, "wiki.") != nullptr;
}

void UiRootOpenUrl(FrameId root, const char* url) {
    ASSERTMSG(url, "url");
    ASSERTMSG(url[0], "url[0]");
    const bool wiki = UiIsWikiUrl(url);
    // A set flag means the player is still to be asked about this kind of link.
    if (!UiGetOps()->prefFlag(WarningPref(url))) {
        LaunchUrl(url);
        return;
    }
    // The old dialog takes its copy with it.
    if (const FrameId old = FrameGetChild(root, UI_ROOT_CHILD_URL_DIALOG))
        FrameDestroy(old);
    const uint32_t textId = TEXT_QUESTION;
    const char16_t* body = wiki ? TextConcatId(TextConcatId(TextEncodeId(textId), TEXT_WIKI_BREAK), TEXT_WIKI)
                                : TextEncodeId(textId);
    const FrameId dialog =
        FrameCreate(root, DIALOG_STYLE, UI_ROOT_CHILD_URL_DIALOG, GmMsgBoxProc, const_cast<char16_t*>(body), nullptr);
    FrameAddClass(dialog, UiCtlDlgProc, 0);
    // The copy and the id are stored only after the old dialog is destroyed, because its
    // FRAME_NOTIFY_DESTROYING handling clears both.
    const size_t bytes = strlen(url) + 1;
    s_urlCopy = std::make_unique<char[]>(bytes);
    memcpy(s_urlCopy.get(), url, bytes);
    s_dialog = dialog;
    FrameSendMsg(dialog, DLG_MSG_MSG_SET_CHECKED, nullptr, nullptr);
    SendText(dialog, DLG_MSG_MSG_SET_BTN3_TEXT, TextEncodeId(TEXT_DONT_ASK));
    SendText(dialog, DLG_MSG_MSG_SET_BTN5_TEXT, TextEncodeId(TEXT_OK));
    SendText(dialog, DLG_MSG_MSG_SET_BTN2_TEXT, TextEncodeId(TEXT_CANCEL));
}

void UiRootUrlDialogNotify(const FrameNotifyMsg* notify) {
    // The child code alone is not enough: a replaced dialog had the same code, and its notices
    // must not act on the current copy.
    if (notify->childCode != UI_ROOT_CHILD_URL_DIALOG || notify->frameId != s_dialog)
        return;
    switch (notify->notifyId) {
        case FRAME_NOTIFY_DESTROYING:
            ASSERTMSG(s_urlCopy, "urlCopy");
            s_urlCopy.reset();
            s_dialog = 0;
            break;
        case DLG_MSG_NOTIFY_CANCEL:
            ASSERTMSG(s_urlCopy, "urlCopy");
            // The copy is left in place here and goes when the dialog reports its destruction.
            Broadcast(UI_MSG_URL_DECLINED, s_urlCopy.get());
            break;
        case DLG_MSG_NOTIFY_OK: {
            ASSERTMSG(s_urlCopy, "urlCopy");
            uintptr_t checked = 0;
            FrameSendMsg(notify->frameId, DLG_MSG_MSG_IS_CHECKED, nullptr, &checked);
            // Writing 0 makes the next link of the same kind skip the question; the other kind
            // keeps its own flag.
            if (checked)
                UiGetOps()->prefSetFlag(WarningPref(s_urlCopy.get()), 0);
            // The launch may run frames that take the dialog down: the copy goes on a copy.
            const std::string url(s_urlCopy.get());
            LaunchUrl(url.c_str());
            break;
        }
        default: break;
    }
}
