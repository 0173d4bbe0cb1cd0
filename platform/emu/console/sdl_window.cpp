// The demo's window: shows the shared display scaled to fit (keeping its
// shape) and sends the keyboard and mouse to the running boot.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/emu/console/host.h"
#include "uefi/board/gui_pointer.h"

namespace emu {

namespace {

// Several scancodes may share one key: Return and keypad Enter both lead to EfiKeyEnter, as the
// emulated layout has a single Enter.
struct ScancodeKey {
  SDL_Scancode scancode;
  EFI_KEY key;
};

// Physical key to physical key: SDL's scancodes name key positions too.
const ScancodeKey kScancodes[] = {
    {SDL_SCANCODE_A, EfiKeyC1},
    {SDL_SCANCODE_B, EfiKeyB5},
    {SDL_SCANCODE_C, EfiKeyB3},
    {SDL_SCANCODE_D, EfiKeyC3},
    {SDL_SCANCODE_E, EfiKeyD3},
    {SDL_SCANCODE_F, EfiKeyC4},
    {SDL_SCANCODE_G, EfiKeyC5},
    {SDL_SCANCODE_H, EfiKeyC6},
    {SDL_SCANCODE_I, EfiKeyD8},
    {SDL_SCANCODE_J, EfiKeyC7},
    {SDL_SCANCODE_K, EfiKeyC8},
    {SDL_SCANCODE_L, EfiKeyC9},
    {SDL_SCANCODE_M, EfiKeyB7},
    {SDL_SCANCODE_N, EfiKeyB6},
    {SDL_SCANCODE_O, EfiKeyD9},
    {SDL_SCANCODE_P, EfiKeyD10},
    {SDL_SCANCODE_Q, EfiKeyD1},
    {SDL_SCANCODE_R, EfiKeyD4},
    {SDL_SCANCODE_S, EfiKeyC2},
    {SDL_SCANCODE_T, EfiKeyD5},
    {SDL_SCANCODE_U, EfiKeyD7},
    {SDL_SCANCODE_V, EfiKeyB4},
    {SDL_SCANCODE_W, EfiKeyD2},
    {SDL_SCANCODE_X, EfiKeyB2},
    {SDL_SCANCODE_Y, EfiKeyD6},
    {SDL_SCANCODE_Z, EfiKeyB1},
    {SDL_SCANCODE_1, EfiKeyE1},
    {SDL_SCANCODE_2, EfiKeyE2},
    {SDL_SCANCODE_3, EfiKeyE3},
    {SDL_SCANCODE_4, EfiKeyE4},
    {SDL_SCANCODE_5, EfiKeyE5},
    {SDL_SCANCODE_6, EfiKeyE6},
    {SDL_SCANCODE_7, EfiKeyE7},
    {SDL_SCANCODE_8, EfiKeyE8},
    {SDL_SCANCODE_9, EfiKeyE9},
    {SDL_SCANCODE_0, EfiKeyE10},
    {SDL_SCANCODE_RETURN, EfiKeyEnter},
    {SDL_SCANCODE_ESCAPE, EfiKeyEsc},
    {SDL_SCANCODE_BACKSPACE, EfiKeyBackSpace},
    {SDL_SCANCODE_TAB, EfiKeyTab},
    {SDL_SCANCODE_SPACE, EfiKeySpaceBar},
    {SDL_SCANCODE_MINUS, EfiKeyE11},
    {SDL_SCANCODE_EQUALS, EfiKeyE12},
    {SDL_SCANCODE_LEFTBRACKET, EfiKeyD11},
    {SDL_SCANCODE_RIGHTBRACKET, EfiKeyD12},
    {SDL_SCANCODE_BACKSLASH, EfiKeyD13},
    {SDL_SCANCODE_NONUSHASH, EfiKeyC12},
    {SDL_SCANCODE_SEMICOLON, EfiKeyC10},
    {SDL_SCANCODE_APOSTROPHE, EfiKeyC11},
    {SDL_SCANCODE_GRAVE, EfiKeyE0},
    {SDL_SCANCODE_COMMA, EfiKeyB8},
    {SDL_SCANCODE_PERIOD, EfiKeyB9},
    {SDL_SCANCODE_SLASH, EfiKeyB10},
    {SDL_SCANCODE_CAPSLOCK, EfiKeyCapsLock},
    {SDL_SCANCODE_F1, EfiKeyF1},
    {SDL_SCANCODE_F2, EfiKeyF2},
    {SDL_SCANCODE_F3, EfiKeyF3},
    {SDL_SCANCODE_F4, EfiKeyF4},
    {SDL_SCANCODE_F5, EfiKeyF5},
    {SDL_SCANCODE_F6, EfiKeyF6},
    {SDL_SCANCODE_F7, EfiKeyF7},
    {SDL_SCANCODE_F8, EfiKeyF8},
    {SDL_SCANCODE_F9, EfiKeyF9},
    {SDL_SCANCODE_F10, EfiKeyF10},
    {SDL_SCANCODE_F11, EfiKeyF11},
    {SDL_SCANCODE_F12, EfiKeyF12},
    {SDL_SCANCODE_PRINTSCREEN, EfiKeyPrint},
    {SDL_SCANCODE_SCROLLLOCK, EfiKeySLck},
    {SDL_SCANCODE_PAUSE, EfiKeyPause},
    {SDL_SCANCODE_INSERT, EfiKeyIns},
    {SDL_SCANCODE_HOME, EfiKeyHome},
    {SDL_SCANCODE_PAGEUP, EfiKeyPgUp},
    {SDL_SCANCODE_DELETE, EfiKeyDel},
    {SDL_SCANCODE_END, EfiKeyEnd},
    {SDL_SCANCODE_PAGEDOWN, EfiKeyPgDn},
    {SDL_SCANCODE_RIGHT, EfiKeyRightArrow},
    {SDL_SCANCODE_LEFT, EfiKeyLeftArrow},
    {SDL_SCANCODE_DOWN, EfiKeyDownArrow},
    {SDL_SCANCODE_UP, EfiKeyUpArrow},
    {SDL_SCANCODE_NUMLOCKCLEAR, EfiKeyNLck},
    {SDL_SCANCODE_KP_DIVIDE, EfiKeySlash},
    {SDL_SCANCODE_KP_MULTIPLY, EfiKeyAsterisk},
    {SDL_SCANCODE_KP_MINUS, EfiKeyMinus},
    {SDL_SCANCODE_KP_PLUS, EfiKeyPlus},
    {SDL_SCANCODE_KP_ENTER, EfiKeyEnter},
    {SDL_SCANCODE_KP_1, EfiKeyOne},
    {SDL_SCANCODE_KP_2, EfiKeyTwo},
    {SDL_SCANCODE_KP_3, EfiKeyThree},
    {SDL_SCANCODE_KP_4, EfiKeyFour},
    {SDL_SCANCODE_KP_5, EfiKeyFive},
    {SDL_SCANCODE_KP_6, EfiKeySix},
    {SDL_SCANCODE_KP_7, EfiKeySeven},
    {SDL_SCANCODE_KP_8, EfiKeyEight},
    {SDL_SCANCODE_KP_9, EfiKeyNine},
    {SDL_SCANCODE_KP_0, EfiKeyZero},
    {SDL_SCANCODE_KP_PERIOD, EfiKeyPeriod},
    {SDL_SCANCODE_NONUSBACKSLASH, EfiKeyB0},
    {SDL_SCANCODE_APPLICATION, EfiKeyA4},
    {SDL_SCANCODE_LCTRL, EfiKeyLCtrl},
    {SDL_SCANCODE_LSHIFT, EfiKeyLShift},
    {SDL_SCANCODE_LALT, EfiKeyLAlt},
    {SDL_SCANCODE_LGUI, EfiKeyA0},
    {SDL_SCANCODE_RCTRL, EfiKeyRCtrl},
    {SDL_SCANCODE_RSHIFT, EfiKeyRShift},
    {SDL_SCANCODE_RALT, EfiKeyA2},
    {SDL_SCANCODE_RGUI, EfiKeyA3},
};

bool KeyFor(SDL_Scancode sc, EFI_KEY* key) {
  for (const ScancodeKey& k : kScancodes)
    if (k.scancode == sc) {
      *key = k.key;
      return true;
    }
  return false;
}

// Owns the SDL window, renderer and texture, and SDL itself. Pump drives everything: it feeds
// waiting events to Handle, which writes input records to the given descriptor, then lets Present
// redraw. held_ and buttons_ remember what is pressed between events; dirty_, generation_ and
// lastPresent_ decide whether a redraw is due.
class SdlWindow : public HostWindow {
 public:
  SdlWindow(SDL_Window* window, SDL_Renderer* renderer) : window_(window), renderer_(renderer) {}
  // Destroying the renderer also frees its textures, so texture_ must go before it, and SDL_Quit
  // has to come last.
  ~SdlWindow() override {
    if (texture_) SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  bool Pump(SharedDisplay& display, int inputFd, int maxWaitMs) override {
    SDL_Event e;
    bool open = true;
    // Only the first event is waited for; the rest of the queue is then emptied without waiting.
    // After a timeout Present still gets its turn.
    if (SDL_WaitEventTimeout(&e, maxWaitMs)) {
      // Handle stands before && so that events queued behind a close, such as key releases, are
      // still handled, while open stays false once it has become false.
      do open = Handle(e, display, inputFd) && open;
      while (SDL_PollEvent(&e));
    }
    Present(display);
    return open;
  }

 private:
  // Dropping works only if fd is non-blocking; a blocking pipe would stall the window here until
  // someone reads.
  void Send(int fd, const HostInputRecord& r) {
    // A full pipe (a boot that reads no input) drops the event.
    ssize_t n = write(fd, &r, sizeof r);
    (void)n;
  }

  // Window coordinates to screen pixels, through the letterbox.
  bool ToScreen(const SharedDisplay& d, int wx, int wy, int32_t* x, int32_t* y) {
    // The window size and not the renderer's, because mouse events use window coordinates; on a
    // high-DPI display the two can differ.
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    uint32_t w = d.width.load(), h = d.height.load();
    // Zero sizes would end up as divisors below, and w - 1 would wrap.
    if (!w || !h || ww <= 0 || wh <= 0) return false;
    // Uses the same fit as Present. A 2048 x 1152 screen in a 1024 x 768 window has scale min(0.5,
    // 0.667) = 0.5 and bars of (768 - 576) / 2 = 96 above and below, so (512, 384) is pixel (1024,
    // 576). A point in the upper bar at y = 40 comes to -112 and is clamped to 0.
    double scale = std::min(double(ww) / w, double(wh) / h);
    double left = (ww - w * scale) / 2, top = (wh - h * scale) / 2;
    *x = int32_t(std::clamp((wx - left) / scale, 0.0, double(w - 1)));
    *y = int32_t(std::clamp((wy - top) / scale, 0.0, double(h - 1)));
    return true;
  }

  static uint32_t Buttons(uint32_t sdlState) {
    return ((sdlState & SDL_BUTTON_LMASK) ? GUI_POINTER_BUTTON_LEFT : 0) |
           ((sdlState & SDL_BUTTON_RMASK) ? GUI_POINTER_BUTTON_RIGHT : 0);
  }

  // Returns false only when the window is to close; ignored events return true.
  bool Handle(const SDL_Event& e, const SharedDisplay& d, int fd) {
    HostInputRecord r{};
    switch (e.type) {
      case SDL_QUIT: return false;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) return false;
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          // Keys released while another window has the focus never reach
          // us: let go of everything still held.
          for (EFI_KEY k : held_) {
            r = HostInputRecord{kHostKeyUp, uint32_t(k), 0, 0, 0, 0};
            Send(fd, r);
          }
          // Without this, a second focus loss would send the same releases again.
          held_.clear();
        }
        // After a resize or an uncovering the picture must be drawn again, though the display
        // itself has not changed.
        dirty_ = true;
        return true;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        EFI_KEY key;
        if (!KeyFor(e.key.keysym.scancode, &key)) return true;
        bool down = e.type == SDL_KEYDOWN;
        // A held key sends repeated downs, yet held_ lists it once; duplicates would outlive the
        // single erase on release and cause stray releases at focus loss. The record is sent
        // either way.
        auto it = std::find(held_.begin(), held_.end(), key);
        if (down && it == held_.end()) held_.push_back(key);
        if (!down && it != held_.end()) held_.erase(it);
        r.kind = down ? kHostKeyDown : kHostKeyUp;  // repeats arrive as more downs
        r.key = uint32_t(key);
        Send(fd, r);
        return true;
      }
      case SDL_MOUSEMOTION:
        if (ToScreen(d, e.motion.x, e.motion.y, &r.x, &r.y)) {
          r.kind = kHostPointer;
          r.buttons = buttons_ = Buttons(e.motion.state);
          Send(fd, r);
        }
        return true;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        // From the event itself: SDL's current state may already include a
        // release that is still queued.
        uint32_t bit = e.button.button == SDL_BUTTON_LEFT    ? GUI_POINTER_BUTTON_LEFT
                       : e.button.button == SDL_BUTTON_RIGHT ? GUI_POINTER_BUTTON_RIGHT
                                                             : 0;
        if (!bit) return true;
        // Updated before ToScreen can fail, so the state stays right even when no record goes out.
        // With left held, pressing right gives both bits, and releasing left then leaves right.
        buttons_ = e.type == SDL_MOUSEBUTTONDOWN ? (buttons_ | bit) : (buttons_ & ~bit);
        if (ToScreen(d, e.button.x, e.button.y, &r.x, &r.y)) {
          r.kind = kHostPointer;
          r.buttons = buttons_;
          Send(fd, r);
        }
        return true;
      }
      case SDL_MOUSEWHEEL: {
        int steps = e.wheel.y;
        // A flipped wheel reports the opposite sign; turning it back keeps positive as away from
        // the user, as in scripts.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
        if (steps) {
          r.kind = kHostWheel;
          r.wheel = steps;
          Send(fd, r);
        }
        return true;
      }
      default: return true;
    }
  }

  void Present(const SharedDisplay& d) {
    uint32_t w = d.width.load(), h = d.height.load();
    // Read before the pixels are copied: if the generation moves on during the upload, generation_
    // keeps the older number and the next call draws again. Read afterwards, that change could be
    // missed.
    uint64_t generation = d.generation.load(std::memory_order_acquire);
    uint32_t now = SDL_GetTicks();
    // Redraw when the picture changed, and now and then for writes
    // straight into the frame buffer.
    if (!dirty_ && generation == generation_ && now - lastPresent_ < 200) return;
    // Leaves dirty_ as it is, so a pending redraw happens once there is a size.
    if (!w || !h) return;
    if (!texture_ || w != textureWidth_ || h != textureHeight_) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, int(w), int(h));
      textureWidth_ = w;
      textureHeight_ = h;
      // The redraw state is untouched here too, so the next call tries again.
      if (!texture_) return;
    }
    // The pixel format takes four bytes a pixel and the rows are read as packed, without padding,
    // hence a pitch of w * 4.
    SDL_UpdateTexture(texture_, nullptr, d.pixels, int(w * 4));
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    double scale = std::min(double(ow) / w, double(oh) / h);
    // A 1024 x 576 display on a 2048 x 1536 output has scale 2 and is drawn as 2048 x 1152,
    // starting 192 pixels down; the black clear fills the bars.
    SDL_Rect dst{int((ow - w * scale) / 2), int((oh - h * scale) / 2), int(w * scale), int(h * scale)};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
    generation_ = generation;
    lastPresent_ = now;
    dirty_ = false;
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;
  uint32_t textureWidth_ = 0, textureHeight_ = 0;
  uint64_t generation_ = ~0ull;
  uint32_t lastPresent_ = 0;
  bool dirty_ = true;
  uint32_t buttons_ = 0;
  std::vector<EFI_KEY> held_;
};

}  // namespace

std::unique_ptr<HostWindow> OpenSdlWindow(const std::string& title, std::string* error) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  // Has to be set before SDL_Init. SDL then leaves SIGINT and SIGTERM alone, so they do not arrive
  // as SDL_QUIT.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  // 1024 x 768 points, smaller when the desktop is.
  int w = 1024, h = 768;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    // The 1.0 keeps the window from growing past its default size. A usable area of 1280 x 720
    // gives min(1, 1.125, 648 / 768) = 0.84375, so 864 x 648. If the bounds are unknown, the
    // default stays.
    double scale = std::min({1.0, usable.w * 0.9 / w, usable.h * 0.9 / h});
    w = int(w * scale);
    h = int(h * scale);
  }
  SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) {
    if (error) *error = SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    // The message is copied before the clean-up calls, which may replace it.
    if (error) *error = SDL_GetError();
    SDL_DestroyWindow(window);
    SDL_Quit();
    return nullptr;
  }
  // From here the object owns both, and its destructor does the clean-up that the failure paths
  // above do by hand.
  return std::make_unique<SdlWindow>(window, renderer);
}

}  // namespace emu
