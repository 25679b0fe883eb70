// The stage packer. Layers are gathered into groups that one run of stages can combine;
// each pass takes stages from the current group until the pass is full or the group's
// operations force it to close.
#include "Engine/Gr/GrStage.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/RtlMath.h"

namespace {

// Packs texture layers into the stages of one requested pass by replaying the passes from the
// first one and storing only the stages of the one asked for. Gather sets up masks of work for a
// group of layers, Run takes bits out of them as Emit places stages, and Close ends a pass with a
// stage of its own. Limits come in through stageCounts, and the number really used goes back out,
// so passes are to be built in ascending order with the same array. Work left over in a group
// moves on to the next pass.
constexpr uint32_t NONE = GR_TEXOPS;

// Per operation below 16: may start a group (A), may be grouped (B), reversed operation (R).
constexpr uint8_t kGroupFirst[16] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
// Grouping lets layers be placed out of order. Operations 4 and 6 can be grouped only behind a
// load layer, since they may not start a group.
constexpr uint8_t kGroupable[16] = {0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0};
// The operation that gives the same result with its two operands swapped: 9 and 10 stand for each
// other, 3 and 13 for themselves, and several map to codes of 16 and above.
constexpr uint8_t kReversed[16] = {0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, 24};

bool GroupFirst(uint32_t op) {
    return op < 16 && kGroupFirst[op];
}
bool Groupable(uint32_t op) {
    return op < 16 && kGroupable[op];
}
uint32_t Reversed(uint32_t op) {
    return op < 16 ? kReversed[op] : NONE;
}
// True for 1, 2, 4, 5, 7, 8, 11, 12, 15 and everything from 16 up. The test for op >= 16 comes
// first, so Reversed is not asked about codes outside its table.
bool NeedsOwnAlpha(uint32_t op) {
    return op >= 16 || Reversed(op) >= 16 || op == 11 || op == 12;
}

// The operation a layer's argument flags give it, NONE without one.
uint32_t ArgOp(uint32_t flags) {
    // The first matching flag wins, so 0x3 gives 3 and not 13. Results 7 and 14 are not groupable,
    // which makes Gather treat such layers as non-commutative.
    if (flags & 0x1)
        return 3;
    if (flags & GR_TEXFLAG_DXTL)
        return 7;
    if (flags & 0x2)
        return 13;
    if (flags & GR_TEXFLAG_MODULATE_2X_ARG)
        return 14;
    return NONE;
}

// Bit k of a mask stands for layer g + k and means work still to place: texture a texture stage,
// alpha a stage without a texture, arg an argument stage. nonComm marks the layer that must open a
// pass; Gather lets in one at most. A layer may have bits in several masks.
struct Group {
    uint32_t count = 0;
    bool endedByNewPass = false;
    uint32_t texture = 0, alpha = 0, arg = 0, nonComm = 0;
    bool Any() const { return texture | alpha | arg | nonComm; }
};

// The members up to soft are the caller's input; the rest is the position in the replay. passOp is
// the operation the closing stage will carry, loadReversedOp the one for a load layer placed
// second, and carried the flags handed on to later stages of the pass.
struct Packer {
    uint32_t layerCount;
    const uint32_t* ops;
    const uint32_t* flags;
    uint32_t pass;
    uint32_t* stageCounts;
    GrMatStage* stages;
    bool soft;
    bool failed = false;

    uint32_t currentPass = 0;
    uint32_t currentStage = 0;
    uint32_t passOp = 0;
    uint32_t loadReversedOp = GR_TEXOP_LOAD;
    uint32_t carried = 0;

    // A broken precondition: fatal, or a refusal for file data.
    bool Check(bool ok, const char* text) {
        if (ok)
            return true;
        if (!soft)
            ErrAssertFail(text, __FILE__, __LINE__);
        failed = true;
        return false;
    }

    bool Gather(uint32_t g, Group* group) {
        *group = Group{};
        uint32_t rest = layerCount - g;
        // A load layer says nothing about how the others combine, so the second layer sets the
        // group's operation. For operations 0, 3, 3, 4 the group is the first three layers; for 4,
        // 4 it is just one, as 4 cannot start a group.
        uint32_t ref = CheckLoadOp(ops[g]) ? 1 : 0;
        // A group's layers are bits of 32-bit masks.
        for (uint32_t k = 0; k < rest && k < 32; ++k) {
            uint32_t layer = g + k;
            // Not tested for the first layer, which is where the new pass begins; testing it there
            // would give an empty group and Run would not advance.
            if (k > 0 && (flags[layer] & GR_TEXFLAG_NEW_PASS)) {
                group->endedByNewPass = true;
                break;
            }
            uint32_t a = ArgOp(flags[layer]);
            bool nonComm = false;
            // An argument may be reordered only if its operation is the group's own and groupable.
            // The ref < rest test keeps a single trailing load layer from reading past the array.
            if (a != NONE && !(ref < rest && a == ops[g + ref] && Groupable(a))) {
                nonComm = true;
                // A second such layer, or one whose operation has no reverse, ends the group
                // before it. Neither can happen at k = 0, so a group has at least one layer.
                if (group->nonComm || (k > 0 && Reversed(ops[layer]) == NONE))
                    break;
            }
            if (k > ref && !(ops[layer] == ops[g + ref] && Groupable(ops[layer]) && (ref != 0 || GroupFirst(ops[layer]))))
                break;
            uint32_t bit = uint32_t{1} << k;
            if (flags[layer] & GR_TEXFLAG_TEXTURE_IDENTITY) {
                if (!Check(a != NONE, "colorOp != GR_TEXOPS"))
                    return false;
                group->alpha |= bit;
            } else {
                group->texture |= bit;
                if (a != NONE)
                    group->arg |= bit;
                if (nonComm)
                    group->nonComm |= bit;
            }
            group->count = k + 1;
        }
        return true;
    }

    // Writes a stage (of the requested pass only) and counts it.
    bool Emit(int32_t colorOp, int32_t alphaOp, uint32_t layerFlags, int32_t texLayer) {
        // The count is checked for replayed passes too, though only the requested one is written
        // to stages.
        if (!Check(currentStage < stageCounts[currentPass], "state.currentStage <= stageCount[state.currentPass]"))
            return false;
        if (currentPass == pass) {
            GrMatStage& stage = stages[currentStage];
            stage = GrMatStage{};
            stage.colorOp = colorOp;
            stage.alphaOp = alphaOp;
            stage.flags = static_cast<int32_t>(layerFlags | carried);
            stage.texLayer = texLayer;
            stage.texArray = -1;
        }
        // Added after the stage is written, so a flag reaches the stages that follow it, including
        // the closing one.
        carried |= layerFlags & GR_TEXFLAG_PASS_ACCUMULATED;
        ++currentStage;
        return true;
    }

    // Closes the current pass; true when the call is done.
    bool Close(const Group& group, uint32_t g, uint32_t* last, bool* done) {
        if (!Check(currentStage < stageCounts[currentPass], "state.currentStage <= stageCount[state.currentPass]"))
            return false;
        if (currentPass == pass) {
            GrMatStage& stage = stages[currentStage];
            stage = GrMatStage{};
            // The stage loads no texture; it holds the operation for the pass as a whole. Run
            // keeps one place free for it by comparing currentStage + 1 with the limit.
            stage.colorOp = static_cast<int32_t>(passOp);
            stage.alphaOp = GR_TEXOPS;
            stage.flags = static_cast<int32_t>(carried & GR_TEXFLAG_PASS_ACCUMULATED);
            stage.texLayer = -1;
            stage.texArray = -1;
        }
        ++currentStage;
        // An earlier pass has to close on exactly its recorded count, or the replay has gone
        // another way than when that pass was built.
        if (!Check(currentPass == pass || currentStage == stageCounts[currentPass],
                   "(state.currentPass == state.pass) || (state.currentStage == stageCount[state.currentPass])"))
            return false;
        if (currentPass == pass)
            stageCounts[pass] = currentStage;
        currentStage = 0;
        loadReversedOp = GR_TEXOP_LOAD;
        carried = 0;
        // What remains of the group continues in the next pass under the group's operation. If
        // nothing remains, Run sets passOp again from the next group's first layer.
        passOp = ops[g + group.count - 1];
        bool isLast = !(group.arg | group.texture) && g + group.count == layerCount;
        *done = currentPass == pass || isLast;
        // If the layers run out before the requested pass, last is left at 0 and Run reports the
        // pass as not reached.
        if (currentPass == pass)
            *last = isLast;
        if (!*done)
            ++currentPass;
        return true;
    }

    // The pass through the group's masks; false on failure.
    bool Run(uint32_t* last, bool* reached) {
        for (uint32_t g = 0; g < layerCount;) {
            Group group;
            if (!Gather(g, &group))
                return false;
            // Only a group that begins a pass sets its operation; one that joins a pass already
            // under way leaves it alone.
            if (currentStage == 0)
                passOp = ops[g];
            loadReversedOp = GR_TEXOP_LOAD;
            while (group.Any()) {
                uint32_t before = currentStage;
                uint32_t limit = stageCounts[currentPass];
                // a. A stage for the layer that must come first.
                if (currentStage == 0 && (group.texture & group.arg)) {
                    // A layer with both a texture and an argument can have the two combined in one
                    // stage only at the start of a pass, before there is an earlier result to
                    // keep.
                    uint32_t bit;
                    if (group.nonComm) {
                        if (!Check(group.nonComm == MathLowBitValue(group.nonComm),
                                   "bits->nonCommutativeColor == MathLowBitValue(bits->nonCommutativeColor)") ||
                            !Check(group.nonComm & group.texture, "bits->nonCommutativeColor & bits->texture"))
                            return false;
                        bit = group.nonComm;
                    } else {
                        bit = MathLowBitValue(group.texture & group.arg);
                    }
                    uint32_t layer = g + MathLowBitPos(bit);
                    bool make = true;
                    // Putting a later layer ahead of the load layer swaps the operands, so the
                    // load layer must then use the reverse: a layer with operation 9 makes it 10.
                    if (bit != 1 && CheckLoadOp(ops[g])) {
                        loadReversedOp = Reversed(ops[layer]);
                        if (!Check(loadReversedOp != NONE, "loadReversedOp != GR_TEXOPS"))
                            return false;
                        // With room for one stage only, the layer stays in the masks and the pass
                        // closes below; it is tried again in the next one.
                        if (loadReversedOp >= GR_TEXOP_FIRST_EFFECT && limit < 2)
                            make = false;
                    }
                    if (make) {
                        uint32_t colorOp = ArgOp(flags[layer]);
                        bool ownAlpha = (loadReversedOp != GR_TEXOP_LOAD && NeedsOwnAlpha(loadReversedOp)) ||
                                        NeedsOwnAlpha(passOp);
                        if (!Emit(static_cast<int32_t>(colorOp), static_cast<int32_t>(ownAlpha ? colorOp : 16),
                                  flags[layer], static_cast<int32_t>(layer)))
                            return false;
                        group.texture &= ~bit;
                        group.arg &= ~bit;
                        group.nonComm &= ~bit;
                    }
                }
                // b. A texture stage.
                uint32_t plain = (group.texture | group.alpha) & ~group.nonComm;
                if (currentStage + 1 != limit && plain) {
                    uint32_t bit = MathLowBitValue(plain);
                    uint32_t layer = g + MathLowBitPos(bit);
                    int32_t colorOp, alphaOp;
                    if (currentStage == 0) {
                        // The first stage just loads; how it meets the earlier passes is left to
                        // passOp in the closing stage.
                        colorOp = 0;
                        alphaOp = NeedsOwnAlpha(passOp) ? 0 : 16;
                    } else {
                        colorOp = static_cast<int32_t>(ops[layer] == GR_TEXOP_LOAD ? loadReversedOp : ops[layer]);
                        alphaOp = 16;
                        if (!Check(CheckLoadOp(ops[layer]) || currentStage != 1 || loadReversedOp == GR_TEXOP_LOAD,
                                   "CheckLoadOp(colorOp) || state->currentStage != 1 || "
                                   "state->loadReversedOp == GR_TEXOP_LOAD"))
                            return false;
                    }
                    bool isTexture = group.texture & bit;
                    if (!Emit(colorOp, alphaOp, flags[layer], isTexture ? static_cast<int32_t>(layer) : -1))
                        return false;
                    if (isTexture)
                        group.texture &= ~bit;
                    else
                        group.alpha &= ~bit;
                }
                // c. An argument stage.
                uint32_t args = group.arg & ~group.nonComm;
                // Arguments wait until the group's other textures are placed, and may not come
                // between a layer that was moved to the front and its reversed load.
                if (currentStage + 1 != limit && !(group.texture & ~group.nonComm) && args &&
                    !(loadReversedOp != GR_TEXOP_LOAD && currentStage == 1)) {
                    uint32_t bit = MathLowBitValue(args);
                    uint32_t layer = g + MathLowBitPos(bit);
                    uint32_t a = ArgOp(flags[layer]);
                    int32_t colorOp, alphaOp = 16;
                    if (currentStage == 0) {
                        if (!Check(a != NONE, "layerFlags & GR_TEXFLAG_MODULATE_2X_ARG"))
                            return false;
                        // The pass starts with an argument alone, so its operation becomes that of
                        // the pass. Take two layers of operation 3 with flag 0x1 and limits of 3:
                        // pass 0 holds layer 0 with its argument, the texture of layer 1 and the
                        // closing stage. Pass 1 is left with layer 1's argument and its closing
                        // stage, so its count drops to 2 and last is set.
                        passOp = a;
                        colorOp = 0;
                        alphaOp = NeedsOwnAlpha(passOp) ? 0 : 16;
                    } else {
                        colorOp = static_cast<int32_t>(a);
                    }
                    if (!Emit(colorOp, alphaOp, flags[layer], -1))
                        return false;
                    group.alpha &= ~bit;
                    group.arg &= ~bit;
                    group.nonComm &= ~bit;
                }
                // e. Does the pass close here?
                uint32_t rest = group.arg | group.texture;
                bool reachesEnd = g + group.count == layerCount;
                // Closes when the pass is full, when only the layer that must open a pass is left,
                // or when the group is used up and ends the layers or precedes a new pass. Of the
                // operations from 3 up, only 3 and 13 may go on for another round. A load pass
                // stays open, so the next group can join it.
                bool close = currentStage + 1 == limit || (group.nonComm && !(rest & ~group.nonComm)) ||
                             (passOp >= 3 && (!GroupFirst(passOp) || !rest)) || (reachesEnd && !rest) ||
                             (group.endedByNewPass && !rest) || (carried & GR_TEXFLAG_NEW_PASS);
                // A round that placed nothing would repeat forever: close the pass instead.
                if (currentStage == before)
                    close = true;
                if (close) {
                    group.alpha &= ~1u;
                    bool done = false;
                    if (!Close(group, g, last, &done))
                        return false;
                    if (done) {
                        *reached = currentPass == pass;
                        return true;
                    }
                }
            }
            // The masks are empty here, but the pass may still be open, with currentStage above 0.
            g += group.count;
        }
        return true;
    }
};

}  // namespace

bool CheckLoadOp(uint32_t op) {
    // Operations 0 to 2 count as loads: such a layer can lead a group without fixing the group's
    // operation.
    return op <= 2;
}

// On entry stageCounts holds the limit of the requested pass and the used counts of those before
// it; on success the entry for pass becomes its used count. stages needs room for that limit.
// False means either a refusal in soft mode or layers that ended before this pass; last is
// meaningful only when the result is true.
bool GrStageBuildPass(uint32_t layerCount, const uint32_t* ops, const uint32_t* layerFlags, uint32_t pass,
                      uint32_t* stageCounts, GrMatStage* stages, uint32_t* last, bool soft) {
    ASSERT(layerCount);
    Packer packer{layerCount, ops, layerFlags, pass, stageCounts, stages, soft};
    *last = 0;
    bool reached = false;
    if (!packer.Run(last, &reached))
        return false;
    return reached;
}
