/*
 * Loads a small test module from the program folder, calls a function in it and checks the error
 * code each refusal leaves behind.
 */
#include "platform/win/library.h"

#include <gtest/gtest.h>

#include "platform/win/folders.h"

namespace {

TEST(Libraries, LoadsFromTheProgramFolderAndFindsEntryPoints) {
    HMODULE m = LoadLibrary("libpyr_win_test_module.so");
    ASSERT_NE(m, nullptr) << GetLibraryErrorText();
    auto add = GetProcAddressAs<int (*)(int, int)>(m, "PyrTestAdd");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    // Clearing the last error first keeps a stale code from passing for the one this call must
    // set.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(m, "PyrTestMissing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_FALSE(GetLibraryErrorText().empty());
    EXPECT_TRUE(FreeLibrary(m));

    // A full path is accepted too when it leads into the program folder.
    HMODULE byPath = LoadLibrary((GetProgramFolder() + "libpyr_win_test_module.so").c_str());
    EXPECT_NE(byPath, nullptr);
    if (byPath) FreeLibrary(byPath);
}

TEST(Libraries, MissingOrOddNamesAreReportedNotFatal) {
    struct Case {
        const char* name;
        DWORD error;
    } cases[] = {
        {"libpyr_no_such_library.so", ERROR_MOD_NOT_FOUND},
        {"libc.so.6", ERROR_MOD_NOT_FOUND},  // not in the program folder: the search path is not used
        {"../tests/libpyr_win_test_module.so", ERROR_INVALID_PARAMETER},
        {"", ERROR_INVALID_PARAMETER},
        {nullptr, ERROR_INVALID_PARAMETER},
    };
    // Each name must give a null module and its own code: a plain name that is not in the folder
    // counts as missing, while a relative path, an empty name or null is a bad parameter.
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibrary(c.name), nullptr) << (c.name ? c.name : "null");
        EXPECT_EQ(GetLastError(), c.error) << (c.name ? c.name : "null");
    }
    EXPECT_EQ(GetProcAddress(nullptr, "PyrTestAdd"), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

}  // namespace
