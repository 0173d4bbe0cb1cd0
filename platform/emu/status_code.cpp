// The platform's status-code protocol: every report becomes an event-log
// line ("status-code progress 0x03050007", "debug \"text\"").
#include <cstring>

#include "platform/emu/device_path_text.h"
#include "platform/emu/machine.h"

namespace emu {

namespace {

// Gives the report's text as UTF-8, or an empty string when the data is absent, of another type or
// too short. The type and sizes are checked before the cast because the string fields lie beyond
// the common header.
std::string StringData(const EFI_STATUS_CODE_DATA* data) {
  if (!data || !GuidEqual(data->Type, kEfiStatusCodeDataTypeStringGuid)) return {};
  if (data->HeaderSize < sizeof(EFI_STATUS_CODE_DATA) || data->Size < 12) return {};
  const auto* s = reinterpret_cast<const EFI_STATUS_CODE_STRING_DATA*>(data);
  if (!s->String) return {};
  std::string out;
  if (s->StringType == EfiStringAscii) {
    const char* p = static_cast<const char*>(s->String);
    // Stops after 1024 characters, which bounds the length of the log line.
    for (size_t i = 0; p[i] && i < 1024; ++i) out += p[i];
  } else if (s->StringType == EfiStringUnicode) {
    const char16_t* p = static_cast<const char16_t*>(s->String);
    std::u16string w;
    for (size_t i = 0; p[i] && i < 1024; ++i) w += p[i];
    out = Utf16ToUtf8(w);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // A text made up of line ends alone is empty by now, and the caller treats it as no text.
  return out;
}

EFI_STATUS EFIAPI ReportStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, UINT32 instance,
                                   EFI_GUID* callerId, EFI_STATUS_CODE_DATA* data) {
  (void)callerId;
  Machine& m = Machine::Current();
  // The type word holds the kind in its low byte and the severity in its high byte: 0x80000002 is
  // an error with severity 0x80000000, logged unshifted.
  uint32_t kind = type & EFI_STATUS_CODE_TYPE_MASK;
  std::string text = StringData(data);
  // Debug text gets the short form, without value or instance. A debug code with no text goes on
  // to the general line as "debug-code".
  if (kind == EFI_DEBUG_CODE && !text.empty()) {
    m.log().Write("debug " + Quote(text));
    return EFI_SUCCESS;
  }
  const char* name = kind == EFI_PROGRESS_CODE ? "progress"
                     : kind == EFI_ERROR_CODE  ? "error"
                     : kind == EFI_DEBUG_CODE  ? "debug-code"
                                               : "other";
  std::string line = std::string("status-code ") + name + " " + HexValue(value);
  if (kind == EFI_ERROR_CODE) line += " severity=" + HexValue(type & EFI_STATUS_CODE_SEVERITY_MASK);
  // Instance 0 is left out of the line.
  if (instance) line += " instance=" + std::to_string(instance);
  if (!text.empty()) line += " " + Quote(text);
  m.log().Write(line);
  return EFI_SUCCESS;
}

// The installed interface pointer points into this object, so it must live as long as the protocol
// stays installed.
struct StatusCode : Component {
  EFI_STATUS_CODE_PROTOCOL protocol{ReportStatusCode};
};

}  // namespace

void InstallStatusCodeProtocol(Machine& m) {
  auto* sc = m.Add<StatusCode>();
  // By UEFI convention, a null handle asks for a new one.
  EFI_HANDLE h = nullptr;
  m.handles().Install(&h, kEfiStatusCodeRuntimeProtocolGuid, &sc->protocol);
}

}  // namespace emu
