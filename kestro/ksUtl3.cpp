/*
 * Measures time from one start tick shared by the process, and asks a DLL for its version through
 * its exported DllGetVersion, loading the library only for the length of the query.
 */
#include "ksUtl3.h"

DWORD time0 = 0;

void ksSetStartTime() { time0 = GetTickCount(); }

// Unsigned subtraction survives the wrap of the tick count: start 0xFFFFFFF0 and now 0x10 give 32.
DWORD ksCostTime() { return GetTickCount() - time0; }

namespace {

struct VersionInfo {
    DWORD size;
    DWORD major;
    DWORD minor;
    DWORD build;
    DWORD platform;
};

typedef HRESULT(CALLBACK* GetVersionFunction)(VersionInfo*);

void storeIfGiven(int* output, DWORD value) {
    if (output) *output = static_cast<int>(value);
}

}  // namespace

int ksDllGetVersion(const char* file, int* major, int* minor, int* build, int* platform) {
    HMODULE library = LoadLibraryA(file);
    if (!library) return static_cast<int>(GetLastError());

    int result;
    GetVersionFunction getVersion = reinterpret_cast<GetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "DllGetVersion")));
    if (!getVersion) {
        result = static_cast<int>(GetLastError());
    } else {
        // The callee reads the size to learn which layout it may fill, so it must be set before
        // the call.
        VersionInfo info = {sizeof(VersionInfo), 0, 0, 0, 0};
        result = static_cast<int>(getVersion(&info));
        if (result == 0) {
            storeIfGiven(major, info.major);
            storeIfGiven(minor, info.minor);
            storeIfGiven(build, info.build);
            storeIfGiven(platform, info.platform);
        }
    }
    // Comes after GetLastError has been read, since this call may change the error code.
    FreeLibrary(library);
    return result;
}
