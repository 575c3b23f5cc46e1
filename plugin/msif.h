// Our declarations of the host modeller's interface: one pointer global per
// host function, named like it and bound by name in MQInit. The functions
// themselves are listed once, in msif_functions.inc.
#pragma once

#include "mqtypes.h"

// The type of a host function that is bound but never called.
typedef void(MQAPI* MQUnusedProc)(void);

// Each called function gets a pointer type Name_Proc; every function gets its
// pointer global, null until MQInit binds it.
#define MQHOST_CALLED(result, name, parameters)    \
    typedef result(MQAPI* name##_Proc) parameters; \
    extern name##_Proc name;
#define MQHOST_BOUND(name) extern MQUnusedProc name;
#include "msif_functions.inc"

// As many as the list has lines.
#define MQHOST_CALLED(result, name, parameters) +1
#define MQHOST_BOUND(name) +1
const int MQHostFunctionCount = 0
#include "msif_functions.inc"
    ;

// The names in binding order, each with the global that receives it.
struct MQHostFunctionSlot {
    const char* name;
    void** slot;
};
extern const MQHostFunctionSlot MQHostFunctionTable[MQHostFunctionCount];
