// Objects that keep raw pointers to views (the pointer and key routers, a
// gesture while it runs) watch them: every view that goes tells each
// watcher before its memory is freed, and the watcher forgets it. The
// watchers form an intrusive list; a watcher stops watching before it
// goes.
//
// A ViewGuard holds a view across a call that may end it (an event
// handler that closes its page): once the view has gone, Get() is null.
#pragma once

namespace gui {

class CView;

class ViewWatcher {
 public:
  ViewWatcher() = default;
  ViewWatcher(const ViewWatcher&) = delete;
  ViewWatcher& operator=(const ViewWatcher&) = delete;
  // Called for a view being destroyed (its children are gone already).
  virtual void OnViewGone(CView* view) = 0;

  void StartWatchingViews();
  void StopWatchingViews();
  bool IsWatchingViews() const { return watching_; }

 protected:
  virtual ~ViewWatcher() { StopWatchingViews(); }

 private:
  friend void TellViewWatchers(CView* view);
  ViewWatcher* nextWatcher_ = nullptr;
  ViewWatcher* prevWatcher_ = nullptr;
  bool watching_ = false;
};

// Tells the watchers and clears the guards of a view that goes.
void TellViewWatchers(CView* view);

// Guards live on the stack and nest.
class ViewGuard {
 public:
  explicit ViewGuard(CView* view = nullptr);
  ~ViewGuard();
  ViewGuard(const ViewGuard&) = delete;
  ViewGuard& operator=(const ViewGuard&) = delete;
  CView* Get() const { return view_; }
  void Set(CView* view) { view_ = view; }

 private:
  friend void TellViewWatchers(CView* view);
  CView* view_;
  ViewGuard* outer_;
};

}  // namespace gui
