/*
 * Turns fixture text into objects, vertices and empty slots of a HostDocument, and converts names
 * between UTF-8 and CP932. readFixture loads the whole file and hands it to parseFixture, which
 * goes line by line and keeps a pointer to the object that later vertices join. Parsing stops at
 * the first bad line, and what was added before it stays in the document, so after a false result
 * the document may be partly filled.
 */
#include "fixture.h"

#include <fstream>
#include <sstream>

namespace {
std::string convert(const std::string& text, UINT from, UINT to) {
    if (text.empty()) return text;
    // Passing the length instead of -1 keeps a terminating null out of both counts, so the strings
    // come out at their exact size. The API rejects a length of 0, hence the early return.
    int wide = MultiByteToWideChar(from, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring w(wide, L'\0');
    MultiByteToWideChar(from, 0, text.data(), int(text.size()), &w[0], wide);
    int narrow = WideCharToMultiByte(to, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(narrow, '\0');
    WideCharToMultiByte(to, 0, w.data(), wide, &out[0], narrow, nullptr, nullptr);
    return out;
}
}  // namespace

std::string utf8ToCp932(const std::string& text) { return convert(text, CP_UTF8, 932); }
std::string cp932ToUtf8(const std::string& text) { return convert(text, 932, CP_UTF8); }

bool parseFixture(const std::string& text, HostDocument& document, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    HostObject* object = nullptr;
    while (std::getline(lines, line)) {
        number++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword) || keyword[0] == '#') continue;
        if (keyword == "object") {
            std::string name;
            words >> name;
            object = document.addObject(utf8ToCp932(name));
            std::string flag;
            while (words >> flag) {
                if (flag == "hidden")
                    object->visible = false;
                else if (flag == "locked")
                    object->locked = true;
                else {
                    error = "line " + std::to_string(number) + ": unknown flag " + flag;
                    return false;
                }
            }
        } else if (keyword == "v") {
            float x, y, z;
            int refCount = 1;
            if (!object || !(words >> x >> y >> z)) {
                error = "line " + std::to_string(number) + ": bad vertex";
                return false;
            }
            // When the line ends after z, the stream fails before it stores anything, so refCount
            // keeps its 1.
            words >> refCount;
            object->addVertex(x, y, z, refCount);
        } else if (keyword == "empty") {
            document.addEmptySlot();
            // A v line after this one is refused as a bad vertex, instead of joining the object
            // before the empty slot.
            object = nullptr;
        } else if (keyword == "current") {
            if (!(words >> document.currentObject)) {
                error = "line " + std::to_string(number) + ": bad current index";
                return false;
            }
        } else {
            error = "line " + std::to_string(number) + ": unknown statement " + keyword;
            return false;
        }
    }
    return true;
}

bool readFixture(const std::string& path, HostDocument& document, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parseFixture(text.str(), document, error);
}
