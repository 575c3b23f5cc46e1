// The plug-in's exported entry points, called through the real DLL the way
// the host calls them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "hostdoc.h"
#include "pluginloader.h"

namespace {

// Each test gets a PluginLoader of its own, and a failed load ends the test before its body runs.
class PluginEntry : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin.load("MorvaneObj.dll")) << "error " << GetLastError(); }
    PluginLoader plugin;
};

TEST(TestRig, AnsiCodePageIsJapanese) { EXPECT_EQ(GetACP(), 932u); }

TEST_F(PluginEntry, CheckVersionAcceptsHostsFrom0x2400) {
    struct Case {
        DWORD host;
        DWORD expected;
    };
    // 0x23FF is the last value refused. 0xFFFFFFFF would be refused by a signed comparison, where
    // it counts as -1.
    const Case cases[] = {{0x2400, 0x0240}, {0x23FF, 0}, {0, 0}, {0x2401, 0x0240}, {0xFFFFFFFF, 0x0240}};
    for (const Case& c : cases)
        EXPECT_EQ(plugin.checkVersion(c.host), c.expected) << "host version 0x" << std::hex << c.host;
}

TEST_F(PluginEntry, IdentityTypeAndMenu) {
    EXPECT_STREQ(plugin.getPlugInName(), "Morvane v1.00 2012.09.29");
    EXPECT_EQ(plugin.getPlugInType(), 4);
    EXPECT_STREQ(plugin.enumString(0), "Morvane");
    EXPECT_EQ(plugin.enumString(1), nullptr);
    EXPECT_EQ(plugin.enumString(-1), nullptr);

    // The two pairs start from different values, so a call that wrote nothing would leave 0
    // against 1 and fail the comparison.
    DWORD product = 0, id = 0, product2 = 1, id2 = 1;
    plugin.getPlugInID(&product, &id);
    plugin.getPlugInID(&product2, &id2);
    EXPECT_NE(product, 0u);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(product, product2) << "the identifiers are fixed";
    EXPECT_EQ(id, id2);
}

TEST_F(PluginEntry, InitBindsFromThisHostAndRefusesOthers) {
    EXPECT_EQ(plugin.init(thisModulePath().c_str()), 1);
    // These refusals come after a successful init, so they show that an earlier binding does not
    // make a later call succeed.
    EXPECT_EQ(plugin.init("mqhost_incomplete.dll"), 0);
    EXPECT_EQ(plugin.init("no_such_host_module.dll"), 0);
    // Binding must only look functions up, never call them. The first recorded name is read only
    // when the check fails, that is, when the list has one.
    EXPECT_TRUE(hostStubCalls.empty()) << "first unexpected call: " << hostStubCalls.front();
}

TEST_F(PluginEntry, StartUpSequenceOfTheHost) {
    EXPECT_TRUE(plugin.start(thisModulePath()));
    EXPECT_TRUE(hostStubCalls.empty());
}

}  // namespace
