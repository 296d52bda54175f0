// The game's byte stream user 12 (see stream_place.inc).
#include "stream_place.inc"
    stream_place game_stream_place_12, 0x9272c0, 0x9272cb, %ebx
