// The game's byte stream user 1 (see stream_place.inc).
#include "stream_place.inc"
    stream_place game_stream_place_1, 0x1f6bfd, 0x1f6c22, %edi
