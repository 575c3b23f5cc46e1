// The library's trace hook as the delivered plug-in has it: no effect.
#include "ksTrace.h"

void dbout(const char*, ...) {}
