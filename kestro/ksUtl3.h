// Elapsed time since a stored start and the version query of a DLL.
#pragma once

#include <windows.h>

extern DWORD time0;

void ksSetStartTime();
// Milliseconds since ksSetStartTime, modulo 2^32.
DWORD ksCostTime();
// 0 with the version numbers stored in the outputs that are given; the
// library's own failure value, or the system error code when the library or
// its DllGetVersion cannot be found (outputs untouched then).
int ksDllGetVersion(const char* file, int* major, int* minor, int* build, int* platform);
