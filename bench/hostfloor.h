// The host I/O floor both benchmarks time a snap against: reading every
// vertex of both objects (count, reference count, position) and writing
// every target vertex once, through whatever host functions are declared
// where this is included (the bound pointers natively, the stand-in host's
// own exports in the DLL benchmark).
#pragma once

inline void hostIoFloor(MQObject target, MQObject base) {
    MQPoint p;
    for (int k = 0; k < MQObj_GetVertexCount(base); k++) {
        if (MQObj_GetVertexRefCount(base, k) == 0) continue;
        MQObj_GetVertex(base, k, &p);
    }
    for (int i = 0; i < MQObj_GetVertexCount(target); i++) {
        if (MQObj_GetVertexRefCount(target, i) == 0) continue;
        MQObj_GetVertex(target, i, &p);
        MQObj_SetVertex(target, i, &p);
    }
}
