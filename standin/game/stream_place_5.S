// The game's byte stream user 5 (see stream_place.inc).
#include "stream_place.inc"
    stream_place game_stream_place_5, 0x777982, 0x77798e, %ebx
