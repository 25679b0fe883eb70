// Drives edit controls of every accepted style set (plain or auto-completing) with
// arbitrary characters, keys, pastes, compositions, maximums, selections, character
// classes, focus changes, candidate and reading records, wheel turns and scroll bar
// requests: the text stays within the maximum and the control's own checks of its
// indices hold.
#include "FuzzReader.h"
#include "Base/Os/OsClipboard.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Decodes operands from the input bytes. Text gives 0 to 23 units, each taken from either one byte
// or a full 16-bit word, so zero units can occur inside it. A call that receives only c_str() sees
// the text end at the first of them, while one that also gets size() is told the full length.
struct Reader : FuzzReader {
    std::u16string Text() {
        std::u16string text(Byte() % 24, u'\0');
        for (char16_t& ch : text)
            ch = Byte() & 1 ? static_cast<char16_t>(Byte()) : static_cast<char16_t>(Word16());
        return text;
    }
};

// Refuses three style combinations before a control is created: IME with password, multiword with
// neither alpha nor numeric, and multiword with no-whitespace.
bool Accepted(uint32_t styles) {
    if ((styles & CTL_EDIT_STYLE_ENABLE_IME) && (styles & CTL_EDIT_STYLE_PASSWORD))
        return false;
    if ((styles & CTL_EDIT_STYLE_MULTIWORD) && !(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
        return false;
    return !((styles & CTL_EDIT_STYLE_MULTIWORD) && (styles & CTL_EDIT_STYLE_NO_WHITESPACE));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser runs once per process, so all inputs share one frame system and each
    // must destroy its own control at the end.
    static bool started = [] {
        FrameStartup();
        return true;
    }();
    (void)started;
    Reader in{{data, size}};
    // The mask keeps bits 13 to 25, so the low 13 bits of the word choose styles and its top three
    // are dropped: 0x0001 gives 0x2000, 0xE000 gives 0.
    uint32_t styles = (uint32_t{in.Word16()} << 13) & 0x3FFE000;
    if (!Accepted(styles))
        return 0;
    // The auto-complete list and the multi-line scroll bar are both child 0: an
    // auto-completing edit is single-line.
    const bool autoComplete = (in.Byte() & 1) && !(styles & CTL_EDIT_STYLE_MULTILINE);
    FrameId e = FrameCreate(0, styles, 1, autoComplete ? CtlEditAutoCompleteProc : CtlEditProc, nullptr, nullptr);
    uint32_t maxChars = 65535;
    // While a composition may run, the part being composed does not count against the
    // maximum; setting the text always ends it.
    bool composing = false;
    // Each turn takes one operation byte, then that operation's operands, then runs the checks at
    // the bottom. Values 0 to 12 have their own case and 13 falls to the default.
    while (in.size) {
        switch (in.Byte() % 14) {
            case 0: {
                FrameCharMsg msg{static_cast<char16_t>(in.Word16()), 0, 0};
                FrMsgSend(FrameFromId(e), FRAME_MSG_CHAR, &msg, nullptr);
                break;
            }
            case 1: {
                FrameKeyMsg msg{in.Byte(), 0, in.Byte() & 7u};
                FrMsgSend(FrameFromId(e), FRAME_MSG_KEY_DOWN, &msg, nullptr);
                break;
            }
            case 2: {
                // The clipboard has to be filled before the key message that pastes from it.
                OsClipboardSetText(in.Text().c_str());
                FrameKeyMsg msg{86, 0, 2};
                FrMsgSend(FrameFromId(e), FRAME_MSG_KEY_DOWN, &msg, nullptr);
                break;
            }
            case 3: {
                uint32_t state[2] = {0, in.Byte() & 1u};
                FrMsgSend(FrameFromId(e), FRAME_MSG_IME_STATE, state, nullptr);
                std::u16string text = in.Text();
                // Clauses come in threes, 0 to 3 of them, and the message gets the count back as
                // size() / 3. Their values run to 255, well past a text of at most 23 units.
                std::vector<uint32_t> clauses(3 * (in.Byte() % 4));
                for (uint32_t& v : clauses)
                    v = in.Byte();
                FrameImeCompositionMsg msg{{in.Byte(), in.Byte(), 0, in.Byte() & 1u, in.Byte() & 1u},
                                           text.c_str(),
                                           static_cast<uint32_t>(text.size()),
                                           clauses.data(),
                                           static_cast<uint32_t>(clauses.size() / 3)};
                FrMsgSend(FrameFromId(e), FRAME_MSG_IME_COMPOSITION, &msg, nullptr);
                // Sticky: a later message with a zero here does not clear it, only setting the
                // text does.
                composing = composing || msg.values[3] != 0;
                break;
            }
            case 4:
                // Gives 1 to 40. The new maximum may be below the current length, and the check
                // after the switch then expects the text to fit already, unless a composition may
                // be running.
                maxChars = 1 + in.Byte() % 40;
                CtlEditSetMaxChars(e, maxChars);
                break;
            case 5: {
                uint32_t length = CtlEditGetTextLength(e);
                // The reported length may leave out a trailing space: stay within it.
                CtlEditSetSelection(e, in.Byte() % (length + 1), in.Byte() % (length + 1));
                break;
            }
            case 6:
                CtlEditSetText(e, in.Text().c_str());
                composing = false;
                break;
            case 7: {
                uint32_t values[3] = {in.Byte(), in.Byte(), in.Byte()};
                FrMsgSend(FrameFromId(e), FRAME_MSG_IME_NOTIFY, values, nullptr);
                break;
            }
            case 8: {
                // Up to 39 classes of value 0 to 3, passed as a count followed by a pointer. The
                // vector lives only until the end of this case.
                std::vector<uint32_t> classes(in.Byte() % 40);
                for (uint32_t& c : classes)
                    c = in.Byte() % 4;
                const uintptr_t pair[2] = {classes.size(), reinterpret_cast<uintptr_t>(classes.data())};
                FrameSendMsg(e, CTL_EDIT_MSG_SET_CHAR_CLASSES, const_cast<uintptr_t*>(pair), nullptr);
                break;
            }
            case 9: FrameSetFocus(in.Byte() & 1 ? e : 0); break;
            case 10: {
                // Records as the input-method layer makes them: pages of at most ten.
                const uint32_t kind = in.Byte() % 5;
                std::u16string strings;
                // The current page never holds more than the page size: a page of 3 allows 0 to 3
                // strings, and a page of 0 allows none.
                const uint32_t page = in.Byte() % 11, current = page ? in.Byte() % (page + 1) : 0;
                // Every string brings its own terminator, so the block holds at least the
                // announced number of strings. Zero units inside a text can only add more.
                for (uint32_t i = 0; i < current; ++i)
                    strings += in.Text() + u'\0';
                if (kind < 2) {
                    FrameImeCandidatesMsg msg{{in.Byte() & 1u, in.Byte(), in.Byte(),
                                               static_cast<uint32_t>(static_cast<int8_t>(in.Byte())), in.Byte(), page,
                                               current, 0},
                                              strings.c_str()};
                    FrMsgSend(FrameFromId(e), kind ? FRAME_MSG_IME_CANDIDATES_OPEN : FRAME_MSG_IME_CANDIDATES_CHANGE,
                              &msg, nullptr);
                } else if (kind == 2) {
                    FrameImeReadingMsg msg{{in.Byte() & 1u, current, in.Byte(), 0}, strings.c_str()};
                    FrMsgSend(FrameFromId(e), FRAME_MSG_IME_READING, &msg, nullptr);
                } else {
                    FrMsgSend(FrameFromId(e), kind == 3 ? FRAME_MSG_IME_CANDIDATES_CLOSE : FRAME_MSG_IME_READING_CLOSE,
                              nullptr, nullptr);
                }
                break;
            }
            case 11: {
                const float amount = static_cast<float>(static_cast<int8_t>(in.Byte())) * 30;
                FrameMouseMsg msg{};
                static_assert(sizeof msg.button == sizeof amount);
                // The wheel amount, -3840 to 3810, travels as raw float bits in the button field,
                // so it is copied and not converted.
                std::memcpy(&msg.button, &amount, sizeof amount);
                FrMsgSend(FrameFromId(e), FRAME_MSG_MOUSE_WHEEL, &msg, nullptr);
                break;
            }
            case 12:
                // Only a multi-line edit is asked for its child, otherwise the auto-complete list
                // would be mistaken for the bar.
                if (FrameId bar = styles & CTL_EDIT_STYLE_MULTILINE ? FrameGetChild(e, CTL_EDIT_CHILD_SCROLL) : 0)
                    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_LINE_DOWN + in.Byte() % 5,
                                      reinterpret_cast<void*>(uintptr_t{in.Byte()}), nullptr);
                break;
            default: {
                const std::u16string strings = in.Text();
                CtlEditAutoCandidates set{strings.c_str(), 0, static_cast<uint32_t>(strings.size())};
                // The text is read even for a plain edit, so both kinds consume the same input
                // bytes here.
                if (autoComplete)
                    FrameSendMsg(e, CTL_EDIT_AUTO_MSG_SET_CANDIDATES, &set, nullptr);
                break;
            }
        }
        // The maximum counts one unit beyond the text: with a maximum of 10, length 9 passes and
        // 10 traps.
        if (!composing && CtlEditGetTextLength(e) + 1 > maxChars)
            __builtin_trap();
        // The text may be longer than 64 units, so this also exercises a read into a buffer too
        // small for it.
        char16_t buffer[64];
        CtlEditGetText(e, 64, buffer);
    }
    FrameDestroy(e);
    FrameReleaseIds();
    return 0;
}
