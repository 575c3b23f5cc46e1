/*
 * Resolves a settings path through ksPathname; a refused path leaves settingName empty when
 * useName is set.
 */
#include "ksSetting.h"

ksSetting::ksSetting() : ksObject("ksSetting") {}

ksSetting::~ksSetting() {}

void ksSetting::setPath(const char* pathText, bool useName) {
    path.storeName(pathText);
    if (useName) settingName = path.name();
}
