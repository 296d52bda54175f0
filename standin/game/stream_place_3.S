// The game's byte stream user 3 (see stream_place.inc).
#include "stream_place.inc"
    stream_place game_stream_place_3, 0x564865, 0x564870, %ebx
