// MorvaneHost: the stand-in host program. It loads the plug-in through its
// real exports, reads a document and runs the plug-in's command on it.
#include <cstdio>
#include <string>

#include "fixture.h"
#include "hostdoc.h"
#include "pluginloader.h"

int main(int argc, char** argv) {
    std::string dll = "MorvaneObj.dll";
    std::string documentPath;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--dll" && i + 1 < argc) dll = argv[++i];
        else documentPath = arg;
    }

    PluginLoader plugin;
    if (!plugin.load(dll)) {
        std::printf("cannot load the plug-in %s (error %lu)\n", dll.c_str(), GetLastError());
        return 1;
    }
    if (!plugin.start(thisModulePath())) {
        std::printf("the plug-in refused to start\n");
        return 1;
    }
    std::printf("loaded %s: %s, menu \"%s\"\n", dll.c_str(), plugin.getPlugInName(),
                plugin.enumString(0));

    HostDocument document;
    if (!documentPath.empty()) {
        std::string error;
        if (!readFixture(documentPath, document, error)) {
            std::printf("%s\n", error.c_str());
            return 1;
        }
    }
    BOOL changed = plugin.modifyObject(0, document.handle());
    std::printf("MQModifyObject returned %d\n", changed);
    if (!hostStubCalls.empty()) {
        std::printf("the plug-in called %zu host functions it must never call\n", hostStubCalls.size());
        return 1;
    }
    return 0;
}
