/* A program of someone else's linking the installed library: it snaps three
 * target vertices onto two base vertices and prints what moved. */
#include <morvanesnap.h>
#include <stdio.h>

int main(void) {
    const float target[] = {0.1f, 0, 0, 5, 5, 5, 0.9f, 0, 0};
    const float base[] = {0, 0, 0, 1, 0, 0};
    morvane_snap_points t = {target, 3, 3, NULL}, b = {base, 2, 3, NULL};
    int32_t base_of[3];
    size_t moved = 0;
    morvane_snap_status status = morvane_snap(&t, &b, 0.5f, MORVANE_SNAP_NEAREST, NULL, base_of, &moved);
    if (status != MORVANE_SNAP_DONE) {
        printf("failed: %s\n", morvane_snap_status_text(status));
        return 1;
    }
    printf("version %s: %zu moved: %d %d %d\n", morvane_snap_version(), moved, (int)base_of[0], (int)base_of[1],
           (int)base_of[2]);
    return 0;
}
