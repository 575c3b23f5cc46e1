#include "ksModule.h"

// Accepts the new thread.
bool ksDll::threadEnter(void*) { return true; }
