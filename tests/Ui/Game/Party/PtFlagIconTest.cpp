// The own player's flag menu icons: which image each element of the button and of the two
// entries draws, by the player's flag and the icon's enabled state.
#include <gtest/gtest.h>

#include "Ui/Game/Party/PtButtons.h"

namespace PtFlagIconTest_cpp {

TEST(PtFlagIcon, ElementsDrawTheirImagesByEntryFlagAndEnabledState) {
    constexpr uint32_t I = PT_FLAG_LIST_ICONS, B = PT_FLAG_LIST_BACKGROUNDS, H = PT_FLAG_LIST_HIGHLIGHT,
                       N = PT_FLAG_LIST_NONE;
    const struct {
        uint32_t kind, entry;
        bool flag, enabled;
        PtFlagIconImage image;
    } cases[] = {
        // The button's icon shows the flag now, whichever of the two icon kinds asks.
        {4, 0, true, true, {I, 19}},
        {5, 0, true, true, {I, 19}},
        {4, 0, false, true, {I, 20}},
        {5, 0, false, false, {I, 20}},
        // The entries show what they set, whatever the flag is.
        {4, 1, false, true, {I, 19}},
        {5, 1, true, true, {I, 19}},
        {4, 2, true, true, {I, 20}},
        {5, 2, false, false, {I, 20}},
        // Only the button has a background: off, on, and the disabled one for both.
        {1, 0, false, true, {B, 2}},
        {2, 0, true, true, {B, 1}},
        {1, 0, true, false, {B, 0}},
        {2, 0, false, false, {B, 0}},
        {1, 1, false, true, {N, 0}},
        {2, 2, true, true, {N, 0}},
        // The highlight for any entry; unknown kinds draw nothing.
        {3, 0, false, true, {H, 0}},
        {3, 2, true, true, {H, 0}},
        {0, 0, true, true, {N, 0}},
        {6, 1, true, true, {N, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " entry " << c.entry << " flag " << c.flag
                                        << " enabled " << c.enabled);
        const PtFlagIconImage image = PtPlayerFlagIconImage(c.kind, c.entry, c.flag, c.enabled);
        EXPECT_EQ(image.list, c.image.list);
        EXPECT_EQ(image.index, c.image.index);
    }
}

}  // namespace PtFlagIconTest_cpp
