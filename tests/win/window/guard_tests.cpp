// A handler that throws: the window procedure stops the exception, answers
// the message with 0 and the window goes on working; the process survives.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "dbout_capture.h"
#include "ksWin.h"
#include "window_fixture.h"

namespace {

// Not derived from std::exception, as foreign code may throw.
struct ForeignException {
    int code;
};

void throwBadAlloc() { throw std::bad_alloc(); }
void throwForeign() { throw ForeignException{7}; }

// Throws from its handlers while `thrower` is set; answers handled with 55
// otherwise, so a test can tell that the window still works.
class ThrowingWin : public ksWin {
public:
    explicit ThrowingWin(HWND window) : ksWin(window, true) {}

    void (*thrower)() = nullptr;

    bool answer(ksEvent* event) {
        if (thrower) thrower();
        if (event) event->result = 55;
        return true;
    }
    bool command(int, int, HWND) override { return answer(nullptr); }
    bool paint() override { return answer(nullptr); }
    bool onClose() override { return answer(nullptr); }
    bool user(ksEvent& event) override { return answer(&event); }
    bool kbd(ksEvent& event) override { return answer(&event); }
};

struct ThrowCase {
    const char* what;
    UINT message;
    WPARAM wParam;
    void (*thrower)();
    const char* traced;
    LRESULT answerWhenWorking;
};

const ThrowCase throwCases[] = {
    {"std::bad_alloc from command", WM_COMMAND, MAKEWPARAM(120, BN_CLICKED), throwBadAlloc,
     "ksWinProc: stopped an exception: std::bad_alloc", 0},
    {"a foreign exception from command", WM_COMMAND, MAKEWPARAM(120, BN_CLICKED), throwForeign,
     "ksWinProc: stopped an exception", 0},
    {"std::bad_alloc from a user message", WM_USER + 5, 0, throwBadAlloc,
     "ksWinProc: stopped an exception: std::bad_alloc", 55},
    {"a foreign exception from a key", WM_KEYDOWN, VK_RETURN, throwForeign, "ksWinProc: stopped an exception",
     55},
    {"std::bad_alloc from onClose: the window stays", WM_CLOSE, 0, throwBadAlloc,
     "ksWinProc: stopped an exception: std::bad_alloc", 0},
};

TEST(HandlerThrows, MessageIsAnsweredWith0AndTheWindowGoesOn) {
    for (const ThrowCase& c : throwCases) {
        SCOPED_TRACE(c.what);
        HWND window = makeRecordingWindow();
        ASSERT_NE(window, nullptr);
        ThrowingWin* object = new ThrowingWin(window);
        object->thrower = c.thrower;
        dboutLines.clear();

        LRESULT thrown = SendMessageA(window, c.message, c.wParam, 0);
        EXPECT_EQ(thrown, 0) << "got " << thrown << ", expected 0 for the message whose handler threw";
        EXPECT_TRUE(dboutContains(c.traced)) << "expected the trace \"" << c.traced << "\"";
        EXPECT_TRUE(IsWindow(window)) << "the window was destroyed";
        EXPECT_EQ(ksWin::GetWin(window), object) << "the object is no longer tied to its window";

        object->thrower = nullptr;
        LRESULT working = SendMessageA(window, c.message, c.wParam, 0);
        EXPECT_EQ(working, c.answerWhenWorking) << "got " << working << ", expected " << c.answerWhenWorking
                                                << " once the handler no longer throws";

        DestroyWindow(window);  // takes the object along
        EXPECT_EQ(ksWin::GetWin(window), nullptr);
    }
}

}  // namespace
