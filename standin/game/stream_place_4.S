// The game's byte stream user 4 (see stream_place.inc).
#include "stream_place.inc"
    stream_place game_stream_place_4, 0x5e2c42, 0x5e2c4c, %ebx
