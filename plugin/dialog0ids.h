// The item ids of the snap dialog's template DIALOG0, for the resource
// script and for the code that works the dialog: the dialog class, the
// scripted user, the screenshot driver and the tests. The resource compiler
// reads only the macros; C++ uses the names in SnapDialogItem.
#pragma once

#define DIALOG0_EXECUTE 120  // 実行
#define DIALOG0_CLOSE 1      // 閉じる: IDOK, which confirms a modal dialog
#define DIALOG0_TARGET_EDIT 140
#define DIALOG0_TARGET_LIST 240
#define DIALOG0_BASE_EDIT 141
#define DIALOG0_BASE_LIST 241
#define DIALOG0_RANGE_EDIT 142
#define DIALOG0_ONE2ONE_CHECK 160
#define DIALOG0_CURRENT_GROUP 200
#define DIALOG0_CURRENT_AS_TARGET 201
#define DIALOG0_CURRENT_AS_BASE 202
#define DIALOG0_CURRENT_IGNORED 203

#ifndef RC_INVOKED
namespace SnapDialogItem {
const int execute = DIALOG0_EXECUTE;
const int close = DIALOG0_CLOSE;
const int targetEdit = DIALOG0_TARGET_EDIT;
const int targetList = DIALOG0_TARGET_LIST;
const int baseEdit = DIALOG0_BASE_EDIT;
const int baseList = DIALOG0_BASE_LIST;
const int rangeEdit = DIALOG0_RANGE_EDIT;
const int one2oneCheck = DIALOG0_ONE2ONE_CHECK;
// The group box of the start-up rule and its radio buttons, in the order of
// the rule's selection (0 target, 1 base, 2 nothing).
const int currentGroup = DIALOG0_CURRENT_GROUP;
const int currentAsTargetRadio = DIALOG0_CURRENT_AS_TARGET;
const int currentAsBaseRadio = DIALOG0_CURRENT_AS_BASE;
const int currentIgnoredRadio = DIALOG0_CURRENT_IGNORED;
const int currentRadios[3] = {currentAsTargetRadio, currentAsBaseRadio, currentIgnoredRadio};
// The group box finds its radio buttons as the ids that follow its own.
static_assert(currentAsTargetRadio == currentGroup + 1 && currentAsBaseRadio == currentGroup + 2 &&
                  currentIgnoredRadio == currentGroup + 3,
              "the radio buttons follow the group box's id");
}  // namespace SnapDialogItem
#endif
