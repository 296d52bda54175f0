// The game's byte stream user 11 (see stream_place.inc).
#include "stream_place.inc"
    stream_place game_stream_place_11, 0x8544af, 0x8544bd, %ebx
