// The command run: sets up what the snap dialog needs (the document, the
// host window as owner, the settings file beside the DLL, the caption of its
// messages), runs it and tells the host whether the document changed.
#include <new>
#include <string>

#include "ksTrace.h"
#include "dialog0.h"
#include "ksGuard.h"
#include "ksIniFile.h"
#include "ksModule.h"
#include "ksWin.h"
#include "plugin.h"
#include "throwready.h"

namespace {
// The settings file lies beside the DLL, whatever the host's working directory.
std::string profilePath() {
    char directory[300] = "";
    pDll->pathname.getFilePos(directory);
    return std::string(directory) + "Morvane.ini";
}
// Sets up what the dialog needs and runs it; what was made is left in
// `hostWindow` and prof for the caller to release, also when this throws.
void runCommand(int index, MQDocument doc, ksWin*& hostWindow, bool& changed) {
    dbout("MQModifyObject(%d, %p)\n", index, static_cast<void*>(doc));
    cdoc = doc;
    // Only refers to the host's window: it neither takes over its
    // messages nor closes it when released.
    hostWindow = new ksWin(static_cast<HWND>(MQ_GetWindowHandle()), false);
    prof = new ksIniFile("Morvane");
    prof->setPath(profilePath().c_str(), true);
    pDll->displayName = "Morvane";
    changed = Dialog0(hostWindow);
    delete hostWindow;
    hostWindow = nullptr;
    dbout("MQModifyObject -> %d\n", changed ? 1 : 0);
}

}  // namespace

BOOL WINAPI MQModifyObject(int index, MQDocument doc) {
    // The host may call from any thread, one new to us included, and memory
    // may already be short: nothing before this may throw.
    readyThreadForThrows();
    ksWin* hostWindow = nullptr;
    bool changed = false;
    bool outOfMemory = false;
    // Whatever throws on the way ends the command as one that changed
    // nothing: the dialog's own handlers stop what they throw, so no run has
    // moved vertices then. A set-up that found no memory says so.
    ksGuard("MQModifyObject", [&] {
        try {
            runCommand(index, doc, hostWindow, changed);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    });
    // Also what a set-up that threw left behind.
    delete hostWindow;
    delete prof;
    prof = nullptr;
    if (outOfMemory)
        MessageBoxA(static_cast<HWND>(MQ_GetWindowHandle()), outOfMemoryMessage, "Morvane",
                    MB_OK | MB_ICONINFORMATION);
    return changed ? TRUE : FALSE;
}
