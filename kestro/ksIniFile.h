// Typed values under the keys of one section of a profile file. The file is
// the directory of the path given to setPath, the setting name and ".INI".
#pragma once

#include <windows.h>

#include <string>

#include "ksSetting.h"

class ksIniFile : public ksSetting {
public:
    explicit ksIniFile(const char* sectionName);
    ~ksIniFile() override;

    void setPath(const char* pathText, bool useName) override;

    // Every write passes through writeString, every string and float read
    // through readString, so a derived class can redirect both.
    virtual bool writeString(const char* sectionName, const char* key, const char* value);
    virtual int readString(const char* sectionName, const char* key, char* buffer, const char* def, int size);

    int getString(const char* key, char* buffer, const char* def = "", int size = 256);
    bool putString(const char* key, const char* value);

    bool putInt(const char* key, int value, const char* format = "%d");
    bool putIntIndex(const char* pattern, int index, int value, const char* format = "%d");
    int getInt(const char* key, int def);
    int getInt(const char* key, int def, int minimum, int maximum);
    int getIntIndex(const char* pattern, int index, int def);
    int getIntIndex(const char* pattern, int index, int def, int minimum, int maximum);

    // Floats are written and read with a full stop as the decimal point,
    // whatever C locale the process has set.
    bool putFloat(const char* key, float value, const char* format = "%f");
    bool putFloatIndex(const char* pattern, int index, float value, const char* format = "%f");
    float getFloat(const char* key, float def);
    float getFloat(const char* key, float def, float minimum, float maximum);
    float getFloatIndex(const char* pattern, int index, float def);
    float getFloatIndex(const char* pattern, int index, float def, float minimum, float maximum);

    void saveFont(const char* prefix, const LOGFONTA& font);
    // 1 when a stored font was read, 0 when none is stored (then the fallback,
    // when given, is copied over the font).
    int loadFont(const char* prefix, LOGFONTA& font, const LOGFONTA* fallback = nullptr);

    // Commits whatever the profile service still holds for the file.
    void flush();

    bool dirty;
    std::string section;

private:
    const char* file() const { return path.fullPath; }
};
