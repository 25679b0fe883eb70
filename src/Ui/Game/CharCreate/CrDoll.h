// The preview doll of character creation: the link between the creation context and the new
// character on the pre-game stage. It passes the appearance word to the scene and dresses the
// character slot by slot with the server's preview items, holding an item back until all of
// its files are in the local archive; meanwhile a small download indicator shows one icon per
// equipment slot being fetched. Weapons and the head item show only on the body step (the
// head only with "show head"); nothing changes while the new character is being entered.
// File readiness is cached per file id for the whole program, until the frame system ends.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/Rtl/File.h"
#include "Engine/Frame/FrApi.h"

inline constexpr int32_t CR_DOLL_CHILD_DOWNLOAD = 0;
inline constexpr int32_t CR_DOWNLOAD_CHILD_LABEL = 0;  // entry icons are children e + 1
inline constexpr uint32_t CR_DOWNLOAD_NO_ICON = 8;
inline constexpr float CR_DOWNLOAD_SPACING = 28;

// Control messages of the download indicator; data: the equipment slot itself.
enum : uint32_t {
    CR_DOWNLOAD_MSG_BEGIN = 84,
    CR_DOWNLOAD_MSG_END = 85,
};

// What the doll takes from the item, composite, file and model modules.
struct CrDollOps {
    bool (*itemValid)(uint32_t item);
    // The files an item's look needs, in the order they are checked.
    void (*itemFiles)(uint32_t item, std::vector<uint32_t>* files);
    void (*requestFile)(uint32_t fileId);
    HFile (*openFile)(uint32_t fileId);  // null when it cannot be opened (yet)
    bool (*fileLoaded)(HFile file);
    void (*closeFile)(HFile file);
    // Pending composite jobs and the model clock.
    void (*advance)(float seconds);
    void (*setModifyBudget)(uint32_t flag);
};
const CrDollOps& CrDollGetOps();
// Null restores the default.
void CrDollSetOps(const CrDollOps* ops);

// The download indicator's icon of an equipment slot (CR_DOWNLOAD_NO_ICON for none).
uint32_t CrDownloadIcon(uint32_t equipSlot);

// Create parameter: the creation context.
uintptr_t CrDollProc(const FrameMsgHdr* hdr, void* data, void* result);
// Child 0 of the doll.
uintptr_t CrDownloadProc(const FrameMsgHdr* hdr, void* data, void* result);
