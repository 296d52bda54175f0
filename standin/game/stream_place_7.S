// The game's byte stream user 7 (see stream_place.inc).
#include "stream_place.inc"
    stream_place game_stream_place_7, 0x784a09, 0x784a15, %ebx
