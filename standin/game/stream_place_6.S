// The game's byte stream user 6 (see stream_place.inc).
#include "stream_place.inc"
    stream_place game_stream_place_6, 0x777f19, 0x777f25, %ebx
