// The loader's exports: exactly four in longreach.dll, and what they answer in a loaded mod.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "test_support.h"

namespace {

// The names in a DLL file's export directory, read from the file itself.
std::vector<std::string> exported_names(const std::string& file) {
    // The file's bytes are in their on-disk layout, not mapped as the loader would map them, so
    // each address taken from the headers goes through offset before it is used as an index.
    std::vector<std::string> names;
    if (file.size() < sizeof(IMAGE_DOS_HEADER)) return names;
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(file.data() + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // A DLL without an export directory has a zero address here and gives an empty list.
    if (dir.VirtualAddress == 0) return names;
    auto* sections = IMAGE_FIRST_SECTION(nt);
    // Turns an RVA into a file position through the section whose raw data covers it. With a
    // section at VirtualAddress 0x1000 and PointerToRawData 0x400, RVA 0x1234 becomes 0x634.
    auto offset = [&](DWORD rva) -> std::size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return 0;
    };
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(file.data() + offset(dir.VirtualAddress));
    auto* name_rvas = reinterpret_cast<const DWORD*>(file.data() + offset(exports->AddressOfNames));
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) names.emplace_back(file.data() + offset(name_rvas[i]));
    // Exports by ordinal only would not show as names: count every function too.
    if (exports->NumberOfFunctions != exports->NumberOfNames) names.push_back("<unnamed export>");
    // Sorted so that the tests can compare whole lists: expected names must be written in
    // alphabetical order.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Exports, LongreachExportsExactlyTheFourLoaderFunctions) {
    std::string file;
    ASSERT_TRUE(bf::test::read_file(bf::test::bin_path(L"longreach.dll"), file));
    EXPECT_EQ(exported_names(file),
              (std::vector<std::string>{"bfmod_name", "bfmod_service", "bfmod_shutdown", "bfmod_status"}));
}

TEST(Exports, ATestModThatOptsInAlsoExportsTheAnyGameSymbol) {
    std::string file;
    ASSERT_TRUE(bf::test::read_file(bf::test::bin_path(L"probe_mod.dll"), file));
    EXPECT_EQ(exported_names(file), (std::vector<std::string>{"bfmod_any_game", "bfmod_name", "bfmod_service",
                                                              "bfmod_shutdown", "bfmod_status"}));
}

// F cannot be deduced, so the caller names the export's exact signature. A missing export comes
// back as null, which the caller has to check before the call.
template <typename F>
F take(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The probe mod loaded into this test process, talked to through its exports as a loader would.
TEST(Exports, ALoadedModAnswersThroughItsExportsBeforeAndAfterTheShutdown) {
    const std::wstring tmp = bf::test::fresh_temp_dir(L"exports");
    // Both variables must be set before the load: the mod's log is read back from this folder at
    // the end.
    SetEnvironmentVariableW(L"TMP", (tmp + L"\\").c_str());
    SetEnvironmentVariableW(L"PROBE_START", L"services");
    HMODULE mod = LoadLibraryW(bf::test::bin_path(L"probe_mod.dll").c_str());
    ASSERT_NE(mod, nullptr);
    auto name = take<const char* (*)()>(mod, "bfmod_name");
    auto status = take<std::int32_t (*)(void*, std::uint32_t)>(mod, "bfmod_status");
    auto service = take<void* (*)(const char*, std::uint32_t, std::uint32_t*)>(mod, "bfmod_service");
    auto shutdown = take<std::int32_t (*)()>(mod, "bfmod_shutdown");
    ASSERT_TRUE(name && status && service && shutdown);
    EXPECT_STREQ(name(), "probe");

    std::uint32_t size = 0;
    // The service may appear only some time after LoadLibraryW has returned, hence the polling. If
    // it never does, the loop ends after 10 seconds and the size check below fails instead of the
    // test hanging.
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (!service("probe.api", 0, &size) && GetTickCount64() < deadline) Sleep(5);
    EXPECT_EQ(size, 16u);

    bf::runtime::status_record record{};
    unsigned char untouched[200];
    // The fill pattern makes a write by a refused call visible: a size of 143 must return 0 and
    // leave the first byte at 0x5a.
    std::memset(untouched, 0x5a, sizeof untouched);
    EXPECT_EQ(status(nullptr, sizeof record), 0);
    EXPECT_EQ(status(untouched, 143), 0);
    EXPECT_EQ(untouched[0], 0x5a);
    ASSERT_EQ(status(&record, sizeof record), 1);
    EXPECT_EQ(record.size, 3032u);
    EXPECT_EQ(record.level, 0);
    EXPECT_STREQ(record.text, "running without the mapping (BF_MOD_ANY_GAME)");
    EXPECT_EQ(record.change_counter, 1u);

    // 12345 marks a size that was not written. The lookup that succeeds replaces it with 4; the
    // three that fail, the first asking 17 bytes of the 16-byte service, must leave it alone.
    size = 12345;
    EXPECT_NE(service("probe.small", 4, &size), nullptr);
    EXPECT_EQ(size, 4u);
    size = 12345;
    EXPECT_EQ(service("probe.api", 17, &size), nullptr);
    EXPECT_EQ(service(nullptr, 0, &size), nullptr);
    EXPECT_EQ(service("no such service", 0, &size), nullptr);
    EXPECT_EQ(size, 12345u);

    // A repeated shutdown must also answer 0.
    EXPECT_EQ(shutdown(), 0);
    EXPECT_EQ(shutdown(), 0);
    // After the shutdown: no services, the status as it was, the name still there.
    EXPECT_EQ(service("probe.api", 0, nullptr), nullptr);
    // A fresh zeroed record, so the counter of 1 can only come from this call and shows that the
    // shutdown added no status change.
    bf::runtime::status_record after{};
    ASSERT_EQ(status(&after, sizeof after), 1);
    EXPECT_EQ(after.level, 0);
    EXPECT_EQ(after.change_counter, 1u);
    EXPECT_STREQ(name(), "probe");
    // The module must be freed before the log is read, because its last expected line is written
    // at the unload. The function pointers taken above are dead from here on.
    EXPECT_TRUE(FreeLibrary(mod));

    EXPECT_EQ(bf::test::log_messages(bf::test::read_file(tmp + L"\\brinefold_mods.log"), "probe"),
              (std::vector<std::string>{
                  "loaded WITHOUT the mapping: this game build is not 1.15.27 build 26998475, the mod says "
                  "BF_MOD_ANY_GAME()",
                  "probe services offered", "probe stopped", "unloaded (0 hooks removed)"}));
}

}  // namespace
