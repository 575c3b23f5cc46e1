// MQInit's binding, linked into the test so the table itself can be seen.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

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

// Writes through the slots into the globals themselves. These are shared by all tests in the
// program, so each test sets a known state before it calls MQInit.
void fillTable(void* value) {
    for (const MQHostFunctionSlot& function : MQHostFunctionTable) *function.slot = value;
}

// Returns the first match, or -1 when the name is absent; the position is unambiguous only because
// the names are distinct, which the first test checks.
int indexOf(const char* name) {
    for (int i = 0; i < MQHostFunctionCount; i++)
        if (std::string(MQHostFunctionTable[i].name) == name) return i;
    return -1;
}

TEST(HostBinding, TableHas138DistinctNamesInTheHostsOrder) {
    ASSERT_EQ(MQHostFunctionCount, 138);
    // Each pair is compared once, 138 * 137 / 2 = 9,453 comparisons.
    for (int i = 0; i < MQHostFunctionCount; i++)
        for (int j = i + 1; j < MQHostFunctionCount; j++)
            EXPECT_STRNE(MQHostFunctionTable[i].name, MQHostFunctionTable[j].name)
                << "at " << i << " and " << j;

    // Where each family of the host's list begins, and its last name.
    struct Case {
        int index;
        const char* name;
    };
    // The indices are absolute, so a name inserted or dropped in one family shows at the start of
    // the next: one extra name before MQObj_Delete would move it from 49 to 50.
    const Case cases[] = {{0, "MQ_GetWindowHandle"}, {11, "MQDoc_GetObjectCount"},
                          {45, "MQScene_InitSize"},  {49, "MQObj_Delete"},
                          {109, "MQMat_Delete"},     {136, "MQMatrix_FloatValue"},
                          {137, "MQXmlElem_Value"}};
    for (const Case& c : cases)
        EXPECT_EQ(indexOf(c.name), c.index) << c.name << " is bound at index " << indexOf(c.name);
}

TEST(HostBinding, CompleteHostBindsEveryGlobalToTheFunctionOfItsName) {
    // Cleared first, so that the 138 bound slots counted below can only come from this call.
    fillTable(nullptr);
    EXPECT_EQ(MQInit(ownPath().c_str()), 1);
    EXPECT_EQ(boundCount(), 138);
    HMODULE self = GetModuleHandleA(nullptr);
    for (const MQHostFunctionSlot& function : MQHostFunctionTable) {
        void* exported = reinterpret_cast<void*>(GetProcAddress(self, function.name));
        EXPECT_NE(exported, nullptr) << "the stand-in host does not export " << function.name;
        // The count alone would not notice two entries with their slots filled from each other's
        // names; comparing each address does.
        EXPECT_EQ(*function.slot, exported) << function.name;
    }
    // Checks one global by its C++ name. The loop above only follows the table's own slot
    // pointers, so it could not tell if an entry pointed at another function's global.
    EXPECT_EQ(reinterpret_cast<void*>(MQObj_GetVertex),
              reinterpret_cast<void*>(GetProcAddress(self, "MQObj_GetVertex")));
}

// A host lacking one name: the names before it are bound from that host,
// its global is null, those after it keep what they held, and the module is
// released.
TEST(HostBinding, HostLackingOneNameFailsAfterBindingTheNamesBeforeIt) {
    struct Case {
        const char* module;
        const char* missing;
    };
    const Case cases[] = {{"mqhost_incomplete.dll", "MQXmlElem_Value"},
                          {"mqhost_without_objdelete.dll", "MQObj_Delete"}};
    // The address of a local serves as a marker that is neither null nor an exported function. It
    // is only compared, never called.
    int held = 0;
    void* before = &held;
    for (const Case& c : cases) {
        const int missing = indexOf(c.missing);
        ASSERT_GE(missing, 0) << c.missing;

        fillTable(before);
        EXPECT_EQ(MQInit(c.module), 0) << c.module;
        // A null handle shows that MQInit gave back the reference it took when loading the module.
        EXPECT_EQ(GetModuleHandleA(c.module), nullptr) << c.module << " was not released";

        // Again, with the module held, so the bound addresses can be checked.
        HMODULE host = LoadLibraryA(c.module);
        ASSERT_NE(host, nullptr) << c.module << ": error " << GetLastError();
        fillTable(before);
        EXPECT_EQ(MQInit(c.module), 0) << c.module;
        for (int i = 0; i < MQHostFunctionCount; i++) {
            const MQHostFunctionSlot& function = MQHostFunctionTable[i];
            // With MQObj_Delete missing, slots 0 to 48 hold the host's functions, 49 is null and
            // 50 to 137 keep the marker. With MQXmlElem_Value, the last name, 0 to 136 are bound
            // and no slot keeps the marker.
            void* expected = i < missing    ? reinterpret_cast<void*>(GetProcAddress(host, function.name))
                             : i == missing ? nullptr
                                            : before;
            EXPECT_EQ(*function.slot, expected) << c.module << ": " << function.name << " at " << i;
        }
        FreeLibrary(host);
    }
}

TEST(HostBinding, ModuleThatCannotBeLoadedBindsNothing) {
    fillTable(nullptr);
    EXPECT_EQ(MQInit("no_such_host_module.dll"), 0);
    EXPECT_EQ(boundCount(), 0);
}

}  // namespace
