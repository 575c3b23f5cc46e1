// The library's trace hook: every diagnostic line of the library goes here,
// with printf arguments. The library only calls it; the program that links
// the library defines it (the plug-in's traces nothing).
#pragma once

void dbout(const char* format, ...);
