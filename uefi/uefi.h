// Umbrella header for the UEFI definitions every product file needs.
// Protocols beyond the core tables live in uefi/protocols/ and are
// included where used.
#pragma once

#include "uefi/protocols/device_path.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi/protocols/simple_text.h"
#include "uefi/status.h"
#include "uefi/status_code.h"
#include "uefi/system_table.h"
#include "uefi/types.h"
