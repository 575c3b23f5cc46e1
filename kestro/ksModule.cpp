/*
 * Holds a module handle together with the path and display name that belong to it. load and unload
 * keep moduleHandle and ownsHandle in step, and the destructor frees the module only when it is
 * owned. The thread lock calls do nothing while lock is null.
 */
#include "ksModule.h"

ksModule* Module = nullptr;

ksModule::ksModule() : ksObject("ksModule") { _init(); }

ksModule::ksModule(const char* path) : ksObject("ksModule") {
    _init();
    storePathname0(path);
}

ksModule::~ksModule() {
    if (ownsHandle) unload();
}

void ksModule::appendDialog(ksDialogModeless*) {}

void ksModule::removeDialog(ksDialogModeless*) {}

void ksModule::MsgTransaction(MSG&) {}

void ksModule::_init() {
    moduleHandle = nullptr;
    lock = nullptr;
}

int ksModule::load(const char* file) {
    errorCode = 0;
    // A module that is already loaded counts as success, and the file argument is then not looked
    // at.
    if (moduleHandle) return 0;
    HMODULE loaded = LoadLibraryA(file ? file : pathname.fullPath);
    if (loaded) {
        moduleHandle = loaded;
        ownsHandle = true;
        errorCode = 0;
    } else {
        errorCode = static_cast<int>(GetLastError());
    }
    return errorCode;
}

void ksModule::unload() {
    if (!moduleHandle) return;
    if (!FreeLibrary(moduleHandle)) ksAssertFailed("FreeLibrary(handle())", "ksModule");
    moduleHandle = nullptr;
    ownsHandle = false;
}

int ksModule::storePathname0(const char* path) {
    pathname.storeName(path);
    displayName = pathname.name();
    return 0;
}

int ksModule::storePathname(const char* path) {
    // The old module goes first, so its handle cannot outlive the path it belongs to.
    unload();
    return storePathname0(path);
}

int ksModule::msgBox(const char* text, int type, const char* caption) {
    return MessageBoxA(nullptr, text, caption ? caption : displayName.c_str(), static_cast<UINT>(type));
}

void ksModule::threadLock() {
    if (!lock) return;
    EnterCriticalSection(&lock->section);
    ++lock->nesting;
}

void ksModule::threadUnlock() {
    if (lock) lock->unlock();
}

ksLock::ksLock() : nesting(0) { InitializeCriticalSection(&section); }

ksLock::~ksLock() { DeleteCriticalSection(&section); }

void ksLock::unlock() {
    // The count is lowered while the section is still held, since that section is what protects
    // it.
    --nesting;
    LeaveCriticalSection(&section);
}
