// The game's byte stream user 9 (see stream_place.inc).
#include "stream_place.inc"
    stream_place game_stream_place_9, 0x7888a4, 0x7888b0, %ebx
