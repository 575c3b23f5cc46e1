#include "dbout.h"

void dbout(const char*, ...) {}
