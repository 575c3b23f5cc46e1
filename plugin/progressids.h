// The item ids of the progress window's template PROGRESS, for the resource
// script, the window's class, the scripted user and the tests. The resource
// compiler reads only the macros; C++ uses the names in ProgressItem.
#pragma once

#define PROGRESS_STOP 2  // 中止: IDCANCEL, which Esc and the close box send too
#define PROGRESS_LABEL 310
#define PROGRESS_BAR 311

#ifndef RC_INVOKED
namespace ProgressItem {
const int stop = PROGRESS_STOP;
const int label = PROGRESS_LABEL;
// Drawn by the window itself (an owner-drawn static); no other window of
// the plug-in has an item of this id.
const int bar = PROGRESS_BAR;
}  // namespace ProgressItem
#endif
