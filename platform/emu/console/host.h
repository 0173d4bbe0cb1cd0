// The parent process's side of the consoles: the shared display that every
// boot draws on, the pipe that carries the window's input to the running
// boot, the window itself, and the PNG frames written at each reset and at
// the end of the run.
#pragma once

#include <memory>
#include <string>

#include "platform/emu/console/consoles.h"
#include "platform/emu/runner.h"

namespace emu {

// A window on the host's desktop showing the display.
class HostWindow {
 public:
  virtual ~HostWindow() = default;
  // Handles the window's events for at most `maxWaitMs`, sends the input
  // to `inputFd` as HostInputRecords and redraws when the picture changed.
  // False when the person closed the window.
  virtual bool Pump(SharedDisplay& display, int inputFd, int maxWaitMs) = 0;
};

// The SDL window (sdl_window.cpp, linked into fwsetup-emu only); null with
// the reason when no window can be opened (no display).
std::unique_ptr<HostWindow> OpenSdlWindow(const std::string& title, std::string* error);

class ConsoleHost : public RunHost {
 public:
  ConsoleHost() = default;
  ~ConsoleHost() override;
  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;

  // Maps the shared display and opens the input pipe (before the first
  // boot is forked).
  bool Open(std::string* error);
  void SetWindow(std::unique_ptr<HostWindow> window) { window_ = std::move(window); }
  void SetFramesDir(const std::string& dir) { framesDir_ = dir; }
  void SetEventsPath(const std::string& path) { eventsPath_ = path; }
  // Points the consoles' options at the shared display and, when there is
  // a window (SetWindow first), the input pipe.
  void Attach(ConsoleOptions& options) const;
  SharedDisplay* display() const { return display_; }

  bool WantsPump() const override { return window_ != nullptr; }
  bool Pump() override;
  void AfterBoot(int boot, EndReason reason, uint64_t now) override;
  void BeforeRunEnd(const RunResult& result) override;

 private:
  void WriteFrame(const std::string& name, uint64_t now);

  SharedDisplay* display_ = nullptr;
  int pipe_[2] = {-1, -1};
  std::unique_ptr<HostWindow> window_;
  std::string framesDir_, eventsPath_;
};

}  // namespace emu
