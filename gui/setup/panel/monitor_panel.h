// The hardware-monitor panel on the right of the advanced frame: three
// sections (CPU, memory, voltages) of name and value labels, two cells a
// line, whose value strings the panel rewrites from the board's live
// information while setup runs.
//
// Each value label is bound to a string of the program's own package
// ("N/A" until its first refresh). Every tick of the panel's page timer
// fetches one item's text (GetBoardInfoText) and writes it into that
// string in every language (PrintToHiiString); after the eleventh item the
// panel's labels read their strings again, so a full round of new values
// shows every eleven ticks. Nothing is fetched while a pointer button is
// held (a drag in progress is not disturbed by redraws).
//
// The panel's nodes belong to the advanced frame's tree (released with
// it); the refresh cursor lives from the image's load to its end.
#pragma once

#include "gui/setup/tables/ui_node.h"
#include "uefi/types.h"

namespace gui {

// One item of a section: the board-information number (the board value
// of ReadBoardValue: what the item shows), its name and value strings.
struct MonitorPanelItem {
  UINT32 BoardValue;
  UINT16 NameStringId;
  UINT16 ValueStringId;
  UINT16 Reserved1;
  UINT16 Reserved2;
};

struct MonitorPanelSection {
  UINT16 HeadingStringId;
  const MonitorPanelItem* Items;
  UINT32 Count;
};

inline constexpr UINT32 kMonitorSectionCount = 3;
extern const MonitorPanelSection MonitorPanelSections[kMonitorSectionCount];

// The refresh order: the text number of GetBoardInfoText for each value
// string.
struct MonitorRefreshItem {
  UINT32 BoardText;
  UINT16 NameStringId;
  UINT16 ValueStringId;
};
inline constexpr UINT32 kMonitorRefreshCount = 11;
extern const MonitorRefreshItem MonitorPanelItems[kMonitorRefreshCount];

// Node ids the panel's builder gives (the frame's table has the panel's
// page 28704, its list 28705 and the heading row 28706).
inline constexpr UINT32 kMonitorPanelPageId = 28704;
inline constexpr UINT32 kMonitorPanelListId = 28705;
inline constexpr UINT32 kMonitorPanelNodeBase = 29952;

// Appends the sections' nodes under the panel list of the advanced frame
// (AdvancedFrameRoot) once per frame: a frame whose panel was built keeps
// it. An allocation failure stops the build (what was built stays).
void BuildMonitorPanel();

// The panel's tick (its page timer, command 0x10019): one item fetched,
// the labels relabelled after the last one. The action is not used.
void RefreshMonitorPanel(ActionRecord* action);

// Where the refresh stands: the next item (0-10).
UINT32 MonitorPanelCursor();

}  // namespace gui
