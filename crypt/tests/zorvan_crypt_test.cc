// The compression library: round trips with and without a password, and what
// it refuses.
#include <gtest/gtest.h>

#include <string>

#include "zorvan_crypt.h"

namespace {

// The writer appends every chunk to the std::string passed as user and never asks to stop.
int Append(void* user, const void* data, size_t size) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  return 0;
}

struct Context {
  // Each test context is freed when it leaves scope.
  ZC_CONTEXT* c = CreateCompressionContext();
  ~Context() { FreeCompressionContext(c); }
};

std::string Compress(ZC_CONTEXT* c, const std::string& in) {
  std::string out;
  EXPECT_EQ(CompressStream(c, in.data(), in.size(), Append, &out), ZC_OK);
  return out;
}

// The default limit of 1 << 20 (1,048,576 bytes) is above every input here; out is cleared so a
// failed call leaves it empty.
int Expand(ZC_CONTEXT* c, const std::string& in, std::string& out, uint32_t max = 1 << 20) {
  out.clear();
  return UnCompressStream(c, in.data(), in.size(), max, Append, &out);
}

TEST(ZorvanCrypt, RoundTripsPlainAndSealed) {
  std::string text;
  // Roughly 19,000 bytes of "record N" texts, N cycling through 0..16, repetitive enough that any
  // level above 0 must shrink it below a quarter.
  for (int i = 0; i < 2000; ++i) text += "record " + std::to_string(i % 17) + std::string(1, '\0');
  // Two contexts with the same password show that the key depends only on the password.
  for (bool sealed : {false, true}) {
    Context a, b;
    if (sealed) {
      ASSERT_EQ(SetCompressionPassword(a.c, "session-key", 11), ZC_OK);
      ASSERT_EQ(SetCompressionPassword(b.c, "session-key", 11), ZC_OK);
    }
    // Level 0 only stores, so the size check below skips it.
    for (int level : {-1, 0, 1, 9}) {
      ASSERT_EQ(SetCompressionLevel(a.c, level), ZC_OK);
      for (const std::string& in : {std::string(), std::string("x"), text}) {
        std::string packed = Compress(a.c, in);
        std::string out;
        ASSERT_EQ(Expand(b.c, packed, out), ZC_OK);
        EXPECT_EQ(out, in);
        if (in == text && level != 0) {
          EXPECT_LT(packed.size(), in.size() / 4);
        }
        if (sealed && !in.empty()) {
          // A sealed payload must not show its plain text.
          EXPECT_EQ(packed.find("record"), std::string::npos);
        }
      }
    }
  }
}

TEST(ZorvanCrypt, RefusesForgedDamagedAndOversizedInput) {
  Context a, b, other, plain;
  SetCompressionPassword(a.c, "k1", 2);
  SetCompressionPassword(b.c, "k1", 2);
  SetCompressionPassword(other.c, "k2", 2);
  std::string packed = Compress(a.c, std::string(10000, 'z'));
  std::string out;
  // Another key fails the tag check, which is a data error, not a password error.
  EXPECT_EQ(Expand(other.c, packed, out), ZC_ERROR_DATA);      // another key
  EXPECT_EQ(Expand(plain.c, packed, out), ZC_ERROR_PASSWORD);  // no key
  std::string changed = packed;
  // Flipping one bit in the middle lands in the ciphertext, so opening fails.
  changed[changed.size() / 2] ^= 1;
  EXPECT_EQ(Expand(b.c, changed, out), ZC_ERROR_DATA);
  EXPECT_EQ(Expand(b.c, packed, out, 100), ZC_ERROR_DATA);     // expands beyond the limit
  // A plain payload is refused where a key is set (no downgrade).
  EXPECT_EQ(Expand(b.c, Compress(plain.c, "abc"), out), ZC_ERROR_PASSWORD);
  std::string truncated = Compress(plain.c, std::string(5000, 'q'));
  // Removing the last 3 bytes cuts off the end of the zlib stream, so inflate never reaches its
  // end.
  truncated.resize(truncated.size() - 3);
  EXPECT_EQ(Expand(plain.c, truncated, out), ZC_ERROR_DATA);
  // Format byte 7 is neither plain nor sealed.
  EXPECT_EQ(Expand(plain.c, std::string("\x07junk"), out), ZC_ERROR_DATA);
  EXPECT_EQ(SetCompressionLevel(a.c, 12), ZC_ERROR_ARGUMENT);
}

}  // namespace
