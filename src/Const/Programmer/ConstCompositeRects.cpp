// Where each component of a player composite lands in the blit textures: per profession,
// sex, blit id and component a short list of rectangles in full-resolution texels. The
// table is generated at compile time from the layout rules below (most professions share
// one layout; a few bodies are cut differently).
#include "Const/ConstApi.h"

#include "Base/Os/Assert.h"

#include <array>

namespace {

constexpr uint32_t MAX_RECTS = 3;

// Only the first count rectangles mean anything; the rest stay zero. The List overloads set both
// together, so the count always matches the rectangles given.
struct RectList {
    uint32_t count = 0;
    ConstBlitRect rect[MAX_RECTS] = {};
};

constexpr RectList List() {
    return {};
}
constexpr RectList List(ConstBlitRect a) {
    return {1, {a}};
}
constexpr RectList List(ConstBlitRect a, ConstBlitRect b) {
    return {2, {a, b}};
}
constexpr RectList List(ConstBlitRect a, ConstBlitRect b, ConstBlitRect c) {
    return {3, {a, b, c}};
}

// Lays out the area 512 wide and 256 high. Components 0 to 2 share the upper left rectangle, while
// 3 to 6 divide the rest without overlap. Coordinates are left, top, right, bottom.
constexpr RectList Blit0(uint32_t profession, uint32_t component) {
    // For these two professions component 3 takes the whole right half, so component 4 gets
    // nothing.
    const bool wide = profession == 5 || profession == 6;
    switch (component) {
    case 0:
    case 1:
    case 2:
        return List({0, 0, 256, 128});
    case 3:
        // The two rectangles form an L around the square from 256, 0 to 384, 128, which is left to
        // component 4.
        return wide ? List({256, 0, 512, 256}) : List({256, 128, 512, 256}, {384, 0, 512, 128});
    case 4:
        return wide ? List() : List({256, 0, 384, 128});
    case 5:
        // When component 5 takes the full width of the lower left part, component 6 must be empty.
        // Both tests have to name the same professions.
        return wide || profession == 7 ? List({0, 128, 256, 256}) : List({128, 128, 256, 256});
    case 6:
        return wide || profession == 7 ? List() : List({0, 128, 128, 256});
    default:
        return List();
    }
}

// Components 0 to 6 together fill the 512 by 512 square exactly, for every profession and sex.
// Changing one rectangle means changing its neighbour, or texels are left bare or written twice.
constexpr RectList Blit1(uint32_t profession, uint32_t sex, uint32_t component) {
    switch (component) {
    case 0:
        // Components 0 to 2 share the lower right quadrant. Where component 0 is empty, for sex 1
        // or profession 4, component 2 also covers this corner.
        return sex == 0 && profession != 4 ? List({384, 448, 512, 512}) : List();
    case 1:
        if (profession == 10)
            return List();
        if (profession == 5 || profession == 7)
            return List({256, 384, 384, 512});
        return List({256, 448, 384, 512});
    case 2:
        // Component 1 is 128 high here instead of 64, so component 2 loses the strip beside it.
        // For sex 1 it reaches down to 512, since component 0 is empty.
        if (profession == 5 || profession == 7)
            return sex == 0 ? List({256, 256, 512, 384}, {384, 384, 512, 448})
                            : List({256, 256, 512, 384}, {384, 384, 512, 512});
        // Component 1 is empty for profession 10, so its corner falls to component 2. With sex 1
        // component 0 is empty too, and one rectangle covers the quadrant.
        if (profession == 10)
            return sex == 0 ? List({256, 256, 512, 384}, {256, 384, 512, 448}, {256, 448, 384, 512})
                            : List({256, 256, 512, 512});
        // Must come after the cases for professions 5, 7 and 10, as the test for sex 1 would
        // otherwise catch them.
        if (sex == 1 || profession == 4)
            return List({256, 256, 512, 384}, {256, 384, 512, 448}, {384, 448, 512, 512});
        return List({256, 256, 512, 384}, {256, 384, 512, 448});
    case 3:
        // Components 3 to 6 share the upper half and the lower left quadrant. The switches of all
        // four belong together: for profession 8, component 3 gives up the upper right, which 4
        // and 6 then divide.
        switch (profession) {
        case 3:
            return List({0, 0, 256, 256}, {384, 0, 512, 128});
        case 5:
            return List({0, 0, 256, 256}, {256, 0, 384, 128}, {256, 128, 512, 256});
        case 7:
            return List({0, 0, 256, 256}, {256, 0, 384, 128});
        case 8:
            return List({0, 0, 256, 256});
        case 10:
            return List({0, 0, 256, 128}, {256, 0, 384, 128});
        default:
            return List({0, 0, 256, 256}, {256, 0, 512, 128});
        }
    case 4:
        switch (profession) {
        case 5:
            return List({384, 0, 512, 128});
        case 7:
            return List({0, 256, 256, 384});
        case 8:
            return List({256, 0, 512, 128});
        default:
            return List({256, 128, 512, 256});
        }
    case 5:
        switch (profession) {
        case 3:
        case 8:
            return List({0, 256, 256, 512});
        case 7:
            // Profession 7 moves component 5 to the right side, since component 4 has taken its
            // usual place at 0, 256.
            return List({384, 0, 512, 128}, {256, 128, 512, 256});
        case 10:
            return List({0, 128, 256, 256}, {0, 256, 256, 512});
        default:
            return List({0, 256, 256, 384});
        }
    case 6:
        switch (profession) {
        case 3:
            return List({256, 0, 384, 128});
        case 8:
            return List({256, 128, 512, 256});
        case 10:
            return List({384, 0, 512, 128});
        default:
            return List({0, 384, 256, 512});
        }
    default:
        return List();
    }
}

using RectTable =
    std::array<std::array<std::array<std::array<RectList, COMPOSITE_COMPONENTS>, MODEL_NUM_TEX_BLITIDS>,
                          CHAR_APPEARANCE_SEXES>,
               CHAR_PROFESSIONS>;

// Value initialisation leaves each list empty, so blit ids above 1 have no rectangles. Profession
// 0 is filled too and gets the default cases.
constexpr RectTable s_blitRects = [] {
    RectTable table{};
    for (uint32_t profession = 0; profession < CHAR_PROFESSIONS; ++profession)
        for (uint32_t sex = 0; sex < CHAR_APPEARANCE_SEXES; ++sex)
            for (uint32_t component = 0; component < COMPOSITE_COMPONENTS; ++component) {
                table[profession][sex][0][component] = Blit0(profession, component);
                table[profession][sex][1][component] = Blit1(profession, sex, component);
            }
    return table;
}();

// These checks fail the build when a layout edit changes the sampled cases: a split and a wide
// component 3, a three-part and a whole quadrant, and two empty lists.
static_assert(s_blitRects[1][0][0][3].count == 2 && s_blitRects[1][0][0][3].rect[1].left == 384);
static_assert(s_blitRects[6][1][0][3].count == 1 && s_blitRects[6][1][0][3].rect[0].top == 0);
static_assert(s_blitRects[4][0][1][2].count == 3 && s_blitRects[10][1][1][2].rect[0].bottom == 512);
static_assert(s_blitRects[2][0][2][0].count == 0 && s_blitRects[2][0][1][7].count == 0);

}  // namespace

const ConstBlitRect* ConstCompositeGetBlitRects(uint32_t profession, uint32_t sex, uint32_t blitId,
                                                uint32_t component, uint32_t* count) {
    ASSERTMSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    ASSERTMSG(sex < CHAR_APPEARANCE_SEXES, "sex < CHAR_APPEARANCE_SEXES");
    ASSERTMSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitId < MODEL_NUM_TEX_BLITIDS");
    ASSERTMSG(component < COMPOSITE_COMPONENTS, "component < COMPOSITE_COMPONENTS");
    ASSERTMSG(count, "count");
    const RectList& list = s_blitRects[profession][sex][blitId][component];
    *count = list.count;
    // Points into the constant table, so it stays valid for the whole run and must not be freed.
    // The caller reads no more than count entries, and count may be 0.
    return list.rect;
}
