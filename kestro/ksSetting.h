// Where a settings store lives: a path and the store's name.
#pragma once

#include <string>

#include "ksObject.h"
#include "ksPathname.h"

class ksSetting : public ksObject {
public:
    ksSetting();
    ~ksSetting() override;

    // Stores the path; with useName set, the store's name becomes the path's
    // file name without extension.
    virtual void setPath(const char* pathText, bool useName);

    std::string settingName;
    ksPathname path;
};
