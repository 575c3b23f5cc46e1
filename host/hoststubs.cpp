// The host functions the plug-in must bind but never calls, from the one list
// of host functions. Each one only records that it was called, so a test can
// fail when the plug-in does. The functions it calls are in hostdoc.cpp.
//
// A module built with NAME=NAME_left_out defined exports the function NAME
// under the other name, so that MQInit cannot find it.
#include "hostdoc.h"

#define MQHOST_CALLED(result, name, parameters)
#define MQHOST_BOUND(name) \
    extern "C" __declspec(dllexport) void __stdcall name(void) { recordStubCall(#name); }
#include "msif_functions.inc"
