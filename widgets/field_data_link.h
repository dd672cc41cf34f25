// TFieldDataLink: the link a data-aware control keeps to one field of a data
// source.  It tells the control when the field's value changed (show it),
// when the dataset wants the control's value (store it), and when editing
// starts or ends; the control asks it to put the dataset into edit state
// before it accepts a change.
#ifndef TABULIX_WIDGETS_FIELD_DATA_LINK_H_
#define TABULIX_WIDGETS_FIELD_DATA_LINK_H_

#include <functional>
#include <string>

#include "dataset/data_source.h"
#include "dataset/dataset.h"
#include "dataset/field.h"

namespace widgets {

class TFieldDataLink : public db::TDataLink {
 public:
  using TNotify = std::function<void()>;

  TFieldDataLink() = default;

  // The field's name; the field object is looked up whenever the dataset
  // opens or its layout changes.
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& name);
  // The linked field; nullptr while inactive or when the name is unknown.
  db::TField* Field() const { return field_; }

  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  // True when the control may change the field: a field is linked, the link
  // is not read-only, the field is not read-only and the dataset can modify.
  bool CanModify() const;
  // Puts the dataset into edit state (unless it is editing already); true
  // when the control may now change the field.
  bool Edit();
  // True while the dataset edits and the control may change the field.
  bool Editing() const { return editing_; }
  // Marks the control's value as changed and not yet stored.
  void Modified() { modified_ = true; }
  bool IsModified() const { return modified_; }
  // Shows the field's value again, dropping the control's change.
  void Reset() { RecordChanged(nullptr); }
  // Stores the control's changed value into the field now (OnUpdateData).
  void UpdateRecord();

  // The field's value changed or another record became current: show it.
  TNotify OnDataChange;
  // The dataset wants the control's value: write it into Field().
  TNotify OnUpdateData;
  // Editing started or ended.
  TNotify OnEditingChange;
  // The dataset opened or closed (or the source was switched).
  TNotify OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(db::TField* field) override;
  void UpdateData() override;

 private:
  void UpdateField();
  void UpdateEditing();

  std::string field_name_;
  db::TField* field_ = nullptr;
  bool read_only_ = false;
  bool modified_ = false;
  bool editing_ = false;
  bool storing_ = false;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_FIELD_DATA_LINK_H_
