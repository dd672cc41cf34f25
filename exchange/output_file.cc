/*
 * Writes output files so that a target appears only when complete. TOutputFile reserves a uniquely
 * named temporary file beside the target and gathers writes in a memory buffer, which it flushes
 * in 1 MiB pieces. On Commit it syncs the file and renames it over the target. A write failure is
 * only remembered in failed_ and is reported at Commit, which then deletes the temporary file.
 * Open must precede writes, and Commit or Abandon (also run by the destructor) ends a run.
 */
#include "exchange/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

namespace exchange {

namespace fs = std::filesystem;

bool SameFile(const std::string& a, const std::string& b) {
  // Empty paths and any error from the comparison, such as a missing file, give false.
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

std::string ReserveTempFileBeside(const std::string& target) {
  fs::path path(target);
  fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::random_device device;
  std::mt19937_64 random(device());
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Up to 100 random names are tried; O_EXCL makes creation fail on an existing name, so the
  // returned file is new. Any error other than an existing name stops at once and leaves errno for
  // Open's message. E.g. target "/d/out.csv" yields a name like "/d/.out.csv.k3x9a0qz.tmp".
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + path.filename().string() + ".";
    // Subtracting one leaves out the terminating null, giving 36 letters.
    for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    name += ".tmp";
    std::string candidate = (folder / name).string();
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) break;
  }
  return {};
}

TOutputFile::~TOutputFile() { Abandon(); }

void TOutputFile::Open(const std::string& target, bool append) {
  // Drops any earlier unfinished run and its temporary file first.
  Abandon();
  target_ = target;
  // The failure's text is the system's reason ("Permission denied", "No
  // space left on device"): the caller's message names the file.
  errno = 0;
  temp_ = ReserveTempFileBeside(target);
  if (temp_.empty()) throw std::runtime_error(errno != 0 ? std::strerror(errno) : "no file can be created there");
  file_ = std::fopen(temp_.c_str(), "wb");
  if (!file_) {
    const int why = errno;
    std::remove(temp_.c_str());
    temp_.clear();
    throw std::runtime_error(why != 0 ? std::strerror(why) : "no file can be created there");
  }
  failed_ = false;
  buffer_.clear();
  buffer_.reserve(1 << 20);
  std::error_code ec;
  // For append, the target's current bytes go into the temporary file first so new writes follow
  // them; a failed copy surfaces at Commit.
  if (append && fs::exists(target, ec)) WriteFile(target);
  // Keep the permissions of the file being replaced.
  if (fs::exists(target, ec)) {
    auto perms = fs::status(target, ec).permissions();
    if (!ec) fs::permissions(temp_, perms, ec);
  }
}

void TOutputFile::Flush() {
  if (!file_ || buffer_.empty()) return;
  // A short write marks the run failed; the buffer is cleared regardless.
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
  buffer_.clear();
}

void TOutputFile::Write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= (1u << 20)) Flush();
}

void TOutputFile::Write(char c) {
  buffer_.push_back(c);
  if (buffer_.size() >= (1u << 20)) Flush();
}

void TOutputFile::WriteFile(const std::string& path) {
  // Buffered bytes go out first so they precede the copied file's bytes.
  Flush();
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    failed_ = true;
    return;
  }
  std::string chunk(1 << 20, '\0');
  size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) {
    if (std::fwrite(chunk.data(), 1, n, file_) != n) {
      failed_ = true;
      break;
    }
  }
  if (std::ferror(in)) failed_ = true;
  std::fclose(in);
}

void TOutputFile::Commit() {
  if (!file_) throw std::runtime_error("no output file is open");
  Flush();
  // Data is synced to disk before the rename so the target never names a file whose contents are
  // not yet stored.
  if (std::fflush(file_) != 0 || ::fsync(fileno(file_)) != 0) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (failed_) {
    std::remove(temp_.c_str());
    temp_.clear();
    throw std::runtime_error("cannot write " + target_);
  }
  // rename replaces the target in one step, so readers see either the old or the new file.
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    std::string why = std::strerror(errno);
    std::remove(temp_.c_str());
    temp_.clear();
    throw std::runtime_error("cannot replace " + target_ + ": " + why);
  }
  temp_.clear();
}

void TOutputFile::Abandon() {
  // A second call does nothing, since each part is cleared after use.
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    std::remove(temp_.c_str());
    temp_.clear();
  }
  buffer_.clear();
}

}  // namespace exchange
