// The widget factory: one operation per kind of control, each making a new
// widget (a class named TWidget followed by its base control's name) that
// belongs to a given owner, is placed on it when it is a visible control, and
// passes its click (or change) on to the event of an object the caller
// supplies (TWidgetEvents).  Some kinds take an integer value instead, which
// the widget keeps.  The factory is a single object reached through
// TWidgetFactory::AccessInstance.
#ifndef TABULIX_WIDGETS_WIDGET_FACTORY_H_
#define TABULIX_WIDGETS_WIDGET_FACTORY_H_

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <string>

#include "widgets/db_controls.h"
#include "widgets/db_date_time_picker.h"
#include "widgets/folder_browser.h"

// Only pointers to these two classes appear below (Group, Model and the private members), so
// forward declarations are enough and their headers need not be included here.
class QButtonGroup;
class QFileSystemModel;

namespace widgets {

// The caller's object that holds the event a widget passes its click (or
// change) on to, with the widget as sender.
struct TWidgetEvents {
  // Left empty, the event does nothing, because ForwardEvent tests it before calling. The sender
  // arrives as a plain QObject pointer, so a handler shared by several widgets has to cast it back
  // to the concrete widget class to tell them apart.
  std::function<void(QObject* sender)> OnEvent;
};

// A widget that passes its event on.
template <class Base>
class TEventWidget : public Base {
 public:
  // Hands every constructor argument on unchanged to Base, so each widget class can pass whatever
  // its base control's constructor expects, usually just the parent widget.
  template <class... Args>
  explicit TEventWidget(Args&&... args) : Base(std::forward<Args>(args)...) {}
  // Only the pointer is kept. The TWidgetEvents object it points to has to stay alive for as long
  // as the widget may still call ForwardEvent; otherwise the call reads a destroyed object.
  TWidgetEvents* WidgetEvents = nullptr;
  // Calls the caller's event, when it has one, with this widget as sender.
  void ForwardEvent() {
    // Both tests are needed: a null pointer would be dereferenced, and calling an empty
    // std::function throws std::bad_function_call. Passing this as the sender requires Base to
    // derive from QObject, or the conversion does not compile.
    if (WidgetEvents != nullptr && WidgetEvents->OnEvent) WidgetEvents->OnEvent(this);
  }
};

// A widget that keeps an integer given at its creation.
template <class Base>
class TValueWidget : public Base {
 public:
  // Forwards its arguments to Base exactly as TEventWidget does, so both templates wrap the same
  // range of base controls.
  template <class... Args>
  explicit TValueWidget(Args&&... args) : Base(std::forward<Args>(args)...) {}
  // Starts at 0 until assigned. A TValueWidget has no WidgetEvents pointer and no ForwardEvent, so
  // a value kind has nothing through this template to pass a click or change on to.
  int Value = 0;
};

// ---- controls the factory's widgets are made of ----

// A file open dialog as a component: asks when Execute runs.
class TOpenDialog : public QObject {
 public:
  // Given an owner, Qt's parent-child ownership deletes the dialog together with that owner;
  // without one the caller must delete it.
  explicit TOpenDialog(QObject* owner = nullptr) : QObject(owner) {}
  // All five strings start empty. No setters are declared, so callers assign these public fields
  // directly before calling Execute.
  QString Title, Filter, InitialDir, DefaultExt, FileName;
  // Starts false. Files is a list kept apart from the single FileName string.
  bool MultiSelect = false;
  QStringList Files;
  bool Execute();
};

// The Outlook-style list: a column of large items; items carry an integer.
class TOutlookList : public QListWidget {
 public:
  explicit TOutlookList(QWidget* parent = nullptr);
};

// QListWidgetItem is not a QObject, so this object stands beside one entry of a TOutlookList and
// carries that entry's integer and the pointers to the list and the entry.
class TOutlookListItem : public QObject {
 public:
  TOutlookListItem(TOutlookList* list, int value);
  TOutlookList* List() const { return list_; }
  QListWidgetItem* Item() const { return item_; }
  // Public, unlike the two pointers, so the integer can be changed after the item is made.
  int Value = 0;

 private:
  // Both pointers are private, and only the constructor is declared to receive them, so an item
  // stays bound to one list and one entry for its whole life.
  TOutlookList* list_;
  QListWidgetItem* item_;
};

// A label drawn in relief: an outline, and an extrusion towards the bottom
// right that runs from the far colour to the near one.
class TStyledLabel : public QLabel {
 public:
  explicit TStyledLabel(QWidget* parent = nullptr);
  // Of the colour fields, only OutlineColor and ExtrudeNear start with a colour.
  QColor OutlineColor = Qt::black;
  // Default-constructed QColor values, which are invalid until assigned.
  QColor ShadeColor, HighlightColor;
  // Starts at 4; the same int type as LineSpacing, which starts at 5.
  int ExtrudeDepth = 4;
  // In this shared declaration the initialiser belongs to ExtrudeNear alone. ExtrudeFar therefore
  // starts as an invalid QColor, while ExtrudeNear starts as a grey with all three components at
  // 192.
  QColor ExtrudeFar, ExtrudeNear = QColor(192, 192, 192);
  bool Shadow = false;
  int LineSpacing = 5;

 protected:
  // Replaces QLabel's own painting, which is where the outline, extrusion and shadow fields come
  // into play.
  void paintEvent(QPaintEvent* event) override;
};

// A group box of radio buttons, one per item.
class TRadioGroup : public QGroupBox {
 public:
  explicit TRadioGroup(QWidget* parent = nullptr);
  void SetItems(const QStringList& items);
  // An int index into the items given to SetItems; Button takes an index of the same kind and
  // returns a QRadioButton pointer.
  int ItemIndex() const;
  QRadioButton* Button(int index) const;
  QButtonGroup* Group() const { return group_; }

 private:
  // Held as a pointer rather than an object, which is why the forward declaration of QButtonGroup
  // suffices.
  QButtonGroup* group_;
};

// An edit with a label of its own above it.
class TLabeledEdit : public QLineEdit {
 public:
  explicit TLabeledEdit(QWidget* parent = nullptr);
  // The label is a QLabel of its own, reached through this accessor; the edit's own text stays in
  // the QLineEdit.
  QLabel* EditLabel() const { return label_; }

 protected:
  // Moving, showing or hiding the edit does not by itself carry a separate label along. These
  // three overrides, together with PlaceLabel, are the points where the edit can keep its label
  // placed and visible in step with itself.
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void PlaceLabel();
  QLabel* label_;
};

// A combo box of the standard colours.
class TColorBox : public QComboBox {
 public:
  explicit TColorBox(QWidget* parent = nullptr);
  // Returns the colour itself as a QColor, not the index or text of the chosen entry.
  QColor Selected() const;
};

// The drive and shell tool bars, the explorer views and the string tree.
class TDriveToolBar : public QToolBar {
 public:
  explicit TDriveToolBar(QWidget* parent = nullptr);
};
class TShellToolBar : public QToolBar {
 public:
  explicit TShellToolBar(QWidget* parent = nullptr);
};
class TExplorerListView : public QListView {
 public:
  explicit TExplorerListView(QWidget* parent = nullptr);
  // Returns the QFileSystemModel pointer the view keeps, so callers can work with the file-system
  // data behind the view.
  QFileSystemModel* Model() const { return model_; }

 private:
  QFileSystemModel* model_;
};
class TExplorerTreeView : public QTreeView {
 public:
  explicit TExplorerTreeView(QWidget* parent = nullptr);
  QFileSystemModel* Model() const { return model_; }

 private:
  QFileSystemModel* model_;
};

// ---- the factory's widget classes, in slot order ----

class TWidgetBevel : public TEventWidget<QFrame> { public: explicit TWidgetBevel(QWidget* p); };
// Several kinds share one Qt base. BitBtn and Button are QPushButton, SpeedButton and ToolButton
// are QToolButton, Edit and MaskEdit are QLineEdit, ListView and ListBox are QListWidget, Image
// and Label are QLabel, and six kinds are QFrame. None of these classes declares Q_OBJECT, so
// metaObject()->className() reports the inherited class. Only the C++ type, through dynamic_cast
// or typeid, tells two such kinds apart.
class TWidgetBitBtn : public TEventWidget<QPushButton> { public: explicit TWidgetBitBtn(QWidget* p); };
class TWidgetButton : public TEventWidget<QPushButton> { public: explicit TWidgetButton(QWidget* p); };
class TWidgetCheckBox : public TEventWidget<QCheckBox> { public: explicit TWidgetCheckBox(QWidget* p); };
class TWidgetComboBox : public TEventWidget<QComboBox> { public: explicit TWidgetComboBox(QWidget* p); };
class TWidgetControlBar : public TEventWidget<QFrame> { public: explicit TWidgetControlBar(QWidget* p); };
class TWidgetCoolBar : public TEventWidget<QFrame> { public: explicit TWidgetCoolBar(QWidget* p); };
class TWidgetDateTimePicker : public TEventWidget<QDateTimeEdit> { public: explicit TWidgetDateTimePicker(QWidget* p); };
class TWidgetDBCheckBox : public TEventWidget<TDBCheckBox> { public: explicit TWidgetDBCheckBox(QWidget* p); };
class TWidgetDBComboBox : public TEventWidget<TDBComboBox> { public: explicit TWidgetDBComboBox(QWidget* p); };
class TWidgetDBDateTimePicker : public TEventWidget<TDBDateTimePicker> { public: explicit TWidgetDBDateTimePicker(QWidget* p); };
class TWidgetDBEdit : public TEventWidget<TDBEdit> { public: explicit TWidgetDBEdit(QWidget* p); };
class TWidgetDBListBox : public TEventWidget<TDBListBox> { public: explicit TWidgetDBListBox(QWidget* p); };
class TWidgetDBMemo : public TEventWidget<TDBMemo> { public: explicit TWidgetDBMemo(QWidget* p); };
class TWidgetDBRadioGroup : public TEventWidget<TDBRadioGroup> { public: explicit TWidgetDBRadioGroup(QWidget* p); };
class TWidgetDBRichEdit : public TEventWidget<TDBRichEdit> { public: explicit TWidgetDBRichEdit(QWidget* p); };
class TWidgetDBText : public TEventWidget<TDBText> { public: explicit TWidgetDBText(QWidget* p); };
class TWidgetEdit : public TEventWidget<QLineEdit> { public: explicit TWidgetEdit(QWidget* p); };
class TWidgetfcLabel : public TEventWidget<TStyledLabel> { public: explicit TWidgetfcLabel(QWidget* p); };
// One of three classes whose constructor takes a QObject owner rather than a QWidget parent. The
// other two are MenuItem, built on QAction, and OpenDialog, built on a plain QObject.
class TWidgetFolderBrowser : public TValueWidget<TFolderBrowser> { public: explicit TWidgetFolderBrowser(QObject* owner); };
class TWidgetForm : public TEventWidget<QFrame> { public: explicit TWidgetForm(QWidget* p); };
class TWidgetGroupBox : public TEventWidget<QGroupBox> { public: explicit TWidgetGroupBox(QWidget* p); };
class TWidgetImage : public TEventWidget<QLabel> { public: explicit TWidgetImage(QWidget* p); };
class TWidgetLabel : public TEventWidget<QLabel> { public: explicit TWidgetLabel(QWidget* p); };
class TWidgetLabeledEdit : public TEventWidget<TLabeledEdit> { public: explicit TWidgetLabeledEdit(QWidget* p); };
class TWidgetListView : public TEventWidget<QListWidget> { public: explicit TWidgetListView(QWidget* p); };
class TWidgetMenuItem : public TEventWidget<QAction> { public: explicit TWidgetMenuItem(QObject* owner); };
class TWidgetOpenDialog : public TValueWidget<TOpenDialog> { public: explicit TWidgetOpenDialog(QObject* owner); };
// PageControl, ScrollBox, StatusBar, TabSheet and the five Virtual classes are widgets, yet they
// take a value rather than events. ForwardEvent is therefore not available on them.
class TWidgetPageControl : public TValueWidget<QTabWidget> { public: explicit TWidgetPageControl(QWidget* p); };
class TWidgetPanel : public TEventWidget<QFrame> { public: explicit TWidgetPanel(QWidget* p); };
class TWidgetPopupMenu : public TEventWidget<QMenu> { public: explicit TWidgetPopupMenu(QWidget* p); };
class TWidgetProgressBar : public TEventWidget<QProgressBar> { public: explicit TWidgetProgressBar(QWidget* p); };
class TWidgetRadioGroup : public TEventWidget<TRadioGroup> { public: explicit TWidgetRadioGroup(QWidget* p); };
class TWidgetScrollBar : public TEventWidget<QScrollBar> { public: explicit TWidgetScrollBar(QWidget* p); };
class TWidgetScrollBox : public TValueWidget<QScrollArea> { public: explicit TWidgetScrollBox(QWidget* p); };
class TWidgetSpeedButton : public TEventWidget<QToolButton> { public: explicit TWidgetSpeedButton(QWidget* p); };
class TWidgetSpinEdit : public TEventWidget<QSpinBox> { public: explicit TWidgetSpinEdit(QWidget* p); };
class TWidgetSplitter : public TEventWidget<QFrame> { public: explicit TWidgetSplitter(QWidget* p); };
class TWidgetStatusBar : public TValueWidget<QStatusBar> { public: explicit TWidgetStatusBar(QWidget* p); };
class TWidgetStDBBarCode : public TEventWidget<TDBBarCode> { public: explicit TWidgetStDBBarCode(QWidget* p); };
// Built directly on QWidget, with no control of its own beyond the kept value.
class TWidgetTabSheet : public TValueWidget<QWidget> { public: explicit TWidgetTabSheet(QWidget* p); };
class TWidgetToolBar : public TEventWidget<QToolBar> { public: explicit TWidgetToolBar(QWidget* p); };
class TWidgetToolButton : public TEventWidget<QToolButton> { public: explicit TWidgetToolButton(QWidget* p); };
class TWidgetTrackBar : public TEventWidget<QSlider> { public: explicit TWidgetTrackBar(QWidget* p); };
class TWidgetVirtualDriveToolBar : public TValueWidget<TDriveToolBar> { public: explicit TWidgetVirtualDriveToolBar(QWidget* p); };
class TWidgetVirtualExplorerListView : public TValueWidget<TExplorerListView> { public: explicit TWidgetVirtualExplorerListView(QWidget* p); };
class TWidgetVirtualExplorerTreeView : public TValueWidget<TExplorerTreeView> { public: explicit TWidgetVirtualExplorerTreeView(QWidget* p); };
class TWidgetVirtualShellToolBar : public TValueWidget<TShellToolBar> { public: explicit TWidgetVirtualShellToolBar(QWidget* p); };
class TWidgetVirtualStringTree : public TValueWidget<QTreeWidget> { public: explicit TWidgetVirtualStringTree(QWidget* p); };
class TWidgetwwDBSpinEdit : public TEventWidget<TwwDBSpinEdit> { public: explicit TWidgetwwDBSpinEdit(QWidget* p); };
class TWidgetColorBox : public TEventWidget<TColorBox> { public: explicit TWidgetColorBox(QWidget* p); };
class TWidgetMaskEdit : public TEventWidget<QLineEdit> { public: explicit TWidgetMaskEdit(QWidget* p); };
class TWidgetListBox : public TEventWidget<QListWidget> { public: explicit TWidgetListBox(QWidget* p); };
// The 54 classes here, with TOutlookListItem, make up the 55 kinds counted by kWidgetSlotCount.
// TOutlookListItem derives from neither template and carries its own Value.
class TWidgetRadioButton : public TEventWidget<QRadioButton> { public: explicit TWidgetRadioButton(QWidget* p); };

// ---- the factory ----

// One slot of the factory: the class it makes, whether the owner becomes the
// parent, whether it takes a value (else events), and the event it passes on
// ("Click", "Change", "Click, Change", "Popup", "Changed", "" for none).
struct TWidgetSlot {
  // The name of the class the slot makes, as a C string.
  const char* ClassName;
  bool Placed;
  // Splits the slots the same way the Create operations split between an int value and a
  // TWidgetEvents pointer.
  bool TakesValue;
  // A single string that may name two events joined by a comma and a space. Code reading it has to
  // split on ", " or compare whole strings, and must treat "" as no event.
  const char* Forwards;
};
// Matches the 55 pure operations of TAbstractWidgetFactory, of which 12 take an int value and 43
// take events. Valid slot indices therefore run from 0 to 54.
constexpr int kWidgetSlotCount = 55;
// extern: this declares the table without defining it. The bound fixes the table at
// kWidgetSlotCount entries, one per slot.
extern const TWidgetSlot kWidgetSlots[kWidgetSlotCount];

// Each operation returns the concrete class of its kind, so a caller through this interface needs
// no cast.
class TAbstractWidgetFactory {
 public:
  // Virtual, so that deleting a TWidgetFactory through a TAbstractWidgetFactory pointer runs the
  // derived destructor.
  virtual ~TAbstractWidgetFactory() = default;
  virtual TWidgetBevel* CreateBevel(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetBitBtn* CreateBitBtn(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetButton* CreateButton(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetCheckBox* CreateCheckBox(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetComboBox* CreateComboBox(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetControlBar* CreateControlBar(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetCoolBar* CreateCoolBar(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetDateTimePicker* CreateDateTimePicker(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetDBCheckBox* CreateDBCheckBox(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetDBComboBox* CreateDBComboBox(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetDBDateTimePicker* CreateDBDateTimePicker(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetDBEdit* CreateDBEdit(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetDBListBox* CreateDBListBox(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetDBMemo* CreateDBMemo(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetDBRadioGroup* CreateDBRadioGroup(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetDBRichEdit* CreateDBRichEdit(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetDBText* CreateDBText(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetEdit* CreateEdit(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetfcLabel* CreatefcLabel(QObject* owner, TWidgetEvents* events) = 0;
  // The only operation whose result is built on neither TEventWidget nor TValueWidget.
  virtual TOutlookListItem* CreateOutlookListItem(QObject* owner, int value) = 0;
  virtual TWidgetFolderBrowser* CreateFolderBrowser(QObject* owner, int value) = 0;
  virtual TWidgetForm* CreateForm(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetGroupBox* CreateGroupBox(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetImage* CreateImage(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetLabel* CreateLabel(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetLabeledEdit* CreateLabeledEdit(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetListView* CreateListView(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetMenuItem* CreateMenuItem(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetOpenDialog* CreateOpenDialog(QObject* owner, int value) = 0;
  virtual TWidgetPageControl* CreatePageControl(QObject* owner, int value) = 0;
  virtual TWidgetPanel* CreatePanel(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetPopupMenu* CreatePopupMenu(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetProgressBar* CreateProgressBar(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetRadioGroup* CreateRadioGroup(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetScrollBar* CreateScrollBar(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetScrollBox* CreateScrollBox(QObject* owner, int value) = 0;
  virtual TWidgetSpeedButton* CreateSpeedButton(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetSpinEdit* CreateSpinEdit(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetSplitter* CreateSplitter(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetStatusBar* CreateStatusBar(QObject* owner, int value) = 0;
  virtual TWidgetStDBBarCode* CreateStDBBarCode(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetTabSheet* CreateTabSheet(QObject* owner, int value) = 0;
  virtual TWidgetToolBar* CreateToolBar(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetToolButton* CreateToolButton(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetTrackBar* CreateTrackBar(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetVirtualDriveToolBar* CreateVirtualDriveToolBar(QObject* owner, int value) = 0;
  virtual TWidgetVirtualExplorerListView* CreateVirtualExplorerListView(QObject* owner, int value) = 0;
  virtual TWidgetVirtualExplorerTreeView* CreateVirtualExplorerTreeView(QObject* owner, int value) = 0;
  virtual TWidgetVirtualShellToolBar* CreateVirtualShellToolBar(QObject* owner, int value) = 0;
  virtual TWidgetVirtualStringTree* CreateVirtualStringTree(QObject* owner, int value) = 0;
  virtual TWidgetwwDBSpinEdit* CreatewwDBSpinEdit(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetColorBox* CreateColorBox(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetMaskEdit* CreateMaskEdit(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetListBox* CreateListBox(QObject* owner, TWidgetEvents* events) = 0;
  virtual TWidgetRadioButton* CreateRadioButton(QObject* owner, TWidgetEvents* events) = 0;
};

// Overrides all 55 operations with the same concrete return types. CreateSlot instead returns only
// the common QObject base, because the kinds share no other type, so its caller casts the result
// back, for example with dynamic_cast, to the class the slot names.
class TWidgetFactory : public TAbstractWidgetFactory {
 public:
  // 0: the single factory (nullptr when there is none); 1: makes it when
  // absent and returns it; 2: forgets it.  Any other request raises
  // rtl::Exception "Illegal request %d in AccessInstance".
  static TWidgetFactory* AccessInstance(int request);
  // Frees the single factory (also done when the program ends).
  static void ReleaseInstance();

  // The operation of `slot` (0 .. 54): `events` for the kinds that take
  // events, `value` for the others.
  QObject* CreateSlot(int slot, QObject* owner, TWidgetEvents* events, int value);

  TWidgetBevel* CreateBevel(QObject* owner, TWidgetEvents* events) override;
  TWidgetBitBtn* CreateBitBtn(QObject* owner, TWidgetEvents* events) override;
  TWidgetButton* CreateButton(QObject* owner, TWidgetEvents* events) override;
  TWidgetCheckBox* CreateCheckBox(QObject* owner, TWidgetEvents* events) override;
  TWidgetComboBox* CreateComboBox(QObject* owner, TWidgetEvents* events) override;
  TWidgetControlBar* CreateControlBar(QObject* owner, TWidgetEvents* events) override;
  TWidgetCoolBar* CreateCoolBar(QObject* owner, TWidgetEvents* events) override;
  TWidgetDateTimePicker* CreateDateTimePicker(QObject* owner, TWidgetEvents* events) override;
  TWidgetDBCheckBox* CreateDBCheckBox(QObject* owner, TWidgetEvents* events) override;
  TWidgetDBComboBox* CreateDBComboBox(QObject* owner, TWidgetEvents* events) override;
  TWidgetDBDateTimePicker* CreateDBDateTimePicker(QObject* owner, TWidgetEvents* events) override;
  TWidgetDBEdit* CreateDBEdit(QObject* owner, TWidgetEvents* events) override;
  TWidgetDBListBox* CreateDBListBox(QObject* owner, TWidgetEvents* events) override;
  TWidgetDBMemo* CreateDBMemo(QObject* owner, TWidgetEvents* events) override;
  TWidgetDBRadioGroup* CreateDBRadioGroup(QObject* owner, TWidgetEvents* events) override;
  TWidgetDBRichEdit* CreateDBRichEdit(QObject* owner, TWidgetEvents* events) override;
  TWidgetDBText* CreateDBText(QObject* owner, TWidgetEvents* events) override;
  TWidgetEdit* CreateEdit(QObject* owner, TWidgetEvents* events) override;
  TWidgetfcLabel* CreatefcLabel(QObject* owner, TWidgetEvents* events) override;
  // Appends an item to the Outlook-style list that `owner` is or holds;
  // nullptr when there is none.
  TOutlookListItem* CreateOutlookListItem(QObject* owner, int value) override;
  // The result keeps value in the Value field it gets from TValueWidget; it has no events to pass
  // on.
  TWidgetFolderBrowser* CreateFolderBrowser(QObject* owner, int value) override;
  TWidgetForm* CreateForm(QObject* owner, TWidgetEvents* events) override;
  TWidgetGroupBox* CreateGroupBox(QObject* owner, TWidgetEvents* events) override;
  TWidgetImage* CreateImage(QObject* owner, TWidgetEvents* events) override;
  TWidgetLabel* CreateLabel(QObject* owner, TWidgetEvents* events) override;
  TWidgetLabeledEdit* CreateLabeledEdit(QObject* owner, TWidgetEvents* events) override;
  TWidgetListView* CreateListView(QObject* owner, TWidgetEvents* events) override;
  // The result is a QAction, not a QWidget, so the owner can only be its QObject parent, never a
  // widget it is placed on.
  TWidgetMenuItem* CreateMenuItem(QObject* owner, TWidgetEvents* events) override;
  // The result is a TOpenDialog, so making one shows nothing; the dialog asks only when Execute is
  // called.
  TWidgetOpenDialog* CreateOpenDialog(QObject* owner, int value) override;
  TWidgetPageControl* CreatePageControl(QObject* owner, int value) override;
  TWidgetPanel* CreatePanel(QObject* owner, TWidgetEvents* events) override;
  TWidgetPopupMenu* CreatePopupMenu(QObject* owner, TWidgetEvents* events) override;
  TWidgetProgressBar* CreateProgressBar(QObject* owner, TWidgetEvents* events) override;
  TWidgetRadioGroup* CreateRadioGroup(QObject* owner, TWidgetEvents* events) override;
  TWidgetScrollBar* CreateScrollBar(QObject* owner, TWidgetEvents* events) override;
  TWidgetScrollBox* CreateScrollBox(QObject* owner, int value) override;
  TWidgetSpeedButton* CreateSpeedButton(QObject* owner, TWidgetEvents* events) override;
  TWidgetSpinEdit* CreateSpinEdit(QObject* owner, TWidgetEvents* events) override;
  TWidgetSplitter* CreateSplitter(QObject* owner, TWidgetEvents* events) override;
  TWidgetStatusBar* CreateStatusBar(QObject* owner, int value) override;
  TWidgetStDBBarCode* CreateStDBBarCode(QObject* owner, TWidgetEvents* events) override;
  // The result is a bare QWidget that keeps value, with no control of its own.
  TWidgetTabSheet* CreateTabSheet(QObject* owner, int value) override;
  TWidgetToolBar* CreateToolBar(QObject* owner, TWidgetEvents* events) override;
  TWidgetToolButton* CreateToolButton(QObject* owner, TWidgetEvents* events) override;
  TWidgetTrackBar* CreateTrackBar(QObject* owner, TWidgetEvents* events) override;
  TWidgetVirtualDriveToolBar* CreateVirtualDriveToolBar(QObject* owner, int value) override;
  TWidgetVirtualExplorerListView* CreateVirtualExplorerListView(QObject* owner, int value) override;
  TWidgetVirtualExplorerTreeView* CreateVirtualExplorerTreeView(QObject* owner, int value) override;
  TWidgetVirtualShellToolBar* CreateVirtualShellToolBar(QObject* owner, int value) override;
  TWidgetVirtualStringTree* CreateVirtualStringTree(QObject* owner, int value) override;
  // Takes events like the other data-bound kinds, through TEventWidget over TwwDBSpinEdit.
  TWidgetwwDBSpinEdit* CreatewwDBSpinEdit(QObject* owner, TWidgetEvents* events) override;
  TWidgetColorBox* CreateColorBox(QObject* owner, TWidgetEvents* events) override;
  TWidgetMaskEdit* CreateMaskEdit(QObject* owner, TWidgetEvents* events) override;
  TWidgetListBox* CreateListBox(QObject* owner, TWidgetEvents* events) override;
  TWidgetRadioButton* CreateRadioButton(QObject* owner, TWidgetEvents* events) override;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_WIDGET_FACTORY_H_
