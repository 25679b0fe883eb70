// Shared internals of the renderer: the id object, base of every graphics object a back
// end may mirror. An id object holds a DDI type and a DDI id from that type's id manager;
// back ends name it only by (type, id). Reference counts change atomically; the last
// release (a handle's or an internal one) destroys the object, which gives its id back.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/IdMgr.h"
#include "Engine/Gr/GrDdiIds.h"

#include <cstdint>

class CIGrIdObject : public CRefObject {
public:
    // type < DDI_IDS takes an id of that type at once; DDI_IDS starts without one.
    explicit CIGrIdObject(uint32_t type);
    // Checks that id and type agree and gives the id back (releasing it on every device).
    ~CIGrIdObject() override;

    // Takes an id of a type; the object must have none.
    void IdAssign(uint32_t type);
    // Releases the id on every device that holds it and returns it to its manager.
    void IdDrop();

    uint32_t m_id = DDI_INVALID_ID;
    uint32_t m_type = DDI_IDS;
};

// The id manager of a DDI type (built on first use).
IdMgr* IGrIdGetManager(uint32_t type);

// The object of an id a back end names; fatal when absent ("ptr", after logging
// "Dereferenced id object of type %u is null.\n") or of another type ("ptr->m_type == type").
CIGrIdObject* IGrIdObjectDeref(uint32_t type, uint32_t id);
// The object behind a handle of a tag; fatal when missing ("ptr") or of another type
// (logged "Unexpected type on id object.  Expected %u, got %u.\n", then "ptr->m_type == type").
CIGrIdObject* IGrIdObjectFromHandle(HandleRec* handle, uint32_t accessKey, uint32_t type);

// One more and one less internal reference; the last release destroys the object.
void IGrIdObjectAddRef(CIGrIdObject* object);
void IGrIdObjectRelease(CIGrIdObject* object);
