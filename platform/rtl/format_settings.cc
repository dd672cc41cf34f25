/*
 * Holds the process-wide settings in a function-local static and builds the invariant settings
 * once from the defaults, with fixed date and time patterns. The saver copies the live settings
 * and later writes the copy back.
 */
#include "rtl/format_settings.h"

namespace rtl {

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

const TFormatSettings& InvariantFormatSettings() {
  static const TFormatSettings invariant = [] {
    TFormatSettings s;
    s.ShortDateFormat = "mm/dd/yyyy";
    s.LongDateFormat = "dddd, dd mmmm yyyy";
    s.ShortTimeFormat = "hh:nn";
    s.LongTimeFormat = "hh:nn:ss";
    s.TwoDigitYearCenturyWindow = 0;
    return s;
  }();
  return invariant;
}

TFormatSettingsSaver::TFormatSettingsSaver() : saved_(FormatSettings()) {}

TFormatSettingsSaver::~TFormatSettingsSaver() { FormatSettings() = saved_; }

}  // namespace rtl
