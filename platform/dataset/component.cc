/*
 * Implements ownership and free notification for components. An owner lists each component created
 * with it, and its destructor deletes the ones still listed, last created first. Free-notification
 * links are stored on both sides, so whichever component dies first can notify the other and erase
 * itself from the other's list. TScreen is a function-local static singleton that holds data
 * modules and forms. TDataModule enters that list in its constructor and leaves it in its
 * destructor.
 */
#include "dataset/component.h"

#include <algorithm>

namespace db {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  destroying_ = true;
  // Tell everyone who asked, then delete what we own (last created first).
  std::vector<TComponent*> notify = std::move(notify_);
  for (TComponent* other : notify) {
    other->RemoveFreeNotification(this);
    other->Notification(this, opRemove);
  }
  while (!components_.empty()) {
    TComponent* child = components_.back();
    components_.pop_back();
    // Clearing the child's owner keeps the child's destructor from calling RemoveComponent on this
    // list while it is being emptied.
    child->owner_ = nullptr;
    delete child;
  }
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::FreeNotification(TComponent* other) {
  if (other == nullptr || other == this) return;
  // The link is recorded on both sides, and each side is checked first, so repeated calls leave
  // one entry each.
  if (std::find(other->notify_.begin(), other->notify_.end(), this) == other->notify_.end()) {
    other->notify_.push_back(this);
  }
  if (std::find(notify_.begin(), notify_.end(), other) == notify_.end()) notify_.push_back(other);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (other == nullptr) return;
  std::erase(notify_, other);
  std::erase(other->notify_, this);
}

void TComponent::RemoveComponent(TComponent* component) { std::erase(components_, component); }

TScreen& TScreen::Instance() {
  static TScreen screen;
  return screen;
}

void TScreen::AddDataModule(TComponent* module) { data_modules_.push_back(module); }
void TScreen::RemoveDataModule(TComponent* module) { std::erase(data_modules_, module); }
void TScreen::AddForm(TComponent* form) { forms_.push_back(form); }
void TScreen::RemoveForm(TComponent* form) { std::erase(forms_, form); }

TDataModule::TDataModule(TComponent* owner) : TComponent(owner) { Screen().AddDataModule(this); }
TDataModule::~TDataModule() { Screen().RemoveDataModule(this); }

}  // namespace db
