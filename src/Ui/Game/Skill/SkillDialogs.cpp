#include "Ui/Game/Skill/SkillDialogs.h"

#include <algorithm>
#include <initializer_list>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/AcctCliUnlock.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSkill.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/Controls/GmCtlLocation.h"
#include "Ui/Game/Controls/GmCtlSkCard.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkList.h"
#include "Ui/Game/GmSkHelpers.h"
#include "Ui/Game/GmTipSkill.h"

namespace {

constexpr uint32_t TEXT_CAPTURE_PROMPT = 861, TEXT_CAPTURE_OK = 863, TEXT_CAPTURE_CANCEL = 864,
                   TEXT_CAPTURE_NEW = 865, TEXT_CAPTURE_ALL_OWNED = 866, TEXT_CAPTURE_NONE = 867,
                   TEXT_CAPTURE_TITLE_PAIR = 868, TEXT_CAPTURE_TITLE = 869;
constexpr uint32_t TEXT_PLACE_TITLE = 870, TEXT_PLACE_LEARNED_NEW = 871, TEXT_PLACE_LEARNED = 56176,
                   TEXT_PLACE_NO_ROOM_NEW = 872, TEXT_PLACE_NO_ROOM = 56177, TEXT_PLACE_LATER = 873,
                   TEXT_PLACE_EQUIP_NEW = 874, TEXT_PLACE_EQUIP = 56175, TEXT_PLACE_CANCEL_NEW = 875, TEXT_CANCEL = 24;
constexpr uint32_t TEXT_TOME_OK = 58763, TEXT_TOME_TEXT = 58764, TEXT_TOME_ELITE = 58898, TEXT_TOME_PLAIN = 58899;
constexpr uint32_t CAPTURE_BUTTON_STYLES = 0x440000, TOME_BUTTON_STYLES = 0x40100, TOME_TEXT_STYLES = 0x100;
constexpr uint32_t BOSS_ITEM_STYLES = 0x80000;
constexpr uint32_t PLACE_EQUIP_STYLES = 0x44000 | FRAME_STYLE_DISABLED, PLACE_CANCEL_STYLES = 0x40000;
constexpr uint32_t TEXT_STYLE_TITLE = 8;
constexpr uint32_t PLAYER_WORD_PRIMARY = 5, PLAYER_WORD_SECONDARY = 6;
constexpr uint32_t SKILL_LIST_FILTER_TOME = static_cast<uint32_t>(-3);
constexpr uint32_t SKILL_LIST_VIEW_TOME = 2;
constexpr uint32_t OWNED_BIT_CAPTURE = 1, OWNED_BIT_TOME = 2;
constexpr uint32_t SKILL_IMAGE_MSG_SELECTED = GM_CTL_SKILL_IMAGE_MSG_SHOW_MARK_B;
constexpr uint32_t NO_HOT_KEY = static_cast<uint32_t>(-1);

template <typename T>
const T* CreateParam(void* data) {
    return data ? static_cast<const T*>(*static_cast<void* const*>(data)) : nullptr;
}

FrameId Button(FrameId parent, uint32_t styles, int32_t code, uint32_t text, const char16_t* name = nullptr) {
    return FrameCreate(parent, styles, code, UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(text)), name);
}
FrameId MarkupText(FrameId parent, uint32_t styles, int32_t code, const char16_t* coded) {
    const FrameId text = FrameCreate(parent, styles, code, CtlTextMlProc, nullptr, nullptr);
    if (coded)
        CtlTextMlSetCodedText(text, coded);
    return text;
}
GmCtlSkListEntryData Selection(FrameId list) {
    GmCtlSkListEntryData selected{};
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_SELECTION, nullptr, &selected);
    return selected;
}
uint32_t OwnedFlags(uint32_t skill) {
    return ChCliSkillGetOwnedCopies(skill) ? SK_DIALOG_FLAGS_OWNED : 0;
}
void AddEntry(FrameId list, uint32_t skill, uint32_t flags) {
    const GmCtlSkListEntryData entry{skill, flags};
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_ADD_ENTRY, const_cast<GmCtlSkListEntryData*>(&entry), nullptr);
}
uint32_t ProfessionName(uint32_t profession) {
    return profession && profession < CHAR_PROFESSIONS ? ConstCharGetProfessionName(profession) : 3;
}

// Buttons against the right edge at the bottom, at least minWidth wide; the rest above them.
void PlaceButtons(FrameId self, int32_t first, int32_t second, float minWidth, FrameRect* m) {
    const FrameRect whole = *m;
    float taller = 0;
    for (int32_t code : std::initializer_list<int32_t>{first, second}) {
        FrameMarginsParams width{FrameMarginsParams::INPUT_MIN_WIDTH, minWidth, 0, 0, 0, 0, 0};
        FramePlaceInMargins(FrameGetChild(self, code), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_WIDTH,
                            m, &width);
        taller = std::max(taller, width.resultHeight);
    }
    *m = whole;
    FrameMarginsShrink(std::max(0.0f, taller), FRAME_MARGINS_BOTTOM, m);
}

// ---- Capture ------------------------------------------------------------------------------

void CaptureOkState(FrameId self) {
    const GmCtlSkListEntryData selected = Selection(FrameGetChild(self, SK_CAPTURE_CHILD_LIST));
    FrameEnable(FrameGetChild(self, SK_CAPTURE_CHILD_OK), selected.skillId && !(selected.flags & OWNED_BIT_CAPTURE));
}

void CaptureCreate(const FrameMsgHdr* hdr, void* data) {
    const auto* offer = CreateParam<CharUiListsView>(data);
    ASSERTMSG(offer, "msg.createParam");
    ASSERTMSG(offer->count1, "createParam.bossCount");
    const FrameId self = hdr->frameId;
    *hdr->param = FrameWord(self);
    Button(self, CAPTURE_BUTTON_STYLES, SK_CAPTURE_CHILD_OK, TEXT_CAPTURE_OK);
    Button(self, CAPTURE_BUTTON_STYLES, SK_CAPTURE_CHILD_CANCEL, TEXT_CAPTURE_CANCEL);
    const FrameId bosses = FrameCreate(self, 0, SK_CAPTURE_CHILD_BOSSES, CtlFrameListProc, nullptr, nullptr);
    for (uint32_t i = 0; i < offer->count1; ++i) {
        CtlFrameListAddMsg add{BOSS_ITEM_STYLES, static_cast<int32_t>(i), CtlTextMlProc, nullptr};
        FrameId item = 0;
        FrameSendMsg(bosses, CTL_FRAMELIST_MSG_ADD_ITEM, &add, &item);
        const char16_t* name = CharCliAgentGetName(offer->list1[i]);
        CtlTextMlSetCodedText(item, name ? name : TextEncodeId(3));
    }
    const FrameId list = FrameCreate(self, 0, SK_CAPTURE_CHILD_LIST, GmCtlSkListProc, nullptr, nullptr);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_FLAGS, nullptr, nullptr);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_USER, FrameWord(CharCliAgentGetControlled()), nullptr);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, nullptr, nullptr);
    const FrameId prompt = MarkupText(self, 0, SK_CAPTURE_CHILD_PROMPT, TextEncodeId(TEXT_CAPTURE_PROMPT));
    FrameSetTextStyle(prompt, TEXT_STYLE_TITLE);
    const FrameId status = MarkupText(self, 0, SK_CAPTURE_CHILD_STATUS, nullptr);
    const uint32_t* player = CharCliPlayerGetData(MissionCliGetPlayerId());
    const uint32_t primary = player ? player[PLAYER_WORD_PRIMARY] : 0, secondary = player ? player[PLAYER_WORD_SECONDARY] : 0;
    const char16_t* title =
        secondary && secondary < CHAR_PROFESSIONS
            ? TextEncode(TEXT_CAPTURE_TITLE_PAIR, TEXT_PARAM_CODED1, TextEncodeId(ProfessionName(primary)),
                         TEXT_PARAM_CODED2, TextEncodeId(ProfessionName(secondary)), TEXT_PARAM_END)
            : TextEncode(TEXT_CAPTURE_TITLE, TEXT_PARAM_CODED1, TextEncodeId(ProfessionName(primary)), TEXT_PARAM_END);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_LABEL, const_cast<char16_t*>(title), nullptr);
    uint32_t fresh = 0;
    for (uint32_t i = 0; i < offer->count0; ++i) {
        const uint32_t skill = offer->list0[i];
        if (!skill || skill >= GM_SKILL_NONE)
            continue;
        const uint32_t flags = OwnedFlags(skill);
        fresh += flags ? 0 : 1;
        AddEntry(list, skill, flags);
    }
    CtlTextMlSetCodedText(status, TextEncodeId(fresh                ? TEXT_CAPTURE_NEW
                                               : offer->count0 != 0 ? TEXT_CAPTURE_ALL_OWNED
                                                                    : TEXT_CAPTURE_NONE));
    CaptureOkState(self);
    FrameRegisterBroadcast(self, UI_MSG_SKILL_GAINED);
    FrameRegisterBroadcast(self, UI_MSG_CHAR_NOTICE_53);
}

void CaptureLayout(FrameId self, float w, float h) {
    if (w == 0 || h == 0)
        return;
    FrameRect m{0, 0, w, h};
    const float c = FrameGetFontHeight(self);
    PlaceButtons(self, SK_CAPTURE_CHILD_CANCEL, SK_CAPTURE_CHILD_OK, 120, &m);
    constexpr uint32_t LINE = FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_HEIGHT;
    FramePlaceInMargins(FrameGetChild(self, SK_CAPTURE_CHILD_STATUS), LINE, &m, nullptr);
    FrameMarginsShrink(c, FRAME_MARGINS_TOP, &m);
    FramePlaceInMargins(FrameGetChild(self, SK_CAPTURE_CHILD_PROMPT), LINE, &m, nullptr);
    FrameRect indented = m;
    indented.x0 += 20;
    FrameMarginsParams bosses{};
    FramePlaceInMargins(FrameGetChild(self, SK_CAPTURE_CHILD_BOSSES), FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP, &indented,
                        &bosses);
    FrameMarginsShrink(bosses.resultHeight + c, FRAME_MARGINS_TOP, &m);
    FramePlaceInMargins(FrameGetChild(self, SK_CAPTURE_CHILD_LIST), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT,
                        &m, nullptr);
}

// ---- Placement ------------------------------------------------------------------------------

struct Place {
    FrameId frameId;
    uint32_t selected;  // the hot key, NO_HOT_KEY for none
    uint32_t skill;
};

void PlaceIconsRefresh(FrameId self) {
    const uint32_t own = CharCliAgentGetControlled();
    for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
        uint32_t skill = 0, copy = 0;
        ChCliSkillGetHotKey(own, k, &skill, &copy);
        FrameSendMsg(FrameGetChild(self, SK_PLACE_CHILD_ICON_FIRST + static_cast<int32_t>(k)),
                     GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, FrameWord(skill < GM_SKILL_NONE ? skill : 0), nullptr);
    }
}

void PlaceCreate(const FrameMsgHdr* hdr, void* data) {
    const auto* offer = CreateParam<uint32_t>(data);
    ASSERTMSG(offer, "data.createParam");
    const FrameId self = hdr->frameId;
    auto* p = new Place{self, NO_HOT_KEY, offer[0] < GM_SKILL_NONE ? offer[0] : 0};
    *hdr->param = p;
    const bool notOwned = offer[2] != 0;
    FrameAddClass(self, CtlDefDlgProc, 0);
    const uint32_t own = CharCliAgentGetControlled();
    const FrameId title = FrameCreate(self, 0, SK_PLACE_CHILD_TITLE, CtlTextProc, nullptr, u"TxtTitle");
    FrameSetTextStyle(title, TEXT_STYLE_TITLE);
    CtlTextSetCodedText(title, TextEncodeId(TEXT_PLACE_TITLE));
    CtlTextSetCodedText(FrameCreate(self, 0, SK_PLACE_CHILD_LEARNED, CtlTextProc, nullptr, u"TxtLearned"),
                        TextEncodeId(notOwned ? TEXT_PLACE_LEARNED_NEW : TEXT_PLACE_LEARNED));
    const FrameId card = FrameCreate(self, 0, SK_PLACE_CHILD_CARD, GmCtlSkCardProc, nullptr, u"SkillInfo");
    FrameAddClass(card, UiCtlPanelProc, 2);
    FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_USER, FrameWord(own), nullptr);
    FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, FrameWord(p->skill), nullptr);
    CtlTextSetCodedText(FrameCreate(self, 0, SK_PLACE_CHILD_NO_ROOM, CtlTextProc, nullptr, u"TxtNoRoom"),
                        TextEncodeId(notOwned ? TEXT_PLACE_NO_ROOM_NEW : TEXT_PLACE_NO_ROOM));
    for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
        char16_t name[16] = u"SkillIcon";
        name[9] = static_cast<char16_t>(u'1' + k);
        const FrameId icon =
            FrameCreate(self, 0, SK_PLACE_CHILD_ICON_FIRST + static_cast<int32_t>(k), GmSkPlaceIconProc, nullptr, name);
        FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, FrameWord(own), nullptr);
    }
    const FrameId newSkill =
        FrameCreate(self, FRAME_STYLE_HIDDEN, SK_PLACE_CHILD_NEW_SKILL, GmCtlSkImageProc, nullptr, nullptr);
    FrameSendMsg(newSkill, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, FrameWord(p->skill), nullptr);
    if (notOwned)
        CtlTextSetCodedText(FrameCreate(self, 0, SK_PLACE_CHILD_LATER, CtlTextProc, nullptr, u"TxtLater"),
                            TextEncodeId(TEXT_PLACE_LATER));
    Button(self, PLACE_EQUIP_STYLES, SK_PLACE_CHILD_EQUIP, notOwned ? TEXT_PLACE_EQUIP_NEW : TEXT_PLACE_EQUIP,
           u"BtnEquip");
    Button(self, PLACE_CANCEL_STYLES, SK_PLACE_CHILD_CANCEL, notOwned ? TEXT_PLACE_CANCEL_NEW : TEXT_CANCEL,
           u"BtnCancel");
    const FrameId border = FrameCreate(self, 0, SK_PLACE_CHILD_BORDER, UiCtlPanelProc, nullptr, u"IconBorder");
    FrameSetMouseFlags(border, 0, 0xffffffff);
    FrameApplyForm(self, notOwned ? u"GmSkillPlace-NotOwned" : u"GmSkillPlace");
    PlaceIconsRefresh(self);
    FrameRegisterBroadcast(self, UI_MSG_SKILLBAR_CHANGED);
}

void PlaceIconDown(Place* p, FrameId icon) {
    const uint32_t hotKey = static_cast<uint32_t>(FrameGetChildCode(icon) - SK_PLACE_CHILD_ICON_FIRST);
    if (hotKey == p->selected)
        return;
    FrameSendMsg(icon, SKILL_IMAGE_MSG_SELECTED, FrameWord(1), nullptr);
    const FrameId newSkill = FrameGetChild(p->frameId, SK_PLACE_CHILD_NEW_SKILL);
    ASSERTMSG(newSkill, "unequipId");
    Coord2f offset{}, size{};
    FrameGetPlacement(icon, &offset, &size, nullptr, nullptr);
    FrameSetRect(newSkill, Coord2f{offset.x, offset.y + size.y + 2}, size);
    FrameShow(newSkill, 1);
    if (p->selected != NO_HOT_KEY)
        FrameSendMsg(FrameGetChild(p->frameId, SK_PLACE_CHILD_ICON_FIRST + static_cast<int32_t>(p->selected)),
                     SKILL_IMAGE_MSG_SELECTED, FrameWord(0), nullptr);
    FrameEnable(FrameGetChild(p->frameId, SK_PLACE_CHILD_EQUIP), 1);
    p->selected = hotKey;
}

// ---- Tome ------------------------------------------------------------------------------------

struct Tome {
    FrameId frameId;
    uint32_t item, profession, elite;
};

void TomeOkState(FrameId self) {
    const GmCtlSkListEntryData selected = Selection(FrameGetChild(self, SK_TOME_CHILD_LIST));
    FrameEnable(FrameGetChild(self, SK_TOME_CHILD_OK), selected.skillId && !(selected.flags & OWNED_BIT_TOME));
}

void TomeFill(const Tome* t) {
    const FrameId list = FrameGetChild(t->frameId, SK_TOME_CHILD_LIST);
    const GmCtlSkListEntryData saved = Selection(list);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
    const CBitArray* unlocked = AccountCliUnlockGetSkillBits();
    ASSERTMSG(unlocked, "unlockedSkills");
    for (uint32_t skill = 1; skill < GM_SKILL_NONE; ++skill) {
        if (!BitArrayTest(unlocked, skill) || GmSkGetProfession(skill) != t->profession)
            continue;
        if (((GmSkGetFlags(skill) & SKILLFLAG_ELITE) != 0) != (t->elite != 0))
            continue;
        AddEntry(list, skill, OwnedFlags(skill));
    }
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SELECT_SKILL, FrameWord(saved.skillId), nullptr);
}

void TomeCreate(const FrameMsgHdr* hdr, void* data) {
    const auto* record = CreateParam<UiMsgItemWords>(data);
    ASSERTMSG(record, "msg.createParam");
    ASSERTMSG(record->word[0], "m_tomeItemId");
    ASSERTMSG(record->word[1] < CHAR_PROFESSIONS, "m_tomeProfession < CHAR_PROFESSIONS");
    const FrameId self = hdr->frameId;
    auto* t = new Tome{self, record->word[0], record->word[1], record->word[2]};
    *hdr->param = t;
    Button(self, TOME_BUTTON_STYLES, SK_TOME_CHILD_OK, TEXT_TOME_OK);
    Button(self, TOME_BUTTON_STYLES, SK_TOME_CHILD_CANCEL, TEXT_CANCEL);
    const FrameId list = FrameCreate(self, 0, SK_TOME_CHILD_LIST, GmCtlSkListProc, nullptr, nullptr);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_FLAGS, FrameWord(SKILL_LIST_FILTER_TOME), nullptr);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_USER, FrameWord(CharCliAgentGetControlled()), nullptr);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, FrameWord(SKILL_LIST_VIEW_TOME), nullptr);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_LABEL,
                 const_cast<char16_t*>(TextEncode(t->elite ? TEXT_TOME_ELITE : TEXT_TOME_PLAIN, TEXT_PARAM_CODED1,
                                                  TextEncodeId(ProfessionName(t->profession)), TEXT_PARAM_END)),
                 nullptr);
    MarkupText(self, TOME_TEXT_STYLES, SK_TOME_CHILD_TEXT, TextEncodeId(TEXT_TOME_TEXT));
    TomeOkState(self);
    TomeFill(t);
    for (uint32_t msg : std::initializer_list<uint32_t>{UI_MSG_PROFESSIONS_CHANGED, UI_MSG_SKILL_GAINED, UI_MSG_SKILL_COPY_LOST, UI_MSG_SKILLS_REPLACED,
                         UI_MSG_ACCOUNT_SKILL_UNLOCKED, UI_MSG_ACCOUNT_SKILL_UNLOCKS_REPLACED,
                         UI_MSG_INVENTORY_ITEM_REMOVED})
        FrameRegisterBroadcast(self, msg);
}

void TomeLayout(FrameId self, float w, float h) {
    FrameRect m{0, 0, w, h};
    const float c = FrameGetFontHeight(self);
    PlaceButtons(self, SK_TOME_CHILD_CANCEL, SK_TOME_CHILD_OK, 100, &m);
    FramePlaceInMargins(FrameGetChild(self, SK_TOME_CHILD_TEXT),
                        FRAME_MARGINS_TOP | FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_CONSUME_HEIGHT, &m, nullptr);
    FrameMarginsShrink(c / 2, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM, &m);
    FramePlaceInMargins(FrameGetChild(self, SK_TOME_CHILD_LIST), FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &m,
                        nullptr);
}

const FrameNotifyMsg& Notify(void* data) {
    return *static_cast<const FrameNotifyMsg*>(data);
}

}  // namespace

bool SkillCaptureOfferIsValid(const void* offer) {
    const auto* o = static_cast<const CharUiListsView*>(offer);
    if (o && o->count1)
        return true;
    LogMsgAnsi(2, "SkillCapture: createParam.bossCount");
    return false;
}

bool SkillTomeRecordIsValid(const void* record) {
    const auto* r = static_cast<const UiMsgItemWords*>(record);
    if (r && r->word[0] && r->word[1] < CHAR_PROFESSIONS)
        return true;
    LogMsgAnsi(2, "SkillTome: tome item %u, profession %u refused", r ? r->word[0] : 0, r ? r->word[1] : 0);
    return false;
}

uintptr_t SkillCaptureProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            CaptureCreate(hdr, data);
            break;
        case FRAME_MSG_DESTROY: *hdr->param = nullptr; break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const FrameNotifyMsg& n = Notify(data);
            if (n.childCode == SK_CAPTURE_CHILD_OK && n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                const GmCtlSkListEntryData selected = Selection(FrameGetChild(self, SK_CAPTURE_CHILD_LIST));
                ASSERTMSG(selected.skillId, "selection.skillId");
                CharCliSkillCapture(selected.skillId);
                FrameDestroy(self);
                return 0;
            }
            if (n.childCode == SK_CAPTURE_CHILD_CANCEL && n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                CharCliSkillCaptureCancel();
                FrameDestroy(self);
                return 0;
            }
            if (n.childCode == SK_CAPTURE_CHILD_LIST && n.notifyId == GM_CTL_SKILL_LIST_NOTIFY_SELECTION)
                CaptureOkState(self);
            break;
        }
        case FRAME_MSG_CLOSE: CharCliSkillCaptureCancel(); break;
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            CaptureLayout(self, msg.width, msg.height);
            return 0;
        }
        case UI_MSG_SKILL_GAINED: {
            const uint32_t skill = static_cast<const CharUiSkillGained*>(data)->skill;
            const FrameId list = FrameGetChild(self, SK_CAPTURE_CHILD_LIST);
            uint32_t listed = 0;
            FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_COUNT_COPIES, FrameWord(skill), &listed);
            if (listed) {
                const GmCtlSkListEntryData selected = Selection(list);
                FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_REMOVE_ENTRY, FrameWord(skill), nullptr);
                AddEntry(list, skill, SK_DIALOG_FLAGS_OWNED);
                FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SELECT_SKILL, FrameWord(selected.skillId), nullptr);
            }
            CaptureOkState(self);
            return 0;
        }
        case UI_MSG_CHAR_NOTICE_53: FrameDestroy(self); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t SkillPlaceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* p = static_cast<Place*>(*hdr->param);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!p, "!*hdr.param");
            PlaceCreate(hdr, data);
            break;
        case FRAME_MSG_DESTROY:
            delete p;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            ASSERTMSG(p, "ptr");
            const FrameNotifyMsg& n = Notify(data);
            if (n.childCode >= SK_PLACE_CHILD_ICON_FIRST &&
                n.childCode < SK_PLACE_CHILD_ICON_FIRST + static_cast<int32_t>(CHAR_SKILL_HOTKEYS) &&
                n.notifyId == FRAME_NOTIFY_MOUSE_DOWN) {
                PlaceIconDown(p, n.frameId);
            } else if (n.childCode == SK_PLACE_CHILD_EQUIP && n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                if (p->selected != NO_HOT_KEY) {
                    CharCliSkillUnequip(p->selected);
                    FrameDestroy(self);
                }
                return 0;
            } else if (n.childCode == SK_PLACE_CHILD_CANCEL && n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                FrameClose(self);
                return 0;
            }
            break;
        }
        case FRAME_MSG_CLOSE: CharCliSkillUnequip(NO_HOT_KEY); break;
        case UI_MSG_SKILLBAR_CHANGED:
            if (data && static_cast<const CharUiSkillAgent*>(data)->agent == CharCliAgentGetControlled())
                PlaceIconsRefresh(self);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmSkPlaceIconProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto& create = *static_cast<FrameClassCreateMsg*>(data);
            *create.baseProc = GmCtlSkImageProc;
            return 0;
        }
        case FRAME_MSG_CREATE:
            FrameSetTipPlacement(hdr->frameId, 12, 3, Coord2f{-4, -4});
            break;
        case FRAME_MSG_MOUSE_HOVER:
            FrameSetDepth(hdr->frameId, data ? 1 : 0);
            FrameInvalidate(hdr->frameId);
            break;
        case GM_CTL_SKILL_IMAGE_MSG_SET_SKILL: {
            const uint32_t skill = FrameWordOf(data);
            if (skill) {
                TipSkillMsgCreate tip{skill, 0, TIP_SKILL_POWER_AGENT, CharCliAgentGetControlled(), 0};
                FrameSetTip(hdr->frameId, 0, GmTipSkillProc, &tip, sizeof tip);
            } else {
                FrameClearTip(hdr->frameId);
            }
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t SkillTomeProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* t = static_cast<Tome*>(*hdr->param);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!t, "!*hdr.param");
            TomeCreate(hdr, data);
            break;
        case FRAME_MSG_DESTROY:
            delete t;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            ASSERTMSG(t, "ptr");
            const FrameNotifyMsg& n = Notify(data);
            if (n.childCode == SK_TOME_CHILD_OK && n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                const GmCtlSkListEntryData selected = Selection(FrameGetChild(self, SK_TOME_CHILD_LIST));
                ASSERTMSG(selected.skillId, "selection.skillId");
                // The item left the bags since the dialog opened: nothing to read.
                if (ItemCliValidate(t->item))
                    ItemCliUseTome(t->item, selected.skillId);
                FrameDestroy(self);
                return 0;
            }
            if (n.childCode == SK_TOME_CHILD_CANCEL && n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                FrameDestroy(self);
                return 0;
            }
            if (n.childCode == SK_TOME_CHILD_LIST && n.notifyId == GM_CTL_SKILL_LIST_NOTIFY_SELECTION)
                TomeOkState(self);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            TomeLayout(self, msg.width, msg.height);
            return 0;
        }
        case UI_MSG_PROFESSIONS_CHANGED: {
            const auto& pr = *static_cast<const CharUiProfessions*>(data);
            if (t && pr.agent == CharCliAgentGetControlled() && t->profession != pr.primary &&
                t->profession != pr.secondary)
                FrameDestroy(self);
            return 0;
        }
        case UI_MSG_SKILL_GAINED:
        case UI_MSG_SKILL_COPY_LOST:
        case UI_MSG_SKILLS_REPLACED:
        case UI_MSG_ACCOUNT_SKILL_UNLOCKED:
        case UI_MSG_ACCOUNT_SKILL_UNLOCKS_REPLACED:
            if (t)
                TomeFill(t);
            return 0;
        case UI_MSG_INVENTORY_ITEM_REMOVED:
            if (t && data && static_cast<const UiMsgInventory*>(data)->word[0] == t->item)
                FrameDestroy(self);
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
