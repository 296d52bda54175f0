// The body commands: parsing, the game calls that run them and their result lines.
#include "body_operations.h"

namespace standin {

namespace {

// Turns a line of words into a game call on one body and a line of result text. A table ties each
// command name to a run function, which makes the call, and a line function, which words its
// 64-bit result. prepare_body_operation checks the words and fills a body_operation; run and then
// line work on that same operation. The order matters, because a new part record changes owner
// only in the line step.
std::string cell_text(const std::int32_t* v, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += std::to_string(v[i]);
    }
    return text;
}

std::uint64_t as_number(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

std::uint64_t run_place(body_operation& op) {
    // Only the low byte of the answer counts; without the mask, bits above it could make a zero
    // answer read as placed.
    return game_part_placement(op.body->object.get(), op.part.get()) & 0xff;
}
std::string place_line(body_operation& op, std::uint64_t placed) {
    // A placed record moves from the operation to the body, since the game now points at it and it
    // must outlive the operation. A refused one stays in op.part and is freed with it.
    if (placed && op.part) op.body->parts.push_back(std::move(op.part));
    return op.text + (placed ? " placed" : " not placed");
}

std::uint64_t run_replace(body_operation& op) { return game_part_replace(op.body->object.get(), op.part.get()); }
std::string replace_line(body_operation& op, std::uint64_t result) {
    if (result && op.part) op.body->parts.push_back(std::move(op.part));
    // A 2 prints as replaced, any other nonzero result as placed. Both keep the new record, and
    // the one it replaces is not taken out of the body's list here.
    return op.text + (result == 2 ? " replaced" : result ? " placed" : " not placed");
}

std::uint64_t run_find(body_operation& op) { return as_number(game_part_find(op.body->object.get(), op.numbers)); }
std::string find_line(body_operation& op, std::uint64_t item) { return op.text + (item ? " found" : " none"); }

std::uint64_t run_unplace(body_operation& op) {
    return as_number(game_part_unplace(op.body->object.get(), op.numbers));
}
std::string unplace_line(body_operation& op, std::uint64_t item) {
    return op.text + (item ? " removed" : " absent");
}

std::uint64_t run_find_many(body_operation& op) {
    return game_parts_find(op.body->object.get(), op.cells.data(), static_cast<std::uint32_t>(op.cells.size() / 3),
                           nullptr);
}
std::string find_many_line(body_operation& op, std::uint64_t found) {
    return "find-many " + op.body_word + ": " + std::to_string(found) + " of " + std::to_string(op.cells.size() / 3) +
           " found";
}

std::uint64_t run_range(body_operation& op) { return game_body_range(op.body->object.get(), op.numbers, nullptr); }
std::string range_line(body_operation& op, std::uint64_t count) {
    return op.text + ": " + std::to_string(count) + " parts";
}

std::uint64_t run_bounds(body_operation& op) { return game_body_bounds(op.body->object.get(), op.box); }
std::string bounds_line(body_operation& op, std::uint64_t count) {
    return op.text + ": " + (count ? cell_text(op.box, 6) : "empty");
}

// What the walk's visitor throws to leave the game's recursion from inside.
struct walk_stopped {};
// All ones, a value no count of parts can reach, so a stopped walk is told apart from a finished
// one, even one of zero parts.
constexpr std::uint64_t walk_was_stopped = ~std::uint64_t{0};

// The game hands each part with the cell it found it at; a record whose own cell differs is
// misplaced.
void visit_part(void* context, void* part, const std::int32_t* cell) {
    auto& op = *static_cast<body_operation*>(context);
    const auto* record = static_cast<const part_record*>(part);
    if (record->cell[0] != cell[0] || record->cell[1] != cell[1] || record->cell[2] != cell[2]) ++op.misplaced;
    // Thrown on the first visit, after that part's cell has been compared; the exception has to
    // pass through the game's own frames before run_walk catches it.
    if (op.visit_throws) throw walk_stopped{};
}

std::uint64_t run_walk(body_operation& op) {
    // Starts from zero on each run, so that a repeated walk does not add up the misplaced parts of
    // earlier ones.
    op.misplaced = 0;
    try {
        return game_body_walk(op.body->object.get(), visit_part, &op, &op.deepest);
    } catch (const walk_stopped&) {
        return walk_was_stopped;
    }
}
std::string walk_line(body_operation& op, std::uint64_t count) {
    if (count == walk_was_stopped) return op.text + ": stopped by an exception at the first part";
    return op.text + ": " + std::to_string(count) + " parts, depth " + std::to_string(op.deepest) + ", " +
           std::to_string(op.misplaced) + " misplaced";
}

// The third column drives the parsing. A fixed count must not exceed 6, the length of op.numbers,
// because the parsed values are copied there with no other bound.
const body_command body_commands[] = {
    {"place", "usage: place N X Y Z (body number, cell: signed decimal)", 3, run_place, place_line},
    {"replace", "usage: replace N X Y Z (body number, cell: signed decimal)", 3, run_replace, replace_line},
    {"find", "usage: find N X Y Z (body number, cell: signed decimal)", 3, run_find, find_line},
    {"unplace", "usage: unplace N X Y Z (body number, cell: signed decimal)", 3, run_unplace, unplace_line},
    {"find-many", "usage: find-many N X Y Z [X Y Z ...] (body number, cells: signed decimal)", -1, run_find_many,
     find_many_line},
    {"range", "usage: range N X0 Y0 Z0 X1 Y1 Z1 (body number, lowest and highest cell of the box)", 6, run_range,
     range_line},
    {"bounds", "usage: bounds N (body number)", 0, run_bounds, bounds_line},
    {"walk", "usage: walk N [throw] (body number)", 0, run_walk, walk_line},
};

}  // namespace

const body_command* find_body_command(const std::string& name) {
    for (const body_command& command : body_commands)
        if (name == command.name) return &command;
    return nullptr;
}

bool prepare_body_operation(driver_state& state, const body_command& command, const std::string& args,
                            body_operation& op, std::string& error) {
    std::vector<std::string> words = split_words(args);
    const bool is_walk = command.run == run_walk;
    // The word throw is taken off before the numbers are counted, so "walk 1 throw" has 0 numbers,
    // as the table asks; it is put back into the text below.
    if (is_walk && words.size() == 2 && words[1] == "throw") {
        op.visit_throws = true;
        words.pop_back();
    }
    const std::size_t numbers = words.empty() ? 0 : words.size() - 1;
    // "find-many 1 0 0 0 2 0 0" has seven words, so numbers is 6, which makes two cells; five
    // numbers, or none, fail here.
    bool ok = !words.empty() && (command.numbers < 0 ? numbers > 0 && numbers % 3 == 0
                                                     : numbers == static_cast<std::size_t>(command.numbers));
    std::uint64_t number = 0;
    ok = ok && parse_decimal(words[0], number);
    std::vector<std::int32_t> values(numbers);
    for (std::size_t i = 0; ok && i < numbers; ++i) ok = parse_signed(words[i + 1], values[i]);
    if (!ok) {
        error = command.usage;
        return false;
    }
    op.body = session_body(state, words[0]);
    if (!op.body) {
        error = "no body " + words[0];
        return false;
    }
    op.command = &command;
    op.body_word = words[0];
    op.text = command.name;
    for (const std::string& word : words) op.text += " " + word;
    if (op.visit_throws) op.text += " throw";
    if (command.numbers < 0)
        op.cells = values;
    else
        for (std::size_t i = 0; i < numbers; ++i) op.numbers[i] = values[i];
    if (command.run == run_place || command.run == run_replace) {
        op.part = std::make_unique<part_record>();
        // One more than the records the body holds: 1 for an empty list, 3 after two. A record
        // that is not placed does not use up its id.
        op.part->id = op.body->parts.size() + 1;
        for (int i = 0; i < 3; ++i) op.part->cell[i] = op.numbers[i];
    }
    return true;
}

bool prepare_counted_operation(driver_state& state, const std::string& args, std::uint64_t most,
                               const std::string& usage, std::uint64_t& count, body_operation& op,
                               std::string& error) {
    const std::size_t space = args.find_first_of(" \t");
    const body_command* command = nullptr;
    std::string rest;
    // From "100 place 1 0 0 0" count becomes 100, the name is place and rest keeps the numbers
    // with their leading blank. A name with nothing after it leaves rest empty, which ends in that
    // command's own usage error.
    if (space != std::string::npos && parse_decimal(args.substr(0, space), count) && count > 0 && count <= most) {
        rest = args.substr(args.find_first_not_of(" \t", space));
        const std::size_t end = rest.find_first_of(" \t");
        command = find_body_command(rest.substr(0, end));
        rest = end == std::string::npos ? std::string() : rest.substr(end);
    }
    if (!command) {
        error = usage;
        return false;
    }
    return prepare_body_operation(state, *command, rest, op, error);
}

// Each body command as a command of its own: parse, run once, print its line.
void run_body_command(driver_state& state, const char* name, const std::string& args) {
    // The name must be in body_commands, since a null from the lookup is not handled here;
    // renaming an entry there means changing its wrapper below too.
    const body_command& command = *find_body_command(name);
    body_operation op;
    std::string error;
    if (!prepare_body_operation(state, command, args, op, error)) {
        emit_error(error);
        return;
    }
    // The inner call is evaluated first, so op already holds the game's answers when line reads
    // them.
    emit(command.line(op, command.run(op)));
}

void place_command(driver_state& state, const std::string& args) { run_body_command(state, "place", args); }
void replace_command(driver_state& state, const std::string& args) { run_body_command(state, "replace", args); }
void find_command(driver_state& state, const std::string& args) { run_body_command(state, "find", args); }
void unplace_command(driver_state& state, const std::string& args) { run_body_command(state, "unplace", args); }
void find_many_command(driver_state& state, const std::string& args) { run_body_command(state, "find-many", args); }
void range_command(driver_state& state, const std::string& args) { run_body_command(state, "range", args); }
void bounds_command(driver_state& state, const std::string& args) { run_body_command(state, "bounds", args); }
void walk_command(driver_state& state, const std::string& args) { run_body_command(state, "walk", args); }

}  // namespace standin
