/*
 * Implements the data-aware controls on top of TDataAware. Each DataChanged reads the field
 * through FieldText and the codec into the Qt widget, and each UpdateData writes the widget's
 * value back. Editing keys, clicks and selections first call BeginChange, so the dataset is in
 * edit state before the widget's value changes; a refusal swallows the key or redraws the field's
 * value. Controls that set their own widget from DataChanged raise showing_ for that time, so Qt's
 * change signals are not taken for user edits. Memo controls convert line breaks, and the bar code
 * control keeps only Code 39 characters and paints their bars.
 */
#include "widgets/db_controls.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "dataset/dataset.h"
#include "widgets/dataset_adapter.h"
#include "widgets/rtf_text.h"
#include "tableaccess/zorvan_table.h"

namespace widgets {

QString MemoToText(const TTableTextCodec& codec, const std::string& bytes) {
  QString text = codec.ToText(bytes);
  // The order matters: CR LF pairs go first, so each pair becomes one "\n" rather than two. Lone
  // CRs follow; "a\r\nb\rc" becomes "a\nb\nc".
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar('\r'), QChar('\n'));
  return text;
}

std::string TextToMemo(const TTableTextCodec& codec, const QString& text, bool crlf) {
  QString out = text;
  if (crlf) out.replace(QChar('\n'), QStringLiteral("\r\n"));
  return codec.ToTableBytes(out);
}

namespace {

// Keys that change the text of an editor (so edit state must come first).
bool IsEditingKey(QKeyEvent* event) {
  // These shortcuts are tested before the modifier check below, which would otherwise treat Ctrl+V
  // and the like as non-editing.
  if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
      event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) ||
      event->matches(QKeySequence::DeleteEndOfWord) || event->matches(QKeySequence::DeleteStartOfWord)) {
    return true;
  }
  switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter: return true;
    default: break;
  }
  // Other combinations with Ctrl, Alt or Meta are shortcuts, not typing; only a printable first
  // character counts as typing.
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  return !event->text().isEmpty() && event->text().at(0).isPrint();
}

// Reads the field's text; empty without a field or for null.
std::string FieldText(db::TField* field, bool display) {
  if (field == nullptr) return {};
  // The display form is for showing; the plain text is what editing and writing back use.
  return display ? field->DisplayText() : field->Text();
}

}  // namespace

// ---------------------------------------------------------------- TDBEdit

TDBEdit::TDBEdit(QWidget* parent) : TDataAware<QLineEdit>(parent) {
  // textEdited fires only for user edits, not for setText, so showing a value never marks the link
  // modified.
  connect(this, &QLineEdit::textEdited, this, [this] { link_.Modified(); });
  connect(this, &QLineEdit::returnPressed, this, [this] { CommitPending(); });
  DataChanged();
}

void TDBEdit::DataChanged() {
  db::TField* f = Field();
  // A string field with a size limits the typing to that many characters; other fields allow
  // 32767.
  setMaxLength(f != nullptr && f->DataType() == db::ftString && f->Size() > 0 ? f->Size() : 32767);
  // While the control has the focus and the field can be changed, the edit text is shown;
  // otherwise the display text is shown.
  setText(codec_.ToText(FieldText(f, !(focused_ && link_.CanModify()))));
  setCursorPosition(0);
}

void TDBEdit::UpdateData() {
  if (Field() != nullptr) Field()->SetText(codec_.ToTableBytes(text()));
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
  focused_ = true;
  // Re-reading on focus swaps the display form for the edit form, but never over a pending change.
  if (!link_.IsModified()) DataChanged();
  QLineEdit::focusInEvent(event);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  focused_ = false;
  TDataAware<QLineEdit>::focusOutEvent(event);
  // This runs after the commit attempt, with focused_ already false, so the display form comes
  // back. A refused change stays modified and is kept as typed.
  if (!link_.IsModified()) DataChanged();
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
  // Escape drops a pending change through the link's Reset and selects the text; without a pending
  // change QLineEdit handles it.
  if (event->key() == Qt::Key_Escape && link_.IsModified()) {
    link_.Reset();
    selectAll();
    event->accept();
    return;
  }
  // Return and Enter do not need edit state here: they store the change through returnPressed
  // instead of changing the text.
  if (IsEditingKey(event) && event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    // When edit state cannot be entered, the key is swallowed, so the text keeps matching the
    // field.
    if (!link_.Editing() && !BeginChange()) {
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------- TDBText

TDBText::TDBText(QWidget* parent) : TDataAware<QLabel>(parent) { setTextFormat(Qt::PlainText); }

void TDBText::DataChanged() { setText(codec_.ToText(FieldText(Field(), true))); }

// ---------------------------------------------------------------- TDBCheckBox

TDBCheckBox::TDBCheckBox(QWidget* parent) : TDataAware<QCheckBox>(parent) { DataChanged(); }

void TDBCheckBox::SetValueChecked(const QString& value) {
  value_checked_ = value;
  DataChanged();
}

void TDBCheckBox::SetValueUnchecked(const QString& value) {
  value_unchecked_ = value;
  DataChanged();
}

void TDBCheckBox::DataChanged() {
  db::TField* f = Field();
  if (f == nullptr || f->IsNull()) {
    setCheckState(Qt::Unchecked);
    return;
  }
  if (f->DataType() == db::ftBoolean) {
    setChecked(f->AsBoolean());
    return;
  }
  // A text field is compared trimmed and without case against each ";"-separated value.
  QString text = codec_.ToText(f->AsString()).trimmed();
  auto matches = [&](const QString& values) {
    for (const QString& v : values.split(';')) {
      if (text.compare(v.trimmed(), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
  };
  // A value in both lists counts as unchecked. Example: with checked "T;Y" and unchecked "F;N",
  // "y" checks the box, and "x" or null leaves it unchecked.
  setChecked(matches(value_checked_) && !matches(value_unchecked_));
}

void TDBCheckBox::UpdateData() {
  db::TField* f = Field();
  if (f == nullptr) return;
  if (f->DataType() == db::ftBoolean) {
    f->SetAsBoolean(isChecked());
  } else {
    QString values = isChecked() ? value_checked_ : value_unchecked_;
    // Only the first value is written: "T;Y" writes "T", and a value without ";" is written whole.
    f->SetAsString(codec_.ToTableBytes(values.split(';').value(0)));
  }
}

void TDBCheckBox::nextCheckState() {
  // Edit state is asked before the toggle, so a refused edit leaves the box as it was.
  if (!BeginChange()) return;
  QCheckBox::nextCheckState();
  // A click is a whole change: store it at once.
  CommitPending();
}

// ---------------------------------------------------------------- TDBComboBox

TDBComboBox::TDBComboBox(QWidget* parent) : TDataAware<QComboBox>(parent) {
  setEditable(true);
  // NoInsert keeps Enter from adding the typed text to the list of items.
  setInsertPolicy(QComboBox::NoInsert);
  connect(this, &QComboBox::activated, this, [this](int) {
    // Picking an item is a whole change, stored at once.
    if (BeginChange()) CommitPending();
  });
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { link_.Modified(); });
  DataChanged();
}

void TDBComboBox::DataChanged() {
  db::TField* f = Field();
  QString text = codec_.ToText(FieldText(f, false));
  // MatchFixedString ignores case, so the exact comparison picks an item only when it has the same
  // spelling. The edit text is then set to the untrimmed field text in every case.
  int index = findText(text.trimmed(), Qt::MatchFixedString);
  if (index >= 0 && itemText(index) == text.trimmed()) setCurrentIndex(index);
  setEditText(text);
}

void TDBComboBox::UpdateData() {
  if (Field() != nullptr) Field()->SetText(codec_.ToTableBytes(currentText()));
}

void TDBComboBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && link_.IsModified()) {
    link_.Reset();
    event->accept();
    return;
  }
  if (IsEditingKey(event) && event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter && !link_.Editing() &&
      !BeginChange()) {
    event->accept();
    return;
  }
  QComboBox::keyPressEvent(event);
  // Return and Enter store what was typed once the combo box has handled the key.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) CommitPending();
}

// ---------------------------------------------------------------- TDBListBox

TDBListBox::TDBListBox(QWidget* parent) : TDataAware<QListWidget>(parent) {
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    // showing_ keeps the setCurrentRow in DataChanged from counting as a user choice; row -1 means
    // nothing is selected, so there is nothing to write.
    if (showing_ || row < 0) return;
    if (BeginChange()) CommitPending();
  });
}

void TDBListBox::DataChanged() {
  showing_ = true;
  QString text = codec_.ToText(FieldText(Field(), false)).trimmed();
  int found = -1;
  for (int i = 0; i < count(); ++i) {
    // Items must equal the trimmed field text exactly; with no match the row is -1 and the
    // selection is cleared.
    if (item(i)->text() == text) {
      found = i;
      break;
    }
  }
  setCurrentRow(found);
  showing_ = false;
}

void TDBListBox::UpdateData() {
  if (Field() != nullptr && currentItem() != nullptr) Field()->SetText(codec_.ToTableBytes(currentItem()->text()));
}

// ---------------------------------------------------------------- TDBMemo

TDBMemo::TDBMemo(QWidget* parent) : TDataAware<QPlainTextEdit>(parent) {
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    // textChanged also fires for setPlainText in DataChanged, which is why showing_ is checked.
    if (!showing_) link_.Modified();
  });
}

void TDBMemo::DataChanged() {
  showing_ = true;
  std::string bytes = FieldText(Field(), false);
  // Memos written by xBase programs break lines with CR LF; keep what the
  // memo uses when it is written back.
  crlf_ = bytes.find('\n') == std::string::npos || bytes.find("\r\n") != std::string::npos;
  setPlainText(MemoToText(codec_, bytes));
  showing_ = false;
}

void TDBMemo::UpdateData() {
  if (Field() != nullptr) Field()->SetAsString(TextToMemo(codec_, toPlainText(), crlf_));
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
  if (IsEditingKey(event) && !link_.Editing() && !BeginChange()) {
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------- TDBRadioGroup

TDBRadioGroup::TDBRadioGroup(QWidget* parent) : TDataAware<QGroupBox>(parent), group_(new QButtonGroup(this)) {
  new QVBoxLayout(this);
  connect(group_, &QButtonGroup::idClicked, this, [this](int) {
    if (showing_) return;
    if (BeginChange()) {
      CommitPending();
    } else {
      // When edit state is refused, the buttons are put back to the field's value.
      DataChanged();
    }
  });
}

void TDBRadioGroup::SetItems(const QStringList& items) {
  // Old buttons are deleted before the new ones are added; the button ids equal the item indexes
  // that ValueOf and ItemIndex use.
  for (QAbstractButton* b : group_->buttons()) {
    group_->removeButton(b);
    delete b;
  }
  items_ = items;
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    layout()->addWidget(b);
    group_->addButton(b, i);
  }
  DataChanged();
}

void TDBRadioGroup::SetValues(const QStringList& values) {
  values_ = values;
  DataChanged();
}

int TDBRadioGroup::ItemIndex() const { return group_->checkedId(); }

QRadioButton* TDBRadioGroup::Button(int index) const { return qobject_cast<QRadioButton*>(group_->button(index)); }

// Items beyond the last value stand for themselves; an index past both lists gives an empty
// string.
QString TDBRadioGroup::ValueOf(int index) const { return index < values_.size() ? values_[index] : items_.value(index); }

void TDBRadioGroup::DataChanged() {
  showing_ = true;
  QString text = codec_.ToText(FieldText(Field(), false)).trimmed();
  // An exclusive group does not let its checked button be unchecked, so exclusivity is off while
  // all buttons are cleared; a field matching no value then shows none checked.
  group_->setExclusive(false);
  for (QAbstractButton* b : group_->buttons()) b->setChecked(false);
  for (int i = 0; i < items_.size(); ++i) {
    if (ValueOf(i).compare(text, Qt::CaseInsensitive) == 0) {
      group_->button(i)->setChecked(true);
      break;
    }
  }
  group_->setExclusive(true);
  showing_ = false;
}

void TDBRadioGroup::UpdateData() {
  int index = ItemIndex();
  // With no button checked (-1), the field is left unchanged.
  if (Field() != nullptr && index >= 0) Field()->SetText(codec_.ToTableBytes(ValueOf(index)));
}

// ---------------------------------------------------------------- TDBRichEdit

TDBRichEdit::TDBRichEdit(QWidget* parent) : TDataAware<QTextEdit>(parent) {
  setAcceptRichText(true);
  connect(this, &QTextEdit::textChanged, this, [this] {
    if (!showing_) link_.Modified();
  });
}

void TDBRichEdit::DataChanged() {
  showing_ = true;
  std::string bytes = FieldText(Field(), false);
  // The form found here is kept in plain_, so UpdateData writes back in the same form.
  plain_ = !LooksLikeRtf(bytes);
  if (plain_) setPlainText(MemoToText(codec_, bytes));
  else RtfToDocument(bytes, *document());
  showing_ = false;
}

void TDBRichEdit::UpdateData() {
  if (Field() == nullptr) return;
  // Plain memos are always written back with CR LF line breaks.
  if (plain_) Field()->SetAsString(TextToMemo(codec_, toPlainText(), true));
  else Field()->SetAsString(DocumentToRtf(*document()));
}

void TDBRichEdit::keyPressEvent(QKeyEvent* event) {
  if (IsEditingKey(event) && !link_.Editing() && !BeginChange()) {
    event->accept();
    return;
  }
  QTextEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------- TwwDBSpinEdit

TwwDBSpinEdit::TwwDBSpinEdit(QWidget* parent) : TDataAware<QDoubleSpinBox>(parent) {
  setDecimals(0);
  setRange(-1e15, 1e15);
  // With keyboard tracking off, valueChanged fires once typing is finished rather than on each
  // keystroke, and each such value is stored at once.
  setKeyboardTracking(false);
  connect(this, &QDoubleSpinBox::valueChanged, this, [this](double) {
    if (showing_) return;
    if (BeginChange()) {
      CommitPending();
    } else {
      DataChanged();
    }
  });
}

void TwwDBSpinEdit::FitToField() {
  db::TField* f = Field();
  int width = 15, decimals = 0;
  if (auto* table = ZorvanTableOf(link_.DataSet()); table != nullptr && f != nullptr && f->FieldNo() > 0 &&
                                                      f->FieldNo() <= static_cast<int>(table->FieldInfos().size())) {
    const auto& info = table->FieldInfos()[static_cast<size_t>(f->FieldNo() - 1)];
    width = info.Width;
    decimals = info.Decimals;
  } else if (f != nullptr && (f->DataType() == db::ftFloat || f->DataType() == db::ftCurrency)) {
    decimals = 2;
  }
  setDecimals(decimals);
  // The largest number the field's width holds (a sign takes one place).
  int digits = std::clamp(width - (decimals > 0 ? decimals + 1 : 0), 1, 15);
  double top = std::pow(10.0, digits) - std::pow(10.0, -decimals);
  double bottom = -(std::pow(10.0, std::max(digits - 1, 0)) - std::pow(10.0, -decimals));
  setRange(bottom, top);
}

void TwwDBSpinEdit::DataChanged() {
  showing_ = true;
  // The range is refitted before setValue, so the value shown is clamped to the current field's
  // limits.
  FitToField();
  db::TField* f = Field();
  double v = 0;
  if (f != nullptr && !f->IsNull()) {
    // A value the field cannot convert is shown as 0.
    try {
      v = f->AsFloat();
    } catch (const rtl::Exception&) {
      v = 0;
    }
  }
  setValue(v);
  showing_ = false;
}

void TwwDBSpinEdit::UpdateData() {
  if (Field() != nullptr) Field()->SetAsFloat(value());
}

// ---------------------------------------------------------------- TDBBarCode

namespace {

// Code 39: each character is 9 elements (5 bars, 4 gaps), 3 of them wide;
// the patterns as 9 bits, wide = 1, from the first bar.
struct Code39Char {
  char c;
  int bits;
};
constexpr Code39Char kCode39[] = {
    {'0', 0b000110100}, {'1', 0b100100001}, {'2', 0b001100001}, {'3', 0b101100000}, {'4', 0b000110001},
    {'5', 0b100110000}, {'6', 0b001110000}, {'7', 0b000100101}, {'8', 0b100100100}, {'9', 0b001100100},
    {'A', 0b100001001}, {'B', 0b001001001}, {'C', 0b101001000}, {'D', 0b000011001}, {'E', 0b100011000},
    {'F', 0b001011000}, {'G', 0b000001101}, {'H', 0b100001100}, {'I', 0b001001100}, {'J', 0b000011100},
    {'K', 0b100000011}, {'L', 0b001000011}, {'M', 0b101000010}, {'N', 0b000010011}, {'O', 0b100010010},
    {'P', 0b001010010}, {'Q', 0b000000111}, {'R', 0b100000110}, {'S', 0b001000110}, {'T', 0b000010110},
    {'U', 0b110000001}, {'V', 0b011000001}, {'W', 0b111000000}, {'X', 0b010010001}, {'Y', 0b110010000},
    {'Z', 0b011010000}, {'-', 0b010000101}, {'.', 0b110000100}, {' ', 0b011000100}, {'$', 0b010101000},
    {'/', 0b010100010}, {'+', 0b010001010}, {'%', 0b000101010}, {'*', 0b010010100}};

int Code39Bits(QChar ch) {
  for (const Code39Char& c : kCode39) {
    if (ch == QLatin1Char(c.c)) return c.bits;
  }
  return -1;
}

}  // namespace

TDBBarCode::TDBBarCode(QWidget* parent) : TDataAware<QWidget>(parent) { setMinimumHeight(40); }

std::vector<int> TDBBarCode::Code39Pattern(const QString& text) {
  QString body;
  // Text is upper-cased first; the "*" guard and characters without a pattern are dropped.
  for (QChar ch : text.toUpper()) {
    if (ch != QLatin1Char('*') && Code39Bits(ch) >= 0) body.append(ch);
  }
  std::vector<int> pattern;
  QString full = QStringLiteral("*") + body + QStringLiteral("*");
  for (qsizetype k = 0; k < full.size(); ++k) {
    int bits = Code39Bits(full[k]);
    // Bits are read from the highest, the first bar, down, with 3 units for a wide element and 1
    // for a narrow one.
    for (int e = 8; e >= 0; --e) pattern.push_back((bits >> e) & 1 ? 3 : 1);
    if (k + 1 < full.size()) pattern.push_back(1);  // the gap between characters
  }
  return pattern;
}

void TDBBarCode::DataChanged() {
  QString text = codec_.ToText(FieldText(Field(), false)).trimmed().toUpper();
  code_.clear();
  for (QChar ch : text) {
    // This is the same filter Code39Pattern applies, so the text shown under the bars matches what
    // is encoded.
    if (ch != QLatin1Char('*') && Code39Bits(ch) >= 0) code_.append(ch);
  }
  update();
}

void TDBBarCode::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  std::vector<int> pattern = Code39Pattern(code_);
  int units = 0;
  for (int w : pattern) units += w;
  int text_height = fontMetrics().height();
  // A 4-pixel margin on each side; the remaining width is split evenly over the pattern's units.
  double unit = units > 0 ? double(width() - 8) / units : 1;
  double x = 4;
  for (size_t i = 0; i < pattern.size(); ++i) {
    double w = pattern[i] * unit;
    // The pattern alternates and starts with a bar, so even elements are painted black and odd
    // ones stay as white gaps.
    if (i % 2 == 0) p.fillRect(QRectF(x, 4, w, height() - text_height - 8), Qt::black);
    x += w;
  }
  p.setPen(Qt::black);
  // The code's text is drawn centred in the strip left below the bars.
  p.drawText(QRect(0, height() - text_height - 2, width(), text_height), Qt::AlignHCenter, code_);
}

}  // namespace widgets
