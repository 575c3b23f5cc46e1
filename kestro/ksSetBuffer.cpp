/*
 * Hands out fixed while need fits capacity, else a new heap block that the caller frees with
 * delete[]; allocated tells which.
 */
#include "ksSetBuffer.h"

unsigned char* ksSetBuffer(int need, int capacity, unsigned char* fixed, unsigned char** allocated) {
    if (need > capacity) {
        unsigned char* heap = new unsigned char[need];
        if (allocated) *allocated = heap;
        return heap;
    }
    if (allocated) *allocated = nullptr;
    return fixed;
}
