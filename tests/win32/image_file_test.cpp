// The --image file on Windows: opened by its wide name, so that a folder
// named in any script is found, and refused, on its open handle and unread,
// when it is not a regular file.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "image/image_acceptance.h"
#include "platform/win32/windows_text.h"

namespace tavrix {
namespace {

class ImageFileWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temporary[MAX_PATH + 1] = {};
        const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
        ASSERT_GT(length, 0u);
        // "Пример" and "образ", spelled out for any compiler's source charset.
        folder = std::wstring(temporary, length) + L"\u041f\u0440\u0438\u043c\u0435\u0440-" +
                 std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    }

    void TearDown() override {
        DeleteFileW(file().c_str());
        RemoveDirectoryW(folder.c_str());
    }

    std::wstring file() const { return folder + L"\\\u043e\u0431\u0440\u0430\u0437.hex"; }

    std::wstring folder;
};

TEST_F(ImageFileWin32, AFileInAFolderNamedInCyrillicIsReadByteForByte) {
    const std::string bytes = ":00000001FF\r\n";
    HANDLE handle = CreateFileW(file().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(handle);
    std::string text;
    std::string reason;
    ASSERT_TRUE(readImageFile(platform::utf8FromWide(file()), text, reason)) << reason;
    EXPECT_EQ(text, bytes);
}

TEST_F(ImageFileWin32, WhatIsNotARegularFileIsRefusedWithoutBeingRead) {
    // A pipe with its server waiting: opened at once, and never read.
    const std::wstring pipeName =
        L"\\\\.\\pipe\\tavrix-image-file-" + std::to_wstring(GetCurrentProcessId());
    HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0,
                                   0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const struct {
        std::wstring path;
        const char* reason;
    } cases[] = {
        {folder, "a directory, not a file"},
        {L"NUL", "a device, not a regular file"},
        {pipeName, "a FIFO (named pipe), not a regular file"},
        {file(), "cannot open the file: "},
    };
    for (const auto& refused : cases) {
        std::string text = "left over";
        std::string reason;
        EXPECT_FALSE(readImageFile(platform::utf8FromWide(refused.path), text, reason));
        EXPECT_EQ(reason.rfind(refused.reason, 0), 0u) << reason;
        EXPECT_TRUE(text.empty());
    }
    CloseHandle(pipe);
}

}  // namespace
}  // namespace tavrix
