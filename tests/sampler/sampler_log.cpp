#include "sampler_log.h"

#include <windows.h>

#include "log/log.h"
#include "log/log_writer.h"
#include "test_support.h"

namespace bf::test {

sampler_log::sampler_log() {
    // GetTempPathW, and with it the log file, follows TMP.
    const std::wstring folder = fresh_temp_dir(L"sampler_log") + L"\\";
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
    bf::log::set_log_name("longreach", 9);
}

std::vector<std::string> sampler_log::lines() const {
    return log_messages(read_file(widen(bf::log::log_path())), "longreach");
}

}  // namespace bf::test
