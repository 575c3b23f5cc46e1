#include "ksModule.h"

// Accepts the load.
bool ksDll::startup(void*) { return true; }
