#include "platform/emu/console/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace emu {

ConsoleHost::~ConsoleHost() {
  for (int fd : pipe_)
    if (fd >= 0) close(fd);
  UnmapSharedDisplay(display_);
}

bool ConsoleHost::Open(std::string* error) {
  display_ = MapSharedDisplay();
  if (!display_) {
    if (error) *error = "cannot map the display's memory";
    return false;
  }
  if (pipe(pipe_) != 0) {
    if (error) *error = "cannot open the input pipe";
    return false;
  }
  // The window never waits for a boot that does not read its input.
  fcntl(pipe_[1], F_SETFL, fcntl(pipe_[1], F_GETFL) | O_NONBLOCK);
  return true;
}

void ConsoleHost::Attach(ConsoleOptions& options) const {
  options.display = display_;
  // Only a window gives input: without one a boot waiting for a key that
  // no script brings still ends as a hang.
  options.hostInputFd = window_ ? pipe_[0] : -1;
}

bool ConsoleHost::Pump() {
  if (!window_ || !display_) return true;
  return window_->Pump(*display_, pipe_[1], 10);
}

void ConsoleHost::WriteFrame(const std::string& name, uint64_t now) {
  if (framesDir_.empty() || !display_) return;
  uint32_t w = display_->width.load(), h = display_->height.load();
  if (!w || !h) return;
  std::string file = FrameFileName(name), error;
  if (!WritePng(framesDir_ + "/" + file, display_->pixels, w, h, w, &error)) {
    std::fprintf(stderr, "fwsetup-emu: frame %s: %s\n", file.c_str(), error.c_str());
    return;
  }
  if (eventsPath_.empty()) return;
  if (FILE* f = std::fopen(eventsPath_.c_str(), "a")) {
    std::fprintf(f, "%llums frame %s\n", (unsigned long long)(now / kUnitsPerMs), file.c_str());
    std::fclose(f);
  }
}

void ConsoleHost::AfterBoot(int boot, EndReason reason, uint64_t now) {
  if (reason == EndReason::Reset) WriteFrame("reset-" + std::to_string(boot), now);
}

void ConsoleHost::BeforeRunEnd(const RunResult& result) { WriteFrame("exit", result.endTime); }

}  // namespace emu
