/*
 * Keeps a drop list in step with the character client's hero pool and turns a choice in it into a
 * request to that client. The list is rebuilt from scratch on hero broadcasts, with the hero
 * number as item data, so a selection leads straight back to a hero without a table beside the
 * list. Whether the list shows is worked out separately from the party size and the active hero
 * count. A choice changes nothing here directly: the list follows when the resulting broadcasts
 * arrive.
 */
#include "Ui/Game/Party/PtAddHero.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRequest.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlMargins.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmAgentNameLabel.h"
#include "Ui/Game/Party/PtUtil.h"

namespace {

constexpr uint32_t LIST_STYLES = 0x2300;
constexpr float LIST_MAX_HEIGHT = 150;
constexpr uint32_t TEXT_FIRST = 50539;
constexpr uint32_t TEXT_ENTRY = 1222;
constexpr uint32_t PROFESSION_FIRST = 1;
constexpr uint32_t PROFESSION_LAST = 10;
constexpr float INDENT = 20;
constexpr uint32_t PLACE_LIST = 96;
constexpr uint32_t MEASURE_LIST = 304;
// The pool record's words: primary and secondary profession.
constexpr uint32_t VALUE_PRIMARY = 0;
constexpr uint32_t VALUE_SECONDARY = 1;
// Word 3 of the hero table's record: the name text.
constexpr uint32_t HERO_WORD_NAME = 3;

class CPtHeroAdd : public CUiCtlMarginsInstance {
public:
    FrameId List() const { return FrameGetChild(m_frameId, PT_ADD_HERO_CHILD_LIST); }

    void OnCreate(void*) override {
        const FrameId list = FrameCreate(m_frameId, LIST_STYLES, PT_ADD_HERO_CHILD_LIST, UiCtlDropListProc, nullptr,
                                         nullptr);
        float maxHeight = LIST_MAX_HEIGHT;
        FrameSendMsg(list, CTL_DROPLIST_MSG_SET_MAX_HEIGHT, &maxHeight, nullptr);
        Fill();
        UpdateVisibility();
        for (uint32_t msgId : std::initializer_list<uint32_t>{UI_MSG_HERO_ACTIVATED, UI_MSG_HERO_DATA_ADD, UI_MSG_HERO_DEACTIVATED,
                               UI_MSG_HERO_DISABLED, UI_MSG_HERO_ENABLED})
            FrameRegisterBroadcast(m_frameId, msgId);
        PtUtilRegisterPartyMessages(m_frameId);
    }

    // Builds "professions with level, then name" as one coded text. The name is passed as a
    // literal or a coded parameter depending on where it comes from, and the two kinds must not be
    // swapped.
    static std::u16string EntryText(const CharHeroData& hero) {
        const std::u16string professions =
            GmFormatProfessions(hero.value[VALUE_PRIMARY], hero.value[VALUE_SECONDARY], static_cast<int32_t>(hero.level));
        // The hero's own name is literal text; a table hero's is coded.
        if (hero.ownerSlot && hero.ownerName[0])
            return TextEncode(TEXT_ENTRY, TEXT_PARAM_CODED1, professions.c_str(), TEXT_PARAM_LIT2, hero.ownerName,
                              TEXT_PARAM_END);
        // A hero without a table record still gets an entry, with TEXT_ID_NONE as its name.
        const ConstHeroRec* record = ConstHeroGetClientData(hero.hero);
        const std::u16string name = TextEncodeId(record ? record->word[HERO_WORD_NAME] : TEXT_ID_NONE);
        return TextEncode(TEXT_ENTRY, TEXT_PARAM_CODED1, professions.c_str(), TEXT_PARAM_CODED2, name.c_str(),
                          TEXT_PARAM_END);
    }

    // Empties and refills the list, leaving the first entry selected. That entry carries item data
    // 0, which OnChildNotify takes as no hero.
    void Fill() {
        const FrameId list = List();
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        CtlDropListAddItem(list, TextEncodeId(TEXT_FIRST), 0);
        FrameSendMsg(list, CTL_DROPLIST_MSG_SET_SELECTION, PtWord(0), nullptr);
        for (uint32_t profession = PROFESSION_FIRST; profession <= PROFESSION_LAST; ++profession) {
            // The iterator restarts for each profession, so the pool is walked ten times; this
            // gives the grouping without a sort. A hero whose primary profession is outside 1 to
            // 10 gets no entry.
            uint32_t iterator = 0;
            while (const CharHeroData* hero = CharCliHeroEnumPool(&iterator)) {
                if (hero->agent || hero->value[VALUE_PRIMARY] != profession)
                    continue;
                const std::u16string text = EntryText(*hero);
                // Disabled heroes stay in the list as disabled items, still carrying their number.
                if (CharCliHeroIsDisabled(hero->hero))
                    CtlDropListAddDisabledItem(list, text.c_str(), hero->hero);
                else
                    CtlDropListAddItem(list, text.c_str(), hero->hero);
            }
        }
    }

    void UpdateVisibility() {
        const uint32_t limit = PT_ADD_HERO_MAX_ACTIVE;
        // Both comparisons are strict: with 6 active heroes and room in the party the list shows,
        // with 7 it is hidden.
        const bool show = PtUtilGetMemberCount(0) < PtUtilGetMaxPartySize() && CharCliHeroGetActiveCount() < limit;
        // The layout is invalidated just on a real change, as party messages may call this without
        // one.
        if (FrameIsShown(List()) != show) {
            FrameShow(List(), show);
            FrameInvalidateLayout(m_frameId);
        }
    }

    void OnUiMessage(uint32_t msgId, const void* data) {
        switch (msgId) {
            case UI_MSG_HERO_ACTIVATED:
            case UI_MSG_HERO_DATA_ADD:
            case UI_MSG_HERO_DEACTIVATED:
                Fill();
                UpdateVisibility();
                break;
            case UI_MSG_HERO_DISABLED:
            // Enabling or disabling a hero changes how its entry looks but neither count, so
            // visibility is left alone.
            case UI_MSG_HERO_ENABLED: Fill(); break;
            default:
                // The first word of the data must be 0, the value UpdateVisibility also passes for
                // its member count. A message without data is ignored.
                if (PtUtilIsPartyMessage(msgId) && data && *static_cast<const uint32_t*>(data) == 0)
                    UpdateVisibility();
                break;
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode != PT_ADD_HERO_CHILD_LIST || n.notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
            return;
        const uint32_t index = PtWordOf(n.data);
        // Keeps an index beyond the items, such as one for no selection, from reaching the item
        // lookup.
        if (index >= CtlDropListGetCount(List()))
            return;
        if (const auto hero = static_cast<uint32_t>(CtlDropListGetItemData(List(), index)))
            CharCliHeroAdd(hero);
    }

    // Serves layout and measuring: with "occupied" the indent is added to the space used, without
    // it the margins just shrink. Both paths must apply the same indent, or the list would not fit
    // its measured size.
    void Place(FrameRect* m, Coord2f* occupied) override {
        if (occupied)
            FrameMarginsReserve(INDENT, FRAME_MARGINS_LEFT, m, occupied);
        else
            FrameMarginsShrink(INDENT, FRAME_MARGINS_LEFT, m);
        UiCtlMarginsPut(List(), occupied ? MEASURE_LIST : PLACE_LIST, m, occupied);
    }
};

}  // namespace

uintptr_t PtHeroAddProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Broadcasts reach the instance once its pointer is stored, and then still go on to the
    // template below.
    if (hdr->msgId >= FRAME_UI_MSG && hdr->param && *hdr->param)
        UiCtlInstanceGet<CPtHeroAdd>(hdr)->OnUiMessage(hdr->msgId, data);
    return UiCtlInstanceProc<CPtHeroAdd>(hdr, data, result);
}
