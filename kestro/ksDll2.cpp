/*
 * Default process-detach hook: it does nothing before the module object is deleted.
 */
#include "ksModule.h"

void ksDll::terminal(void*) {}
