// The recording graphics back end for the targets whose windows draw: made once, before the
// device. It keeps a copy of every call, so a target empties it after each input; a long
// run would otherwise grow until it met the fuzzer's memory limit.
#pragma once

#include "fakes/FakeGrBackEnd.h"

inline CFakeGrBackEnd& FuzzBackEnd() {
    static CFakeGrBackEnd backEnd;
    return backEnd;
}
