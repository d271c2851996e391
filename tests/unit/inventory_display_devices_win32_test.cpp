// The Windows display devices and device keys against the real system (under Wine in
// the cross build's tests).
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "inventory/inventory_display_devices_win32.h"

namespace {

// Relative to HKEY_LOCAL_MACHINE, both here and in openKey. It must stay below
// Software\tervask-test, the tree that TearDown deletes.
const wchar_t TestKey[] = L"Software\\tervask-test\\Video\\0000";

// Creates a real registry key for each test and removes it afterwards, so the process needs write
// access to HKEY_LOCAL_MACHINE.
class DeviceKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, TestKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        key_ = key;
    }
    void TearDown() override {
        RegCloseKey(key_);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\tervask-test");
    }
    void set(const wchar_t* name, const std::wstring& text, bool terminated = true) {
        // Without the terminator the registry holds exactly the characters: 100 of them make 200
        // bytes instead of 202.
        DWORD bytes = static_cast<DWORD>((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
        ASSERT_EQ(RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes),
                  ERROR_SUCCESS);
    }
    HKEY key_ = nullptr;
};

TEST_F(DeviceKeyTest, ValuesAreReadIntoTheBufferWithoutOverrun) {
    set(L"DriverVersion", L"31.0.15.3179");
    set(L"Exact", std::wstring(100, L'7'), false);   // 200 bytes: fills the buffer
    set(L"Long", std::wstring(150, L'8'));           // longer than the buffer

    Win32DisplayDevices keys;
    ASSERT_TRUE(keys.openKey(TestKey));
    // Two elements more than the 100 passed to queryValue, so a write past the stated capacity
    // lands in memory the test can inspect.
    wchar_t buffer[102];

    std::wmemset(buffer, L'#', 102);
    keys.queryValue(L"DriverVersion", buffer, 100);
    EXPECT_STREQ(buffer, L"31.0.15.3179");

    std::wmemset(buffer, L'#', 102);
    keys.queryValue(L"Exact", buffer, 100);
    // Element 100 must still be '#': a value that fills the buffer gets no terminator, so callers
    // have to bound their reading by the capacity.
    EXPECT_EQ(std::wstring(buffer, 101), std::wstring(100, L'7') + L"#");

    std::wmemset(buffer, L'#', 102);
    keys.queryValue(L"Long", buffer, 100);
    EXPECT_EQ(std::wstring(buffer, 101), std::wstring(100, L'8') + L"#");

    // Zeros rather than '#', so the check shows that a missing value puts no text into the buffer.
    std::wmemset(buffer, 0, 102);
    keys.queryValue(L"Missing", buffer, 100);
    EXPECT_EQ(buffer[0], L'\0');
    keys.closeKey();

    EXPECT_FALSE(keys.openKey(L"Software\\tervask-test\\NoSuchKey"));
}

TEST(Win32DisplayDevices, EnumeratesThroughUser32FromTheSystemFolder) {
    Win32DisplayDevices displays;
    EXPECT_EQ(displays.open(L"user32.dll", "NoSuchEntryPoint"), DisplayLookup::EntryPointMissing);
    displays.close();
    ASSERT_EQ(displays.open(L"user32.dll", "EnumDisplayDevicesW"), DisplayLookup::Enumerated);
    DisplayDeviceRecord device;
    // The limit of 64 ends the loop even if the enumeration never reports its end, and the check
    // after it then fails.
    std::uint32_t count = 0;
    while (count < 64 && displays.enumDisplayDevice(count, device)) ++count;
    EXPECT_LT(count, 64u);
    displays.close();

    EXPECT_EQ(displays.open(L"no-such-library.dll", "EnumDisplayDevicesW"), DisplayLookup::LibraryMissing);
}

}  // namespace

#endif
