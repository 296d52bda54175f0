/*
 * Passes each path in turn to one log_reader, whose finish() gives the report. A path ends either
 * in a single file_failed call, or in begin_file, its bytes in order through add_bytes, then
 * end_file with their count.
 */
#include "report/log_files.h"

#include <vector>

#include <windows.h>

#include "report/reading.h"

namespace bf::report {

namespace {

// 1 MiB: a file of 2.5 MiB takes three reads with data, then a fourth that gets 0 bytes and ends
// the loop.
constexpr DWORD piece_bytes = 1 << 20;

std::string open_error(DWORD error) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return "the file does not exist";
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) return "the file may not be read (error " + std::to_string(error) + ")";
    return "the file cannot be opened (error " + std::to_string(error) + ")";
}

void read_one(log_reader& reader, const std::wstring& path) {
    // The game may still be writing the log: it is shared for writing too.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return reader.file_failed(path, open_error(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info;
    // Checked before begin_file, so a folder never starts a file in the reader; if the query
    // itself fails, reading goes on.
    if (GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(file);
        return reader.file_failed(path, "it is a folder, not a log file");
    }
    reader.begin_file(path);
    std::vector<char> piece(piece_bytes);
    std::uint64_t total = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, piece.data(), piece_bytes, &got, nullptr) || got == 0) break;
        // A piece can end in the middle of a line, and the next read overwrites the buffer this
        // view points into.
        reader.add_bytes(std::string_view(piece.data(), got));
        total += got;
    }
    CloseHandle(file);
    reader.end_file(total);
}

}  // namespace

log_report read_log_files(const std::vector<std::wstring>& paths) {
    log_reader reader;
    for (const std::wstring& path : paths) read_one(reader, path);
    return reader.finish();
}

}  // namespace bf::report
