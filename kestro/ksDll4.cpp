/*
 * Default thread-detach hook: it does nothing for the leaving thread.
 */
#include "ksModule.h"

void ksDll::threadLeave(void*) {}
