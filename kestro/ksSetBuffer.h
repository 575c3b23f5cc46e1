// A fixed buffer up to its capacity, the heap above it.
#pragma once

unsigned char* ksSetBuffer(int need, int capacity, unsigned char* fixed, unsigned char** allocated);
