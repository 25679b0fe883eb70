// Location tags and labels: see GmMapCtlLocationTag.h.
#include "Ui/Game/Map/GmMapCtlLocationTag.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Char/Cli/ChCliMap.h"
#include "Char/Cli/ChCliQuest.h"
#include "Const/ConstApi.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Guild/GuCliApi.h"
#include "Mission/Party/PyCliApi.h"
#include "Ui/Game/Controls/GmCtlLocation.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/Services/UiConstRows.h"
#include "Ui/Services/UiTip.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t GAMEPAD_FLAGS = 0x30;
constexpr uint32_t IMAGE_LAYER_FLAGS = 18;
// One past the last list index (58 lists, so 58). A fill token that strayed into the list image
// branch would trip the range assertion there instead of drawing an unrelated list.
constexpr uint32_t LIST_NONE = GM_MAP_LOCATION_IMAGE_LISTS;  // the list index of faction fill tokens
// The list whose images GetImageProps tints with the frontier colour. Fill tokens use the hover
// state as image index, so this list must keep at least two images.
constexpr uint32_t LIST_FACTION_FILL = 14;
constexpr uint32_t PLACEHOLDER_COLOR = 0xFFB000B0, PLACEHOLDER_HOVER_COLOR = 0xFFFF00FF;
constexpr uint32_t SOLID_MATERIAL_FLAGS = 0x20003e0;
constexpr uint32_t EMBLEM_TEXTURE_FLAGS = 0x50, EMBLEM_LAYER_FLAGS = 0x812;
// The two timers take turns: each one's handler starts its fade and arms the other for the moment
// that fade ends.
constexpr uint32_t TIMER_PULSE_UP = 0, TIMER_PULSE_DOWN = 1;
constexpr float PULSE_LOW = 0.2f, PULSE_HIGH = 0.5f, PULSE_UP_SECONDS = 0.2f, PULSE_DOWN_SECONDS = 1.1f;
// 0.2 + 1.1 = 1.3 seconds, the span over which the first pulse of a tag is spread.
constexpr float PULSE_CYCLE = PULSE_UP_SECONDS + PULSE_DOWN_SECONDS;
// In the units of the preferred size. A smaller difference counts as no change, so float noise
// does not set off a new layout.
constexpr float RELAYOUT_THRESHOLD = 0.01f;
// Answers the tag's object (GmMapTagGetImages).
constexpr uint32_t GM_MAP_TAG_MSG_GET_SELF = FRAME_MSG_EX + 0x100;
constexpr uint32_t FADE_FROM_SOURCE = 4;
constexpr uint32_t LABEL_NAME_STYLE_TAG = 8, LABEL_NAME_STYLE_PLAIN = 7;
constexpr uint32_t LABEL_PLACE_FLAGS = 0x103;
// The party's alternate mode shows a kind-2 map's tag when its row asks for it.
constexpr uint32_t MAP_KIND_TAG_IN_ALT_MODE = 2, MAP_FLAG_TAG_IN_ALT_MODE = 0x10000000;
// An index into the mission row's words, like the GM_MAP_WORD_ constants. The word there holds the
// quest whose completion changes the tag.
constexpr uint32_t MAP_WORD_REQUIRED_QUEST = 14;
// Map 17 is also the quest map's when the active quest points at 837.
constexpr uint32_t MAP_QUEST_ALIAS = 17, MAP_QUEST_ALIAS_OF = 837;

// Layouts: art size, image size, image count, margins (left, top, right, bottom), anchor.
struct Layout {
    Coord2u art, image;
    uint32_t count;
    uint32_t margins[4];
    Coord2u anchor;
};
// ListDef refers to these rows by position, so a new row belongs at the end. Inserting one in the
// middle would shift the geometry of the lists that use the rows after it.
constexpr Layout kLayouts[] = {
    {{256, 128}, {128, 128}, 2, {40, 27, 40, 27}, {64, 64}},  {{128, 64}, {64, 64}, 2, {8, 2, 8, 2}, {30, 40}},
    {{128, 128}, {32, 32}, 16, {2, 0, 2, 0}, {16, 2}},        {{64, 32}, {32, 32}, 2, {3, 2, 3, 2}, {15, 20}},
    {{256, 128}, {128, 128}, 2, {15, 23, 23, 15}, {64, 64}},  {{128, 64}, {64, 64}, 2, {10, 10, 10, 10}, {32, 32}},
    {{128, 64}, {64, 64}, 2, {16, 13, 16, 13}, {32, 32}},     {{256, 128}, {128, 128}, 2, {30, 30, 30, 30}, {64, 64}},
    {{256, 128}, {128, 128}, 2, {28, 22, 28, 22}, {64, 64}},  {{128, 64}, {64, 64}, 2, {7, 2, 7, 2}, {32, 32}},
    {{256, 128}, {128, 128}, 2, {21, 21, 21, 21}, {64, 64}},  {{256, 128}, {128, 128}, 2, {23, 16, 23, 16}, {64, 64}},
    {{256, 128}, {128, 128}, 2, {18, 18, 18, 18}, {64, 64}},  {{256, 128}, {128, 128}, 2, {17, 17, 17, 17}, {64, 64}},
    {{128, 64}, {64, 64}, 2, {8, 8, 8, 8}, {32, 32}},         {{256, 128}, {128, 128}, 2, {36, 36, 36, 36}, {64, 64}},
    {{256, 128}, {128, 128}, 2, {20, 20, 20, 20}, {64, 64}},  {{128, 64}, {64, 64}, 2, {0, 0, 0, 0}, {32, 32}},
    {{64, 32}, {32, 32}, 2, {0, 0, 0, 0}, {16, 16}},          {{128, 64}, {64, 64}, 2, {16, 9, 16, 9}, {32, 32}},
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},     {{256, 128}, {128, 128}, 2, {18, 18, 18, 18}, {64, 64}},
    {{256, 128}, {256, 64}, 2, {0, 0, 0, 0}, {128, 56}},
};
static_assert(std::size(kLayouts) == 23);

// The lists: art file, single image, pixel format, layout, texture operation.
struct ListDef {
    uint32_t file;
    bool single;
    uint32_t format;
    uint32_t layout;
    uint32_t op;
};
constexpr uint32_t D3 = GR_FORMAT_DXT3, D5 = GR_FORMAT_DXT5, DL = GR_FORMAT_DXTL, A8 = GR_FORMAT_ARGB8888;
// The image set builder names these rows by literal index, so their order is fixed. A list added
// through AddList is indexed by the hover state and needs two images; single lists are added with
// image 0. The lists the builder pulses (2, 8, 17, 24 and 51) all have texture operation 4.
constexpr ListDef kLists[] = {
    {55410, 0, D3, 1, 7},   {79517, 0, D3, 2, 7},   {79518, 0, DL, 2, 4},   {164508, 0, D3, 4, 7},
    {164510, 0, D5, 5, 7},  {164512, 0, D3, 0, 7},  {337393, 0, D3, 1, 7},  {175139, 0, D3, 0, 7},
    {175141, 1, DL, 0, 4},  {175143, 1, D3, 0, 7},  {175145, 1, D3, 0, 7},  {175147, 0, D3, 1, 7},
    {175149, 0, D3, 3, 7},  {175151, 0, D3, 1, 7},  {175153, 0, D5, 6, 7},  {175155, 0, D5, 8, 7},
    {175157, 0, D5, 7, 7},  {175159, 1, D5, 7, 4},  {175161, 1, D5, 7, 7},  {175163, 1, D5, 7, 7},
    {175165, 1, D5, 7, 7},  {175167, 0, D5, 8, 7},  {175169, 0, D5, 9, 7},  {175171, 0, D5, 7, 7},
    {265592, 1, DL, 12, 4}, {265594, 1, D5, 13, 7}, {265596, 0, D5, 13, 4}, {265594, 1, D5, 14, 7},
    {265596, 0, D5, 14, 4}, {229446, 0, D5, 11, 7}, {229448, 0, D5, 12, 7}, {229452, 1, D5, 12, 7},
    {229454, 1, D5, 12, 7}, {229456, 1, D5, 12, 7}, {229458, 0, D5, 12, 7}, {205483, 0, D5, 15, 7},
    {205485, 0, D5, 16, 7}, {275558, 0, D5, 10, 7}, {229462, 0, D5, 11, 7}, {229464, 0, D5, 12, 7},
    {229468, 1, D5, 12, 7}, {229470, 1, D5, 12, 7}, {229472, 1, D5, 12, 7}, {205487, 0, D5, 15, 7},
    {205489, 0, D5, 16, 7}, {329775, 0, A8, 17, 7}, {329775, 0, A8, 18, 7}, {329777, 0, A8, 19, 7},
    {329776, 0, A8, 20, 7}, {284001, 0, D5, 22, 7}, {284003, 0, D5, 21, 7}, {284005, 1, DL, 21, 4},
    {284007, 1, D5, 21, 7}, {284009, 1, D5, 21, 7}, {284011, 1, D5, 21, 7}, {284013, 0, D5, 21, 7},
    {329779, 0, A8, 19, 7}, {329778, 0, A8, 20, 7},
};
static_assert(std::size(kLists) == GM_MAP_LOCATION_IMAGE_LISTS);

// Shared by all tags: filled at class init, emptied at class shutdown. Row i is built from
// kLists[i], so a token's list index works for both.
std::vector<GmMapLocationImageList> s_lists;

// Must run once before a tag is created, as the create message asserts the full count. The empty
// check catches a second init without a shutdown, which would append a duplicate set behind the
// first and leave its handles unreachable by index.
void CreateLists() {
    ASSERTMSG(s_lists.empty(), "!sm_locationImageLists.Count()");
    s_lists.reserve(GM_MAP_LOCATION_IMAGE_LISTS);
    for (const ListDef& def : kLists) {
        const Layout& l = kLayouts[def.layout];
        // A two-image layout such as 7 serves both kinds of list: list 16 gets count 2 from 256 x
        // 128 art, while the single list 18 gets count 1 from 128 x 128 art.
        const uint32_t count = def.single ? 1 : l.count;
        HFrameImageList list = FrameImageListCreateFromArt(def.format, def.op, IMAGE_LAYER_FLAGS, l.image,
                                                           def.single ? l.image : l.art, UiArtName(def.file), count);
        ASSERTMSG(list, "m_imageList");
        s_lists.push_back({l.anchor, count, l.image, list, {l.margins[0], l.margins[1], l.margins[2], l.margins[3]}});
    }
    ASSERTMSG(s_lists.size() == GM_MAP_LOCATION_IMAGE_LISTS, "LOCATION_IMAGE_LISTS == sm_locationImageLists.Count()");
}

// Closes the list handles in reverse order of creation. The vector is emptied afterwards, so a
// later class init passes the empty check in CreateLists.
void ReleaseLists() {
    for (size_t i = s_lists.size(); i-- > 0;) {
        ASSERTMSG(s_lists[i].list, "m_imageList");
        HandleClose(s_lists[i].list);
    }
    s_lists.clear();
    // clear keeps the capacity; as the vector is a static, its storage would otherwise stay until
    // the program ends.
    s_lists.shrink_to_fit();
}

// The map's constant row as raw words, read with the GM_MAP_WORD_ indices. There is no range check
// here: callers must pass an id below MISSIONS, which the two controls establish through
// MissionOf.
const uint32_t* Words(uint32_t mapId) {
    return UiConstRowsGet()->mission(mapId)->word;
}

// A null set reads as one with no bit set, so the progress tests work while the character module
// has no set to give.
bool Bit(const CBitArray* set, uint32_t bit) {
    return set && BitArrayTest(set, bit);
}

// ---- Image set selection ----

class CImageSetBuilder {
public:
    CImageSetBuilder(uint32_t mapId, uint32_t mode, bool hovered, TArray<GmMapImageToken>* set)
        : m_map(mapId), m_hovered(hovered ? 1u : 0u), m_set(set) {
        m_w = Words(mapId);
        // Bit 0 is mode 1, bit 1 an always known map. Other mode values count as mode 0. The hover
        // state is kept as 0 or 1 because it serves directly as an image index.
        m_s = (mode == 1 ? 1u : 0u) | (m_w[GM_MAP_WORD_FLAGS] & GM_MAP_FLAG_ALWAYS_KNOWN ? 2u : 0u);
    }

    // Picks the image family by the map's flags first, then by its world. The successor case
    // leaves before m_t, m_alt and m_p are set, so BySuccessor must not rely on them.
    void Build() {
        if (m_w[GM_MAP_WORD_FLAGS] & GM_MAP_FLAG_SHOWN_BY_SUCCESSOR) {
            BySuccessor();
            return;
        }
        m_t = MissionGetLocationType(m_map);
        m_alt = PartyCliIsAltMode();
        // The progress count for the map, from sets 2 and 3 in alternate mode and from sets 0 and
        // 1 otherwise. Progress draws one step image for each count up to three.
        m_p = m_alt ? CharCliTestProgressSets23(m_map) : CharCliTestProgressSets01(m_map);
        switch (m_w[GM_MAP_WORD_WORLD]) {
            case 0:
            case 1:
            case 3: Common(); return;
            case 2:
            case 4:
            case 5:
                // Worlds 2, 4 and 5 have art of their own only in mode 0 and for maps that are not
                // always known. OwnWorld can therefore call Common and be sure to land in its last
                // switch.
                if (m_s & 3)
                    Common();
                else
                    OwnWorld(m_w[GM_MAP_WORD_WORLD]);
                return;
            default: Placeholder(); return;
        }
    }

private:
    void Add(uint32_t type, uint32_t list, uint32_t image, uint32_t pulse) { m_set->Append({type, list, image, pulse}); }
    void AddList(uint32_t list) { Add(GM_MAP_TOKEN_LIST_IMAGE, list, m_hovered, 0); }
    void Placeholder() { Add(GM_MAP_TOKEN_PLACEHOLDER, 0, m_hovered, 0); }
    // Two stacked tokens, background then emblem. They carry no list of their own: GetImageProps
    // finds the art through the map's frontier group and guild, so the map id must be at hand when
    // the token is drawn.
    void FactionFill() {
        Add(GM_MAP_TOKEN_FACTION_FILL_BACKGROUND, LIST_NONE, m_hovered, 0);
        Add(GM_MAP_TOKEN_FACTION_FILL_EMBLEM, LIST_NONE, m_hovered, 0);
    }
    // Set 2 (alternate mode) or set 0; set 3 or set 1.
    bool BitA() const { return Bit(m_alt ? CharCliGetProgressSet2() : CharCliGetProgressSet0(), m_map); }
    bool BitB() const { return Bit(m_alt ? CharCliGetProgressSet3() : CharCliGetProgressSet1(), m_map); }

    // Whether the map gets a pulsing token: a type 5 map (or type 6 in world 2) without progress
    // yet. World 0 looks at one progress bit, worlds 2, 4 and 5 at the count; worlds 1 and 3 do
    // not pulse.
    bool Pulses() const {
        switch (m_w[GM_MAP_WORD_WORLD]) {
            case 0: return m_t == 5 && !BitA();
            case 2: return (m_t == 5 || m_t == 6) && m_p == 0;
            case 4:
            case 5: return m_t == 5 && m_p == 0;
            default: return false;
        }
    }

    void BySuccessor() {
        const uint32_t s0 = m_s & 1;
        switch (m_map) {
            case 374:
            case 383:
                // Mode 0 uses lists 25 and 26, mode 1 lists 27 and 28: the same art files with a
                // layout of half the size. The first is a single image, so only the second follows
                // the hover state.
                Add(GM_MAP_TOKEN_LIST_IMAGE, 25 + 2 * s0, 0, 0);
                Add(GM_MAP_TOKEN_LIST_IMAGE, 26 + 2 * s0, m_hovered, 0);
                return;
            case 756:
            // List 45 in mode 0 and 46 in mode 1, again one art file with two layouts, of 64 and
            // 32 pixel images.
            case 757:
            case 758: Add(GM_MAP_TOKEN_LIST_IMAGE, 45 + s0, m_hovered, 0); return;
            default: Placeholder(); return;
        }
    }

    // Tries three looks in order: always known maps get one list whatever their type, mode 1 gets
    // small images from list 1, and the rest get an image by location type. The always known test
    // comes first, so such a map ignores type and progress in both modes.
    void Common() {
        if (m_s & 2) {
            AddList(m_s & 1 ? 4 : 3);
            return;
        }
        if (m_s & 1) {
            uint32_t low, high;
            switch (m_t) {
                case 1:
                case 12:
                case 15: low = 10, high = 15; break;
                case 4: low = 15, high = 16; break;
                case 5:
                case 6:
                case 7:
                case 9: low = 0, high = 5; break;
                case 13:
                case 19: low = 5, high = 10; break;
                // Types without a small image, type 2 among them, leave the set empty in mode 1
                // instead of showing a placeholder.
                default: return;
            }
            // Picks one of the type's variants from the map id, so a map keeps the same image on
            // every rebuild. Map 132 of type 5 gets 0 + 132 % 5 = 2; as type 13 it would get 5 + 2
            // = 7. The ranges stay within the 16 images of lists 1 and 2, and hovering does not
            // change the image.
            const uint32_t d = low + m_map % (high - low);
            Add(GM_MAP_TOKEN_LIST_IMAGE, 1, d, 0);
            if (Pulses())
                Add(GM_MAP_TOKEN_LIST_IMAGE, 2, d, 1);
            return;
        }
        switch (m_t) {
            case 1:
            case 12:
            case 15: AddList(11); return;
            case 2:
                // Outside alternate mode a type 2 map adds nothing. In it, image 0 stands for a
                // map whose bit in progress set 5 is set and image 1 for one whose bit is not.
                if (m_alt)
                    Add(GM_MAP_TOKEN_LIST_IMAGE, 49, Bit(CharCliGetProgressSet5(), m_map) ? 0 : 1, 0);
                return;
            case 4: AddList(0); return;
            case 5: Type5(); return;
            case 10: AddList(12); return;
            case 11: AddList(5); return;
            case 13: AddList(13); return;
            case 17: Add(GM_MAP_TOKEN_LIST_IMAGE, m_alt ? 56 : 47, BitA() ? 1 : 0, 0); return;
            case 18: Add(GM_MAP_TOKEN_LIST_IMAGE, m_alt ? 57 : 48, BitA() ? 1 : 0, 0); return;
            case 19: AddList(6); return;
            default: Placeholder(); return;
        }
    }

    // Draws the two progress bits as separate single images, b before a, then the base image, then
    // the pulse. In alternate mode with both bits set the base is list 55, with one or none 50.
    // With neither bit set in world 0, the set is the base and the pulse alone.
    void Type5() {
        const bool a = BitA(), b = BitB();
        if (b)
            Add(GM_MAP_TOKEN_LIST_IMAGE, m_alt ? 53 : 10, 0, 0);
        if (a)
            Add(GM_MAP_TOKEN_LIST_IMAGE, m_alt ? 52 : 9, 0, 0);
        AddList(!m_alt ? 7 : a && b ? 55 : 50);
        if (Pulses())
            Add(GM_MAP_TOKEN_LIST_IMAGE, m_alt ? 51 : 8, 0, 1);
    }

    // Expects world 2, 4 or 5, which become columns 0, 1 and 2 of the tables; any other value
    // would fall into column 2. Combinations without art end in a placeholder. Type 2 and 18 maps
    // go back to Common, whose images do not depend on the world.
    void OwnWorld(uint32_t world) {
        const bool fill = GmMapGetFrontierGroup(m_map) != GM_MAP_FRONTIER_NONE;
        const uint32_t w = world == 2 ? 0 : world == 4 ? 1 : 2;
        // The faction fill follows its list image so that it comes later in the stack. It is
        // limited to world 2 maps that belong to a frontier group, because the fill's tint is
        // looked up from that group.
        auto listAndFill = [&](uint32_t list) {
            AddList(list);
            if (world == 2 && fill)
                FactionFill();
        };
        switch (m_t) {
            case 1: world == 5 ? Placeholder() : AddList(world == 2 ? 21 : 34); return;
            case 12:
            case 15: world == 2 ? AddList(21) : Placeholder(); return;
            case 2: Common(); return;
            case 18: world == 5 ? Placeholder() : Common(); return;
            case 5: Progress(world); return;
            case 6: world == 2 ? Progress(world) : Placeholder(); return;
            case 7: world == 2 ? listAndFill(15) : Placeholder(); return;
            case 8: world == 5 ? AddList(37) : Placeholder(); return;
            case 9: listAndFill((const uint32_t[]){15, 29, 38}[w]); return;
            case 10: listAndFill((const uint32_t[]){22, 35, 43}[w]); return;
            case 13: listAndFill((const uint32_t[]){23, 36, 44}[w]); return;
            default: Placeholder(); return;
        }
    }

    // Builds the image for maps with a progress count. In normal mode the base comes first and the
    // steps follow; in alternate mode the base is appended last, so it has the highest depth
    // value.
    void Progress(uint32_t world) {
        static constexpr uint32_t kBase[] = {16, 30, 39};
        static constexpr uint32_t kSteps[][3] = {{18, 19, 20}, {31, 32, 33}, {40, 41, 42}};
        static constexpr uint32_t kPulse[] = {17, 24, 24};
        const uint32_t w = world == 2 ? 0 : world == 4 ? 1 : 2;
        if (!m_alt)
            AddList(kBase[w]);
        if (world == 2 && GmMapGetFrontierGroup(m_map) != GM_MAP_FRONTIER_NONE)
            FactionFill();
        // The steps add up: a count of 2 in world 4 gives lists 30, 31 and 32 in normal mode, and
        // 52, 53 and then 50 in alternate mode. With a count of 3, alternate mode ends with 55
        // instead.
        for (uint32_t i = 0; i < 3; ++i)
            if (m_p > i)
                Add(GM_MAP_TOKEN_LIST_IMAGE, m_alt ? 52 + i : kSteps[w][i], 0, 0);
        if (Pulses())
            Add(GM_MAP_TOKEN_LIST_IMAGE, m_alt ? 51 : kPulse[w], 0, 1);
        if (m_alt)
            AddList(m_p < 3 ? 50 : 55);
    }

    uint32_t m_map;
    uint32_t m_hovered;
    TArray<GmMapImageToken>* m_set;
    const uint32_t* m_w = nullptr;
    uint32_t m_s = 0, m_t = 0, m_p = 0;
    bool m_alt = false;
};

// ---- Image properties ----

struct ImageProps {
    HGrMaterial material = nullptr;
    Coord2f texSize{0, 0}, texPos{0, 0};
    std::vector<CtlImgTransform> quads;
    Coord2u anchor{0, 0}, size{0, 0};
    uint32_t margins[4] = {0, 0, 0, 0};
};

void FromList(const GmMapLocationImageList& list, ImageProps* props) {
    props->anchor = list.anchor;
    props->size = list.imageDims;
    std::copy_n(list.margins, 4, props->margins);
}

// Resolves a token to geometry and, if textures is set, to a material. Layout and Measure pass
// false, so they get anchor, size and margins without creating any graphics objects. Each branch
// therefore fills in the geometry before it may return early.
void GetImageProps(uint32_t mapId, const GmMapImageToken& token, bool textures, ImageProps* props) {
    switch (token.type) {
        case GM_MAP_TOKEN_LIST_IMAGE: {
            ASSERTMSG(token.listIndex < GM_MAP_LOCATION_IMAGE_LISTS, "imageToken.imageListIndex < LOCATION_IMAGE_LISTS");
            const GmMapLocationImageList& list = s_lists[token.listIndex];
            ASSERTMSG(token.imageIndex < list.count, "imageToken.imageIndex < imageList.GetImageCount()");
            if (textures)
                props->material = FrameImageListGetImage(list.list, token.imageIndex, &props->texSize, &props->texPos);
            FromList(list, props);
            return;
        }
        case GM_MAP_TOKEN_PLACEHOLDER:
            if (textures) {
                props->material = GrMaterialCreateSolidEx(
                    token.imageIndex == 1 ? PLACEHOLDER_HOVER_COLOR : PLACEHOLDER_COLOR, SOLID_MATERIAL_FLAGS, 0);
                props->texSize = {1, 1};
            }
            // A 64 x 64 square anchored at its centre. The margins stay 0, so all of it counts in
            // Measure.
            props->anchor = {32, 32};
            props->size = {64, 64};
            return;
        case GM_MAP_TOKEN_FACTION_FILL_BACKGROUND: {
            const GmMapLocationImageList& list = s_lists[LIST_FACTION_FILL];
            FromList(list, props);
            if (!textures)
                return;
            float tint[5];
            ConstColorGetTint(GmMapGetFrontierTint(GmMapGetFrontierGroup(mapId)), tint);
            Coord2f dims, pos;
            // The tint differs by frontier group, so it is applied to a texture created for this
            // token rather than set on the list. The handle is closed once the material has been
            // built from it.
            HGrTexture texture = FrameImageListCreateImageTexture(list.list, token.imageIndex, &dims, &pos);
            GrTextureAdjust(texture, tint[0], tint[1], tint[2], tint[3], tint[4]);
            const uint32_t op = 7, flags = 18;
            props->material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, SOLID_MATERIAL_FLAGS, 0);
            props->texSize = {1, 1};
            HandleClose(texture);
            return;
        }
        case GM_MAP_TOKEN_FACTION_FILL_EMBLEM: {
            props->anchor = {12, 12};
            props->size = {24, 24};
            if (!textures)
                return;
            // A map without a guild still has the emblem's 24 x 24 geometry but no material or
            // quads. The token stays in the set, which keeps the positions of the tokens after it.
            const GuildCliMapGuild* guild = GmMapGetOps()->mapGuild(mapId);
            if (!guild)
                return;
            float value;
            switch (token.imageIndex) {
                // Hovering raises the first adjustment value from 0.7 to 0.9. The builder passes
                // the hover state as 0 or 1, so any other index is a programming error and fatal.
                case 0: value = 0.7f; break;
                case 1: value = 0.9f; break;
                default: FATAL("No valid case for switch variable '\"\"'");
            }
            HGrTexture texture =
                GrTextureCreateFromFile(UiArtName(ConstGuildGetEmblemFileId(guild->emblem)), EMBLEM_TEXTURE_FLAGS);
            GrTextureRemoveLevel(texture, false);
            GrTextureUnpack(texture, 1);
            GrTextureAdjust(texture, value, 1.0f, 0, 0, 1.0f);
            const uint32_t op = 7, flags = EMBLEM_LAYER_FLAGS;
            const int32_t array = 0;
            props->material = GrMaterialCreate(1, &texture, &op, &flags, &array, nullptr, SOLID_MATERIAL_FLAGS, 0);
            HandleClose(texture);
            // The emblem art lies on its side: a quarter turn of the texture.
            props->quads.push_back({0, {{0, -1.0f, 0, 0}, {1.0f, 0, 0, 0}, {0, 0, 1.0f, 0}}});
            props->texSize = {1, 1};
            return;
        }
        default: FATAL("No valid case for switch variable '\"\"'");
    }
}

// ---- The tag ----

struct CGmMapLocationTag {
    FrameId m_frameId = 0;
    // MISSIONS is one past the valid ids and marks a tag whose create message has not yet set its
    // map.
    uint32_t m_mission = MISSIONS;
    TArray<GmMapImageToken> m_currentImages{16};
    uint32_t m_mode = 0;

    bool AnyPulse() const {
        for (const GmMapImageToken& t : m_currentImages)
            if (t.pulse)
                return true;
        return false;
    }

    void SetChildImage(FrameId child, const GmMapImageToken& token) {
        ImageProps props;
        GetImageProps(m_mission, token, true, &props);
        CtlImgSetImage(child, props.material, {static_cast<float>(props.size.x), static_cast<float>(props.size.y)},
                       props.texSize, props.texPos);
        HandleCloseSafe(props.material);
        CtlImgTransformsMsg quads{static_cast<uint32_t>(props.quads.size()), props.quads.data()};
        // Sent even when there are no quads: children are reused by position, and this one may
        // have shown an emblem with its quarter turn before. The message points into props, so it
        // has to be sent before props goes out of scope.
        FrameSendMsg(child, CTL_IMG_MSG_SET_TRANSFORMS, &quads, nullptr);
        // A pulsing child starts at the low opacity from which the next upward fade begins. Any
        // other child is brought to full opacity, as it may have held a pulsing token before and
        // stopped in the middle of a fade.
        if (token.pulse)
            FrameSetOpacity(child, PULSE_LOW);
        else
            FrameFadeOpacity(child, 1.0f, 1.0f, 0, FADE_FROM_SOURCE);
    }

    // Brings the children in line with the new set in three steps: replace the tokens that differ,
    // create children for extra ones, destroy those left over. A hover change thus touches the
    // tokens whose image changes and leaves a running pulse alone.
    void ApplyImageSet(const TArray<GmMapImageToken>& imageSet) {
        ASSERTMSG(imageSet.Count() <= static_cast<uint32_t>(GM_MAP_TAG_CHILD_IMAGE_TERM - GM_MAP_TAG_CHILD_IMAGE_FIRST),
                  "imageSet.Count() <= (CHILD_IMAGE_TERM - CHILD_IMAGE_FIRST)");
        // Both the pulse state and the preferred size depend on m_currentImages, so they must be
        // read before the loops below change it.
        const bool pulsedBefore = AnyPulse();
        Coord2f before;
        FrameGetPreferredSize(&before, m_frameId);
        const uint32_t common = std::min(imageSet.Count(), m_currentImages.Count());
        for (uint32_t i = 0; i < common; ++i)
            if (!(imageSet[i] == m_currentImages[i])) {
                SetChildImage(FrameGetChild(m_frameId, GM_MAP_TAG_CHILD_IMAGE_FIRST + static_cast<int32_t>(i)),
                              imageSet[i]);
                m_currentImages[i] = imageSet[i];
            }
        for (uint32_t i = common; i < imageSet.Count(); ++i) {
            const int32_t code = GM_MAP_TAG_CHILD_IMAGE_FIRST + static_cast<int32_t>(i);
            ASSERTMSG(!FrameGetChild(m_frameId, code), "!FrameGetChild(m_frameId, imageChildCode)");
            const FrameId child = FrameCreate(m_frameId, CHILD_STYLES, code, CtlImgProc, nullptr, nullptr);
            FrameSetDepth(child, static_cast<int32_t>(i));
            // The tag takes the pointer itself: its hover and clicks are the whole stack's.
            FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
            SetChildImage(child, imageSet[i]);
            m_currentImages.Append(imageSet[i]);
        }
        ASSERTMSG(m_currentImages.Count() >= imageSet.Count(), "m_currentImages.Count() >= imageSet.Count()");
        // For three current tokens and a new set of one, the loops above update child 0 at most
        // and this destroys child 2, then child 1.
        DestroyImages(imageSet.Count());
        const bool pulsesNow = AnyPulse();
        // The timers change only when pulsing begins or ends; a pulsing tag keeps its rhythm
        // through rebuilds. The first fade waits for a random part of the cycle, so that tags
        // shown together do not all pulse in step. On stopping, both timers are killed since
        // either may be the pending one.
        if (!pulsedBefore && pulsesNow)
            FrameSetTimer(m_frameId, TIMER_PULSE_UP, RandFloat() * PULSE_CYCLE);
        else if (pulsedBefore && !pulsesNow) {
            FrameKillTimer(m_frameId, TIMER_PULSE_UP);
            FrameKillTimer(m_frameId, TIMER_PULSE_DOWN);
        }
        Coord2f after;
        FrameGetPreferredSize(&after, m_frameId);
        // A new layout is requested only if the preferred size really moved. Callers that change
        // the images' geometry at an equal size have to invalidate the layout themselves, as the
        // mode message does.
        if (std::fabs(after.x - before.x) > RELAYOUT_THRESHOLD || std::fabs(after.y - before.y) > RELAYOUT_THRESHOLD)
            FrameUpdateLayout(m_frameId);
    }

    // Destroys the children of the tokens from keep on, last first.
    void DestroyImages(uint32_t keep) {
        for (uint32_t i = m_currentImages.Count(); i-- > keep;) {
            const FrameId child = FrameGetChild(m_frameId, GM_MAP_TAG_CHILD_IMAGE_FIRST + static_cast<int32_t>(i));
            ASSERTMSG(child, "imageFrameId");
            FrameDestroy(child);
        }
        m_currentImages.SetCount(m_currentImages.Alloc(), std::min(keep, m_currentImages.Count()));
    }

    void Rebuild() { Rebuild(FrameIsHovered(m_frameId)); }
    // Takes the hover state from the caller for the hover message, which carries the new state
    // itself. The overload without a parameter asks the frame.
    void Rebuild(bool hovered) {
        TArray<GmMapImageToken> set{16};
        GmMapTagBuildImageSet(m_mission, m_mode, hovered, &set);
        ApplyImageSet(set);
    }

    // One half of the cycle: the up timer fades from 0.2 to 0.5 in 0.2 seconds and arms the down
    // timer, which fades back in 1.1 seconds and arms the up timer. It goes on until ApplyImageSet
    // kills the timers.
    void Pulse(uint32_t timer) {
        const bool up = timer == TIMER_PULSE_UP;
        for (uint32_t i = 0; i < m_currentImages.Count(); ++i)
            if (m_currentImages[i].pulse)
                FrameFadeOpacity(FrameGetChild(m_frameId, GM_MAP_TAG_CHILD_IMAGE_FIRST + static_cast<int32_t>(i)),
                                 up ? PULSE_LOW : PULSE_HIGH, up ? PULSE_HIGH : PULSE_LOW,
                                 up ? PULSE_UP_SECONDS : PULSE_DOWN_SECONDS, 0);
        FrameSetTimer(m_frameId, up ? TIMER_PULSE_DOWN : TIMER_PULSE_UP, up ? PULSE_UP_SECONDS : PULSE_DOWN_SECONDS);
    }

    // Puts the anchor of each image on the centre of the tag, so images of different sizes line
    // up. For list 7 alone the tag measures 48 x 74, and the image lands at 24 - 64 = -40 and 37 -
    // 64 = -27: its margins of 40 and 27 lie just outside the tag.
    void Layout(const FrameLayoutMsg& msg) {
        for (uint32_t i = m_currentImages.Count(); i-- > 0;) {
            ImageProps props;
            GetImageProps(m_mission, m_currentImages[i], false, &props);
            FrameSetRect(FrameGetChild(m_frameId, GM_MAP_TAG_CHILD_IMAGE_FIRST + static_cast<int32_t>(i)),
                         {msg.width / 2 - static_cast<float>(props.anchor.x),
                          msg.height / 2 - static_cast<float>(props.anchor.y)},
                         {static_cast<float>(props.size.x), static_cast<float>(props.size.y)});
        }
    }

    // The images overlap, so the tag takes the largest width and the largest height, not a sum.
    // List 0 gives 64 - 8 - 8 = 48 by 64 - 2 - 2 = 60. An empty set measures 0 x 0. The values
    // become floats before the subtraction, so unsigned wrap cannot occur.
    Coord2f Measure() const {
        Coord2f size{0, 0};
        for (uint32_t i = m_currentImages.Count(); i-- > 0;) {
            ImageProps props;
            GetImageProps(m_mission, m_currentImages[i], false, &props);
            size.x = std::max(size.x, static_cast<float>(props.size.x) - static_cast<float>(props.margins[0]) -
                                          static_cast<float>(props.margins[2]));
            size.y = std::max(size.y, static_cast<float>(props.size.y) - static_cast<float>(props.margins[1]) -
                                          static_cast<float>(props.margins[3]));
        }
        return size;
    }
};

// Registered for each tag at creation. A message added here also needs a case in
// GmMapCtlLocationTagProc, or it just falls through to the base proc.
constexpr uint32_t kTagMessages[] = {UI_MSG_GUILD_LIST, UI_MSG_PARTY_ALT_MODE, UI_MSG_QUEST_REMOVED,
                                     UI_MSG_CHAR_ENTRY_LIST, UI_MSG_REWARD_NOTICE_156};

// The create parameter points at a map id that is copied here at once, so the caller may pass the
// address of a local variable, as the label does.
uint32_t MissionOf(void* createParam) {
    const uint32_t mapId = *static_cast<const uint32_t*>(createParam);
    ASSERTMSG(mapId < MISSIONS, "m_mission < MISSIONS");
    return mapId;
}

void ReturnMission(void* result, uint32_t mission) {
    ASSERTMSG(result, "mission");
    *static_cast<uint32_t*>(result) = mission;
}

// ---- The label ----

struct CGmMapLocationLabel {
    FrameId m_frameId = 0;
    uint32_t m_mission = MISSIONS;

    bool TagWanted() const {
        const uint32_t* w = Words(m_mission);
        return (GmMapGetMapStatus(m_mission) & GM_MAP_STATUS_TAG) ||
               (w[GM_MAP_WORD_KIND] == MAP_KIND_TAG_IN_ALT_MODE && (w[GM_MAP_WORD_FLAGS] & MAP_FLAG_TAG_IN_ALT_MODE) &&
                PartyCliIsAltMode());
    }

    // Makes the tag child match TagWanted and does nothing if it already does, so it can be called
    // after any change. A tag that stays rebuilds its own images, as it listens to the alternate
    // mode message too.
    void UpdateTag() {
        const FrameId tag = FrameGetChild(m_frameId, GM_MAP_LABEL_CHILD_TAG);
        if (!TagWanted()) {
            if (tag)
                FrameDestroy(tag);
            return;
        }
        if (tag)
            return;
        uint32_t mapId = m_mission;
        const FrameId created =
            FrameCreate(m_frameId, CHILD_STYLES, GM_MAP_LABEL_CHILD_TAG, GmMapCtlLocationTagProc, &mapId, nullptr);
        FrameSetDepth(created, 0);
        // A tip names the map only if its status asks for a tag but no name, as the name is then
        // not on screen. A tag that is there just for the alternate mode lacks the status bit and
        // gets no tip.
        if ((GmMapGetMapStatus(m_mission) & (GM_MAP_STATUS_TAG | GM_MAP_STATUS_NAME)) == GM_MAP_STATUS_TAG) {
            const char16_t* name = TextEncodeId(Words(m_mission)[GM_MAP_WORD_NAME]);
            // The size is in bytes and includes the terminator: a coded name of 5 words gives (5 +
            // 1) * 2 = 12.
            FrameSetTip(created, 0, UiTipTextProc, const_cast<char16_t*>(name),
                        (TextCodedWords(name) + 1) * sizeof(char16_t));
        }
    }

    // Marks the name when the active quest points at this map, and sets colour 0 otherwise so that
    // an earlier mark goes away. Map 17 is marked for quest map 17 as well as for 837.
    void ColourName() {
        const FrameId name = FrameGetChild(m_frameId, GM_MAP_LABEL_CHILD_NAME);
        if (!name)
            return;
        const uint32_t quest = GmMapGetOps()->questMap();
        const bool green = quest == m_mission || (m_mission == MAP_QUEST_ALIAS && quest == MAP_QUEST_ALIAS_OF);
        const uint32_t color = green ? GM_MAP_LABEL_QUEST_COLOR : 0;
        FrameSendMsg(name, CTL_TEXT_MSG_SET_COLOR, const_cast<uint32_t*>(&color), nullptr);
    }

    // The map id must be stored first, since the status, the name and the tag all depend on it.
    // ColourName runs after the name child exists; without a name it returns at once.
    void Create(void* createParam) {
        m_mission = MissionOf(createParam);
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        const uint32_t status = GmMapGetMapStatus(m_mission);
        if (status & GM_MAP_STATUS_NAME) {
            const FrameId name =
                FrameCreate(m_frameId, CHILD_STYLES, GM_MAP_LABEL_CHILD_NAME, CtlTextProc, nullptr, nullptr);
            CtlTextSetCodedText(name, TextEncodeId(Words(m_mission)[GM_MAP_WORD_NAME]));
            FrameSetDepth(name, 1);
            FrameSetTextStyle(name, status & GM_MAP_STATUS_TAG ? LABEL_NAME_STYLE_TAG : LABEL_NAME_STYLE_PLAIN);
        }
        UpdateTag();
        ColourName();
        for (uint32_t msg : {UI_MSG_PARTY_ALT_MODE, UI_MSG_QUEST_ACTIVATED, UI_MSG_QUEST_SELECT_NONE})
            FrameRegisterBroadcast(m_frameId, msg);
    }
};

}  // namespace

// Clears the set but keeps its allocation, then fills it. The map id must be below MISSIONS. It
// reads the current character and party state, so the same arguments can give another set later.
void GmMapTagBuildImageSet(uint32_t mapId, uint32_t mode, bool hovered, TArray<GmMapImageToken>* imageSet) {
    imageSet->SetCount(imageSet->Alloc(), 0);
    CImageSetBuilder(mapId, mode, hovered, imageSet).Build();
}

// Null for an index out of range, which covers the faction fill tokens with their index of 58 and
// any call made while the lists are not loaded.
const GmMapLocationImageList* GmMapTagGetImageList(uint32_t index) {
    return index < s_lists.size() ? &s_lists[index] : nullptr;
}

// Asks the tag's proc for its object. A frame that does not answer leaves self null and gives a
// count of 0 with a null pointer. The tokens are the tag's own array, so the pointer must not be
// kept across a rebuild.
const GmMapImageToken* GmMapTagGetImages(FrameId tag, uint32_t* count) {
    CGmMapLocationTag* self = nullptr;
    FrameSendMsg(tag, GM_MAP_TAG_MSG_GET_SELF, nullptr, &self);
    *count = self ? self->m_currentImages.Count() : 0;
    return self ? self->m_currentImages.Ptr() : nullptr;
}

uintptr_t GmMapCtlLocationTagProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Class init and shutdown do not use self; the instance messages below rely on it being set by
    // the create message.
    auto* self = hdr->param ? static_cast<CGmMapLocationTag*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_INIT: CreateLists(); return 0;
        case FRAME_MSG_CLASS_SHUTDOWN: ReleaseLists(); return 0;
        case FRAME_MSG_CREATE: {
            ASSERTMSG(s_lists.size() == GM_MAP_LOCATION_IMAGE_LISTS,
                      "LOCATION_IMAGE_LISTS == sm_locationImageLists.Count()");
            self = new CGmMapLocationTag;
            *hdr->param = self;
            self->m_frameId = hdr->frameId;
            self->m_mission = MissionOf(*static_cast<void* const*>(data));
            // The special cursor is set once, from the click status the map has at creation.
            if (GmMapGetMapStatus(self->m_mission) & GM_MAP_STATUS_CLICK)
                FrameSetCursorArt(hdr->frameId, UiArtName(GM_MAP_TAG_CURSOR_ART), {0, 0});
            // Needs the frame id and the map id set above, as the children are created under the
            // one and chosen by the other.
            self->Rebuild();
            FrameSetGamepadFlags(hdr->frameId, GAMEPAD_FLAGS, 0);
            for (uint32_t msg : kTagMessages)
                FrameRegisterBroadcast(hdr->frameId, msg);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_HIT_TEST_DETAIL: {
            const uint32_t flags = Words(self->m_mission)[GM_MAP_WORD_FLAGS];
            // Answers the hit test with 0 and skips the base proc for type 2 maps, and in mode 1
            // for the small images. Always known maps and those shown by a successor still go to
            // the base proc in mode 1.
            if (MissionGetLocationType(self->m_mission) == 2 ||
                (self->m_mode == 1 && !(flags & (GM_MAP_FLAG_ALWAYS_KNOWN | GM_MAP_FLAG_SHOWN_BY_SUCCESSOR)))) {
                *static_cast<const FrameHitTestMsg*>(data)->result = 0;
                return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = static_cast<const FrameMouseMsg*>(data);
            // Only button 0 is reported, as either a click or a double click depending on bit 0 of
            // the mouse flags, not both. The parent decides what the click does.
            if (mouse->button == 0)
                FrameNotifyParent(hdr->frameId, mouse->flags & 1 ? GM_MAP_TAG_NOTIFY_DOUBLE_CLICK : GM_MAP_TAG_NOTIFY_CLICK,
                                  nullptr, nullptr);
            break;
        }
        case FRAME_MSG_MOUSE_HOVER: self->Rebuild(data != nullptr); break;
        case FRAME_MSG_LAYOUT: self->Layout(*static_cast<const FrameLayoutMsg*>(data)); return 0;
        case FRAME_MSG_MEASURE: *static_cast<const FrameMeasureMsg*>(data)->size = self->Measure(); return 0;
        case FRAME_MSG_TIMER: self->Pulse(static_cast<const FrameTimerMsg*>(data)->timerId); return 0;
        case GM_MAP_TAG_MSG_GET_MISSION: ReturnMission(result, self->m_mission); return 0;
        case GM_MAP_TAG_MSG_GET_SELF: *static_cast<CGmMapLocationTag**>(result) = self; return 0;
        case GM_MAP_TAG_MSG_SET_MODE: {
            // The mode is the pointer's value itself, not something it points at.
            const auto mode = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            if (mode != self->m_mode) {
                self->m_mode = mode;
                self->Rebuild();
                // ApplyImageSet asks for a layout only on a changed size, but a new mode can swap
                // in images with other anchors at the same size, so the layout is invalidated in
                // any case.
                FrameInvalidateLayout(hdr->frameId);
            }
            return 0;
        }
        case UI_MSG_GUILD_LIST:
            // Only maps with a frontier threshold react. The fill tokens do not record the guild,
            // so after a change of owner they would compare equal and keep the old emblem;
            // dropping all children first forces new ones to be made.
            if (Words(self->m_mission)[GM_MAP_WORD_FRONTIER_THRESHOLD]) {
                self->DestroyImages(0);
                self->Rebuild();
            }
            return 0;
        case UI_MSG_PARTY_ALT_MODE: self->Rebuild(); return 0;
        case UI_MSG_QUEST_REMOVED: {
            const uint32_t quest = *static_cast<const uint32_t*>(data);
            // A quest also leaves the log without being finished, so the completion bit is checked
            // as well: the tag changes only if the removed quest is the one the map requires and
            // it is complete.
            if (quest == Words(self->m_mission)[MAP_WORD_REQUIRED_QUEST] && Bit(CharCliGetQuestCompletionBits(), quest))
                self->Rebuild();
            return 0;
        }
        case UI_MSG_CHAR_ENTRY_LIST:
        case UI_MSG_REWARD_NOTICE_156:
            // These messages concern the map the player is on, so tags of other maps skip the
            // rebuild.
            if (MissionCliGetMapId() == self->m_mission)
                self->Rebuild();
            return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

uintptr_t GmMapCtlLocationLabelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto* self = hdr->param ? static_cast<CGmMapLocationLabel*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            self = new CGmMapLocationLabel;
            *hdr->param = self;
            self->m_frameId = hdr->frameId;
            self->Create(*static_cast<void* const*>(data));
            break;
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = static_cast<const FrameNotifyMsg*>(data);
            // Passes the tag's clicks on to the label's parent with the same id and data, so the
            // parent can handle a label and a bare tag alike. It can ask either for its map, as
            // both answer the mission message.
            if (n->childCode == GM_MAP_LABEL_CHILD_TAG &&
                (n->notifyId == GM_MAP_TAG_NOTIFY_CLICK || n->notifyId == GM_MAP_TAG_NOTIFY_DOUBLE_CLICK))
                FrameNotifyParent(hdr->frameId, n->notifyId, n->data, nullptr);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* msg = static_cast<const FrameLayoutMsg*>(data);
            if (msg->width != 0 && msg->height != 0) {
                // The name at the bottom, the tag centred above it.
                FrameRect margins{0, 0, msg->width, msg->height};
                // The order matters: one margins rectangle goes through both calls, and the name
                // must take its place at the bottom before the tag is placed in it.
                for (int32_t code : {GM_MAP_LABEL_CHILD_NAME, GM_MAP_LABEL_CHILD_TAG})
                    if (const FrameId child = FrameGetChild(hdr->frameId, code))
                        FramePlaceInMargins(child, LABEL_PLACE_FLAGS, &margins, nullptr);
            }
            return 0;
        }
        // With a tag, the name's height counts twice: a 48 x 60 tag and an 80 x 12 name give 80 x
        // 84. Without a tag the size is the name's, or 0 x 0 if there is no name either.
        case FRAME_MSG_MEASURE: {
            Coord2f tag{0, 0}, name{0, 0};
            const FrameId tagFrame = FrameGetChild(hdr->frameId, GM_MAP_LABEL_CHILD_TAG);
            if (tagFrame)
                FrameGetPreferredSize(&tag, tagFrame);
            if (const FrameId nameFrame = FrameGetChild(hdr->frameId, GM_MAP_LABEL_CHILD_NAME))
                FrameGetPreferredSize(&name, nameFrame);
            *static_cast<const FrameMeasureMsg*>(data)->size =
                tagFrame ? Coord2f{std::max(tag.x, name.x), tag.y + 2 * name.y} : name;
            return 0;
        }
        case GM_MAP_TAG_MSG_GET_MISSION: ReturnMission(result, self->m_mission); return 0;
        case GM_MAP_TAG_MSG_SET_MODE: {
            const auto mode = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
            // The label is stricter than the tag, which takes any value; here only modes 0 and 1
            // are accepted.
            ASSERTMSG(mode <= 1, "No valid case for switch variable 'msg'");
            if (const FrameId tag = FrameGetChild(hdr->frameId, GM_MAP_LABEL_CHILD_TAG))
                FrameSendMsg(tag, GM_MAP_TAG_MSG_SET_MODE, data, nullptr);
            // The name shows in mode 0 only; it is hidden rather than destroyed, so its text and
            // colour are still there when mode 0 returns.
            if (const FrameId name = FrameGetChild(hdr->frameId, GM_MAP_LABEL_CHILD_NAME))
                FrameShow(name, mode == 0 ? 1 : 0);
            return 0;
        }
        case UI_MSG_PARTY_ALT_MODE: self->UpdateTag(); return 0;
        case UI_MSG_QUEST_ACTIVATED:
        case UI_MSG_QUEST_SELECT_NONE: self->ColourName(); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}
