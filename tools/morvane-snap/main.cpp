// morvane-snap: the snap of the plug-in, run over saved documents.
#include "cli.h"

int main(int argc, char** argv) {
    removeTemporaryFilesOnInterrupt();
    ToolIo io;
    io.progressBar = isTerminal(stderr);
    return runMorvaneSnap(std::vector<std::string>(argv + 1, argv + argc), io);
}
