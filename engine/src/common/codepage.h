// OEM (code page 437) <-> ANSI (code page 1252) translation of table texts.
// Bytes below 0x80 stay as they are; a character without a counterpart becomes
// the nearest plain character (box drawing to + - |, others to '?').
#pragma once

#include <cstddef>
#include <string>

namespace trv {

void OemToAnsi(char* data, size_t size);
void AnsiToOem(char* data, size_t size);
inline void OemToAnsi(std::string* s) { OemToAnsi(s->data(), s->size()); }
inline void AnsiToOem(std::string* s) { AnsiToOem(s->data(), s->size()); }

}  // namespace trv
