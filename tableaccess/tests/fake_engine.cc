// A stand-in engine library exporting only a few functions, for the binding
// tests: they check that missing exports are reported, never called.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) int16_t fake_string_type = 0;
__attribute__((visibility("default"))) void tq_SetStringType(int16_t type) { fake_string_type = type; }
__attribute__((visibility("default"))) const char* tq_Version(void) { return "fake 1.0"; }
__attribute__((visibility("default"))) int32_t tq_RecCount(void) { return 42; }
}
