// morvane-snap: the snap of the plug-in, run over saved documents.
#include "cli.h"

int main(int argc, char** argv) {
    catchInterrupts();
    ToolIo io;
    io.progressBar = isTerminal(stderr);
    int status = runMorvaneSnap(std::vector<std::string>(argv + 1, argv + argc), io);
    if (interruptSignal()) endAsInterrupted();
    return status;
}
