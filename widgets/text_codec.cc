#include "widgets/text_codec.h"

#include <array>
#include <unordered_map>

namespace widgets {

namespace {

// Unicode -> byte of an OEM page, the inverse of rtl::OemToUnicode.
const std::unordered_map<char32_t, std::uint8_t>& OemFromUnicode(rtl::TOemCodePage page) {
  static const auto build = [](rtl::TOemCodePage p) {
    std::unordered_map<char32_t, std::uint8_t> map;
    for (int b = 255; b >= 0; --b) map[rtl::OemToUnicode(static_cast<std::uint8_t>(b), p)] = static_cast<std::uint8_t>(b);
    return map;
  };
  static const auto cp437 = build(rtl::TOemCodePage::cp437);
  static const auto cp850 = build(rtl::TOemCodePage::cp850);
  return page == rtl::TOemCodePage::cp850 ? cp850 : cp437;
}

}  // namespace

TTableTextCodec TTableTextCodec::Oem(rtl::TOemCodePage page) {
  TTableTextCodec codec;
  codec.oem_ = true;
  codec.page_ = page;
  return codec;
}

QString TTableTextCodec::ToText(std::string_view bytes) const {
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  for (char c : bytes) {
    auto b = static_cast<std::uint8_t>(c);
    char32_t cp = oem_ ? rtl::OemToUnicode(b, page_) : rtl::Cp1252ToUnicode(b);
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
    if (oem_) {
      const auto& map = OemFromUnicode(page_);
      auto hit = map.find(cp);
      if (hit != map.end()) {
        b = hit->second;
      } else if (std::uint8_t ansi = 0; rtl::UnicodeToCp1252(cp, ansi)) {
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

}  // namespace widgets
