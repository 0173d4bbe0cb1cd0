// HII Configuration Routing and HII Config Access protocols.
//
// Configuration strings are zero-terminated UTF-16 text:
//   ConfigHdr     GUID=<32 hex>&NAME=<4 hex per char>&PATH=<2 hex per byte>
//   ConfigRequest ConfigHdr followed by &OFFSET=<hex>&WIDTH=<hex> pairs
//                 (buffer stores) or &<name> elements (name/value stores)
//   ConfigResp    the same, each block followed by &VALUE=<hex>, each name
//                 by =<hex>
//   ConfigAltResp a ConfigResp followed by ConfigHdr&ALTCFG=<4 hex> blocks
//                 with the default values of the default store named
// Several requests or responses are joined with '&'.
#pragma once

#include "uefi/protocols/device_path.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_ifr.h"
#include "uefi/status.h"
#include "uefi/types.h"

// Declares the two halves of HII configuration traffic. A caller hands the routing protocol a
// configuration string; the router uses the GUID, NAME and PATH in it to find the responsible
// driver and passes that part to the driver's config access protocol. The two block functions
// convert between such strings and a raw buffer, so a driver can keep its settings in a plain
// structure.
inline constexpr EFI_GUID kEfiHiiConfigRoutingProtocolGuid = {
    0x587E72D7, 0xCC50, 0x4F79, {0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F}};
inline constexpr EFI_GUID kEfiHiiConfigAccessProtocolGuid = {
    0x330D4706, 0xF2A0, 0x4E4F, {0xA3, 0x69, 0xB6, 0x6F, 0xA8, 0xD5, 0x43, 0x85}};

struct EFI_HII_CONFIG_ROUTING_PROTOCOL;

// CONST applies to the pointer, not the characters, since EFI_STRING is already a pointer type.
// Progress points into Request: at its terminator on success, otherwise near the element that
// failed. Results is a new string the caller frees.
typedef EFI_STATUS(EFIAPI* EFI_HII_EXTRACT_CONFIG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL* This,
                                                   CONST EFI_STRING Request, EFI_STRING* Progress, EFI_STRING* Results);
typedef EFI_STATUS(EFIAPI* EFI_HII_EXPORT_CONFIG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL* This, EFI_STRING* Results);
typedef EFI_STATUS(EFIAPI* EFI_HII_ROUTE_CONFIG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL* This,
                                                 CONST EFI_STRING Configuration, EFI_STRING* Progress);
// Each OFFSET and WIDTH pair must lie inside BlockSize: OFFSET=4&WIDTH=2 reads bytes 4 and 5, so
// the block needs at least 6 bytes.
typedef EFI_STATUS(EFIAPI* EFI_HII_BLOCK_TO_CONFIG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL* This,
                                                    CONST EFI_STRING ConfigRequest, CONST UINT8* Block,
                                                    CONST UINTN BlockSize, EFI_STRING* Config, EFI_STRING* Progress);
// The reverse of BlockToConfig. VALUE is written as a number, so VALUE=1234 with WIDTH=2 stores
// the bytes 34 12. BlockSize is a pointer here because it also carries a result back.
typedef EFI_STATUS(EFIAPI* EFI_HII_CONFIG_TO_BLOCK)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL* This,
                                                    CONST EFI_STRING ConfigResp, UINT8* Block, UINTN* BlockSize,
                                                    EFI_STRING* Progress);
// Guid, Name and DevicePath narrow the search and may be null to match any. A null AltCfgId
// selects the current settings instead of an ALTCFG block.
typedef EFI_STATUS(EFIAPI* EFI_HII_GET_ALT_CFG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL* This,
                                                CONST EFI_STRING ConfigResp, CONST EFI_GUID* Guid,
                                                CONST EFI_STRING Name, CONST EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                                                CONST UINT16* AltCfgId, EFI_STRING* AltCfgResp);

struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  EFI_HII_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_EXPORT_CONFIG ExportConfig;
  EFI_HII_ROUTE_CONFIG RouteConfig;
  EFI_HII_BLOCK_TO_CONFIG BlockToConfig;
  EFI_HII_CONFIG_TO_BLOCK ConfigToBlock;
  EFI_HII_GET_ALT_CFG GetAltConfig;
};

struct EFI_HII_CONFIG_ACCESS_PROTOCOL;

// Same shape as the router's function except for This, which is why it needs a type of its own.
typedef EFI_STATUS(EFIAPI* EFI_HII_ACCESS_EXTRACT_CONFIG)(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL* This,
                                                          CONST EFI_STRING Request, EFI_STRING* Progress,
                                                          EFI_STRING* Results);
typedef EFI_STATUS(EFIAPI* EFI_HII_ACCESS_ROUTE_CONFIG)(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL* This,
                                                        CONST EFI_STRING Configuration, EFI_STRING* Progress);
// Type tells which member of the Value union is in use, so it must be checked before Value is
// read. Value and ActionRequest are pointers so that the driver can answer through them.
typedef EFI_STATUS(EFIAPI* EFI_HII_ACCESS_FORM_CALLBACK)(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL* This,
                                                         EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                                                         UINT8 Type, EFI_IFR_TYPE_VALUE* Value,
                                                         EFI_BROWSER_ACTION_REQUEST* ActionRequest);

struct EFI_HII_CONFIG_ACCESS_PROTOCOL {
  EFI_HII_ACCESS_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_ACCESS_ROUTE_CONFIG RouteConfig;
  EFI_HII_ACCESS_FORM_CALLBACK Callback;
};
