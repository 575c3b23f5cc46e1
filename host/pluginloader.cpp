/*
 * Binds the plug-in's exports to typed function pointers and takes it through the host's start-up
 * calls. load must succeed before start or any of the pointers is used, and the pointers are good
 * only while the module stays loaded. startPluginCopy does both steps on a copy of the DLL and
 * gives the caller a loader to delete, which also unloads that copy.
 */
#include "pluginloader.h"

namespace {
template <typename T>
bool lookUp(HMODULE module, const char* name, T& function) {
    function = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}
}  // namespace

bool PluginLoader::load(const std::string& dllPath) {
    unload();
    module = LoadLibraryA(dllPath.c_str());
    if (!module) return false;
    // The chain stops at the first missing name and leaves the module loaded; the next load,
    // unload or the destructor frees it.
    return lookUp(module, "MQCheckVersion", checkVersion) && lookUp(module, "MQInit", init) &&
           lookUp(module, "MQGetPlugInID", getPlugInID) && lookUp(module, "MQGetPlugInName", getPlugInName) &&
           lookUp(module, "MQGetPlugInType", getPlugInType) && lookUp(module, "MQEnumString", enumString) &&
           lookUp(module, "MQModifyObject", modifyObject);
}

void PluginLoader::unload() {
    if (module) FreeLibrary(module);
    module = nullptr;
}

bool PluginLoader::start(const std::string& hostModulePath) {
    const DWORD hostVersion = 0x2400;
    if (checkVersion(hostVersion) == 0) return false;
    if (!init(hostModulePath.c_str())) return false;
    DWORD product = 0, id = 0;
    getPlugInID(&product, &id);
    return getPlugInName() != nullptr && getPlugInType() == 4 && enumString(0) != nullptr;
}

std::string thisModulePath() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::string thisModuleFolder() {
    std::string path = thisModulePath();
    return path.substr(0, path.find_last_of('\\') + 1);
}

PluginLoader* startPluginCopy(const std::string& folder, std::string& error) {
    // The result is ignored because the folder may exist already; if it can't be made, the copy
    // below fails and reports it. `folder` must end in a backslash, as the file name is appended
    // directly.
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string copy = folder + "MorvaneObj.dll";
    if (!CopyFileA((thisModuleFolder() + "MorvaneObj.dll").c_str(), copy.c_str(), FALSE)) {
        error = "cannot copy the plug-in to " + copy + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    PluginLoader* plugin = new PluginLoader;
    if (!plugin->load(copy) || !plugin->start(thisModulePath())) {
        // The message takes the error code before the delete, whose FreeLibrary could change it.
        error = "cannot load and start " + copy + " (error " + std::to_string(GetLastError()) + ")";
        delete plugin;
        return nullptr;
    }
    return plugin;
}
