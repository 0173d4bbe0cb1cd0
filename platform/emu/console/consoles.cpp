/*
 * Builds the emulated board's console devices, publishes their protocols to the machine and feeds
 * input into them. Input arrives by direct calls on ConsoleSystem or through time sources, whose
 * NextDue tells when there is work and whose Fire does it. The script source passes its events to
 * Apply; the window source decodes pipe records into the same key, pointer and wheel calls. Time
 * sources are registered by raw pointer, so the destructor removes them before their objects die.
 * The script position can sit in shared memory, so that it outlives a boot.
 */
#include "platform/emu/console/consoles.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/emu/console/console_internal.h"
#include "platform/standins/standins.h"
#include "uefi/board/gui_pointer.h"

namespace emu {

namespace {

// Names one button for the log: left wins when both are held, and a mask with neither bit set
// gives "none".
const char* ButtonsName(uint32_t buttons) {
  if (buttons & GUI_POINTER_BUTTON_LEFT) return "left";
  if (buttons & GUI_POINTER_BUTTON_RIGHT) return "right";
  return "none";
}
}  // namespace

// ---------------------------------------------------------------------------
// Script

ScriptSource::ScriptSource(ConsoleSystem& owner, const std::vector<ScriptEvent>& events, SharedDisplay* shared)
    : owner_(owner), events_(events), shared_(shared) {}

// With a shared display the position carries over from boot to boot; without one it belongs to
// this object alone.
uint32_t ScriptSource::Next() const { return shared_ ? shared_->scriptNext.load() : next_; }

void ScriptSource::SetNext(uint32_t next) {
  if (shared_)
    shared_->scriptNext.store(next);
  else
    next_ = next;
}

// Looks only at the next event, so the list has to be in time order: an event with an earlier time
// behind a later one waits for it. Past the end the source is never due.
uint64_t ScriptSource::NextDue() const {
  uint32_t i = Next();
  return i < events_.size() ? events_[i].time : kNever;
}

// Runs every event that is due, including several with the same time. With times 10, 10 and 50 and
// now at 20, the first two run and NextDue then gives 50. The position is read again after each
// event rather than kept in a local.
void ScriptSource::Fire(uint64_t now) {
  for (uint32_t i = Next(); i < events_.size() && events_[i].time <= now; i = Next()) {
    // Counted before it happens: an event that resets the machine is not
    // replayed by the next boot.
    SetNext(i + 1);
    owner_.Apply(events_[i]);
  }
}

// ---------------------------------------------------------------------------
// The window's input

HostInputSource::HostInputSource(ConsoleSystem& owner, int fd) : owner_(owner), fd_(fd) {
  // Fire reads until the pipe is empty, so a blocking descriptor would stall the machine there.
  // The other status flags are kept.
  int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  Clock& clock = owner_.machine().clock();
  lastCheck_ = clock.Now();
  // On a real clock, input itself can end a wait. A virtual clock gets no descriptor and relies on
  // the periodic check in NextDue.
  if (!clock.IsVirtual()) clock.SetWakeFd(fd_);
}

HostInputSource::~HostInputSource() { owner_.machine().clock().SetWakeFd(-1); }

// On virtual time the pipe is checked again one millisecond after the last check, whether or not
// input waits. On real time a zero-timeout poll decides: 0 means due at once. A closed pipe also
// makes poll return a positive count, so Fire gets to run and notice the end.
uint64_t HostInputSource::NextDue() const {
  if (fd_ < 0) return kNever;
  if (owner_.machine().clock().IsVirtual()) return lastCheck_ + kUnitsPerMs;
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0 ? 0 : kNever;
}

void HostInputSource::Fire(uint64_t now) {
  lastCheck_ = now;
  uint8_t buf[64 * sizeof(HostInputRecord)];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of file or a real read error retires the source: with fd_ at -1, NextDue answers
      // kNever from then on. An empty pipe (EAGAIN) only ends this round.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {  // the window is gone
        owner_.machine().clock().SetWakeFd(-1);
        fd_ = -1;
      }
      return;
    }
    // A read can end in the middle of a record, so bytes collect here and only whole records are
    // taken. With 24-byte records, 60 bytes give two records, and the last 12 wait for the next
    // read.
    partial_.insert(partial_.end(), buf, buf + n);
    size_t used = 0;
    while (partial_.size() - used >= sizeof(HostInputRecord)) {
      HostInputRecord r;
      // Copied out rather than cast in place, since the byte buffer promises no alignment for the
      // record.
      std::memcpy(&r, partial_.data() + used, sizeof r);
      used += sizeof r;
      switch (r.kind) {
        case kHostKeyDown:
          // The key comes from the pipe as a plain number, so it is checked against the last key
          // before it becomes an EFI_KEY. It is unsigned, so the upper bound is enough; larger
          // values are dropped.
          if (r.key <= EfiKeyPause) owner_.KeyDown(EFI_KEY(r.key));
          break;
        case kHostKeyUp:
          if (r.key <= EfiKeyPause) owner_.KeyUp(EFI_KEY(r.key));
          break;
        case kHostPointer: owner_.MovePointer(r.x, r.y, r.buttons); break;
        case kHostWheel: owner_.TurnWheel(r.wheel); break;
        default: break;
      }
    }
    partial_.erase(partial_.begin(), partial_.begin() + long(used));
  }
}

// ---------------------------------------------------------------------------
// The console system

ConsoleSystem::ConsoleSystem(Machine& machine, const ConsoleOptions& options) : machine_(machine), options_(options) {
  // Each part receives this object while it is still being built. A part's constructor can
  // therefore only reach, through the accessors, the parts made before it.
  graphics_ = std::make_unique<GraphicsDevice>(*this, options_);
  control_ = std::make_unique<ConsoleControlDevice>(*this);
  text_ = std::make_unique<TextConsole>(*this, machine.config().echoConsole);
  keyboard_ = std::make_unique<KeyboardDevice>(*this);
  pointers_ = std::make_unique<PointerDevices>(*this, options_.absolutePointer, options_.simplePointer);
  graphics_->Install();
  machine.events().AddTimeSource(&graphics_->updates());
  HandleDatabase& h = machine.handles();
  // The same handle variable goes into all five installs, so the protocols share one handle. The
  // system table calls below take the handle by value and so have to follow.
  h.Install(&consoleHandle_, kEfiSimpleTextOutputProtocolGuid, text_->protocol());
  h.Install(&consoleHandle_, kEfiSimpleTextInputProtocolGuid, keyboard_->textIn());
  h.Install(&consoleHandle_, kEfiSimpleTextInputExProtocolGuid, keyboard_->textInEx());
  h.Install(&consoleHandle_, kKeyCodeInputProtocolGuid, keyboard_->keyCode());
  h.Install(&consoleHandle_, kEfiConsoleControlProtocolGuid, control_->protocol());
  machine.SetConsoleOut(consoleHandle_, text_->protocol());
  machine.SetStandardError(consoleHandle_, text_->protocol());
  machine.SetConsoleIn(consoleHandle_, keyboard_->textIn());
  if (!options_.script.empty()) {
    // Passes the script held in options_, which lives as long as this object. The constructor's
    // argument may be a temporary, as it is in InstallBoardConsoles.
    script_ = std::make_unique<ScriptSource>(*this, options_.script, options_.display);
    machine.events().AddTimeSource(script_.get());
  }
  if (options_.hostInputFd >= 0) {
    hostInput_ = std::make_unique<HostInputSource>(*this, options_.hostInputFd);
    machine.events().AddTimeSource(hostInput_.get());
  }
}

ConsoleSystem::~ConsoleSystem() {
  // Pending display updates are flushed while the graphics device still exists. The sources then
  // leave the event system here, because the members that own them are destroyed right after this
  // body.
  graphics_->updates().Flush();
  machine_.events().RemoveTimeSource(&graphics_->updates());
  if (script_) machine_.events().RemoveTimeSource(script_.get());
  if (hostInput_) machine_.events().RemoveTimeSource(hostInput_.get());
}

EFI_HANDLE ConsoleSystem::DisplayHandle() const { return graphics_->handle(); }
EFI_GRAPHICS_OUTPUT_PROTOCOL* ConsoleSystem::Gop() { return graphics_->protocol(); }
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConsoleSystem::TextOut() { return text_->protocol(); }
EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConsoleSystem::TextIn() { return keyboard_->textIn(); }
EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* ConsoleSystem::TextInEx() { return keyboard_->textInEx(); }
KEY_CODE_INPUT_PROTOCOL* ConsoleSystem::KeyCodeInput() { return keyboard_->keyCode(); }
EFI_CONSOLE_CONTROL_PROTOCOL* ConsoleSystem::ConsoleControl() { return control_->protocol(); }
EFI_ABSOLUTE_POINTER_PROTOCOL* ConsoleSystem::AbsolutePointer() { return pointers_->absolute(); }
EFI_SIMPLE_POINTER_PROTOCOL* ConsoleSystem::SimplePointer() { return pointers_->relative(); }

Framebuffer& ConsoleSystem::framebuffer() { return graphics_->fb(); }

// The frame buffer's rows are packed, so its width also serves as the pitch.
bool ConsoleSystem::WriteFrame(const std::string& path, std::string* error) {
  Framebuffer& fb = graphics_->fb();
  return WritePng(path, fb.pixels(), fb.width(), fb.height(), fb.width(), error);
}

int ConsoleSystem::TextColumns() const { return text_->columns(); }
int ConsoleSystem::TextRows() const { return text_->rows(); }
char16_t ConsoleSystem::CellCharacter(int column, int row) const { return text_->cell(column, row).ch; }
uint8_t ConsoleSystem::CellAttribute(int column, int row) const { return text_->cell(column, row).attr; }
// The result has one character per column, with trailing blanks kept.
std::u16string ConsoleSystem::RowText(int row) const {
  std::u16string s;
  for (int c = 0; c < text_->columns(); ++c) s += text_->cell(c, row).ch;
  return s;
}
const ConsoleStats& ConsoleSystem::stats() const { return text_->stats(); }
bool ConsoleSystem::ShowsText() const { return control_->textMode(); }

void ConsoleSystem::KeyDown(EFI_KEY key) { keyboard_->Press(key); }
void ConsoleSystem::KeyUp(EFI_KEY key) { keyboard_->Release(key); }
void ConsoleSystem::PressCombo(const KeyCombo& combo) { keyboard_->Combo(combo); }
void ConsoleSystem::TypeCharacter(char16_t c) { keyboard_->Character(c); }
size_t ConsoleSystem::KeysWaiting() const { return keyboard_->Waiting(); }

void ConsoleSystem::MovePointer(int32_t x, int32_t y, uint32_t buttons) {
  // The window moves the pointer often: only presses and releases are logged.
  if (buttons != pointers_->buttons())
    machine_.log().Write("pointer " + std::to_string(x) + " " + std::to_string(y) + " " + ButtonsName(buttons));
  pointers_->Move(x, y, buttons);
}

void ConsoleSystem::TurnWheel(int32_t steps) {
  machine_.log().Write("wheel " + std::to_string(steps));
  pointers_->Wheel(steps);
}

void ConsoleSystem::Apply(const ScriptEvent& e) {
  switch (e.action) {
    case ScriptAction::Key: keyboard_->Combo(e.combo); break;
    case ScriptAction::KeyDown: keyboard_->Press(e.key); break;
    case ScriptAction::KeyUp: keyboard_->Release(e.key); break;
    case ScriptAction::Character: keyboard_->Character(e.character); break;
    case ScriptAction::Pointer:
      // Unlike MovePointer, a scripted move is logged even when the buttons stay the same.
      machine_.log().Write("pointer " + std::to_string(e.x) + " " + std::to_string(e.y) + " " + ButtonsName(e.buttons));
      pointers_->Move(e.x, e.y, e.buttons);
      break;
    case ScriptAction::Wheel: TurnWheel(e.wheel); break;
    case ScriptAction::Frame: {
      if (options_.framesDir.empty()) {
        // Static, so the message appears once per process, however many frames the script asks
        // for.
        static bool warned = false;
        if (!warned) std::fprintf(stderr, "fwsetup-emu: no --frames directory: frames are not written\n");
        warned = true;
        break;
      }
      std::string file = FrameFileName(e.name), error;
      // A failed write is reported on stderr and the script goes on; only a written frame reaches
      // the machine's log.
      if (WriteFrame(options_.framesDir + "/" + file, &error))
        machine_.log().Write("frame " + file);
      else
        std::fprintf(stderr, "fwsetup-emu: frame %s: %s\n", file.c_str(), error.c_str());
      break;
    }
  }
}

ConsoleSystem* InstallConsoles(Machine& machine, const ConsoleOptions& options) {
  ConsoleSystem* consoles = machine.Add<ConsoleSystem>(machine, options);
  // The firmware's GUI pointer (and anything else the console set lacks)
  // comes from the same stand-ins a generic firmware gets.
  if (options.guiPointer) InstallPlatformStandIns(machine.images().CoreHandle(), machine.SystemTable());
  return consoles;
}

void InstallBoardConsoles(Machine& machine) {
  const MachineConfig& config = machine.config();
  // Without configured options a temporary default set is passed; ConsoleSystem keeps its own
  // copy.
  InstallConsoles(machine, config.consoles ? *config.consoles : ConsoleOptions{});
}

}  // namespace emu
