// The game's byte stream user 14 (see stream_place.inc).
#include "stream_place.inc"
    stream_place game_stream_place_14, 0x92fb0a, 0x92fb16, %ebx
