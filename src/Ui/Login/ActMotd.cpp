/*
 * Gathers announcements and shows them as a panel of collapsible items. ActMotdProc drives CMotd,
 * whose Rebuild asks ActMotdCollect for the items and has the list make one CItem for each.
 * ActMotdCollect appends file sections first, then yearly notices, then weekly ones, and that
 * order matters because the first item is the one shown open. An item carries literal text or text
 * ids, and Coded turns either into what the text controls take. A CItem's height depends on its
 * texts, so a toggle or a late text has to go through Relayout to move its neighbours.
 */
#include "Ui/Login/ActMotd.h"

#include <cstring>

#include "Base/Os/OsTime.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"
#include "Base/Services/TokenTable.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Login/ActLoginInt.h"
#include "Ui/Login/ActLoginOps.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiUrl.h"

namespace {

constexpr uint32_t TEXT_ANNOUNCE = 33250;
constexpr float FADE_SECONDS = 0.25f;
// An item is TITLE_LEFT + ITEM_WIDTH = 330 units wide. The toggle ends at 16 and the texts start
// at 20, which leaves 4 units between them.
constexpr float ITEM_WIDTH = 310, TITLE_LEFT = 20, TOGGLE_SIZE = 16, TITLE_GAP = 20, BODY_BOTTOM = 10;
constexpr uint32_t HAND_CURSOR = 1;

// These bits must agree with ActMotdViewerMask: a language token is 1 shifted by the language
// number, a territory token is 0x10000 shifted by the territory. Territory 2, for example, gives
// 0x40000, the bit of LocEurope.
const Token kFlagTokens[] = {
    {u"LangEnglish", 0x1},     {u"LangKorean", 0x2},     {u"LangFrench", 0x4},    {u"LangGerman", 0x8},
    {u"LangItalian", 0x10},    {u"LangSpanish", 0x20},   {u"LangCHT", 0x40},      {u"LangCHS", 0x80},
    {u"LangJPN", 0x100},       {u"LangPolish", 0x200},   {u"LangRussian", 0x400}, {u"LocAmerica", 0x10000},
    {u"LocKorea", 0x20000},    {u"LocEurope", 0x40000},  {u"LocCHT", 0x80000},    {u"LocJPN", 0x100000},
    {u"LocCHS", 0x200000},     {u"LocCHN", 0x400000},
};

// The token table is built once and kept for the life of the program.
const TokenTable& FlagTokens() {
    // The lambda runs on the first call only, and the table is never deleted, so the returned
    // reference stays valid even during program exit.
    static TokenTable* table = [] {
        auto* t = new TokenTable;
        TokenTableInit(t, static_cast<uint32_t>(std::size(kFlagTokens)), kFlagTokens);
        return t;
    }();
    return *table;
}

// The bits of a list of flag tokens; false (with a log line) at an unknown token.
bool ParseFlags(const char16_t* text, uint32_t* bits) {
    *bits = 0;
    // An empty list succeeds with no bits set, which ActMotdSelect takes as no restriction. After
    // a failure the bits hold just the tokens read so far, so callers must not use them.
    const char16_t* cursor = text;
    char16_t token[64];
    while (StrGetToken(&cursor, token, 64, u" \t")) {
        if (!token[0])
            continue;
        int32_t value;
        if (!TokenTableFind(&FlagTokens(), token, &value)) {
            LogMsg(LOG_TYPE_ERROR, u"Unknown flag token '%s' in MotD file", token);
            return false;
        }
        *bits |= static_cast<uint32_t>(value);
    }
    return true;
}

// A notice's window in month, day and hour, without a year; ActMotdYearly puts the current year
// in. endNextYear marks a window that runs over New Year.
struct Yearly {
    uint32_t startMonth, startDay, startHour, endMonth, endDay, endHour;
    bool endNextYear;
    uint32_t header, body;
};
// The window from 12 December to 2 January needs two rows with the same texts. In January the
// first row is computed for the coming December and cannot match, so the row starting on 1 January
// carries the notice on. Other windows may overlap, as on 16 April, and then both notices are
// added.
constexpr Yearly kYearly[] = {
    {1, 24, 20, 2, 7, 20, false, 99835, 99836},   {6, 20, 19, 7, 4, 19, false, 99845, 99846},
    {10, 11, 19, 11, 2, 20, false, 99855, 99856}, {12, 12, 20, 1, 2, 20, true, 99859, 99860},
    {1, 1, 0, 1, 2, 20, false, 99859, 99860},     {3, 7, 19, 3, 21, 19, false, 99837, 99838},
    {4, 1, 7, 4, 2, 7, false, 99839, 99840},      {4, 3, 19, 4, 17, 19, false, 99841, 99842},
    {4, 15, 19, 5, 6, 19, false, 99843, 79553},   {7, 17, 19, 7, 31, 19, false, 99847, 99848},
    {8, 18, 19, 9, 1, 19, false, 99849, 99850},   {9, 6, 19, 9, 20, 19, false, 99851, 99852},
    {10, 1, 7, 11, 1, 8, false, 99853, 99854},    {11, 14, 20, 11, 28, 20, false, 99857, 99858},
};

struct Weekly {
    uint32_t value, header, body;
};
constexpr Weekly kWeeklyA[] = {
    {24, 100075, 100076},  {12, 100069, 100070},  {25, 100073, 100074},
    {23, 100081, 100082},  {128, 100085, 100086}, {129, 100079, 100080},
    {130, 100071, 100072}, {131, 100077, 100078}, {132, 100083, 100084},
};
constexpr Weekly kWeeklyB[] = {
    {28, 100057, 100058}, {9, 100065, 100066},  {14, 100063, 100064},
    {92, 100067, 100068}, {6, 100059, 100060}, {30, 100061, 100062},
};

// The "..." literals are placeholders: Coded ignores them as long as the ids are not TEXT_ID_NONE.
ActMotdItem TextItem(uint32_t header, uint32_t body) {
    return ActMotdItem{u"...", u"...", header, body};
}

uint64_t Instant(uint32_t year, uint32_t month, uint32_t day, uint32_t hour) {
    return OsTimeFromDate(OsDateRec{year, month, day, 0, hour, 0, 0});
}

// Adds a notice for each row that holds the value, and nothing when no row does.
void AddWeekly(const Weekly* table, size_t count, uint32_t value, std::vector<ActMotdItem>* items) {
    for (size_t i = 0; i < count; ++i) {
        if (table[i].value == value)
            items->push_back(TextItem(table[i].header, table[i].body));
    }
}

// ---- the panel and its items ----------------------------------------------------------------

enum : int32_t { ITEM_CHILD_TOGGLE = 0, ITEM_CHILD_TITLE = 1, ITEM_CHILD_BODY = 2 };

// Creation data for one CItem. It points into Rebuild's local vector, so CItem reads it during
// OnCreate and keeps only the expanded flag.
struct ItemCreate {
    const ActMotdItem* item;
    bool expanded;
};

// For a literal the result points into storage, so storage must outlive the use of the pointer and
// must not be changed meanwhile. For an id storage is left alone.
const char16_t* Coded(const std::u16string& literal, uint32_t id, std::u16string* storage) {
    if (id != TEXT_ID_NONE)
        return TextEncodeId(id);
    *storage = ActLoginCodedLiteral(literal.c_str());
    return storage->c_str();
}

// One collapsible announcement: a check button, a title and a body. m_expanded is the state that
// counts; the button's check mark and the body's visibility are set from it.
class CItem : public CUiCtlInstance {
public:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(void* data) override {
        // The data is the address of the creation parameter, and that parameter is itself a
        // pointer, hence the double indirection.
        const auto* create = *static_cast<const ItemCreate* const*>(data);
        m_expanded = create->expanded;
        const FrameId toggle =
            FrameCreate(m_frameId, CTL_BTN_STYLE_CHECK, ITEM_CHILD_TOGGLE, UiCtlBtnProc, nullptr, nullptr);
        FrameSendMsg(toggle, CTL_BTN_MSG_SET_CHECKED, reinterpret_cast<void*>(uintptr_t{m_expanded}), nullptr);
        // Title and body share this string. Coding the body overwrites the title's text, so the
        // title's control must be done with the pointer by the time its FrameCreate returns.
        std::u16string storage;
        const FrameId title = FrameCreate(m_frameId, 0, ITEM_CHILD_TITLE, CtlTextMlProc,
                                          const_cast<char16_t*>(Coded(create->item->header, create->item->headerId, &storage)),
                                          nullptr);
        // Language 6 is the one whose flag bit is 1 << 6 = 0x40, the LangCHT token.
        const bool chinese = TextGetLanguage() == 6;
        FrameSetTextStyle(title, chinese ? 1u : 7u);
        const uint32_t color = chinese ? 0xFFFFFFFF : 0xFFF0F0F0;
        FrameSendMsg(title, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<uint32_t*>(&color), nullptr);
        FrameSendMsg(title, CTL_TEXTML_MSG_SET_TEXT_FLAGS, reinterpret_cast<void*>(uintptr_t{272}), nullptr);
        const FrameId body = FrameCreate(m_frameId, 0, ITEM_CHILD_BODY, CtlTextMlProc,
                                         const_cast<char16_t*>(Coded(create->item->body, create->item->bodyId, &storage)),
                                         nullptr);
        // The body is created even for a collapsed item, so that Toggle only has to show or hide
        // it.
        FrameShow(body, m_expanded);
        FrameSetCursor(toggle, HAND_CURSOR);
        FrameSetCursor(title, HAND_CURSOR);
    }

    void Toggle() {
        UiPlaySound(UiArtName(UI_SOUND_CLICK), false);
        m_expanded = !m_expanded;
        FrameShow(Child(ITEM_CHILD_BODY), m_expanded);
        // A click on the title does not touch the check button, so the new state is sent to it
        // here.
        FrameSendMsg(Child(ITEM_CHILD_TOGGLE), CTL_BTN_MSG_SET_CHECKED, reinterpret_cast<void*>(uintptr_t{m_expanded}),
                     nullptr);
        Relayout();
    }

    // The item's height changes: the list places its items again.
    void Relayout() {
        // Both levels are needed: the item places its own children again, and the parent moves the
        // items around it.
        FrameInvalidateLayout(m_frameId);
        FrameInvalidateLayout(FrameGetParent(m_frameId));
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        // A press on the title works like the button. A link in the title also toggles the item
        // and is not opened; only links in the body are.
        if ((n.childCode == ITEM_CHILD_TOGGLE && (n.notifyId == CTL_BTN_NOTIFY_CHECKED || n.notifyId == CTL_BTN_NOTIFY_UNCHECKED)) ||
            (n.childCode == ITEM_CHILD_TITLE &&
             (n.notifyId == FRAME_NOTIFY_MOUSE_DOWN || n.notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED))) {
            Toggle();
        } else if ((n.childCode == ITEM_CHILD_TITLE || n.childCode == ITEM_CHILD_BODY) &&
                   n.notifyId == CTL_TEXTML_NOTIFY_DECODED) {
            // A text that arrives after the list measured the item gives it another height.
            Relayout();
        } else if (n.childCode == ITEM_CHILD_BODY && n.notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED) {
            // A link in the body opens its parameter, or its shown text without one.
            const auto anchor = static_cast<int32_t>(reinterpret_cast<intptr_t>(n.data));
            // The buffer is used for the parameter first and for the shown text second. If both
            // are empty nothing is opened.
            char16_t url[256];
            CtlTextMlGetAnchorParam(n.frameId, anchor, url, 256);
            if (!url[0])
                CtlTextMlGetAnchorText(n.frameId, anchor, url, 256);
            if (url[0])
                UiOpenUrlWide(url);
        }
    }

    // Title and body take the height their texts need at the item's width.
    float Height(int32_t child) const {
        Coord2f size{};
        FrameMeasure(&size, Child(child), Coord2f{ITEM_WIDTH, 0});
        return size.y;
    }

    // Positions count upward from the item's bottom edge, so the title and toggle hang from the
    // top while the body stands 10 units above the bottom. TITLE_GAP does not appear here: it is
    // the space OnMeasure leaves between them.
    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float top = layout.height;
        const float titleHeight = Height(ITEM_CHILD_TITLE);
        FrameSetPosition(Child(ITEM_CHILD_TOGGLE), FramePosition{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, 0,
                                                                 top - TOGGLE_SIZE, TOGGLE_SIZE, top});
        FrameSetPosition(Child(ITEM_CHILD_TITLE), FramePosition{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, TITLE_LEFT,
                                                                top - titleHeight, TITLE_LEFT + ITEM_WIDTH, top});
        if (m_expanded)
            FrameSetPosition(Child(ITEM_CHILD_BODY),
                             FramePosition{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, TITLE_LEFT, BODY_BOTTOM,
                                           TITLE_LEFT + ITEM_WIDTH, BODY_BOTTOM + Height(ITEM_CHILD_BODY)});
    }

    // Must agree with OnLayout. With a title of 15 and a body of 60, an open item is 15 + 20 + 60
    // + 10 = 105 high: the body spans 10 to 70 and the title 90 to 105. Collapsed, the item is 35
    // high.
    void OnMeasure(void* data) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(data);
        float height = Height(ITEM_CHILD_TITLE) + TITLE_GAP;
        if (m_expanded)
            height += Height(ITEM_CHILD_BODY) + BODY_BOTTOM;
        *measure.size = Coord2f{TITLE_LEFT + ITEM_WIDTH, height};
    }

    bool m_expanded = false;
};

uintptr_t ItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CItem>(hdr, data, result);
}

// The panel itself. It stores no items: Rebuild collects them afresh, so the frames in the list
// are the only lasting copy.
class CMotd : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        // Starts transparent; the panel becomes visible only when Rebuild has found an item.
        FrameSetOpacity(m_frameId, 0);
        const FrameId announce = FrameCreate(m_frameId, 0, ACT_MOTD_CHILD_ANNOUNCE, CtlTextProc,
                                             const_cast<char16_t*>(TextEncodeId(TEXT_ANNOUNCE)), u"Announce");
        FrameSetTextStyle(announce, 8);
        const FrameId view = FrameCreate(m_frameId, 0, ACT_MOTD_CHILD_LIST, UiCtlViewProc, nullptr, u"List");
        (void)view;
        // Without these two registrations the panel would not hear of later changes, and
        // OnFrameNet and OnFontSetChanged would have nothing to react to.
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_EVENT_MESSAGE);
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_FONT_SET_CHANGED);
        FrameApplyForm(m_frameId, u"Motd");
        // Comes after the children are made, because Rebuild looks the view up by its child code.
        Rebuild();
    }

    // Fades the panel out, collects the items, gives the view a list page and fades in again if
    // there is something to show. While the territory is unknown it stops early, leaving the
    // view's page as it was but faded out.
    void Rebuild() {
        FrameFadeOpacity(m_frameId, 1, 0, FADE_SECONDS, 4);
        std::vector<ActMotdItem> items;
        if (!ActMotdCollect(&items))
            return;
        const FrameId view = FrameGetChild(m_frameId, ACT_MOTD_CHILD_LIST);
        CtlViewSetPage(view, 0, CtlFrameListProc, nullptr);
        const FrameId list = CtlViewGetPage(view);
        for (size_t i = 0; i < items.size(); ++i) {
            // Only the first item starts open, so a rebuild forgets which items the user had
            // opened or closed. The structure lives for one pass of the loop, which is enough
            // because the item reads it while it is being made.
            ItemCreate create{&items[i], i == 0};
            CtlFrameListAddItem(list, 0, static_cast<int32_t>(i), ItemProc, &create);
        }
        if (!items.empty())
            FrameFadeOpacity(m_frameId, 0, 1, FADE_SECONDS, 4);
    }

    void OnFrameNet(void* data) override {
        const auto& msg = *static_cast<const FrameEventMessageMsg*>(data);
        // Other messages, and those with a target other than 0, leave the panel as it is.
        if (msg.target == 0 && (msg.msgId == 10 || msg.msgId == 51))
            Rebuild();
    }

    void OnFontSetChanged(void*) override { Rebuild(); }

    void OnGetInsets(void* result) override {
        auto* r = static_cast<FrameRect*>(result);
        *r = FrameRect{16, 16, 16, 16};
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        // Paints for layer bit 0 only; otherwise the backdrop would be added again for other
        // layers.
        if (!(paint.layerMask & 1))
            return;
        const float borders[4] = {32, 32, 32, 32};
        FrameAddContentNineGrid(m_frameId, paint.outer, borders, UiArtName(134712), Coord2f{128, 128}, 7, 0, 0,
                                nullptr);
    }
};

}  // namespace

uint32_t ActMotdViewerMask(int32_t territory, uint32_t language) {
    // The range checks keep the shifts defined: shifting a 32-bit value by 32 or more is not.
    // Language 0 with territory 2 gives 0x1 | 0x40000 = 0x40001.
    uint32_t mask = language < 32 ? 1u << language : 0;
    if (territory >= 0 && territory < 7)
        mask |= 0x10000u << territory;
    return mask;
}

void ActMotdSelect(HandleRec* profile, uint32_t mask, std::vector<ActMotdItem>* items) {
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        if (!StrCmpI(section, u"ChatFilter", 0xFFFFFFFFu))
            continue;
        uint32_t exact, partial;
        // A section without these keys gets empty strings, hence no flags and no restriction. If
        // "exact" fails to parse, partial is never set, but the section is skipped before it is
        // read.
        if (!ParseFlags(ProfileGetString(profile, section, u"exact", u"", 0), &exact) ||
            !ParseFlags(ProfileGetString(profile, section, u"partial", u"", 0), &partial))
            continue;
        // The mask must hold each bit of exact, but only one bit of partial. For mask 0x40001,
        // exact "LocEurope" passes, and so does partial "LangEnglish LangFrench" (0x5), since 0x5
        // & 0x40001 = 0x1. Two languages in exact can never match, as a viewer has one.
        if ((exact & mask) != exact || (partial && !(partial & mask)))
            continue;
        // The strings are copied into the item, so the items stay usable after the profile is
        // closed. TEXT_ID_NONE makes Coded use these literals.
        items->push_back(ActMotdItem{ProfileGetString(profile, section, u"header", u"", 0),
                                     ProfileGetString(profile, section, u"text", u"", 0), TEXT_ID_NONE, TEXT_ID_NONE});
    }
    HandleClose(sections);
}

void ActMotdYearly(uint64_t fileTime, std::vector<ActMotdItem>* items) {
    OsDateRec now{};
    OsTimeToDate(fileTime, &now);
    for (const Yearly& y : kYearly) {
        // Each window is placed in the year of the given time, and both ends are exclusive.
        const uint64_t start = Instant(now.year, y.startMonth, y.startDay, y.startHour);
        const uint64_t end = Instant(now.year + (y.endNextYear ? 1 : 0), y.endMonth, y.endDay, y.endHour);
        if (start < fileTime && fileTime < end)
            items->push_back(TextItem(y.header, y.body));
    }
}

void ActMotdWeekly(uint32_t valueA, uint32_t valueB, std::vector<ActMotdItem>* items) {
    AddWeekly(kWeeklyA, std::size(kWeeklyA), valueA, items);
    AddWeekly(kWeeklyB, std::size(kWeeklyB), valueB, items);
}

bool ActMotdCollect(std::vector<ActMotdItem>* items) {
    // Cleared before the territory check, so the caller gets an empty list on failure too.
    items->clear();
    const int32_t territory = ActLoginGetOps()->authTerritory();
    if (territory == -1)
        return false;
    HProfile profile = ProfileCreate();
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(ACT_MOTD_FILE_ID, path);
    if (ProfileAddFile(profile, path))
        ActMotdSelect(profile, ActMotdViewerMask(territory, TextGetLanguage()), items);
    // Closed whether or not the file could be added. The yearly and weekly notices do not depend
    // on the file and follow in either case.
    HandleClose(profile);
    ActMotdYearly(TimeGetFileTime(), items);
    ActMotdWeekly(ConstWeeklyRotationA(), ConstWeeklyRotationB(), items);
    return true;
}

uintptr_t ActMotdProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CMotd>(hdr, data, result);
}
