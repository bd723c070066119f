// Binding hostlink.dll by ordinal: the simulated device's DLL binds whole,
// a missing library or a missing ordinal is refused with a message for the
// user and leaves the caller's table as it was. The library is looked for
// beside the program and in the system folder, never in the current folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

#include "backends/hostlink/hostlink_library.h"

namespace tavrix::testing {
namespace {

DeviceStatus TAVRIX_DEVICE_API untouchedCount(uint32_t*) { return 42; }

DeviceLibrary sentinelTable() {
    DeviceLibrary table{};
    table.countDevices = untouchedCount;
    return table;
}

std::wstring besideThisProgram(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    std::wstring program(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    return program.substr(0, program.find_last_of(L'\\') + 1) + name;
}

// Runs the test from a fresh folder of its own as the current folder, as a
// user who starts the program from elsewhere (a download folder) would.
class HostlinkSearch : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"tavrix-hostlink-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS);
        wchar_t current[MAX_PATH] = {};
        previous_.assign(current, GetCurrentDirectoryW(MAX_PATH, current));
        ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
    }
    void TearDown() override {
        SetCurrentDirectoryW(previous_.c_str());
        DeleteFileW((folder_ + L"\\planted_hostlink.dll").c_str());
        DeleteFileW((folder_ + L"\\elsewhere_hostlink.dll").c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    std::wstring folder_;
    std::wstring previous_;
};

TEST_F(HostlinkSearch, BindsTheSimulatedDeviceBesideTheProgramByOrdinal) {
    DeviceLibrary table = sentinelTable();
    std::string error;
    // hostlink.dll is the simulated device, copied beside this test; the
    // current folder holds none.
    ASSERT_TRUE(loadHostlinkLibrary(table, error)) << error;
    EXPECT_TRUE(isComplete(table));
    // Ordinal 1 must be countDevices: the default scenario has one device.
    uint32_t count = 99;
    EXPECT_EQ(table.countDevices(&count), statusOk);
    EXPECT_EQ(count, 1u);
    // Ordinal 2 must be getProductString: option 0 gives the serial string.
    char serial[deviceStringSize] = {};
    EXPECT_EQ(table.getProductString(0, serial, serialStringOption), statusOk);
    EXPECT_STREQ(serial, "2012");
}

TEST_F(HostlinkSearch, ALibraryOnlyInTheCurrentFolderIsNotLoaded) {
    // A usable library, but under a name found nowhere else.
    ASSERT_TRUE(CopyFileW(besideThisProgram(L"hostlink.dll").c_str(),
                          (folder_ + L"\\planted_hostlink.dll").c_str(), FALSE));
    DeviceLibrary table = sentinelTable();
    std::string error;
    EXPECT_FALSE(loadLibraryByOrdinal(L"planted_hostlink.dll", table, error));
    EXPECT_EQ(GetModuleHandleW(L"planted_hostlink.dll"), nullptr);
    EXPECT_EQ(table.countDevices, &untouchedCount);
    // The user learns where it was looked for.
    EXPECT_NE(error.find("was not found"), std::string::npos) << error;
    EXPECT_NE(error.find("beside the program"), std::string::npos) << error;
    EXPECT_NE(error.find("system folder"), std::string::npos) << error;
}

TEST_F(HostlinkSearch, AFullPathIsTakenAsItIs) {
    const std::wstring path = folder_ + L"\\elsewhere_hostlink.dll";
    ASSERT_TRUE(CopyFileW(besideThisProgram(L"hostlink.dll").c_str(), path.c_str(), FALSE));
    DeviceLibrary table = sentinelTable();
    std::string error;
    EXPECT_TRUE(loadLibraryByOrdinal(path, table, error)) << error;
    EXPECT_TRUE(isComplete(table));
    // Unloaded again, so that the folder can go.
    FreeLibrary(GetModuleHandleW(path.c_str()));
}

struct Refusal {
    const char* name;
    const wchar_t* library;
    const char* expectedInMessage;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class HostlinkRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(HostlinkRefusal, ExplainsAndLeavesTheTableAlone) {
    DeviceLibrary table = sentinelTable();
    std::string error;
    EXPECT_FALSE(loadLibraryByOrdinal(GetParam().library, table, error));
    EXPECT_NE(error.find(GetParam().expectedInMessage), std::string::npos) << error;
    EXPECT_EQ(table.countDevices, &untouchedCount);
    EXPECT_EQ(table.flushBuffers, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, HostlinkRefusal,
    ::testing::Values(Refusal{"Missing", L"no_such_hostlink.dll", "no_such_hostlink.dll"},
                      Refusal{"LacksOrdinal9", L"partial_hostlink.dll", "ordinal 9"}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavrix::testing
