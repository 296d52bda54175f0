// wait MS: lets the game run for a while.
#include "driver.h"

namespace standin {

void wait_command(driver_state&, const std::string& args) {
    std::uint64_t ms = 0;
    if (!parse_decimal(args, ms) || ms > 600000) {
        emit_error("usage: wait MS (0 to 600000)");
        return;
    }
    Sleep(static_cast<DWORD>(ms));
    emit("wait " + std::to_string(ms));
}

}  // namespace standin
