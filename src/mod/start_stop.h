// The mod body's start and stop: the feature table that the start walks in its order and the stop
// in its own.
//
// A feature is a folder of src/mod that holds its whole story behind one header: its places, its
// set-up and undo with their messages, and its state (defined in its own source file), and joins
// the body with one row of feature_rows (start_stop.cpp). The row names the feature, the setting
// whose value its set-up is given (settings.h), its set-up, its undo, whether it changed the game,
// and its place in the stop's order. A set-up logs what it did and returns false only when the
// rows after it depend on it and cannot run; an undo is silent when its feature applied nothing.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "mod/settings.h"

namespace bf::mod {

// What every set-up is given: the mod's name, which names its settings folder (for a feature
// that reads keys besides its row's).
struct mod_body {
    std::wstring name = L"longreach";
};

// One feature of the mod body. The start sets the features up in the order of the table; the stop
// undoes them by rising stop_rank (numbers with gaps, so that a new row finds its place).
struct feature_row {
    const char* name;
    std::optional<setting> key;  // none: the set-up is given 0
    bool (*set_up)(const mod_body& body, std::int32_t value);
    void (*undo)();
    bool (*applied)();
    std::uint8_t stop_rank;
};

// The start under a given name (null or empty: "longreach"); bf_mod_start runs it as "longreach".
void start_mod(mod_body& body, const char* name);
void stop_mod();

}  // namespace bf::mod
