// Puts the HII services on a machine: one handle with the Database,
// String, Font and Configuration Routing protocols and Unicode Collation,
// and the system font registered as a simple-font package list.
#include "platform/emu/hii/hii.h"

namespace emu::hii {

void FillDatabaseAndString(Hii& h);
void FillFont(Hii& h);
void FillRouting(Hii& h);
void FillCollation(Hii& h);

namespace {
// The package list of the board's system font.
const EFI_GUID kSystemFontListGuid = {0x5C3B7A12, 0x8E4D, 0x4F61, {0x9A, 0x2B, 0x6D, 0x1E, 0x40, 0x7C, 0xB3, 0x95}};
}  // namespace

Hii* Find(Machine& m) { return m.Get<Hii>(); }

Hii* InstallHii(Machine& m) {
  if (Hii* existing = Find(m)) return existing;
  Hii* h = m.Add<Hii>(m);
  FillDatabaseAndString(*h);
  FillFont(*h);
  FillRouting(*h);
  FillCollation(*h);
  HandleDatabase& db = m.handles();
  db.Install(&h->serviceHandle, kEfiHiiDatabaseProtocolGuid, &h->databaseProtocol);
  db.Install(&h->serviceHandle, kEfiHiiStringProtocolGuid, &h->stringProtocol);
  db.Install(&h->serviceHandle, kEfiHiiFontProtocolGuid, &h->fontProtocol);
  db.Install(&h->serviceHandle, kEfiHiiConfigRoutingProtocolGuid, &h->routingProtocol);
  db.Install(&h->serviceHandle, kEfiUnicodeCollation2ProtocolGuid, &h->collation2Protocol);
  db.Install(&h->serviceHandle, kEfiUnicodeCollationProtocolGuid, &h->collationProtocol);
  const std::vector<uint8_t>& font = BuiltinSystemFont();
  if (!font.empty()) {
    std::vector<uint8_t> list = MakePackageList(kSystemFontListGuid, {font});
    if (EFI_ERROR(h->NewPackageList(reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), nullptr,
                                    &h->systemFontHandle)))
      m.Fault("the system font package was refused");
  }
  return h;
}

}  // namespace emu::hii
