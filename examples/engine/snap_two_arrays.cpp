// Snaps three target vertices onto two base vertices through the engine's
// public header, as the README shows it.
#include <cstdio>

#include "snaparrays.h"

int main() {
    const float target[] = {0.1f, 0, 0, 5, 5, 5, 0.9f, 0, 0};
    const float base[] = {0, 0, 0, 1, 0, 0};
    SnapArraySource targetSource(target, 3), baseSource(base, 2);
    float range = 0.25f;
    SnapResult result = snapRun(targetSource, baseSource, range * range, false, SnapSettings());
    if (result.status != SnapStatus::done) return 1;
    result.forEachMove([](size_t vertex, size_t baseVertex, const SnapPosition& onto) {
        std::printf("target %zu -> base %zu (%g, %g, %g)\n", vertex, baseVertex, onto.x, onto.y, onto.z);
    });
    std::printf("%zu moved\n", result.moved);
    return result.moved == 2 ? 0 : 1;
}
