// The host's main window: the owner of the plug-in's dialog, answered by
// MQ_GetWindowHandle. It lives on the thread that creates it.
#pragma once

#include <windows.h>

#include <atomic>

// Creates the window (hidden unless `show`) and makes it hostMainWindow.
HWND createHostMainWindow(bool show = false);
void destroyHostMainWindow();
// How often the window has painted: it paints only while its thread
// handles its messages.
extern std::atomic<long> hostWindowPaints;
