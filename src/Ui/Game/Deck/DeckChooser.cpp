// The deck builder's skill chooser and its description panel: see DeckBuilder.h.
#include "Ui/Game/Deck/DeckBuilder.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrWord.h"
#include "Ui/Game/Controls/GmCtlLocation.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/AcctCliUnlock.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSkill.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Controls/UiCtlTextShy.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkList.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmSkBar.h"
#include "Ui/Game/GmSkHelpers.h"

namespace {

// A private control message past the public ones: the chooser's record.
constexpr uint32_t MSG_GET_RECORD = 127;
constexpr uint32_t CHILD_STYLES = 0x100;
constexpr uint32_t NOTICE_STYLES = 0x24100;
constexpr uint32_t TEXT_NONE = 3, TEXT_LIST_TITLE = 44160, TEXT_EMPTY_LIST = 43670, TEXT_BAR_NOTICE = 43669,
                   TEXT_BAR_NOTICE_REDUCED = 78941, TEXT_SEALED_DECK = 82871, TEXT_DESCRIPTION = 58889,
                   TEXT_NO_SKILL = 58888, TEXT_NO_SKILL_REDUCED = 78940, TEXT_LITERAL = 8;
constexpr uint32_t SEALED_DEAL_COUNT = 20;
constexpr uint32_t MAP_FLAG_LINKED_SKILLS = 0x40000, MAP_KIND_LINKED_SKILLS = 4;
// The unfiltered word is honoured for decks of up to 1000 entries. From 1001 on, the profession
// filter applies regardless.
constexpr uint32_t SEALED_UNFILTERED_MAX = 1001;
constexpr uint32_t SKILL_LIST_VIEW_CHOOSER = 1;
// The anchor value in a description text that switches the chooser to list mode when clicked.
constexpr uint32_t ANCHOR_SHOW_LIST = 1;

// Kept in the frame's param word from create to destroy. The filter starts zeroed, and a seed of 0
// means that the character's own skills are listed instead of a sealed deck.
struct Chooser {
    FrameId frameId;
    uint32_t agent;
    DeckFilter filter;
};
// The description panel's own record. Agent 0 shows eight empty rows.
struct Description {
    FrameId frameId;
    uint32_t agent;
};

bool InOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}
// Agent 0 is ruled out first. Otherwise it would count as the player's own whenever no character
// is controlled and the client reports 0.
bool IsOwn(uint32_t agent) {
    return agent && agent == CharCliAgentGetControlled();
}
bool IsHero(uint32_t agent) {
    return agent && CharCliHeroFindAgent(agent);
}

// Fetches the record from outside the procedure. The class is checked first because message 127 is
// private, and another class could give the number a different meaning or leave the result
// unwritten.
Chooser* ChooserOf(FrameId frame) {
    if (!frame || !FrameHasClass(frame, GmDeckBuilderChooserProc))
        return nullptr;
    Chooser* c = nullptr;
    FrameSendMsg(frame, MSG_GET_RECORD, nullptr, &c);
    return c;
}

FrameId List(const Chooser* c) {
    return FrameGetChild(c->frameId, DECK_CHOOSER_CHILD_LIST);
}

// Derives what is visible from the list mode flag and from which notices exist, so it can be run
// again after either changes.
void Visibility(Chooser* c) {
    const bool listMode = PrefGetFlag(PREF_FLAG_DECK_BUILDER_SKILL_LIST) != 0;
    const FrameId self = c->frameId;
    const FrameId empty = FrameGetChild(self, DECK_CHOOSER_CHILD_EMPTY);
    FrameShow(FrameGetChild(self, DECK_CHOOSER_CHILD_VIEW), !listMode);
    FrameShow(FrameGetChild(self, DECK_CHOOSER_CHILD_BAR), listMode);
    if (empty)
        FrameShow(empty, listMode);
    if (const FrameId notice = FrameGetChild(self, DECK_CHOOSER_CHILD_NOTICE))
        FrameShow(notice, listMode);
    // The empty notice stands in for the list: while it exists the list stays hidden, even in list
    // mode.
    FrameShow(List(c), listMode && !empty);
    FrameShow(FrameGetChild(self, DECK_CHOOSER_CHILD_TOGGLE), 1);
}

// Creates or destroys the notice so that it exists exactly while the list reports itself empty.
// Run it after entries are added, removed or refilled.
void RenewEmptyNotice(Chooser* c) {
    // Starts at 1, so a list that gives no answer counts as empty.
    uint32_t empty = 1;
    FrameSendMsg(List(c), GM_CTL_SKILL_LIST_MSG_IS_EMPTY, nullptr, &empty);
    const FrameId notice = FrameGetChild(c->frameId, DECK_CHOOSER_CHILD_EMPTY);
    bool changed = false;
    if (empty && !notice) {
        const FrameId text =
            FrameCreate(c->frameId, NOTICE_STYLES, DECK_CHOOSER_CHILD_EMPTY, CtlTextProc, nullptr, nullptr);
        FrameAddClass(text, UiCtlTipProc, 0);
        FrameSetDepth(text, 1);
        CtlTextSetCodedText(text, TextEncodeId(TEXT_EMPTY_LIST));
        changed = true;
    } else if (!empty && notice) {
        FrameDestroy(notice);
        changed = true;
    }
    // An unchanged state costs no new layout, which matters because this runs after single
    // additions too.
    if (changed) {
        Visibility(c);
        FrameInvalidateLayout(c->frameId);
    }
}

// Adds one entry. The substitution happens here, so the fill functions and message handlers can
// pass the skill as they got it.
void Add(Chooser* c, uint32_t skill) {
    const GmCtlSkListEntryData entry{GmDeckBuilderSubstitute(skill), 0};
    FrameSendMsg(List(c), GM_CTL_SKILL_LIST_MSG_ADD_ENTRY, const_cast<GmCtlSkListEntryData*>(&entry), nullptr);
}

// Lists the sealed deck built from the filter's seed and count, cut down to what the agent's
// professions allow.
void FillSealed(Chooser* c) {
    const uint32_t primary = ChCliProfessionGetPrimary(c->agent), secondary = ChCliProfessionGetSecondary(c->agent);
    TArray<uint32_t> deck{64};
    ConstSealedDeckBuild(&deck, c->filter.seed, c->filter.count, CHAR_PROFESSIONS, false);
    const bool unfiltered = c->filter.unfiltered && deck.Count() < SEALED_UNFILTERED_MAX;
    for (uint32_t i = 0; i < deck.Count(); ++i) {
        const uint32_t skill = deck.Ptr()[i];
        // Skips 0 and numbers past the skill table, which the lookups below must not receive.
        if (!skill || skill >= GM_SKILL_NONE)
            continue;
        const uint32_t e = GmSkGetProfession(skill);
        const bool elite = GmSkGetFlags(skill) & SKILLFLAG_ELITE;
        // Profession 0 and the primary pass, and the secondary passes unless the skill is elite.
        // With primary 1 and secondary 5, an elite skill of profession 1 is listed, one of
        // profession 5 is not, and a plain one of profession 5 is.
        if (!unfiltered && e != 0 && e != primary && (e != secondary || elite))
            continue;
        Add(c, skill);
    }
}

// A hero draws on the skills unlocked for the account, not on an owned set, so the whole skill
// range is tested against the unlock bits.
void FillHero(Chooser* c) {
    const CBitArray* unlocked = AccountCliUnlockGetSkillBits();
    ASSERTMSG(unlocked, "unlockedSkills");
    const uint32_t primary = ChCliProfessionGetPrimary(c->agent), secondary = ChCliProfessionGetSecondary(c->agent);
    for (uint32_t skill = 1; skill < GM_SKILL_NONE; ++skill) {
        if (!BitArrayTest(unlocked, skill))
            continue;
        const uint32_t p = GmSkGetProfession(skill);
        // Elite skills of the secondary stay in here, unlike in FillSealed.
        if (p != 0 && p != primary && p != secondary)
            continue;
        // Skills tied to a title and those flagged limited or restricted are left out even when
        // unlocked.
        if (GmSkGetTitle(skill) != GM_SKILL_TITLE_NONE || (GmSkGetFlags(skill) & (SKILLFLAG_LIMITED | SKILLFLAG_RESTRICTED)))
            continue;
        Add(c, skill);
    }
}

// Rebuilds the list from nothing for the current agent, picking the source by map and by kind of
// agent. Agent 0 leaves it empty. The empty notice is renewed afterwards, and the remembered
// selection is applied once the entries exist.
void Fill(Chooser* c) {
    const FrameId list = List(c);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
    if (c->agent) {
        // On maps of kind 5 the list offers just what is already on the agent's bar. This test
        // comes first, so it overrides the sealed deck and the owned skills.
        if (MissionCliIsMapKind5()) {
            // The index is lowered in the condition, so the body sees the last hot key first and 0
            // last without the unsigned counter wrapping inside it.
            for (uint32_t k = CHAR_SKILL_HOTKEYS; k-- > 0;) {
                uint32_t skill = 0, copy = 0;
                ChCliSkillGetHotKey(c->agent, k, &skill, &copy);
                if (skill)
                    Add(c, skill);
            }
        } else if (IsOwn(c->agent) && c->filter.seed) {
            FillSealed(c);
        } else if (IsOwn(c->agent)) {
            // The position starts at 0 and is advanced by the enumeration. A skill owned in three
            // copies gets three entries.
            uint32_t position = 0, skill = 0, copies = 0;
            while (ChCliSkillEnumOwned(&position, &skill, &copies))
                for (uint32_t n = 0; n < copies; ++n)
                    Add(c, skill);
        } else if (IsHero(c->agent)) {
            FillHero(c);
        } else {
            // An agent that is neither the character nor an active hero (one that left the party
            // while chosen) has no skills to offer.
            LogMsgAnsi(2, "DeckBuilder: agent %u is no character of the player", c->agent);
        }
    }
    RenewEmptyNotice(c);
    // Agent 0, and agents that have no word in the context, give a null slot, and the selection is
    // then left alone.
    if (const uint32_t* slot = GmDeckBuilderGetListStateSlot(c->agent))
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SELECT_SKILL, FrameWord(*slot), nullptr);
}

void StoreSelection(const Chooser* c) {
    uint32_t* slot = GmDeckBuilderGetListStateSlot(c->agent);
    if (!slot)
        return;
    // Zeroed beforehand, so a list without a selection stores 0.
    GmCtlSkListEntryData selected{};
    FrameSendMsg(List(c), GM_CTL_SKILL_LIST_MSG_GET_SELECTION, nullptr, &selected);
    *slot = selected.skillId;
}

// The panel is not a direct child: it is child 0 of the page inside the scroll view.
FrameId DescriptionPanel(const Chooser* c) {
    return FrameGetChild(FrameGetChild(FrameGetChild(c->frameId, DECK_CHOOSER_CHILD_VIEW), CTL_VIEW_CHILD_PAGE), 0);
}

// Switches the chooser to another agent. Both the description panel and the list are updated,
// whichever is visible, so a later change of mode needs no refill.
void SetAgent(Chooser* c, uint32_t agent) {
    if (agent == c->agent)
        return;
    // Must come before the agent changes, because the slot is looked up by c->agent. Afterwards
    // the old agent's selection would land in the new agent's word.
    StoreSelection(c);
    c->agent = agent;
    FrameSendMsg(DescriptionPanel(c), DECK_MSG_SET_AGENT, FrameWord(agent), nullptr);
    FrameSendMsg(FrameGetChild(c->frameId, DECK_CHOOSER_CHILD_BAR), GM_SKILL_BAR_MSG_SET_AGENT, FrameWord(agent), nullptr);
    const FrameId list = List(c);
    // The list learns its user before Fill adds that agent's skills.
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_USER, FrameWord(agent), nullptr);
    const char16_t* name = agent ? CharCliAgentGetName(agent) : nullptr;
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_LABEL,
                 const_cast<char16_t*>(TextEncode(TEXT_LIST_TITLE, TEXT_PARAM_CODED1,
                                                  name ? name : TextEncodeId(TEXT_NONE), TEXT_PARAM_END)),
                 nullptr);
    // Runs last: it reads the new agent from the record and then selects the skill stored for that
    // agent.
    Fill(c);
}

// Builds the children with agent 0. The deck builder window supplies the real agent afterwards
// through DECK_MSG_SET_AGENT.
void CreateChooser(const FrameMsgHdr* hdr) {
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    const FrameId self = hdr->frameId;
    auto* c = new Chooser{self, 0, {}};
    *hdr->param = c;
    const FrameId toggle =
        FrameCreate(self, CHILD_STYLES, DECK_CHOOSER_CHILD_TOGGLE, GmDeckBuilderToggleProc, nullptr, nullptr);
    FrameSetDepth(toggle, 1);
    // The button is checked while the descriptions show, the reverse of the flag: flag 0 gives
    // checked 1.
    FrameSendMsg(toggle, CTL_BTN_MSG_SET_CHECKED, FrameWord(PrefGetFlag(PREF_FLAG_DECK_BUILDER_SKILL_LIST) ? 0 : 1), nullptr);
    // Static, so the descriptor whose address goes to the view outlives this call.
    static const CtlViewPageDesc kDescription{0, GmDeckBuilderDescriptionProc, nullptr};
    FrameCreate(self, 0x20000, DECK_CHOOSER_CHILD_VIEW, UiCtlViewProc, const_cast<CtlViewPageDesc*>(&kDescription),
                nullptr);
    FrameCreate(self, 0x11100, DECK_CHOOSER_CHILD_BAR, GmSkBarProc, nullptr, nullptr);
    const FrameId list = FrameCreate(self, 0x1100, DECK_CHOOSER_CHILD_LIST, GmCtlSkListProc, nullptr, nullptr);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, FrameWord(SKILL_LIST_VIEW_CHOOSER), nullptr);
    // Only sealed deck maps take over the stored deck. Elsewhere the filter stays zeroed and its
    // seed of 0 keeps FillSealed out.
    if (ConstSealedDeckIsMap(MissionCliGetMapId())) {
        c->filter = {PrefGetValue(PREF_VALUE_SEALED_SEED),
                     PrefGetValue(PREF_VALUE_SEALED_COUNT),
                     {PrefGetFlag(PREF_FLAG_SEALED_C0), PrefGetFlag(PREF_FLAG_SEALED_C1), PrefGetFlag(PREF_FLAG_SEALED_C2),
                      PrefGetFlag(PREF_FLAG_SEALED_C3), PrefGetFlag(PREF_FLAG_SEALED_C4)},
                     0};
        if (c->filter.seed)
            CommCliChatAddCoded(COMM_TYPE_NOTICE, TextEncodeId(TEXT_SEALED_DECK));
    }
    // With agent 0 this adds nothing, but it brings up the empty notice through RenewEmptyNotice.
    Fill(c);
    FrameId notice = FrameGetChild(self, DECK_CHOOSER_CHILD_NOTICE);
    // Outside an outpost a notice is laid over the bar, with a shorter set of words chosen on maps
    // of kind 5.
    if (!InOutpost() && !notice) {
        notice = FrameCreate(self, NOTICE_STYLES, DECK_CHOOSER_CHILD_NOTICE, UiCtlTextShyProc, nullptr, nullptr);
        FrameAddClass(notice, UiCtlTipProc, 0);
        FrameSetDepth(notice, 1);
        CtlTextSetCodedText(notice, TextEncodeId(MissionCliIsMapKind5() ? TEXT_BAR_NOTICE_REDUCED : TEXT_BAR_NOTICE));
        // The watched frame is named by its child code, not by its frame id.
        FrameSendMsg(notice, UI_TEXT_SHY_MSG_SET_WATCHED, FrameWord(DECK_CHOOSER_CHILD_BAR), nullptr);
    } else if (InOutpost() && notice) {
        FrameDestroy(notice);
    }
    // Runs again after Fill because the bar notice did not exist when Fill ran.
    Visibility(c);
    for (uint32_t msg : std::initializer_list<uint32_t>{UI_MSG_PROFESSIONS_CHANGED, UI_MSG_SKILL_GAINED, UI_MSG_SKILLBAR_CHANGED, UI_MSG_SKILLS_REPLACED,
                         UI_MSG_SKILL_COPY_LOST, UI_MSG_ACCOUNT_SKILL_UNLOCKED, UI_MSG_ACCOUNT_SKILL_UNLOCKS_REPLACED,
                         UI_MSG_PREF_FLAG_CHANGED, UI_MSG_SEALED_DECK_SET, UI_MSG_SKILL_LIST_FILTER})
        FrameRegisterBroadcast(self, msg);
}

// In list mode the bar sits in the lower half with the list or its notice above it. Otherwise the
// toggle is at the top and the descriptions fill the rest. Both modes work on the same shrinking
// rectangle m.
void LayoutChooser(Chooser* c, float width, float height) {
    const FrameId self = c->frameId;
    FrameRect m{0, 0, width, height};
    const FrameId toggle = FrameGetChild(self, DECK_CHOOSER_CHILD_TOGGLE);
    const FrameId bar = FrameGetChild(self, DECK_CHOOSER_CHILD_BAR);
    if (FrameIsShown(bar)) {
        const float y1 = m.y1;
        // The top edge is lowered to the middle while the bar is placed, which confines the bar to
        // the lower half. At a height of 400 it must fit below 200. The real top is put back
        // afterwards for the list.
        m.y1 = height / 2;
        FrameMarginsParams placed{};
        FramePlaceInMargins(bar, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_CENTRE | FRAME_MARGINS_CONSUME_HEIGHT, &m,
                            &placed);
        m.y1 = y1;
        // The notice gets exactly the rectangle the bar was given.
        if (const FrameId notice = FrameGetChild(self, DECK_CHOOSER_CHILD_NOTICE))
            FrameSetRect(notice, Coord2f{placed.x, placed.y}, Coord2f{placed.resultWidth, placed.resultHeight});
        Coord2f size{};
        FrameMeasure(&size, toggle, Coord2f{width, height});
        // Centred over the bar and resting on its upper edge. A bar at x = 20 that is 300 wide
        // puts the 64 wide toggle at 20 + 236 / 2 = 138.
        FrameSetRect(toggle, Coord2f{placed.x + (placed.resultWidth - size.x) / 2, placed.y + placed.resultHeight}, size);
    }
    const FrameId list = List(c);
    if (FrameIsShown(list)) {
        // Leaves 2 units between the bar and the list. The toggle takes no room from m, so it
        // overlaps the list's lower edge.
        FrameMarginsShrink(2, FRAME_MARGINS_BOTTOM, &m);
        FrameMarginsParams placed{};
        FramePlaceInMargins(list, FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &m, &placed);
        if (const FrameId empty = FrameGetChild(self, DECK_CHOOSER_CHILD_EMPTY))
            FrameSetRect(empty, Coord2f{placed.x, placed.y}, Coord2f{placed.resultWidth, placed.resultHeight});
    } else if (const FrameId empty = FrameGetChild(self, DECK_CHOOSER_CHILD_EMPTY); empty && FrameIsShown(empty)) {
        // The list is hidden while its notice exists, so the notice gets the space the list would
        // have had.
        FrameMarginsShrink(2, FRAME_MARGINS_BOTTOM, &m);
        FramePlaceInMargins(empty, FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &m, nullptr);
    }
    const FrameId view = FrameGetChild(self, DECK_CHOOSER_CHILD_VIEW);
    if (FrameIsShown(view)) {
        // Moves the top edge up by 2, so the toggle starts slightly above the frame's own top.
        m.y1 += 2;
        FramePlaceInMargins(toggle, FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE | FRAME_MARGINS_CONSUME_HEIGHT, &m, nullptr);
        FrameMarginsShrink(4, FRAME_MARGINS_TOP, &m);
        FramePlaceInMargins(view, FRAME_MARGINS_FULL_WIDTH | FRAME_MARGINS_FULL_HEIGHT, &m, nullptr);
    }
}

// ---- Description panel ------------------------------------------------------------------

const char16_t* Literal(const char16_t* text) {
    // Wraps plain text as coded text, so that markup tags can be joined to coded strings.
    return TextEncode(TEXT_LITERAL, TEXT_PARAM_LIT1, text, TEXT_PARAM_END);
}

// Refreshes the image and the text of each hot key from the agent's current bar. It reads
// everything anew, so the message handlers need not say what changed.
void RenewTexts(Description* d) {
    for (uint32_t k = CHAR_SKILL_HOTKEYS; k-- > 0;) {
        uint32_t skill = 0, copy = 0;
        // Without an agent the skill stays 0, which clears the image and gives the text for an
        // empty slot.
        if (d->agent)
            ChCliSkillGetHotKey(d->agent, k, &skill, &copy);
        const FrameId image = FrameGetChild(d->frameId, static_cast<int32_t>(k));
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, FrameWord(d->agent), nullptr);
        // Numbers outside the skill table are shown as 0, an empty image, and the test below gives
        // them the empty text as well.
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, FrameWord(skill < GM_SKILL_NONE ? skill : 0), nullptr);
        std::u16string body;
        if (skill && skill < GM_SKILL_NONE) {
            // The name is closed in its own colour tag here, inside the grey that is wrapped
            // around the whole text further down.
            std::u16string name = TextConcatCoded(
                TextConcatId(Literal(u"<c=@Label>"), ConstSkillGet(skill)->word[GM_SKILL_WORD_NAME]), Literal(u"</c>"));
            // The description is made for the agent's level in the skill's attribute, which is why
            // attribute changes must run this again.
            std::u16string description = d->agent ? GmSkGetDescription(skill, GmSkGetAttributeLevel(skill, d->agent))
                                                  : GmSkGetDefaultDescription(skill);
            body = TextEncode(TEXT_DESCRIPTION, TEXT_PARAM_CODED1, name.c_str(), TEXT_PARAM_CODED2, description.c_str(),
                              TEXT_PARAM_END);
        } else {
            body = TextEncodeId(MissionCliIsMapKind5() ? TEXT_NO_SKILL_REDUCED : TEXT_NO_SKILL);
        }
        std::u16string whole = TextConcatCoded(Literal(u"<c=#B0B0B0>"), body.c_str());
        whole = TextConcatCoded(whole.c_str(), Literal(u"</c>"));
        // Images have the codes 0 to 7 and texts follow from 8, so hot key 3 has its text in child
        // 11.
        CtlTextMlSetCodedText(FrameGetChild(d->frameId, DECK_DESCRIPTION_CHILD_TEXT_FIRST + static_cast<int32_t>(k)),
                              whole.c_str());
    }
}

// Rows for hot keys 0..7 from the top: the image (3c + 4 square), then its text.
void LayoutDescription(FrameId self, float width, float height, Coord2f* measured) {
    // The font height c sets the image side, the gap beside the image and the gap between rows, so
    // the panel scales with the font. With c = 12 the side is 40 and the text starts at x = 43.
    const float c = FrameGetFontHeight(self);
    const float side = 3 * c + 4;
    // Rows are placed downwards from the top edge, so y starts at the height and falls. The total
    // is summed separately and serves measuring.
    float y = height, total = 0;
    for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
        const FrameId image = FrameGetChild(self, static_cast<int32_t>(k));
        const FrameId text = FrameGetChild(self, DECK_DESCRIPTION_CHILD_TEXT_FIRST + static_cast<int32_t>(k));
        const float textX = side + c / 4;
        Coord2f textSize{};
        // The text is measured at the width left beside the image, since wrapping decides its
        // height. The limit of 0 covers a panel narrower than the image.
        FrameMeasure(&textSize, text, Coord2f{std::max(0.0f, width - textX), 100000});
        // A short text still gets a row as high as the image. With c = 12 and eight short texts
        // the total is 8 * 40 + 7 * 12 = 404.
        const float rowH = std::max(side, textSize.y);
        if (k)
            total += c;
        total += rowH;
        if (!measured) {
            if (k)
                y -= c;
            // Image and text share their upper edge at y, so a long text runs on below the image.
            FrameSetRect(image, Coord2f{0, y - side}, Coord2f{side, side});
            FrameSetRect(text, Coord2f{textX, y - textSize.y}, Coord2f{std::max(0.0f, width - textX), textSize.y});
            y -= rowH;
        }
    }
    // Reports the offered width unchanged: the panel asks for height only.
    if (measured)
        *measured = Coord2f{width, total};
}

}  // namespace

uint32_t* GmDeckBuilderGetListStateSlot(uint32_t agent) {
    // The words live in the game-UI context, so that must exist before this is called, even for
    // agent 0.
    ASSERTMSG(GmContextExists(), "gameContext");
    GmContext* context = GmContextGet();
    if (!agent)
        return nullptr;
    if (agent == CharCliAgentGetControlled())
        return &context->head[0];
    uint32_t iterator = 0;
    // A hero's word goes by its place in the enumeration of active heroes, not by its agent: the
    // second active hero uses head[2]. Heroes past the last word get null.
    for (uint32_t slot = 1; slot < GM_CONTEXT_HEAD_WORDS; ++slot) {
        const CharHeroActive* hero = CharCliHeroEnumActive(&iterator);
        if (!hero)
            break;
        if (hero->agent == agent)
            return &context->head[slot];
    }
    return nullptr;
}

uint32_t GmDeckBuilderSubstitute(uint32_t skill) {
    // 0 and numbers past the table come back unchanged, since they have no record to look up.
    if (!skill || skill >= GM_SKILL_NONE)
        return skill;
    // Either the map flag or the map kind is enough to turn the substitution on.
    if (!(MissionCliGetMapFlags() & MAP_FLAG_LINKED_SKILLS) && MissionCliGetMapKind() != MAP_KIND_LINKED_SKILLS)
        return skill;
    const uint32_t linked = ConstSkillGet(skill)->word[GM_SKILL_WORD_LINKED];
    // A skill that already carries SKILLFLAG_LINKED is returned as it is, whatever its linked word
    // holds, and so is one whose linked number lies past the table.
    if (linked < GM_SKILL_NONE && !(GmSkGetFlags(skill) & SKILLFLAG_LINKED))
        return linked;
    return skill;
}

void GmDeckBuilderFillSkillList(FrameId chooser) {
    if (Chooser* c = ChooserOf(chooser))
        Fill(c);
}

uintptr_t GmDeckBuilderChooserProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* c = static_cast<Chooser*>(*hdr->param);
    // The handlers for messages from FRAME_MSG_EX up use the record without a test of their own,
    // so it has to exist by then.
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->msgId >= FRAME_MSG_EX)
        ASSERTMSG(c, "ptr");
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: CreateChooser(hdr); break;
        case FRAME_MSG_DESTROY:
            delete c;
            *hdr->param = nullptr;
            break;
        case MSG_GET_RECORD:
            *static_cast<Chooser**>(result) = c;
            return 0;
        case DECK_MSG_SET_AGENT: SetAgent(c, FrameWordOf(data)); return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            // Children can notify while there is no record, and the base procedure then handles it
            // alone.
            if (!c)
                break;
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.childCode == DECK_CHOOSER_CHILD_TOGGLE && n.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                // A click merely flips the flag. The toggle, the visibility and the layout follow
                // when UI_MSG_PREF_FLAG_CHANGED arrives.
                PrefSetFlag(PREF_FLAG_DECK_BUILDER_SKILL_LIST, PrefGetFlag(PREF_FLAG_DECK_BUILDER_SKILL_LIST) ? 0 : 1);
            } else if (n.childCode == DECK_CHOOSER_CHILD_LIST) {
                // The selection must be read now, while both the list and the record still exist,
                // to outlive the window.
                if (n.notifyId == FRAME_NOTIFY_DESTROYING) {
                    StoreSelection(c);
                } else if (n.notifyId == GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE) {
                    ASSERTMSG(n.result, "dragModelDims");
                    // The size comes from the bar's icons, so a skill dragged out of the list
                    // matches the slots. The bar writes straight into the notify's result.
                    FrameSendMsg(FrameGetChild(c->frameId, DECK_CHOOSER_CHILD_BAR), GM_SKILL_BAR_MSG_GET_ICON_DIMS,
                                 nullptr, n.result);
                } else if (n.notifyId == GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOWED && n.result && InOutpost()) {
                    *static_cast<uint32_t*>(n.result) = 1;
                }
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            LayoutChooser(c, msg.width, msg.height);
            return 0;
        }
        case UI_MSG_PROFESSIONS_CHANGED:
            // A hero's list is filtered by profession, so a change of profession means a new fill.
            if (data && static_cast<const CharUiProfessions*>(data)->agent == c->agent && IsHero(c->agent))
                Fill(c);
            return 0;
        case UI_MSG_SKILLBAR_CHANGED:
            // The bar feeds the list only on maps of kind 5. Elsewhere a changed bar leaves the
            // list as it is.
            if (data && *static_cast<const uint32_t*>(data) == c->agent && MissionCliIsMapKind5())
                Fill(c);
            return 0;
        case UI_MSG_SKILL_GAINED:
            if (data && IsOwn(c->agent)) {
                // One new skill is added in place, without a refill. The notice is renewed because
                // the list may have been empty until now.
                Add(c, static_cast<const CharUiSkillGained*>(data)->skill);
                RenewEmptyNotice(c);
            }
            return 0;
        case UI_MSG_SKILL_COPY_LOST:
            if (data && IsOwn(c->agent)) {
                FrameSendMsg(List(c), GM_CTL_SKILL_LIST_MSG_REMOVE_ENTRY, FrameWord(static_cast<const CharUiSkillCopy*>(data)->skill),
                             nullptr);
                // Losing the last entry brings the empty notice up.
                RenewEmptyNotice(c);
            }
            return 0;
        case UI_MSG_SKILLS_REPLACED:
            if (IsOwn(c->agent))
                Fill(c);
            return 0;
        case UI_MSG_ACCOUNT_SKILL_UNLOCKED:
            if (data && IsHero(c->agent)) {
                Add(c, *static_cast<const uint32_t*>(data));
                RenewEmptyNotice(c);
            }
            return 0;
        case UI_MSG_ACCOUNT_SKILL_UNLOCKS_REPLACED:
            if (IsHero(c->agent))
                Fill(c);
            return 0;
        case UI_MSG_SEALED_DECK_SET:
            // The data word is the seed itself. The five flags are set, the count is fixed, and
            // the old unfiltered word is kept: the new record is complete before it is assigned,
            // so reading the old one inside the braces works.
            c->filter = {FrameWordOf(data), SEALED_DEAL_COUNT, {1, 1, 1, 1, 1}, c->filter.unfiltered};
            Fill(c);
            return 0;
        case UI_MSG_SKILL_LIST_FILTER:
            if (data) {
                // Replaces the whole filter by a copy, including the seed, so a seed of 0 leads
                // back to the owned skills.
                c->filter = *static_cast<const DeckFilter*>(data);
                Fill(c);
            }
            return 0;
        case UI_MSG_PREF_FLAG_CHANGED:
            if (static_cast<const UiMsgPrefChanged*>(data)->pref == PREF_FLAG_DECK_BUILDER_SKILL_LIST) {
                // The toggle is set from the message's value, so it stays right when something
                // other than a click changed the flag, such as an anchor in a description.
                FrameSendMsg(FrameGetChild(c->frameId, DECK_CHOOSER_CHILD_TOGGLE), CTL_BTN_MSG_SET_CHECKED,
                             FrameWord(static_cast<const UiMsgPrefChanged*>(data)->value ? 0 : 1), nullptr);
                Visibility(c);
                FrameInvalidateLayout(c->frameId);
            }
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmDeckBuilderDescriptionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* d = static_cast<Description*>(*hdr->param);
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!d, "!*hdr.param");
            d = new Description{self, 0};
            *hdr->param = d;
            // Images and texts must both exist before RenewTexts, which finds them by child code.
            for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k)
                FrameCreate(self, 0x300, static_cast<int32_t>(k), GmCtlSkImageProc, nullptr, nullptr);
            for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k)
                FrameCreate(self, 0x300, DECK_DESCRIPTION_CHILD_TEXT_FIRST + static_cast<int32_t>(k), CtlTextMlProc,
                            nullptr, nullptr);
            RenewTexts(d);
            for (uint32_t msg : std::initializer_list<uint32_t>{UI_MSG_ATTRIB_CHANGED, UI_MSG_SKILLBAR_CHANGED, UI_MSG_TITLE_CHANGED,
                                 UI_MSG_PREF_FLAG_CHANGED})
                FrameRegisterBroadcast(self, msg);
            break;
        case FRAME_MSG_DESTROY:
            delete d;
            *hdr->param = nullptr;
            break;
        case DECK_MSG_SET_AGENT:
            ASSERTMSG(d, "ptr");
            // The same agent again needs no new texts, because changes to its bar or attributes
            // arrive as broadcasts.
            if (FrameWordOf(data) != d->agent) {
                d->agent = FrameWordOf(data);
                RenewTexts(d);
            }
            return 0;
        case UI_MSG_ATTRIB_CHANGED:
        case UI_MSG_SKILLBAR_CHANGED:
            // Both records start with the agent.
            if (d && data && *static_cast<const uint32_t*>(data) == d->agent)
                RenewTexts(d);
            return 0;
        // Title changes renew the texts whichever agent they concern, as the message's data is not
        // looked at.
        case UI_MSG_TITLE_CHANGED:
            if (d)
                RenewTexts(d);
            return 0;
        case UI_MSG_PREF_FLAG_CHANGED:
            // This flag affects the wording of the descriptions, so the texts are built again.
            // Other flags are ignored.
            if (d && static_cast<const UiMsgPrefChanged*>(data)->pref == PREF_FLAG_CONCISE_SKILL_TEXT)
                RenewTexts(d);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            // The link in a text sets the flag and nothing more. The chooser hears the change and
            // switches to the list.
            if (n.childCode >= DECK_DESCRIPTION_CHILD_TEXT_FIRST && n.notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED &&
                FrameWordOf(n.data) == ANCHOR_SHOW_LIST)
                PrefSetFlag(PREF_FLAG_DECK_BUILDER_SKILL_LIST, 1);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& msg = *static_cast<const FrameLayoutMsg*>(data);
            LayoutDescription(self, msg.width, msg.height, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& msg = *static_cast<const FrameMeasureMsg*>(data);
            LayoutDescription(self, msg.width, msg.height, msg.size);
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
