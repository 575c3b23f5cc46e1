// The snap dialog: the user names a target and a base object, a range and
// the mode, and runs the snap as often as wished. Its settings are loaded
// when it opens and saved when it is confirmed.
#pragma once

#include <windows.h>

#include "dialog0ids.h"
#include "ksComboBox.h"
#include "ksControl.h"
#include "ksDlg1.h"
#include "ksGroupBox.h"
#include "ksIniFile.h"
#include "msif.h"
#include "snap.h"

// What the start-up rule does with the host's current object.
enum { currentAsTarget = 0, currentAsBase = 1, currentIgnored = 2 };

class dialog0 : public ksDialogModal {
public:
    explicit dialog0(ksWin* parentObject);
    ~dialog0() override;

    using ksDialog::command;
    bool command(int id, int code) override;
    bool onClose() override;
    void onCreate() override;
    void okProc() override;

    // Lists the document's objects in `list`; the slot index of the last
    // listed object named `name` (its entry selected), or -1.
    int checkCombo(ksComboBox* list, const char* name, bool allowLocked);
    void getParam();
    // True when a check failed and its message was shown.
    bool checkParam();
    void loadParam();
    void saveParam();

    ksCheckBox* one2oneCheck;
    ksGroupBox* currentGroup;
    ksEdit* targetEdit;
    ksEdit* baseEdit;
    ksEdit* rangeEdit;
    ksComboBox* targetList;
    ksComboBox* baseList;
    MQObject targetObj;
    MQObject baseObj;
    char targetName[1000];
    char baseName[1000];
    bool one2one;
    float range;
    int current;

private:
    // 実行: checks, runs the snap and tells the user how it went.
    void execute();
    // The snap with its progress window; the dialog turns commands away
    // while it runs.
    SnapRunOutcome runWithProgress();
    // What the user is told of a run that wrote nothing.
    void tellNothingMoved(const SnapRunOutcome& outcome);
    // Shows a message box, the wait cursor gone first.
    void showMessage(const char* text);
    void copySelection(ksComboBox* list, ksEdit* edit);
    // The wait cursor from 実行 until a message appears or the run ends.
    void showWaitCursor();
    void endWaitCursor();

    bool running = false;
    bool waiting = false;
    HCURSOR cursorBeforeWaiting = nullptr;
};

// Runs the dialog modally over `parent`; true when a run of it moved
// vertices. Throws std::bad_alloc when the dialog could not be set up for
// lack of memory.
bool Dialog0(ksWin* parent);
// The first object of the document, in slot order, with exactly this name.
MQObject Search(const char* name);

extern MQDocument cdoc;  // the document of the running command
extern MQObject cobj;    // the host's current object, or null
extern int cix;          // its slot index; -1 when there is no usable current object
extern char cname[300];  // its name
extern ksIniFile* prof;  // the settings file, for the running command
// What the user is told when a run wrote nothing: memory ran short, no
// worker thread could be had, the user stopped it, or it met a fault.
extern const char* const outOfMemoryMessage;
extern const char* const threadsShortMessage;
extern const char* const stoppedMessage;
extern const char* const faultMessage;
