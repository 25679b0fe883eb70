/*
 * Keeps a bounds-checked chain of page states, where a move only changes the current index and the
 * links stored per state. The link getters and Forward, Back and Replace work from m_current, so a
 * state must be set before the chain can be walked. Forward records the way back as it moves,
 * while Back only follows what was recorded or linked earlier.
 */
#include "Ui/Services/UiInterfaceState.h"

#include "Base/Os/Assert.h"

UiInterfaceState::UiInterfaceState(uint32_t count) : m_links(count) {}

UiInterfaceState::UiInterfaceState(uint32_t count, int32_t initial) : m_links(count) {
    Set(initial);
}

bool UiInterfaceState::ValidateState(int32_t state) const {
    // The unsigned cast rejects negatives with the same comparison: NONE (-1) becomes 4294967295,
    // which is never below a real state count.
    return static_cast<uint32_t>(state) < m_links.size();
}

int32_t UiInterfaceState::GetNextState() const {
    return GetNextOf(m_current);
}

int32_t UiInterfaceState::GetPrevState() const {
    return GetPrevOf(m_current);
}

int32_t UiInterfaceState::GetNextOf(int32_t fromState) const {
    ASSERTMSG(ValidateState(fromState), "ValidateState(fromState)");
    return m_links[static_cast<uint32_t>(fromState)].next;
}

int32_t UiInterfaceState::GetPrevOf(int32_t fromState) const {
    ASSERTMSG(ValidateState(fromState), "ValidateState(fromState)");
    return m_links[static_cast<uint32_t>(fromState)].prev;
}

void UiInterfaceState::Set(int32_t newState) {
    ASSERTMSG(ValidateState(newState), "ValidateState(newState)");
    m_current = newState;
}

void UiInterfaceState::SetNext(int32_t state) {
    ASSERTMSG(ValidateState(m_current), "ValidateState(fromState)");
    ASSERTMSG(m_current != state, "fromState != toState");
    m_links[static_cast<uint32_t>(m_current)].next = state;
}

void UiInterfaceState::LinkNext(int32_t fromState, int32_t toState) {
    ASSERTMSG(ValidateState(fromState), "ValidateState(fromState)");
    ASSERTMSG(ValidateState(toState), "ValidateState(toState)");
    ASSERTMSG(fromState != toState, "fromState != toState");
    m_links[static_cast<uint32_t>(fromState)].next = toState;
}

void UiInterfaceState::LinkPrev(int32_t fromState, int32_t toState) {
    ASSERTMSG(ValidateState(fromState), "ValidateState(fromState)");
    ASSERTMSG(ValidateState(toState), "ValidateState(toState)");
    ASSERTMSG(fromState != toState, "fromState != toState");
    m_links[static_cast<uint32_t>(fromState)].prev = toState;
}

int32_t UiInterfaceState::Forward() {
    const int32_t newState = GetNextState();
    ASSERTMSG(ValidateState(newState), "ValidateState(newState)");
    // Overwrites any earlier back link, so Back returns to the page actually left, not to one
    // preset with LinkPrev.
    m_links[static_cast<uint32_t>(newState)].prev = m_current;
    m_current = newState;
    return newState;
}

int32_t UiInterfaceState::Back() {
    const int32_t newState = GetPrevState();
    ASSERTMSG(ValidateState(newState), "ValidateState(newState)");
    m_current = newState;
    return newState;
}

bool UiInterfaceState::Replace(int32_t newState) {
    ASSERTMSG(ValidateState(newState), "ValidateState(newState)");
    if (newState == m_current)
        return false;
    // Without a current state there is no back link to inherit, so the new state gets NONE. With 0
    // -> 1 and 1 current, Replace(2) gives 0.next = 2 and 2.prev = 0; state 1 keeps its links, and
    // 2.next is untouched.
    const int32_t prev = ValidateState(m_current) ? m_links[static_cast<uint32_t>(m_current)].prev : NONE;
    if (ValidateState(prev))
        m_links[static_cast<uint32_t>(prev)].next = newState;
    m_links[static_cast<uint32_t>(newState)].prev = prev;
    m_current = newState;
    return true;
}
