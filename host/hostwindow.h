// The host's main window: the owner of the plug-in's dialog, answered by
// MQ_GetWindowHandle. It lives on the thread that creates it.
#pragma once

#include <windows.h>

// Creates the window (hidden unless `show`) and makes it hostMainWindow.
HWND createHostMainWindow(bool show = false);
void destroyHostMainWindow();
