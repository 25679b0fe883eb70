/*
 * Two second-step dialogs of the sign-in, built from frame controls whose messages come in through
 * the exported procs at the end. The code dialog hands the typed code and the trust choice to the
 * sign-in operations, then waits for the broadcast sign-in result and tells its parent that it is
 * done. The matrix card joins a grid, a keypad and a password field: key presses travel as
 * notifications from the keypad to the card, which edits the field and hands the text to its
 * parent without making a request itself. Heights are measured from the bottom, so rows are placed
 * by subtracting from the top.
 */
#include "Ui/Account/ActDlgSecondFactor.h"

#include <cstring>
#include <string>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Login/ActLoginInt.h"
#include "Ui/Login/ActLoginOps.h"

namespace {

// The coded text is the button's create data; the const_cast is needed because FrameCreate takes
// that data as a non-const pointer.
FrameId CreateButton(FrameId parent, uint32_t styles, int32_t code, uint32_t text) {
    return FrameCreate(parent, styles, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)), nullptr);
}

// ---- the code dialog -----------------------------------------------------------------------

constexpr uint32_t TEXT_APP = 99707, TEXT_SENT = 88922, TEXT_HELP = 100278, TEXT_PROMPT = 100276,
                   TEXT_TRUST = 100277, TEXT_SUBMIT = 173, TEXT_CANCEL = 24;
constexpr uint32_t URL_HELP = 10, ANCHOR_HELP = 1;
// The field accepts 8 characters but is read with room for 16, so the read does not cut a code
// short. URL_TEXT_CHARS counts 16-bit characters; the UTF-8 form gets four bytes for each, 1024 in
// total.
constexpr uint32_t CODE_CHARS = 8, CODE_READ_CHARS = 16, URL_TEXT_CHARS = 256;
constexpr float CODE_WIDTH = 400, CODE_HEIGHT = 200, KEY_HEIGHT = 32;
// Results after which the player may still cancel the sign-in.
constexpr uint32_t kKeepCancel[] = {42, 49, 241, 244};

// One dialog serves one attempt: Submit disables its button and nothing here enables it again, so
// a further try needs a new dialog.
class CSecondFactor : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // The kind is the value of the create pointer itself, so data points at that word and
        // there is no structure behind it. A kind other than ACT_DLG_SECOND_FACTOR_KIND_APP gets
        // TEXT_SENT.
        const auto kind = static_cast<uint32_t>(*static_cast<const uintptr_t*>(data));
        FrameCreate(m_frameId, 0, ACT_DLG_SECOND_FACTOR_CHILD_TEXT, CtlTextMlProc,
                    const_cast<char16_t*>(TextEncodeId(kind == ACT_DLG_SECOND_FACTOR_KIND_APP ? TEXT_APP : TEXT_SENT)),
                    nullptr);
        char url[URL_TEXT_CHARS * 4];
        // The address is fetched as UTF-8, widened and set into the help text as a literal
        // parameter. A click does not read it back from there: OnChildNotify opens the page
        // through URL_HELP again.
        UrlGet(URL_HELP, sizeof url, url);
        char16_t wide[URL_TEXT_CHARS];
        StrFromUtf8(wide, url, URL_TEXT_CHARS);
        FrameCreate(m_frameId, 0, ACT_DLG_SECOND_FACTOR_CHILD_LINK, CtlTextMlProc,
                    const_cast<char16_t*>(TextEncode(TEXT_HELP, TEXT_PARAM_LIT1, wide, TEXT_PARAM_END)), nullptr);
        FrameCreate(m_frameId, 0, ACT_DLG_SECOND_FACTOR_CHILD_PROMPT, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_PROMPT)), nullptr);
        const FrameId edit = FrameCreate(m_frameId, CTL_EDIT_STYLE_NUMERIC | CTL_EDIT_STYLE_NO_WHITESPACE,
                                         ACT_DLG_SECOND_FACTOR_CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
        CtlEditSetMaxChars(edit, CODE_CHARS);
        const FrameId trust = CreateButton(m_frameId, CTL_BTN_STYLE_CHECK, ACT_DLG_SECOND_FACTOR_CHILD_TRUST, TEXT_TRUST);
        // The box starts checked, so a player who leaves it alone sends true along with the code.
        FrameSendMsg(trust, CTL_BTN_MSG_SET_CHECKED, ActLoginWord(1), nullptr);
        CreateButton(m_frameId, 0, ACT_DLG_SECOND_FACTOR_CHILD_SUBMIT, TEXT_SUBMIT);
        CreateButton(m_frameId, 0, ACT_DLG_SECOND_FACTOR_CHILD_CANCEL, TEXT_CANCEL);
        // This broadcast brings the sign-in result to OnFrameNet. OnDestroy takes the registration
        // back and has to name the same message.
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_EVENT_MESSAGE);
        FrameSetFocus(edit);
    }

    void OnDestroy() override { FrameUnregisterBroadcast(m_frameId, FRAME_MSG_EVENT_MESSAGE); }

    // Starts the second step of the sign-in. Its outcome does not come back here but later, as
    // GC_EVENT_SIGN_IN in OnFrameNet.
    void Submit() {
        FrameEnable(Child(ACT_DLG_SECOND_FACTOR_CHILD_SUBMIT), 0);
        // The buffer ends with this function, so loginSecondary has to take what it needs of the
        // text before it returns. The extra character is for the terminator.
        CSecretBuf code((CODE_READ_CHARS + 1) * sizeof(char16_t));
        auto* text = reinterpret_cast<char16_t*>(code.Data());
        CtlEditGetText(Child(ACT_DLG_SECOND_FACTOR_CHILD_EDIT), CODE_READ_CHARS + 1, text);
        uintptr_t checked = 0;
        FrameSendMsg(Child(ACT_DLG_SECOND_FACTOR_CHILD_TRUST), CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
        ActLoginGetOps()->loginSecondary(text, checked != 0);
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case ACT_DLG_SECOND_FACTOR_CHILD_LINK:
                if (n.notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED && reinterpret_cast<uintptr_t>(n.data) == ANCHOR_HELP)
                    ActLoginGetOps()->openUrlId(URL_HELP);
                break;
            case ACT_DLG_SECOND_FACTOR_CHILD_SUBMIT:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    Submit();
                break;
            case ACT_DLG_SECOND_FACTOR_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                    // Disabling the button keeps a second click from raising the notification
                    // twice. The notification has no data and is the same one a sign-in result
                    // raises, so the parent cannot tell the two apart from it.
                    FrameEnable(n.frameId, 0);
                    FrameNotifyParent(m_frameId, ACT_DLG_SECOND_FACTOR_NOTIFY_DONE, nullptr, nullptr);
                }
                break;
            default: break;
        }
    }

    void OnFrameNet(void* data) override {
        const auto& msg = *static_cast<const FrameEventMessageMsg*>(data);
        if (msg.target != 0 || msg.msgId != GC_EVENT_SIGN_IN)
            return;
        const uint32_t code = ActLoginFirstWord(msg);
        bool keep = false;
        for (uint32_t kept : kKeepCancel)
            keep |= kept == code;
        // Cancel stays usable for the codes in kKeepCancel and is disabled for others: code 42
        // leaves it as it is, code 0 disables it. The done notification follows in both cases.
        if (!keep)
            FrameEnable(Child(ACT_DLG_SECOND_FACTOR_CHILD_CANCEL), 0);
        // This comes last because the parent destroys the dialog once it is done.
        FrameNotifyParent(m_frameId, ACT_DLG_SECOND_FACTOR_NOTIFY_DONE, nullptr, nullptr);
    }

    void OnMeasure(void* data) override {
        *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{CODE_WIDTH, CODE_HEIGHT};
    }

    // The dialog sits in the middle of the screen whatever its parent; anchored on the
    // parent's centre it stays there while a full-screen parent changes size.
    void Centre() {
        FrameRect parent{};
        FrameGetInnerRect(FrameGetParent(m_frameId), &parent);
        const Coord2f screen = FrameGetScreenSize();
        // Anchors count from the parent's corner, so the parent's own offset is taken off the
        // screen position. On a 1600 x 1000 screen the corner belongs at 600, 400; with the
        // parent's inner corner at 100, 50 the anchor becomes 500, 350.
        FrameSetAnchors(m_frameId,
                        Coord2f{(screen.x - CODE_WIDTH) / 2 - parent.x0, (screen.y - CODE_HEIGHT) / 2 - parent.y0},
                        Coord2f{CODE_WIDTH, CODE_HEIGHT}, 0);
    }

    // Texts stacked from the top, the field and its check button below, the buttons at the
    // bottom right.
    void OnLayout(void* data) override {
        Centre();
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float w = layout.width, line = FrameGetFontHeight(m_frameId) + 4;
        float top = layout.height;
        // The loop needs the child codes from TEXT to TRUST to be consecutive and in display
        // order. The first two get two lines, the others one. With a font height of 16 a line is
        // 20, so in a height of 200 the text takes 160 to 200, the link 120 to 160, the prompt 100
        // to 120, the field 80 to 100 and the check button 60 to 80.
        for (int32_t code = ACT_DLG_SECOND_FACTOR_CHILD_TEXT; code <= ACT_DLG_SECOND_FACTOR_CHILD_TRUST; ++code) {
            const float height = code <= ACT_DLG_SECOND_FACTOR_CHILD_LINK ? 2 * line : line;
            ActLoginPlace(Child(code), 0, top - height, w, top);
            top -= height;
        }
        ActLoginPlace(Child(ACT_DLG_SECOND_FACTOR_CHILD_CANCEL), w - 100, 0, w, KEY_HEIGHT);
        ActLoginPlace(Child(ACT_DLG_SECOND_FACTOR_CHILD_SUBMIT), w - 204, 0, w - 104, KEY_HEIGHT);
    }
};

// ---- the matrix card -------------------------------------------------------------------------

constexpr uint32_t TEXT_CARD_TITLE = 58760, TEXT_CARD_PROMPT = 58761, TEXT_CARD_SUBMIT = 31,
                   TEXT_KEYPAD_CLEAR = 61655;
// The keypad adds digits up to 30 characters, one below the field's room.
constexpr uint32_t CARD_TEXT_CHARS = 32, CARD_TYPED_MAX = 30;
// The 9 x 9 card sits in a 10 x 10 grid, whose first row and first column hold the headings.
constexpr uint32_t GRID_CELLS = 100, GRID_SIDE = 10, CHALLENGES = 3;
constexpr uint32_t TYPES = 3;
// Indexed by cell type, so a new type needs a colour here and a larger TYPES. The plain entry is
// not drawn, because OnPaint skips the fill for plain cells.
constexpr uint32_t kCellColors[TYPES] = {0, 0xFF3C3C46, 0xFF7A5A1E};
constexpr uint32_t CELL_BORDER_COLOR = 0xFF8C8C8C;
constexpr float KEY_SIZE = 32;

class CCell : public CUiCtlInstance {
public:
    void Set(uint32_t type, char16_t ch) {
        // The type is used as an index into kCellColors when painting, so a bad one is stopped
        // here.
        ASSERTMSG(type < TYPES, "type < TYPES");
        m_type = type;
        m_char = ch;
        // The same layer bit is tested at the top of OnPaint; the two must agree or a changed cell
        // would not be redrawn.
        FrameInvalidateLayers(m_frameId, 1);
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & 1))
            return;
        if (m_type != ACT_MATRIX_CELL_PLAIN)
            FrameAddContentColor(m_frameId, paint.inner, kCellColors[m_type], 0, 0, nullptr);
        FrameAddContentOutline(m_frameId, paint.inner, CELL_BORDER_COLOR, 0xFFFFFFFFu, 0, nullptr);
        // A zero character means there is nothing to write, as in the corner and in the unmarked
        // cells.
        if (m_char)
            FrameAddContentText(m_frameId, &m_char, 1, paint.inner, 0x5, 0, 0, 0xFFF0F0F0, nullptr, nullptr, 0);
    }

    uint32_t m_type = ACT_MATRIX_CELL_PLAIN;
    char16_t m_char = 0;
};

// Answers the cell's own messages before the general instance proc gets them. The character is the
// value of the data pointer, not something it points at, while both queries write a 32-bit value
// through result, which must not be null.
uintptr_t CellProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const auto ch = static_cast<char16_t>(reinterpret_cast<uintptr_t>(data));
    switch (hdr->msgId) {
        case ACT_MATRIX_CELL_MSG_SET_HEADING: UiCtlInstanceGet<CCell>(hdr)->Set(ACT_MATRIX_CELL_HEADING, ch); return 0;
        case ACT_MATRIX_CELL_MSG_SET_CHALLENGE:
            UiCtlInstanceGet<CCell>(hdr)->Set(ACT_MATRIX_CELL_CHALLENGE, ch);
            return 0;
        case ACT_MATRIX_CELL_MSG_GET_TYPE: *static_cast<uint32_t*>(result) = UiCtlInstanceGet<CCell>(hdr)->m_type; return 0;
        case ACT_MATRIX_CELL_MSG_GET_CHAR: *static_cast<uint32_t*>(result) = UiCtlInstanceGet<CCell>(hdr)->m_char; return 0;
        default: break;
    }
    return UiCtlInstanceProc<CCell>(hdr, data, result);
}

// The grid: 10 x 10 cells laid out row by row from the top.
class CGrid : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        for (uint32_t k = 0; k < GRID_CELLS; ++k)
            FrameCreate(m_frameId, 0, static_cast<int32_t>(k), CellProc, nullptr, nullptr);
        // Cells 1 to 9 along the top get A to I, and cells 10, 20 and so on to 90 down the left
        // side get 1 to 9. Cell 0, the corner, stays plain.
        for (uint32_t k = 1; k < GRID_SIDE; ++k) {
            FrameSendMsg(Cell(k), ACT_MATRIX_CELL_MSG_SET_HEADING, ActLoginWord(u'A' + k - 1), nullptr);
            FrameSendMsg(Cell(k * GRID_SIDE), ACT_MATRIX_CELL_MSG_SET_HEADING, ActLoginWord(u'0' + k), nullptr);
        }
    }
    FrameId Cell(uint32_t k) const { return FrameGetChild(m_frameId, static_cast<int32_t>(k)); }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float w = layout.width / GRID_SIDE, h = layout.height / GRID_SIDE;
        for (uint32_t k = 0; k < GRID_CELLS; ++k) {
            // The remainder gives the column and the quotient the row from the top. In a 300 x 300
            // grid cell 25 is in column 5, row 2, so it spans 150 to 180 across and 210 to 240 in
            // height.
            const float x = w * static_cast<float>(k % GRID_SIDE);
            const float top = layout.height - h * static_cast<float>(k / GRID_SIDE);
            ActLoginPlace(Cell(k), x, top - h, x + w, top);
        }
    }
};

uintptr_t GridProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CGrid>(hdr, data, result);
}

// A button's child code is its digit and never changes; a layout only moves the buttons about. A
// press can therefore be reported by child code, without knowing the current order.
class CKeypad : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        for (int32_t d = 0; d < 10; ++d) {
            const char16_t label[2] = {static_cast<char16_t>(u'0' + d), 0};
            // The coded string lasts for one pass of the loop, so the button has to take its text
            // while it is being created.
            const std::u16string coded = ActLoginCodedLiteral(label);
            FrameCreate(m_frameId, 0, d, UiCtlBtnProc, const_cast<char16_t*>(coded.c_str()), nullptr);
        }
        CreateButton(m_frameId, 0, ACT_MATRIX_KEYPAD_CLEAR, TEXT_KEYPAD_CLEAR);
    }

    float Half() const { return FrameGetFontHeight(m_frameId) / 2; }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        uint32_t perm[10];
        for (uint32_t i = 0; i < 10; ++i)
            perm[i] = i;
        // Swapping entries keeps perm a permutation of 0 to 9, so no two digits get the same
        // place. perm[i] is the place of digit i.
        for (uint32_t i = 0; i < 10; ++i) {
            const uint32_t j = RandRange(0, 9);
            const uint32_t swap = perm[i];
            perm[i] = perm[j];
            perm[j] = swap;
        }
        const float c = KEY_SIZE + Half();
        for (uint32_t i = 0; i < 10; ++i) {
            // Places run three to a row from the top: place 4 is the second key of the second row,
            // place 9 the first key of the fourth. With a font height of 16 the step c is 40, so
            // place 4 starts at x 40.
            const uint32_t p = perm[i];
            const float x = c * static_cast<float>(p % 3);
            const float y = layout.height - c * static_cast<float>(p / 3 + 1);
            ActLoginPlace(FrameGetChild(m_frameId, static_cast<int32_t>(i)), x, y, x + KEY_SIZE, y + KEY_SIZE);
        }
        // The clearing key shares the fourth row with place 9. It starts in the second column and
        // reaches to the end of the third.
        const float y = layout.height - 4 * c;
        ActLoginPlace(FrameGetChild(m_frameId, ACT_MATRIX_KEYPAD_CLEAR), c, y, c + KEY_SIZE + c, y + KEY_SIZE);
    }

    void OnMeasure(void* data) override {
        const float h = Half();
        *static_cast<const FrameMeasureMsg*>(data)->size = Coord2f{96 + 2 * h, 128 + 3 * h};
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId != CTL_BTN_NOTIFY_CLICKED)
            return;
        if (n.childCode == ACT_MATRIX_KEYPAD_CLEAR)
            FrameNotifyParent(m_frameId, ACT_MATRIX_KEYPAD_NOTIFY_CLEAR, ActLoginWord(ACT_MATRIX_KEYPAD_CLEAR), nullptr);
        else if (n.childCode >= 0 && n.childCode < 10)
            FrameNotifyParent(m_frameId, ACT_MATRIX_KEYPAD_NOTIFY_DIGIT, ActLoginWord(static_cast<uintptr_t>(n.childCode)),
                              nullptr);
    }
};

// Typing and the keypad both end in the one password field, which holds the answer; the card keeps
// no copy of its own.
class CMatrixCard : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    FrameId Edit() const { return Child(ACT_MATRIX_CARD_CHILD_EDIT); }

    void OnCreate(void* data) override {
        // The data points at the create pointer, which in turn points at the three positions. They
        // are read during creation and not kept, so the caller's array need not outlive it.
        const auto* positions = *static_cast<const uint32_t* const*>(data);
        ASSERTMSG(positions, "msg.createParam");
        const FrameId title = FrameCreate(m_frameId, 0, ACT_MATRIX_CARD_CHILD_TITLE, CtlTextProc,
                                          const_cast<char16_t*>(TextEncodeId(TEXT_CARD_TITLE)), nullptr);
        FrameSetTextStyle(title, 7);
        CreateButton(m_frameId, 0, ACT_MATRIX_CARD_CHILD_CANCEL, TEXT_CANCEL);
        const FrameId submit = CreateButton(m_frameId, 0, ACT_MATRIX_CARD_CHILD_SUBMIT, TEXT_CARD_SUBMIT);
        FrameEnable(submit, 0);
        const FrameId edit =
            FrameCreate(m_frameId, CTL_EDIT_STYLE_PASSWORD, ACT_MATRIX_CARD_CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
        CtlEditSetMaxChars(edit, CARD_TEXT_CHARS);
        FrameCreate(m_frameId, 0, ACT_MATRIX_CARD_CHILD_PROMPT, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(TEXT_CARD_PROMPT)), nullptr);
        const FrameId grid = FrameCreate(m_frameId, 0, ACT_MATRIX_CARD_CHILD_GRID, GridProc, nullptr, nullptr);
        // The grid makes its cells in its own OnCreate, so it has to be created before they can be
        // marked. The marks 1, 2 and 3 follow the order of the positions: 0, 13 and 80 mark cells
        // 11, 25 and 99.
        for (uint32_t i = 0; i < CHALLENGES; ++i)
            FrameSendMsg(FrameGetChild(grid, static_cast<int32_t>(ActMatrixCardCell(positions[i]))),
                         ACT_MATRIX_CELL_MSG_SET_CHALLENGE, ActLoginWord(u'1' + i), nullptr);
        FrameCreate(m_frameId, 0, ACT_MATRIX_CARD_CHILD_KEYPAD, ActMatrixKeypadProc, nullptr, nullptr);
    }

    void RefreshSubmit() { FrameEnable(Child(ACT_MATRIX_CARD_CHILD_SUBMIT), CtlEditGetTextLength(Edit()) != 0); }

    // Adds a digit by reading the whole text, extending it and writing it back. With 29 characters
    // one more fits; with 30 or more the press is dropped and the text stays as it was.
    void Digit(uint32_t digit) {
        CSecretBuf buffer((CARD_TEXT_CHARS + 1) * sizeof(char16_t));
        auto* text = reinterpret_cast<char16_t*>(buffer.Data());
        CtlEditGetText(Edit(), CARD_TEXT_CHARS + 1, text);
        const uint32_t length = StrLen(text);
        if (length + 1 <= CARD_TYPED_MAX) {
            text[length] = static_cast<char16_t>(u'0' + digit);
            text[length + 1] = 0;
            CtlEditSetText(Edit(), text);
        }
        RefreshSubmit();
    }

    void Submit() {
        CSecretBuf buffer((CARD_TEXT_CHARS + 1) * sizeof(char16_t));
        auto* text = reinterpret_cast<char16_t*>(buffer.Data());
        CtlEditGetText(Edit(), CARD_TEXT_CHARS + 1, text);
        // The parent gets a pointer into the local buffer, so it has to use or copy the text
        // during the notification. The field is emptied afterwards so that the values do not stay
        // in it.
        FrameNotifyParent(m_frameId, ACT_MATRIX_CARD_NOTIFY_SUBMIT, text, nullptr);
        CtlEditSetText(Edit(), u"");
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        switch (n.childCode) {
            case ACT_MATRIX_CARD_CHILD_KEYPAD:
                if (n.notifyId == ACT_MATRIX_KEYPAD_NOTIFY_DIGIT) {
                    Digit(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n.data)));
                } else if (n.notifyId == ACT_MATRIX_KEYPAD_NOTIFY_CLEAR) {
                    CtlEditSetText(Edit(), u"");
                    // The field has just been emptied, so the button is disabled without asking
                    // for the length.
                    FrameEnable(Child(ACT_MATRIX_CARD_CHILD_SUBMIT), 0);
                }
                break;
            case ACT_MATRIX_CARD_CHILD_EDIT:
                if (n.notifyId == CTL_EDIT_NOTIFY_CHANGED)
                    RefreshSubmit();
                break;
            case ACT_MATRIX_CARD_CHILD_SUBMIT:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    Submit();
                break;
            case ACT_MATRIX_CARD_CHILD_CANCEL:
                if (n.notifyId == CTL_BTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ACT_MATRIX_CARD_NOTIFY_CANCEL, nullptr, nullptr);
                break;
            default: break;
        }
    }
};

}  // namespace

// The added GRID_SIDE + 1 steps over the heading row and the heading column. Position 13 is row 1,
// column 4 and gives 4 + 10 + 11 = 25, below heading E and beside heading 2. Position 80 gives 99,
// the last cell; position 81 would be row 9 and fails the first assertion.
uint32_t ActMatrixCardCell(uint32_t position) {
    const uint32_t row = position / MATRIX_COLUMN_COUNT, column = position % MATRIX_COLUMN_COUNT;
    ASSERTMSG(row < MATRIX_ROW_COUNT, "row < MATRIX_ROW_COUNT");
    ASSERTMSG(column < MATRIX_COLUMN_COUNT, "column < MATRIX_COLUMN_COUNT");
    return column + GRID_SIDE * row + GRID_SIDE + 1;
}

uintptr_t ActDlgSecondFactorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CSecondFactor>(hdr, data, result);
}

uintptr_t ActMatrixKeypadProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CKeypad>(hdr, data, result);
}

uintptr_t ActMatrixCardProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CMatrixCard>(hdr, data, result);
}
