// The host function table: every pointer is null until MQInit binds it.
#include "msif.h"

#define MQHOST_CALLED(result, name, parameters) name##_Proc name = nullptr;
#define MQHOST_BOUND(name) MQUnusedProc name = nullptr;
#include "msif_functions.inc"

#define MQHOST_SLOT(name) {#name, reinterpret_cast<void**>(&name)},
#define MQHOST_CALLED(result, name, parameters) MQHOST_SLOT(name)
#define MQHOST_BOUND(name) MQHOST_SLOT(name)
const MQHostFunctionSlot MQHostFunctionTable[MQHostFunctionCount] = {
#include "msif_functions.inc"
};
#undef MQHOST_SLOT
