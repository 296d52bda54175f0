// The game's byte stream user 13 (see stream_place.inc).
#include "stream_place.inc"
    stream_place game_stream_place_13, 0x92be19, 0x92be24, %ebx
