// Text conversion at the operating system's boundary: UTF-8 inside, UTF-16 for paths, the console
// and window titles. Invalid sequences become the replacement character.
#pragma once
#include <string>
#include <string_view>

namespace bf::mod {

std::wstring to_wide(std::string_view text);
std::string to_utf8(std::wstring_view wide);

}  // namespace bf::mod
