// The game's byte stream user 2 (see stream_place.inc).
#include "stream_place.inc"
    stream_place game_stream_place_2, 0x4c8168, 0x4c8173, %ebx
