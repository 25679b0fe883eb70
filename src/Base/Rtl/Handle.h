// Handles and reference-counted objects.
// Modules hand out handles instead of object pointers. A handle is the address
// of a record in one process-wide table; the record points to a CRefObject and
// carries a four-character access key naming the object's kind (FourCC.h), and
// every dereference checks that key, so a handle of the wrong kind or one
// already closed stops the program instead of corrupting memory.
// Several handles may share an object; it lives until the last one closes.
// Closed records go to one of two free lists used alternately, so a stale
// handle is caught long before its record is handed out again.
// Any thread may create, duplicate and close handles; the caller keeps its
// handle open while it uses the object.
#pragma once

#include <atomic>
#include <cstdint>

// Base of every object behind a handle.
class CRefObject {
public:
    CRefObject() = default;
    // An object may only die with no references left. (May throw only when a
    // test turns the fatal assertion into an exception.)
    virtual ~CRefObject() noexcept(false);
    CRefObject(const CRefObject&) = delete;
    CRefObject& operator=(const CRefObject&) = delete;

    // Changed only by locked increments and decrements.
    std::atomic<int32_t> m_refCount{0};
};

// A reference held by code rather than by a handle.
void RefObjectAddRef(CRefObject* object);
// Drops a reference; the last one (handle or not) destroys the object.
void RefObjectRelease(CRefObject* object);

struct HandleRec;
using HandleCloseCallback = void (*)(HandleRec* rec);
using HandleDuplicateCallback = void (*)(HandleRec* oldRec, HandleRec* newRec);

// Key of a free record; also the key a closed handle carries.
inline constexpr uint32_t HANDLE_KEY_FREE = 0xFFFFFFFF;

struct HandleRec {
    CRefObject* object;  // null once closed
    union {
        const char* typeName;  // in use: e.g. "HFile"
        HandleRec* nextFree;   // free: next record of its free list
    };
    uint32_t accessKey;  // 0 = any key accepted
    HandleCloseCallback closeCallback;
    HandleDuplicateCallback duplicateCallback;
};

// A new handle on object (one more reference).
HandleRec* HandleCreate(CRefObject* object, const char* typeName, uint32_t accessKey,
                        HandleCloseCallback closeCallback, HandleDuplicateCallback duplicateCallback);
// The object behind a handle after checking its key; null for a null handle.
CRefObject* HandleGetObject(HandleRec* rec, uint32_t accessKey);
// A second handle on the same object, with the same type name, key and callbacks.
HandleRec* HandleDuplicate(HandleRec* rec);
// Closes a handle; the object is destroyed with its last reference.
void HandleClose(HandleRec* rec);
// HandleClose that ignores a null handle.
void HandleCloseSafe(HandleRec* rec);

// Table accounting, for tests and diagnostics.
uint32_t HandleGetAllocCount();
uint32_t HandleGetChunkCount();
