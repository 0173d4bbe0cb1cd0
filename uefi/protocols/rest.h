// The REST protocol: one HTTP request and its response, carried by a
// platform service (which owns the connection, TLS included).
#pragma once

#include "uefi/protocols/http.h"
#include "uefi/system_table.h"

inline constexpr EFI_GUID kEfiRestProtocolGuid = {
    0x0DB48A36, 0x4E54, 0xEA9C, {0x9B, 0x09, 0x1E, 0xA5, 0xBE, 0x3A, 0x66, 0x0B}};

struct EFI_REST_PROTOCOL;

// Sends RequestMessage and fills ResponseMessage (its response record,
// headers and body). EFI_DEVICE_ERROR when the exchange failed.
typedef EFI_STATUS(EFIAPI* EFI_REST_SEND_RECEIVE)(EFI_REST_PROTOCOL* This, EFI_HTTP_MESSAGE* RequestMessage,
                                                  EFI_HTTP_MESSAGE* ResponseMessage);
typedef EFI_STATUS(EFIAPI* EFI_REST_GET_TIME)(EFI_REST_PROTOCOL* This, EFI_TIME* Time);

struct EFI_REST_PROTOCOL {
  EFI_REST_SEND_RECEIVE SendReceive;
  EFI_REST_GET_TIME GetServiceTime;
};
static_assert(sizeof(EFI_REST_PROTOCOL) == 16, "REST size");
