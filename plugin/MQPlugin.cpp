// The host's queries: version check, identity, type and menu. Only the two
// that trace call anything that can throw (a trace hook that records).
#include "ksTrace.h"
#include "ksGuard.h"
#include "plugin.h"

const char* verStr1 = "Morvane v1.00 2012.09.29";

namespace {
const char* const menuText = "Morvane";
}

DWORD WINAPI MQCheckVersion(DWORD hostVersion) { return hostVersion >= 0x2400 ? 0x0240 : 0; }

void WINAPI MQGetPlugInID(DWORD* product, DWORD* id) {
    *product = MorvanePluginProduct;
    *id = MorvanePluginId;
}

const char* WINAPI MQGetPlugInName(void) {
    ksGuard("MQGetPlugInName", [] { dbout("MQGetPlugInName\n"); });
    return verStr1;
}

int WINAPI MQGetPlugInType(void) {
    ksGuard("MQGetPlugInType", [] { dbout("MQGetPlugInType\n"); });
    return MQPLUGIN_TYPE_OBJECT;
}

const char* WINAPI MQEnumString(int index) { return index == 0 ? menuText : nullptr; }
