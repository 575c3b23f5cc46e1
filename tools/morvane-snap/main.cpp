// morvane-snap: the snap of the plug-in, run over saved documents.
#include "cli.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>

// The C runtime expands wildcards in the arguments (parts\*.mqo), as
// Windows programs do: cmd.exe leaves that to each program.
int _dowildcard = -1;

namespace {

std::string utf8Of(const wchar_t* wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n > 1 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, &s[0], n, nullptr, nullptr);
    return s;
}

// The program's text is UTF-8; a console shows it as such while the
// program runs, and gets its own code page back at the end.
UINT consolePage = 0;
void restoreConsole() {
    if (consolePage) SetConsoleOutputCP(consolePage);
}

}  // namespace

// The arguments as Unicode, so that any file name opens, whatever the ANSI
// code page.
int wmain(int argc, wchar_t** argv) {
    if (isTerminal(stdout) || isTerminal(stderr)) {
        consolePage = GetConsoleOutputCP();
        if (consolePage && SetConsoleOutputCP(CP_UTF8))
            std::atexit(restoreConsole);
        else
            consolePage = 0;
    }
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++) args.push_back(utf8Of(argv[i]));
    catchInterrupts();
    ToolIo io;
    io.progressBar = isTerminal(stderr);
    int status = runMorvaneSnap(args, io);
    if (interruptSignal()) {
        restoreConsole();
        endAsInterrupted();
    }
    return status;
}

#else

int main(int argc, char** argv) {
    catchInterrupts();
    ToolIo io;
    io.progressBar = isTerminal(stderr);
    int status = runMorvaneSnap(std::vector<std::string>(argv + 1, argv + argc), io);
    if (interruptSignal()) endAsInterrupted();
    return status;
}

#endif
