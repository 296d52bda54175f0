// The mod's feature patches, built into this test program so that they can be driven against game
// memory that a test lays out itself.
#include "mod/cursor_limit.cpp"
#include "mod/editor_zoom.cpp"
#include "mod/face_watch.cpp"
#include "mod/settings.cpp"
#include "mod/stream_size.cpp"
