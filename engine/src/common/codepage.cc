/*
 * Translates single bytes between code page 437 and code page 1252 through two 256-entry tables
 * that are built once, on first use. To build them, each byte from 0x80 up in both code pages is
 * decoded through iconv to a UTF-32LE code point, and bytes whose code points match are paired.
 * OemToAnsi and AnsiToOem then rewrite a buffer in place, one byte at a time, with no change in
 * length. If iconv cannot open either conversion, both tables stay identity maps, so text passes
 * through unchanged.
 */
#include "common/codepage.h"

#include <iconv.h>

#include <cstdint>

namespace trv {
namespace {

// Decodes one byte of `charset` to a Unicode code point (0 when it has none).
uint32_t Decode(iconv_t cd, unsigned char byte) {
  char in[1] = {char(byte)};
  char out[8] = {};
  char* pin = in;
  char* pout = out;
  size_t in_left = 1, out_left = sizeof out;
  if (iconv(cd, &pin, &in_left, &pout, &out_left) == size_t(-1)) return 0;
  // Exactly four output bytes mean one UTF-32 code point. Any other count is treated like a failed
  // conversion and yields 0, which the matching loops below skip.
  if (sizeof out - out_left != 4) return 0;
  return uint32_t(uint8_t(out[0])) | uint32_t(uint8_t(out[1])) << 8 | uint32_t(uint8_t(out[2])) << 16 |
         uint32_t(uint8_t(out[3])) << 24;
}

char Fallback(uint32_t cp) {
  if (cp >= 0x2500 && cp <= 0x257F) {  // box drawing
    // Code points at U+2500 plus one of these offsets become '-'. Every other box-drawing code
    // point becomes '|' or '+'.
    static const char kHorizontal[] = {0x00, 0x01, 0x04, 0x05, 0x08, 0x09, 0x4C, 0x4D, 0x50, 0x51};
    for (char h : kHorizontal)
      if (cp == 0x2500u + uint8_t(h)) return '-';
    if (cp == 0x2502 || cp == 0x2503 || cp == 0x2551) return '|';
    return '+';
  }
  if (cp >= 0x2580 && cp <= 0x259F) return '#';  // blocks and shades
  return '?';
}

struct Tables {
  unsigned char oem_to_ansi[256];
  unsigned char ansi_to_oem[256];
  Tables() {
    // Start as identity so that bytes below 0x80, and every byte when iconv is missing, map to
    // themselves.
    for (int i = 0; i < 256; ++i) oem_to_ansi[i] = ansi_to_oem[i] = (unsigned char)i;
    iconv_t from_oem = iconv_open("UTF-32LE", "CP437");
    iconv_t from_ansi = iconv_open("UTF-32LE", "CP1252");
    if (from_oem == iconv_t(-1) || from_ansi == iconv_t(-1)) return;  // identity when iconv lacks them
    uint32_t oem[256], ansi[256];
    for (int i = 0; i < 256; ++i) {
      oem[i] = i < 0x80 ? uint32_t(i) : Decode(from_oem, (unsigned char)i);
      ansi[i] = i < 0x80 ? uint32_t(i) : Decode(from_ansi, (unsigned char)i);
    }
    iconv_close(from_oem);
    iconv_close(from_ansi);
    for (int i = 0x80; i < 256; ++i) {
      // An OEM byte with no matching ANSI code point keeps its Fallback character. When there are
      // matches, the lowest matching ANSI byte wins because of the break.
      oem_to_ansi[i] = (unsigned char)Fallback(oem[i]);
      for (int j = 0x80; j < 256; ++j)
        if (ansi[j] != 0 && ansi[j] == oem[i]) { oem_to_ansi[i] = (unsigned char)j; break; }
      // The ANSI-to-OEM direction falls back to '?' only, never to Fallback.
      ansi_to_oem[i] = '?';
      for (int j = 0x80; j < 256; ++j)
        if (oem[j] != 0 && oem[j] == ansi[i]) { ansi_to_oem[i] = (unsigned char)j; break; }
    }
    // This runs after the loop, so it overrides any match found for 0xA0.
    ansi_to_oem[0xA0] = 0xFF;  // no-break space
  }
};

const Tables& GetTables() {
  // A function-local static, so the iconv work runs once per process, and C++ initializes it once
  // even under concurrent first calls.
  static const Tables tables;
  return tables;
}

}  // namespace

void OemToAnsi(char* data, size_t size) {
  const auto& t = GetTables().oem_to_ansi;
  for (size_t i = 0; i < size; ++i) data[i] = char(t[uint8_t(data[i])]);
}

void AnsiToOem(char* data, size_t size) {
  const auto& t = GetTables().ansi_to_oem;
  for (size_t i = 0; i < size; ++i) data[i] = char(t[uint8_t(data[i])]);
}

}  // namespace trv
