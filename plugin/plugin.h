// The plug-in's exported entry points, as the host calls them.
#pragma once

#include <windows.h>

#include "msif.h"

extern const char* verStr1;

// Our fixed plug-in identity.
const DWORD MorvanePluginProduct = 0x4B535452;  // "KSTR"
const DWORD MorvanePluginId = 0x4D525631;       // "MRV1"

// The host's code for a plug-in whose command arrives through MQModifyObject.
const int MQPLUGIN_TYPE_OBJECT = 4;

extern "C" {
DWORD WINAPI MQCheckVersion(DWORD hostVersion);
int WINAPI MQInit(const char* name);
void WINAPI MQGetPlugInID(DWORD* product, DWORD* id);
const char* WINAPI MQGetPlugInName(void);
int WINAPI MQGetPlugInType(void);
const char* WINAPI MQEnumString(int index);
BOOL WINAPI MQModifyObject(int index, MQDocument doc);
}
