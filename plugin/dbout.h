// The system-wide trace hook. It has no effect in the delivered plug-in;
// tests link their own definition to see what would be traced.
#pragma once

void dbout(const char* format, ...);
