#include "gui/framework/views/view_watcher.h"

namespace gui {

namespace {
ViewWatcher* gWatchers;
// The watcher the walk in TellViewWatchers calls next (a watcher may stop
// watching, or make the next one stop, while it is told).
ViewWatcher* gNextToTell;
ViewGuard* gGuards;
}  // namespace

ViewGuard::ViewGuard(CView* view) : view_(view), outer_(gGuards) { gGuards = this; }

ViewGuard::~ViewGuard() { gGuards = outer_; }

void ViewWatcher::StartWatchingViews() {
  if (watching_) return;
  watching_ = true;
  prevWatcher_ = nullptr;
  nextWatcher_ = gWatchers;
  if (gWatchers) gWatchers->prevWatcher_ = this;
  gWatchers = this;
}

void ViewWatcher::StopWatchingViews() {
  if (!watching_) return;
  watching_ = false;
  if (gNextToTell == this) gNextToTell = nextWatcher_;
  if (prevWatcher_) prevWatcher_->nextWatcher_ = nextWatcher_;
  if (nextWatcher_) nextWatcher_->prevWatcher_ = prevWatcher_;
  if (gWatchers == this) gWatchers = nextWatcher_;
  nextWatcher_ = prevWatcher_ = nullptr;
}

void TellViewWatchers(CView* view) {
  for (ViewGuard* g = gGuards; g; g = g->outer_)
    if (g->view_ == view) g->view_ = nullptr;
  ViewWatcher* saved = gNextToTell;
  for (ViewWatcher* w = gWatchers; w; w = gNextToTell) {
    gNextToTell = w->nextWatcher_;
    w->OnViewGone(view);
  }
  gNextToTell = saved;
}

}  // namespace gui
