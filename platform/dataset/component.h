// TComponent: a named object with an owner that frees what it owns and tells
// interested components when it goes away; TScreen: the process-wide list of
// data modules and forms through which components are found at run time;
// TDataModule: a container of non-visual components that registers itself.
#ifndef TABULIX_DATASET_COMPONENT_H_
#define TABULIX_DATASET_COMPONENT_H_

#include <string>
#include <vector>

namespace db {

enum TOperation { opInsert, opRemove };

class TComponent {
 public:
  // An owner keeps a list of its components; the components it owns do not
  // outlive it (the owner's destructor deletes those still listed).
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_[static_cast<size_t>(index)]; }
  // True for a frame: a component container placed on a form, whose own
  // components are searched with the form's.
  virtual bool IsFrame() const { return false; }

  // Runs after the component's properties were set up by its creator.
  virtual void Loaded() {}
  // Asks to be told (Notification(this, opRemove)) when `other` is destroyed.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

 protected:
  virtual void Notification(TComponent* component, TOperation operation) {}
  bool Destroying() const { return destroying_; }
  // The components that asked to hear of this one's removal (or of whose
  // removal this one asked to hear).
  const std::vector<TComponent*>& FreeNotifies() const { return notify_; }

 private:
  void RemoveComponent(TComponent* component);

  std::string name_;
  TComponent* owner_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> notify_;
  bool destroying_ = false;
};

// The data modules and forms of the application, in creation order.
class TScreen {
 public:
  static TScreen& Instance();
  const std::vector<TComponent*>& DataModules() const { return data_modules_; }
  const std::vector<TComponent*>& Forms() const { return forms_; }
  void AddDataModule(TComponent* module);
  void RemoveDataModule(TComponent* module);
  void AddForm(TComponent* form);
  void RemoveForm(TComponent* form);

 private:
  std::vector<TComponent*> data_modules_;
  std::vector<TComponent*> forms_;
};

inline TScreen& Screen() { return TScreen::Instance(); }

// A container of non-visual components, listed with the screen while it lives.
class TDataModule : public TComponent {
 public:
  explicit TDataModule(TComponent* owner = nullptr);
  ~TDataModule() override;
};

}  // namespace db

#endif  // TABULIX_DATASET_COMPONENT_H_
