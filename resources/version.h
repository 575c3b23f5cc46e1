// The version of the plug-in and of morvane-snap, in one place: the DLL's
// version resource, the tool's --version and its Debian package read it.
#pragma once

#define MORVANE_VERSION_MAJOR 1
#define MORVANE_VERSION_MINOR 0
#define MORVANE_VERSION_TEXT "1.0"
