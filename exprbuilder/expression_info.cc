/*
 * Reads and writes the fixed 440-byte saved-expression records field by field, and turns a whole
 * list into the packed bytes of the EXPRINFO memo and back. Each record keeps only its raw bytes,
 * and every accessor works on them at the offsets of the layout in the header. AddExpressionInfo,
 * DeleteExpressionInfo and FindExpressionInfo work on the list as a vector, and both conversions
 * keep record order.
 */
#include "exprbuilder/expression_info.h"

#include <algorithm>
#include <cstring>

#include "rtl/date_time.h"
#include "shell/small_routines.h"

namespace exprbuilder {

std::string TExpressionInfo::Text(std::size_t offset, std::size_t size) const {
  // The stored length byte is capped at the field width minus its own byte, so a damaged name
  // field holding 200 yields 50 characters and never spills into the description.
  const std::size_t length = std::min<std::size_t>(bytes_[offset], size - 1);
  return std::string(reinterpret_cast<const char*>(bytes_.data()) + offset + 1, length);
}

void TExpressionInfo::SetText(std::size_t offset, std::size_t size, const std::string& text) {
  const std::size_t length = std::min(text.size(), size - 1);
  // The whole field is zeroed first, so a shorter text leaves no tail of an earlier, longer one in
  // the bytes that go to the file.
  std::memset(bytes_.data() + offset, 0, size);
  // The width is at most 254, so the length always fits the single length byte; a 300-character
  // expression is stored as its first 254.
  bytes_[offset] = static_cast<unsigned char>(length);
  std::memcpy(bytes_.data() + offset + 1, text.data(), length);
}

int32_t TExpressionInfo::Number() const {
  int32_t value;
  // memcpy rather than a cast, because offset 424 inside a byte array need not be aligned for an
  // int32_t; the value is in the host's byte order.
  std::memcpy(&value, bytes_.data() + 424, sizeof value);
  return value;
}

void TExpressionInfo::SetNumber(int32_t value) { std::memcpy(bytes_.data() + 424, &value, sizeof value); }

double TExpressionInfo::Created() const {
  double value;
  std::memcpy(&value, bytes_.data() + 432, sizeof value);
  return value;
}

void TExpressionInfo::SetCreated(double value) { std::memcpy(bytes_.data() + 432, &value, sizeof value); }

std::string ExpressionInfoBytes(const ADBExpressionInfo& list) {
  std::string bytes;
  bytes.reserve(list.size() * kExpressionInfoSize);
  for (const TExpressionInfo& info : list) {
    bytes.append(reinterpret_cast<const char*>(info.Bytes().data()), kExpressionInfoSize);
  }
  return bytes;
}

ADBExpressionInfo ExpressionInfoFromBytes(const std::string& bytes, std::size_t count) {
  ADBExpressionInfo list(count);
  // Extra bytes beyond count records are ignored. With 1000 bytes and count 3, records 0 and 1 get
  // 440 bytes each and record 2 gets the last 120, its remaining bytes zero.
  const std::size_t usable = std::min(bytes.size(), count * kExpressionInfoSize);
  for (std::size_t at = 0; at < usable; at += kExpressionInfoSize) {
    const std::size_t n = std::min(kExpressionInfoSize, usable - at);
    std::memcpy(list[at / kExpressionInfoSize].Bytes().data(), bytes.data() + at, n);
  }
  return list;
}

void AddExpressionInfo(ADBExpressionInfo& list, const std::string& name, const std::string& kind, int32_t number,
                       const std::string& result_type, const std::string& expression, const std::string& description) {
  TExpressionInfo info;
  info.SetName(name);
  info.SetDescription(description);
  info.SetExpression(expression);
  info.SetResultType(result_type);
  info.SetKind(kind);
  info.SetNumber(number);
  info.SetCreated(rtl::Now());
  list.push_back(info);
}

ADBExpressionInfo DeleteExpressionInfo(const ADBExpressionInfo& list, int index) {
  ADBExpressionInfo result;
  result.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // A negative or too-large index matches no position, so the result is a copy of the whole
    // list.
    if (static_cast<int>(i) != index) result.push_back(list[i]);
  }
  return result;
}

int FindExpressionInfo(const ADBExpressionInfo& list, const std::string& text, bool by_expression) {
  const std::string wanted = shell::AllTrimSpaces(text);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string stored = by_expression ? list[i].Expression() : list[i].Name();
    // The first match wins, so with duplicate names the earlier record is found.
    if (shell::AllTrimSpaces(stored) == wanted) return static_cast<int>(i);
  }
  return -1;
}

std::string StripExpressionBrackets(const std::string& text) {
  return shell::ReplaceAll(shell::ReplaceAll(text, "[", ""), "]", "");
}

}  // namespace exprbuilder
