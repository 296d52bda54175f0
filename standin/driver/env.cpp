// env NAME=VALUE: sets a variable inside this process (Wine sets TMP and the like from its own
// profile, so tests set theirs here); an empty VALUE removes the variable.
#include "driver.h"

namespace standin {

void env_command(driver_state&, const std::string& args) {
    std::size_t eq = args.find('=');
    if (eq == std::string::npos || eq == 0) {
        emit_error("usage: env NAME=VALUE");
        return;
    }
    std::string name = args.substr(0, eq);
    std::string value = args.substr(eq + 1);
    std::wstring wide_value = widen(value);
    if (!SetEnvironmentVariableW(widen(name).c_str(), value.empty() ? nullptr : wide_value.c_str()) &&
        !value.empty()) {
        emit_error("env " + name + ": cannot be set");
        return;
    }
    emit("env " + name);
}

}  // namespace standin
