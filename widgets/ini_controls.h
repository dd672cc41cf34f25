// The INI-bound controls: TIASource names an INI file and reads and writes
// its values; TIALink ties one control to a source, a section and an item;
// TIACheckBox, TIAEdit and TIARadioButton each own a link and load their
// state from the file or store it on request.  A control without a source
// (or with an empty section or item) is a plain control.
//
// Requests carry a code and a sub-code: code 100 with sub-code 101 stores
// the control's value, code 100 with any other sub-code loads it, any other
// code does nothing.
#ifndef TABULIX_WIDGETS_INI_CONTROLS_H_
#define TABULIX_WIDGETS_INI_CONTROLS_H_

#include <QCheckBox>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QRadioButton>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace widgets {

// A request to an INI-bound control.
struct TIniRequest {
  int32_t Code = 0;
  int32_t SubCode = 0;
};
constexpr int32_t kIniRequest = 100;
constexpr int32_t kIniStore = 101;

class TIALink;

class TIASource : public QObject {
  Q_OBJECT

 public:
  explicit TIASource(QObject* parent = nullptr);
  ~TIASource() override;

  // The INI file named at design time.
  const std::string& FileName() const { return file_name_; }
  void SetFileName(const std::string& name) { file_name_ = name; }
  // Take the file in the program's folder.
  bool UseAppDir() const { return use_app_dir_; }
  void SetUseAppDir(bool value) { use_app_dir_ = value; }
  // Use the program's own name with the extension ".ini".
  bool AutoName() const { return auto_name_; }
  void SetAutoName(bool value) { auto_name_ = value; }

  // The file used: FileName; with UseAppDir the program's folder joined with
  // FileName's name part in lower case; with AutoName the program's path with
  // its extension changed to ".ini", whatever the others say.
  std::string GetFileName() const;

  // The item's value (at most 1023 characters), or `default_value`.
  std::string ReadString(const std::string& section, const std::string& item, const std::string& default_value) const;
  // Raises rtl::Exception "Unable to write to <file>" when the file cannot
  // be written.
  void WriteString(const std::string& section, const std::string& item, const std::string& value);
  // "0x" followed by hexadecimal digits (any case), or a decimal number;
  // `default_value` for anything else.
  int32_t ReadInteger(const std::string& section, const std::string& item, int32_t default_value) const;
  bool ReadBool(const std::string& section, const std::string& item, bool default_value) const;
  void WriteBool(const std::string& section, const std::string& item, bool value);

  // Registers a link once; unregisters it.
  void AddLink(TIALink* link);
  void RemoveLink(TIALink* link);
  const std::vector<TIALink*>& Links() const { return links_; }
  // Sends a request to every control registered with this source.
  void SendRequest(const TIniRequest& request);

  // The program path the names are made from (tests give their own).
  static void SetProgramPathForTesting(const std::string& path);

 private:
  std::string file_name_;
  bool use_app_dir_ = false;
  bool auto_name_ = false;
  std::vector<TIALink*> links_;
};

class TIALink {
 public:
  using TRequestHandler = std::function<void(const TIniRequest& request)>;

  TIALink(QWidget* control, TRequestHandler handler);
  ~TIALink();
  TIALink(const TIALink&) = delete;
  TIALink& operator=(const TIALink&) = delete;

  QWidget* Control() const { return control_; }
  TIASource* Source() const { return source_; }
  // Unregisters from the old source, registers with the new one; nothing when
  // unchanged.  A source that goes away leaves the link without one.
  void SetSource(TIASource* source);
  const std::string& Section() const { return section_; }
  // Stores the text cut to 40 characters.
  void SetSection(const std::string& section);
  const std::string& Item() const { return item_; }
  void SetItem(const std::string& item);
  // True when a load or store can act: a source and a section and an item.
  bool Bound() const { return source_ != nullptr && !section_.empty() && !item_.empty(); }
  void Request(const TIniRequest& request) {
    if (handler_) handler_(request);
  }

 private:
  QWidget* control_;
  TRequestHandler handler_;
  QPointer<TIASource> source_;
  QMetaObject::Connection source_gone_;
  std::string section_, item_;
};

// The shared part of the three controls: the published INISource, INISection
// and INIItem passing through the link.
#define TABULIX_INI_PROPERTIES                                                         \
  TIASource* INISource() const { return FIALink.Source(); }                           \
  void SetINISource(TIASource* source) { FIALink.SetSource(source); }                 \
  const std::string& INISection() const { return FIALink.Section(); }                \
  void SetINISection(const std::string& section) { FIALink.SetSection(section); }     \
  const std::string& INIItem() const { return FIALink.Item(); }                       \
  void SetINIItem(const std::string& item) { FIALink.SetItem(item); }

class TIACheckBox : public QCheckBox {
 public:
  explicit TIACheckBox(QWidget* parent = nullptr);
  TABULIX_INI_PROPERTIES
  // Loads (checked := ReadBool with the current state as default) or stores.
  virtual void IniRequest(const TIniRequest& request);
  TIALink FIALink;
};

class TIAEdit : public QLineEdit {
 public:
  explicit TIAEdit(QWidget* parent = nullptr);
  TABULIX_INI_PROPERTIES
  // Loads (text := ReadString with the current text as default) or stores.
  virtual void IniRequest(const TIniRequest& request);
  TIALink FIALink;
};

class TIARadioButton : public QRadioButton {
 public:
  explicit TIARadioButton(QWidget* parent = nullptr);
  TABULIX_INI_PROPERTIES
  virtual void IniRequest(const TIniRequest& request);
  TIALink FIALink;
};

#undef TABULIX_INI_PROPERTIES

}  // namespace widgets

#endif  // TABULIX_WIDGETS_INI_CONTROLS_H_
