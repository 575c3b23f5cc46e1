// The modeless dialog: a dialog box from a template that lives beside the
// code that made it, which keeps pumping its own messages. Its keyboard
// (Tab, Enter, Esc) works only where that pump hands messages to
// isDialogMessage.
#pragma once

#include <windows.h>

#include "ksDlg0.h"

class ksDialogModeless : public ksDialog {
public:
    ksDialogModeless(ksWin* parentObject, const char* dialogTemplate);
    ~ksDialogModeless() override;

    // Makes the window (not yet shown unless the template says so). True
    // once it is tied to the object, which then deletes itself with its
    // window; false when it could not be made or tied, and then the object
    // is the caller's to delete.
    virtual bool create();
    // Destroys the window, and with it the object.
    int destroy() override;
    // The dialog manager's handling of a message meant for this dialog or
    // its controls; true when it took the message.
    bool isDialogMessage(MSG& message);
};
