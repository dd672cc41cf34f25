#include "expr/number_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace trv::expr {

namespace {

const double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9, 1e10,
                               1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};

double PowerOfTen(int n) {
  if (n >= 0 && n <= 20) return kPowersOfTen[n];
  return std::pow(10.0, n);
}

// Fixed notation with exactly `decimals` digits after the point.
std::string_view Fixed(double value, int decimals, char* buf, size_t size) {
  auto result = std::to_chars(buf, buf + size, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return {};
  std::string_view text(buf, static_cast<size_t>(result.ptr - buf));
  // A value that rounds to zero shows no sign.
  if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == std::string_view::npos)
    text.remove_prefix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

int DefaultNumberWidth(double value, int decimals) {
  int digits = 10;
  double magnitude = std::fabs(value);
  if (std::isfinite(magnitude) && magnitude >= 1e9) {
    digits = static_cast<int>(std::floor(std::log10(magnitude))) + 2;
    if (digits > 30) digits = 30;
  }
  return digits + (decimals > 0 ? decimals + 1 : 0);
}

double RoundHalfAway(double value, int decimals) {
  if (!std::isfinite(value) || decimals > 15) return value;
  double scale = PowerOfTen(decimals);
  double scaled = value * scale;
  if (std::fabs(scaled) >= 4.5e15) return value;  // nothing after the point left to round
  scaled *= 1.0 + 4 * DBL_EPSILON;
  return std::round(scaled) / scale;
}

void FormatNumber(double value, int width, int decimals, std::string* out) {
  out->clear();
  if (width <= 0) return;
  if (decimals < 0) decimals = 0;
  if (decimals > 30) decimals = 30;
  char buf[400];
  std::string_view text;
  if (std::isfinite(value) && std::fabs(value) < 1e300)
    text = Fixed(RoundHalfAway(value, decimals), decimals, buf, sizeof buf);
  if (text.empty() || static_cast<int>(text.size()) > width) {
    out->assign(static_cast<size_t>(width), '*');
    return;
  }
  out->assign(static_cast<size_t>(width) - text.size(), ' ');
  out->append(text);
}

double ParseFieldNumber(const char* p, size_t length) {
  // Fast path: sign, up to 18 digits and one point, blanks around them.
  size_t i = 0;
  while (i < length && p[i] == ' ') ++i;
  bool negative = false;
  if (i < length && (p[i] == '-' || p[i] == '+')) {
    negative = p[i] == '-';
    ++i;
  }
  int64_t mantissa = 0;
  int digits = 0, scale = 0;
  bool point = false;
  for (; i < length; ++i) {
    char c = p[i];
    if (IsDigit(c)) {
      if (++digits > 18) break;
      mantissa = mantissa * 10 + (c - '0');
      if (point) ++scale;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits <= 18) {
    double v = static_cast<double>(mantissa);
    if (scale > 0) v /= PowerOfTen(scale);
    return negative ? -v : v;
  }
  int ignored;
  return ParseVal(std::string_view(p, length), &ignored);
}

double ParseVal(std::string_view text, int* decimals) {
  *decimals = 0;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string clean;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') clean.push_back('-');
    ++i;
  }
  bool point = false, any = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (IsDigit(c)) {
      clean.push_back(c);
      any = true;
      if (point) ++*decimals;
    } else if (c == '.' && !point) {
      point = true;
      clean.push_back(c);
    } else {
      break;
    }
  }
  if (!any) return 0;
  if (clean.back() == '.') clean.pop_back();
  double value = 0;
  std::from_chars(clean.data(), clean.data() + clean.size(), value);
  return value;
}

namespace {

struct PictureFunctions {
  bool upper = false, insert = false, zero_blank = false, left = false, credit = false,
       debit = false, parens = false, european = false, leading_zeros = false;
  std::string_view mask;
};

PictureFunctions SplitPicture(std::string_view picture) {
  PictureFunctions f;
  if (!picture.empty() && picture[0] == '@') {
    size_t end = picture.find(' ');
    std::string_view flags = picture.substr(1, end == std::string_view::npos ? end : end - 1);
    for (char c : flags) {
      switch (Upper(c)) {
        case '!': f.upper = true; break;
        case 'R': f.insert = true; break;
        case 'Z': f.zero_blank = true; break;
        case 'B': f.left = true; break;
        case 'C': f.credit = true; break;
        case 'X': f.debit = true; break;
        case '(': f.parens = true; break;
        case 'E': f.european = true; break;
        case 'L': case '0': f.leading_zeros = true; break;
        default: break;
      }
    }
    f.mask = end == std::string_view::npos ? std::string_view() : picture.substr(end + 1);
  } else {
    f.mask = picture;
  }
  return f;
}

}  // namespace

void TransformNumber(double value, int width, int decimals, std::string_view picture,
                     std::string* out) {
  PictureFunctions f = SplitPicture(picture);
  out->clear();
  if (f.mask.empty()) {
    if (width <= 0) width = DefaultNumberWidth(value, decimals);
    FormatNumber(f.parens ? std::fabs(value) : value, width, decimals, out);
  } else {
    // Digits go where the mask has 9 or #; "." places the point; "," shows
    // only between digits; $ and * fill the leading blanks; other characters stay.
    size_t point = f.mask.find('.');
    int mask_decimals = 0;
    int int_slots = 0;
    for (size_t i = 0; i < f.mask.size(); ++i) {
      char c = f.mask[i];
      if (c == '9' || c == '#' || c == '$' || c == '*') {
        if (point != std::string_view::npos && i > point) ++mask_decimals;
        else ++int_slots;
      }
    }
    std::string digits;
    FormatNumber(std::fabs(value), 60, mask_decimals, &digits);
    size_t first = digits.find_first_not_of(' ');
    std::string_view text = std::string_view(digits).substr(first);
    size_t text_point = text.find('.');
    std::string_view int_part = text.substr(0, text_point);
    std::string_view frac_part =
        text_point == std::string_view::npos ? std::string_view() : text.substr(text_point + 1);
    bool negative = value < 0 && RoundHalfAway(value, mask_decimals) != 0;
    int needed = static_cast<int>(int_part.size()) + (negative && !f.parens ? 1 : 0);
    if (needed > int_slots) {
      out->assign(f.mask.size(), '*');
      if (point != std::string_view::npos) (*out)[point] = '.';
    } else {
      std::string result(f.mask);
      size_t end_int = point == std::string_view::npos ? f.mask.size() : point;
      // Integer part, right to left.
      int next = static_cast<int>(int_part.size()) - 1;
      bool sign_done = !negative || f.parens;
      for (size_t k = end_int; k-- > 0;) {
        char c = f.mask[k];
        if (c == '9' || c == '#' || c == '$' || c == '*') {
          if (next >= 0) {
            result[k] = int_part[static_cast<size_t>(next--)];
          } else if (!sign_done) {
            result[k] = '-';
            sign_done = true;
          } else {
            result[k] = f.leading_zeros ? '0' : (c == '$' || c == '*') ? c : ' ';
          }
        } else if (c == ',') {
          result[k] = next >= 0 ? (f.european ? '.' : ',') : ' ';
          if (next < 0 && k + 1 < result.size() && (result[k + 1] == '$' || result[k + 1] == '*'))
            result[k] = result[k + 1];
        } else if (c == '.') {
          result[k] = f.european ? ',' : '.';
        }
      }
      if (point != std::string_view::npos) {
        result[point] = f.european ? ',' : '.';
        size_t fi = 0;
        for (size_t k = point + 1; k < f.mask.size(); ++k) {
          char c = f.mask[k];
          if (c == '9' || c == '#' || c == '$' || c == '*')
            result[k] = fi < frac_part.size() ? frac_part[fi++] : '0';
          else if (c == ',')
            result[k] = f.european ? '.' : ',';
        }
      }
      *out = std::move(result);
    }
  }
  if (f.zero_blank && value == 0) {
    out->assign(out->size(), ' ');
    return;
  }
  bool negative = value < 0;
  if (f.parens) {
    // Negative numbers in parentheses; positive ones keep the same width.
    out->insert(out->begin(), negative ? '(' : ' ');
    out->push_back(negative ? ')' : ' ');
  }
  if (f.left) {
    size_t first = out->find_first_not_of(' ');
    if (first != std::string::npos && first > 0) {
      out->erase(0, first);
      out->append(first, ' ');
    }
  }
  if (f.credit && value > 0) out->append(" CR");
  if (f.debit && negative) out->append(" DB");
}

void TransformText(std::string_view value, std::string_view picture, std::string* out) {
  PictureFunctions f = SplitPicture(picture);
  out->clear();
  if (f.mask.empty()) {
    out->assign(value);
    if (f.upper)
      for (char& c : *out) c = Upper(c);
    return;
  }
  size_t vi = 0;
  for (char m : f.mask) {
    char mu = Upper(m);
    bool slot = mu == 'A' || mu == 'N' || mu == 'X' || mu == '9' || mu == '#' || mu == '!' ||
                mu == 'L' || mu == 'Y';
    if (slot) {
      char c = vi < value.size() ? value[vi] : ' ';
      ++vi;
      if (mu == '!' || f.upper) c = Upper(c);
      out->push_back(c);
    } else {
      out->push_back(m);
      // Without @R a literal of the mask takes the place of the character under it.
      if (!f.insert) ++vi;
    }
  }
}

void FormatMoney(double value, std::string* out) {
  char buf[400];
  out->clear();
  if (!std::isfinite(value) || std::fabs(value) >= 1e300) {
    out->assign("*");
    return;
  }
  std::string_view text = Fixed(RoundHalfAway(value, 2), 2, buf, sizeof buf);
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  size_t point = text.find('.');
  std::string_view int_part = text.substr(0, point);
  if (negative) out->push_back('-');
  for (size_t i = 0; i < int_part.size(); ++i) {
    if (i > 0 && (int_part.size() - i) % 3 == 0) out->push_back(',');
    out->push_back(int_part[i]);
  }
  out->append(text.substr(point));
}

}  // namespace trv::expr
