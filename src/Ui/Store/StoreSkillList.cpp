/*
 * Shows the skills of a store pack as a scrolling list, grouped by profession under headers, two
 * skills to a row. A fill message picks the pack by item id, enumerates its skills through a
 * replaceable set of functions, adds the headers and blank rows, and asks for each name to be
 * decoded. Names arrive later, one message each; once a group has all of its names it is sorted
 * and entries are sent to the rows. A row then requests its icons on update broadcasts until they
 * load, and paints them with borders from an image list shared by the row class.
 */
#include "Ui/Store/StoreSkillList.h"

#include <algorithm>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliApi.h"
#include "Const/ConstApi.h"
#include "Const/ConstSkillField.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Frame/FrWord.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Store/StoreCatalog.h"
#include "Ui/Store/StoreTiles.h"
#include "Ui/UiApi.h"
#include "Ui/UiArt.h"
#include "Ui/UiIcon.h"

namespace {

// Index into a skill record's word array of the text id that is decoded as the skill's name.
constexpr uint32_t NAME_WORD = 38;
constexpr float ICON = 32;
// The borders laid over the icons: five 56 x 56 cells of one art file, shared by every row.
constexpr uint32_t OVERLAY_COUNT = 5, OVERLAY_BORDER = 0, OVERLAY_ELITE = 2;
constexpr uint32_t ICON_TEXTURE_FLAGS = 0x30;
// A 64 x 64 icon file gives its middle 56 x 56 texels to the image.
constexpr Coord2u ICON_SOURCE = {4, 4};
// Created when the row class is initialised and closed when it shuts down; the rows only copy
// images out of it and must not close it.
HFrameImageList s_overlaysSkills = nullptr;

const ConstSkillRec* TableSkill(uint32_t skillId) {
    return ConstSkillGet(skillId);
}
// The default source. StoreSkillSetOps can put another set of functions in its place, so the list
// and rows go through s_storeSkillOps instead of calling these directly.
constexpr StoreSkillOps kTableOps = {SkillNextInChapter, TableSkill, UiGetSkillIcon};
const StoreSkillOps* s_storeSkillOps = &kTableOps;

// The groups a pack lists: chapter, professions 0..last, with the core skills.
struct Pack {
    // lastProfession is inclusive: item 27 lists chapter 1, professions 0 to 6, which makes seven
    // groups. Fill indexes its arrays with these values unchecked, so chapter must stay below
    // STORE_SKILL_CHAPTERS and lastProfession below STORE_SKILL_PROFESSIONS.
    uint32_t item, chapter, lastProfession;
    bool core;
};
constexpr Pack kPacks[] = {
    {27, 1, 6, true},   {28, 2, 8, true},   {29, 3, 10, true}, {49, 0, 6, false},
    {50, 1, 6, false},  {51, 2, 8, false},  {52, 3, 10, false}, {53, 4, 10, false},
};

// Gives the text id of a group's title. Professions 1 to 8 have consecutive ids, so 3 gives 2043;
// 0, 9 and 10 have ids of their own, and a value above 10 gets the same title as 10.
uint32_t ProfessionTitle(uint32_t profession) {
    if (profession == 0)
        return 57818;
    if (profession <= 8)
        return 2040 + profession;
    return profession == 9 ? 31548 : 31549;
}

// ---- Popup ---------------------------------------------------------------------------------

class CList : public CUiCtlInstance {
public:
    FrameId View() const { return FrameGetChild(m_frameId, STORE_SKILLS_CHILD_VIEW); }

    void OnCreate(void*) override {
        const FrameId title = FrameCreate(m_frameId, 0x300, STORE_SKILLS_CHILD_TITLE, CtlTextProc,
                                          const_cast<char16_t*>(TextEncodeId(353)), nullptr);
        const uint32_t color = 0xFFFFEAB8;
        FrameSendMsg(title, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
        CtlSendMsgArg(title, CTL_TEXT_MSG_SET_FONT_STYLE, 16);
        FrameSetTextStyle(title, 8);
        // The list control is the page inside the view, yet the rest of the class addresses its
        // list messages to View(), not to the page.
        const CtlViewPageDesc page{0, CtlFrameListProc, nullptr};
        FrameCreate(m_frameId, 0x20300, STORE_SKILLS_CHILD_VIEW, UiCtlViewProc, const_cast<CtlViewPageDesc*>(&page),
                    nullptr);
    }

    // Rebuilds the list for a pack and returns how many skills it added, with the core skills
    // counted apart from the pack's own. An item id that is not in kPacks leaves the list empty
    // and both counts at zero.
    StoreSkillCounts Fill(uint32_t item) {
        StoreSkillCounts counts{0, 0};
        CtlSendMsgNone(View(), CTL_FRAMELIST_MSG_CLEAR);
        // Item codes restart with the cleared list, because OnTextDecoded works them out again by
        // counting from zero.
        m_rowCounter = 0;
        for (uint32_t c = 0; c < STORE_SKILL_CHAPTERS; ++c) {
            for (uint32_t p = 0; p < STORE_SKILL_PROFESSIONS; ++p) {
                m_groups[c][p].clear();
                m_groupUsed[c][p] = 0;
            }
        }
        // Each item id stands in one entry of the table, so a fill adds groups of a single chapter
        // in rising profession order. OnTextDecoded walks the groups in that same order to find
        // the rows; a pack spread over several entries would have to list its chapters in rising
        // order too.
        for (const Pack& pack : kPacks) {
            if (pack.item != item)
                continue;
            for (uint32_t p = 0; p <= pack.lastProfession; ++p) {
                uint32_t core = 0;
                counts.pack += AddGroup(pack.chapter, p, pack.core, &core);
                counts.core += core;
            }
        }
        return counts;
    }

    // Appends the store-listed skills of (chapter, profession) to the group, stored under
    // the group's chapter; the number added.
    uint32_t Enumerate(std::vector<StoreSkillEntry>& group, uint32_t chapter, uint32_t profession, uint32_t stored) {
        // The cursor carries the position from one call to the next and must start at zero for
        // each chapter and profession.
        uint32_t n = 0, cursor = 0, skillId = 0;
        while (s_storeSkillOps->next(chapter, profession, &cursor, &skillId)) {
            const ConstSkillRec* skill = s_storeSkillOps->skill(skillId);
            // Ids without a record are dropped here, which lets AddGroup use the record without a
            // null check.
            if (!skill || (ConstSkillGetFlags(*skill) & STORE_SKILL_FLAGS_UNLISTED))
                continue;
            StoreSkillEntry entry{};
            // Core skills are read from chapter 0 but keep the chapter of the group they are shown
            // in. The name key is built from this value, so the decoded name finds its way back to
            // the right group.
            entry.chapter = stored;
            entry.profession = profession;
            entry.skillId = skillId;
            group.push_back(entry);
            ++n;
        }
        return n;
    }

    // Adds a header and enough blank rows for the group, then requests the names. With five skills
    // in the first group, the header takes code 0, the rows codes 1 to 3, and the next header code
    // 4. Returns the pack's own skills only; the core count goes out through core, which is
    // written only when withCore is set.
    uint32_t AddGroup(uint32_t chapter, uint32_t profession, bool withCore, uint32_t* core) {
        const int32_t header = m_rowCounter++;
        CtlFrameListAddItem(View(), 0x300, header, StoreSkillHeaderProc, FrameWord(profession));
        // Marks the group even if it turns out empty, since its header still uses up a code that
        // OnTextDecoded must count.
        m_groupUsed[chapter][profession] = 1;
        std::vector<StoreSkillEntry>& group = m_groups[chapter][profession];
        if (withCore)
            *core = Enumerate(group, 0, profession, chapter);
        const uint32_t n = Enumerate(group, chapter, profession, chapter);
        for (size_t row = 0; row < (group.size() + 1) / 2; ++row)
            CtlFrameListAddItem(View(), 0x300, m_rowCounter++, StoreSkillRowProc, nullptr);
        // Names are requested only after the entries and rows are in place, so that a reply finds
        // both.
        for (const StoreSkillEntry& entry : group) {
            // The three values share one 32-bit key, with 8 bits each for chapter and profession
            // and 16 for the skill id; a larger value would spill into its neighbour.
            ASSERTMSG(entry.chapter < 0xFF, "chapter < 0xFF");
            ASSERTMSG(entry.profession < 0xFF, "profession < 0xFF");
            ASSERTMSG(entry.skillId < 0xFFFF, "skillId < 0xFFFF");
            const ConstSkillRec* skill = s_storeSkillOps->skill(entry.skillId);
            FrameDecodeText(m_frameId, TextEncodeId(skill->word[NAME_WORD]),
                            StoreSkillNameKey(entry.chapter, entry.profession, entry.skillId));
        }
        // The header of an empty group is switched off rather than removed, which keeps the codes
        // of later items unchanged.
        if (group.empty() && !withCore) {
            const uintptr_t show[2] = {static_cast<uintptr_t>(header), 0};
            FrameSendMsg(View(), CTL_FRAMELIST_MSG_SHOW_ITEM, const_cast<uintptr_t*>(show), nullptr);
        }
        return n;
    }

    // Stores one decoded name and, when it completes its group, sorts the group and sends entries
    // to the rows. The key is split back into its parts: 0x02010123 is chapter 2, profession 1,
    // skill 0x123.
    void OnTextDecoded(void* data) override {
        const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(data);
        const uint32_t chapter = decoded.key >> 24, profession = (decoded.key >> 16) & 0xFF;
        const uint32_t skillId = decoded.key & 0xFFFF;
        if (chapter >= STORE_SKILL_CHAPTERS || profession >= STORE_SKILL_PROFESSIONS || !decoded.text)
            return;
        std::vector<StoreSkillEntry>& group = m_groups[chapter][profession];
        for (StoreSkillEntry& entry : group) {
            if (entry.skillId == skillId)
                StrCopy(entry.name, decoded.text, STORE_SKILL_NAME_CHARS);
        }
        // An empty name marks an entry still waiting for its text. Sorting earlier would order the
        // group by names it does not have yet.
        for (const StoreSkillEntry& entry : group)
            if (!entry.name[0])
                return;
        // The walk starts at the first group because a row's code depends on all the headers and
        // rows before it. Rows of the other used groups are sent again as they stand.
        int32_t code = 0;
        for (uint32_t c = 0; c < STORE_SKILL_CHAPTERS; ++c) {
            for (uint32_t p = 0; p < STORE_SKILL_PROFESSIONS; ++p) {
                if (!m_groupUsed[c][p])
                    continue;
                ++code;  // the group's header
                std::vector<StoreSkillEntry>& g = m_groups[c][p];
                // Only the group that received this name can have changed, so it alone is sorted;
                // the addresses tell it apart.
                if (&g == &group && g.size() > 1) {
                    std::stable_sort(g.begin(), g.end(), [](const StoreSkillEntry& a, const StoreSkillEntry& b) {
                        return StrCmp(a.name, b.name, STORE_SKILL_NAME_CHARS) < 0;
                    });
                }
                for (size_t i = 0; i < g.size(); i += 2) {
                    // An odd last entry is paired with a blank one, whose skill id of 0 tells the
                    // row to leave the second column empty.
                    StoreSkillEntry pair[2] = {g[i], i + 1 < g.size() ? g[i + 1] : StoreSkillEntry{}};
                    if (const FrameId row = CtlFrameListGetItemFrameId(View(), code))
                        FrameSendMsg(row, STORE_SKILL_ROW_MSG_SET, pair, nullptr);
                    ++code;
                }
            }
        }
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        if (layout.width <= 0 || layout.height <= 0)
            return;
        FrameRect margins{0, 0, layout.width, layout.height};
        FramePlaceInMargins(FrameGetChild(m_frameId, STORE_SKILLS_CHILD_TITLE), 0x114, &margins, nullptr);
        FrameMarginsShrink(FrameGetFontHeight(m_frameId) / 2, FRAME_MARGINS_TOP, &margins);
        FramePlaceInMargins(View(), 0x60, &margins, nullptr);
    }

    int32_t m_rowCounter = 0;
    uint32_t m_groupUsed[STORE_SKILL_CHAPTERS][STORE_SKILL_PROFESSIONS] = {};
    std::vector<StoreSkillEntry> m_groups[STORE_SKILL_CHAPTERS][STORE_SKILL_PROFESSIONS];
};

// ---- Row -----------------------------------------------------------------------------------

class CRow : public CUiCtlInstance {
public:
    void OnCreate(void*) override {
        // Each column owns a one-image list, closed again in OnDestroy, so the two icons can be
        // composed independently.
        for (int32_t column = 0; column < 2; ++column) {
            m_images[column] = UiIconCreateImageList(1, 0);
            m_index[column] = FrameImageListAllocIndex(m_images[column]);
            FrameCreate(m_frameId, 0x300, column, CtlTextProc, nullptr, nullptr);
        }
        // The broadcast drives OnUpdate, which is what retries icons that were not ready when the
        // row was set.
        FrameRegisterBroadcast(m_frameId, FRAME_MSG_UPDATE);
    }
    void OnDestroy() override {
        for (HFrameImageList& images : m_images) {
            HandleCloseSafe(images);
            images = nullptr;
        }
    }

    // Takes exactly two entries, one per column. Clearing the loaded flag keeps OnPaint from
    // drawing the previous skill's icon while the new one is being fetched.
    void Set(const StoreSkillEntry* entries) {
        for (uint32_t column = 0; column < 2; ++column) {
            const StoreSkillEntry& entry = entries[column];
            m_skillId[column] = entry.skillId;
            m_elite[column] = false;
            m_loaded[column] = false;
            const FrameId text = FrameGetChild(m_frameId, static_cast<int32_t>(column));
            if (!entry.skillId) {
                CtlTextSetText(text, u"");
                continue;
            }
            const ConstSkillRec* skill = s_storeSkillOps->skill(entry.skillId);
            m_elite[column] = skill && (ConstSkillGetFlags(*skill) & STORE_SKILL_FLAG_ELITE);
            Request(column);
            CtlTextSetText(text, entry.name);
            const uint32_t color = m_elite[column] ? STORE_SKILL_COLOR_ELITE : STORE_SKILL_COLOR;
            FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
        }
        // Names of different lengths can wrap to different heights, so the row has to be laid out
        // again.
        FrameInvalidateLayout(m_frameId);
    }

    // Does nothing for an empty column or an icon already loaded, so it is cheap to call on every
    // update. A successful request sets the flag and repaints the row.
    void Request(uint32_t column) {
        if (!m_skillId[column] || m_loaded[column])
            return;
        m_icon[column] = s_storeSkillOps->icon(m_skillId[column]);
        if (StoreFileRequestAndClose(m_icon[column])) {
            m_loaded[column] = true;
            FrameInvalidate(m_frameId);
        }
    }

    void OnUpdate(void*) override {
        Request(0);
        Request(1);
    }

    void OnPaint(void* data) override {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        if (!(paint.layerMask & 1))
            return;
        const float width = paint.inner.x1 - paint.inner.x0;
        const float h = FrameGetFontHeight(m_frameId) / 2;
        for (uint32_t column = 0; column < 2; ++column) {
            if (!m_skillId[column] || !m_loaded[column])
                continue;
            const float x = paint.inner.x0 + width * static_cast<float>(column) / 2;
            // Here top is the larger y. With inner.y1 at 50 and a font height of 16, h is 8 and
            // the icon spans y 10 to 42; in a row 300 wide the second column starts 150 to the
            // right.
            const float top = paint.inner.y1 - h;
            char16_t path[FILE_ID_PATH_CHARS];
            FileMakeIdPath(m_icon[column], path);
            ComposeImage(column, path);
            FrameAddContentImage(m_frameId, {x, top - ICON, x + ICON, top}, m_images[column], m_index[column], 1,
                                 nullptr);
        }
    }

    // The column's image: the icon, the border over it and, for an elite skill, the elite
    // border blended over that.
    void ComposeImage(uint32_t column, const char16_t* path) {
        HFrameImageList images = m_images[column];
        const uint32_t index = m_index[column];
        // If no texture can be made from the file, the icon layer is left as it was and the
        // borders are still copied.
        if (HGrTexture icon = GrTextureCreateFromFile(path, ICON_TEXTURE_FLAGS)) {
            FrameImageListSetImage(images, index, icon, ICON_SOURCE, 0, 0);
            HandleClose(icon);
        }
        if (!s_overlaysSkills)
            return;
        FrameImageListCopyImage(images, index, s_overlaysSkills, OVERLAY_BORDER, FRAME_IMAGE_LIST_LAYER_1);
        if (m_elite[column])
            FrameImageListCopyImage(images, index, s_overlaysSkills, OVERLAY_ELITE,
                                    FRAME_IMAGE_LIST_LAYER_1 | FRAME_IMAGE_LIST_BLEND);
    }

    void OnLayout(void* data) override {
        const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
        const float h = FrameGetFontHeight(m_frameId) / 2;
        const float half = layout.width / 2;
        for (uint32_t column = 0; column < 2; ++column) {
            const FrameId text = FrameGetChild(m_frameId, static_cast<int32_t>(column));
            if (!m_skillId[column])
                continue;
            // The text starts to the right of the icon: in a row 300 wide with h at 8, the second
            // column runs from 150 to 300 and its text from 190, past the 8 and the 32 of the
            // icon.
            FrameRect margins{half * static_cast<float>(column), 0, half * static_cast<float>(column + 1), layout.height};
            FrameMarginsShrink(h, FRAME_MARGINS_TOP, &margins);
            FrameMarginsShrink(h + ICON, FRAME_MARGINS_LEFT, &margins);
            FramePlaceInMargins(text, 6, &margins, nullptr);
        }
    }

    // Must use the same text width as OnLayout, or wrapped names would not fit: a width of 300
    // with h at 8 leaves 110 per column. The row is as high as the tallest of the icon and the two
    // texts, plus h for the gap above them.
    void OnMeasure(void* data) override {
        const auto& m = *static_cast<const FrameMeasureMsg*>(data);
        const float h = FrameGetFontHeight(m_frameId) / 2;
        float height = ICON;
        for (int32_t column = 0; column < 2; ++column) {
            Coord2f size{};
            // The lower bound of 1 keeps the width positive when the row is narrower than its
            // icons and gaps.
            FrameMeasure(&size, FrameGetChild(m_frameId, column), {std::max(1.0f, m.width / 2 - h - ICON), 0});
            height = std::max(height, size.y);
        }
        if (m.size)
            *m.size = {m.width, height + h};
    }

    uint32_t m_skillId[2] = {};
    uint32_t m_icon[2] = {};
    bool m_loaded[2] = {};
    bool m_elite[2] = {};
    HFrameImageList m_images[2] = {};
    uint32_t m_index[2] = {};
};

}  // namespace

// Null brings back the default table. The pointer is kept, not the contents, so the caller's
// struct must live as long as it is set; existing rows use it from their next icon request.
void StoreSkillSetOps(const StoreSkillOps* ops) {
    s_storeSkillOps = ops ? ops : &kTableOps;
}

uintptr_t StoreSkillListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == STORE_SKILLS_MSG_FILL) {
        // The item id travels in the data pointer itself and is not something to dereference.
        const StoreSkillCounts counts =
            UiCtlInstanceGet<CList>(hdr)->Fill(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
        if (result)
            *static_cast<StoreSkillCounts*>(result) = counts;
        return 0;
    }
    return UiCtlInstanceProc<CList>(hdr, data, result);
}

uintptr_t StoreSkillRowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT:
            // The overlay list belongs to the class, so it is made once, before any row paints,
            // and released at class shutdown instead of with a row.
            ASSERTMSG(!s_overlaysSkills, "!s_overlaysSkills");
            s_overlaysSkills = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, Coord2u{56, 56},
                                                           Coord2u{256, 128}, UiArtName(STORE_SKILL_OVERLAY_ART),
                                                           OVERLAY_COUNT);
            return 0;
        case FRAME_MSG_CLASS_SHUTDOWN:
            HandleCloseSafe(s_overlaysSkills);
            s_overlaysSkills = nullptr;
            return 0;
        case STORE_SKILL_ROW_MSG_SET:
            if (data)
                UiCtlInstanceGet<CRow>(hdr)->Set(static_cast<const StoreSkillEntry*>(data));
            return 0;
        // Hands out the column's image list and index without passing ownership: the row closes
        // the list when it is destroyed. Only the lowest bit of the column is used, which keeps
        // the index at 0 or 1.
        case STORE_SKILL_ROW_MSG_GET_IMAGE:
            if (data && result) {
                const auto* row = UiCtlInstanceGet<CRow>(hdr);
                const uint32_t column = *static_cast<const uint32_t*>(data) & 1;
                *static_cast<StoreSkillRowImage*>(result) = {row->m_images[column], row->m_index[column]};
            }
            return 0;
        default: break;
    }
    return UiCtlInstanceProc<CRow>(hdr, data, result);
}

uintptr_t StoreSkillHeaderProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // For the create message, data points at the creation parameter, which holds the
            // profession number AddGroup passed as a word. Without data the profession is 0.
            const uint32_t profession = static_cast<uint32_t>(
                reinterpret_cast<uintptr_t>(data ? *static_cast<void* const*>(data) : nullptr));
            const FrameId title = FrameCreate(self, 0x300, 0, CtlTextProc,
                                              const_cast<char16_t*>(TextEncodeId(ProfessionTitle(profession))), nullptr);
            FrameSetTextStyle(title, 8);
            StoreBulletCreate(self, 1);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto& layout = *static_cast<const FrameLayoutMsg*>(data);
            const float line = FrameGetFontHeight(self);
            FrameRect margins{0, 0, layout.width, layout.height};
            FrameMarginsShrink(line, FRAME_MARGINS_TOP, &margins);
            FramePlaceInMargins(FrameGetChild(self, 0), 0x112, &margins, nullptr);
            FrameMarginsShrink(line / 2, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &margins);
            FramePlaceInMargins(FrameGetChild(self, 1), 0x30, &margins, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            FrameCallBaseProc(hdr, data, result);
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            Coord2f size{};
            FrameMeasure(&size, FrameGetChild(self, 0), {m.width, 0});
            // Two line heights are added to the title: one is the gap OnLayout takes off the top,
            // the other leaves space for the bullet. A title 20 high with a font height of 16
            // gives 52.
            if (m.size)
                *m.size = {m.width, size.y + 2 * FrameGetFontHeight(self)};
            return 0;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
