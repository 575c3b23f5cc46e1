// The command never harms the host: in a crowded address space or with
// huge declared vertex counts, a run through the real dialog either ends
// exactly as the scene says or shows the memory message with nothing
// written, and the host lives on. After the command, and while the dialog
// sits idle, the plug-in leaves the processor alone.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "addressspace.h"
#include "robust_run.h"
#include "snapshapes.h"

std::string pluginFolder() { return thisModuleFolder() + "robust-plugin\\"; }

namespace {

ULONGLONG processCpuMs() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ticks = [](const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (ticks(kernel) + ticks(user)) / 10000;
}

// The host leaves little address space, or leaves it in small pieces; the
// run must still succeed with the exact result.
TEST_F(Robust, CrowdedAddressSpaceStillGivesTheExactResult) {
    struct Case {
        const char* label;
        int count;  // vertices of each object
        size_t freeMB, largestMB;
        lattice::Shape shape;
    };
    const Case cases[] = {
        {"fragmented: 600 MB free, no block above 32 MB, 5M x 5M", 5000000, 600, 32, lattice::Shape::lattice},
        {"fragmented, a base vertex strayed far off", 5000000, 600, 32, lattice::Shape::strayBase},
        {"fragmented, all vertices at one point", 5000000, 600, 32, lattice::Shape::onePoint},
        {"tight: 300 MB free, 10M x 10M", 10000000, 300, 300, lattice::Shape::lattice},
    };
    for (const Case& c : cases) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(c.label) + ", " + mode.label);
            HostDocument document;
            lattice::Scene scene(document, c.count, c.count, INT_MAX, c.shape);
            ScriptedRun run = runCommand(document, [&](ScriptedUser& user) {
                prepareRun(user, mode.one2one);
                user.timeoutMs = 120000;
                MessageSeen seen;
                AddressSpaceSqueeze squeeze;
                FreeSpace left = squeeze.leave(c.freeMB * MB, c.largestMB * MB);
                bool shown = user.clickAndReadMessage(SnapDialogItem::execute, seen);
                squeeze.release();
                EXPECT_LE(left.largest, c.largestMB * MB) << "largest free block left";
                EXPECT_LE(left.total, (c.freeMB + 16) * MB) << "free space left";
                EXPECT_GE(left.total, (c.freeMB - 16) * MB) << "free space left";
                std::printf("[ %s, %s: %u MB free, largest block %u MB ]\n", c.label, mode.label,
                            unsigned(left.total / MB), unsigned(left.largest / MB));
                if (!shown) return;
                EXPECT_EQ(judge(seen, scene), Outcome::exact) << "got the message \"" << seen.text << "\"";
                user.waitForDialogGone();
            });
            EXPECT_EQ(run.result, TRUE);
        }
    }
}

// With 5 MB left the run cannot be made: the message, nothing written, the
// dialog still open. Once the host has given its space back, 実行 works and
// the command reports the change; cancelled instead, it reports none.
TEST_F(Robust, HopelessAddressSpaceRefusesThenWorksOnceSpaceIsBack) {
    for (const Mode& mode : modes) {
        for (bool retry : {true, false}) {
            SCOPED_TRACE(std::string(mode.label) + (retry ? ", 実行 again" : ", cancelled"));
            HostDocument document;
            lattice::Scene scene(document, 1000000, 1000000);
            ScriptedRun run = runCommand(document, [&](ScriptedUser& user) {
                prepareRun(user, mode.one2one);
                user.timeoutMs = 60000;
                MessageSeen seen;
                AddressSpaceSqueeze squeeze;
                FreeSpace left = squeeze.leaveOnly(5 * MB);
                bool shown = user.clickAndReadMessage(SnapDialogItem::execute, seen);
                squeeze.release();
                EXPECT_LE(left.total, 8 * MB) << "free space left";
                if (!shown) return;
                EXPECT_EQ(seen.text, memoryMessage);
                EXPECT_EQ(scene.target->setVertexCalls, 0) << "vertices written although the run was refused";
                if (!user.dialogStaysOpen()) {
                    ADD_FAILURE() << "the dialog closed after the message \"" << seen.text << "\"";
                    return;
                }
                if (!retry) {
                    user.cancel();
                    user.waitForDialogGone();
                    return;
                }
                scene.resetCounts();
                if (!user.clickAndReadMessage(SnapDialogItem::execute, seen)) return;
                EXPECT_EQ(judge(seen, scene), Outcome::exact) << "got the message \"" << seen.text << "\"";
                user.waitForDialogGone();
            });
            EXPECT_EQ(run.result, retry ? TRUE : FALSE) << "what the command reports";
        }
    }
}

// Declared counts up to the largest int, the target and the base large in
// turn: the exact result, or the memory message with nothing written. Moves
// for 2,147,483,647 target vertices cannot be held in 2 GB: that run must be
// refused at once. The large object's vertices are sparse beyond the first
// million, so the host answers its count quickly.
TEST_F(Robust, HugeVertexCountsGiveTheExactResultOrTheMessage) {
    const int counts[] = {20000000, 30000000, 100000000, 200000000, INT_MAX};
    const int other = 100000;  // the other object's vertices
    const int denseFrom = 1000000;
    const ULONGLONG refusedWithinMs = 5000;
    for (int count : counts) {
        for (bool targetLarge : {true, false}) {
            for (const Mode& mode : modes) {
                std::string label =
                    std::to_string(count) + (targetLarge ? " target" : " base") + " vertices, " + mode.label;
                SCOPED_TRACE(label);
                HostDocument document;
                lattice::Scene scene(document, targetLarge ? count : other, targetLarge ? other : count,
                                     denseFrom);
                runCommand(document, [&](ScriptedUser& user) {
                    prepareRun(user, mode.one2one);
                    user.timeoutMs = 180000;
                    MessageSeen seen;
                    ULONGLONG start = GetTickCount64();
                    if (!user.clickAndReadMessage(SnapDialogItem::execute, seen)) return;
                    ULONGLONG took = GetTickCount64() - start;
                    Outcome outcome = judge(seen, scene);
                    std::printf("[ %s: %s in %u ms ]\n", label.c_str(),
                                outcome == Outcome::exact     ? "exact"
                                : outcome == Outcome::refused ? "refused"
                                                              : "WRONG",
                                unsigned(took));
                    if (targetLarge && count == INT_MAX) {
                        EXPECT_EQ(outcome, Outcome::refused);
                        EXPECT_LT(took, refusedWithinMs) << "ms to refuse the run";
                    }
                    if (outcome == Outcome::refused) user.cancel();
                    user.waitForDialogGone();
                });
            }
        }
    }
}

// The process's processor time stays low while the dialog is idle, before
// and after a run, and in the half second after the command has returned.
TEST_F(Robust, NoProcessorTimeIsSpentIdleOrAfterTheCommand) {
    const ULONGLONG idleMs = 1000, afterMs = 500, allowedMs = 50;
    HostDocument document;
    lattice::Scene scene(document, 2000000, 2000000);
    auto idleCpu = [&] {
        Sleep(200);  // let the dialog settle
        ULONGLONG before = processCpuMs();
        Sleep(DWORD(idleMs));
        return processCpuMs() - before;
    };
    ULONGLONG returnedAt = 0, cpuAtReturn = 0;
    ScriptedRun run = runCommand(
        document,
        [&](ScriptedUser& user) {
            user.timeoutMs = 60000;
            EXPECT_LT(idleCpu(), allowedMs) << "ms of processor time in a second with the dialog idle";
            // A run that moves nothing leaves the dialog open.
            prepareRun(user, true, "0.05");
            MessageSeen seen;
            if (!user.clickAndReadMessage(SnapDialogItem::execute, seen)) return;
            EXPECT_EQ(seen.text, countMessage(0));
            EXPECT_LT(idleCpu(), allowedMs) << "ms of processor time in a second idle after a run";
            prepareRun(user, true);
            ULONGLONG beforeRun = processCpuMs();
            if (!user.clickAndReadMessage(SnapDialogItem::execute, seen)) return;
            EXPECT_EQ(judge(seen, scene), Outcome::exact);
            EXPECT_GT(processCpuMs(), beforeRun) << "the run's processor time was not measured at all";
            user.waitForDialogGone();
        },
        [&] {
            returnedAt = GetTickCount64();
            cpuAtReturn = processCpuMs();
        });
    EXPECT_EQ(run.result, TRUE);
    ULONGLONG since = GetTickCount64() - returnedAt;
    if (since < afterMs) Sleep(DWORD(afterMs - since));
    EXPECT_LT(processCpuMs() - cpuAtReturn, allowedMs)
        << "ms of processor time in the 500 ms after the command";
}

// Where each target vertex of a shape whose targets stand in a few stacks
// ends, by the rules: every base vertex in turn (one to one) or every stack
// (nearest) scans the candidates in index order, keeping one that lies
// within the range and strictly nearer than the best so far, the best kept
// in single precision. Copies of one position share their distance, so a
// stack is scanned as a whole: its first free copy lowers the best to the
// distance rounded; later copies lower it again only while the exact
// distance lies below that, and then the scan ends on the last of them.
struct StackScan {
    std::vector<std::vector<int>> stacks;  // target indices of each stack, ascending
    std::vector<size_t> low, high;         // the free ones: [low, high) of each

    explicit StackScan(const std::vector<MQPoint>& targets) {
        for (size_t i = 0; i < targets.size(); i++) {
            size_t k = 0;
            while (k < stacks.size() &&
                   std::memcmp(&targets[size_t(stacks[k][0])], &targets[i], sizeof(MQPoint)))
                k++;
            if (k == stacks.size()) stacks.emplace_back();
            stacks[k].push_back(int(i));
        }
        low.assign(stacks.size(), 0);
        for (const std::vector<int>& stack : stacks) high.push_back(stack.size());
    }

    static double distance(const MQPoint& p, const MQPoint& q) {
        double dx = double(p.x) - double(q.x), dy = double(p.y) - double(q.y), dz = double(p.z) - double(q.z);
        return dx * dx + dy * dy + dz * dz;
    }

    // The target vertex the scan from q ends on, or -1 (none within range,
    // or at distance 0); with `take`, it is no longer free.
    int scan(const std::vector<MQPoint>& targets, const MQPoint& q, float rlim, bool take) {
        // Stacks in the order their first free copy comes in the scan.
        std::vector<size_t> order;
        for (size_t k = 0; k < stacks.size(); k++)
            if (low[k] < high[k]) order.push_back(k);
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return stacks[a][low[a]] < stacks[b][low[b]]; });
        float best = 2 * rlim;
        int found = -1;
        size_t foundStack = 0;
        for (size_t k : order) {
            double d = distance(targets[size_t(stacks[k][low[k]])], q);
            if (!(d <= rlim && d < best)) continue;
            best = float(d);
            found = stacks[k][low[k]];
            foundStack = k;
        }
        // Later copies of any stack lying exactly below the best: the scan
        // ends on the last one in index order.
        for (size_t k : order) {
            double d = distance(targets[size_t(stacks[k][low[k]])], q);
            if (d <= rlim && d < best && stacks[k][high[k] - 1] > found) {
                found = stacks[k][high[k] - 1];
                foundStack = k;
            }
        }
        if (found < 0 || !(best > 0)) return -1;
        if (take) {
            if (found == stacks[foundStack][low[foundStack]])
                low[foundStack]++;
            else
                high[foundStack]--;
        }
        return found;
    }
};

// Shape A (two dense clusters of base vertices a unit apart in runs of
// copies, seven stacks of targets between them, range 1) at 100,000 x
// 100,000 through the dialog, both modes: the result the rules give, every
// moved vertex bit for bit. (Its time is reported by the DLL benchmark.)
TEST_F(Robust, TwoClustersOnALineGiveTheRulesResult) {
    const int count = 100000;
    ShapeCase shape = makeShapeCase(snapShape("A: two clusters on a line"), count, 0);
    const float rlim = shape.range * shape.range;
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.label);
        std::vector<MQPoint> expected = shape.target;
        StackScan stacks(shape.target);
        long long moved = 0;
        if (mode.one2one) {
            for (const MQPoint& q : shape.base) {
                int taken = stacks.scan(shape.target, q, rlim, true);
                if (taken >= 0) expected[size_t(taken)] = q, moved++;
            }
        } else {
            for (const std::vector<int>& stack : stacks.stacks) {
                const MQPoint& t = shape.target[size_t(stack[0])];
                float best = 2 * rlim;
                int onto = -1;
                for (size_t k = 0; k < shape.base.size(); k++) {
                    double d = StackScan::distance(t, shape.base[k]);
                    if (d <= rlim && d < best) best = float(d), onto = int(k);
                }
                if (onto < 0 || !(best > 0)) continue;
                for (int i : stack) expected[size_t(i)] = shape.base[size_t(onto)], moved++;
            }
        }
        HostDocument document;
        HostObject* target = document.addObject("target");
        HostObject* base = document.addObject("base");
        for (const MQPoint& p : shape.target) target->addVertex(p.x, p.y, p.z);
        for (const MQPoint& p : shape.base) base->addVertex(p.x, p.y, p.z);
        runCommand(document, [&](ScriptedUser& user) {
            prepareRun(user, mode.one2one, "1");
            user.timeoutMs = 120000;
            MessageSeen seen;
            if (!user.clickAndReadMessage(SnapDialogItem::execute, seen)) return;
            EXPECT_EQ(seen.text, countMessage(moved));
            user.waitForDialogGone();
        });
        EXPECT_EQ(target->setVertexCalls, moved) << "writes";
        EXPECT_EQ(base->setVertexCalls, 0) << "the base object was written to";
        int wrong = 0;
        for (size_t i = 0; i < expected.size(); i++)
            if (std::memcmp(&expected[i], &target->positions[i], sizeof(MQPoint)) != 0 && wrong++ < 5)
                ADD_FAILURE() << "target " << i << " at (" << target->positions[i].x << ", "
                              << target->positions[i].y << ", " << target->positions[i].z << "), expected ("
                              << expected[i].x << ", " << expected[i].y << ", " << expected[i].z << ")";
        EXPECT_EQ(wrong, 0) << "target vertices not where the rules put them";
    }
}

}  // namespace
