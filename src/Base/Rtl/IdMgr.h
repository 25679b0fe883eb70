// Id managers: small dense integer ids for objects, one manager per kind of object.
// Slot 0 is reserved (held as null), so the first id is 1 and 0 never names an object.
// A released id is reused before any new one, last released first, which keeps ids
// dense and small: their users index plain arrays by them.
// Every operation holds the manager's own recursive critical section, so ids may be
// taken and looked up from any thread.
#pragma once

#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/Array.h"

#include <cstdint>

struct IdMgr {
    OsCritSect lock;
    TArray<void*> refArray;    // object per id; slot 0 and released slots null
    TArray<uint32_t> freeList; // released ids, a stack
};

// Sets up an empty manager (slot 0 reserved).
void IdMgrInit(IdMgr* mgr);
// Frees the manager's storage and lock.
void IdMgrDestroy(IdMgr* mgr);
// Stores a non-null object under the last released id, else under a new one; returns the id.
uint32_t IdMgrAdd(IdMgr* mgr, void* object);
// Empties an id's slot and makes the id reusable; the slot must hold an object.
void IdMgrRemove(IdMgr* mgr, uint32_t id);
// The object under an id; null for id 0. Fatal for an id out of range or an empty slot.
void* IdMgrGet(IdMgr* mgr, uint32_t id);
// Whether an id holds an object; never fatal.
bool IdMgrIsPresent(IdMgr* mgr, uint32_t id);
