// The last-resort guard of a place where the system or the host calls into
// our code (a window or dialog procedure, an export, the DLL's entry point).
// An exception must not unwind into the caller's frames: there the runtime
// ends the whole process, and with it the user's unsaved model. The guard
// runs the body, stops whatever it throws and traces it; the caller then
// answers with its neutral result.
#pragma once

#include <exception>

#include "ksTrace.h"

// True when the body ran to its end, false when an exception was stopped.
template <class Body>
bool ksGuard(const char* boundary, Body&& body) noexcept {
    try {
        body();
        return true;
    } catch (const std::exception& error) {
        dbout("%s: stopped an exception: %s\n", boundary, error.what());
    } catch (...) {
        dbout("%s: stopped an exception\n", boundary);
    }
    return false;
}
