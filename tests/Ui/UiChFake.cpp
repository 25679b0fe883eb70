/*
 * Answers the character, scene and creation operations from the scripted g_chWorld and writes
 * calls that matter to a test as text lines in g_calls. UiChFakeStart resets the world before it
 * installs the character and scene tables, so a test must fill g_chWorld after it. Creating a
 * composite ties its handle and its model's to an appearance word, from which UiChFakeHeight later
 * works out the model's height. UiChFakeTake hands over the journal and empties it. The creation
 * table is not installed by UiChFakeStart; UiChFakeCreationOps only hands out its address.
 */
#include "UiChFake.h"

#include <utility>

#include "Base/Rtl/Handle.h"
#include "Support/Journal.h"
#include "Char/CharData.h"
#include "Char/Composite/CpsPlayer.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Frame/FrApi.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Pregame/PgOps.h"
#include "Ui/UiCharModel.h"

UiChFakeWorld g_chWorld;

namespace {

std::vector<std::string> g_calls;
// The keys are bare pointers that keep no handle open. Entries outlive their composite until Start
// or Stop clears them, and a new composite at the same address simply overwrites its entry.
std::map<HandleRec*, uint32_t> g_appearance;  // composite and its model: the appearance
std::map<HandleRec*, HandleRec*> g_modelOf;    // composite: its model

template <class... Args>
void Line(const char* format, Args... args) {
    JournalLine(&g_calls, format, args...);
}

UiChFakeWorld& W() {
    return g_chWorld;
}

// The entries are matched to the members of UiCharOps by position. Neighbours with the same
// signature, such as the item type and item flags lookups, could change places without a compile
// error.
const UiCharOps kCharOps = {
    [](uint32_t flags, uint32_t resolution, uint32_t appearance, const Coord3f& position, HModel* model,
       float* scale) {
        HandleRec* composite = ModelCreateAt(u"", position);
        *model = HandleDuplicate(composite);
        *scale = 1;
        // Entered under both handles because the height operation is asked with the model, while
        // an appearance change arrives with the composite.
        g_appearance[composite] = g_appearance[*model] = appearance;
        g_modelOf[composite] = *model;
        // An ordinary creation writes the short line; kind and option appear only when at least
        // one of them is not zero.
        if (flags || resolution)
            Line("create %#x kind %u option %u", appearance, flags, resolution);
        else
            Line("create %#x", appearance);
        return composite;
    },
    [](HCompositePlayer composite, uint32_t appearance, float* scale) {
        *scale = 1;
        // Refuses before either map changes, so the height stays that of the old appearance.
        if (W().refuseAppearance)
            return false;
        g_appearance[composite] = appearance;
        // Without this the model's height would still follow the word it was created with.
        g_appearance[g_modelOf[composite]] = appearance;
        return true;
    },
    [](HCompositePlayer, uint32_t id, uint32_t colour, uint32_t extra) { Line("item %u %u %u", id, colour, extra); },
    [](HCompositePlayer) { Line("%s", "clear items"); },
    [](HCompositePlayer, uint32_t slot, uint32_t item, uint32_t dye) { Line("slot %u item %u dye %u", slot, item, dye); },
    [](HCompositePlayer composite) { Line("controlled %s", composite ? "set" : "none"); },
    [] {},
    [](uint32_t id) { return W().manifests.count(id) > 0; },
    [](uint32_t id) {
        const auto found = W().kinds.find(id);
        return found == W().kinds.end() ? 20u : found->second;
    },
    [](uint32_t count, const uint32_t* ids, TArray<uint32_t>* files) {
        // Appends in the order of the ids without clearing the array, so a file listed in two
        // manifests appears twice.
        for (uint32_t i = 0; i < count; ++i) {
            for (uint32_t file : W().manifests[ids[i]])
                files->Append(file);
        }
    },
    [](uint32_t item) { return W().itemTypes.count(item) > 0; },
    [](uint32_t item) { return W().itemTypes[item]; },
    [](uint32_t item) { return W().itemFlags[item]; },
    [](uint32_t chapter, uint32_t type, uint32_t profession, uint32_t* second) {
        *second = 100 + type;
        // Type and profession have eight bits each in the key: chapter 1, type 2, profession 3
        // looks up 0x10203. The second item is 100 + type, here 102, even when no starter is
        // found.
        const auto found = W().starters.find(chapter << 16 | type << 8 | profession);
        return found == W().starters.end() ? 0u : found->second;
    },
    [](HModel, uint32_t id, uint32_t* count, uint32_t* start) {
        // An unknown sequence reports count 0 and start 0.
        const auto found = W().sequences.find(id);
        *count = found == W().sequences.end() ? 0 : found->second.first;
        *start = found == W().sequences.end() ? 0 : found->second.second;
    },
    [](HModel, uint32_t index) { return 1.0f + static_cast<float>(index); },
    [](HModel, uint32_t index, uint32_t flags) { Line("play %u flags %u", index, flags); },
    [](HModel model) { return W().noHeight ? 0.0f : UiChFakeHeight(g_appearance[model]); },
    [] { return W().random; },
    [](HCompositePlayer, uint32_t mask) { Line("hide %#x", mask); },
    [](HandleRec* composite) {
        Line("%s", "model of outside");
        // A handle of its own for the caller, who can close it without closing the composite
        // passed in.
        return HandleDuplicate(composite);
    },
    [](HCompositePlayer, const uint32_t* emblem, uint32_t teamColour) {
        Line("emblem %u team %u", emblem[0], teamColour);
    },
    [](HCompositePlayer, uint32_t teamColour) { Line("team %u", teamColour); },
    [](HCompositePlayer) { Line("%s", "plain colours"); },
    [](uint32_t modelFile, uint32_t geometryFile, const Coord3f& position, HModel* model, float* scale) {
        Line("monster %u %u", modelFile, geometryFile);
        // Model and scale may be left out by the caller. A monster has no separate model here and
        // is not entered in the appearance maps.
        if (model)
            *model = nullptr;
        if (scale)
            *scale = 1;
        return ModelCreateAt(u"", position);
    },
    [](HCompositePlayer, CpsSummary* summary) {
        *summary = {};
        // The summary is written in both cases; the result says whether there is a controlled
        // player.
        summary->appearance = W().ownAppearance;
        return W().ownAppearance != 0;
    },
};

const CrContextOps kCreationOps = {
    [] { return 1000u; },
    [] { return 0u; },
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t msgId, uintptr_t data) { FrameBroadcast(msgId, reinterpret_cast<void*>(data), nullptr); },
    [](uint32_t, uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t) { return 0u; },
    [](uint32_t) { return 0u; },
    [](uint32_t) {},
    [](uint32_t field, uint32_t, uint32_t, uint32_t, std::vector<uint32_t>* out) {
        // Replaces what the list held: a count of 3 gives 0, 1, 2, and a field without a count in
        // the world gives an empty list.
        out->clear();
        for (uint32_t i = 0; i < W().choiceCounts[field]; ++i)
            out->push_back(i);
    },
};

const PgOps kSceneOps = {
    [](uint32_t fadeMs) { Line("stop sounds %u", fadeMs); },
    [](uint32_t fileId, uint32_t flags) { Line("play file %u flags %#x", fileId, flags); },
    [](const Coord3f&, const Coord3f&) {},
    [](uint32_t count, const uint32_t* ids, uint32_t flags) {
        std::string list;
        // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
        // for an overlapping copy (-Wrestrict, a false positive).
        for (uint32_t i = 0; i < count; ++i) {
            // A space goes before each id but the first, so ids 5 and 9 with flags 1 are written
            // as "request 5 9 flags 0x1".
            if (i)
                list += ' ';
            list += std::to_string(ids[i]);
        }
        Line("request %s flags %#x", list.c_str(), flags);
    },
    [](uint32_t fileId) { return W().files.count(fileId) > 0; },
};

}  // namespace

const CrContextOps* UiChFakeCreationOps() {
    return &kCreationOps;
}

// Shifting left by 28 puts the field's top bit in the sign position, and shifting back spreads it.
// With the default world 7 gives 72 + 2 x 7 = 86, 15 means -1 and gives 70, and 8 means -8 and
// gives 56.
float UiChFakeHeight(uint32_t appearance) {
    // The body size is a signed 4-bit field.
    const auto size = static_cast<int32_t>(CharDataAppearanceGet(CHAR_APPEARANCE_HEIGHT, appearance) << 28) >> 28;
    return g_chWorld.baseHeight + g_chWorld.heightPerSize * static_cast<float>(size);
}

void UiChFakeStart() {
    g_chWorld = UiChFakeWorld{};
    g_calls.clear();
    g_appearance.clear();
    g_modelOf.clear();
    UiCharSetOps(&kCharOps);
    PgSetOps(&kSceneOps);
}

void UiChFakeStop() {
    // The tables are withdrawn by passing null. The world and the journal stay as they are until
    // the next Start.
    UiCharSetOps(nullptr);
    PgSetOps(nullptr);
    g_appearance.clear();
    g_modelOf.clear();
}

std::vector<std::string> UiChFakeTake() {
    return std::exchange(g_calls, {});
}

// Takes the whole journal, so lines that match no prefix are lost to later calls. Kept lines stay
// in the order they were written.
std::vector<std::string> UiChFakeTake(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> lines;
    for (const std::string& line : UiChFakeTake()) {
        for (const char* prefix : prefixes) {
            // Searching backwards from position 0 can match only at the start of the line. The
            // break keeps a line once even if several prefixes fit.
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line);
                break;
            }
        }
    }
    return lines;
}
