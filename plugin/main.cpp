// The command run.
#include "dbout.h"
#include "plugin.h"

MQDocument cdoc = nullptr;

BOOL WINAPI MQModifyObject(int index, MQDocument doc) {
    dbout("MQModifyObject(%d, %p)\n", index, static_cast<void*>(doc));
    cdoc = doc;
    return FALSE;
}
