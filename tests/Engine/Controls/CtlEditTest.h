// The edit control tests' fixture: a focused edit, typing as the window system delivers
// characters, and the text, caret and clipboard read back.
#pragma once

#include "CtlTest.h"

#include "Base/Os/OsClipboard.h"
#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrFrame.h"

#include <string>

class CtlEditTest : public CtlTest {
protected:
    static constexpr uint32_t KEY_BACKSPACE = 18, KEY_DELETE = 19, KEY_END = 23, KEY_HOME = 24, KEY_A = 65,
                              KEY_C = 67, KEY_V = 86, KEY_X = 88;

    FrameId Edit(uint32_t styles = 0) {
        FrameId e = Make(CtlEditProc, nullptr, styles | CTL_STYLE_TAB_STOP, {10, 10}, {200, 20});
        FrameSetFocus(e);
        return e;
    }
    // Characters come with a held key, as the window system delivers them.
    static void Type(const std::u16string& text) {
        for (char16_t ch : text) {
            Key(KEY_A);
            FrKeyOnChar(ch, 0, 0);
            KeyUp(KEY_A);
        }
    }
    static std::u16string Text(FrameId e) {
        std::u16string out(70000, u'\0');
        CtlEditGetText(e, static_cast<uint32_t>(out.size()), out.data());
        out.resize(std::char_traits<char16_t>::length(out.c_str()));
        return out;
    }
    static std::u16string Clipboard() {
        TArray<char16_t> text;
        return OsClipboardGetText(200000, &text);
    }
    // Where the caret stands: the text typed there next shows it.
    static uint32_t Caret(FrameId e) {
        const std::u16string before = Text(e);
        Type(u"|");
        const std::u16string after = Text(e);
        Press(KEY_BACKSPACE);
        for (uint32_t i = 0; i < after.size(); ++i)
            if (i >= before.size() || after[i] != before[i])
                return i;
        return static_cast<uint32_t>(after.size());
    }
    size_t Changes(FrameId e) {
        size_t n = 0;
        for (const CtlNotice& notice : Notices(e))
            n += notice.notifyId == CTL_EDIT_NOTIFY_CHANGED;
        return n;
    }
};
