// The saved-expression records (ADBExpressionInfo): 440 bytes each, stored
// one after the other in the EXPRINFO memo of EXPRBLDR.DBF, so the layout is
// a file format.  Strings are length-prefixed (one length byte, then the
// characters); the bytes after a string's length are not significant.
//
//   offset size field
//        0   51 name, up to 50 characters
//       51  101 description, up to 100 characters
//      152  255 expression, up to 254 characters
//      407   11 result type text ("Character", "Numeric", "DateString", "Logical")
//      418    3 kind marker, written as "[]"
//      421    3 zero
//      424    4 32-bit integer, written as 0
//      428    4 zero
//      432    8 creation date-time (IEEE double, days since 30 December 1899)
#ifndef TABULIX_EXPRBUILDER_EXPRESSION_INFO_H_
#define TABULIX_EXPRBUILDER_EXPRESSION_INFO_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace exprbuilder {

inline constexpr std::size_t kExpressionInfoSize = 440;
inline constexpr std::size_t kNameWidth = 50;
inline constexpr std::size_t kDescriptionWidth = 100;
inline constexpr std::size_t kExpressionWidth = 254;
inline constexpr std::size_t kResultTypeWidth = 10;
inline constexpr std::size_t kKindWidth = 2;

// One record, kept as its bytes so that a record read from a file is written
// back as it was.  A length byte larger than its field is read as the
// field's width: a damaged record never reads past its own field.
class TExpressionInfo {
 public:
  TExpressionInfo() { bytes_.fill(0); }

  std::string Name() const { return Text(0, 51); }
  std::string Description() const { return Text(51, 101); }
  std::string Expression() const { return Text(152, 255); }
  std::string ResultType() const { return Text(407, 11); }
  std::string Kind() const { return Text(418, 3); }
  int32_t Number() const;
  double Created() const;

  // Each text is cut to its field's width.
  void SetName(const std::string& text) { SetText(0, 51, text); }
  void SetDescription(const std::string& text) { SetText(51, 101, text); }
  void SetExpression(const std::string& text) { SetText(152, 255, text); }
  void SetResultType(const std::string& text) { SetText(407, 11, text); }
  void SetKind(const std::string& text) { SetText(418, 3, text); }
  void SetNumber(int32_t value);
  void SetCreated(double value);

  const std::array<unsigned char, kExpressionInfoSize>& Bytes() const { return bytes_; }
  std::array<unsigned char, kExpressionInfoSize>& Bytes() { return bytes_; }

 private:
  std::string Text(std::size_t offset, std::size_t size) const;
  void SetText(std::size_t offset, std::size_t size, const std::string& text);

  std::array<unsigned char, kExpressionInfoSize> bytes_;
};

using ADBExpressionInfo = std::vector<TExpressionInfo>;

// The list as the bytes stored in EXPRINFO (count x 440).
std::string ExpressionInfoBytes(const ADBExpressionInfo& list);
// `count` zeroed records filled with the first min(bytes, count x 440) bytes:
// a memo shorter than its count fills only the records it has.
ADBExpressionInfo ExpressionInfoFromBytes(const std::string& bytes, std::size_t count);

// Appends one record (texts cut to their widths, the date-time now).
void AddExpressionInfo(ADBExpressionInfo& list, const std::string& name, const std::string& kind, int32_t number,
                       const std::string& result_type, const std::string& expression, const std::string& description);
// Every record but the one at `index`, in order (the list itself when the
// index is out of range).
ADBExpressionInfo DeleteExpressionInfo(const ADBExpressionInfo& list, int index);
// The first record whose name (or expression, with `by_expression`), trimmed
// of blanks at both ends, equals `text` trimmed the same way, case-sensitive;
// -1 when none.
int FindExpressionInfo(const ADBExpressionInfo& list, const std::string& text, bool by_expression);

// Every "[" and every "]" removed.
std::string StripExpressionBrackets(const std::string& text);

}  // namespace exprbuilder

#endif  // TABULIX_EXPRBUILDER_EXPRESSION_INFO_H_
