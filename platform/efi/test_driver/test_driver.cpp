// testdriver.efi: a small UEFI driver of the QEMU checks, never part of
// fwsetup.efi or fwsetup.fv. The launcher starts it from its disk before
// it hands fwsetup.fv to the firmware. It gives the checks what a board's
// own drivers and firmware give the setup engine and what OVMF lacks:
//
//  - a status-code listener that writes the debug records and the
//    engine's status codes (class 0x0305xxxx) to the console, so that
//    they reach the serial log (OVMF sends its status codes nowhere);
//  - a report of every Form Browser 2 instance with the image its
//    SendForm lies in, at its start, whenever one is installed and at
//    every ready-to-boot signal;
//  - a form set of its own (two forms, a buffer store kept by the driver,
//    an interactive question) behind a Config Access protocol on a
//    controller handle of its own, with every call reported;
//  - one Driver Health instance (with Component Name 2) whose controller
//    needs configuring, with a message and the form set as its form;
//  - the variables of testdriver.vars, next to the image, set before the
//    engine starts (the checks' way to store a setup password).
//
// Started again while the first copy runs (from the shell), it calls
// SendForm over the first copy's form set, reports the result, and
// returns EFI_ABORTED so that the second copy is unloaded.
#include "base/guid.h"
#include "base/memory.h"
#include "base/services.h"
#include "engine/core/util_format.h"
#include "uefi/pi/status_code_handler.h"
#include "uefi/protocols/component_name.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/driver_health.h"
#include "uefi/protocols/form_browser2.h"
#include "uefi/protocols/hii_config.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/uefi.h"

// The package list tools/forms/fc.py makes of test_driver.forms.
extern const unsigned char kTestDriverPackageList[];
extern const size_t kTestDriverPackageListSize;

extern "C" EFI_STATUS EFIAPI TestDriverEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);

namespace {

// The test driver's own: its controller's vendor device path node, and the
// interface by which a second copy finds the first one's form set.
constexpr EFI_GUID kControllerGuid = {0x4C7B2E90, 0x15D3, 0x4F6A, {0x9E, 0x08, 0x3B, 0xA1, 0x6C, 0x52, 0xD7, 0x4E}};
constexpr EFI_GUID kTestDriverGuid = {0x9A51C0D7, 0x62E4, 0x4B19, {0x8F, 0x3D, 0x70, 0x2C, 0xE5, 0x1B, 0x94, 0xA6}};
struct TestDriverInterface {
  EFI_HII_HANDLE FormSet;
};

// The store of test_driver.forms: name "TestConfig", GUID = the form set's.
constexpr EFI_GUID kStoreGuid = {0x6E3A0F52, 0x9C1B, 0x4B7D, {0x8E, 0x24, 0xD1, 0x5A, 0x7C, 0x0B, 0x3F, 0x91}};
constexpr CHAR16 kStoreName[] = u"TestConfig";
constexpr UINTN kStoreSize = 8;
constexpr EFI_STRING_ID kHealthMessageId = 20;
constexpr UINT32 kEngineCodeClass = 0x03050000;

struct ControllerPath {
  VENDOR_DEVICE_PATH Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};

EFI_SYSTEM_TABLE* gSt;
EFI_BOOT_SERVICES* gBs;
EFI_HANDLE gImage;
EFI_HANDLE gController;
EFI_HII_HANDLE gFormSet;
UINT8 gStore[kStoreSize];
EFI_DRIVER_HEALTH_STATUS gHealth;
UINTN gCalls;
ControllerPath gPath;
TestDriverInterface gInterface;
EFI_HII_CONFIG_ACCESS_PROTOCOL gAccess;
EFI_DRIVER_HEALTH_PROTOCOL gHealthProtocol;
EFI_COMPONENT_NAME2_PROTOCOL gNames;
EFI_STATUS_CODE_PROTOCOL gStatusCode;
EFI_EVENT gBrowserEvent;
EFI_EVENT gReadyToBootEvent;
VOID* gBrowserRegistration;

// One line on the console: "testdriver: " and the formatted text.
template <typename... A>
void Say(const CHAR8* format, const A&... args) {
  CHAR8 text[240];
  UINTN n = engine::EngineAsciiSPrint(text, sizeof text, format, args...);
  if (n == engine::kPrintError || !gSt || !gSt->ConOut) return;
  CHAR16 line[sizeof text + 16];
  UINTN k = 0;
  for (const CHAR8* p = "testdriver: "; *p;) line[k++] = CHAR16(*p++);
  for (UINTN i = 0; i < n; ++i) line[k++] = CHAR16(UINT8(text[i]));
  line[k++] = u'\r';
  line[k++] = u'\n';
  line[k] = 0;
  gSt->ConOut->OutputString(gSt->ConOut, line);
}

// ---- Status codes on the console ----

EFI_STATUS EFIAPI OnStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, UINT32, EFI_GUID*,
                               EFI_STATUS_CODE_DATA* data) {
  UINT32 kind = type & EFI_STATUS_CODE_TYPE_MASK;
  if (kind == EFI_DEBUG_CODE && data && data->HeaderSize >= sizeof(EFI_STATUS_CODE_DATA) &&
      data->Type == kEfiStatusCodeDataTypeStringGuid) {
    const auto* s = reinterpret_cast<const EFI_STATUS_CODE_STRING_DATA*>(data);
    if (s->StringType == EfiStringAscii && s->String) Say("debug: %a", static_cast<const CHAR8*>(s->String));
  } else if ((value & 0xFFFF0000u) == kEngineCodeClass && (kind == EFI_PROGRESS_CODE || kind == EFI_ERROR_CODE)) {
    Say("status code: %a 0x%08x", kind == EFI_ERROR_CODE ? "error" : "progress", value);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReportStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, UINT32 instance,
                                   EFI_GUID* caller, EFI_STATUS_CODE_DATA* data) {
  return OnStatusCode(type, value, instance, caller, data);
}

// Listens through the firmware's status-code router; a firmware without
// any status-code protocol gets this driver's own.
void ListenToStatusCodes() {
  EFI_RSC_HANDLER_PROTOCOL* router = nullptr;
  if (!EFI_ERROR(
          gBs->LocateProtocol(fw::GuidPtr(kEfiRscHandlerProtocolGuid), nullptr, reinterpret_cast<VOID**>(&router))) &&
      router) {
    EFI_STATUS s = router->Register(OnStatusCode, TPL_CALLBACK);
    Say("status codes: listening through the firmware's router: %r", s);
    return;
  }
  VOID* existing = nullptr;
  if (!EFI_ERROR(gBs->LocateProtocol(fw::GuidPtr(kEfiStatusCodeRuntimeProtocolGuid), nullptr, &existing))) {
    Say("status codes: the firmware has a status-code protocol without a router: not listening");
    return;
  }
  gStatusCode.ReportStatusCode = ReportStatusCode;
  EFI_HANDLE handle = nullptr;
  EFI_STATUS s = gBs->InstallProtocolInterface(&handle, fw::GuidPtr(kEfiStatusCodeRuntimeProtocolGuid),
                                               EFI_NATIVE_INTERFACE, &gStatusCode);
  Say("status codes: the driver's own status-code protocol: %r", s);
}

// ---- Form Browser 2 instances ----

// The firmware-volume file of the image that holds an address.
bool ImageFileOf(UINTN address, EFI_GUID* file) {
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  if (EFI_ERROR(
          gBs->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiLoadedImageProtocolGuid), nullptr, &count, &handles)))
    return false;
  bool found = false;
  for (UINTN i = 0; i < count && !found; ++i) {
    EFI_LOADED_IMAGE_PROTOCOL* li = nullptr;
    if (EFI_ERROR(
            gBs->HandleProtocol(handles[i], fw::GuidPtr(kEfiLoadedImageProtocolGuid), reinterpret_cast<VOID**>(&li))) ||
        !li)
      continue;
    UINTN base = reinterpret_cast<UINTN>(li->ImageBase);
    if (address < base || address - base >= li->ImageSize) continue;
    const EFI_DEVICE_PATH_PROTOCOL* fp = li->FilePath;
    if (fp && fp->Type == MEDIA_DEVICE_PATH && fp->SubType == MEDIA_PIWG_FW_FILE_DP &&
        DevicePathNodeLength(fp) >= 4 + sizeof(EFI_GUID)) {
      *file = fw::LoadUnaligned<EFI_GUID>(reinterpret_cast<const UINT8*>(fp) + 4);
      found = true;
    }
  }
  gBs->FreePool(handles);
  return found;
}

void ReportFormBrowsers(const CHAR8* when) {
  UINTN count = 0;
  EFI_HANDLE* handles = nullptr;
  if (EFI_ERROR(
          gBs->LocateHandleBuffer(ByProtocol, fw::GuidPtr(kEfiFormBrowser2ProtocolGuid), nullptr, &count, &handles)))
    count = 0;
  Say("Form Browser 2 %a: %d instance(s)", when, count);
  for (UINTN i = 0; i < count; ++i) {
    EFI_FORM_BROWSER2_PROTOCOL* fb = nullptr;
    if (EFI_ERROR(gBs->HandleProtocol(handles[i], fw::GuidPtr(kEfiFormBrowser2ProtocolGuid),
                                      reinterpret_cast<VOID**>(&fb))) ||
        !fb)
      continue;
    EFI_GUID file{};
    if (ImageFileOf(reinterpret_cast<UINTN>(fb->SendForm), &file))
      Say("Form Browser 2: SendForm in the image of FvFile(%G)", &file);
    else
      Say("Form Browser 2: SendForm in an image outside any firmware volume");
  }
  if (handles) gBs->FreePool(handles);
}

VOID EFIAPI OnFormBrowserInstalled(EFI_EVENT, VOID*) { ReportFormBrowsers("installed"); }
// Every boot: by then the engine's entry has removed the other instances.
VOID EFIAPI OnReadyToBoot(EFI_EVENT, VOID*) { ReportFormBrowsers("at ready to boot"); }

// ---- Config Access ----

constexpr CHAR16 kHex[] = u"0123456789abcdef";

void AppendHex(CHAR16*& at, const UINT8* bytes, UINTN size) {
  for (UINTN i = 0; i < size; ++i) {
    *at++ = kHex[bytes[i] >> 4];
    *at++ = kHex[bytes[i] & 0xF];
  }
}

void AppendText(CHAR16*& at, const CHAR16* text) {
  while (*text) *at++ = *text++;
}

// "GUID=...&NAME=...&PATH=..." of the store, as the routing protocol
// writes configuration headers (lower-case hex).
UINTN StoreHeader(CHAR16* out) {
  CHAR16* at = out;
  AppendText(at, u"GUID=");
  AppendHex(at, reinterpret_cast<const UINT8*>(&kStoreGuid), sizeof kStoreGuid);
  AppendText(at, u"&NAME=");
  for (const CHAR16* c = kStoreName; *c; ++c)
    for (int shift = 12; shift >= 0; shift -= 4) *at++ = kHex[(*c >> shift) & 0xF];
  AppendText(at, u"&PATH=");
  AppendHex(at, reinterpret_cast<const UINT8*>(&gPath), sizeof gPath);
  *at = 0;
  return UINTN(at - out);
}

CHAR16 Lower(CHAR16 c) { return c >= u'A' && c <= u'Z' ? CHAR16(c + 32) : c; }

// True when the configuration text starts with the store's header.
bool IsOurs(const CHAR16* config) {
  CHAR16 header[200];
  UINTN n = StoreHeader(header);
  for (UINTN i = 0; i < n; ++i)
    if (!config[i] || Lower(config[i]) != Lower(header[i])) return false;
  return config[n] == 0 || config[n] == u'&';
}

EFI_HII_CONFIG_ROUTING_PROTOCOL* Routing() {
  EFI_HII_CONFIG_ROUTING_PROTOCOL* r = nullptr;
  if (EFI_ERROR(
          gBs->LocateProtocol(fw::GuidPtr(kEfiHiiConfigRoutingProtocolGuid), nullptr, reinterpret_cast<VOID**>(&r))))
    return nullptr;
  return r;
}

bool HasBlock(const CHAR16* text) {
  for (; *text; ++text)
    if (text[0] == u'&' && text[1] == u'O' && text[2] == u'F' && text[3] == u'F') return true;
  return false;
}

EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING request, EFI_STRING* progress,
                                EFI_STRING* results) {
  if (!progress || !results) return EFI_INVALID_PARAMETER;
  *progress = request;
  if (request && !IsOurs(request)) {
    if (++gCalls <= 40) Say("Config Access: ExtractConfig of another store: %s", request);
    return EFI_NOT_FOUND;
  }
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = Routing();
  if (!routing) return EFI_NOT_FOUND;
  // Without a block the whole store is meant.
  CHAR16 whole[240];
  const CHAR16* ask = request;
  if (!request || !HasBlock(request)) {
    CHAR16* at = whole + StoreHeader(whole);
    AppendText(at, u"&OFFSET=0&WIDTH=8");
    *at = 0;
    ask = whole;
  }
  EFI_STRING answerProgress = nullptr;
  EFI_STATUS s =
      routing->BlockToConfig(routing, const_cast<EFI_STRING>(ask), gStore, kStoreSize, results, &answerProgress);
  if (++gCalls <= 40) Say("Config Access: ExtractConfig: %r", s);
  // Every part of the request was answered.
  if (!EFI_ERROR(s) && request)
    while (**progress) ++*progress;
  return s;
}

EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, const EFI_STRING config, EFI_STRING* progress) {
  if (!config || !progress) return EFI_INVALID_PARAMETER;
  *progress = config;
  if (!IsOurs(config)) return EFI_NOT_FOUND;
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = Routing();
  if (!routing) return EFI_NOT_FOUND;
  UINTN size = kStoreSize;
  EFI_STATUS s = routing->ConfigToBlock(routing, config, gStore, &size, progress);
  Say("Config Access: RouteConfig: %r (level %d)", s, gStore[1]);
  return s;
}

EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL*, EFI_BROWSER_ACTION action, EFI_QUESTION_ID question,
                           UINT8, EFI_IFR_TYPE_VALUE* value, EFI_BROWSER_ACTION_REQUEST*) {
  if (++gCalls <= 40)
    Say("Config Access: Callback action %d question 0x%x value %d", action, question, value ? value->u8 : 0);
  if (action == EFI_BROWSER_ACTION_CHANGED && question == 0x1001 && value && value->u8 != 0)
    gHealth = EfiDriverHealthStatusHealthy;
  return EFI_SUCCESS;
}

// ---- Driver Health and names ----

EFI_STATUS EFIAPI GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL*, EFI_HANDLE controller, EFI_HANDLE child,
                                  EFI_DRIVER_HEALTH_STATUS* status, EFI_DRIVER_HEALTH_HII_MESSAGE** messages,
                                  EFI_HII_HANDLE* form) {
  if (!status) return EFI_INVALID_PARAMETER;
  if (controller && (controller != gController || child)) return EFI_UNSUPPORTED;
  *status = gHealth;
  if (!controller) return EFI_SUCCESS;
  if (messages) {
    *messages = nullptr;
    if (gHealth != EfiDriverHealthStatusHealthy &&
        !EFI_ERROR(gBs->AllocatePool(EfiBootServicesData, 2 * sizeof(EFI_DRIVER_HEALTH_HII_MESSAGE),
                                     reinterpret_cast<VOID**>(messages)))) {
      (*messages)[0] = {gFormSet, kHealthMessageId, 1};
      (*messages)[1] = {nullptr, 0, 0};
    }
  }
  if (form) *form = gHealth == EfiDriverHealthStatusConfigurationRequired ? gFormSet : nullptr;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Repair(EFI_DRIVER_HEALTH_PROTOCOL*, EFI_HANDLE controller, EFI_HANDLE child,
                         EFI_DRIVER_HEALTH_REPAIR_NOTIFY) {
  if (controller != gController || child) return EFI_UNSUPPORTED;
  Say("Driver Health: Repair");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL*, CHAR8*, CHAR16** name) {
  if (!name) return EFI_INVALID_PARAMETER;
  *name = const_cast<CHAR16*>(u"QEMU Test Driver");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL*, EFI_HANDLE controller, EFI_HANDLE child, CHAR8*,
                                    CHAR16** name) {
  if (!name) return EFI_INVALID_PARAMETER;
  if (controller != gController || child) return EFI_UNSUPPORTED;
  *name = const_cast<CHAR16*>(u"Test Controller");
  return EFI_SUCCESS;
}

// ---- testdriver.vars ----

// The file next to the image: records of GUID (16 bytes), attributes
// (u32), name length in characters (u16), the name in UTF-16, data size
// (u32) and the data.
constexpr CHAR16 kVariablesFile[] = u"testdriver.vars";
constexpr UINTN kMaxPath = 260;

void SetVariablesFromFile(EFI_LOADED_IMAGE_PROTOCOL* li) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* sfs = nullptr;
  if (EFI_ERROR(gBs->HandleProtocol(li->DeviceHandle, fw::GuidPtr(kEfiSimpleFileSystemProtocolGuid),
                                    reinterpret_cast<VOID**>(&sfs))) ||
      !sfs)
    return;
  // The image's folder: the text of its file-path nodes up to the last '\'.
  CHAR16 path[kMaxPath];
  UINTN n = 0, cut = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL* node = li->FilePath; node && !IsDevicePathEnd(node);
       node = NextDevicePathNode(node)) {
    UINT16 length = DevicePathNodeLength(node);
    if (length < 4) break;
    if (node->Type != MEDIA_DEVICE_PATH || node->SubType != MEDIA_FILEPATH_DP) continue;
    const UINT8* text = reinterpret_cast<const UINT8*>(node) + 4;
    for (UINTN i = 0; i + 1 < UINTN(length - 4) && n + 20 < kMaxPath; i += 2) {
      CHAR16 c = CHAR16(text[i] | (text[i + 1] << 8));
      if (!c) break;
      path[n++] = c;
      if (c == u'\\') cut = n;
    }
  }
  n = cut;
  for (const CHAR16* c = kVariablesFile; *c;) path[n++] = *c++;
  path[n] = 0;

  EFI_FILE_PROTOCOL* root = nullptr;
  EFI_FILE_PROTOCOL* file = nullptr;
  if (EFI_ERROR(sfs->OpenVolume(sfs, &root))) return;
  EFI_STATUS s = root->Open(root, &file, path, EFI_FILE_MODE_READ, 0);
  root->Close(root);
  if (EFI_ERROR(s)) return;
  static UINT8 data[4096];
  UINTN size = sizeof data;
  s = file->Read(file, &size, data);
  file->Close(file);
  if (EFI_ERROR(s)) return;
  UINTN at = 0;
  while (at + 26 <= size) {
    EFI_GUID guid = fw::LoadUnaligned<EFI_GUID>(data + at);
    UINT32 attributes = fw::LoadUnaligned<UINT32>(data + at + 16);
    UINTN chars = fw::LoadUnaligned<UINT16>(data + at + 20);
    at += 22;
    CHAR16 name[64];
    if (chars >= 64 || at + 2 * chars + 4 > size) break;
    for (UINTN i = 0; i < chars; ++i) name[i] = fw::LoadUnaligned<UINT16>(data + at + 2 * i);
    name[chars] = 0;
    at += 2 * chars;
    UINTN bytes = fw::LoadUnaligned<UINT32>(data + at);
    at += 4;
    if (at + bytes > size) break;
    s = gSt->RuntimeServices->SetVariable(name, &guid, attributes, bytes, data + at);
    Say("variable %g set from %a (%d bytes): %r", &guid, "testdriver.vars", bytes, s);
    at += bytes;
  }
  fw::MemZero(data, sizeof data);
}

// ---- The second copy ----

EFI_STATUS SendFormOverFirstCopy(TestDriverInterface* first) {
  ReportFormBrowsers("now");
  EFI_FORM_BROWSER2_PROTOCOL* fb = nullptr;
  EFI_STATUS s = gBs->LocateProtocol(fw::GuidPtr(kEfiFormBrowser2ProtocolGuid), nullptr, reinterpret_cast<VOID**>(&fb));
  if (EFI_ERROR(s) || !fb) {
    Say("SendForm: no Form Browser 2 (%r)", s);
    return EFI_ABORTED;
  }
  EFI_HII_HANDLE handles[] = {first->FormSet};
  EFI_BROWSER_ACTION_REQUEST action = EFI_BROWSER_ACTION_REQUEST_NONE;
  s = fb->SendForm(fb, handles, 1, nullptr, 0, nullptr, &action);
  Say("SendForm over the test form set: %r, action request %d", s, action);
  s = fb->SendForm(fb, nullptr, 0, nullptr, 0, nullptr, &action);
  Say("SendForm without handles: %r", s);
  return EFI_ABORTED;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI TestDriverEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
  if (!systemTable || !systemTable->BootServices) return EFI_INVALID_PARAMETER;
  fw::BaseInitialize(imageHandle, systemTable);
  gSt = systemTable;
  gBs = systemTable->BootServices;
  gImage = imageHandle;

  TestDriverInterface* first = nullptr;
  if (!EFI_ERROR(gBs->LocateProtocol(fw::GuidPtr(kTestDriverGuid), nullptr, reinterpret_cast<VOID**>(&first))) && first)
    return SendFormOverFirstCopy(first);

  Say("started");
  ListenToStatusCodes();
  EFI_LOADED_IMAGE_PROTOCOL* li = nullptr;
  if (!EFI_ERROR(
          gBs->HandleProtocol(imageHandle, fw::GuidPtr(kEfiLoadedImageProtocolGuid), reinterpret_cast<VOID**>(&li))) &&
      li)
    SetVariablesFromFile(li);

  ReportFormBrowsers("at start");
  EFI_STATUS s = gBs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnFormBrowserInstalled, nullptr, &gBrowserEvent);
  if (!EFI_ERROR(s))
    s = gBs->RegisterProtocolNotify(fw::GuidPtr(kEfiFormBrowser2ProtocolGuid), gBrowserEvent, &gBrowserRegistration);
  if (EFI_ERROR(s)) Say("Form Browser 2 notification: %r", s);
  EFI_GUID readyToBoot = EFI_EVENT_GROUP_READY_TO_BOOT;
  s = gBs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReadyToBoot, nullptr, &readyToBoot, &gReadyToBootEvent);
  if (EFI_ERROR(s)) Say("ready-to-boot notification: %r", s);

  // The controller: a handle with a vendor device path and the form set's
  // Config Access.
  gPath.Vendor.Header = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}};
  gPath.Vendor.Guid = kControllerGuid;
  gPath.End = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}};
  gStore[0] = 1;
  gStore[1] = 0;
  gStore[4] = 30;
  gAccess = {ExtractConfig, RouteConfig, Callback};
  s = gBs->InstallMultipleProtocolInterfaces(&gController, fw::GuidPtr(kEfiDevicePathProtocolGuid), &gPath,
                                             fw::GuidPtr(kEfiHiiConfigAccessProtocolGuid), &gAccess, nullptr);
  if (EFI_ERROR(s)) {
    Say("controller: %r", s);
    return s;
  }
  EFI_HII_DATABASE_PROTOCOL* db = nullptr;
  s = gBs->LocateProtocol(fw::GuidPtr(kEfiHiiDatabaseProtocolGuid), nullptr, reinterpret_cast<VOID**>(&db));
  if (!EFI_ERROR(s))
    s = db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(kTestDriverPackageList),
                           gController, &gFormSet);
  EFI_GUID formSet = kStoreGuid;
  Say("form set %g published: %r", &formSet, s);
  if (EFI_ERROR(s)) return s;

  // Driver Health: the controller needs configuring until its level is set.
  gHealth = EfiDriverHealthStatusConfigurationRequired;
  gHealthProtocol = {GetHealthStatus, Repair};
  gNames = {GetDriverName, GetControllerName, const_cast<CHAR8*>("en-US")};
  gInterface.FormSet = gFormSet;
  s = gBs->InstallMultipleProtocolInterfaces(&gImage, fw::GuidPtr(kEfiDriverHealthProtocolGuid), &gHealthProtocol,
                                             fw::GuidPtr(kEfiComponentName2ProtocolGuid), &gNames,
                                             fw::GuidPtr(kTestDriverGuid), &gInterface, nullptr);
  Say("Driver Health installed: %r", s);
  return s;
}
