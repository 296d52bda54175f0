// The code sampler, built into this test program so that its table, its report and its thread can
// be driven from a test.
#include "mod/sampler.cpp"
