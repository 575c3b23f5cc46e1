/*
 * Reads and writes typed settings in one section of a profile file through the Win32 profile
 * calls. Numbers are formatted to text and go through writeString, which marks the object dirty;
 * flush, also called by the destructor, commits the writes and clears the mark. The index variants
 * first compose a key from a pattern, and the ranged reads clamp the result. A path must be stored
 * first: without one, writes fail and reads return the default.
 */
#include "ksIniFile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ksNumber.h"

namespace {

// Value texts and composed keys hold at most 79 characters.
const int valueCapacity = 80;
const int keyCapacity = 80;
// The text of a float value is read up to 111 characters.
const int floatTextCapacity = 112;
// A font prefix of 95 characters and the longest field name fit 112 bytes.
const size_t longestFontPrefix = 95;
// 95 + 16 for lfPitchAndFamily + 1 for the NUL = 112, so a key is never cut inside its suffix and
// two fields cannot share one key.
const int fontKeyCapacity = 112;

struct FontField {
    const char* suffix;
    int defaultValue;
};

// The position in this table is the index that fontFieldValue and setFontField switch on, so a row
// that is moved or added needs the same change in both. The default stands in for a key absent
// from the file.
const FontField numericFontFields[] = {
    {"lfHeight", 16},        {"lfWidth", 0},        {"lfEscapement", 0},    {"lfOrientation", 0},
    {"lfWeight", 0},         {"lfItalic", 0},       {"lfUnderline", 0},     {"lfStrikeOut", 0},
    {"lfCharSet", 0},        {"lfOutPrecision", 0}, {"lfClipPrecision", 0}, {"lfQuality", 0},
    {"lfPitchAndFamily", 0},
};

// The numeric fields of a font in the order of numericFontFields.
int fontFieldValue(const LOGFONTA& font, int index) {
    switch (index) {
        case 0:
            return font.lfHeight;
        case 1:
            return font.lfWidth;
        case 2:
            return font.lfEscapement;
        case 3:
            return font.lfOrientation;
        case 4:
            return font.lfWeight;
        case 5:
            return font.lfItalic;
        case 6:
            return font.lfUnderline;
        case 7:
            return font.lfStrikeOut;
        case 8:
            return font.lfCharSet;
        case 9:
            return font.lfOutPrecision;
        case 10:
            return font.lfClipPrecision;
        case 11:
            return font.lfQuality;
        default:
            return font.lfPitchAndFamily;
    }
}

void setFontField(LOGFONTA& font, int index, int value) {
    // LOGFONTA keeps the last eight fields as single bytes, so just the low eight bits of the
    // stored number survive there: 300 becomes 44.
    BYTE low = static_cast<BYTE>(value & 0xFF);
    switch (index) {
        case 0:
            font.lfHeight = value;
            break;
        case 1:
            font.lfWidth = value;
            break;
        case 2:
            font.lfEscapement = value;
            break;
        case 3:
            font.lfOrientation = value;
            break;
        case 4:
            font.lfWeight = value;
            break;
        case 5:
            font.lfItalic = low;
            break;
        case 6:
            font.lfUnderline = low;
            break;
        case 7:
            font.lfStrikeOut = low;
            break;
        case 8:
            font.lfCharSet = low;
            break;
        case 9:
            font.lfOutPrecision = low;
            break;
        case 10:
            font.lfClipPrecision = low;
            break;
        case 11:
            font.lfQuality = low;
            break;
        default:
            font.lfPitchAndFamily = low;
            break;
    }
}

// prefix (cut to 95 characters) followed by suffix.
void fontKey(char* key, const char* prefix, const char* suffix) {
    std::string text(prefix ? prefix : "");
    if (text.size() > longestFontPrefix) text.resize(longestFontPrefix);
    std::snprintf(key, fontKeyCapacity, "%s%s", text.c_str(), suffix);
}

void indexKey(char* key, const char* pattern, int index) {
    key[0] = '\0';
    // The pattern is used as a printf format and must take exactly one int: "Pen%d" with 3 gives
    // "Pen3". A null pattern leaves the key empty.
    if (pattern) std::snprintf(key, keyCapacity, pattern, index);
}

float clampFloat(float value, float minimum, float maximum) {
    // If the limits are reversed, the maximum is applied last and wins. A NaN fails both
    // comparisons and passes through unchanged.
    if (minimum > value) value = minimum;
    if (value > maximum) value = maximum;
    return value;
}

int clampInt(int value, int minimum, int maximum) {
    if (value < minimum) value = minimum;
    if (value > maximum) value = maximum;
    return value;
}

}  // namespace

ksIniFile::ksIniFile(const char* sectionName) : dirty(false), section(sectionName ? sectionName : "") {}

ksIniFile::~ksIniFile() { flush(); }

void ksIniFile::setPath(const char* pathText, bool useName) {
    // The base call must come first: path is read right after it and then replaced by the composed
    // INI name, which file() hands to the profile calls.
    ksSetting::setPath(pathText, useName);
    char directory[300];
    path.getFilePos(directory);
    std::string profile = std::string(directory) + settingName + ".INI";
    path.storeName(profile.c_str());
}

bool ksIniFile::writeString(const char* sectionName, const char* key, const char* value) {
    // Without a stored path the profile service would pick a file of its
    // own (in the Windows directory); nothing is written then.
    if (file()[0] == '\0') return false;
    // The profile service deletes the key for a null value and the whole
    // section for a null key: a write never deletes.
    if (!sectionName || !key || !value) return false;
    if (!WritePrivateProfileStringA(sectionName, key, value, file())) return false;
    // Set only after a successful write, so flush has work to do only then. An override that does
    // not call this method leaves dirty unset.
    dirty = true;
    return true;
}

int ksIniFile::readString(const char* sectionName, const char* key, char* buffer, const char* def, int size) {
    if (!buffer || size <= 0) return 0;
    if (!def) def = "";
    if (file()[0] == '\0') {
        std::snprintf(buffer, size, "%s", def);
        return static_cast<int>(std::strlen(buffer));
    }
    return static_cast<int>(GetPrivateProfileStringA(sectionName, key, def, buffer, size, file()));
}

int ksIniFile::getString(const char* key, char* buffer, const char* def, int size) {
    return readString(section.c_str(), key, buffer, def, size);
}

bool ksIniFile::putString(const char* key, const char* value) {
    return writeString(section.c_str(), key, value);
}

bool ksIniFile::putInt(const char* key, int value, const char* format) {
    char text[valueCapacity] = "";
    if (format) std::snprintf(text, sizeof text, format, value);
    return writeString(section.c_str(), key, text);
}

bool ksIniFile::putIntIndex(const char* pattern, int index, int value, const char* format) {
    char key[keyCapacity];
    indexKey(key, pattern, index);
    return putInt(key, value, format);
}

int ksIniFile::getInt(const char* key, int def) {
    if (file()[0] == '\0') return def;
    // The call returns an unsigned value; the cast turns a stored -5 back into -5. Integers are
    // read here directly and not through readString, so an override of readString does not affect
    // them.
    return static_cast<int>(GetPrivateProfileIntA(section.c_str(), key, def, file()));
}

int ksIniFile::getInt(const char* key, int def, int minimum, int maximum) {
    // The default is clamped too: with default 500 and the range 0 to 100, a missing key gives
    // 100.
    return clampInt(getInt(key, def), minimum, maximum);
}

int ksIniFile::getIntIndex(const char* pattern, int index, int def) {
    char key[keyCapacity];
    indexKey(key, pattern, index);
    return getInt(key, def);
}

int ksIniFile::getIntIndex(const char* pattern, int index, int def, int minimum, int maximum) {
    char key[keyCapacity];
    indexKey(key, pattern, index);
    return getInt(key, def, minimum, maximum);
}

bool ksIniFile::putFloat(const char* key, float value, const char* format) {
    char text[valueCapacity] = "";
    // A format that ksFormatFloat rejects leaves the text empty; getFloat later treats that empty
    // value like a missing key and returns its default.
    ksFormatFloat(text, sizeof text, format, static_cast<double>(value));
    return writeString(section.c_str(), key, text);
}

bool ksIniFile::putFloatIndex(const char* pattern, int index, float value, const char* format) {
    char key[keyCapacity];
    indexKey(key, pattern, index);
    return putFloat(key, value, format);
}

float ksIniFile::getFloat(const char* key, float def) {
    char text[floatTextCapacity] = "";
    readString(section.c_str(), key, text, "", sizeof text);
    // Only an empty text yields the default. Text without a number at its start goes through
    // ksParseFloat and reads as 0.
    if (text[0] == '\0') return def;
    return static_cast<float>(ksParseFloat(text));
}

float ksIniFile::getFloat(const char* key, float def, float minimum, float maximum) {
    return clampFloat(getFloat(key, def), minimum, maximum);
}

float ksIniFile::getFloatIndex(const char* pattern, int index, float def) {
    char key[keyCapacity];
    indexKey(key, pattern, index);
    return getFloat(key, def);
}

float ksIniFile::getFloatIndex(const char* pattern, int index, float def, float minimum, float maximum) {
    char key[keyCapacity];
    indexKey(key, pattern, index);
    return getFloat(key, def, minimum, maximum);
}

void ksIniFile::saveFont(const char* prefix, const LOGFONTA& font) {
    char key[fontKeyCapacity];
    // The face name field need not be terminated: take at most 31 bytes.
    char faceName[LF_FACESIZE] = "";
    std::memcpy(faceName, font.lfFaceName, LF_FACESIZE - 1);
    faceName[LF_FACESIZE - 1] = '\0';

    fontKey(key, prefix, "lfFaceName");
    putString(key, faceName);
    // An empty face name marks the font as not stored, which is how loadFont reads it, so the
    // numeric fields are left as they are in the file.
    if (faceName[0] == '\0') return;

    const int fieldCount = sizeof numericFontFields / sizeof numericFontFields[0];
    for (int i = 0; i < fieldCount; ++i) {
        fontKey(key, prefix, numericFontFields[i].suffix);
        putInt(key, fontFieldValue(font, i), "%d");
    }
    flush();
}

int ksIniFile::loadFont(const char* prefix, LOGFONTA& font, const LOGFONTA* fallback) {
    char key[fontKeyCapacity];
    fontKey(key, prefix, "lfFaceName");
    // The face name is read straight into the caller's font. When none is stored and no fallback
    // is given, the font comes back with an empty face name and its other fields unchanged.
    readString(section.c_str(), key, font.lfFaceName, "", LF_FACESIZE);
    if (font.lfFaceName[0] == '\0') {
        if (fallback) font = *fallback;
        return 0;
    }
    const int fieldCount = sizeof numericFontFields / sizeof numericFontFields[0];
    for (int i = 0; i < fieldCount; ++i) {
        fontKey(key, prefix, numericFontFields[i].suffix);
        setFontField(font, i, getInt(key, numericFontFields[i].defaultValue));
    }
    return 1;
}

void ksIniFile::flush() {
    // Three null arguments ask the profile service to write out its cached copy of the file rather
    // than to store a value.
    if (dirty && file()[0] != '\0') WritePrivateProfileStringA(nullptr, nullptr, nullptr, file());
    dirty = false;
}
