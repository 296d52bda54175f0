// The game's vehicle octree at its client RVAs, as the tests of the stand-in game check it: the
// seven octree operations with their inner windows and the arguments of their root calls, the
// code bytes the large octree depends on, the insert checks and the box checks.
#pragma once
#include <cstdint>

namespace bf::test::octree {

// Arguments are counted from 1 in the game's order; corner 0: the operation has none.
struct operation {
    const char* name;
    std::uint32_t rva;
    std::uint32_t inner_window;  // calls returning to [rva, rva + inner_window) come from the operation itself
    int size_argument;
    int corner_argument;
    bool whole_tree;  // root calls: size 512, corner -256 on every axis; else 256, each value -256 or 0
};

inline constexpr operation operations[] = {
    {"find", 0x8e15a0, 300, 5, 4, false},   {"insert", 0x8e16d0, 334, 6, 5, false},
    {"remove", 0x8ec200, 359, 5, 4, false}, {"clear", 0x8ec370, 149, 3, 0, false},
    {"bounds", 0x8e80a0, 578, 4, 3, true},  {"range", 0x8e82f0, 635, 7, 6, false},
    {"whole", 0x8ebf10, 740, 6, 5, true},
};

struct code_bytes {
    std::uint32_t rva;
    const char* bytes;  // lower-case hex pairs, as the driver's peek prints them
    bool function_entry;
};

inline constexpr code_bytes tree_code[] = {
    {0x8e15a0, "48 89 4c 24 08 41 54 41 55", true},
    {0x8e15bc, "8b 84 24 a0 00 00 00 83 f8 01", false},
    {0x8e16d0, "48 89 5c 24 08 4c 89 44 24 18", true},
    {0x8e16fa, "8b b4 24 b8 00 00 00 83 fe 01", false},
    {0x8ec200, "48 89 4c 24 08 53 41 54", true},
    {0x8ec210, "83 bc 24 a0 00 00 00 01", false},
    {0x8ec370, "48 89 5c 24 08 48 89 6c 24 10", true},
    {0x8ec388, "41 8b e8", false},
    {0x8e80a0, "48 8b c4 48 89 48 08", true},
    {0x8e80b2, "45 8b f9", false},
    {0x8e82f0, "4c 89 4c 24 20 4c 89 44 24 18", true},
    {0x8e836b, "44 8b b4 24 00 01 00 00", false},
    {0x8ebf10, "4c 89 44 24 18 48 89 4c 24 08", true},
    {0x8ebf42, "8b ac 24 58 01 00 00", false},
    {0x8d1d70, "41 b8 00 01 00 00", false},
    {0x8d1b12, "c7 44 24 30 00 01 00 00", false},
    {0x4c3387, "c7 45 80 00 ff ff ff", false},
    {0x49a390, "48 89 4c 24 08 55 53 56 57", true},
    {0x49a564, "44 89 b1 a8 03 00 00", false},
    {0x4bce00, "48 89 4c 24 08 53 56 57 48 83 ec 30", true},
    {0x4bd138, "48 8d 8b a8 03 00 00", false},
    {0x4ac8f0, "48 89 5c 24 08 48 89 74 24 18", true},
    {0x4ac93b, "48 8d b9 a8 03 00 00", false},
};

// add eax, 255; cmp eax, 510: -255 to 255 pass.
inline constexpr std::uint32_t insert_checks[] = {0x4ac905, 0x4ac918, 0x4ac92b};
inline constexpr char insert_check_bytes[] = "05 ff 00 00 00 3d fe 01 00 00";

struct box_check {
    std::uint32_t rva;  // the compare begins 41 81
    std::uint32_t immediate_offset;
    std::int32_t value;
};
inline constexpr box_check box_checks[] = {
    {0x8d1a59, 3, -256}, {0x8d1a66, 4, -256}, {0x8d1a74, 4, -256},
    {0x8d1a82, 3, 256},  {0x8d1a8f, 4, 256},  {0x8d1a9d, 4, 256},
};

}  // namespace bf::test::octree
