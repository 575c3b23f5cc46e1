// The snap inside the built DLL, through its command: the stand-in host runs
// MQModifyObject on a mid-sized, tie-prone document while a scripted user
// names the objects, types the range and presses 実行. The document must end
// exactly as the reference rules say, in both modes.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include "hostdoc.h"
#include "hostwindow.h"
#include "plugincopy.h"
#include "pluginloader.h"
#include "scripteduser.h"
#include "snaporacle.h"

namespace {

// A copy of the plug-in in a folder of its own, so its settings file is ours.
std::string pluginFolder() { return thisModuleFolder() + "snapdll-plugin\\"; }

void removeSettings() {
    std::string settings = pluginFolder() + "Morvane.INI";
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, settings.c_str());
    DeleteFileA(settings.c_str());
}

PluginLoader* plugin() {
    static PluginLoader* started = startPluginCopyOrFail(pluginFolder());
    return started;
}

// Lattice points half a unit apart, some a float step off, some copied from
// the other object or repeated, some unreferenced, a few not finite.
void fillTieProne(HostObject& object, MemObject& copy, int count, const MemObject* other,
                  std::mt19937& random) {
    auto below = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    for (int i = 0; i < count; i++) {
        MQPoint p;
        int kind = below(100);
        if (kind < 10 && other)
            p = other->positions[size_t(below(int(other->positions.size())))];
        else if (kind < 20 && !copy.positions.empty())
            p = copy.positions[size_t(below(int(copy.positions.size())))];
        else
            p = MQPoint{0.5f * float(below(21) - 10), 0.5f * float(below(21) - 10),
                        0.5f * float(below(21) - 10)};
        if (kind >= 20 && kind < 30) p.y = std::nextafter(p.y, 100.0f);
        if (kind == 99) p.x = std::numeric_limits<float>::quiet_NaN();
        if (kind == 98) p.z = -std::numeric_limits<float>::infinity();
        int refCount = below(10) == 0 ? 0 : 1;
        object.addVertex(p.x, p.y, p.z, refCount);
        copy.positions.push_back(p);
        copy.refCounts.push_back(refCount);
    }
}

bool sameBits(const MQPoint& a, const MQPoint& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string describe(const MQPoint& p) {
    char text[120];
    std::snprintf(text, sizeof text, "(%.9g, %.9g, %.9g)", p.x, p.y, p.z);
    return text;
}

struct DllCase {
    const char* label;
    bool one2one;
    unsigned seed;
    int targetCount, baseCount;
};

const DllCase dllCases[] = {
    {"nearest mode", false, 1, 3000, 3000},
    {"one to one", true, 2, 3000, 3000},
    {"one to one, fewer base vertices", true, 3, 2000, 700},
    // Enough vertices for the work to be shared out among threads.
    {"nearest mode, threads", false, 4, 25000, 25000},
    {"one to one, threads", true, 5, 25000, 25000},
};

TEST(SnapInDll, MidSizedDocumentEndsAsTheReferenceRulesSay) {
    RecordProperty("hardware_threads", int(std::thread::hardware_concurrency()));
    PluginLoader* loaded = plugin();
    ASSERT_NE(loaded, nullptr);
    if (!hostMainWindow) createHostMainWindow();
    for (const DllCase& c : dllCases) {
        SCOPED_TRACE(c.label);
        removeSettings();
        std::mt19937 random(c.seed);
        HostDocument document;
        HostObject* target = document.addObject("target");
        HostObject* base = document.addObject("base");
        MemObject expected, baseCopy;
        fillTieProne(*base, baseCopy, c.baseCount, nullptr, random);
        fillTieProne(*target, expected, c.targetCount, &baseCopy, random);
        float range = 1.5f;  // typed as "1.5"; its square 2.25 is a lattice distance
        int expectedMoved = oracleSnap(expected, baseCopy, range * range, c.one2one);
        ASSERT_GT(expectedMoved, 0) << "the case should move vertices";

        hostStubCalls.clear();
        ScriptedRun run = runWithScriptedUser(
            hostMainWindow, [&] { return loaded->modifyObject(0, document.handle()); },
            [&](ScriptedUser& user) {
                EXPECT_EQ(user.runSnap({"target", "base", "1.5", c.one2one}).text,
                          std::to_string(expectedMoved) + " 個の頂点を処理しました");
                user.waitForDialogGone();
            });
        for (const std::string& failure : run.failures) ADD_FAILURE() << "scripted user: " << failure;
        for (const std::string& name : hostStubCalls) ADD_FAILURE() << "the plug-in called " << name;
        EXPECT_EQ(run.result, TRUE);

        EXPECT_EQ(target->setVertexCalls, expectedMoved) << "one write per moved vertex";
        EXPECT_LE(target->getVertexCalls, long(c.targetCount)) << "target vertices read more than once each";
        EXPECT_LE(base->getVertexCalls, long(c.baseCount)) << "base vertices read more than once each";
        int wrong = 0;
        for (int i = 0; i < c.targetCount && wrong < 10; i++) {
            if (sameBits(target->positions[size_t(i)], expected.positions[size_t(i)])) continue;
            wrong++;
            ADD_FAILURE() << "target vertex " << i << " is at " << describe(target->positions[size_t(i)])
                          << ", expected " << describe(expected.positions[size_t(i)]);
        }
        for (int k = 0; k < c.baseCount; k++)
            ASSERT_TRUE(sameBits(base->positions[size_t(k)], baseCopy.positions[size_t(k)]))
                << "base vertex " << k << " moved";
    }
}

}  // namespace
