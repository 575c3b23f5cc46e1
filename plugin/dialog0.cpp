#include "dialog0.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "progress.h"
#include "snap.h"
#include "snapchecks.h"

MQDocument cdoc = nullptr;
MQObject cobj = nullptr;
int cix = -1;
char cname[300] = "";
ksIniFile* prof = nullptr;
const char* const outOfMemoryMessage = "メモリが不足したため、頂点は移動されませんでした。";
const char* const threadsShortMessage =
    "作業用のスレッドを開始できなかったため、頂点は移動されませんでした。";
const char* const stoppedMessage = "処理を中止しました。頂点は移動されていません。";
const char* const faultMessage = "処理中にエラーが発生したため、頂点は移動されませんでした。";

namespace {

// Object names come from the host with buffers of these sizes.
const int listNameSize = 1000;
const int currentNameSize = 300;
// Texts read back from the edits hold at most 299 bytes.
const int editTextSize = 300;

const float defaultRange = 1.0f;

bool isLocked(MQObject object) { return MQObj_GetIntValue(object, MQOBJ_ID_LOCKING) != 0; }

// The object's name in the buffer, which ends with NUL whatever the host
// wrote (or left unwritten) there.
void readName(MQObject object, char* buffer, int size) {
    buffer[0] = '\0';
    MQObj_GetName(object, buffer, size);
    buffer[size - 1] = '\0';
}

}  // namespace

MQObject Search(const char* name) {
    char objectName[listNameSize];
    for (int slot = 0; slot < MQDoc_GetObjectCount(cdoc); slot++) {
        MQObject object = MQDoc_GetObject(cdoc, slot);
        if (!object) continue;
        readName(object, objectName, sizeof objectName);
        if (std::strcmp(objectName, name) == 0) return object;
    }
    return nullptr;
}

bool Dialog0(ksWin* parent) {
    // A dialog closed without a run that moved vertices must not report a
    // change left over from an earlier command.
    ndot = 0;
    dialog0* dialog = new dialog0(parent);
    // The dialog deletes itself with its window. One that could not be
    // created never had a window to take it along, so it is ours to release.
    if (!dialog->create()) delete dialog;
    if (ksSetUpOutOfMemory) throw std::bad_alloc();
    return ndot > 0;
}

dialog0::dialog0(ksWin* parentObject)
    : ksDialogModal(parentObject, "Dialog0"),
      one2oneCheck(nullptr),
      currentGroup(nullptr),
      targetEdit(nullptr),
      baseEdit(nullptr),
      rangeEdit(nullptr),
      targetList(nullptr),
      baseList(nullptr),
      targetObj(nullptr),
      baseObj(nullptr),
      targetName(),
      baseName(),
      one2one(true),
      range(defaultRange),
      current(currentAsTarget) {}

dialog0::~dialog0() {}

void dialog0::loadParam() {
    prof->getString("targetName", targetName, "", 256);
    prof->getString("baseName", baseName, "", 256);
    current = prof->getInt("current", currentAsTarget);
    one2one = prof->getInt("one2one", 1) != 0;
    range = prof->getFloat("range", defaultRange);
    // A stored value beyond a float's range reads as infinity, which the edit
    // cannot show and 閉じる would save as another value: it counts as absent.
    if (!std::isfinite(range)) range = defaultRange;
}

void dialog0::saveParam() {
    getParam();
    prof->putString("targetName", targetName);
    prof->putString("baseName", baseName);
    prof->putInt("current", current, "%d");
    prof->putInt("one2one", one2one ? 1 : 0, "%d");
    prof->putFloat("range", range, "%f");
    prof->flush();
}

void dialog0::okProc() { saveParam(); }

void dialog0::onCreate() {
    loadParam();

    targetEdit = new ksEdit(this, SnapDialogItem::targetEdit, WS_BORDER | ES_AUTOHSCROLL);
    baseEdit = new ksEdit(this, SnapDialogItem::baseEdit, WS_BORDER | ES_AUTOHSCROLL);
    rangeEdit = new ksEdit(this, SnapDialogItem::rangeEdit, WS_BORDER | ES_AUTOHSCROLL);
    rangeEdit->setFloat(range, "%f");
    const long listStyle = WS_VSCROLL | WS_TABSTOP | CBS_SORT | CBS_DROPDOWN;
    targetList = new ksComboBox(this, SnapDialogItem::targetList, listStyle);
    baseList = new ksComboBox(this, SnapDialogItem::baseList, listStyle);
    one2oneCheck = new ksCheckBox(this, SnapDialogItem::one2oneCheck, WS_TABSTOP | BS_AUTOCHECKBOX);
    one2oneCheck->setCheck(one2one ? BST_CHECKED : BST_UNCHECKED);
    currentGroup = new ksGroupBox(this, SnapDialogItem::currentGroup, 3);
    currentGroup->joinPartner();
    currentGroup->setSel(current);  // a value outside 0 to 2 leaves all three unchecked

    // The host's current object, usable when its index names a slot that
    // holds a visible object. Slot 0 is a slot like any other.
    cobj = nullptr;
    cix = MQDoc_GetCurrentObjectIndex(cdoc);
    if (cix >= 0 && cix < MQDoc_GetObjectCount(cdoc)) cobj = MQDoc_GetObject(cdoc, cix);
    if (cobj) readName(cobj, cname, currentNameSize);
    if (!cobj || !MQObj_GetVisible(cobj)) cix = -1;

    int targetSlot = checkCombo(targetList, targetName, false);
    targetEdit->setText(targetName);
    int baseSlot = checkCombo(baseList, baseName, true);
    baseEdit->setText(baseName);

    // The start-up rule applies only where the stored name matched no listed
    // object. A locked object cannot be the target, but may be the base.
    if (targetSlot < 0 && current == currentAsTarget && cix >= 0 && !isLocked(cobj))
        targetEdit->setText(cname);
    if (baseSlot < 0 && current == currentAsBase && cix >= 0) baseEdit->setText(cname);
}

int dialog0::checkCombo(ksComboBox* list, const char* name, bool allowLocked) {
    int matchedSlot = -1;
    LRESULT matchedEntry = CB_ERR;
    char objectName[listNameSize];
    for (int slot = 0; slot < MQDoc_GetObjectCount(cdoc); slot++) {
        MQObject object = MQDoc_GetObject(cdoc, slot);
        if (!object || !MQObj_GetVisible(object)) continue;
        if (!allowLocked && isLocked(object)) continue;
        readName(object, objectName, sizeof objectName);
        LRESULT entry = SendMessageA(list->hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(objectName));
        if (std::strcmp(objectName, name) == 0) {
            matchedSlot = slot;
            matchedEntry = entry;
        }
    }
    SendMessageA(list->hwnd, CB_SETCURSEL, WPARAM(matchedEntry), 0);
    return matchedSlot;
}

void dialog0::getParam() {
    targetEdit->getText(targetName, editTextSize);
    baseEdit->getText(baseName, editTextSize);
    range = rangeEdit->getFloat();  // a full stop is the decimal point in any locale
    // A typed value beyond a float's range is taken as the largest float of
    // its sign: a run treats both alike, and a save then writes a value that
    // reads back, where infinity would come back as 0.
    if (std::isinf(range)) range = std::copysign(FLT_MAX, range);
    current = currentGroup->getSel();
    one2one = one2oneCheck->getCheck() == BST_CHECKED;
}

void dialog0::showMessage(const char* text) {
    endWaitCursor();
    msgBox(text, MB_OK | MB_ICONINFORMATION, nullptr);
}

void dialog0::showWaitCursor() {
    cursorBeforeWaiting = SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
    waiting = true;
}

void dialog0::endWaitCursor() {
    if (!waiting) return;
    waiting = false;
    SetCursor(cursorBeforeWaiting);
}

bool dialog0::checkParam() {
    SnapCheckedDocument document = {
        [this] { return static_cast<const void*>(Search(targetName)); },
        [this] { return static_cast<const void*>(Search(baseName)); },
        [](const void* object) { return isLocked(static_cast<MQObject>(const_cast<void*>(object))); },
    };
    const void* target = nullptr;
    const void* base = nullptr;
    SnapCheck check = checkSnap(range, document, target, base);
    // The target is kept once it was found unlocked, even when the base fails.
    if (check == SnapCheck::passed || check == SnapCheck::baseMissing || check == SnapCheck::sameObject)
        targetObj = static_cast<MQObject>(const_cast<void*>(target));
    // Room for the longest name a member can hold and the text around it.
    char text[sizeof targetName + 64];
    switch (check) {
        case SnapCheck::passed:
            break;
        case SnapCheck::rangeNotPositive:
            showMessage("処理範囲は正の値でなくてはなりません!");
            return true;
        case SnapCheck::targetMissing:
            std::snprintf(text, sizeof text, "%s オブジェクトが見つかりません!", targetName);
            showMessage(text);
            return true;
        case SnapCheck::targetLocked:
            std::snprintf(text, sizeof text, "%s はロックされています!", targetName);
            showMessage(text);
            return true;
        case SnapCheck::baseMissing:
            std::snprintf(text, sizeof text, "%s オブジェクトが見つかりません!", baseName);
            showMessage(text);
            return true;
        case SnapCheck::sameObject:
            showMessage("同じオブジェクトです!");
            return true;
    }
    ndot = 0;
    baseObj = static_cast<MQObject>(const_cast<void*>(base));
    rlim = range * range;
    return false;
}

void dialog0::copySelection(ksComboBox* list, ksEdit* edit) {
    LRESULT entry = SendMessageA(list->hwnd, CB_GETCURSEL, 0, 0);
    if (entry == CB_ERR) return;  // nothing chosen: the edit keeps what it has
    LRESULT length = SendMessageA(list->hwnd, CB_GETLBTEXTLEN, WPARAM(entry), 0);
    char text[listNameSize];
    if (length == CB_ERR || length >= LRESULT(sizeof text)) return;
    SendMessageA(list->hwnd, CB_GETLBTEXT, WPARAM(entry), reinterpret_cast<LPARAM>(text));
    edit->setText(text);
}

void dialog0::execute() {
    // The cursor comes back on every way out, a throw included.
    struct Waiting {
        dialog0& dialog;
        ~Waiting() { dialog.endWaitCursor(); }
    } waitingCursor{*this};
    showWaitCursor();
    // What earlier runs of this dialog moved still counts for the command's
    // result, whatever this run does.
    const int movedEarlier = ndot;
    getParam();
    if (checkParam()) return;
    SnapRunOutcome outcome = runWithProgress();
    if (outcome.end != SnapRunEnd::written) {
        // Nothing was written: the dialog stays, and 実行 may be tried again.
        ndot = movedEarlier;
        tellNothingMoved(outcome);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%d 個の頂点を処理しました", ndot);
    showMessage(text);
    if (ndot == 0) {
        ndot = movedEarlier;
        return;
    }
    // Save and end as if 閉じる had been pressed.
    PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(SnapDialogItem::close, 0), reinterpret_cast<LPARAM>(hwnd));
}

SnapRunOutcome dialog0::runWithProgress() {
    struct Running {
        bool& running;
        ~Running() { running = false; }
    } runningFlag{running};
    running = true;
    SnapProgress progress(this);
    SnapSettings settings;
    settings.progress = [&progress](double done) { progress.report(done); };
    settings.stop = progress.stopRequest();
    return runSnap(targetObj, baseObj, one2one, settings);
}

void dialog0::tellNothingMoved(const SnapRunOutcome& outcome) {
    switch (outcome.end) {
        case SnapRunEnd::written:
            return;
        case SnapRunEnd::memoryShort:
            showMessage(outOfMemoryMessage);
            return;
        case SnapRunEnd::threadsShort:
            showMessage(threadsShortMessage);
            return;
        case SnapRunEnd::stopped:
            showMessage(stoppedMessage);
            return;
        case SnapRunEnd::fault: {
            // The user is told it went wrong; what went wrong goes to whoever
            // watches the debug output.
            char line[sizeof outcome.fault + 80];
            std::snprintf(line, sizeof line, "Morvane: a snap run met a fault and wrote nothing: %s\n",
                          outcome.fault);
            OutputDebugStringA(line);
            showMessage(faultMessage);
            return;
        }
    }
}

// The close box, or a WM_CLOSE from elsewhere, while a run works: turned
// away like a command.
bool dialog0::onClose() { return running ? true : ksDialogModal::onClose(); }

bool dialog0::command(int id, int code) {
    // While a run works, its progress window pumps this thread's messages: a
    // command that reaches the dialog then (a second 実行, 閉じる) is turned
    // away, not kept for later.
    if (running) return true;
    switch (id) {
        case SnapDialogItem::targetList:
            if (code == CBN_SELCHANGE) copySelection(targetList, targetEdit);
            return true;
        case SnapDialogItem::baseList:
            if (code == CBN_SELCHANGE) copySelection(baseList, baseEdit);
            return true;
        case SnapDialogItem::execute:
            execute();
            return true;
        default:
            return ksDialogModal::command(id, code);
    }
}
