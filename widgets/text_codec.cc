/*
 * Converts table bytes to QString and back, one byte per UTF-16 unit, using the table of a page
 * chosen by ForPage, an OEM page or Windows-1252, in that order of precedence. To encode for an
 * OEM page, the character is looked up in a reverse map built once per page; failing that, the
 * page's look-alike of its Windows-1252 byte is used, and failing that, '?'. ToTableBytes refuses
 * any text that a round trip through ToText would change, and names the first such character. One
 * process-wide codec, ANSI until SetMainTableCodec replaces it, serves the main window's table.
 */
#include "widgets/text_codec.h"

#include <array>
#include <unordered_map>

#include "rtl/exceptions.h"
#include "rtl/float_text.h"

namespace widgets {

namespace {

// Unicode -> byte of an OEM page, the inverse of rtl::OemToUnicode.
const std::unordered_map<char32_t, std::uint8_t>& OemFromUnicode(rtl::TOemCodePage page) {
  static const auto build = [](rtl::TOemCodePage p) {
    std::unordered_map<char32_t, std::uint8_t> map;
    // Bytes are visited from 255 down, so where two bytes show as the same character, the lowest
    // byte is written last and wins.
    for (int b = 255; b >= 0; --b) map[rtl::OemToUnicode(static_cast<std::uint8_t>(b), p)] = static_cast<std::uint8_t>(b);
    return map;
  };
  static const auto cp437 = build(rtl::TOemCodePage::cp437);
  static const auto cp850 = build(rtl::TOemCodePage::cp850);
  // Only cp850 has its own map; every other page value uses the cp437 one.
  return page == rtl::TOemCodePage::cp850 ? cp850 : cp437;
}

}  // namespace

TTableTextCodec TTableTextCodec::Oem(rtl::TOemCodePage page) {
  TTableTextCodec codec;
  codec.oem_ = true;
  codec.page_ = page;
  return codec;
}

TTableTextCodec TTableTextCodec::ForPage(int page) {
  TTableTextCodec codec;
  // 1252 and unknown pages leave page_no_ at 0, so ForPage(1252) compares equal to the default
  // ANSI codec.
  if (page != 1252 && rtl::KnownCodePage(page)) codec.page_no_ = page;
  return codec;
}

QString TTableTextCodec::ToText(std::string_view bytes) const {
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  for (char c : bytes) {
    auto b = static_cast<std::uint8_t>(c);
    // ForPage's page wins over the OEM flag. A code point above 0xFFFF does not fit in one QChar
    // and is shown as '?'.
    char32_t cp = page_no_ != 0 ? rtl::PageToUnicode(page_no_, b) : oem_ ? rtl::OemToUnicode(b, page_) : rtl::Cp1252ToUnicode(b);
    *out++ = QChar(static_cast<char16_t>(cp <= 0xFFFF ? cp : U'?'));
  }
  return text;
}

std::string TTableTextCodec::ToBytes(const QString& text) const {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.size()));
  for (QChar ch : text) {
    char32_t cp = ch.unicode();
    std::uint8_t b = '?';
    if (page_no_ != 0) {
      // b is set back to '?' on failure, whatever the call left in it.
      if (!rtl::UnicodeToPage(page_no_, cp, b)) b = '?';
    } else if (oem_) {
      const auto& map = OemFromUnicode(page_);
      auto hit = map.find(cp);
      if (hit != map.end()) {
        b = hit->second;
      } else if (std::uint8_t ansi = 0; rtl::UnicodeToCp1252(cp, ansi)) {
        // A character the OEM page lacks but Windows-1252 has gets the page's look-alike byte, so
        // CanEncode reports false even though a byte was stored.
        b = rtl::AnsiToOemTable(page_)[ansi];
      }
    } else if (!rtl::UnicodeToCp1252(cp, b)) {
      b = '?';
    }
    bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

bool TTableTextCodec::CanEncode(const QString& text) const { return ToText(ToBytes(text)) == text; }

std::string TTableTextCodec::ToTableBytes(const QString& text) const {
  std::string bytes = ToBytes(text);
  const QString back = ToText(bytes);
  if (back == text) return bytes;
  qsizetype at = 0;
  while (at < text.size() && at < back.size() && text[at] == back[at]) ++at;
  // Messages are ANSI text: the character itself where ANSI has it, and its
  // Unicode number always.
  char32_t cp = U'?';
  if (at < text.size()) {
    cp = text[at].unicode();
    // A surrogate pair is joined so the message gives the whole code point, not its first half.
    if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
      cp = QChar::surrogateToUcs4(text[at], text[at + 1]);
  }
  std::string shown = rtl::Format("U+%.4x", static_cast<int>(cp));
  // The character is quoted only when it is printable and has a Windows-1252 byte; a character
  // without one, such as U+4E2D, shows as "U+4e2d" alone, in lowercase hex with at least four
  // digits.
  if (std::uint8_t ansi = 0; cp >= 0x20 && rtl::UnicodeToCp1252(cp, ansi)) shown = "'" + std::string(1, static_cast<char>(ansi)) + "' (" + shown + ")";
  throw rtl::Exception("The character " + shown + " cannot be stored in this table's code page (" +
                       rtl::CodePageName(Page()) + ").");
}

namespace {
TTableTextCodec& MainCodec() {
  // This function-local static is ANSI by default. MainTableCodec returns a reference to it, so a
  // holder of that reference sees later SetMainTableCodec changes.
  static TTableTextCodec codec;
  return codec;
}
}  // namespace

const TTableTextCodec& MainTableCodec() { return MainCodec(); }
void SetMainTableCodec(const TTableTextCodec& codec) { MainCodec() = codec; }

}  // namespace widgets
