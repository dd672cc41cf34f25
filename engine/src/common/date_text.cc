#include "common/date_text.h"

#include "common/julian.h"

namespace trv {

namespace {

// Order of the day, month and year parts in the date texts of each format.
struct DateLayout {
  char order[3];  // 'D', 'M', 'Y'
  char separator;
};

DateLayout LayoutOf(DateFormat format) {
  switch (format) {
    case DateFormat::kAnsi: return {{'Y', 'M', 'D'}, '.'};
    case DateFormat::kBritish:
    case DateFormat::kFrench: return {{'D', 'M', 'Y'}, '/'};
    case DateFormat::kGerman: return {{'D', 'M', 'Y'}, '.'};
    case DateFormat::kItalian:
    case DateFormat::kSpanish: return {{'D', 'M', 'Y'}, '-'};
    case DateFormat::kAmerican:
    case DateFormat::kWindows:
    default: return {{'M', 'D', 'Y'}, '/'};
  }
}

void PutDigits(std::string* out, int value, int digits) {
  char buf[4];
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = char('0' + value % 10);
    value /= 10;
  }
  out->append(buf, size_t(digits));
}

// The groups of digits at the start of a date text: at most three, each of at
// most four digits.
struct DateGroups {
  int values[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int count = 0;
  bool too_long = false;  // a group had more than four digits
  bool exact = true;      // digit groups with one separator between (and at most after)
};

DateGroups ScanGroups(std::string_view text) {
  DateGroups g;
  size_t i = 0;
  size_t gap = 0;  // non-digits since the last group
  bool leading = true;
  while (i < text.size()) {
    char ch = text[i];
    if (ch < '0' || ch > '9') {
      ++gap;
      ++i;
      continue;
    }
    if (g.count == 3) break;
    if ((leading && gap != 0) || (!leading && gap != 1)) g.exact = false;
    leading = false;
    gap = 0;
    int n = g.count++;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (++g.digits[n] > 4) {
        g.too_long = true;
        return g;
      }
      g.values[n] = g.values[n] * 10 + (text[i] - '0');
    }
  }
  // One character may follow the third group (a separator left over).
  if (g.count != 3 || i < text.size() || gap > 1) g.exact = false;
  return g;
}

// The date of three groups in the layout of `settings`; 0 when invalid.
int32_t DateFromGroups(const DateGroups& g, const Settings& settings) {
  if (g.too_long || g.count != 3) return 0;
  DateLayout layout = LayoutOf(settings.date_format);
  int y = 0, m = 0, d = 0, ydigits = 0;
  for (int k = 0; k < 3; ++k) {
    switch (layout.order[k]) {
      case 'Y': y = g.values[k]; ydigits = g.digits[k]; break;
      case 'M': m = g.values[k]; break;
      default: d = g.values[k]; break;
    }
  }
  if (ydigits <= 2) {
    int epoch = settings.epoch;
    if (epoch < 100 || epoch > 2999) epoch = 1900;
    int century = epoch / 100 * 100;
    y += century;
    if (y < epoch) y += 100;
  }
  return JulianFromYmd(y, m, d);
}

}  // namespace

std::string DateToTextWith(int32_t julian, const Settings& settings) {
  DateLayout layout = LayoutOf(settings.date_format);
  std::string out;
  out.reserve(10);
  int y = 0, m = 0, d = 0;
  bool empty = julian <= 0;
  if (!empty) {
    YmdFromJulian(julian, &y, &m, &d);
    if (y < 1 || y > 9999) empty = true;
  }
  for (int k = 0; k < 3; ++k) {
    if (k > 0) out.push_back(layout.separator);
    char part = layout.order[k];
    int digits = part == 'Y' && settings.century ? 4 : 2;
    if (empty) {
      out.append(size_t(digits), ' ');
    } else if (part == 'Y') {
      PutDigits(&out, settings.century ? y : y % 100, digits);
    } else {
      PutDigits(&out, part == 'M' ? m : d, 2);
    }
  }
  return out;
}

int32_t TextToDateWith(std::string_view text, const Settings& settings) {
  return DateFromGroups(ScanGroups(text), settings);
}

std::string FormatDateText(int32_t julian) { return DateToTextWith(julian, CurrentSettings()); }

int32_t ParseDateText(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return 0;
  if (text.size() == 8 && text.find_first_not_of("0123456789") == std::string_view::npos) {
    return JulianFromDbfDate(text);
  }
  DateGroups groups = ScanGroups(text);
  return groups.exact ? DateFromGroups(groups, CurrentSettings()) : 0;
}

}  // namespace trv
