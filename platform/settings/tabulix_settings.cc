/*
 * Typed wrappers that read and write one TRegIniFile value in kProductSection, taking the name and
 * the default from the setting descriptor; writes pass on TRegIniFile's success flag.
 */
#include "settings/tabulix_settings.h"

namespace settings {

bool ReadSetting(const TRegIniFile& reg, const TBoolSetting& setting) {
  return reg.ReadBool(kProductSection, setting.name, setting.default_value);
}

int32_t ReadSetting(const TRegIniFile& reg, const TIntSetting& setting) {
  return reg.ReadInteger(kProductSection, setting.name, setting.default_value);
}

std::string ReadSetting(const TRegIniFile& reg, const TTextSetting& setting) {
  // The descriptor's default is a const char* and becomes the std::string default here.
  return reg.ReadString(kProductSection, setting.name, setting.default_value);
}

bool WriteSetting(TRegIniFile& reg, const TBoolSetting& setting, bool value) {
  // Stored as "1" or "0", which ReadBool reads back through ReadInteger.
  return reg.WriteBool(kProductSection, setting.name, value);
}

bool WriteSetting(TRegIniFile& reg, const TIntSetting& setting, int32_t value) {
  return reg.WriteInteger(kProductSection, setting.name, value);
}

bool WriteSetting(TRegIniFile& reg, const TTextSetting& setting, const std::string& value) {
  return reg.WriteString(kProductSection, setting.name, value);
}

}  // namespace settings
