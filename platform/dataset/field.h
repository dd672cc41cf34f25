// TField and its kinds: the typed view of one column of a dataset's current
// record.  A field reads and writes its value through its dataset
// (GetFieldData / SetFieldData); the dataset decides which record buffer holds
// it.  Each kind defines the native form of its value in a record buffer:
//
//   TStringField    Size + 1 bytes, zero-terminated
//   TSmallintField  int16         TIntegerField  int32
//   TFloatField     double        TBooleanField  int16 (-1 true, 0 false)
//   TDateField      int32 days from 1899-12-30    TDateTimeField double
//   TBlobField, TMemoField: no bytes in the record buffer (data size 0); the
//                   value travels through blob streams of the dataset.
#ifndef TABULIX_DATASET_FIELD_H_
#define TABULIX_DATASET_FIELD_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/blob_stream.h"
#include "dataset/db_common.h"
#include "dataset/variant.h"

namespace db {

class TDataSet;
class TField;
class TFields;

// What a field asks of the dataset that holds it: its value in the current
// record buffer and a stream over its blob.  TDataSet implements it; a field
// reaches its storage only through it.
class TFieldStorage {
 public:
  // False for null; a null buffer only asks.
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  // A stream over the blob field's value in the current record.
  virtual std::unique_ptr<TBlobStream> CreateBlobStream(TField* field, TBlobStreamMode mode) = 0;

 protected:
  ~TFieldStorage() = default;
};

class TField {
 public:
  using TFieldNotifyEvent = std::function<void(TField& sender)>;
  using TFieldGetTextEvent = std::function<void(TField& sender, std::string& text, bool display_text)>;
  using TFieldSetTextEvent = std::function<void(TField& sender, const std::string& text)>;

  TField(TFieldType type, int size);
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  // Identity and layout.
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string name) { field_name_ = std::move(name); }
  TFieldType DataType() const { return data_type_; }
  // Declared size: characters of a string field, 0 for fixed-size kinds.
  int Size() const { return size_; }
  void SetSize(int size) { size_ = size; }
  // Bytes of the native value in a record buffer.
  virtual int DataSize() const { return 0; }
  // Position of the column in the dataset's field definitions (from 1); 0 for
  // fields that are not data fields.
  int FieldNo() const { return field_no_; }
  void SetFieldNo(int field_no) { field_no_ = field_no; }
  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind kind) { field_kind_ = kind; }
  bool Calculated() const { return field_kind_ == fkCalculated; }
  bool Lookup() const { return field_kind_ == fkLookup; }
  // Offset of a calculated or lookup field in its dataset's calculated area.
  int Offset() const { return offset_; }
  void SetOffset(int offset) { offset_ = offset; }
  TDataSet* DataSet() const;
  // Position in the dataset's field list.
  int Index() const;
  virtual bool IsBlob() const { return false; }

  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }
  // The label grids show; the field name unless set.
  const std::string& DisplayLabel() const { return display_label_.empty() ? field_name_ : display_label_; }
  void SetDisplayLabel(std::string label) { display_label_ = std::move(label); }
  int DisplayWidth() const { return display_width_ > 0 ? display_width_ : DefaultDisplayWidth(); }
  void SetDisplayWidth(int width) { display_width_ = width; }

  // Lookup fields: the value of LookupResultField of the record of
  // LookupDataSet whose LookupKeyFields equal this dataset's KeyFields.
  TDataSet* LookupDataSet() const { return lookup_dataset_; }
  void SetLookupDataSet(TDataSet* dataset) { lookup_dataset_ = dataset; }
  const std::string& KeyFields() const { return key_fields_; }
  void SetKeyFields(std::string names) { key_fields_ = std::move(names); }
  const std::string& LookupKeyFields() const { return lookup_key_fields_; }
  void SetLookupKeyFields(std::string names) { lookup_key_fields_ = std::move(names); }
  const std::string& LookupResultField() const { return lookup_result_field_; }
  void SetLookupResultField(std::string name) { lookup_result_field_ = std::move(name); }

  // Raw access to the native value.  GetData answers false for null (the
  // buffer is then untouched); a null buffer only asks whether a value is
  // present.  SetData(nullptr) makes the value null.  Both raise
  // EDatabaseError when the field has no dataset.
  bool GetData(void* buffer) const;
  void SetData(const void* buffer);

  bool IsNull() const;
  void Clear() { SetData(nullptr); }

  // Typed accessors.  Reading a null gives "", 0, false.  A kind that cannot
  // represent the asked type raises "Cannot access field 'X' as type Y".
  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual double AsDateTime() const;
  virtual void SetAsDateTime(double value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual Variant AsVariant() const;
  virtual void SetAsVariant(const Variant& value);
  Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }

  // Text for editing and for display (OnGetText may replace both).
  std::string Text() const;
  std::string DisplayText() const;
  void SetText(const std::string& text);

  // Called by the dataset with the new native value before it is stored:
  // runs OnValidate, during which the field reads as the new value.
  void Validate(const void* buffer);
  // Called by the dataset after the value changed: runs OnChange.
  void Change();

  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

 protected:
  virtual std::string GetText(bool display_text) const { return AsString(); }
  virtual int DefaultDisplayWidth() const { return 10; }
  [[noreturn]] void AccessError(const char* type_name) const;
  [[noreturn]] void RangeError(const std::string& value, const std::string& min, const std::string& max) const;
  // The storage of the dataset that holds the field; raises "Field 'X' has no
  // dataset" for a field outside a dataset.
  TFieldStorage& Storage() const;

 private:
  friend class TDataSet;
  friend class TFields;

  std::string field_name_;
  TFieldType data_type_;
  int size_;
  int field_no_ = 0;
  TFieldKind field_kind_ = fkData;
  int offset_ = 0;
  // The fields of the dataset that holds this one (set by TFields::Add).
  TFields* owner_ = nullptr;
  bool required_ = false;
  bool read_only_ = false;
  bool visible_ = true;
  std::string display_label_;
  int display_width_ = 0;
  TDataSet* lookup_dataset_ = nullptr;
  std::string key_fields_;
  std::string lookup_key_fields_;
  std::string lookup_result_field_;
  // While OnValidate runs, the field reads the value about to be stored.
  bool validating_ = false;
  const void* validate_buffer_ = nullptr;
};

class TStringField : public TField {
 public:
  explicit TStringField(int size = 20) : TField(ftString, size) {}
  int DataSize() const override { return Size() + 1; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  double AsDateTime() const override;
  void SetAsDateTime(double value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  Variant AsVariant() const override;

 protected:
  int DefaultDisplayWidth() const override { return Size(); }
};

// Whole numbers with an allowed range; MinValue == MaxValue == 0 means the
// kind's own range.
class TIntegerField : public TField {
 public:
  TIntegerField() : TIntegerField(ftInteger, -2147483647 - 1, 2147483647) {}
  int DataSize() const override { return 4; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  double AsFloat() const override { return AsInteger(); }
  void SetAsFloat(double value) override;
  bool AsBoolean() const override { return AsInteger() != 0; }
  void SetAsBoolean(bool value) override { SetAsInteger(value ? 1 : 0); }
  Variant AsVariant() const override;
  int32_t MinValue() const { return min_value_; }
  int32_t MaxValue() const { return max_value_; }
  void SetMinValue(int32_t value) { min_value_ = value; }
  void SetMaxValue(int32_t value) { max_value_ = value; }
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string format) { display_format_ = std::move(format); }

 protected:
  TIntegerField(TFieldType type, int32_t kind_min, int32_t kind_max);
  std::string GetText(bool display_text) const override;
  // Reads the native value; false for null.
  virtual bool ReadValue(int32_t& value) const;
  virtual void WriteValue(int32_t value);

 private:
  int32_t kind_min_, kind_max_;
  int32_t min_value_ = 0, max_value_ = 0;
  std::string display_format_;
};

class TSmallintField : public TIntegerField {
 public:
  TSmallintField() : TIntegerField(ftSmallint, -32768, 32767) {}
  int DataSize() const override { return 2; }

 protected:
  bool ReadValue(int32_t& value) const override;
  void WriteValue(int32_t value) override;
};

class TFloatField : public TField {
 public:
  TFloatField() : TFloatField(ftFloat) {}
  int DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override { SetAsFloat(value); }
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Variant AsVariant() const override;
  // Significant digits of the general text format (default 15).
  int Precision() const { return precision_; }
  void SetPrecision(int digits) { precision_ = digits < 2 ? 2 : digits > 15 ? 15 : digits; }
  double MinValue() const { return min_value_; }
  double MaxValue() const { return max_value_; }
  void SetMinValue(double value) { min_value_ = value; }
  void SetMaxValue(double value) { max_value_ = value; }
  // A picture such as "0.00" or "#,##0.00" for display and editing.
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string format) { display_format_ = std::move(format); }
  bool Currency() const { return currency_; }
  void SetCurrency(bool value) { currency_ = value; }

 protected:
  explicit TFloatField(TFieldType type) : TField(type, 0) {}
  std::string GetText(bool display_text) const override;

 private:
  int precision_ = 15;
  double min_value_ = 0, max_value_ = 0;
  std::string display_format_;
  bool currency_ = false;
};

class TCurrencyField : public TFloatField {
 public:
  TCurrencyField() : TFloatField(ftCurrency) { SetCurrency(true); }
};

class TBooleanField : public TField {
 public:
  TBooleanField() : TField(ftBoolean, 0) {}
  int DataSize() const override { return 2; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  int32_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  void SetAsInteger(int32_t value) override { SetAsBoolean(value != 0); }
  Variant AsVariant() const override;
  // "True;False" by default: the texts shown for true and false and accepted
  // (also as prefixes, without regard to case) when text is written.
  const std::string& DisplayValues() const { return display_values_; }
  void SetDisplayValues(std::string values);

 private:
  std::string display_values_ = "True;False";
  std::string true_text_ = "True", false_text_ = "False";
};

class TDateTimeField : public TField {
 public:
  TDateTimeField() : TDateTimeField(ftDateTime) {}
  int DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  double AsDateTime() const override;
  void SetAsDateTime(double value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  Variant AsVariant() const override;

 protected:
  explicit TDateTimeField(TFieldType type) : TField(type, 0) {}
  virtual bool ReadSerial(double& serial) const;
  virtual void WriteSerial(double serial);
};

class TDateField : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(ftDate) {}
  int DataSize() const override { return 4; }

 protected:
  bool ReadSerial(double& serial) const override;
  void WriteSerial(double serial) override;
};

// Binary large objects.  The value is read and written through the dataset's
// blob streams (TDataSet::CreateBlobStream); AsString gives every byte,
// zero bytes included.
class TBlobField : public TField {
 public:
  TBlobField() : TBlobField(ftBlob) {}
  bool IsBlob() const override { return true; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
  // Length of the value in bytes.
  int64_t BlobSize() const;
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

 protected:
  explicit TBlobField(TFieldType type) : TField(type, 0) {}
  std::string GetText(bool display_text) const override;
};

class TMemoField : public TBlobField {
 public:
  TMemoField() : TBlobField(ftMemo) {}

 protected:
  std::string GetText(bool display_text) const override;
};

class TGraphicField : public TBlobField {
 public:
  TGraphicField() : TBlobField(ftGraphic) {}
};

// Creates the field kind of a data type (size used by string fields).
std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int size);

// The fields of a dataset, in order.  Owns them.
class TFields {
 public:
  // `storage` is the dataset's side of the fields' values (the dataset itself).
  TFields(TDataSet* dataset, TFieldStorage* storage) : dataset_(dataset), storage_(storage) {}
  TDataSet* DataSet() const { return dataset_; }
  TFieldStorage& Storage() const { return *storage_; }
  int Count() const { return static_cast<int>(fields_.size()); }
  TField* operator[](int index) const;
  // Field by name without regard to case; nullptr when absent.
  TField* FindField(const std::string& name) const;
  // Raises EDatabaseError "Field 'X' not found".
  TField* FieldByName(const std::string& name) const;
  // The data field with that field number; nullptr when absent.
  TField* FieldByNumber(int field_no) const;
  // Adds the field at the end; raises "Duplicate field name 'X'".
  TField* Add(std::unique_ptr<TField> field);
  // Removes and destroys the field.
  void Remove(TField* field);
  void Clear();
  int IndexOf(const TField* field) const;
  // For a dataset that keeps its fields between opens: Detach moves every
  // field out into `kept` (this list is empty after it); Reattach moves
  // fields detached from this list back into it, when it is empty.
  void Detach(std::vector<std::unique_ptr<TField>>& kept);
  void Reattach(std::vector<std::unique_ptr<TField>>& kept);

 private:
  TDataSet* dataset_;
  TFieldStorage* storage_;
  std::vector<std::unique_ptr<TField>> fields_;
};

inline TDataSet* TField::DataSet() const { return owner_ == nullptr ? nullptr : owner_->DataSet(); }

// Splits a list of names separated by ";" (blanks around names removed).
std::vector<std::string> SplitFieldNames(const std::string& names);

}  // namespace db

#endif  // TABULIX_DATASET_FIELD_H_
