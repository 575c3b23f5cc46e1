// The tie between an object and its window when the class library cannot
// enter it in its table (no memory): neither points at the other. A control
// whose link fails leaves its window working on its own procedure; a dialog
// whose link fails ends, goes back to its caller and is never called again.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <new>
#include <string>

#include "failingnew.h"
#include "harness.h"
#include "ksControl.h"
#include "ksDlg1.h"

// While armed (failAt above 0), allocation number failAt of this program
// fails; the tests allocate on one thread while armed.
namespace {
std::atomic<long> failAt{0};
std::atomic<long> counted{0};

void arm(long k) {
    counted = 0;
    failAt = k;
}
// The allocations made while armed.
long disarm() {
    failAt = 0;
    return counted;
}
bool nextAllocationFails() { return failAt.load() > 0 && ++counted == failAt.load(); }
}  // namespace

bool allocationFails(size_t) { return nextAllocationFails(); }

namespace {

// Each allocation of making a control object over an existing item fails in
// turn, its entry in the table among them.
TEST(LinkFailure, AControlWhoseLinkFailsLeavesItsWindowAlone) {
    Panel panel;
    HWND item = panel.item(330);
    ASSERT_NE(item, nullptr);
    const LONG_PTR ownProcedure = GetWindowLongPtrA(item, GWLP_WNDPROC);
    int failedAfterTheObject = 0;
    for (long k = 1;; k++) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " failing");
        ksEdit* edit = nullptr;
        arm(k);
        try {
            edit = new ksEdit(panel.win, 330, 0);
        } catch (const std::bad_alloc&) {
        }
        long made = disarm();
        if (edit) {
            EXPECT_LT(made, k) << "a failed allocation went unnoticed";
            EXPECT_EQ(ksWin::GetWin(item), edit);
            break;
        }
        if (k > 1) failedAfterTheObject++;
        EXPECT_EQ(GetWindowLongPtrA(item, GWLP_USERDATA), 0) << "the window points at a freed object";
        EXPECT_EQ(GetWindowLongPtrA(item, GWLP_WNDPROC), ownProcedure) << "the window was left subclassed";
        EXPECT_EQ(ksWin::GetWin(item), nullptr) << "the table holds a freed object";
        SetWindowTextA(item, "still working");
        EXPECT_EQ(windowText(item), "still working");
        ASSERT_LT(k, 50) << "making the control never succeeded";
    }
    EXPECT_GE(failedAfterTheObject, 1) << "no failure met the link itself";
}

// A dialog that ends itself once set up, and says whether it was deleted and
// whether any message reached it.
class EndingDialog : public ksDialogModal {
public:
    EndingDialog(bool* deleted, int* reached)
        : ksDialogModal(nullptr, "BOUND"), deleted(deleted), reached(reached) {}
    ~EndingDialog() override { *deleted = true; }
    void onCreate() override { PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0); }
    bool other(ksEvent& event) override {
        ++*reached;
        return ksDialogModal::other(event);
    }
    bool* deleted;
    int* reached;
};

// Each allocation of the dialog's set-up fails in turn, starting from no
// table at all, so that making the table and entering the dialog both fail.
TEST(LinkFailure, ADialogWhoseLinkFailsGoesBackToItsCaller) {
    ASSERT_EQ(ksWindowsMap, nullptr) << "another test left windows linked";
    int failedLinks = 0;
    for (long k = 1;; k++) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " failing");
        bool deleted = false;
        int reached = 0;
        EndingDialog* dialog = new EndingDialog(&deleted, &reached);
        arm(k);
        int result = dialog->run();
        long made = disarm();
        if (deleted) {
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_FALSE(ksSetUpOutOfMemory);
            if (made < k) break;
            continue;
        }
        failedLinks++;
        EXPECT_EQ(result, -1) << "a dialog that stayed its caller's must say so";
        EXPECT_TRUE(ksSetUpOutOfMemory);
        EXPECT_FALSE(dialog->linked);
        EXPECT_EQ(dialog->hwnd, nullptr) << "the object points at the ended window";
        EXPECT_EQ(NewDialog, nullptr);
        EXPECT_EQ(reached, 0) << "messages reached the dialog whose link failed";
        EXPECT_EQ(ksWindowsMap, nullptr) << "the table was left behind";
        delete dialog;
        ASSERT_LT(k, 50) << "the dialog never linked";
    }
    EXPECT_EQ(failedLinks, 2) << "making the table and entering the dialog should each fail once";
}

}  // namespace
