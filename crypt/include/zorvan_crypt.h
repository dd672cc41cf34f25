/* libZorvanCrypt.so: compression of the database server's payloads, with an
 * optional cipher.  zlib's deflate compresses; with a password set, the
 * compressed bytes are sealed with libsodium's secretbox (XSalsa20-Poly1305,
 * a fresh random nonce per payload), so a payload that was changed on the
 * way fails to open instead of being read.
 *
 * A context holds one side's settings; contexts are independent, so two
 * connections in one process may use different passwords.  Results come back
 * through a writer callback (the caller's stream); nothing allocated by the
 * library crosses the boundary.  No function throws.
 *
 * Compressed payload:  byte 0  format: 1 plain, 2 sealed
 *                      plain:  4 bytes original length (little-endian), then
 *                              the deflate stream (zlib format)
 *                      sealed: 24-byte nonce, then the secretbox of
 *                              (4-byte length, deflate stream)
 */
#ifndef ZORVAN_CRYPT_H_
#define ZORVAN_CRYPT_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZC_BUILDING_LIBRARY)
#define ZC_API __attribute__((visibility("default")))
#else
#define ZC_API
#endif

typedef struct ZC_CONTEXT ZC_CONTEXT;

/* Receives output bytes; returns 0 to go on, nonzero to stop with an error. */
typedef int (*ZC_WRITER)(void* user, const void* data, size_t size);

/* Results of the functions below. */
#define ZC_OK 0
#define ZC_ERROR_ARGUMENT 1  /* bad argument or context */
#define ZC_ERROR_MEMORY 2    /* out of memory */
#define ZC_ERROR_DATA 3      /* damaged, forged or oversized compressed data */
#define ZC_ERROR_WRITER 4    /* the writer asked to stop */
#define ZC_ERROR_PASSWORD 5  /* sealed data without a password, or plain data while a password is set */

ZC_API ZC_CONTEXT* CreateCompressionContext(void);
ZC_API void FreeCompressionContext(ZC_CONTEXT* context);
/* zlib level 0 (store) .. 9 (best); -1 zlib's default (6). */
ZC_API int SetCompressionLevel(ZC_CONTEXT* context, int level);
/* A password of `size` bytes seals every payload from now on (size 0: no
 * cipher).  The key is derived with BLAKE2b; give a high-entropy secret (the
 * server connection passes its session key), not a word a person chose. */
ZC_API int SetCompressionPassword(ZC_CONTEXT* context, const char* password, size_t size);
/* Compresses `size` bytes of `data`, writing the compressed payload. */
ZC_API int CompressStream(ZC_CONTEXT* context, const void* data, size_t size, ZC_WRITER writer, void* user);
/* Expands a compressed payload, refusing one that would exceed `max_size`. */
ZC_API int UnCompressStream(ZC_CONTEXT* context, const void* data, size_t size, uint32_t max_size, ZC_WRITER writer,
                            void* user);

#ifdef __cplusplus
}
#endif

#endif /* ZORVAN_CRYPT_H_ */
