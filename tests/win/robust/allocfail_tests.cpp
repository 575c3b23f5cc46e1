// The k-th heap allocation of the plug-in fails during a run, for every k:
// the run ends exactly or with the memory message and nothing written, and
// the host lives on.
#include "allochook.h"
#include "robust_run.h"

std::string pluginFolder() { return thisModuleFolder() + "allocfail-plugin\\"; }

namespace {

// The k-th heap allocation of a run fails, for every k until a run needs no
// more than k - 1: each run ends exactly or with the message and nothing
// written, and the host lives on. Below 20,000 vertices the run uses one
// thread, above it several.
TEST_F(Robust, EveryFailingAllocationEndsExactlyOrInTheMessage) {
    struct Case {
        const char* label;
        int count;
    };
    const Case cases[] = {{"15,000 x 15,000, one thread", 15000}, {"40,000 x 40,000, threads", 40000}};
    const long limit = 5000;      // a run needing more allocations is a fault of its own
    const int reportedWrong = 5;  // the sweep of a case stops after so many wrong runs
    AllocationFailer failer(plugin()->module);
    ASSERT_TRUE(failer.installed()) << "the plug-in's allocation imports were not all found";
    for (const Case& c : cases) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(c.label) + ", " + mode.label);
            HostDocument document;
            lattice::Scene scene(document, c.count, c.count);
            long failAt = 1, counted = 0;
            bool complete = false;
            int refused = 0, absorbed = 0, wrong = 0;
            auto sweeping = [&] { return !complete && failAt < limit && wrong < reportedWrong; };
            while (sweeping()) {
                // One command; the dialog stays open as long as runs are refused.
                runCommand(document, [&](ScriptedUser& user) {
                    user.timeoutMs = 5000;
                    prepareRun(user, mode.one2one);
                    while (sweeping()) {
                        SCOPED_TRACE("allocation " + std::to_string(failAt) + " failing");
                        scene.resetCounts();
                        failer.arm(failAt++);
                        MessageSeen seen;
                        bool shown = user.clickAndReadMessage(SnapDialogItem::execute, seen);
                        counted = failer.disarm();
                        complete = counted < failAt - 1;
                        Outcome outcome = shown ? judge(seen, scene) : Outcome::wrong;
                        if (outcome == Outcome::refused && !complete) {
                            refused++;
                            continue;
                        }
                        if (outcome == Outcome::exact && !complete) absorbed++;
                        if (outcome == Outcome::wrong) wrong++;
                        if (outcome != Outcome::exact) {
                            ADD_FAILURE()
                                << (complete ? "the run with no failing allocation did not end exactly"
                                             : "the run ended neither exactly nor in the message");
                            user.tearDown();
                        }
                        user.waitForDialogGone();  // a moving run closes the dialog
                        return;
                    }
                });
            }
            EXPECT_TRUE(complete) << "no run completed within " << limit << " allocations";
            std::printf("[ %s, %s: %ld allocations in a run, %d failures refused, %d absorbed ]\n", c.label,
                        mode.label, counted, refused, absorbed);
        }
    }
}

}  // namespace
