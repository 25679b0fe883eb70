/*
 * Shows the licence text of one territory and passes the player's answer to the parent frame.
 * Creation builds the title, the scrolling view and both buttons, then Load opens and locks the
 * licence file and Fill turns its lines into list items. The locked text is held until the dialog
 * is destroyed, because a font change fills the list from it again. A click on either button
 * disables both and sends one notification, and destruction unlocks the text before closing the
 * file.
 */
#include "Ui/Login/ActDlgEula.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Login/ActLoginInt.h"

namespace {

constexpr uint32_t TERRITORIES = 7;
constexpr uint32_t TEXT_TITLE = 82, TEXT_ACCEPT = 83, TEXT_DECLINE = 84;

class CEula : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // The territory is read through a pointer to a pointer and copied into the member, so the
    // caller's variable need not outlive creation. The unsigned cast lets one comparison reject
    // negative values as well as 7 and above.
    void OnCreate(void* data) override {
        const auto* territory = *static_cast<const int32_t* const*>(data);
        ASSERTMSG(territory && static_cast<uint32_t>(*territory) < TERRITORIES, "m_territory < TERRITORIES");
        m_territory = static_cast<uint32_t>(*territory);
        const FrameId title = FrameCreate(m_frameId, 0, ACT_DLG_EULA_CHILD_TITLE, CtlTextProc,
                                          const_cast<char16_t*>(TextEncodeId(TEXT_TITLE)), u"TxtTitle");
        FrameSetTextStyle(title, 8);
        const FrameId view = FrameCreate(m_frameId, 0, ACT_DLG_EULA_CHILD_TEXT, UiCtlViewProc, nullptr, u"TxtEula");
        CtlViewSetPage(view, 0, CtlFrameListProc, nullptr);
        FrameCreate(m_frameId, 0, ACT_DLG_EULA_CHILD_ACCEPT, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(TEXT_ACCEPT)),
                    u"BtnAccept");
        FrameCreate(m_frameId, 0, ACT_DLG_EULA_CHILD_DECLINE, UiCtlBtnProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_DECLINE)), u"BtnDecline");
        FrameApplyForm(m_frameId, u"ActDlgEula");
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_FONT_SET_CHANGED);
        // Comes last, because it fills the list page and disables the accept button on failure, so
        // both must exist by then.
        Load();
    }

    void Load() {
        ASSERTMSG(!m_file, "!m_file");
        ASSERTMSG(!m_text, "!m_text");
        const ConstEula* eula = ConstEulaGet(m_territory);
        m_version = eula->version;
        const char16_t* path = ActEulaFile(m_territory, TextGetLanguage());
        uint32_t error = 0;
        m_file = FileOpen(path, FILE_OPEN_READ, &error);
        if (m_file)
            m_text = FileLockText(m_file, &m_chars);
        // Reached without text both when the open fails and when the lock yields nothing; in the
        // second case the file stays open until OnDestroy.
        if (!m_text) {
            FileDisplayName name;
            FileDisplayNameInit(&name, path);
            LogMsg(LOG_TYPE_ERROR, u"Ui: the licence file %s cannot be read (%u)", name.text, error);
            FrameEnable(Child(ACT_DLG_EULA_CHILD_ACCEPT), 0);
            return;
        }
        Fill();
    }

    // Rebuilds the list from nothing: the clear comes first so that the item codes can start at 0
    // again. Without a text or a list page it does nothing.
    void Fill() {
        const FrameId list = CtlViewGetPage(Child(ACT_DLG_EULA_CHILD_TEXT));
        if (!m_text || !list)
            return;
        FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        std::vector<std::u16string> lines;
        ActEulaSplitLines(m_text, m_chars, &lines);
        int32_t code = 0;
        for (const std::u16string& line : lines) {
            // An empty line goes in as a single space, so a blank line still gets an item with
            // text.
            const std::u16string coded = ActLoginCodedLiteral(line.empty() ? u" " : line.c_str());
            CtlFrameListAddItem(list, 0, code++, CtlTextProc, const_cast<char16_t*>(coded.c_str()));
        }
    }

    void OnFontSetChanged(void*) override { Fill(); }

    void OnDestroy() override {
        if (m_text)
            FileUnlock(m_file, m_text);
        HandleCloseSafe(m_file);
        m_text = nullptr;
        m_file = nullptr;
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId != CTL_BTN_NOTIFY_CLICKED)
            return;
        if (n.childCode != ACT_DLG_EULA_CHILD_ACCEPT && n.childCode != ACT_DLG_EULA_CHILD_DECLINE)
            return;
        FrameEnable(Child(ACT_DLG_EULA_CHILD_ACCEPT), 0);
        FrameEnable(Child(ACT_DLG_EULA_CHILD_DECLINE), 0);
        if (n.childCode == ACT_DLG_EULA_CHILD_ACCEPT)
            FrameNotifyParent(m_frameId, ACT_DLG_EULA_NOTIFY_ACCEPT, FrameWord(m_version), nullptr);
        else
            FrameNotifyParent(m_frameId, ACT_DLG_EULA_NOTIFY_DECLINE, nullptr, nullptr);
    }

    uint32_t m_territory = 0;
    uint32_t m_version = 0;
    HFile m_file = nullptr;
    // Points into the locked file, so it must not be used after FileUnlock.
    const char16_t* m_text = nullptr;
    uint32_t m_chars = 0;
};

}  // namespace

const char16_t* ActEulaFile(uint32_t territory, uint32_t language) {
    return ConstEulaGet(territory)->path[language < CONST_PATHS_PER_EULA ? language : 0];
}

void ActEulaSplitLines(const char16_t* text, uint32_t chars, std::vector<std::u16string>* lines) {
    lines->clear();
    uint32_t i = 0;
    if (chars && text[0] == 0xFEFF)
        i = 1;
    std::u16string line;
    // Tells a pending last line from none: "a\r\n\nb" gives "a", "" and "b", while "a\n" gives
    // just "a", with no empty line after the final break.
    bool open = false;
    for (; i < chars && text[i]; ++i) {
        const char16_t ch = text[i];
        if (ch == u'\r' || ch == u'\n') {
            if (ch == u'\r' && i + 1 < chars && text[i + 1] == u'\n')
                ++i;
            lines->push_back(std::move(line));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // line.
            line.clear();
            open = false;
            continue;
        }
        line += ch;
        open = true;
    }
    if (open)
        lines->push_back(std::move(line));
}

uintptr_t ActDlgEulaProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CEula>(hdr, data, result);
}
