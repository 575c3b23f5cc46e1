// Snaps three target vertices onto two base vertices through the engine's
// public header, as the README shows it.
#include <cstdio>

#include "snapengine.h"

int main() {
    const float target[] = {0.1f, 0, 0, 5, 5, 5, 0.9f, 0, 0};
    const float base[] = {0, 0, 0, 1, 0, 0};
    SnapArraySource targetSource(target, 3), baseSource(base, 2);
    SnapSettings settings;
    float range = 0.25f;
    settings.squaredRange = range * range;  // squared in float, as the plug-in squares it
    SnapResult result = snapRun(targetSource, baseSource, settings, [](const SnapMove& move) {
        std::printf("target %zu -> base %zu (%g, %g, %g)\n", move.vertex, move.baseVertex, move.onto.x,
                    move.onto.y, move.onto.z);
    });
    if (result.status != SnapStatus::done) return 1;  // nothing moved: short of memory, or stopped
    std::printf("%zu moved\n", result.moved);
    return result.moved == 2 ? 0 : 1;
}
