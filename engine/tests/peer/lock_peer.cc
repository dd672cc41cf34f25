// lock_peer: another xBase program, as far as locks go.  It takes the locks
// the programs of each table family take on a DBF file (classic fcntl byte
// locks owned by the process, flock() for an exclusive open) at the byte
// offsets those programs publish, so that tests can hold them against the
// engine, or ask whether the engine's locks stop them.
//
//   lock_peer hold TABLE SCHEME WHAT [RECNO]   takes the lock, prints "held" (or
//                                              "refused" and exits 1), then keeps
//                                              it until its standard input ends
//   lock_peer try  TABLE SCHEME WHAT [RECNO]   prints "granted" (exit 0) or
//                                              "refused" (exit 1) and lets go
//
// SCHEME: clipper      record n at 1,000,000,000 + n; file lock 1,000,000,001
//                      .. 1,999,999,999; append lock 1,000,000,000
//         foxpro       record n at 0x7FFFFFFE - n; file lock 0x77FFFFFF ..
//                      0x7FFFFFFD; append lock 0x7FFFFFFE
//         foxpro-offset record n at 0x40000000 + the record's offset in the
//                      file; file lock 0x40000001 .. 0x7FFFFFFD; append lock
//                      0x40000000
//         quenta       record n at 4,000,000,000 + n; file lock 4,000,000,000
//                      .. 4,999,999,999; append lock 4,000,000,000
// WHAT:   record RECNO, file, append [RECNO] (the append lock, then, as an
//         APPEND does, the lock of the record after the last one the header
//         counts; hold with RECNO also keeps that record locked, as a program
//         appending while it holds a record lock),
//         header (the append lock alone: an APPEND waits for it before it
//         tries its new record),
//         exclusive (flock LOCK_EX of the whole file, an exclusive open),
//         shared (flock LOCK_SH, a shared open)
// Exit codes: 0 done, 1 refused, 2 wrong use, 3 a file or lock error.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Scheme {
  uint64_t append;       // the append (header) lock byte
  uint64_t file_start;   // the file lock's first byte
  uint64_t file_length;  // and its length
  int kind;              // 0: base + recno, 1: base - recno, 2: base + record offset
  uint64_t record_base;
};

bool SchemeByName(const std::string& name, Scheme* out) {
  if (name == "clipper") *out = {1000000000ull, 1000000001ull, 999999999ull, 0, 1000000000ull};
  else if (name == "foxpro") *out = {0x7FFFFFFEull, 0x77FFFFFFull, 0x07FFFFFFull, 1, 0x7FFFFFFEull};
  else if (name == "foxpro-offset") *out = {0x40000000ull, 0x40000001ull, 0x3FFFFFFDull, 2, 0x40000000ull};
  else if (name == "quenta") *out = {4000000000ull, 4000000000ull, 1000000000ull, 0, 4000000000ull};
  else return false;
  return true;
}

// The header fields a lock position needs: record count, header size, record size.
bool ReadHeader(int fd, uint32_t* count, uint16_t* header_size, uint16_t* record_size) {
  unsigned char h[12];
  if (::pread(fd, h, sizeof h, 0) != ssize_t(sizeof h)) return false;
  *count = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
  *header_size = uint16_t(h[8] | h[9] << 8);
  *record_size = uint16_t(h[10] | h[11] << 8);
  return true;
}

uint64_t RecordByte(int fd, const Scheme& s, uint32_t recno) {
  switch (s.kind) {
    case 0: return s.record_base + recno;
    case 1: return s.record_base - recno;
    default: {
      uint32_t count;
      uint16_t header_size, record_size;
      if (!ReadHeader(fd, &count, &header_size, &record_size)) {
        std::fprintf(stderr, "lock_peer: cannot read the table header\n");
        std::exit(3);
      }
      return s.record_base + header_size + uint64_t(recno - 1) * record_size;
    }
  }
}

// A write lock owned by this process; false when another holds a conflicting one.
bool Lock(int fd, uint64_t start, uint64_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(length);
  for (;;) {
    if (::fcntl(fd, F_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    std::perror("lock_peer: fcntl");
    std::exit(3);
  }
}

void Unlock(int fd, uint64_t start, uint64_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(length);
  ::fcntl(fd, F_SETLK, &fl);
}

int Usage() {
  std::fprintf(stderr,
               "usage: lock_peer hold|try TABLE clipper|foxpro|foxpro-offset|quenta "
               "record RECNO|file|append|header|exclusive|shared\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Usage();
  const std::string action = argv[1], table = argv[2], scheme_name = argv[3], what = argv[4];
  if (action != "hold" && action != "try") return Usage();
  Scheme s;
  if (!SchemeByName(scheme_name, &s)) return Usage();
  uint32_t recno = 0;
  if (what == "record" || (what == "append" && argc >= 6)) {
    if (argc < 6) return Usage();
    recno = uint32_t(std::strtoul(argv[5], nullptr, 10));
    if (recno == 0) return Usage();
  }
  int fd = ::open(table.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::perror("lock_peer: open");
    return 3;
  }
  bool granted = false;
  if (what == "record") {
    granted = Lock(fd, RecordByte(fd, s, recno), 1);
  } else if (what == "file") {
    granted = Lock(fd, s.file_start, s.file_length);
  } else if (what == "header") {
    granted = Lock(fd, s.append, 1);
  } else if (what == "append") {
    granted = Lock(fd, s.append, 1);
    if (granted && recno != 0) granted = Lock(fd, RecordByte(fd, s, recno), 1);
    if (granted && action == "try") {
      // An APPEND goes on to lock its new record, which a file lock covers.
      uint32_t count;
      uint16_t header_size, record_size;
      if (!ReadHeader(fd, &count, &header_size, &record_size)) return 3;
      granted = Lock(fd, RecordByte(fd, s, count + 1), 1);
    }
  } else if (what == "exclusive" || what == "shared") {
    for (;;) {
      if (::flock(fd, (what == "exclusive" ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
        granted = true;
        break;
      }
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) break;
      std::perror("lock_peer: flock");
      return 3;
    }
  } else {
    return Usage();
  }
  if (action == "try") {
    std::printf("%s\n", granted ? "granted" : "refused");
    return granted ? 0 : 1;
  }
  if (!granted) {
    std::printf("refused\n");
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  if (what == "file") Unlock(fd, s.file_start, s.file_length);
  ::close(fd);
  return 0;
}
