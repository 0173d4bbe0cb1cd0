// CView: the retained node of the GUI's screen tree.
//
// A view holds geometry (position relative to a position reference, the
// absolute screen position, size, rotation about a pivot, scale,
// anchors), tree links, drawing flags and cached surfaces, focus and
// active-view links, listeners signalled when geometry or content
// changes, and an intrusive reference count. Every change keeps the
// screen consistent: geometry changes dirty the old and new areas,
// content changes invalidate the view (the window manager then renders
// and composes exactly what changed, view_draw.cpp), and events go to the
// owner element.
//
// Ownership: a view starts with 1 reference. A view made under a parent
// is owned by the parent alone: RemoveChild (or the parent's end) drops
// that reference and the view dies at 0. A view made without a parent
// belongs to its creator, which Releases it. The owner element dies with
// its view (the view gives up the element's second reference).
//
// A view that goes leaves everything that named it: its timers are
// cancelled; the routers, the window manager, FocusedView and the focus
// child and active view of its former ancestors forget it; views that
// took it as position reference or child origin fall back to none. A view
// that is hidden, removed or destroyed dirties the area it covered.
// Views outside the window manager's tree dirty nothing (they are not on
// the screen).
#pragma once

#include <stdint.h>

#include "base/pool.h"
#include "engine/core/key_map.h"
#include "gfx/bitmap/bitmap.h"
#include "gfx/core/geometry.h"
#include "gui/framework/runtime/event_pump.h"
#include "gui/framework/runtime/timer_manager.h"
#include "uefi/types.h"

namespace gfx {
class Canvas;
}

namespace gui {

class CElement;
class CLayout;
class CSurface;

// The change bits a view fires to its listeners.
enum ViewEventMask : uint64_t {
  kViewEventX = 1,
  kViewEventY = 2,
  kViewEventWidth = 4,
  kViewEventHeight = 8,
  kViewEventInvalidated = 16,
};
inline constexpr uint64_t kViewEventBroughtToFront = 17;
inline constexpr uint64_t kViewEventLayout = 18;

// Anchor modes (x: left, centred, right; y: top, centred, bottom; 3 none).
enum : uint32_t { kAnchorStart = 0, kAnchorCentre = 1, kAnchorEnd = 2, kAnchorNone = 3 };

class CView;

// The view that last received the focus (controls set it on focus; the
// containers pass their own view up in its place).
extern CView* FocusedView;

class CView : public TimerTarget, public fw::PoolObject {
 public:
  explicit CView(CView* parent);
  ~CView() override;
  CView(const CView&) = delete;
  CView& operator=(const CView&) = delete;

  void AddRef() { ++refs_; }
  // At 0 the view is destroyed.
  void Release();
  int32_t RefCount() const { return refs_; }

  // Tree.
  CView* GetParent() const { return parent_; }
  void SetParent(CView* parent);
  CElement* GetOwner() const { return owner_; }
  // Stores the element and, when not null, attaches the view to it.
  void SetOwner(CElement* element);
  // Appends the child (drawn last, above its siblings), takes a reference
  // on it and returns it; a child of another parent moves here.
  CView* AddChild(CView* child);
  // Tells the layout a child was added.
  void NotifyChildAdded(CView* child);
  void RemoveChild(CView* child);
  void BringChildToFront(CView* child);
  void BringToFront();
  void SendChildToBack(CView* child);
  void SendToBack();
  // Moves the view to just behind `sibling` in its parent's child order
  // (to the first place for null); a view of another parent is no sibling.
  void PlaceAfter(CView* sibling);
  CView* GetFirstChild() const { return firstChild_; }
  CView* GetLastChild() const { return lastChild_; }
  CView* GetNextSibling() const { return next_; }
  CView* GetPrevSibling() const { return prev_; }
  // Raw links of the child chain (the drag list relinks its children).
  void SetFirstChild(CView* v) { firstChild_ = v; }
  void SetLastChild(CView* v) { lastChild_ = v; }
  void SetNextSibling(CView* v) { next_ = v; }
  void SetPrevSibling(CView* v) { prev_ = v; }
  CView* FindById(uint32_t id);
  // Whether `v` is this view or lies below it.
  bool Contains(const CView* v) const;

  // Coordinates (screen pixels).
  int32_t GetAbsX() const { return absX_; }
  int32_t GetAbsY() const { return absY_; }
  int32_t OffsetXTo(const CView* v) const { return v->absX_ - absX_; }
  int32_t OffsetYTo(const CView* v) const { return v->absY_ - absY_; }
  uint32_t GetEffectiveAlpha() const;
  gfx::Rect GetBounds() const;
  bool ContainsPoint(int32_t x, int32_t y) const;
  bool IsOnScreen() const;
  // The topmost view under the point (pointerOnly: that accepts the
  // pointer, else this view when it holds the point), or null.
  CView* HitTest(int32_t x, int32_t y, bool pointerOnly);
  CView* GetClipAncestor() const;
  void KeepInsideClipAncestor();

  // Drawing (view_draw.cpp).
  void AddDirtyArea();
  void Invalidate();
  void OnInvalidated();
  bool IsInvalidated() const { return invalidated_ != 0; }
  void InvalidateSubtreeCache() { subtreeCacheValid_ = 0; }
  // The update pass: renders invalidated content into surfaces.
  void Update();
  // The draw pass: composes the subtree into `canvas` within the n
  // rectangles (screen coordinates), clipped to `clip`; (dx, dy) is the
  // canvas's origin on the screen.
  void Draw(gfx::Canvas* canvas, int n, gfx::Rect* rects, const gfx::Rect* clip, int32_t dx, int32_t dy);
  // True (after releasing the subtree's surfaces) when the view is hidden
  // or entirely off the screen.
  bool IsCulled();
  void ReleaseSurfaces();
  CSurface* GetSurface() const { return surface_; }
  // The surface's pixels for a caller that writes them (made when
  // missing; has content is raised; the view keeps its surface from then
  // on); null when out of memory.
  uint32_t* GetPixels();
  const gfx::Bitmap& GetSubtreeCache() const { return subtreeCache_; }
  bool IsSubtreeCacheValid() const { return subtreeCacheValid_ != 0; }

  // Listeners.
  CEventListener* AddListener(CEventListener* functor, uint64_t mask);
  void RemoveListener(CEventListener* functor);
  void FireEvent(uint64_t mask);
  int32_t ListenerCount() const { return listenerCount_; }

  // Layout: the view holds a reference on its layout; a new one replaces
  // (and releases) the old. Returns the layout now stored.
  CLayout* GetLayout() const { return layout_; }
  CLayout* SetLayout(CLayout* layout);
  void RequestLayout();
  void UpdateLayout(bool request);
  void AutoSizeToChildren();

  // Events to the owner (pointer events without an owner go to the
  // parent; OnClick, OnPointerButton3 and OnDrag only to the owner).
  void SetFocus();
  void KillFocus();
  bool OnKey(engine::KeyAction action);
  void OnTimer(uint32_t id) override;
  void Notify(uint32_t code);
  void NotifyTree(uint32_t code);
  void NotifyOwnerAncestor(uint32_t code);
  void OwnerReservedPointer(int32_t x, int32_t y, uint32_t flags, CView* view);
  uint64_t OwnerReservedA();
  void OwnerReservedB();
  uint64_t OwnerReservedC();
  void OwnerReservedD();
  void OnPointerDown(int32_t x, int32_t y, uint32_t flags, CView* view);
  void OnPointerUp(int32_t x, int32_t y, uint32_t flags, CView* view);
  void OnClick(int32_t x, int32_t y, uint32_t flags, CView* view);
  void OnClickElsewhere(int32_t x, int32_t y, uint32_t flags, CView* view);
  void OnRightButtonDown(int32_t x, int32_t y, uint32_t flags, CView* view) {}
  void OnRightButtonUp(int32_t x, int32_t y, uint32_t flags, CView* view) {}
  void OnPointerButton3(int32_t x, int32_t y, uint32_t flags, CView* view);
  void OnDrag(int32_t x, int32_t y, uint32_t flags, CView* view);
  void OnPointerEnter(int32_t x, int32_t y, uint32_t flags, CView* view);
  void OnPointerLeave(int32_t x, int32_t y, uint32_t flags, CView* view);

  // Focus.
  CView* FindFirstFocusable(CView* from);
  CView* FindLastFocusable(CView* from);
  CView* GetFocusChild() const { return focusChild_; }
  void SetFocusChild(CView* v) { focusChild_ = v; }
  void UpdateActiveView();

  // Pictures (from the image cache; the cache keeps them for the boot).
  void SetColorMatrix(const float matrix[20]);
  const float* GetColorMatrix() const { return colorMatrix_; }
  void SetImage(const EFI_GUID* guid, uint32_t id);
  void SetImageUrl(const char* url);
  void SetImagePixels(const void* pixels, size_t size, const uint8_t key[16]);
  const gfx::Bitmap* GetImage() const { return image_; }

  // Properties. Setters store the value; those with effects are noted.
  uint32_t GetId() const { return id_; }
  void SetId(uint32_t id) { id_ = id; }
  int32_t GetX() const { return x_; }
  void SetX(int32_t v);  // dirties, moves the subtree, fires 1, tells the owner and the parent's layout
  int32_t GetY() const { return y_; }
  void SetY(int32_t v);
  int32_t GetWidth() const { return width_; }
  void SetWidth(int32_t v);  // dirties, re-lays out, drops the surface, anchors, invalidates, fires 4
  int32_t GetHeight() const { return height_; }
  void SetHeight(int32_t v);
  int32_t GetRotation() const { return rotation_; }
  void SetRotation(int32_t degrees);
  int32_t GetPivotX() const { return pivotX_; }
  void SetPivotX(int32_t v);
  int32_t GetPivotY() const { return pivotY_; }
  void SetPivotY(int32_t v);
  uint8_t GetAlpha() const { return alpha_; }
  void SetAlpha(uint8_t a);
  uint32_t GetBackgroundColor() const { return background_; }
  void SetBackgroundColor(uint32_t c);
  uint32_t GetForegroundColor() const { return foreground_; }
  void SetForegroundColor(uint32_t c);
  bool GetCacheSubtree() const { return cacheSubtree_; }
  void SetCacheSubtree(bool v);
  bool IsFocusable() const { return focusable_; }
  void SetFocusable(bool v) { focusable_ = v; }
  bool GetKeyForwarding() const { return keyForwarding_; }
  void SetKeyForwarding(bool v) { keyForwarding_ = v; }
  bool GetClipToBounds() const { return clipToBounds_; }
  void SetClipToBounds(bool v);
  bool GetUserFlag() const { return userFlag_; }
  void SetUserFlag(bool v) { userFlag_ = v; }
  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  bool GetShadow() const { return shadow_; }
  void SetShadow(bool v);
  bool GetDrawFrame() const { return drawFrame_; }
  void SetDrawFrame(bool v);
  bool GetDrawFill() const { return drawFill_; }
  void SetDrawFill(bool v);
  uint32_t GetAnchorX() const { return anchorX_; }
  void SetAnchorX(uint32_t mode);
  uint32_t GetAnchorY() const { return anchorY_; }
  void SetAnchorY(uint32_t mode);
  bool IsVisible() const { return visible_; }
  void SetVisible(bool v);  // dirties the area it covers, invalidates, re-lays out
  bool GetIgnoreChildOrigin() const { return ignoreChildOrigin_; }
  void SetIgnoreChildOrigin(bool v) { ignoreChildOrigin_ = v; }
  CView* GetChildOrigin() const { return childOrigin_; }
  void SetChildOrigin(CView* v);
  CView* GetPositionReference() const { return positionReference_; }
  void SetPositionReference(CView* v);
  bool HasOverhang() const { return hasOverhang_; }
  void SetHasOverhang(bool v);
  int32_t GetShadowRadius() const { return shadowRadius_; }
  void SetShadowRadius(int32_t v) { shadowRadius_ = v; }
  int32_t GetOverhang() const { return overhang_; }
  void SetOverhang(int32_t v);
  int32_t GetAnchorOffsetX() const { return anchorOffsetX_; }
  void SetAnchorOffsetX(int32_t v) { anchorOffsetX_ = v; }
  int32_t GetAnchorOffsetY() const { return anchorOffsetY_; }
  void SetAnchorOffsetY(int32_t v) { anchorOffsetY_ = v; }
  float GetFloatDC() const { return floatValue_; }
  void SetFloatDC(float v);
  bool AcceptsPointer() const { return acceptsPointer_; }
  void SetAcceptsPointer(bool v) { acceptsPointer_ = v; }
  bool GetBlurBehind() const { return blurBehind_; }
  void SetBlurBehind(bool v) { blurBehind_ = v; }
  void* GetUserPointer() const { return userPointer_; }
  void SetUserPointer(void* p) { userPointer_ = p; }
  bool GetShowImage() const { return showImage_; }
  void SetShowImage(bool v);
  bool HasContent() const { return hasContent_; }
  void SetHasContent(bool v) { hasContent_ = v; }
  bool IsOpaque() const { return opaque_; }
  void SetOpaque(bool v) { opaque_ = v; }
  bool IsLayoutExcluded() const { return layoutExcluded_; }
  void SetLayoutExcluded(bool v) { layoutExcluded_ = v; }
  bool GetUserFlag2() const { return userFlag2_; }
  void SetUserFlag2(bool v) { userFlag2_ = v; }
  int32_t GetAutoSizeExtraA() const { return autoSizeExtraA_; }
  void SetAutoSizeExtraA(int32_t v) { autoSizeExtraA_ = v; }
  int32_t GetAutoSizeExtraB() const { return autoSizeExtraB_; }
  void SetAutoSizeExtraB(int32_t v) { autoSizeExtraB_ = v; }
  bool GetAutoSize() const { return autoSize_; }
  void SetAutoSize(bool v) { autoSize_ = v; }
  bool GetAutoWidth() const { return autoWidth_; }
  void SetAutoWidth(bool v) { autoWidth_ = v; }
  bool GetAutoHeight() const { return autoHeight_; }
  void SetAutoHeight(bool v) { autoHeight_ = v; }
  bool GetKeepInside() const { return keepInside_; }
  void SetKeepInside(bool v) { keepInside_ = v; }
  bool GetUseColorMatrix() const { return useColorMatrix_; }
  void SetUseColorMatrix(bool v);
  float GetScale() const { return scale_; }
  void SetScale(float v);
  bool GetKeepContent() const { return keepContent_; }
  void SetKeepContent(bool v) { keepContent_ = v; }
  CView* GetActiveView() const { return activeView_; }
  void SetActiveView(CView* v) { activeView_ = v; }
  bool GetTrackActive() const { return trackActive_; }
  void SetTrackActive(bool v) { trackActive_ = v; }
  bool IsActive() const { return active_; }
  void SetActive(bool v) { active_ = v; }

 private:
  struct ListenerEntry {
    CEventListener* functor;
    uint64_t mask;
  };
  enum class Axis { kX, kY };
  using ElementPointerOp = void (CElement::*)(int32_t, int32_t, uint32_t, CView*);
  using ViewPointerOp = void (CView::*)(int32_t, int32_t, uint32_t, CView*);
  void ToOwner(ElementPointerOp elementOp, ViewPointerOp viewOp, int32_t x, int32_t y, uint32_t flags, CView* view);
  struct AxisFields;
  static const AxisFields& Fields(Axis axis);

  void SetPosition(Axis axis, int32_t v);
  void SetSize(Axis axis, int32_t v);
  // Absolute positions of the subtree from each view's own reference.
  void RecomputeChildPositions(Axis axis);
  void ApplyAnchors();
  void InvalidateSubtreeCachesFrom(CView* v);
  void Unlink(CView* child);
  // Dirties the area of this view and its visible descendants.
  void DirtySubtree();
  // Takes the removed subtree out of the focus links of this view and its
  // ancestors.
  void ForgetFocusLinksInto(const CView* removed);
  // Clears, below `top`, every position reference and child origin that
  // names this view.
  void ForgetReferencesIn(CView* top);
  void RenderSubtreeCache();
  // Background, picture and the owner's drawing into the surface.
  void RenderContent();
  // Gives the surface back when it holds nothing or exactly the picture;
  // false keeps it.
  bool ShareContent();
  // What the view composes of its own: its surface, its picture standing
  // for it, or null (nothing).
  const gfx::Bitmap* ContentBitmap() const;
  enum : uint8_t { kSharedNone, kSharedBlank, kSharedPicture };
  void DrawCopies(gfx::Canvas* canvas, const gfx::Bitmap& source, int n, const gfx::Rect* rects,
                  const gfx::Rect& bounds, int32_t dx, int32_t dy, bool withMatrix);

  CView* parent_ = nullptr;
  CView* firstChild_ = nullptr;
  CView* lastChild_ = nullptr;
  CView* next_ = nullptr;
  CView* prev_ = nullptr;
  CElement* owner_ = nullptr;
  CSurface* surface_ = nullptr;
  gfx::Bitmap subtreeCache_;
  CLayout* layout_ = nullptr;
  CView* focusChild_ = nullptr;
  CView* childOrigin_ = nullptr;
  CView* positionReference_ = nullptr;
  CView* activeView_ = nullptr;
  const gfx::Bitmap* image_ = nullptr;
  ListenerEntry* listeners_ = nullptr;
  void* userPointer_ = nullptr;
  uint32_t id_ = 0;
  int32_t absX_ = 0, absY_ = 0;
  int32_t x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  int32_t rotation_ = 0, pivotX_ = 0, pivotY_ = 0;
  uint32_t background_ = 0;
  uint32_t foreground_ = 0;
  uint32_t anchorX_ = kAnchorNone, anchorY_ = kAnchorNone;
  int32_t shadowRadius_ = 0, overhang_ = 0, anchorOffsetX_ = 0, anchorOffsetY_ = 0;
  int32_t autoSizeExtraA_ = 0, autoSizeExtraB_ = 0;
  int32_t listenerCapacity_ = 0, listenerCount_ = 0;
  int32_t imageWidth_ = 0, imageHeight_ = 0;
  // Views that name this one as position reference or child origin.
  int32_t referrers_ = 0;
  int32_t refs_ = 1;
  float floatValue_ = 0;
  float scale_ = 1.0f;
  float colorMatrix_[20] = {};
  uint8_t alpha_ = 255;
  uint8_t invalidated_ = 0;
  uint8_t subtreeCacheValid_ = 0;
  bool cacheSubtree_ = false, focusable_ = false, keyForwarding_ = false, clipToBounds_ = false;
  bool userFlag_ = false, enabled_ = false, shadow_ = false;
  bool drawFrame_ = true, drawFill_ = true;
  bool visible_ = true, ignoreChildOrigin_ = false, hasOverhang_ = false;
  bool acceptsPointer_ = false, blurBehind_ = false;
  bool showImage_ = false, hasContent_ = false, opaque_ = false, layoutExcluded_ = false, userFlag2_ = false;
  bool autoSize_ = false, autoWidth_ = false, autoHeight_ = false, keepInside_ = false, useColorMatrix_ = false;
  bool keepContent_ = false;
  // What the view composes when it has no surface (view_draw.cpp): after an
  // update pass that rendered nothing, or rendered exactly its picture, the
  // surface is given back and the view composes nothing or the picture.
  uint8_t sharedContent_ = 0;
  bool pixelsLent_ = false;  // GetPixels handed the surface out: it stays
  bool trackActive_ = false, active_ = false;
  bool dying_ = false;
};

}  // namespace gui
