// The module object: the instance handle that window classes, windows and
// dialog templates are found under, the module's path name, and the display
// name that message boxes show as their caption. ksDll is the module object
// of a DLL, made by its entry point.
#pragma once

#include <windows.h>

#include <string>

#include "ksObject.h"
#include "ksPathname.h"
#include "ksUtl3.h"

class ksDialogModeless;

// A critical section with a count of how deep the owning thread has entered
// it; threadLock and threadUnlock of a module work through one.
class ksLock {
public:
    ksLock();
    ~ksLock();
    void unlock();

    CRITICAL_SECTION section;
    int nesting;

private:
    ksLock(const ksLock&) = delete;
    ksLock& operator=(const ksLock&) = delete;
};

class ksModule : public ksObject {
public:
    ksModule();
    explicit ksModule(const char* path);
    ~ksModule() override;

    virtual void appendDialog(ksDialogModeless* dialog);
    virtual void removeDialog(ksDialogModeless* dialog);
    virtual void MsgTransaction(MSG& message);

    void _init();
    HMODULE handle() { return moduleHandle; }
    int load(const char* file);
    void unload();
    int storePathname0(const char* path);
    int storePathname(const char* path);
    int msgBox(const char* text, int type, const char* caption);
    void threadLock();
    void threadUnlock();

    HMODULE moduleHandle;
    std::string displayName;
    ksLock* lock;
    ksPathname pathname;
};

class ksDll : public ksModule {
public:
    ksDll() {}
    ~ksDll() override;

    // Hooks of the entry point, each in a unit of its own so a DLL can
    // replace one: ksDll1 to ksDll4.
    bool startup(void* reserved);
    void terminal(void* reserved);
    bool threadEnter(void* reserved);
    void threadLeave(void* reserved);
};

extern ksDll* pDll;
extern ksModule* Module;

// The DLL's entry point, exported under the name DllEntryPoint; DllMain
// forwards to it once the runtime is initialised.
extern "C" BOOL WINAPI ksDllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved);
