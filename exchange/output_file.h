// Output files that appear only when complete.  Every export writes into a
// temporary file beside its target and renames it over the target at the end;
// a failed or abandoned run removes the temporary file and leaves the target
// as it was.
#ifndef TABULIX_EXCHANGE_OUTPUT_FILE_H_
#define TABULIX_EXCHANGE_OUTPUT_FILE_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace exchange {

// True when both paths name the same existing file (links and any spelling of
// the path included); false when either does not exist.
bool SameFile(const std::string& a, const std::string& b);

// A buffered text file written through a temporary file.
class TOutputFile {
 public:
  TOutputFile() = default;
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Creates the temporary file beside `target`; with `append` and an existing
  // target, the target's bytes are copied into it first.  Throws
  // std::runtime_error when the folder cannot be written.
  void Open(const std::string& target, bool append);
  bool IsOpen() const { return file_ != nullptr; }
  void Write(std::string_view bytes);
  void Write(char c);
  // Appends the bytes of another file (a spill file of the writer).
  void WriteFile(const std::string& path);
  // Flushes, closes and renames the temporary file over the target.  Throws
  // std::runtime_error (the target unchanged) when a write failed.
  void Commit();
  // Closes and removes the temporary file; the target stays as it was.
  void Abandon();
  const std::string& Target() const { return target_; }
  const std::string& TempPath() const { return temp_; }

 private:
  void Flush();
  std::FILE* file_ = nullptr;
  std::string target_;
  std::string temp_;
  std::string buffer_;
  bool failed_ = false;
};

// A fresh file name beside `target` ("<dir>/.<name>.<random>.tmp"), reserved
// by creating it empty.
std::string ReserveTempFileBeside(const std::string& target);

}  // namespace exchange

#endif  // TABULIX_EXCHANGE_OUTPUT_FILE_H_
