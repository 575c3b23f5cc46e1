// A DLL that answers the version query, and only for a record of the
// documented size.
#include <windows.h>

struct VersionRecord {
    DWORD size;
    DWORD major;
    DWORD minor;
    DWORD build;
    DWORD platform;
};

extern "C" HRESULT WINAPI DllGetVersion(VersionRecord* record) {
    if (!record || record->size != sizeof(VersionRecord)) return E_INVALIDARG;
    record->major = 5;
    record->minor = 6;
    record->build = 7;
    record->platform = 2;
    return S_OK;
}
