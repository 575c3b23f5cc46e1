// The command run: sets up what the snap dialog needs (the document, the
// host window as owner, the settings file beside the DLL, the caption of its
// messages), runs it and tells the host whether the document changed.
#include <string>

#include "ksTrace.h"
#include "dialog0.h"
#include "ksGuard.h"
#include "ksIniFile.h"
#include "ksModule.h"
#include "ksWin.h"
#include "plugin.h"

namespace {
// The settings file lies beside the DLL, whatever the host's working directory.
std::string profilePath() {
    char directory[300] = "";
    pDll->pathname.getFilePos(directory);
    return std::string(directory) + "Morvane.ini";
}
}  // namespace

BOOL WINAPI MQModifyObject(int index, MQDocument doc) {
    ksWin* hostWindow = nullptr;
    bool changed = false;
    // Whatever throws on the way ends the command as one that changed
    // nothing: the dialog's own handlers stop what they throw, so no run has
    // moved vertices then.
    ksGuard("MQModifyObject", [&] {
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
    });
    // Also what a set-up that threw left behind.
    delete hostWindow;
    delete prof;
    prof = nullptr;
    return changed ? TRUE : FALSE;
}
