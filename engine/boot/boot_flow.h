// The boot flow: what happens between the platform's "ready to boot" and
// an operating system taking the machine over.
//
// RunBootFlow (member 0 of the boot-UI protocol; the platform's boot
// manager calls it) resolves the requested boot flow (the BootFlow
// variable, a POST hot key, the firmware-update request), waits out the
// boot timeout in 100 ms ticks while it polls the POST hot keys, enters
// setup when asked, then boots BootNext and the active leading entries of
// BootOrder in order, with the fallback its flow's row of BootFlowTable
// names when nothing boots. It alternates setup and boot attempts until a
// boot option takes the machine over, the system resets, or the flow is
// abandoned to the boot manager.
//
// Where setup cannot be shown (the graphical setup is not available, or
// the password given does not allow it) and nothing boots, the flow says
// so ("No option to boot to.") and waits for a key before it tries again,
// instead of retrying silently without end; a flow that refuses to boot
// and cannot enter setup either is abandoned to the boot manager.
#pragma once

#include "engine/core/boot_requests.h"
#include "engine/core/consoles.h"
#include "engine/post/firmware_version.h"
#include "uefi/uefi.h"

namespace engine {

// ---------------------------------------------------------------------------
// The boot flow table

struct BootFlowRow;
using BootFlowRowFunction = EFI_STATUS (*)(const BootFlowRow* row);

// One row of BootFlowTable (40 bytes).
struct BootFlowRow {
  UINT32 Value;  // the boot flow
  UINT16 Class;  // form-set class of the setup page to open (0 none)
  UINT16 Subclass;
  UINT16 FormId;
  UINT8 Reserved1[6];
  UINT16 Message;            // engine string of a message box (0 none)
  UINT16 MessageTimeout;     // seconds until that box closes (0 stays)
  UINT8 SelectPage;          // the action selects the page
  UINT8 KeepResult;          // the action returns the function's result, else EFI_UNSUPPORTED
  UINT8 FallbackNotStarted;  // the fallback reports EFI_NOT_STARTED, else EFI_UNSUPPORTED
  UINT8 FallbackLaunch;      // the fallback launches the removable-media file and the shell
  UINT8 NoSetup;             // the action clears the setup request and reports EFI_NOT_STARTED
  UINT8 Reserved2[7];
  BootFlowRowFunction Function;
};
static_assert(sizeof(BootFlowRow) == 40, "a BootFlowTable row is 40 bytes");

// The table, ended by the row of value kBootFlowTableEnd. The provider
// hot-key row's function is set when a provider claims a key.
BootFlowRow* BootFlowTable();
BootFlowRow* FindBootFlowRow(UINT32 value);

// The row functions.
EFI_STATUS ShowBootFlowPicture(const BootFlowRow* row);
EFI_STATUS BootHotKeyOption(const BootFlowRow* row);
EFI_STATUS RequestBootMenuFlow(const BootFlowRow* row);
EFI_STATUS MarkSingleBootFlow(const BootFlowRow* row);

// ---------------------------------------------------------------------------
// State of the flow (the requests it acts on are in boot_requests.h)

extern UINT8 gSetupOnlyBootFlow;    // the flow's action refused booting
extern UINT64 gBootFlowDepth;       // nesting of RunBootFlow
extern UINT8 gSetupRunning;         // the graphical setup runs
extern UINT8 gSetupEntryChecksRan;  // the setup-entry checks passed (once per boot)

// ---------------------------------------------------------------------------
// Services of other parts of the engine and of the graphical front end that
// the boot path calls. Each is attached when its owner starts; one that is
// not attached is skipped as described.
struct BootFlowServices {
  // The POST screen: whether the console notifications drew it, and drawing
  // it now (skipped without them).
  BOOLEAN (*PostScreenDrawn)();
  void (*DrawPostScreen)();
  // Refreshes the setup title strings at the start of the flow.
  void (*UpdateSetupTitleStrings)();
  // Loads the setup defaults before a boot when the password record is
  // short (none: nothing is loaded).
  EFI_STATUS (*LoadSetupDefaults)();
  // Releases setup's working data; the caches are read again when needed.
  EFI_STATUS (*ExitSetupEngine)(EFI_STATUS status);
  // Passwords: the access level given (0 none, 1 user, 2 administrator)
  // and which passwords are installed (none: level 0, none installed).
  UINT32 (*PasswordAccessLevel)();
  BOOLEAN (*UserPasswordInstalled)();
  BOOLEAN (*AdminPasswordInstalled)();
  // Makes the setup page of a form-set class, subclass and form id the
  // start page; FALSE when no page matches.
  BOOLEAN (*SelectSetupStartPage)(UINT16 formSetClass, UINT16 subclass, UINT16 formId);
  // An engine message box with one of the engine's strings, and closing it.
  VOID* (*ShowMessage)(UINT16 stringId);
  void (*CloseMessage)(VOID* box);
  // Launch: the HDD security check before the first boot, the secure-boot
  // message boxes, the graphics mode nearest to a size.
  void (*RunHddSecurityOnce)();
  // The drive-password prompts the HDD-security notification left for
  // the flow (run after the POST password, before the boot options).
  void (*RunPendingHddSecurity)();
  void (*ShowImageLoadError)(EFI_STATUS status);
  void (*ShowLegacyBootError)(EFI_STATUS status);
  void (*SetNearestGopMode)(UINT32 width, UINT32 height);
  // The graphical setup: the session itself (none: setup cannot be shown),
  // the version strings refreshed before it, and the auxiliary POST timer
  // stopped before it.
  EFI_STATUS (*RunGuiSession)(EFI_HANDLE image, EFI_SYSTEM_TABLE* systemTable);
  void (*UpdateVersionStrings)();
  void (*CancelAuxiliaryPostTimer)();
};
void AttachBootFlowServices(const BootFlowServices& services);
const BootFlowServices& GetBootFlowServices();

// ---------------------------------------------------------------------------
// The flow

// Member 0 of the boot-UI protocol. A nested call (from a module the flow
// started) enters setup when asked and returns; while the graphical setup
// runs a nested call returns EFI_ALREADY_STARTED.
EFI_STATUS EFIAPI RunBootFlow(VOID);

// The action of the stored flow's row (BootFlow, or a nonzero TPMBootFlow).
EFI_STATUS RunBootFlowAction();
// The fallback when nothing boots, by the stored flow's row.
EFI_STATUS BootRemovableMediaFallback();
// Makes the row's page the start page and requests setup.
void SelectBootFlowPage(const BootFlowRow* row);
// Gives the decision back to the boot manager: no request, one level
// less, BootFlow 0. Returns the status of writing BootFlow.
EFI_STATUS AbandonBootFlow();

// Enters the graphical setup: stops the auxiliary POST timer, sets
// gSetupRunning while the session runs (a nested SendForm or RunBootFlow
// is refused then), refreshes the version strings and runs the session.
// EFI_NOT_FOUND when setup cannot be shown: no pointer device for the
// graphical setup, or no graphical setup in this firmware.
EFI_STATUS RunGraphicalSetup();

// The stored BootFlow (0 when absent) and writing it (boot-service
// access, 4 bytes).
UINT32 ReadBootFlowVariable();
EFI_STATUS WriteBootFlowVariable(UINT32 flow);

// The boot timeout as the flow counts it: 100 ms ticks for a timeout in
// seconds; kWaitForever for 0xFFFF; 6553 s or more become 0xFFFE ticks.
inline constexpr UINT32 kWaitForever = 0xFFFFFFFF;
UINT32 BootTimeoutTicks(UINT16 seconds);

// Attaches the boot path's hook members (the display mode before a boot).
EFI_STATUS AttachBootPathHookMembers();

}  // namespace engine
