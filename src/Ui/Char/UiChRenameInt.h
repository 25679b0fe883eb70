// What the two rename dialogs share: the old name, the request behind the wait dialog and
// the handling of its result.
#pragma once

#include <cstdint>

#include "Ui/Char/UiChSelect.h"
#include "Ui/Controls/UiCtlMargins.h"

class CUiChRenameBase : public CUiCtlMarginsInstance {
public:
    CUiChRenameBase() { m_maxWidth = 450; }
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // Takes the old name from the create parameter and listens for the result event.
    void Begin(void* createData);
    // The new name the name-entry control holds, at most UI_CH_NAME_CHARS units with the end.
    void ReadNewName(char16_t* newName) const;
    // Whether the name-entry control holds a valid name that differs from the old one.
    bool NewNameUsable() const;
    // Disables the dialog, shows the wait dialog and sends the request.
    void Send();
    void OnEnable(void* data) override;
    void OnFrameNet(void* data) override;

    virtual int32_t NameChild() const = 0;
    virtual uint32_t EventId() const = 0;
    virtual void Request(const char16_t* oldName, const char16_t* newName) = 0;
    virtual void UpdateButtons(bool enabled) = 0;
    // The two buttons, 100 wide, at the bottom right of what is left.
    void PlaceButtons(FrameRect* margins, Coord2f* occupied);
    // After the done notification, before the dialog goes.
    virtual void Renamed() {}

    char16_t m_oldCharacterName[UI_CH_NAME_CHARS] = {};
    bool m_pending = false;
};
