#include "common/date_text.h"

#include "common/julian.h"
#include "common/settings.h"

namespace trv {

namespace {

enum Order { kMdy, kYmd, kDmy };

void Picture(Order* order, char* sep) {
  switch (GlobalSettings().date_format) {
    case DateFormat::kAnsi: *order = kYmd; *sep = '.'; break;
    case DateFormat::kBritish: case DateFormat::kFrench: *order = kDmy; *sep = '/'; break;
    case DateFormat::kGerman: *order = kDmy; *sep = '.'; break;
    case DateFormat::kItalian: case DateFormat::kSpanish: *order = kDmy; *sep = '-'; break;
    default: *order = kMdy; *sep = '/'; break;
  }
}

void Put(std::string* out, int value, int digits, bool blank) {
  char buf[4];
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = blank ? ' ' : char('0' + value % 10);
    value /= 10;
  }
  out->append(buf, size_t(digits));
}

}  // namespace

std::string FormatDateText(int32_t julian) {
  Order order;
  char sep;
  Picture(&order, &sep);
  bool century = GlobalSettings().century;
  bool blank = julian <= 0;
  int y = 0, m = 0, d = 0;
  if (!blank) YmdFromJulian(julian, &y, &m, &d);
  int ydigits = century ? 4 : 2;
  int yv = century ? y : y % 100;
  std::string out;
  out.reserve(10);
  auto year = [&] { Put(&out, yv, ydigits, blank); };
  switch (order) {
    case kMdy: Put(&out, m, 2, blank); out += sep; Put(&out, d, 2, blank); out += sep; year(); break;
    case kYmd: year(); out += sep; Put(&out, m, 2, blank); out += sep; Put(&out, d, 2, blank); break;
    case kDmy: Put(&out, d, 2, blank); out += sep; Put(&out, m, 2, blank); out += sep; year(); break;
  }
  return out;
}

int32_t ParseDateText(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return 0;
  bool all_digits = true;
  for (char c : text) all_digits = all_digits && c >= '0' && c <= '9';
  if (all_digits && text.size() == 8) {
    int y = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
    int m = (text[4] - '0') * 10 + (text[5] - '0');
    int d = (text[6] - '0') * 10 + (text[7] - '0');
    return ValidYmd(y, m, d) ? JulianFromYmd(y, m, d) : 0;
  }
  // Three numbers separated by any non-digit.
  int parts[3] = {0, 0, 0};
  int lengths[3] = {0, 0, 0};
  int n = 0;
  size_t i = 0;
  while (i < text.size() && n < 3) {
    if (text[i] < '0' || text[i] > '9') return 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (lengths[n] >= 4) return 0;
      parts[n] = parts[n] * 10 + (text[i] - '0');
      ++lengths[n];
      ++i;
    }
    ++n;
    if (i < text.size()) ++i;  // the separator
  }
  if (n != 3 || i < text.size()) return 0;
  Order order;
  char sep;
  Picture(&order, &sep);
  int y, m, d, ylen;
  switch (order) {
    case kMdy: m = parts[0]; d = parts[1]; y = parts[2]; ylen = lengths[2]; break;
    case kYmd: y = parts[0]; m = parts[1]; d = parts[2]; ylen = lengths[0]; break;
    default: d = parts[0]; m = parts[1]; y = parts[2]; ylen = lengths[2]; break;
  }
  if (ylen <= 2) {
    int epoch = GlobalSettings().epoch;
    int century = epoch / 100 * 100;
    y += century;
    if (y < epoch) y += 100;
  }
  return ValidYmd(y, m, d) ? JulianFromYmd(y, m, d) : 0;
}

}  // namespace trv
