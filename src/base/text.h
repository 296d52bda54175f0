// Text at the operating system's boundary: UTF-8 inside, UTF-16 for paths, the console and window
// titles (invalid sequences become the replacement character); and the file name of a path.
#pragma once
#include <string>
#include <string_view>

namespace bf::base {

std::wstring to_wide(std::string_view text);
std::string to_utf8(std::wstring_view wide);

// The part of a path after its last \ or /, with A to Z lowered: the system compares file names
// without regard to case, and the names the program looks for are plain ASCII.
std::wstring lower_file_name(std::wstring_view path);

// Writes UTF-8 text to standard output or standard error (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE): to
// a console in its own characters, to a pipe or a file as UTF-8 bytes.
void write_standard(unsigned long which, std::string_view text);

// The full path of a path as the system makes it (from the current folder); the path itself when
// the system cannot.
std::wstring full_path(const std::wstring& path);

}  // namespace bf::base
