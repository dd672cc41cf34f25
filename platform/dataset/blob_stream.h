// Streams: the abstract TStream, the growable in-memory TMemoryStream, and
// TBlobStream, the memory stream a dataset hands out for a blob field's value.
#ifndef TABULIX_DATASET_BLOB_STREAM_H_
#define TABULIX_DATASET_BLOB_STREAM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/exceptions.h"

namespace db {

class EStreamError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns the number read.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes; returns the number written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size() const = 0;
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() const { return const_cast<TStream*>(this)->Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  // Read or write exactly count bytes; raise EStreamError "Stream read error"
  // / "Stream write error" otherwise.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source (all of it, from its start, when count is 0).
  int64_t CopyFrom(TStream& source, int64_t count);
  // The bytes from the current position to the end.
  std::string ReadRest();
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;

  // The bytes of the stream (Size() of them).
  const char* Memory() const { return data_.data(); }
  char* Memory() { return data_.data(); }
  const std::string& Data() const { return data_; }
  void Clear();
  // Raises rtl::EFOpenError / rtl::EFCreateError when the file cannot be read
  // or written.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;
  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& target) const;

 protected:
  // Replaces the whole content and rewinds.
  void SetData(std::string data);

 private:
  std::string data_;
  int64_t position_ = 0;
};

// The stream over one blob field's value of the current record.  A dataset
// loads the value at creation (unless opened for writing only); a stream
// opened for writing hands its content to the dataset in Commit(), which the
// destructor calls when the owner did not (errors are then swallowed, since
// destructors must not throw: call Commit() to see them).
class TBlobStream : public TMemoryStream {
 public:
  ~TBlobStream() override = default;
  // Hands a written value to the dataset; does nothing for read-only streams
  // or when already committed.
  virtual void Commit() {}
};

}  // namespace db

#endif  // TABULIX_DATASET_BLOB_STREAM_H_
