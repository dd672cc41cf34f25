// The widget factory: every one of its 55 operations makes its widget for an
// owner (placed on it when it is a visible control) and passes the widget's
// click or change on to the caller's event object, with the widget as sender;
// the kinds that take a value keep it.
#include "widgets/widget_factory.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QPointer>
#include <QTest>

#include "rtl/exceptions.h"

namespace widgets {
namespace {

// Collects each sender passed to OnEvent. The lambda captures this, so a Recorder must stay where
// it was built and must not be copied.
struct Recorder {
  TWidgetEvents events;
  std::vector<QObject*> senders;
  Recorder() {
    events.OnEvent = [this](QObject* sender) { senders.push_back(sender); };
  }
};

// Makes the widget do what its slot passes on (a click, a change, a popup).
void Trigger(QObject* made, const TWidgetSlot& slot) {
  // Forwards is copied into a std::string so it can be compared with == below.
  std::string forwards = slot.Forwards;
  // The order of the checks matters. Actions, menus and radio groups are handled before combo
  // boxes, combo boxes before plain buttons, and change-forwarding sliders and spin boxes before
  // the final case, a mouse click on any other widget.
  if (auto* action = qobject_cast<QAction*>(made)) {
    action->trigger();
  } else if (auto* menu = qobject_cast<QMenu*>(made)) {
    // The menu gets one item so popup has something to show. It is hidden again at once.
    menu->addAction(QStringLiteral("item"));
    menu->popup(QPoint(10, 10));
    menu->hide();
  } else if (auto* group = dynamic_cast<TRadioGroup*>(made)) {
    group->SetItems({QStringLiteral("one"), QStringLiteral("two")});
    // The group gets two items, and the second one is clicked.
    group->Button(1)->click();
  } else if (auto* combo = qobject_cast<QComboBox*>(made)) {
    // An item is added to an empty combo box so that activated(0) names a valid index.
    if (combo->count() == 0) combo->addItem(QStringLiteral("item"));
    emit combo->activated(0);
  } else if (auto* button = qobject_cast<QAbstractButton*>(made)) {
    button->click();
  } else if (forwards == "Change" || forwards == "Changed") {
    // Adding 5 changes the value, so the change signal fires. A value already at its maximum would
    // be clamped, and no change would be reported.
    if (auto* slider = qobject_cast<QAbstractSlider*>(made)) slider->setValue(slider->value() + 5);
    else if (auto* spin = qobject_cast<QSpinBox*>(made)) spin->setValue(spin->value() + 5);
  } else if (auto* widget = qobject_cast<QWidget*>(made)) {
    // A widget narrower than 20 or lower than 10 is grown to at least 60x24, so a 10x10 widget
    // becomes 60x24 and the click at its centre lands on it.
    if (widget->width() < 20 || widget->height() < 10) widget->resize(std::max(widget->width(), 60), std::max(widget->height(), 24));
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
  }
}

// The window is shown and awaited until exposed, so placed children can receive real mouse clicks.
class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    factory_ = TWidgetFactory::AccessInstance(1);
    window_.resize(400, 300);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  TWidgetFactory* factory_ = nullptr;
  QWidget window_;
};

// Each slot that takes no value is made with a recorder, checked for placement, triggered once and
// must report exactly one event, with the made object as sender.
TEST_F(FactoryTest, EveryEventWidgetIsMadePlacedAndForwardsItsEvent) {
  int checked = 0;
  for (int slot = 0; slot < kWidgetSlotCount; ++slot) {
    const TWidgetSlot& s = kWidgetSlots[slot];
    if (s.TakesValue) continue;
    SCOPED_TRACE(s.ClassName);
    Recorder recorder;
    QObject* made = factory_->CreateSlot(slot, &window_, &recorder.events, 0);
    ASSERT_NE(made, nullptr);
    if (auto* widget = qobject_cast<QWidget*>(made)) {
      if (s.Placed) {
        EXPECT_EQ(widget->parentWidget(), &window_);
        EXPECT_FALSE(widget->isWindow());
        widget->show();
      } else {
        EXPECT_TRUE(widget->isWindow());  // a popup of its own
      }
    } else {
      EXPECT_FALSE(s.Placed);
      EXPECT_EQ(made->parent(), &window_);
    }
    Trigger(made, s);
    ASSERT_EQ(recorder.senders.size(), 1u) << s.Forwards;
    EXPECT_EQ(recorder.senders[0], made);
    if (std::string(s.Forwards) == "Click, Change") {
      // For "Click, Change" the object is treated as a line edit. setText must add a second event.
      static_cast<QLineEdit*>(qobject_cast<QWidget*>(made))->setText(QStringLiteral("changed"));
      EXPECT_EQ(recorder.senders.size(), 2u);
    }
    ++checked;
    // Each object is deleted before the next slot, so the window does not fill up with earlier
    // widgets.
    delete made;
  }
  EXPECT_EQ(checked, 43);  // 55 slots, 12 of which take a value
}

// A widget made without an event object works as any other and calls no
// event: not even the one an earlier widget of its kind was given.
TEST_F(FactoryTest, WithoutAnEventObjectNothingIsPassedOn) {
  // A widget of the same kind is first made with a recorder, then one without events. Triggering
  // the second must not reach the first one's recorder.
  for (int slot = 0; slot < kWidgetSlotCount; ++slot) {
    if (kWidgetSlots[slot].TakesValue) continue;
    SCOPED_TRACE(kWidgetSlots[slot].ClassName);
    Recorder earlier;
    QObject* with_events = factory_->CreateSlot(slot, &window_, &earlier.events, 0);
    QObject* made = factory_->CreateSlot(slot, &window_, nullptr, 0);
    ASSERT_NE(made, nullptr);
    if (auto* w = qobject_cast<QWidget*>(made); w != nullptr && kWidgetSlots[slot].Placed) w->show();
    EXPECT_NO_THROW(Trigger(made, kWidgetSlots[slot]));
    EXPECT_TRUE(earlier.senders.empty());
    delete made;
    // Both objects of the slot are deleted before the next slot.
    delete with_events;
  }
}

// Each value slot in the loop is made with 1000 + slot. The dynamic_cast chain tries each
// TValueWidget type, and value stays -1 if none matches, which fails the check.
TEST_F(FactoryTest, ValueWidgetsKeepTheirValue) {
  int checked = 0;
  for (int slot = 0; slot < kWidgetSlotCount; ++slot) {
    const TWidgetSlot& s = kWidgetSlots[slot];
    if (!s.TakesValue || slot == 19) continue;
    SCOPED_TRACE(s.ClassName);
    QObject* made = factory_->CreateSlot(slot, &window_, nullptr, 1000 + slot);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parent(), &window_);
    int value = -1;
    if (auto* w = dynamic_cast<TValueWidget<TFolderBrowser>*>(made)) value = w->Value;
    else if (auto* w = dynamic_cast<TValueWidget<TOpenDialog>*>(made)) value = w->Value;
    else if (auto* w = dynamic_cast<TValueWidget<QTabWidget>*>(made)) value = w->Value;
    else if (auto* w = dynamic_cast<TValueWidget<QScrollArea>*>(made)) value = w->Value;
    else if (auto* w = dynamic_cast<TValueWidget<QStatusBar>*>(made)) value = w->Value;
    else if (auto* w = dynamic_cast<TValueWidget<QWidget>*>(made)) value = w->Value;
    else if (auto* w = dynamic_cast<TValueWidget<TDriveToolBar>*>(made)) value = w->Value;
    else if (auto* w = dynamic_cast<TValueWidget<TExplorerListView>*>(made)) value = w->Value;
    else if (auto* w = dynamic_cast<TValueWidget<TExplorerTreeView>*>(made)) value = w->Value;
    else if (auto* w = dynamic_cast<TValueWidget<TShellToolBar>*>(made)) value = w->Value;
    else if (auto* w = dynamic_cast<TValueWidget<QTreeWidget>*>(made)) value = w->Value;
    EXPECT_EQ(value, 1000 + slot);
    ++checked;
    delete made;
  }
  EXPECT_EQ(checked, 11);
  // A tab sheet made on a page control is one of its pages.
  TWidgetPageControl* pages = factory_->CreatePageControl(&window_, 1);
  TWidgetTabSheet* sheet = factory_->CreateTabSheet(pages, 2);
  EXPECT_EQ(pages->count(), 1);
  EXPECT_EQ(pages->widget(0), sheet);
  // A tool button made on a tool bar sits on it.
  TWidgetToolBar* bar = factory_->CreateToolBar(&window_, nullptr);
  TWidgetToolButton* button = factory_->CreateToolButton(bar, nullptr);
  EXPECT_EQ(button->parentWidget(), bar);
  EXPECT_FALSE(bar->actions().isEmpty());
}

// An item is appended to the list and holds its value both in Value and under Qt::UserRole. The
// factory also finds a list held inside window_. A plain QObject gives nullptr for an item and an
// exception for a folder browser.
TEST_F(FactoryTest, OutlookListItemsAndFolderBrowsersNeedTheirOwners) {
  TOutlookList list(&window_);
  TOutlookListItem* item = factory_->CreateOutlookListItem(&list, 7);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Value, 7);
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(list.item(0)->data(Qt::UserRole).toInt(), 7);
  // Reached through an object that holds the list.
  EXPECT_NE(factory_->CreateOutlookListItem(&window_, 8), nullptr);
  EXPECT_EQ(list.count(), 2);
  QObject plain;
  EXPECT_EQ(factory_->CreateOutlookListItem(&plain, 9), nullptr);
  EXPECT_THROW(factory_->CreateFolderBrowser(&plain, 1), rtl::Exception);
}

// Deleting a widget owner deletes the button, menu item and popup made on it. A label made on a
// plain QObject is owned by that object and goes only when it is deleted.
TEST_F(FactoryTest, WidgetsGoWithTheirOwner) {
  auto* owner = new QWidget();
  QPointer<QObject> button = factory_->CreateButton(owner, nullptr);
  QPointer<QObject> item = factory_->CreateMenuItem(owner, nullptr);
  QPointer<QObject> menu = factory_->CreatePopupMenu(owner, nullptr);
  QObject plain_owner_holder;
  auto* plain = new QObject(&plain_owner_holder);
  QPointer<QObject> unplaced = factory_->CreateLabel(plain, nullptr);  // no window to sit on
  delete owner;
  EXPECT_TRUE(button.isNull());
  EXPECT_TRUE(item.isNull());
  EXPECT_TRUE(menu.isNull());
  EXPECT_FALSE(unplaced.isNull());
  delete plain;
  EXPECT_TRUE(unplaced.isNull());
}

// The label's font, colour and extrude settings are checked, then a pixel scan of its picture must
// find both green text pixels and grey pixels with equal channels between 171 and 209.
TEST_F(FactoryTest, StyledLabelAndSplitterLooks) {
  TWidgetfcLabel* label = factory_->CreatefcLabel(&window_, nullptr);
  EXPECT_EQ(label->font().pointSize(), 20);
  EXPECT_TRUE(label->font().bold());
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 128, 0));
  EXPECT_EQ(label->alignment(), Qt::AlignHCenter | Qt::AlignTop);
  EXPECT_FALSE(label->wordWrap());
  EXPECT_EQ(label->ExtrudeDepth, 4);
  EXPECT_EQ(label->ExtrudeNear, QColor(192, 192, 192));
  label->setText(QStringLiteral("Tabulix"));
  label->resize(200, 50);
  QImage shot = label->grab().toImage();
  bool green = false, silver = false;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      QColor c = shot.pixelColor(x, y);
      green = green || (c.green() > 100 && c.red() < 40 && c.blue() < 40);
      silver = silver || (c.red() > 170 && c.red() < 210 && c.green() == c.red() && c.blue() == c.red());
    }
  }
  EXPECT_TRUE(green);
  EXPECT_TRUE(silver);
  TWidgetSplitter* splitter = factory_->CreateSplitter(&window_, nullptr);
  // The splitter's Window colour must equal its Button colour.
  EXPECT_EQ(splitter->palette().color(QPalette::Window), splitter->palette().color(QPalette::Button));
}

// Request 0 returns the current instance or nullptr, 1 creates or returns one, and 3 throws with
// the number in the message. 2 makes the factory forget its instance without freeing it.
TEST(WidgetFactorySingleton, AccessInstanceRequests) {
  // The test starts by releasing any instance, so it does not depend on earlier tests.
  TWidgetFactory::ReleaseInstance();
  EXPECT_EQ(TWidgetFactory::AccessInstance(0), nullptr);
  TWidgetFactory* made = TWidgetFactory::AccessInstance(1);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(TWidgetFactory::AccessInstance(1), made);
  EXPECT_EQ(TWidgetFactory::AccessInstance(0), made);
  try {
    TWidgetFactory::AccessInstance(3);
    ADD_FAILURE();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "Illegal request 3 in AccessInstance");
  }
  TWidgetFactory::ReleaseInstance();
  EXPECT_EQ(TWidgetFactory::AccessInstance(0), nullptr);
  // After request 2 the factory no longer holds the instance, so kept owns it and frees it at the
  // end of the test.
  std::unique_ptr<TWidgetFactory> kept(TWidgetFactory::AccessInstance(1));
  EXPECT_EQ(TWidgetFactory::AccessInstance(2), nullptr);  // forgotten, not freed
  EXPECT_EQ(TWidgetFactory::AccessInstance(0), nullptr);
}

}  // namespace
}  // namespace widgets
