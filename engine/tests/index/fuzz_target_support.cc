// The index fuzz target's entry point, linked into the unit tests so that they
// run its seeds (damaged_index_test.cc).
#include "index/index_page_fuzz.cc"
