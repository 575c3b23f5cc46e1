// For test programs that link the stand-in host: a private copy of the
// plug-in, started once, with a test failure saying why when it cannot be.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pluginloader.h"

inline PluginLoader* startPluginCopyOrFail(const std::string& folder) {
    std::string error;
    PluginLoader* started = startPluginCopy(folder, error);
    if (!started) ADD_FAILURE() << error;
    return started;
}
