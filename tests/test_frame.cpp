// The version record, the load hook and the version resource.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "nemch.h"

#if defined(_WIN32)
#include <windows.h>
#endif

// Pins down the parts of the library's binary interface that callers compile against: record
// layouts, status numbers and the contents of the version record. Layouts are checked while
// compiling, values at run time. On Windows two more tests look up the loaded DLL, call its entry
// point through the in-memory headers, and read the version resource back from its file on disk.
static_assert(sizeof(LibVersion) == 48, "LibVersion is a 48-byte record");
// Four 4-byte numbers fill bytes 0 to 15, and the last three fields sit 8 bytes apart, so 24 + 3 *
// 8 gives the 48 above.
static_assert(offsetof(LibVersion, cpuCode) == 16 && offsetof(LibVersion, name) == 24 &&
                  offsetof(LibVersion, versionText) == 32 && offsetof(LibVersion, buildDate) == 40,
              "LibVersion field offsets");
static_assert(sizeof(MatchSpan) == 16 && offsetof(MatchSpan, length) == 8, "MatchSpan layout");

TEST(Version, RecordHoldsTheReleaseFields) {
    const LibVersion* v = nemchGetLibVersion();
    ASSERT_NE(v, nullptr);
    // Repeated calls must return the same address, not a fresh copy.
    EXPECT_EQ(v, nemchGetLibVersion());
    EXPECT_EQ(v->major, 2018);
    EXPECT_EQ(v->minor, 0);
    EXPECT_EQ(v->update, 3);
    EXPECT_EQ(v->revision, 58644);
    const char code[4] = {'q', '3', 0, 0};
    // Compares all four bytes, so the zero padding after "q3" counts too; a string compare would
    // stop at the first zero.
    EXPECT_EQ(std::memcmp(v->cpuCode, code, 4), 0);
    EXPECT_EQ(v->reserved, 0u);
    EXPECT_STREQ(v->name, "nemCH SSE4.2 (q3)");
    EXPECT_STREQ(v->versionText, "2018.0.3 (r58644)");
    EXPECT_STREQ(v->buildDate, "Apr  7 2018");
}

TEST(Status, ValuesAreFixed) {
    const struct { int32_t got, want; } table[] = {
        {StatusOk, 0}, {StatusRegExpFewerSpans, 12}, {StatusSplitIncomplete, 26},
        {StatusPieceTruncated, 27}, {StatusBadSize, -6}, {StatusBadFormat, -7},
        {StatusNullPointer, -8}, {StatusBadLength, -15}, {StatusRegExpBadEscape, -183},
        {StatusRegExpBadClass, -184}, {StatusRegExpBadReference, -185},
        {StatusRegExpBadSyntax, -186}, {StatusRegExpBadQuantifier, -187},
        {StatusRegExpMatchLimit, -188}, {StatusRegExpBadState, -189},
        {StatusRegExpBadOption, -190},
    };
    for (const auto& row : table) EXPECT_EQ(row.got, row.want);
    static_assert(sizeof(Status) == 4, "Status is a signed 32-bit integer");
}

#if defined(_WIN32)
namespace {
HMODULE nemchModule() {
    // This lookup does not load the DLL or add a reference, so the module must already be in the
    // process.
    HMODULE m = GetModuleHandleA("nemch.dll");
    EXPECT_NE(m, nullptr);
    return m;
}
}  // namespace

TEST(WindowsDll, LoadHookSucceedsForEveryReason) {
    using DllMainFn = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    // The entry point is not exported; find it through the PE header.
    auto* base = reinterpret_cast<const uint8_t*>(nemchModule());
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    // Zero means no entry point, and the call below would then jump to the image's first byte.
    ASSERT_NE(nt->OptionalHeader.AddressOfEntryPoint, 0u);
    // The CRT's entry point wraps DllMain; calling it for thread attach and
    // detach is harmless and must report success.
    auto entry = reinterpret_cast<DllMainFn>(
        reinterpret_cast<void*>(const_cast<uint8_t*>(base) + nt->OptionalHeader.AddressOfEntryPoint));
    // Process attach or detach would instead rerun CRT start-up or teardown on a module in use.
    EXPECT_TRUE(entry(reinterpret_cast<HINSTANCE>(const_cast<uint8_t*>(base)), DLL_THREAD_ATTACH, nullptr));
    EXPECT_TRUE(entry(reinterpret_cast<HINSTANCE>(const_cast<uint8_t*>(base)), DLL_THREAD_DETACH, nullptr));
}

TEST(WindowsDll, VersionResource) {
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nemchModule(), path, MAX_PATH), 0u);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    ASSERT_GT(size, 0u);
    static uint8_t info[8192];
    ASSERT_LE(size, sizeof info);
    // The pointers queried below point into this buffer.
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(info, L"\\", reinterpret_cast<void**>(&fixed), &len));
    // Each DWORD packs two 16-bit parts, high half first: 2018 and 0 here, then 3 and 1016.
    EXPECT_EQ(fixed->dwFileVersionMS, (2018u << 16) | 0u);
    EXPECT_EQ(fixed->dwFileVersionLS, (3u << 16) | 1016u);

    wchar_t* text = nullptr;
    // The key 040904b0 joins language 0409 (US English) and code page 04b0 (1200, Unicode).
    ASSERT_TRUE(VerQueryValueW(info, L"\\StringFileInfo\\040904b0\\ProductVersion",
                               reinterpret_cast<void**>(&text), &len));
    EXPECT_STREQ(text, L"2018.0.3 (r58644)");
}
#endif
