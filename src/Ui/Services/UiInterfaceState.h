// The page chain of multi-page windows (the store, account creation and account edit):
// a fixed number of states, the current one, and per state a link to the next and to the
// previous state. Forward and back follow the links; a page may replace the current one
// and keep the way back. Broken arguments (a state out of range, a link to itself, a
// move along a missing link) are fatal, but for the current state's next link (SetNext).
#pragma once

#include <cstdint>
#include <vector>

class UiInterfaceState {
public:
    static constexpr int32_t NONE = -1;

    // No current state, all links none.
    explicit UiInterfaceState(uint32_t count);
    // As above, then initial becomes current.
    UiInterfaceState(uint32_t count, int32_t initial);

    int32_t GetCurrentState() const { return m_current; }
    // Links of the current state.
    int32_t GetNextState() const;
    int32_t GetPrevState() const;
    // Links of a state.
    int32_t GetNextOf(int32_t state) const;
    int32_t GetPrevOf(int32_t state) const;
    // Makes a state current without touching links.
    void Set(int32_t state);
    // The current state's next link. The link itself is not checked: NONE is a page that
    // can no longer go on, and a value past the last state one that leaves the window
    // (moving Forward along it is fatal).
    void SetNext(int32_t state);
    void LinkNext(int32_t from, int32_t to);
    void LinkPrev(int32_t from, int32_t to);
    // Moves to the next state, which links back to the one left; returns it.
    int32_t Forward();
    // Moves to the previous state; returns it.
    int32_t Back();
    // The state takes the current one's place (its previous state now leads to it); false
    // when it is already current.
    bool Replace(int32_t state);
    bool ValidateState(int32_t state) const;

private:
    struct Links {
        int32_t next = NONE, prev = NONE;
    };
    std::vector<Links> m_links;
    int32_t m_current = NONE;
};
