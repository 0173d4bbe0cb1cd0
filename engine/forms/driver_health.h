// Driver health: the drivers that publish Driver Health, the health of the
// controllers and children of the one chosen, their messages, repair,
// configuration forms, reconnect and reboot. The driver-health page's
// special controls call these (select a driver; act on an entry).
#pragma once

#include "engine/forms/setup_tables.h"
#include "uefi/protocols/driver_health.h"
#include "uefi/uefi.h"

namespace engine {

// One controller (Child null) or child of the chosen driver, in list order.
struct DriverHealthItem {
  EFI_HANDLE Controller;
  EFI_HANDLE Child;
  UINT32 Status;
  DriverHealthItem* Next;
};

// The chosen driver and its items (from one UpdateDriverHealthCount to
// the next).
extern EFI_HANDLE gDriverHealthHandle;
extern EFI_DRIVER_HEALTH_PROTOCOL* gDriverHealth;
extern DriverHealthItem* gDriverHealthItems;

// The text shown for a health status; "Unknown" for a status the table
// does not know (a driver may return anything).
const CHAR16* DriverHealthStatusText(UINT32 status);

// The n-th driver (counted in LocateHandleBuffer order over the handles on
// which Driver Health opens): "<name>     <status>", its name alone when
// its status cannot be read, "Driver At Handle <hex>" when it has no name
// and no device path. New pool text, or null (no such driver).
CHAR16* GetDriverHealthName(UINTN driverIndex);
// "<controller name>     <status>" of an item of the chosen driver, its
// current status stored in the item; null when the status cannot be read.
CHAR16* GetDriverHealthControllerName(DriverHealthItem* item);
// The item at an index from the list's head, or null.
DriverHealthItem* DriverHealthItemAt(UINTN index);

// Chooses the n-th driver and lists its controllers and children whose
// status it reports; the number added (0 without such a driver).
UINT16 BuildDriverHealthList(UINTN driverIndex);
DriverHealthItem* AddDriverHealthItem(EFI_HANDLE controller, EFI_HANDLE child, UINT32 status);
void FreeDriverHealthList();
// The list built afresh for the n-th driver, its count written to
// "DrvHealthCtrlCnt"; the status of that write.
EFI_STATUS UpdateDriverHealthCount(UINTN driverIndex);

// At most the first 15 messages of a list ended by a null handle, one per
// line, in one "Driver Health" box; nothing when none has a text.
void ShowDriverHealthMessages(const EFI_DRIVER_HEALTH_HII_MESSAGE* messages);
// The user acts on the item at an index, by its stored status: messages
// shown; repaired; its configuration form linked as the control's
// destination; after a question, the controller reconnected or the system
// reset. An index past the list does nothing.
void ProcessDriverHealthItem(ControlInfo* control, UINTN itemIndex);

// Debug records of every driver's name and health, each of its
// controllers and children with theirs, and their messages' texts. The
// chosen driver and its list are released afterwards.
void ReportDriverHealth();

}  // namespace engine
