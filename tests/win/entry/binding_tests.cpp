// MQInit's binding, linked into the test so the table itself can be seen.
#include <gtest/gtest.h>
#include <windows.h>

#include "msif.h"
#include "plugin.h"

namespace {

std::string ownPath() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

int boundCount() {
    int bound = 0;
    for (const MQHostFunctionSlot& function : MQHostFunctionTable)
        if (*function.slot) bound++;
    return bound;
}

void clearTable() {
    for (const MQHostFunctionSlot& function : MQHostFunctionTable) *function.slot = nullptr;
}

TEST(HostBinding, TableHas138DistinctNamesEndingWithXmlElemValue) {
    ASSERT_EQ(MQHostFunctionCount, 138);
    EXPECT_STREQ(MQHostFunctionTable[0].name, "MQ_GetWindowHandle");
    EXPECT_STREQ(MQHostFunctionTable[137].name, "MQXmlElem_Value");
    for (int i = 0; i < MQHostFunctionCount; i++)
        for (int j = i + 1; j < MQHostFunctionCount; j++)
            EXPECT_STRNE(MQHostFunctionTable[i].name, MQHostFunctionTable[j].name);
}

TEST(HostBinding, CompleteHostBindsAll138) {
    clearTable();
    EXPECT_EQ(MQInit(ownPath().c_str()), 1);
    EXPECT_EQ(boundCount(), 138);
    HMODULE self = GetModuleHandleA(nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(MQObj_GetVertex),
              reinterpret_cast<void*>(GetProcAddress(self, "MQObj_GetVertex")));
}

TEST(HostBinding, HostWithoutTheLastNameFailsWith137Bound) {
    clearTable();
    EXPECT_EQ(MQInit("mqhost_incomplete.dll"), 0);
    EXPECT_EQ(boundCount(), 137);
    EXPECT_EQ(MQXmlElem_Value, nullptr);
    EXPECT_EQ(GetModuleHandleA("mqhost_incomplete.dll"), nullptr) << "the module was released";
}

TEST(HostBinding, ModuleThatCannotBeLoadedBindsNothing) {
    clearTable();
    EXPECT_EQ(MQInit("no_such_host_module.dll"), 0);
    EXPECT_EQ(boundCount(), 0);
}

}  // namespace
