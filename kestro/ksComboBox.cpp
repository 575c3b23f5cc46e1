/*
 * Binds a Windows combo box to a program variable in one of two modes. linkObject picks the mode
 * from the window's style: list mode moves the selected index to and from an int, text mode moves
 * the text to and from a character buffer. updateScreen, updateObject and isModified branch on
 * that choice, so linkObject must run while the window exists and before them.
 */
#include "ksComboBox.h"

#include <cctype>
#include <cstring>

ksComboBox::ksComboBox(ksWin* parentObject, int childId, long styleBits)
    : ksControl(parentObject, "ComboBox", childId, styleBits), listMode(false) {
    joinPartner();
}

ksComboBox::~ksComboBox() {}

// Replaces the base lookup of the item with the next id, so showing or enabling the box leaves
// that neighbour alone.
void ksComboBox::joinPartner() {}

bool ksComboBox::create() {
    bool made = ksWin::create("");
    joinPartner();
    return made;
}

void ksComboBox::linkObject(char* variable, int limit, char** items) {
    // CBS_SIMPLE and CBS_DROPDOWNLIST have bit 0, CBS_DROPDOWN has not.
    LONG boxStyle = hwnd ? GetWindowLongA(hwnd, GWL_STYLE) : 0;
    listMode = (boxStyle & 1) != 0;
    objectSize = limit;
    object = variable;
    if (limit != 0) send(CB_LIMITTEXT, static_cast<WPARAM>(limit), 0);
    if (!items) return;
    for (char** item = items; *item; ++item) send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(*item));
    // The strings must be in the list first: CB_SETCURSEL with an index past the last item clears
    // the selection.
    if (listMode && variable) send(CB_SETCURSEL, static_cast<WPARAM>(*reinterpret_cast<int*>(variable)), 0);
}

void ksComboBox::linkMapObject(ksCtrlMap* entry) {
    linkObject(static_cast<char*>(entry->object), entry->size, static_cast<char**>(entry->extra));
}

void ksComboBox::updateScreen() {
    if (!object) return;
    // An int of -1 clears the selection, and CB_GETCURSEL reports -1 for none, so "nothing
    // selected" survives the round trip.
    if (listMode)
        send(CB_SETCURSEL, static_cast<WPARAM>(*static_cast<int*>(object)), 0);
    else
        setText(static_cast<const char*>(object));
}

void ksComboBox::updateObject() {
    if (!object) return;
    if (listMode)
        *static_cast<int*>(object) = static_cast<int>(send(CB_GETCURSEL, 0, 0));
    else
        getText(static_cast<char*>(object), textBufferSize);
}

// Compares contents, so a change the user takes back counts as unmodified.
bool ksComboBox::isModified() {
    if (!object) return false;
    if (listMode) return static_cast<int>(send(CB_GETCURSEL, 0, 0)) != *static_cast<int*>(object);
    char text[1000];
    text[0] = 0;
    getText(text, sizeof text);
    return std::strcmp(text, static_cast<const char*>(object)) != 0;
}

void ksComboBox::getEditSel(int& start, int& end) {
    // Both ends come packed in one value: 0x00050002 gives start 2 and end 5.
    DWORD selection = static_cast<DWORD>(send(CB_GETEDITSEL, 0, 0));
    start = LOWORD(selection);
    end = HIWORD(selection);
}

HWND ksComboBox::getEditHwnd() {
    if (!hwnd) return nullptr;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char name[40];
        if (GetClassNameA(child, name, sizeof name) == 0) continue;
        for (char* c = name; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        if (std::strcmp(name, "EDIT") == 0) return child;
    }
    return nullptr;
}

int ksComboBox::insert(const char* text, int position) {
    if (position == -1) position = static_cast<int>(send(CB_GETCURSEL, 0, 0));
    LPARAM item = reinterpret_cast<LPARAM>(text);
    // With three items, position 1 inserts before the second and position 3 appends. A -1 left
    // over from an empty selection also appends.
    if (position < 0 || position >= static_cast<int>(send(CB_GETCOUNT, 0, 0)))
        return static_cast<int>(send(CB_ADDSTRING, 0, item));
    return static_cast<int>(send(CB_INSERTSTRING, static_cast<WPARAM>(position), item));
}
