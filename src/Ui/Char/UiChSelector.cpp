#include "Ui/Char/UiChSelector.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiArt.h"
#include "Ui/UiCardSelect.h"

namespace {

constexpr uint32_t AREAS = 27;
constexpr uint32_t MAP_AREA_WORD = 2;
// Background art by area 0..26.
constexpr uint32_t kAreaArt[AREAS] = {
    164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420, 164408, 164416, 164412, 256676, 256674,
    256670, 256672, 256678, 283980, 283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400, 164400,
};
static_assert(kAreaArt[5] == 164402 && kAreaArt[13] == kAreaArt[22] && kAreaArt[20] == kAreaArt[23]);

const UiCardSelectParams kCarousel = {0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};
constexpr uint32_t CAROUSEL_STYLE = FRAME_STYLE_FILL_PARENT;
constexpr uint32_t FRAME_TEXTURE_FLAGS = 32, FRAME_LAYER_FLAGS = 0x180, FRAME_MATERIAL_FLAGS = 384;

struct Card {
    GcCharacterEntry entry;
    UiChModel* model;
    uint32_t backgroundArt;

    ~Card() {
        if (model)
            model->Release();
    }
};

bool SameName(const char16_t* a, const char16_t* b) {
    return StrCmp(a, b, GC_CHAR_NAME_CHARS) == 0;
}

class CSelector : public CUiCtlInstance {
public:
    FrameId Carousel() const { return FrameGetChild(m_frameId, CHSELECTOR_CHILD_CAROUSEL); }

    void OnCreate(void*) override {
        m_frameMaterial = UiArtFileMaterial(CHSELECTOR_ART_CARD_FRAME, FRAME_TEXTURE_FLAGS, 0, FRAME_LAYER_FLAGS,
                                            FRAME_MATERIAL_FLAGS);
        FrameCreate(m_frameId, CAROUSEL_STYLE, CHSELECTOR_CHILD_CAROUSEL, UiCardSelectProc,
                    const_cast<UiCardSelectParams*>(&kCarousel), nullptr);
    }

    int32_t Find(const char16_t* name) const {
        for (size_t i = 0; i < m_cards.size(); ++i)
            if (m_cards[i] && SameName(m_cards[i]->entry.name, name))
                return static_cast<int32_t>(i);
        return -1;
    }

    void Add(const UiChSelectPrepare* prepare) {
        std::unique_ptr<Card> card;
        if (prepare && prepare->entry) {
            card.reset(new Card{*prepare->entry, prepare->model, UiChSelectorEntryArt(*prepare->entry)});
            if (card->model)
                card->model->AddRef();
        }
        m_cards.push_back(std::move(card));
        UiCardSelectAdd add{1, m_frameMaterial, {0, 0, 1.0f, 1.0f}};
        FrameSendMsg(Carousel(), CARDSELECT_MSG_ADD_CARD, &add, nullptr);
    }

    uintptr_t Control(uint32_t msgId, void* data, void* result) {
        switch (msgId) {
        case CHSELECTOR_MSG_ADD_CARD: Add(static_cast<const UiChSelectPrepare*>(data)); return 0;
        case CHSELECTOR_MSG_CLEAR:
            FrameSendMsg(Carousel(), CARDSELECT_MSG_CLEAR, nullptr, nullptr);
            m_cards.clear();
            return 0;
        case CHSELECTOR_MSG_SELECT: {
            const auto* name = static_cast<const char16_t*>(data);
            const int32_t index = name && name[0] ? Find(name) : -1;
            if (name && name[0] && index < 0)
                return 0;  // an unknown name keeps the selection
            FrameSendMsg(Carousel(), CARDSELECT_MSG_SET_CURRENT, reinterpret_cast<void*>(intptr_t{index}), nullptr);
            return 0;
        }
        case CHSELECTOR_MSG_GET_SELECTED: {
            uint32_t current = 0xFFFFFFFF;
            FrameSendMsg(Carousel(), CARDSELECT_MSG_GET_CURRENT, nullptr, &current);
            if (result)
                *static_cast<uint32_t*>(result) = current;
            return 0;
        }
        case CHSELECTOR_MSG_REMOVE: {
            const int32_t index = data ? Find(static_cast<const char16_t*>(data)) : -1;
            if (index < 0)
                return 0;
            m_cards[static_cast<size_t>(index)].reset();
            UiCardSelectMaterial frame{static_cast<uint32_t>(index), m_frameMaterial};
            FrameSendMsg(Carousel(), CARDSELECT_MSG_SET_CARD_MATERIAL, &frame, nullptr);
            return 0;
        }
        case CHSELECTOR_MSG_SET_NAME: {
            const auto* rename = static_cast<const UiChSelectRename*>(data);
            const int32_t index = rename ? Find(rename->oldName) : -1;
            if (index >= 0)
                StrCopy(m_cards[static_cast<size_t>(index)]->entry.name, rename->newName, GC_CHAR_NAME_CHARS);
            return 0;
        }
        default: return 0;
        }
    }

    void OnChildNotify(void* data) override {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.childCode != CHSELECTOR_CHILD_CAROUSEL || n.notifyId != CARDSELECT_NOTIFY_CURRENT || !n.data)
            return;
        const auto& current = *static_cast<const UiCardSelectNotify*>(n.data);
        ASSERTMSG(current.index < m_cards.size(), "index < m_cards.Count()");
        const Card* card = m_cards[current.index].get();
        UiChSelectorNotify out{card ? card->entry.name : nullptr, current.value, current.index};
        FrameNotifyParent(m_frameId, CHSELECTOR_NOTIFY_SELECTED, &out, nullptr);
    }

    // The carousel (a child) is gone before the selector hears of its end.
    void OnDestroy() override {
        HandleCloseSafe(m_frameMaterial);
        m_frameMaterial = nullptr;
    }

    std::vector<std::unique_ptr<Card>> m_cards;
    HGrMaterial m_frameMaterial = nullptr;  // the empty card's picture until a portrait replaces it
};

}  // namespace

uint32_t UiChSelectorAreaArt(bool summaryValid, uint32_t mapId, uint32_t area) {
    if (!summaryValid || mapId >= CONST_MAPS || area >= AREAS)
        return CHSELECTOR_ART_DEFAULT;
    return kAreaArt[area];
}

uint32_t UiChSelectorEntryArt(const GcCharacterEntry& entry) {
    UiChSummary summary;
    bool error = false;
    summary.Unpack(std::min<uint32_t>(entry.summaryBytes, sizeof(entry.summary)), entry.summary, &error);
    const auto mapId = static_cast<uint32_t>(summary.mapId);
    const ConstMissionRec* map = !error && mapId < CONST_MAPS ? ConstMissionTryGetClientData(mapId) : nullptr;
    return UiChSelectorAreaArt(!error && map, mapId, map ? map->word[MAP_AREA_WORD] : AREAS);
}

uintptr_t UiChSelectorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId >= CHSELECTOR_MSG_ADD_CARD && hdr->msgId <= CHSELECTOR_MSG_SET_NAME)
        return UiCtlInstanceGet<CSelector>(hdr)->Control(hdr->msgId, data, result);
    return UiCtlInstanceProc<CSelector>(hdr, data, result);
}
