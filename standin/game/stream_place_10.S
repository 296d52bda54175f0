// The game's byte stream user 10 (see stream_place.inc).
#include "stream_place.inc"
    stream_place game_stream_place_10, 0x852395, 0x8523a1, %ebx
