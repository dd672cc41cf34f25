// TDataAware<Base>: what every data-aware control of this library shares on
// top of its Qt base: the link to one field of a data source, the codec of
// the table's text, and storing a pending change when the control loses the
// focus (a refused value is shown and the focus returns to the control).
#ifndef TABULIX_WIDGETS_DATA_AWARE_H_
#define TABULIX_WIDGETS_DATA_AWARE_H_

#include <QFocusEvent>
#include <QTimer>
#include <string>
#include <utility>

#include "widgets/field_data_link.h"
#include "widgets/prompts.h"
#include "widgets/text_codec.h"

namespace widgets {

template <class Base>
class TDataAware : public Base {
 public:
  template <class... Args>
  explicit TDataAware(Args&&... args) : Base(std::forward<Args>(args)...) {
    link_.OnDataChange = [this] {
      if (!changing_) DataChanged();
    };
    link_.OnUpdateData = [this] { UpdateData(); };
    link_.OnEditingChange = [this] { EditingChanged(); };
  }
  ~TDataAware() override {
    // The control's own part is gone already: no callback may reach it.
    link_.OnDataChange = nullptr;
    link_.OnUpdateData = nullptr;
    link_.OnEditingChange = nullptr;
    link_.OnActiveChange = nullptr;
    link_.SetDataSource(nullptr);
  }

  db::TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(db::TDataSource* source) { link_.SetDataSource(source); }
  const std::string& DataField() const { return link_.FieldName(); }
  void SetDataField(const std::string& name) { link_.SetFieldName(name); }
  db::TField* Field() const { return link_.Field(); }
  TFieldDataLink& DataLink() { return link_; }
  bool ReadOnlyLink() const { return link_.ReadOnly(); }
  void SetReadOnlyLink(bool value) { link_.SetReadOnly(value); }
  const TTableTextCodec& Codec() const { return codec_; }
  void SetCodec(const TTableTextCodec& codec) {
    codec_ = codec;
    link_.Reset();
  }

  // Stores a pending change into the field; false (after showing why) when
  // the field refused it.
  bool CommitPending() {
    if (!link_.IsModified()) return true;
    return Guarded(this, [this] { link_.UpdateRecord(); });
  }

 protected:
  // Asks the link for edit state before a change is accepted; false (and
  // the field's value shown again) when the dataset cannot be edited.
  bool BeginChange() {
    bool ok = false;
    // Entering edit state re-reads the record; the control keeps what the
    // user just typed.
    changing_ = true;
    Guarded(this, [&] { ok = link_.Edit(); });
    changing_ = false;
    if (!ok) {
      link_.Reset();
      return false;
    }
    link_.Modified();
    return true;
  }

  // Shows the field's value (the record or the field changed).
  virtual void DataChanged() = 0;
  // Writes the control's value into Field().
  virtual void UpdateData() = 0;
  // Editing started or ended.
  virtual void EditingChanged() {}

  void focusOutEvent(QFocusEvent* event) override {
    Base::focusOutEvent(event);
    if (!CommitPending()) QTimer::singleShot(0, this, [this] { this->setFocus(); });
  }

  TFieldDataLink link_;
  TTableTextCodec codec_;
  bool changing_ = false;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_DATA_AWARE_H_
