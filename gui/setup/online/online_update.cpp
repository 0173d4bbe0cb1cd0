#include "gui/setup/online/online_update.h"

#include "base/guid.h"
#include "base/memory.h"
#include "base/pool.h"
#include "base/services.h"
#include "engine/core/strings.h"
#include "engine/core/util_format.h"
#include "engine/core/util_services.h"
#include "engine/core/util_string.h"
#include "gui/framework/controls/edit_control.h"
#include "gui/framework/runtime/application.h"
#include "gui/framework/views/view.h"
#include "gui/framework/widgets/value_kinds.h"
#include "gui/setup/dialogs/dialog_pages.h"
#include "gui/setup/dialogs/dialog_state.h"
#include "gui/setup/dialogs/message_box.h"
#include "gui/setup/dialogs/modal.h"
#include "gui/setup/dialogs/progress_box.h"
#include "gui/setup/events/node_events.h"
#include "gui/setup/flash/flash_utility.h"
#include "gui/setup/online/online_inputs.h"
#include "gui/setup/tables/node_factory.h"
#include "gui/setup/tree/page_state.h"
#include "gui/setup/tree/ui_tree.h"
#include "platform/hw.h"
#include "resources/strings/string_ids.h"
#include "screens/online_update.h"
#include "uefi/board/variables.h"
#include "uefi/fwsetup/variables.h"
#include "uefi/system_table.h"
#include "update/firmware_release.h"
#include "update/net/download.h"
#include "update/net/download_meter.h"
#include "update/net/net_log.h"
#include "update/net/network.h"
#include "update/net/update_index.h"
#include "update/net/update_servers.h"
#include "update/net/usb_copy.h"

namespace gui {

UiNode* OnlineUpdateRoot;

namespace {

namespace str = fw::str;
using net::NetLog;

// The panels (node ids) and the nodes the flow names.
constexpr UINT32 kSelectionPanel = 700469;
constexpr UINT32 kPppoePanel = 700479;
constexpr UINT32 kFixedPanel = 700489;
constexpr UINT32 kNotePanel = 700527;
constexpr UINT32 kStatusPanel = 700536;
constexpr UINT32 kPanels[] = {kSelectionPanel, kPppoePanel, kFixedPanel, kNotePanel, kStatusPanel};
constexpr UINT32 kDhcpButton = 700473;
constexpr UINT32 kAccountBox = 700483;
constexpr UINT32 kPasswordBox = 700485;
constexpr UINT32 kFirstOctetBox = 700496;
constexpr UINT32 kFileNameLabel = 700531;
constexpr UINT32 kDownloadingLabel = 700533;
constexpr UINT32 kNoteOkButton = 700534;
constexpr UINT32 kStatusTitle = 700537;
constexpr UINT32 kStatusText = 700538;
constexpr UINT32 kStatusOkButton = 700539;
// The flash utility's internet button.
constexpr UINT32 kInternetButton = 700430;
// The command of the page's edit boxes: their texts and limits come from
// this page (PrepareBox).
constexpr UINT32 kCommandOnlineField = 0x41010;
constexpr UINTN kOctetChars = 3;

enum Connection : UINT64 { kNone, kDhcp, kPppoe, kFixedIp };

// "NetworkStackVar" (8 bytes, byte 0: enabled) and "Setup" bytes 439 and
// 445 (the network stack's setup items).
constexpr UINTN kNetworkStackSize = 8;
constexpr UINTN kSetupSize = 456;
constexpr UINTN kSetupStackItem = 439;
constexpr UINTN kSetupStackMode = 445;

constexpr UINT8 kPublicDns[4] = {FW_PUBLIC_DNS_SERVER};
constexpr UINTN kDnsRetries = 2;

// One interface's handle list.
struct HandleList {
  UINTN count;
  EFI_HANDLE* handles;
};

struct OnlineState {
  UINT64 connectionChoice;
  UINT64 connectionType;
  UINT64 networkConnected;
  UINT64 connectedType;
  UINT8 interfaceIndex;
  UINT32 currentPanel;
  const CHAR8* updateHost;
  const CHAR8* folder;
  // The boxes' texts as last typed (the password only until PPPOEInit).
  CHAR16 account[kPppoeCredentialMax + 1];
  CHAR16 password[kPppoeCredentialMax + 1];
  CHAR16 octets[kFixedOctets][kOctetChars + 1];
  FixedAddresses fixed;
  LinkInfo link;
  RouteEntry route;
  UINT8 httpStation[4], httpMask[4], pppLocal[4], pppDns[4];
  CHAR8 downloadPath[kDownloadPathSize];
  CHAR16 fileName[kDownloadPathSize];
  HandleList cable, pppoeDevices, dnsDevices, httpDevices;
  PPPOEService* pppoe;
  PppoeConfig* pppoeConfig;
  DNSptr* dns;
  HTTPptr* http;
  UINT16 fileNameString, statusTitleString, statusTextString, internetString;
  void* progressHandle;
  UINTN percentShown;
};
OnlineState gOnline;

UiNode* Node(UINT32 id) { return FindNodeById(OnlineUpdateRoot, id); }

CView* ViewOf(UINT32 id) {
  CControlBase* c = NodeControl(Node(id));
  return c ? c->GetView() : nullptr;
}

void SetVisible(UINT32 id, bool visible) {
  if (CView* v = ViewOf(id)) v->SetVisible(visible);
}

CHAR16* OwnString(UINT16 id) { return engine::GetEngineHiiString(engine::OwnStrings(), id); }

// A label's text from another string of ours.
void SetNodeTextFromString(UINT32 nodeId, UINT16* target, UINT16 source) {
  CHAR16* text = OwnString(source);
  SetProgramString(target, text ? text : u"");
  fw::PoolFree(text);
  SetNodeStringId(Node(nodeId), *target);
}

void SetNodeText(UINT32 nodeId, UINT16* target, const CHAR16* text) {
  SetProgramString(target, text);
  SetNodeStringId(Node(nodeId), *target);
}

void Tell(UINT16 title, UINT16 message) { ShowMessageBoxIds(title, message, kMessageBoxOk, nullptr); }

// The flash utility's internet button says whether a connection is up.
void ShowInternetState(bool online) {
  gOnline.internetString = str::kStrOnlineInternetButton;
  CHAR16* text = OwnString(online ? str::kStrOnlineInternetOnline : str::kStrOnlineInternetOffline);
  SetProgramString(&gOnline.internetString, text ? text : u"");
  fw::PoolFree(text);
  if (FlashUtilityRoot) {
    UiNode* button = FindNodeById(FlashUtilityRoot, kInternetButton);
    SetNodeStringId(button, gOnline.internetString);
    ProcessPendingNodeWork(FlashUtilityRoot);
  }
}

// ---------------------------------------------------------------------------
// The page and its panels.

bool IsOctetBox(UINT32 id) { return id >= kFirstOctetBox && id < kFirstOctetBox + kFixedOctets; }
const CHAR16* FieldBuffer(UINT32 id) {
  if (id == kAccountBox) return gOnline.account;
  if (IsOctetBox(id)) return gOnline.octets[id - kFirstOctetBox];
  return u"";  // the password is never shown again
}

// A box's limit and its text (the last one typed), given after the page's
// own refresh, which knows no text for them. The boxes take one character
// more than their limit, so that a text too long is refused with a
// message rather than cut.
void PrepareBox(UINT32 id) {
  CControlBase* c = NodeControl(Node(id));
  if (!c) return;
  auto* binding = static_cast<PlainBinding*>(fw::PoolAllocZero(sizeof(PlainBinding)));
  if (binding) {
    *binding = {kBindingPlain, 0, UINT16(IsOctetBox(id) ? kOctetChars : kPppoeCredentialMax + 1)};
    c->SetBindingKind(kBindingPlain);
    c->SetBinding(binding);
  }
  c->SetValueKind(id == kPasswordBox ? kValuePassword : kValueString);
  const CHAR16* text = FieldBuffer(id);
  UINTN n = engine::EngineStrLen(text);
  auto* copy = static_cast<CHAR16*>(fw::PoolAllocZero((n + 1) * sizeof(CHAR16)));
  if (copy) fw::MemCopy(copy, text, n * sizeof(CHAR16));
  c->SetValue(copy);
}

void PrepareBoxes() {
  PrepareBox(kAccountBox);
  PrepareBox(kPasswordBox);
  for (UINT32 i = 0; i < kFixedOctets; ++i) PrepareBox(kFirstOctetBox + i);
}

UINT32 CommandOfNode(UINT32 id) {
  if (id == kAccountBox || id == kPasswordBox || IsOctetBox(id)) return kCommandOnlineField;
  return kCommandText;
}

CEditControl* EditBox(UINT32 id) { return static_cast<CEditControl*>(NodeControl(Node(id))); }

// Every buffer a box holds its text in, zeroed (the password box's first).
void WipeBox(UINT32 id) {
  CEditControl* edit = EditBox(id);
  if (!edit) return;
  if (edit->editBuffer) fw::SecureZero(edit->editBuffer, engine::EngineStrLen(edit->editBuffer) * sizeof(CHAR16));
  if (edit->maskedBuffer) fw::SecureZero(edit->maskedBuffer, engine::EngineStrLen(edit->maskedBuffer) * sizeof(CHAR16));
  if (edit->text) fw::SecureZero(edit->text, engine::EngineStrLen(edit->text) * sizeof(CHAR16));
  edit->length = 0;
}

// The password as typed: its buffer and its box.
void WipeTyped() {
  fw::SecureZero(gOnline.password, sizeof gOnline.password);
  WipeBox(kPasswordBox);
}

void WipePassword() {
  WipeTyped();
  if (gOnline.pppoeConfig)
    fw::SecureZero(gOnline.pppoeConfig->Login_Password, sizeof gOnline.pppoeConfig->Login_Password);
}

void ReleasePage() {
  if (!OnlineUpdateRoot) return;
  WipePassword();
  if (CurrentFrame == OnlineUpdateRoot) CurrentFrame = nullptr;
  ReleaseScreenTree(&OnlineUpdateRoot);
}

bool BuildOnlineUpdatePage() {
  ReleasePage();
  OnlineUpdateRoot = BuildNodeTree(screens::kOnlineUpdateScreen, &CommandOfNode);
  if (!OnlineUpdateRoot) return false;
  OnlineUpdateRoot->HasHandler = 1;
  BuildScreenTree(OnlineUpdateRoot);
  return true;
}

void HidePanel(UINT32 panel) {
  if (CView* v = ViewOf(panel)) {
    v->SetVisible(false);
    v->SendToBack();
  }
}

// Shows one panel with the focus on `focus`; the one shown before goes.
void ShowPanel(UINT32 panel, UINT32 focus) {
  if (!OnlineUpdateRoot) return;
  if (gOnline.currentPanel && gOnline.currentPanel != panel) HidePanel(gOnline.currentPanel);
  if (CView* v = ViewOf(panel)) {
    v->SetVisible(true);
    v->BringToFront();
  }
  gOnline.currentPanel = panel;
  UiNode* target = Node(focus);
  ShowPage(OnlineUpdateRoot, target ? target->Action : nullptr);
}

// The page again from the start, then `panel` over it (the status and the
// note come this way: whatever a box left is gone).
void ShowPageWith(UINT32 panel, UINT32 focus) {
  ShowCurrentFrame();
  for (UINT32 p : kPanels) HidePanel(p);
  gOnline.currentPanel = 0;
  ShowPanel(panel, focus);
}

// Back to the flash utility. The page stays built until the next opening
// or the end of the GUI (a button's handler runs inside its control).
void LeavePage() {
  gOnline.connectionChoice = kNone;
  WipePassword();
  ShowCurrentFrame();
}

// ---------------------------------------------------------------------------
// The connection.

void FreeHandles(HandleList* list) {
  if (list->handles && fw::gBootServices) fw::gBootServices->FreePool(list->handles);
  *list = {};
}

EFI_STATUS Devices(TARN_DEVICE_HANDLE lookup, VOID* interface, HandleList* list) {
  FreeHandles(list);
  if (!lookup) return EFI_NOT_FOUND;
  EFI_STATUS status = lookup(interface, &list->count, &list->handles);
  if (!EFI_ERROR(status) && (!list->count || !list->handles)) status = EFI_NOT_FOUND;
  if (EFI_ERROR(status)) *list = {};
  return status;
}

EFI_HANDLE Entry(const HandleList& list) {
  return gOnline.interfaceIndex < list.count ? list.handles[gOnline.interfaceIndex] : nullptr;
}

void StopLink(UINT64 type) {
  if (type == kDhcp && net::gCableInterface && net::gCableInterface->Stop)
    net::gCableInterface->Stop(net::gCableInterface);
  if (type == kPppoe && net::gPppoeInterface && gOnline.pppoe)
    net::gPppoeInterface->PPPOE_Stop(net::gPppoeInterface, gOnline.pppoe);
}

void ShowNetworkStatus(UINT32 kind);

// How a failed step is shown: 0 without teardown, 1 with it.
struct Failure {
  EFI_STATUS status;
  UINT32 kind;
};

Failure Fail(const CHAR8* what, EFI_STATUS status, UINT32 kind) {
  NetLog("%a = %r\n", what, status);
  return {status, kind};
}

// PPPoE: init, discovery and session on the first handle, on the second
// when one of them fails there and there are two. The typed password is
// wiped once PPPOEInit has taken it, the configuration's copy after the
// last attempt (the client keeps its own until the session ends).
Failure LinkPppoe() {
  TarnPppoeProtocol* p = net::gPppoeInterface;
  if (!p) return Fail("tarnpppoe->DeviceHandle", EFI_NOT_FOUND, 0);
  EFI_STATUS status = Devices(p->DeviceHandle, p, &gOnline.pppoeDevices);
  if (EFI_ERROR(status)) {
    WipeTyped();
    return Fail("tarnpppoe->DeviceHandle", status, 0);
  }
  if (!gOnline.pppoeConfig) gOnline.pppoeConfig = static_cast<PppoeConfig*>(fw::PoolAllocZero(sizeof(PppoeConfig)));
  status = gOnline.pppoeConfig ? FillPppoeConfig(gOnline.pppoeConfig, gOnline.account, gOnline.password)
                               : EFI_OUT_OF_RESOURCES;
  WipeTyped();
  if (EFI_ERROR(status)) return Fail("tarnpppoe->PPPOEInit", status, 0);
  const UINTN handles = gOnline.pppoeDevices.count < 2 ? gOnline.pppoeDevices.count : 2;
  Failure f = {EFI_NOT_FOUND, 0};
  for (gOnline.interfaceIndex = 0; gOnline.interfaceIndex < handles; ++gOnline.interfaceIndex) {
    const bool last = UINTN(gOnline.interfaceIndex) + 1 == handles;
    status = p->PPPOEInit(p, Entry(gOnline.pppoeDevices), &gOnline.pppoe, gOnline.pppoeConfig);
    if (EFI_ERROR(status)) {
      f = Fail("tarnpppoe->PPPOEInit", status, 0);
      continue;
    }
    status = p->Discovery(p, gOnline.pppoe);
    if (EFI_ERROR(status)) {
      // One handle: the link could not be had; the second's failure ends it.
      f = Fail("tarnpppoe->Discovery", status, handles == 2 && last ? 1 : 0);
      continue;
    }
    fw::SecureZero(gOnline.pppLocal, 4);
    fw::SecureZero(gOnline.pppDns, 4);
    status = p->Session(p, gOnline.pppoe, gOnline.pppLocal, gOnline.pppDns);
    if (!EFI_ERROR(status)) {
      f = {EFI_SUCCESS, 0};
      break;
    }
    f = Fail("tarnpppoe->Session", status, 1);
  }
  fw::SecureZero(gOnline.pppoeConfig->Login_Password, sizeof gOnline.pppoeConfig->Login_Password);
  if (EFI_ERROR(f.status)) gOnline.interfaceIndex = 0;
  return f;
}

Failure LinkDhcp() {
  TarnCableProtocol* cable = net::gCableInterface;
  if (!cable) return Fail("tarncable->DeviceHandle", EFI_NOT_FOUND, 0);
  EFI_STATUS status = Devices(cable->DeviceHandle, cable, &gOnline.cable);
  if (EFI_ERROR(status)) return Fail("tarncable->DeviceHandle", status, 0);
  for (gOnline.interfaceIndex = 0; gOnline.interfaceIndex < gOnline.cable.count && gOnline.interfaceIndex < 2;
       ++gOnline.interfaceIndex) {
    gOnline.link = {};
    status = cable->Start(cable, Entry(gOnline.cable), &gOnline.link);
    if (!EFI_ERROR(status)) return {EFI_SUCCESS, 0};
    NetLog("tarncable->Start = %r\n", status);
  }
  gOnline.interfaceIndex = 0;
  return {status, 0};
}

// DNS: the name of the update server. DHCP asks the DHCP server's DNS
// first, then the public resolver; every timeout retries the public one
// (at most twice).
Failure Resolve() {
  TarnDnsProtocol* d = net::gDnsInterface;
  if (!d) return Fail("tarndns->DNSDeviceHandle", EFI_NOT_FOUND, 1);
  EFI_STATUS status = Devices(d->DNSDeviceHandle, d, &gOnline.dnsDevices);
  if (EFI_ERROR(status)) return Fail("tarndns->DNSDeviceHandle", status, 1);
  LinkInfo* routes = gOnline.connectionType == kPppoe ? nullptr : &gOnline.link;
  switch (gOnline.connectionType) {
    case kDhcp: {
      const UINT8* named = gOnline.link.DnsServer;
      bool given = named[0] | named[1] | named[2] | named[3];
      fw::MemCopy(net::DnsServerAddress, given ? named : kPublicDns, 4);
      fw::MemCopy(net::DnsStationAddress, gOnline.link.StationAddress, 4);
      fw::MemCopy(gOnline.httpMask, gOnline.link.SubnetMask, 4);
      break;
    }
    case kPppoe:
      fw::MemCopy(net::DnsServerAddress, gOnline.pppDns, 4);
      fw::MemCopy(net::DnsStationAddress, gOnline.pppLocal, 4);
      fw::MemSet(gOnline.httpMask, 0xFF, 4);
      break;
    default:
      fw::MemCopy(net::DnsServerAddress, gOnline.fixed.dns, 4);
      fw::MemCopy(net::DnsStationAddress, gOnline.fixed.station, 4);
      fw::MemCopy(gOnline.httpMask, gOnline.fixed.mask, 4);
      break;
  }
  EFI_HANDLE device = Entry(gOnline.dnsDevices);
  if (!device) return Fail("tarndns->DNSDeviceHandle", EFI_NOT_FOUND, 1);
  for (UINTN retries = 0;; ++retries) {
    status = d->DNSInit(d, &gOnline.dns, gOnline.httpMask);
    if (EFI_ERROR(status)) return Fail("tarndns->DNSInit", status, 1);
    status = d->DNSConnect(d, device, routes, gOnline.dns);
    if (EFI_ERROR(status)) return Fail("tarndns->DNSConnect", status, 1);
    status = d->GetIPbyName(d, gOnline.dns, const_cast<CHAR8*>(gOnline.updateHost));
    // Only an address counts: a reply without one is a failure.
    if (status == EFI_SUCCESS) return {EFI_SUCCESS, 0};
    if (status != EFI_TIMEOUT || retries == kDnsRetries) break;
    fw::MemCopy(net::DnsServerAddress, kPublicDns, 4);
  }
  return Fail("tarndns->GetIPbyName", EFI_ERROR(status) ? status : EFI_NOT_FOUND, 1);
}

Failure ConnectHttp() {
  TarnHttpProtocol* h = net::gHttpInterface;
  if (!h) return Fail("tarnhttp->DeviceHandle", EFI_NOT_FOUND, 1);
  EFI_STATUS status = Devices(h->DeviceHandle, h, &gOnline.httpDevices);
  if (EFI_ERROR(status)) return Fail("tarnhttp->DeviceHandle", status, 1);
  EFI_HANDLE device = Entry(gOnline.httpDevices);
  if (!device) return Fail("tarnhttp->DeviceHandle", EFI_NOT_FOUND, 1);
  LinkInfo* routes = gOnline.connectionType == kPppoe ? nullptr : &gOnline.link;
  const UINT8* station = gOnline.connectionType == kPppoe ? gOnline.pppLocal : gOnline.link.StationAddress;
  fw::MemCopy(gOnline.httpStation, station, 4);
  status = h->HTTPInit(h, &gOnline.http, gOnline.httpStation, gOnline.httpMask);
  if (EFI_ERROR(status)) return Fail("tarnhttp->HTTPInit", status, 1);
  status = h->HTTPConnect(h, device, routes, gOnline.http);
  if (EFI_ERROR(status)) return Fail("tarnhttp->HTTPConnect", status, 1);
  h->Instance = gOnline.http;
  if (net::gDownloadInterface) net::gDownloadInterface->Instance = gOnline.http;
  return {EFI_SUCCESS, 0};
}

// The link of ConnectionType, then DNS and HTTP. Failures are shown, but
// for a fixed IP whose name server could not be reached: that one is
// returned with `*shown` false, for the caller to try the second interface.
EFI_STATUS LinkAndConnect(bool* shown) {
  *shown = true;
  Failure f = {EFI_SUCCESS, 0};
  switch (gOnline.connectionType) {
    case kDhcp: f = LinkDhcp(); break;
    case kPppoe: f = LinkPppoe(); break;
    default:
      // The typed addresses; the route through the typed gateway.
      gOnline.route = {};
      fw::MemCopy(gOnline.route.GatewayAddress, gOnline.fixed.gateway, 4);
      gOnline.link = {};
      fw::MemCopy(gOnline.link.StationAddress, gOnline.fixed.station, 4);
      fw::MemCopy(gOnline.link.SubnetMask, gOnline.fixed.mask, 4);
      gOnline.link.RouteTableSize = 1;
      gOnline.link.RouteTable = &gOnline.route;
      break;
  }
  if (!EFI_ERROR(f.status)) {
    f = Resolve();
    if (EFI_ERROR(f.status) && gOnline.connectionType == kFixedIp) {
      *shown = false;
      return f.status;
    }
  }
  if (!EFI_ERROR(f.status)) f = ConnectHttp();
  if (EFI_ERROR(f.status)) {
    ShowNetworkStatus(f.kind);
    return f.status;
  }
  gOnline.networkConnected = 1;
  gOnline.connectedType = gOnline.connectionType;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// The index, the status and the download.

void ShowStatus(UINT16 title, UINT16 text) {
  SetNodeTextFromString(kStatusTitle, &gOnline.statusTitleString, title);
  SetNodeTextFromString(kStatusText, &gOnline.statusTextString, text);
  ShowPageWith(kStatusPanel, kStatusOkButton);
}

void TearDown() {
  StopLink(gOnline.networkConnected ? gOnline.connectedType : gOnline.connectionType);
  FreeHandles(&gOnline.cable);
  FreeHandles(&gOnline.pppoeDevices);
  FreeHandles(&gOnline.dnsDevices);
  FreeHandles(&gOnline.httpDevices);
  if (gOnline.networkConnected) ShowInternetState(false);
  gOnline.networkConnected = 0;
}

// 0: the link could not be had; 1: it failed later (torn down); 2: the
// index could not be read, 3: the download failed (torn down); 4: no
// newer release.
void ShowNetworkStatus(UINT32 kind) {
  UINT16 title = str::kStrOnlineConnectionFailed, text = str::kStrOnlineCheckConnection;
  if (kind == 2 || kind == 3) {
    title = str::kStrOnlineFileNotFound;
    text = str::kStrOnlineServerFailed;
  }
  if (kind >= 1 && kind <= 3) TearDown();
  if (kind == 4) {
    title = str::kStrOnlineSmile;
    text = str::kStrOnlineUpToDate;
  }
  ShowStatus(title, text);
}

void CheckUpdateIndex() {
  CHAR8 path[96];
  engine::EngineAsciiSPrint(path, sizeof path, "/pub/TARN/mb/idx%a%a.idx", gOnline.folder, FW_BOARD_MODEL);
  EFI_STATUS status =
      net::gHttpInterface->HttpsGet(net::gHttpInterface, gOnline.http, const_cast<CHAR8*>(gOnline.updateHost), path);
  if (EFI_ERROR(status)) {
    NetLog("tarnhttp->HttpsGet = %r\n", status);
    ShowNetworkStatus(2);
    return;
  }
  ShowInternetState(true);
  UINTN count = 0;
  const IdxRecord* records = net::UpdateIndexOf(gOnline.http, &count);
  switch (JudgeIndex(records, count, FW_FIRMWARE_RELEASE)) {
    case IndexVerdict::kUpToDate: ShowNetworkStatus(4); return;
    case IndexVerdict::kNoRelease: ShowStatus(str::kStrOnlineSmile, str::kStrOnlineNoRelease); return;
    case IndexVerdict::kNewer: break;
  }
  status = BuildDownloadPath(records[0].ROMPath, records[0].Name, gOnline.downloadPath, sizeof gOnline.downloadPath);
  if (EFI_ERROR(status)) {
    ShowStatus(str::kStrOnlineFileNotFound, str::kStrOnlinePathTooLong);
    return;
  }
  engine::EngineStrCpyS(gOnline.fileName, sizeof gOnline.fileName / sizeof gOnline.fileName[0], records[0].Name);
  gOnline.fileNameString = str::kStrOnlineFileName;
  SetNodeText(kFileNameLabel, &gOnline.fileNameString, gOnline.fileName);
  ShowPageWith(kNotePanel, kNoteOkButton);
  SetVisible(kDownloadingLabel, false);
}

// The progress box while the download blocks: the meter's tick hands the
// counters over and the box is drawn, nothing else (no keys, no handlers).
void PaintProgress(VOID*, UINTN percent, UINT64, UINT64) {
  if (percent == gOnline.percentShown) return;
  gOnline.percentShown = percent;
  DrawProgressPage(percent);
}

EFI_STATUS Download(VOID** rom, UINTN* size) {
  CHAR16* title = OwnString(str::kStrOnlineProgressTitle);
  CHAR16* message = OwnString(str::kStrOnlineProgressMessage);
  gOnline.progressHandle = nullptr;
  gOnline.percentShown = 0;
  GuiShowProgressBox(kProgressOpen, title, message, nullptr, 0, &gOnline.progressHandle, nullptr);
  fw::PoolFree(title);
  fw::PoolFree(message);
  // A copy of the file is kept on every USB drive: the client writes the
  // first one's, the others follow.
  EFI_HANDLE* drives = nullptr;
  UINTN driveCount = 0;
  if (EFI_ERROR(net::LocateUsbDrives(&drives, &driveCount))) driveCount = 0;
  net::SelectDownloadDrive(driveCount ? drives[0] : nullptr);
  EFI_STATUS meter = net::StartDownloadMeter(&PaintProgress, nullptr);
  EFI_STATUS status = net::gDownloadInterface->Download_File(
      net::gDownloadInterface, const_cast<CHAR8*>(gOnline.updateHost), gOnline.downloadPath, TRUE, TRUE, rom, size);
  if (!EFI_ERROR(status) && driveCount > 1) {
    CHAR16* name = net::gDownloadInterface->gStg2BackupFileNames1[0].FileName;
    CHAR16 first[net::kUsbFileNameSize];
    fw::MemCopy(first, name, sizeof first);
    for (UINTN i = 1; i < driveCount; ++i) {
      fw::MemCopy(name, first, sizeof first);
      net::SelectDownloadDrive(drives[i]);
      net::CopyFileToUSB(gOnline.http, TRUE, name);
    }
  }
  if (!EFI_ERROR(meter)) net::StopDownloadMeter();
  net::SelectDownloadDrive(nullptr);
  if (drives && fw::gBootServices) fw::gBootServices->FreePool(drives);
  GuiShowProgressBox(kProgressClose, nullptr, nullptr, nullptr, 100, &gOnline.progressHandle, nullptr);
  gOnline.progressHandle = nullptr;
  return status;
}

// ---------------------------------------------------------------------------
// The boxes' texts.

void ReadBox(UINT32 id, CHAR16* out, UINTN capacity) {
  const CHAR16* text = u"";
  if (CEditControl* edit = EditBox(id)) text = edit->EditText();
  UINTN n = engine::EngineStrLen(text);
  if (n + 1 > capacity) n = capacity - 1;
  fw::MemCopy(out, text, n * sizeof(CHAR16));
  out[n] = 0;
}

// The account and password as typed; false (told) when refused.
bool TakeCredentials() {
  ReadBox(kAccountBox, gOnline.account, kPppoeCredentialMax + 1);
  ReadBox(kPasswordBox, gOnline.password, kPppoeCredentialMax + 1);
  // A box holds one character more than is taken: a longer text shows here.
  if (!CredentialAcceptable(gOnline.account, false) || !CredentialAcceptable(gOnline.password, true)) {
    WipePassword();
    Tell(str::kStrOnlinePppoeTitle, str::kStrOnlineCredentialsRefused);
    ShowPanel(kPppoePanel, kAccountBox);
    return false;
  }
  return true;
}

bool TakeAddresses() {
  const CHAR16* texts[kFixedOctets];
  for (UINTN i = 0; i < kFixedOctets; ++i) {
    ReadBox(UINT32(kFirstOctetBox + i), gOnline.octets[i], kOctetChars + 1);
    texts[i] = gOnline.octets[i];
  }
  UINTN refused = 0;
  if (!ParseFixedAddresses(texts, &gOnline.fixed, &refused)) {
    Tell(str::kStrOnlineFixedIpTitle, str::kStrOnlineAddressRefused);
    ShowPanel(kFixedPanel, UINT32(kFirstOctetBox + refused));
    return false;
  }
  return true;
}

void Connect(UINT64 type) {
  gOnline.connectionType = type;
  net::InstallNetworkProtocols();
  bool shown = true;
  gOnline.interfaceIndex = 0;
  EFI_STATUS status = LinkAndConnect(&shown);
  // A fixed IP that found no name server through the first of two
  // interfaces tries the second.
  if (EFI_ERROR(status) && !shown && gOnline.dnsDevices.count == 2) {
    NetLog("Fixed IP: interface 0 = %r, trying interface 1\n", status);
    gOnline.interfaceIndex = 1;
    status = LinkAndConnect(&shown);
  }
  if (!EFI_ERROR(status)) {
    CheckUpdateIndex();
    return;
  }
  gOnline.interfaceIndex = 0;
  if (!shown) ShowNetworkStatus(0);
}

// "Next", or a second press of a connection button.
void GoOn(UINT64 choice) {
  gOnline.connectionChoice = kNone;
  switch (choice) {
    case kDhcp: Connect(kDhcp); break;
    case kPppoe:
      gOnline.connectionType = kPppoe;
      ShowPanel(kPppoePanel, kAccountBox);
      break;
    case kFixedIp:
      gOnline.connectionType = kFixedIp;
      ShowPanel(kFixedPanel, kFirstOctetBox);
      break;
    default: break;
  }
}

void Choose(UINT64 choice) {
  if (CurrentActivation().event != kEventActivate) {
    if (CurrentActivation().event == kEventDismiss) LeavePage();
    return;
  }
  if (gOnline.connectionChoice == choice)
    GoOn(choice);
  else
    gOnline.connectionChoice = choice;
}

[[noreturn]] void ResetNow() {
  if (fw::gRuntimeServices) fw::gRuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  for (;;) hw::Out8(0x80, 0x55);
}

}  // namespace

BOOLEAN OfferOnlineUpdate() {
  EFI_RUNTIME_SERVICES* rt = fw::gRuntimeServices;
  if (!rt) return FALSE;
  UINT8 stack[kNetworkStackSize] = {};
  UINT32 stackAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  UINTN size = sizeof stack;
  bool haveStack = !EFI_ERROR(rt->GetVariable(const_cast<CHAR16*>(u"NetworkStackVar"),
                                              fw::GuidPtr(kNetworkStackVariableGuid), &stackAttributes, &size, stack));
  UINT8 setup[kSetupSize] = {};
  UINT32 setupAttributes = 0;
  size = sizeof setup;
  bool haveSetup = !EFI_ERROR(rt->GetVariable(const_cast<CHAR16*>(u"Setup"), fw::GuidPtr(kSetupVariableGuid),
                                              &setupAttributes, &size, setup)) &&
                   size == kSetupSize;
  if (haveStack && stack[0] == 1 && (!haveSetup || setup[kSetupStackMode] == 6 || setup[kSetupStackItem] != 1))
    return TRUE;
  UINT8 answer = 1;
  ShowMessageBoxIds(str::kStrOnlineEnableTitle, str::kStrOnlineEnableQuestion, kMessageBoxYesNo, &answer);
  if (answer != 0) return FALSE;
  stack[0] = 1;
  rt->SetVariable(const_cast<CHAR16*>(u"NetworkStackVar"), fw::GuidPtr(kNetworkStackVariableGuid), stackAttributes,
                  sizeof stack, stack);
  // The setup variable is changed only where it exists, at its own size.
  if (haveSetup) {
    setup[kSetupStackMode] = 6;
    rt->SetVariable(const_cast<CHAR16*>(u"Setup"), fw::GuidPtr(kSetupVariableGuid), setupAttributes, sizeof setup,
                    setup);
  }
  UINT8 request = 1;
  rt->SetVariable(const_cast<CHAR16*>(u"EnterKyUpdate"), fw::GuidPtr(kEnterKyUpdateGuid),
                  EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof request, &request);
  ResetNow();
}

void OpenOnlineUpdate() {
  if (!OfferOnlineUpdate()) return;
  // "FTMActiveFlag" absent or 1: the server of releases being prepared.
  UINT8 flag = 1;
  UINTN size = sizeof flag;
  if (fw::gRuntimeServices)
    fw::gRuntimeServices->GetVariable(const_cast<CHAR16*>(u"FTMActiveFlag"), fw::GuidPtr(kBoardSetupVariableGuid),
                                      nullptr, &size, &flag);
  gOnline.updateHost = flag == 1 ? FW_UPDATE_UPLOAD_HOST : FW_UPDATE_DOWNLOAD_HOST;
  gOnline.folder = flag == 1 ? "/AM4/private/" : "/Z2/";
  if (!BuildOnlineUpdatePage()) return;
  gOnline.connectionChoice = kNone;
  gOnline.currentPanel = 0;
  for (UINT32 p : kPanels) HidePanel(p);
  ShowPanel(kSelectionPanel, kDhcpButton);
  PrepareBoxes();
  if (gOnline.networkConnected) CheckUpdateIndex();
}

void ReleaseOnlineUpdate() {
  ReleasePage();
  WipePassword();
  if (gOnline.pppoeConfig) {
    fw::SecureZero(gOnline.pppoeConfig, sizeof *gOnline.pppoeConfig);
    fw::PoolFree(gOnline.pppoeConfig);
  }
  FreeHandles(&gOnline.cable);
  FreeHandles(&gOnline.pppoeDevices);
  FreeHandles(&gOnline.dnsDevices);
  FreeHandles(&gOnline.httpDevices);
  fw::SecureZero(&gOnline, sizeof gOnline);
}

namespace screens {

void StartOnlineUpdate() {
  if (CurrentActivation().event == kEventActivate) OpenOnlineUpdate();
}

void OnOnlinePageKey() {
  CApplication* app = GetApplication();
  if (app && app->lastKey.ScanCode == SCAN_ESC) LeavePage();
}

void ChooseDhcp() { Choose(kDhcp); }
void ChoosePppoe() { Choose(kPppoe); }
void ChooseFixedIp() { Choose(kFixedIp); }

void ConnectionNext() {
  if (CurrentActivation().event != kEventActivate) return;
  if (gOnline.connectionChoice != kNone) GoOn(gOnline.connectionChoice);
}

void CancelOnlineUpdate() { LeavePage(); }

void PanelBack() {
  if (CurrentActivation().event == kEventDismiss) return LeavePage();
  if (gOnline.currentPanel == kPppoePanel) WipePassword();
  gOnline.connectionChoice = kNone;
  ShowPanel(kSelectionPanel, kDhcpButton);
}

void StatusOk() { LeavePage(); }

void ConfirmConnection() {
  if (CurrentActivation().event == kEventDismiss) return LeavePage();
  if (CurrentActivation().event != kEventActivate) return;
  if (gOnline.connectionType == kPppoe) {
    if (TakeCredentials()) Connect(kPppoe);
  } else if (gOnline.connectionType == kFixedIp) {
    if (TakeAddresses()) Connect(kFixedIp);
  }
}

void DownloadAndFlash() {
  if (CurrentActivation().event == kEventDismiss) return LeavePage();
  if (CurrentActivation().event != kEventActivate) return;
  SetVisible(kDownloadingLabel, true);
  RunOneModalPass();
  VOID* rom = nullptr;
  UINTN size = 0;
  EFI_STATUS status = Download(&rom, &size);
  if (EFI_ERROR(status) || !rom || !size) {
    NetLog("tarndownload->Download_File = %r\n", status);
    ShowNetworkStatus(3);
    return;
  }
  // The page goes; the flash utility checks and flashes the file as one
  // chosen on a drive (a refused file stays unflashed).
  CHAR16* lead = OwnString(str::kStrOnlineDownloaded);
  CHAR16 name[kDownloadPathSize];
  engine::EngineStrCpyS(name, kDownloadPathSize, gOnline.fileName);
  WipePassword();
  ShowCurrentFrame();
  UpdateFromDownloadedFile(static_cast<const UINT8*>(rom), size, name, lead ? lead : u"Download successfully!");
  fw::PoolFree(lead);
  ShowCurrentFrame();
}

}  // namespace screens

}  // namespace gui
