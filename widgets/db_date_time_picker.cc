/*
 * Converts between day serials (whole days counted from 1899-12-30, with the time as a fraction of
 * a day) and Qt date-times, and drives a date-time edit from a data field. DataChanged loads the
 * field into the widget with showing_ set, so the dateTimeChanged handler ignores its own
 * programmatic change. A user change calls BeginChange, and if that is refused the field's value
 * is shown again. UpdateData writes the value back and clears the field when the picker sits at
 * its minimum, kBlank.
 */
#include "widgets/db_date_time_picker.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <cmath>

#include "rtl/format_settings.h"

namespace widgets {

namespace {

const QDate kSerialZero(1899, 12, 30);
// The picker's lowest value stands for "no date".
const QDateTime kBlank(QDate(100, 1, 1), QTime(0, 0));

// The process short date format as a Qt display format: "m/d/yyyy" becomes
// "M/d/yyyy", with the process date separator.
QString QtDateFormat() {
  const rtl::TFormatSettings& fs = rtl::FormatSettings();
  QString out;
  // Lowercase 'd' and 'y' already mean day and year in Qt and pass through the default branch.
  // Both cases of 'm' become 'M' because a lowercase 'm' is minutes in Qt.
  for (char c : fs.ShortDateFormat) {
    switch (c) {
      case 'm':
      case 'M': out += QLatin1Char('M'); break;
      case 'D': out += QLatin1Char('d'); break;
      case 'Y': out += QLatin1Char('y'); break;
      case '/': out += QLatin1Char(fs.DateSeparator); break;
      default: out += QLatin1Char(c); break;
    }
  }
  return out;
}

}  // namespace

QDateTime SerialToDateTime(double serial) {
  // floor rather than truncation keeps the fraction positive for negative serials: -0.25 gives day
  // -1 and 0.75 of a day, which is 18:00 on 1899-12-29.
  double days = std::floor(serial);
  // The fraction is rounded to whole milliseconds: 0.5 gives 43200000 ms, which is noon.
  qint64 ms = std::llround((serial - days) * 86400000.0);
  return QDateTime(kSerialZero.addDays(static_cast<qint64>(days)), QTime(0, 0)).addMSecs(ms);
}

double DateTimeToSerial(const QDateTime& value) {
  double days = static_cast<double>(kSerialZero.daysTo(value.date()));
  // This inverts SerialToDateTime: 1900-01-01 at 06:00 is 2 days plus 21600000/86400000, giving
  // 2.25.
  return days + value.time().msecsSinceStartOfDay() / 86400000.0;
}

TDBDateTimePicker::TDBDateTimePicker(QWidget* parent) : TDataAware<QDateTimeEdit>(parent) {
  setCalendarPopup(true);
  setMinimumDateTime(kBlank);
  setSpecialValueText(QStringLiteral(" "));
  setDisplayFormat(QtDateFormat());
  connect(this, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime&) {
    // showing_ is set by DataChanged and by the Delete/Backspace path, so their own setDateTime
    // calls do not count as user edits.
    if (showing_) return;
    // The change is accepted only once the dataset edits.
    if (!BeginChange()) DataChanged();
  });
  DataChanged();
}

void TDBDateTimePicker::DataChanged() {
  showing_ = true;
  db::TField* f = Field();
  bool has_time = f != nullptr && f->DataType() == db::ftDateTime;
  // Only ftDateTime fields get the 12-hour time appended; every other field shows the date alone.
  setDisplayFormat(has_time ? QtDateFormat() + QStringLiteral(" h:mm:ss AP") : QtDateFormat());
  if (f == nullptr || f->IsNull()) {
    setDateTime(kBlank);
  } else {
    double serial = 0;
    try {
      serial = f->AsDateTime();
    } catch (const rtl::Exception&) {
      // A value that cannot be read shows as serial 0, which is 1899-12-30.
      serial = 0;
    }
    setDateTime(SerialToDateTime(serial));
  }
  showing_ = false;
}

void TDBDateTimePicker::UpdateData() {
  db::TField* f = Field();
  if (f == nullptr) return;
  // The picker is blank when it sits at its minimum, kBlank, so the field is cleared rather than
  // given that date.
  if (IsBlank()) f->Clear();
  else f->SetAsDateTime(DateTimeToSerial(dateTime()));
}

void TDBDateTimePicker::focusInEvent(QFocusEvent* event) {
  // Entering asks whether the field may be changed at all.
  setReadOnly(!link_.CanModify());
  QDateTimeEdit::focusInEvent(event);
}

void TDBDateTimePicker::keyPressEvent(QKeyEvent* event) {
  // While the link holds an unsaved change, Escape is handed to link_.Reset and swallowed instead
  // of reaching QDateTimeEdit.
  if (event->key() == Qt::Key_Escape && link_.IsModified()) {
    link_.Reset();
    event->accept();
    return;
  }
  // The date is emptied only when the whole text is selected; a partial selection goes to the
  // normal editing.
  if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && lineEdit()->selectedText() == lineEdit()->text()) {
    // Clearing the whole text empties the date.
    if (BeginChange()) {
      // showing_ keeps the handler from calling BeginChange a second time for this programmatic
      // blank.
      showing_ = true;
      setDateTime(kBlank);
      showing_ = false;
    }
    event->accept();
    return;
  }
  QDateTimeEdit::keyPressEvent(event);
}

}  // namespace widgets
