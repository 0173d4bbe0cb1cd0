/*
 * Builds the HII data of a small UEFI configuration driver in memory and, when the driver is
 * started, publishes it together with NVRAM-backed storage and a scripted callback. The entry
 * point first creates a handle with a device path, then puts Config Access on that handle, and
 * registers the package list against it last, so the forms appear once their storage can answer.
 * The machine-held driver state ties these steps together: it keeps the handles, the device path
 * bytes and the log of callback calls. String ids, question ids, store offsets and defaults are
 * written out separately in the forms, the string tables, the stores and the callback, so a change
 * to one must be carried to the others.
 */
#include "platform/emu/hii/sample_driver.h"

#include <cstdio>
#include <cstring>

#include "base/guid.h"
#include "host/ifr/ifr_builder.h"
#include "platform/emu/hii/hii.h"

namespace emu::hii {

using namespace sample;

namespace {

struct Translation {
  const char* language;
  // Texts by id; empty: no text in this language (falls back to English).
  std::vector<std::u16string> texts;
};

// The position in each list fixes the string id: index n is id n + 1, so kStrTimeout (9) is
// texts[8]. Insert or reorder texts only together with the string enum and every language. A list
// may stop early, as the non-English ones do after 12 entries; the later ids then have no text in
// that language.
const std::vector<Translation>& Translations() {
  static const std::vector<Translation> t = {
      {"en-US",
       {u"Sample Device",
        u"Settings of the sample device",
        u"Sample Settings",
        u"Enabled",
        u"Mode",
        u"Off",
        u"Automatic",
        u"On",
        u"Timeout",
        u"Level",
        u"Brightness",
        u"Volume",
        u"Owner",
        u"Nobody",
        u"Callbacks",
        u"Policy",
        u"Limit",
        u"Label",
        u"Secret",
        u"Advanced",
        u"Tuning",
        u"Boost",
        u"Request"}},
      {"fr-FR",
       {u"Appareil d'exemple", u"Réglages de l'appareil d'exemple", u"Réglages", u"Activé", u"Mode", u"Arrêt",
        u"Automatique", u"Marche", u"Délai", u"", u"", u""}},
      {"de-DE",
       {u"Beispielgerät", u"Einstellungen des Beispielgeräts", u"Einstellungen", u"Aktiviert", u"Modus", u"Aus",
        u"Automatisch", u"Ein", u"Zeitlimit", u"Stufe", u"", u""}},
      {"es-ES",
       {u"Dispositivo de ejemplo", u"Ajustes del dispositivo de ejemplo", u"Ajustes", u"Activado", u"Modo", u"Apagado",
        u"Automático", u"Encendido", u"Tiempo de espera", u"", u"", u""}},
      {"ru-RU",
       {u"Пример устройства", u"Настройки примера устройства", u"Настройки", u"Включено", u"Режим", u"Выкл.", u"Авто",
        u"Вкл.", u"Тайм-аут", u"", u"", u""}},
      {"zh-Hans",
       {u"示例设备", u"示例设备的设置", u"设置", u"启用", u"模式", u"关", u"自动", u"开", u"超时", u"", u"", u""}},
      {"zh-Hant",
       {u"範例裝置", u"範例裝置的設定", u"設定", u"啟用", u"模式", u"關", u"自動", u"開", u"逾時", u"", u"", u""}},
      {"ja-JP",
       {u"サンプルデバイス", u"サンプルデバイスの設定", u"設定", u"有効", u"モード", u"オフ", u"自動", u"オン",
        u"タイムアウト", u"", u"", u""}},
      {"ko-KR",
       {u"샘플 장치", u"샘플 장치 설정", u"설정", u"사용", u"모드", u"끄기", u"자동", u"켜기", u"시간 제한", u"", u"",
        u""}},
  };
  return t;
}

// Gives 24 bytes: a vendor node of 20 (4 header bytes plus the 16-byte GUID) and the 4-byte end
// node. The lengths are stored low byte first, hence 20, 0 and 4, 0.
std::vector<uint8_t> DevicePath() {
  std::vector<uint8_t> p = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
  const uint8_t* g = reinterpret_cast<const uint8_t*>(&kDevicePathGuid);
  p.insert(p.end(), g, g + 16);
  p.insert(p.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return p;
}

// The sample's callback: every call recorded and logged (without its
// value), and the answers of the "Callbacks" form.
EFI_STATUS SampleCallbackFor(Machine& m, SampleDriverState* state, EFI_BROWSER_ACTION action, EFI_QUESTION_ID id,
                             UINT8 type, EFI_IFR_TYPE_VALUE* value, EFI_BROWSER_ACTION_REQUEST* request) {
  SampleCallback call{action, id, type, {}, u""};
  // Copied before the answers below can alter it, so a Limit of 250 is recorded as 250 although
  // the browser gets 100 back.
  if (value) call.value = *value;
  // A string value carries only a string id, so its text is looked up in the driver's own package
  // list. For other types the text stays empty.
  if (value && type == EFI_IFR_TYPE_STRING && value->string)
    if (Hii* hii = Find(m)) hii->HostGetString(state->hiiHandle, "en-US", value->string, &call.text);
  // Recorded before any answer is chosen, so refused and unsupported calls are kept too.
  state->callbacks.push_back(call);
  char line[96];
  std::snprintf(line, sizeof line, "hii-callback sample %s 0x%X", BrowserActionName(action), unsigned(id));
  m.log().Write(line);
  if (action == EFI_BROWSER_ACTION_DEFAULT_STANDARD || action == EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING)
    return EFI_UNSUPPORTED;  // the browser takes the form set's defaults
  // From here on only CHANGING with a value is handled. A Request action called with a null value
  // therefore succeeds without setting a browser request.
  if (action != EFI_BROWSER_ACTION_CHANGING || !value) return EFI_SUCCESS;
  // The eight ids 0x310 to 0x317 map straight to request numbers: 0x313 gives 3.
  if (id >= kQRequest0 && id < kQRequest0 + 8) {
    if (request) *request = id - kQRequest0;
    return EFI_SUCCESS;
  }
  switch (id) {
    case kQPolicy: return value->u8 == 2 ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
    case kQLimit:
      // The numeric in the form allows up to 1000, so values from 101 to 1000 can get this far.
      // The new value is handed back through the caller's union.
      if (value->u16 > 100) value->u16 = 100;
      return EFI_SUCCESS;
    case kQLabel: return EFI_NOT_FOUND;
    // Tests the text resolved above; if none was resolved it is empty and the answer is
    // EFI_ACCESS_DENIED.
    case kQSecret: return call.text == u"open" ? EFI_SUCCESS : EFI_ACCESS_DENIED;
    default: return EFI_SUCCESS;
  }
}

EFI_STATUS EFIAPI SampleEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE* st) {
  Machine& m = Machine::Current();
  auto* state = m.Add<SampleDriverState>();
  state->devicePath = DevicePath();
  // The handle is still null here, so the boot service creates a new one. The protocol database
  // keeps the raw pointer to the path bytes, so the vector in the state must not be resized or
  // freed while the protocol is installed.
  EFI_STATUS s = st->BootServices->InstallProtocolInterface(
      &state->driverHandle, const_cast<EFI_GUID*>(fw::GuidPtr(kEfiDevicePathProtocolGuid)), EFI_NATIVE_INTERFACE,
      state->devicePath.data());
  if (EFI_ERROR(s)) return s;
  state->access = std::make_unique<NvramConfigAccess>(m);
  // The initial bytes follow the form's standard defaults, low byte first: Enabled 1, Mode 1,
  // Timeout 5, 0 (5), Level 4, 3, 2, 1 (0x01020304).
  state->access->Add(NvramConfigAccess::BufferStore{kVarName, kVarGuid, kVarAttributes, 8, {1, 1, 5, 0, 4, 3, 2, 1}});
  // Sizes are in bytes: Volume's 0x2C, 0x01 is 0x012C, or 300, and Owner's 16 bytes hold 8 UTF-16
  // characters, of which the default fills 6.
  state->access->Add(
      NvramConfigAccess::NameValueStore{kNameValueGuid,
                                        kVarAttributes,
                                        {{u"Brightness", 1, {50}},
                                         {u"Volume", 2, {0x2C, 0x01}},
                                         {u"Owner", 16, {'N', 0, 'o', 0, 'b', 0, 'o', 0, 'd', 0, 'y', 0}}}});
  // Zero is also the starting value of Policy and Advanced, so Tuning starts suppressed and Boost
  // greyed out.
  std::vector<uint8_t> extra(kExtraSize, 0);
  extra[2] = 10;  // Limit
  state->access->Add(NvramConfigAccess::BufferStore{kExtraName, kExtraGuid, kVarAttributes, kExtraSize, extra});
  // Set before Install, so the protocol is never published without it. The lambda holds the
  // machine by reference and the state by pointer, so both must outlive the access object, which
  // the state owns.
  state->access->callback = [&m, state](EFI_BROWSER_ACTION action, EFI_QUESTION_ID id, UINT8 type,
                                        EFI_IFR_TYPE_VALUE* value, EFI_BROWSER_ACTION_REQUEST* request) {
    return SampleCallbackFor(m, state, action, id, type, value, request);
  };
  s = state->access->Install(state->driverHandle);
  if (EFI_ERROR(s)) return s;
  void* db = nullptr;
  s = st->BootServices->LocateProtocol(const_cast<EFI_GUID*>(fw::GuidPtr(kEfiHiiDatabaseProtocolGuid)), nullptr, &db);
  if (EFI_ERROR(s)) return s;
  auto* database = static_cast<EFI_HII_DATABASE_PROTOCOL*>(db);
  std::vector<uint8_t> list = SamplePackageList();
  // Passing the driver handle links the forms to the Config Access protocol installed on it, which
  // is how a browser finds where to route their settings.
  return database->NewPackageList(database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                                  state->driverHandle, &state->hiiHandle);
}

}  // namespace

std::vector<uint8_t> SampleFormsPackage() {
  ifr::Builder b;
  // The meaning of info depends on the store: a byte offset in the EFI varstore, but the string id
  // of the name in the name/value store. That is why Brightness passes kStrBrightness twice.
  auto q = [](EFI_STRING_ID prompt, EFI_QUESTION_ID id, EFI_VARSTORE_ID store, uint16_t info) {
    return ifr::Question{prompt, kStrHelp, id, store, info, 0};
  };
  // Each End closes the innermost open scope. A numeric or string given a final true stays open
  // for its defaults and needs its own End, so Timeout is followed by two: one for the numeric,
  // one for the SuppressIf that hides it while Enabled (0x100) is 0. The last End closes form 1
  // and leaves the form set open for the second form.
  b.FormSet(kFormSetGuid, kStrTitle, kStrHelp)
      .DefaultStore(kStrTitle, EFI_HII_DEFAULT_CLASS_STANDARD)
      .DefaultStore(kStrTitle, EFI_HII_DEFAULT_CLASS_MANUFACTURING)
      .VarStoreEfi(kVarStoreEfi, kVarGuid, kVarAttributes, "SampleConfig", 8)
      .VarStoreNameValue(kVarStoreNameValue, kNameValueGuid)
      .VarStore(kVarStoreExtra, kExtraGuid, "SampleExtra", kExtraSize)
      .Form(1, kStrFormTitle)
      .Subtitle(kStrFormTitle)
      .CheckBox(q(kStrEnabled, 0x100, kVarStoreEfi, 0), EFI_IFR_CHECKBOX_DEFAULT)
      .OneOf(q(kStrMode, 0x101, kVarStoreEfi, 1), 1)
      .Option(kStrModeOff, 0, EFI_IFR_TYPE_NUM_SIZE_8, 0)
      .Option(kStrModeAuto, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 1)
      .Option(kStrModeOn, EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, 2)
      .End()
      .SuppressIf()
      .EqIdVal(0x100, 0)
      .Numeric(q(kStrTimeout, 0x102, kVarStoreEfi, 2), 2, 0, 600, 1, EFI_IFR_DISPLAY_UINT_DEC, true)
      .Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_16, 5)
      .Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, EFI_IFR_TYPE_NUM_SIZE_16, 10)
      .End()
      .End()
      .Numeric(q(kStrLevel, 0x103, kVarStoreEfi, 4), 4, 0, 0xFFFFFFFF, 1, EFI_IFR_DISPLAY_UINT_HEX, true)
      .Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_32, 0x01020304)
      .Refresh(10)
      .End()
      .Numeric(q(kStrBrightness, 0x200, kVarStoreNameValue, kStrBrightness), 1, 0, 100, 1, EFI_IFR_DISPLAY_UINT_DEC,
               true)
      .Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_8, 50)
      .End()
      .Numeric(q(kStrVolume, 0x201, kVarStoreNameValue, kStrVolume), 2, 0, 1000, 10, EFI_IFR_DISPLAY_UINT_DEC, true)
      .Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_16, 300)
      .End()
      .String(q(kStrOwner, 0x202, kVarStoreNameValue, kStrOwner), 0, 8, 0, true)
      .Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_STRING, kStrOwnerDefault)
      .End()
      .Ref(q(kStrCallbacks, 0x203, 0, 0), 2)
      .End();
  // The second form: interactive questions and what their changes do.
  auto cb = [](EFI_STRING_ID prompt, EFI_QUESTION_ID id, uint16_t offset) {
    // The callback flag is what makes the browser call the driver for these questions; those of
    // the first form go without it.
    return ifr::Question{prompt, kStrHelp, id, kVarStoreExtra, offset, EFI_IFR_FLAG_CALLBACK};
  };
  // Form id 2 is the target of the Ref in the first form. The offsets must not overlap: Label
  // takes bytes 4 to 11 and Secret 12 to 19, as 4 characters are 8 bytes each, and Boost at 22
  // still fits in the 24-byte store.
  b.Form(2, kStrCallbacks)
      .OneOf(cb(kStrPolicy, kQPolicy, 0), 1)
      .Option(kStrModeOff, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0)
      .Option(kStrModeAuto, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1)
      .Option(kStrModeOn, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2)
      .End()
      .Numeric(cb(kStrLimit, kQLimit, 2), 2, 0, 1000, 1, EFI_IFR_DISPLAY_UINT_DEC, true)
      .Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_16, 10)
      .End()
      .String(cb(kStrLabel, kQLabel, 4), 0, 4)
      .Password(cb(kStrSecret, kQSecret, 12), 0, 4)
      .CheckBox(cb(kStrAdvanced, kQAdvanced, 20))
      .SuppressIf()
      .EqIdVal(kQAdvanced, 0)
      .Numeric(cb(kStrTuning, kQTuning, 21), 1, 0, 9, 1)
      .End()
      .GrayOutIf()
      .EqIdVal(kQAdvanced, 0)
      .Numeric(cb(kStrBoost, kQBoost, 22), 1, 0, 9, 1)
      .End();
  // Added after the GrayOutIf scope has closed, so Advanced does not affect them. They use store
  // 0, as an action has no value to save.
  for (uint16_t n = 0; n < 8; ++n)
    b.Action({kStrRequest, kStrHelp, uint16_t(kQRequest0 + n), 0, 0, EFI_IFR_FLAG_CALLBACK});
  // Closes form 2, then the form set.
  b.End().End();
  return b.Package();
}

std::vector<uint8_t> SamplePackageList() {
  std::vector<std::vector<uint8_t>> packages = {SampleFormsPackage()};
  for (const Translation& t : Translations()) {
    StringPackageModel model;
    model.language = t.language;
    model.languageName = 0;
    // An empty text still gets an entry, marked as absent, so that later ids keep their numbers: a
    // missing Level (10) must not shift Brightness (11).
    for (const std::u16string& text : t.texts) model.strings.push_back(StringEntry{!text.empty(), text, -1});
    packages.push_back(EncodeStringPackage(model));
  }
  return MakePackageList(kPackageListGuid, packages);
}

ImageDefinition SampleDriverDefinition() {
  ImageDefinition def;
  def.name = "hii-sample";
  def.description = "HII sample configuration driver";
  def.kind = ImageKind::Driver;
  def.entry = SampleEntry;
  return def;
}

}  // namespace emu::hii
