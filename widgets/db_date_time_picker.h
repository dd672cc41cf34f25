// TDBDateTimePicker: a date-time picker bound to a date or date-time field.
// It shows the field's value when the record or field changes, writes its own
// value into the field when the dataset asks, accepts a change only after the
// dataset entered edit state, and stores the value when it loses the focus (a
// refused value is shown and the focus returns to the picker).  An empty date
// shows as a blank picker.
#ifndef TABULIX_WIDGETS_DB_DATE_TIME_PICKER_H_
#define TABULIX_WIDGETS_DB_DATE_TIME_PICKER_H_

#include <QDateTimeEdit>

#include "widgets/data_aware.h"

namespace widgets {

// Day serials (days since 1899-12-30, time as the fraction) and Qt values.
QDateTime SerialToDateTime(double serial);
double DateTimeToSerial(const QDateTime& value);

class TDBDateTimePicker : public TDataAware<QDateTimeEdit> {
 public:
  explicit TDBDateTimePicker(QWidget* parent = nullptr);
  // True while the picker shows no date (a null field).
  bool IsBlank() const { return dateTime() == minimumDateTime(); }

 protected:
  void DataChanged() override;
  void UpdateData() override;
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool showing_ = false;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_DB_DATE_TIME_PICKER_H_
