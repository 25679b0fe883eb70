/*
 * Keeps the state of one character creation and paces the requests that redress its preview. A
 * setter that broadcasts stores its value first, so a listener that reads back sees the new state.
 * A profession or dye change is either sent at once or parked in m_pendingProfession or m_queued,
 * from where Update sends it later. Sending raises m_netRequestPending, and the item and
 * profession callbacks lower it again. Calls to other modules go through a replaceable function
 * table, which the constructor already uses.
 */
#include "Ui/Game/CharCreate/CrContext.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliRequest.h"
#include "Const/ConstApi.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Text/TextApi.h"
#include "Item/Cli/ItCliApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/CharCreate/CrAppearance.h"
#include "Ui/UiIcon.h"

#include <iterator>

namespace {

// Indexed by page slot, giving the equip slot: page slot 0 is equip slot 4, page slot 5 is equip
// slot 0. The last two page slots have no equip slot.
constexpr uint32_t kEquipSlots[CR_SLOTS] = {4, 2, 3, 6, 5, 0, 1, CR_EQUIP_NONE, CR_EQUIP_NONE};
constexpr uint32_t kMusic[10] = {0xBD8403A2, 0xBFC032E8, 0x84342CB6, 0x4362D1C8, 0xC7B94686,
                                 0x57339EEC, 0xA068CDB1, 0xD22A5138, 0xBD6A64DC, 0xBEC4444D};
constexpr int32_t MUSIC_STATE_CREATION = 4;
constexpr uint32_t kChoiceFields[] = {CHAR_APPEARANCE_FACE, CHAR_APPEARANCE_HAIR_COLOR, CHAR_APPEARANCE_HAIR_STYLE,
                                      CHAR_APPEARANCE_SKIN_COLOR};

void Broadcast(uint32_t msgId, uintptr_t data) {
    FrameBroadcast(msgId, reinterpret_cast<void*>(data), nullptr);
}
// Profession 1 takes the first entry and 10 the last; a value outside 1..10 leaves the music as it
// is.
void Music(uint32_t profession) {
    if (profession >= 1 && profession <= 10)
        SndSetMusicState(MUSIC_STATE_CREATION, static_cast<int32_t>(kMusic[profession - 1]));
}
// Folds every out-of-range answer into CR_EQUIP_NONE, the one value OnItemAdded has to keep from
// matching.
uint32_t EquippedSlot(uint32_t item) {
    const uint32_t slot = ItemCliGetEquippedSlot(item);
    return slot < ITEM_EQUIP_SLOTS ? slot : CR_EQUIP_NONE;
}

constexpr CrContextOps kDefaultOps = {
    TimeGetMs, RandNext, PrefSetFlag, TextSetSex, Broadcast, CharCliCharCreateRequest, ItemCliSetCreateDye,
    Music, ConstCharGetProfessionChapter, EquippedSlot, UiIconDropItem, CrPickerChoices,
};
const CrContextOps* s_crContextOps = &kDefaultOps;

const CrContextOps& Ops() {
    return *s_crContextOps;
}

}  // namespace

const CrContextOps* CrContextGetOps() {
    return s_crContextOps;
}

// Only the pointer is kept, so the table passed in must outlive its use.
void CrContextSetOps(const CrContextOps* ops) {
    s_crContextOps = ops ? ops : &kDefaultOps;
}

CrContext::CrContext(FrameId sceneFrame) : m_sceneFrame(sceneFrame) {
    Ops().prefSetFlag(PREF_FLAG_EQUIP_SET_1, 1);
    Ops().prefSetFlag(PREF_FLAG_EQUIP_SET_3, 0);
    Ops().prefSetFlag(PREF_FLAG_EQUIP_SET_4, 0);
    m_sex = Ops().random() & 1;
    Ops().textSetSex(m_sex);
    // Fills all 3 * 2 * 11 = 66 words up front, so a later change of sex, chapter or profession
    // just selects another word. RandomWord takes profession before sex, the reverse of Index.
    for (uint32_t lookSet = 0; lookSet < CR_LOOK_SETS; ++lookSet)
        for (uint32_t sex = 0; sex < 2; ++sex)
            for (uint32_t profession = 0; profession < CR_PROFESSIONS; ++profession)
                m_appearance[Index(lookSet, sex, profession)] = RandomWord(lookSet, profession, sex);
    // One draw serves every slot, so the outfit starts in a single colour.
    const uint32_t dye = CR_DYES[Ops().random() % CR_DYE_COUNT];
    for (uint32_t& d : m_dyes)
        d = dye;
}

uint32_t CrContext::RandomWord(uint32_t lookSet, uint32_t profession, uint32_t sex) {
    std::vector<uint32_t> lists[std::size(kChoiceFields)];
    // All lists are fetched before anything is drawn: one empty list makes the whole word 0, not a
    // partly filled one.
    for (size_t i = 0; i < std::size(kChoiceFields); ++i) {
        Ops().choices(kChoiceFields[i], lookSet, sex, profession, &lists[i]);
        if (lists[i].empty())
            return 0;
    }
    uint32_t word = 0;
    for (size_t i = 0; i < std::size(kChoiceFields); ++i)
        word |= CharDataAppearancePack(kChoiceFields[i], lists[i][Ops().random() % lists[i].size()]);
    // The low four bits give 0..15, shifted to -8..7; a draw ending in 3 becomes -5.
    const int32_t height = static_cast<int32_t>(Ops().random() & 15) - 8;
    word |= CharDataAppearancePack(CHAR_APPEARANCE_HEIGHT, static_cast<uint32_t>(height));
    word |= CharDataAppearancePack(CHAR_APPEARANCE_RACE, lookSet);
    word |= CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, profession);
    word |= CharDataAppearancePack(CHAR_APPEARANCE_SEX, sex);
    return word;
}

void CrContext::SetPvp(bool pvp) {
    if (pvp)
        m_flags |= CR_FLAG_PVP;
    else
        m_flags &= ~CR_FLAG_PVP;
    Ops().prefSetFlag(PREF_FLAG_EQUIP_SET_2, pvp ? 1 : 0);
    // A new context stands at step 6, so the first call always moves to step 0 and broadcasts. At
    // step 0 already, only the flag and the preference change.
    if (m_step != 0) {
        m_step = 0;
        Ops().broadcast(CR_MSG_STATE, 0);
    }
}

uint32_t CrContext::Field(uint32_t field) const {
    return CharDataAppearanceGet(field, Word());
}

bool CrContext::ProfessionAllowed(uint32_t profession) const {
    // Chapter 0 marks a profession open to every chapter.
    const uint32_t chapter = Ops().professionChapter(profession);
    return chapter == 0 || chapter == m_chapter;
}

bool CrContext::Ready() const {
    // A dye in flight counts through m_netRequestPending, a dye still waiting through m_queued.
    return m_nameValid && !m_netRequestPending && !m_queued && m_pendingProfession == CR_PROFESSION_NONE;
}

uint32_t CrContext::EquipSlot(uint32_t slot) {
    ASSERTMSG(slot < CR_SLOTS, "slot < EQUIPMENT_SLOTS");
    return kEquipSlots[slot];
}

uint32_t CrContext::Dye(uint32_t slot) const {
    ASSERTMSG(slot < CR_SLOTS, "slot < EQUIPMENT_SLOTS");
    return m_dyes[slot];
}

bool CrContext::Queued(uint32_t slot) const {
    ASSERTMSG(slot < CR_SLOTS, "slot < EQUIPMENT_SLOTS");
    // The mask is indexed by page slot, not by equip slot; m_outstanding is laid out the same way.
    return (m_queued >> slot) & 1;
}

bool CrContext::Outstanding(uint32_t slot) const {
    ASSERTMSG(slot < CR_SLOTS, "slot < EQUIPMENT_SLOTS");
    return (m_outstanding >> slot) & 1;
}

uint32_t CrContext::SlotItem(uint32_t slot) const {
    ASSERTMSG(slot < CR_SLOTS, "slot < EQUIPMENT_SLOTS");
    return m_slotItems[slot];
}

template <class F>
void CrContext::Readiness(F change) {
    // Whatever Ready reads must be changed inside the callback. A change made outside would alter
    // readiness without a broadcast.
    const bool before = Ready();
    change();
    if (Ready() != before)
        Ops().broadcast(CR_MSG_READY, 0);
}

bool CrContext::Elapsed(uint32_t since, uint32_t wait) const {
    // Unsigned subtraction survives a wrap of the millisecond counter: since 0xFFFFFFF0 and now
    // 0x10 give 32, which is short of a 50 ms wait. The signed comparison treats a time slightly
    // before since as not elapsed.
    return static_cast<int32_t>(Ops().now() - since) >= static_cast<int32_t>(wait);
}

void CrContext::SetStep(uint32_t step) {
    ASSERTMSG(step < CREATE_STATES, "state < CREATE_STATES");
    if (step == m_step)
        return;
    // Stored before the broadcast because the doll reads Step() while handling it to decide which
    // parts to show.
    m_step = step;
    Ops().broadcast(CR_MSG_STATE, 0);
    if (step == 1)
        Ops().music(m_profession);
}

void CrContext::SetSex(uint32_t sex) {
    if (sex == m_sex)
        return;
    m_sex = sex;
    Ops().textSetSex(sex);
    Ops().broadcast(CR_MSG_SEX, 0);
}

void CrContext::SetChapter(uint32_t chapter) {
    m_chapter = chapter;
    // Chapters count from 1 and look sets from 0, so chapter 3 uses look set 2. The chapter must
    // be 1..3, as the result indexes the words unchecked.
    m_lookSet = chapter - 1;
    uint32_t& word = m_appearance[Index(m_lookSet, m_sex, m_profession)];
    // Packing all ones yields the field's mask, so the old value is cleared before the new one is
    // put in. This also gives a look set to a word that RandomWord left at 0.
    word = (word & ~CharDataAppearancePack(CHAR_APPEARANCE_RACE, ~0u)) |
           CharDataAppearancePack(CHAR_APPEARANCE_RACE, m_lookSet);
    const uint32_t own = Ops().professionChapter(m_profession);
    const uint32_t profession = own == 1 || own == chapter ? m_profession : 1;
    // Unlike ChooseProfession, this doesn't look at the 50 ms wait: with nothing in flight the
    // request goes out at once.
    if (m_frozen || m_netRequestPending) {
        Readiness([&] { m_pendingProfession = profession; });
        m_lastProfessionRequest = Ops().now();
    } else {
        RequestProfession(profession);
    }
    Ops().broadcast(CR_MSG_CHAPTER, chapter);
}

void CrContext::SetField(uint32_t field, uint32_t value) {
    ASSERTMSG(field < CHAR_APPEARANCES, "property < CHAR_APPEARANCES");
    ASSERTMSG(field != CHAR_APPEARANCE_PROFESSION, "property != CHAR_APPEARANCE_PROFESSION");
    ASSERTMSG(field != CHAR_APPEARANCE_SEX, "property != CHAR_APPEARANCE_SEX");
    ASSERTMSG(field != CHAR_APPEARANCE_RACE, "property != CHAR_APPEARANCE_RACE");
    uint32_t stored = value;
    // Height is stored as given; for the other fields the value is an index into the choices of
    // the current look set, sex and profession.
    if (field != CHAR_APPEARANCE_HEIGHT) {
        std::vector<uint32_t> choices;
        Ops().choices(field, m_lookSet, m_sex, m_profession, &choices);
        ASSERTMSG(value < choices.size(), "index < choices");
        stored = choices[value];
    }
    uint32_t& word = m_appearance[Index(m_lookSet, m_sex, m_profession)];
    const uint32_t changed = (word & ~CharDataAppearancePack(field, ~0u)) | CharDataAppearancePack(field, stored);
    if (changed == word)
        return;
    word = changed;
    Ops().broadcast(CR_MSG_APPEARANCE, field);
}

void CrContext::SetDye(uint32_t slot, uint32_t dye) {
    ASSERTMSG(slot < CR_SLOTS, "slot < EQUIPMENT_SLOTS");
    if (m_dyes[slot] == dye)
        return;
    m_dyes[slot] = dye;
    // In a player-versus-player creation an empty slot has nothing to recolour, so no request is
    // made and a queued one is dropped. The dye is still remembered, and RequestProfession sends
    // it.
    if (m_slotItems[slot] || !IsPvp()) {
        if (m_frozen || m_netRequestPending || !Elapsed(m_lastSlotRequest, CR_SLOT_WAIT_MS)) {
            Readiness([&] { m_queued |= 1u << slot; });
            // Each queued change restarts the wait: changes queued at 200 and 400 ms lead to one
            // request at 900 ms at the earliest, carrying the last colour.
            m_lastSlotRequest = Ops().now();
        } else {
            RequestSlot(slot);
        }
    } else {
        Readiness([&] { m_queued &= ~(1u << slot); });
    }
}

void CrContext::SetFlags(uint32_t set, uint32_t clear) {
    // A bit named in both arguments ends up cleared.
    const uint32_t flags = (m_flags | set) & ~clear;
    if (flags == m_flags)
        return;
    m_flags = flags;
    Ops().broadcast(CR_MSG_FLAGS, 0);
}

void CrContext::SetNameValid(bool valid) {
    Readiness([&] { m_nameValid = valid; });
}

void CrContext::ChooseProfession(uint32_t profession) {
    if (m_frozen || m_netRequestPending || !Elapsed(m_lastProfessionRequest, CR_PROFESSION_WAIT_MS)) {
        // A newer choice replaces the parked one, so only the last is sent.
        Readiness([&] { m_pendingProfession = profession; });
        m_lastProfessionRequest = Ops().now();
    } else {
        RequestProfession(profession);
    }
}

void CrContext::SetOutstanding(bool on) {
    // Callers must have checked that nothing is in flight before they send.
    ASSERTMSG(!on || !m_netRequestPending, "!m_netRequestPending");
    Readiness([&] { m_netRequestPending = on; });
}

void CrContext::RequestProfession(uint32_t profession) {
    Readiness([&] { m_pendingProfession = CR_PROFESSION_NONE; });
    m_lastProfessionRequest = Ops().now();
    SetOutstanding(true);
    Ops().requestProfession(IsPvp() ? 0 : m_chapter, profession);
    // The dyes of all slots that have an equip slot follow each profession request, so colours
    // chosen earlier reach the new outfit. No m_outstanding bits are set for them.
    for (uint32_t slot = 0; slot < CR_SLOTS; ++slot) {
        if (kEquipSlots[slot] != CR_EQUIP_NONE)
            Ops().setCreateDye(kEquipSlots[slot], m_dyes[slot]);
    }
}

void CrContext::RequestSlot(uint32_t slot) {
    // Holds the doll back from refreshing this slot until an item callback clears the bit.
    m_outstanding |= 1u << slot;
    m_lastSlotRequest = Ops().now();
    SetOutstanding(true);
    Ops().setCreateDye(kEquipSlots[slot], m_dyes[slot]);
}

void CrContext::ClearOutstanding() {
    SetOutstanding(false);
}

void CrContext::Update() {
    if (m_frozen || m_netRequestPending)
        return;
    if (m_pendingProfession != CR_PROFESSION_NONE) {
        if (Elapsed(m_lastProfessionRequest, CR_PROFESSION_WAIT_MS))
            RequestProfession(m_pendingProfession);
        // A parked profession blocks queued dyes even while its own wait is still running.
        return;
    }
    if (m_queued && Elapsed(m_lastSlotRequest, CR_SLOT_WAIT_MS)) {
        uint32_t slot = 0;
        // Ends because m_queued is not 0 here. The lowest slot goes first: with slots 2 and 4
        // queued, 2 is sent now and 4 on a later call, after its answer and another 500 ms.
        while (!((m_queued >> slot) & 1))
            ++slot;
        Readiness([&] { m_queued &= ~(1u << slot); });
        RequestSlot(slot);
    }
}

void CrContext::OnItemAdded(uint32_t item) {
    Ops().releaseItemIcon(item);
    const uint32_t equipped = Ops().equippedSlot(item);
    for (uint32_t slot = 0; slot < CR_SLOTS; ++slot) {
        // Without the first test an item that isn't equipped would match page slot 7, since both
        // sides would be CR_EQUIP_NONE.
        if (kEquipSlots[slot] != CR_EQUIP_NONE && kEquipSlots[slot] == equipped) {
            m_slotItems[slot] = item;
            // Must precede the broadcast: the doll skips a slot that is still outstanding.
            m_outstanding &= ~(1u << slot);
            Ops().broadcast(CR_MSG_SLOT_ITEM, slot);
            break;
        }
    }
    ClearOutstanding();
}

void CrContext::OnItemRemoved(uint32_t item) {
    Ops().releaseItemIcon(item);
    for (uint32_t slot = 0; slot < CR_SLOTS; ++slot) {
        // Matches the stored id, so the item's present equip slot isn't needed.
        if (m_slotItems[slot] == item) {
            m_slotItems[slot] = 0;
            m_outstanding &= ~(1u << slot);
            Ops().broadcast(CR_MSG_SLOT_ITEM, slot);
            break;
        }
    }
    ClearOutstanding();
}

void CrContext::OnProfessionConfirmed(uint32_t primary) {
    // A profession outside the table would index the appearance words past their end.
    if (primary < 1 || primary > 10) {
        LogMsg(LOG_TYPE_ERROR, u"Creation preview: profession %u ignored", primary);
        return;
    }
    // The class changes m_profession nowhere else; until this confirmation Word() keeps giving the
    // look of the former profession.
    m_profession = primary;
    Ops().broadcast(CR_MSG_PROFESSION, 0);
    Ops().broadcast(CR_MSG_APPEARANCE, CHAR_APPEARANCE_PROFESSION);
    ClearOutstanding();
    if (m_step == 1)
        Ops().music(m_profession);
}
