// The compression library: deflate through zlib, sealing through libsodium.
#include "zorvan_crypt.h"

#include <sodium.h>
#include <zlib.h>

#include <cstring>
#include <new>
#include <string>

// A context keeps its deflate and inflate states between payloads, so that
// small payloads do not pay for setting them up (several hundred kilobytes)
// each time.
struct ZC_CONTEXT {
  // The zlib level, -1 through 9 as SetCompressionLevel checks it; it is used only when the next
  // Deflate compares it with deflater_level, so a new level takes effect at the next
  // CompressStream.
  int level = Z_DEFAULT_COMPRESSION;
  // True only while a nonempty password is set; it picks format 2 when compressing and is the one
  // format UnCompressStream accepts, while false accepts only format 1.
  bool sealed = false;
  // The BLAKE2b digest of the password; zeroed when the password is cleared and before the context
  // is freed.
  unsigned char key[crypto_secretbox_KEYBYTES] = {};
  z_stream deflater{};
  bool deflater_ready = false;
  // The level the deflate state was built with; deflateReset keeps a state's level, so a different
  // level needs a new state.
  int deflater_level = 0;
  z_stream inflater{};
  // Tells FreeCompressionContext whether inflateEnd is owed.
  bool inflater_ready = false;
};

namespace {

constexpr unsigned char kFormatPlain = 1;
constexpr unsigned char kFormatSealed = 2;

// Little-endian: 10000 (0x2710) goes out as 0x10, 0x27, 0x00, 0x00.
void PutLength(std::string& out, uint32_t length) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
}

// The caller must have four readable bytes; Inflate checks this first.
uint32_t GetLength(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The 4-byte length and the deflate stream (zlib format) of `data`.
int Deflate(ZC_CONTEXT* c, const void* data, size_t size, std::string& out) {
  // The length prefix and zlib's avail_in hold 32 bits, so larger input is refused instead of
  // being cut short.
  if (size > 0xFFFFFFFFu) return ZC_ERROR_ARGUMENT;
  if (c->deflater_ready && c->deflater_level != c->level) {
    deflateEnd(&c->deflater);
    c->deflater_ready = false;
  }
  if (!c->deflater_ready) {
    c->deflater = z_stream{};
    int rc = deflateInit(&c->deflater, c->level);
    if (rc != Z_OK) return rc == Z_MEM_ERROR ? ZC_ERROR_MEMORY : ZC_ERROR_ARGUMENT;
    c->deflater_ready = true;
    c->deflater_level = c->level;
  } else {
    deflateReset(&c->deflater);
  }
  // deflateBound is the worst case for one Z_FINISH call over the whole input, so the single
  // deflate below should reach Z_STREAM_END; any other result counts as a failure.
  uLong bound = deflateBound(&c->deflater, static_cast<uLong>(size));
  out.clear();
  PutLength(out, static_cast<uint32_t>(size));
  // Growing the string keeps the four length bytes already written and leaves room for the stream
  // after them.
  out.resize(4 + bound);
  c->deflater.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
  c->deflater.avail_in = static_cast<uInt>(size);
  c->deflater.next_out = reinterpret_cast<Bytef*>(out.data() + 4);
  c->deflater.avail_out = static_cast<uInt>(bound);
  int rc = deflate(&c->deflater, Z_FINISH);
  if (rc != Z_STREAM_END) return ZC_ERROR_ARGUMENT;
  // total_out counts from the last init or reset, so this trims the buffer to the stream's real
  // size.
  out.resize(4 + c->deflater.total_out);
  return ZC_OK;
}

// Expands (length, deflate stream) into `out`, which must come out exactly
// the announced length and no more than `max_size`.
int Inflate(ZC_CONTEXT* c, const unsigned char* data, size_t size, uint32_t max_size, std::string& out) {
  if (size < 4) return ZC_ERROR_DATA;
  uint32_t length = GetLength(data);
  // Checked before any allocation, so a forged length above max_size costs nothing: 10000
  // announced against a limit of 100 stops here.
  if (length > max_size) return ZC_ERROR_DATA;
  if (!c->inflater_ready) {
    c->inflater = z_stream{};
    int rc = inflateInit(&c->inflater);
    if (rc != Z_OK) return rc == Z_MEM_ERROR ? ZC_ERROR_MEMORY : ZC_ERROR_ARGUMENT;
    c->inflater_ready = true;
  } else {
    inflateReset(&c->inflater);
  }
  // The output buffer is exactly the announced length, which is the whole of avail_out.
  out.assign(length, '\0');
  // A stream that holds more than it announces runs out of room and fails.
  c->inflater.next_in = const_cast<Bytef*>(data + 4);
  c->inflater.avail_in = static_cast<uInt>(size - 4);
  c->inflater.next_out = reinterpret_cast<Bytef*>(out.data());
  c->inflater.avail_out = static_cast<uInt>(length);
  int rc = inflate(&c->inflater, Z_FINISH);
  if (rc == Z_MEM_ERROR) return ZC_ERROR_MEMORY;
  // Three checks: the stream reached its end, it produced exactly the announced length (a shorter
  // one fails), and no bytes follow it.
  if (rc != Z_STREAM_END || c->inflater.total_out != length || c->inflater.avail_in != 0) return ZC_ERROR_DATA;
  return ZC_OK;
}

int Emit(ZC_WRITER writer, void* user, const std::string& bytes) {
  // A missing writer is found only after the payload has been built.
  if (writer == nullptr) return ZC_ERROR_ARGUMENT;
  return writer(user, bytes.data(), bytes.size()) == 0 ? ZC_OK : ZC_ERROR_WRITER;
}

}  // namespace

extern "C" {

ZC_CONTEXT* CreateCompressionContext(void) {
  // libsodium must be initialised before randombytes_buf and secretbox are used; nothrow new turns
  // a failed allocation into null, so null covers both failures.
  if (sodium_init() < 0) return nullptr;
  return new (std::nothrow) ZC_CONTEXT;
}

void FreeCompressionContext(ZC_CONTEXT* context) {
  if (context == nullptr) return;
  if (context->deflater_ready) deflateEnd(&context->deflater);
  if (context->inflater_ready) inflateEnd(&context->inflater);
  sodium_memzero(context->key, sizeof context->key);
  delete context;
}

int SetCompressionLevel(ZC_CONTEXT* context, int level) {
  if (context == nullptr || level < -1 || level > 9) return ZC_ERROR_ARGUMENT;
  context->level = level;
  return ZC_OK;
}

int SetCompressionPassword(ZC_CONTEXT* context, const char* password, size_t size) {
  // A null password is allowed only with size 0, which turns the cipher off.
  if (context == nullptr || (password == nullptr && size > 0)) return ZC_ERROR_ARGUMENT;
  if (size == 0) {
    sodium_memzero(context->key, sizeof context->key);
    context->sealed = false;
    return ZC_OK;
  }
  // This constant is passed as the BLAKE2b key and the password as the message, so the same
  // password gives the same secretbox key in every context; that is how two sides agree.
  static const unsigned char kPersonal[] = "ZorvanCrypt key v1";
  crypto_generichash_state state;
  crypto_generichash_init(&state, kPersonal, sizeof kPersonal - 1, sizeof context->key);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password), size);
  crypto_generichash_final(&state, context->key, sizeof context->key);
  context->sealed = true;
  return ZC_OK;
}

int CompressStream(ZC_CONTEXT* context, const void* data, size_t size, ZC_WRITER writer, void* user) {
  if (context == nullptr || (data == nullptr && size > 0)) return ZC_ERROR_ARGUMENT;
  // String allocations may throw bad_alloc; catching it keeps exceptions from crossing the C
  // boundary.
  try {
    std::string deflated;
    int rc = Deflate(context, data, size, deflated);
    if (rc != ZC_OK) return rc;
    std::string out;
    if (!context->sealed) {
      out.reserve(1 + deflated.size());
      out.push_back(static_cast<char>(kFormatPlain));
      out += deflated;
    } else {
      // Sealed layout: 1 format byte, 24-byte nonce, 16-byte tag, then the ciphertext; 20 deflated
      // bytes make a payload of 61 bytes.
      out.assign(1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + deflated.size(), '\0');
      auto* bytes = reinterpret_cast<unsigned char*>(out.data());
      bytes[0] = kFormatSealed;
      unsigned char* nonce = bytes + 1;
      // A new random nonce for each call, so equal inputs give different payloads.
      randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
      crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(deflated.data()),
                            deflated.size(), nonce, context->key);
    }
    return Emit(writer, user, out);
  } catch (const std::bad_alloc&) {
    return ZC_ERROR_MEMORY;
  }
}

int UnCompressStream(ZC_CONTEXT* context, const void* data, size_t size, uint32_t max_size, ZC_WRITER writer,
                     void* user) {
  if (context == nullptr || data == nullptr || size < 1) return ZC_ERROR_ARGUMENT;
  try {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    // An unknown format byte leaves this value, so it ends as ZC_ERROR_DATA.
    int rc = ZC_ERROR_DATA;
    if (bytes[0] == kFormatPlain) {
      if (context->sealed) return ZC_ERROR_PASSWORD;
      rc = Inflate(context, bytes + 1, size - 1, max_size, out);
    } else if (bytes[0] == kFormatSealed) {
      if (!context->sealed) return ZC_ERROR_PASSWORD;
      size_t header = 1 + crypto_secretbox_NONCEBYTES;
      // Fewer than 41 bytes cannot hold the format byte, nonce and tag.
      if (size < header + crypto_secretbox_MACBYTES) return ZC_ERROR_DATA;
      std::string opened(size - header - crypto_secretbox_MACBYTES, '\0');
      // The tag is checked before anything is written; a wrong key or a changed byte returns
      // nonzero, and only bytes that pass go on to Inflate's checks.
      if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(opened.data()), bytes + header, size - header,
                                     bytes + 1, context->key) != 0) {
        return ZC_ERROR_DATA;
      }
      rc = Inflate(context, reinterpret_cast<const unsigned char*>(opened.data()), opened.size(), max_size, out);
    }
    if (rc != ZC_OK) return rc;
    return Emit(writer, user, out);
  } catch (const std::bad_alloc&) {
    return ZC_ERROR_MEMORY;
  }
}

}  // extern "C"
