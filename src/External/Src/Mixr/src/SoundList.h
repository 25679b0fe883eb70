// Intrusive circular doubly linked lists, the engine's one list shape: a node links
// itself when alone, a list head is a node without an owner, and every member knows
// the object that holds it.
#pragma once

struct SoundListNode {
    SoundListNode* next = this;
    SoundListNode* prev = this;
    void* owner = nullptr;

    SoundListNode() = default;
    SoundListNode(const SoundListNode&) = delete;
    SoundListNode& operator=(const SoundListNode&) = delete;

    bool IsEmpty() const { return next == this; }
    // Links this (alone) directly after node.
    void AddAfter(SoundListNode* node) {
        prev = node;
        next = node->next;
        next->prev = this;
        node->next = this;
    }
    // Links this (alone) directly before node, i.e. at the end of node's list.
    void AddBefore(SoundListNode* node) { AddAfter(node->prev); }
    // Unlinks this and leaves it alone.
    void Remove() {
        prev->next = next;
        next->prev = prev;
        next = prev = this;
    }
};
