// The game's byte stream user 8 (see stream_place.inc).
#include "stream_place.inc"
    stream_place game_stream_place_8, 0x787bf8, 0x787c04, %ebx
