// The XIM back end: on-the-spot pre-edit callbacks keep a UTF-16 copy of the pre-edit
// text, its caret and feedback, and queue the input-method messages the composition
// side reads them back through (Ime.cpp).
#include "Platform/Ime/ImeXim.h"

#include "Base/Os/Linux/OsX11.h"
#include "Base/Rtl/Str.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Holds one connection to the X input method and one input context, and hands composition text
// from Xlib to the reader. ImeXimChooseBackend has to open the connection before Attach can create
// the context for a window. The preedit callbacks and ImeXimLookup then store text in s_xim and
// queue messages that carry only flags; the reader fetches the text through GetString. Detach ends
// the context, and ImeXimClose ends both.
struct XimState {
    XIM im = nullptr;
    XIC ic = nullptr;
    Window window = 0;
    bool focused = false;
    std::u16string preedit;
    std::string feedback;  // one attribute per character
    uint32_t caret = 0;
    std::u16string result;
};

XimState s_xim;

void Queue(uint32_t message, intptr_t lParam) { OsInputQueueMessage(s_xim.window, message, 0, lParam); }

// Text of an XIM text record (the locale's multibyte text, taken as UTF-8, or wide).
std::u16string TextOf(const XIMText* text) {
    std::u16string out;
    if (!text)
        return out;
    if (text->encoding_is_wchar) {
        for (unsigned short i = 0; i < text->length && text->string.wide_char[i]; ++i) {
            uint32_t c = static_cast<uint32_t>(text->string.wide_char[i]);
            // Characters above U+FFFF take two units: U+1F600 less 0x10000 is 0xF600, which gives
            // 0xD83D and 0xDE00.
            if (c >= 0x10000) {
                c -= 0x10000;
                out += static_cast<char16_t>(0xD800 + (c >> 10));
                out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            } else {
                out += static_cast<char16_t>(c);
            }
        }
        return out;
    }
    if (!text->string.multi_byte)
        return out;
    // The record's length counts characters, so strlen supplies the bytes. UTF-16 never needs more
    // units than UTF-8 has bytes, so the buffer is large enough before it is cut to the count
    // returned.
    size_t bytes = strlen(text->string.multi_byte);
    out.resize(bytes + 1);
    uint32_t n = StrFromUtf8Len(out.data(), text->string.multi_byte, static_cast<uint32_t>(bytes + 1),
                                static_cast<uint32_t>(bytes));
    out.resize(n);
    return out;
}

char AttrOf(XIMFeedback feedback) { return (feedback & (XIMReverse | XIMHighlight)) ? 1 : 0; }

int PreeditStart(XIC, XPointer, XPointer) {
    s_xim.preedit.clear();
    s_xim.feedback.clear();
    s_xim.caret = 0;
    Queue(OS_MSG_IME_STARTCOMPOSITION, 0);
    return -1;  // no length limit
}

void PreeditDone(XIC, XPointer, XPointer) {
    s_xim.preedit.clear();
    s_xim.feedback.clear();
    Queue(OS_MSG_IME_ENDCOMPOSITION, 0);
}

// Applies an edit to the stored text: with "abc", first 1, length 1 and text "XY", the result is
// "aXYc". A length of 0 inserts, and a null text deletes. The range is clamped first because
// replace throws for a start beyond the end.
void PreeditDraw(XIC, XPointer, XPointer data) {
    auto* draw = reinterpret_cast<XIMPreeditDrawCallbackStruct*>(data);
    size_t first = std::min<size_t>(static_cast<size_t>(std::max(draw->chg_first, 0)), s_xim.preedit.size());
    size_t length = std::min<size_t>(static_cast<size_t>(std::max(draw->chg_length, 0)), s_xim.preedit.size() - first);
    std::u16string text = TextOf(draw->text);
    // There is one attribute per UTF-16 unit, 0 where no feedback is given. Replacing the same
    // range in both strings keeps preedit and feedback equally long, which the clause bounds in
    // GetString rely on.
    std::string attrs(text.size(), 0);
    if (draw->text && draw->text->feedback)
        for (size_t i = 0; i < text.size() && i < draw->text->length; ++i)
            attrs[i] = AttrOf(draw->text->feedback[i]);
    s_xim.preedit.replace(first, length, text);
    s_xim.feedback.replace(first, length, attrs);
    s_xim.caret = static_cast<uint32_t>(std::clamp<int>(draw->caret, 0, static_cast<int>(s_xim.preedit.size())));
    Queue(OS_MSG_IME_COMPOSITION, IME_GCS_COMPSTR | IME_GCS_CURSORPOS | IME_GCS_COMPATTR | IME_GCS_COMPCLAUSE);
}

void PreeditCaret(XIC, XPointer, XPointer data) {
    auto* caret = reinterpret_cast<XIMPreeditCaretCallbackStruct*>(data);
    if (caret->direction == XIMAbsolutePosition)
        s_xim.caret = static_cast<uint32_t>(std::clamp<int>(caret->position, 0, static_cast<int>(s_xim.preedit.size())));
    Queue(OS_MSG_IME_COMPOSITION, IME_GCS_COMPSTR | IME_GCS_CURSORPOS);
}

// The language of the locale, as a layout served by the composition side.
uint32_t LayoutOfLocale() {
    // With a null argument setlocale only reads the current locale. "C" says nothing of the
    // language, so LANG decides then.
    const char* locale = setlocale(LC_CTYPE, nullptr);
    std::string name = locale ? locale : "";
    if (name == "C" || name == "POSIX" || name.empty()) {
        const char* env = getenv("LANG");
        name = env ? env : "";
    }
    uint32_t lang = 0x0409;
    // Only the start of the name counts, so ja_JP.UTF-8 gives 0x0411. zh_TW and zh_HK must come
    // before plain zh, which would match them too. An empty or other name leaves 0x0409.
    if (!name.compare(0, 2, "ja"))
        lang = 0x0411;
    else if (!name.compare(0, 2, "ko"))
        lang = 0x0412;
    else if (!name.compare(0, 5, "zh_TW") || !name.compare(0, 5, "zh_HK"))
        lang = 0x0404;
    else if (!name.compare(0, 2, "zh"))
        lang = 0x0804;
    return IME_LAYOUT_IMM | lang;
}

// Xlib declares every callback slot as XIMProc though the preedit callbacks take an input
// context (and the start callback returns a length): pass through the generic function
// type, as the library calls each slot with its own signature.
template <class Fn>
XIMProc AsXimProc(Fn* callback) {
    return reinterpret_cast<XIMProc>(reinterpret_cast<void (*)()>(callback));
}

bool Attach(OsWindowHandle window) {
    if (!s_xim.im)
        return false;
    s_xim.window = static_cast<Window>(window);
    XIMCallback start{nullptr, AsXimProc(PreeditStart)};
    XIMCallback done{nullptr, AsXimProc(PreeditDone)};
    XIMCallback draw{nullptr, AsXimProc(PreeditDraw)};
    XIMCallback caret{nullptr, AsXimProc(PreeditCaret)};
    // The list holds the addresses of the four callback records, so they must stay alive until
    // XCreateIC returns. XFree releases only the list.
    XVaNestedList preedit = XVaCreateNestedList(0, XNPreeditStartCallback, &start, XNPreeditDoneCallback, &done,
                                                XNPreeditDrawCallback, &draw, XNPreeditCaretCallback, &caret,
                                                nullptr);
    s_xim.ic = XCreateIC(s_xim.im, XNInputStyle, XIMPreeditCallbacks | XIMStatusNothing, XNClientWindow,
                         s_xim.window, XNFocusWindow, s_xim.window, XNPreeditAttributes, preedit, nullptr);
    XFree(preedit);
    return s_xim.ic != nullptr;
}

void Detach(OsWindowHandle) {
    if (s_xim.ic)
        XDestroyIC(s_xim.ic);
    s_xim.ic = nullptr;
    s_xim.focused = false;
}

void Associate(bool enable) {
    if (!s_xim.ic)
        return;
    // This flag also decides what GetStatus reports as open and whether ImeXimLookup takes text.
    s_xim.focused = enable;
    if (enable)
        XSetICFocus(s_xim.ic);
    else
        XUnsetICFocus(s_xim.ic);
}

uint32_t GetLayout() { return LayoutOfLocale(); }

// Without a context the outputs stay unwritten, so the result must be checked first.
bool GetStatus(uint32_t* open, uint32_t* conversion) {
    if (!s_xim.ic)
        return false;
    *open = s_xim.focused ? 1 : 0;
    *conversion = IME_CMODE_NATIVE;
    return true;
}

// Cuts the data to the capacity: 6 bytes into a buffer of 4 copies and returns 4.
int32_t CopyOut(void* buffer, uint32_t capacity, const void* data, size_t bytes) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(capacity, bytes));
    if (buffer && n)
        memcpy(buffer, data, n);
    return static_cast<int32_t>(n);
}

// Sizes are in bytes, hence the doubling for UTF-16. The caret is the return value itself and
// leaves the buffer untouched.
int32_t GetString(uint32_t part, void* buffer, uint32_t bytes) {
    switch (part) {
    case IME_GCS_COMPSTR: return CopyOut(buffer, bytes, s_xim.preedit.data(), s_xim.preedit.size() * 2);
    case IME_GCS_RESULTSTR: return CopyOut(buffer, bytes, s_xim.result.data(), s_xim.result.size() * 2);
    case IME_GCS_CURSORPOS: return static_cast<int32_t>(s_xim.caret);
    case IME_GCS_COMPATTR: return CopyOut(buffer, bytes, s_xim.feedback.data(), s_xim.feedback.size());
    case IME_GCS_COMPCLAUSE: {
        // Runs of equal feedback are the clauses.
        uint32_t bounds[257];
        // Each run's start is written, then the total length: feedback 0,0,1,1,1 gives 0, 2, 5, or
        // 12 bytes. Stopping at 256 starts leaves the last place for the end; empty text gives a
        // single 0.
        uint32_t n = 0;
        for (size_t i = 0; i < s_xim.feedback.size() && n < 256; ++i)
            if (!i || s_xim.feedback[i] != s_xim.feedback[i - 1])
                bounds[n++] = static_cast<uint32_t>(i);
        bounds[n++] = static_cast<uint32_t>(s_xim.feedback.size());
        return CopyOut(buffer, bytes, bounds, n * 4);
    }
    default: return -1;
    }
}

// The server opens its candidate window at the spot: the caret's bottom-left.
void SetTextRect(int32_t left, int32_t, int32_t, int32_t bottom) {
    if (!s_xim.ic)
        return;
    // XPoint holds shorts, so without the clamp 40000 would wrap to -25536.
    XPoint spot{static_cast<short>(std::clamp(left, -32768, 32767)), static_cast<short>(std::clamp(bottom, -32768, 32767))};
    XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
    XSetICValues(s_xim.ic, XNPreeditAttributes, preedit, nullptr);
    XFree(preedit);
}

// Entries are matched by position, so their order has to follow the declaration of ImeBackendOps.
constexpr ImeBackendOps kXimBackend = {
    Attach,  Detach,  Associate, GetLayout, GetStatus, GetString, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    SetTextRect,
};

}  // namespace

// An open connection is kept in s_xim and used again by later calls; a failure at any step gives
// the null back end.
const ImeBackendOps* ImeXimChooseBackend() {
    Display* display = OsX11Display();
    if (!display)
        return ImeNullBackend();
    if (!s_xim.im) {
        if (!XSupportsLocale())
            return ImeNullBackend();
        XSetLocaleModifiers("");
        s_xim.im = XOpenIM(display, nullptr, nullptr, nullptr);
        if (!s_xim.im)
            return ImeNullBackend();
        XIMStyles* styles = nullptr;
        bool onTheSpot = false;
        // XGetIMValues returns null on success. The match has to be exact, since Attach asks for
        // this same combination.
        if (!XGetIMValues(s_xim.im, XNQueryInputStyle, &styles, nullptr) && styles) {
            for (unsigned short i = 0; i < styles->count_styles; ++i)
                if (styles->supported_styles[i] == (XIMPreeditCallbacks | XIMStatusNothing))
                    onTheSpot = true;
            XFree(styles);
        }
        if (!onTheSpot) {
            // Clearing im keeps ImeXimIsOpen false and lets a later call try again.
            XCloseIM(s_xim.im);
            s_xim.im = nullptr;
            return ImeNullBackend();
        }
    }
    return &kXimBackend;
}

bool ImeXimIsOpen() { return s_xim.im != nullptr; }

// The context goes first because it belongs to the connection; the reset then drops the window and
// any text left.
void ImeXimClose() {
    Detach(0);
    if (s_xim.im)
        XCloseIM(s_xim.im);
    s_xim = XimState{};
}

// True means the input method took the event, so the caller should not handle it further.
bool ImeXimFilterEvent(void* xevent) { return s_xim.ic && XFilterEvent(static_cast<XEvent*>(xevent), None); }

// Expects a key press, as Xutf8LookupString is undefined for releases. False leaves the key to the
// caller.
bool ImeXimLookup(void* xkeyEvent) {
    if (!s_xim.ic || !s_xim.focused)
        return false;
    char text[512];
    KeySym sym;
    Status status;
    int bytes = Xutf8LookupString(s_xim.ic, static_cast<XKeyPressedEvent*>(xkeyEvent), text, sizeof text - 1, &sym,
                                  &status);
    // Text the server commits arrives without a key symbol; a plain key's character
    // stays the window layer's ordinary character message.
    if (status != XLookupChars || bytes <= 0)
        return false;
    // Text too long for the buffer gives XBufferOverflow and a count above what was written, so
    // the status test must come first. The byte held back in the lookup leaves room for this
    // terminator.
    text[bytes] = 0;
    char16_t wide[512];
    uint32_t n = StrFromUtf8Len(wide, text, 512, static_cast<uint32_t>(bytes));
    // The text stays for GetString until the next commit replaces it or ImeXimClose clears it.
    s_xim.result.assign(wide, n);
    Queue(OS_MSG_IME_COMPOSITION, IME_GCS_RESULTSTR);
    return true;
}
