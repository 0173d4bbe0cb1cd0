// IP4 Config2 on the NIC's handle: the interface's name, MAC and current
// address; the policy; a manual address and gateway (applied to the
// NIC); the DNS servers (kept). The DHCP policy is recorded but starts
// nothing: addresses come from the children's configuration or the
// static configuration service.
#include <cstring>
#include <vector>

#include "platform/emu/net/children.h"
#include "uefi/protocols/ip4_config2.h"

namespace emu::net {

// The entry points cast the protocol pointer back to this record, so its address must not change
// once installed. The network is borrowed, not owned.
struct Ip4Config2State {
  EFI_IP4_CONFIG2_PROTOCOL proto;  // first: This points here
  Network* net;
  EFI_IP4_CONFIG2_POLICY policy = Ip4Config2PolicyStatic;
  std::vector<EFI_IPv4_ADDRESS> dns;
  EFI_IPv4_ADDRESS gateway{};
};

namespace {

// There is no null check here: callers test This first.
Ip4Config2State* From(EFI_IP4_CONFIG2_PROTOCOL* p) { return reinterpret_cast<Ip4Config2State*>(p); }

// Serves the usual two-step read. With two DNS servers n is 8: a call with *size 4, or with null
// data, gets *size 8 and EFI_BUFFER_TOO_SMALL, and a second call with room for 8 gets the bytes.
// On success *size is the count written.
EFI_STATUS Give(UINTN* size, VOID* data, const void* value, size_t n) {
  if (!size) return EFI_INVALID_PARAMETER;
  if (*size < n || !data) {
    *size = n;
    return EFI_BUFFER_TOO_SMALL;
  }
  *size = n;
  if (n) std::memcpy(data, value, n);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetData(EFI_IP4_CONFIG2_PROTOCOL* This, EFI_IP4_CONFIG2_DATA_TYPE type, UINTN* size, VOID* data) {
  if (!This || !size) return EFI_INVALID_PARAMETER;
  Ip4Config2State* s = From(This);
  switch (type) {
    case Ip4Config2DataTypeInterfaceInfo: {
      EFI_IP4_CONFIG2_INTERFACE_INFO info{};
      // A fixed name, independent of the host interface's. sizeof takes in the terminator: 5
      // characters, 10 bytes.
      const char16_t name[] = u"eth0";
      std::memcpy(info.Name, name, sizeof name);
      info.IfType = 1;
      info.HwAddressSize = 6;
      std::memcpy(info.HwAddress.Addr, s->net->Mac(), 6);
      // Read from the NIC at each call, so an address set by other means than SetData shows up
      // here as well.
      s->net->GetAddress(info.StationAddress.Addr, info.SubnetMask.Addr);
      return Give(size, data, &info, sizeof info);
    }
    case Ip4Config2DataTypePolicy: return Give(size, data, &s->policy, sizeof s->policy);
    case Ip4Config2DataTypeManualAddress: {
      EFI_IP4_CONFIG2_MANUAL_ADDRESS a{};
      s->net->GetAddress(a.Address.Addr, a.SubnetMask.Addr);
      // A zero first octet counts as no address, the same test that SetAddress uses for removal.
      if (!a.Address.Addr[0]) return EFI_NOT_FOUND;
      return Give(size, data, &a, sizeof a);
    }
    case Ip4Config2DataTypeGateway:
      // Knows just the gateway given through SetData; routes added directly with AddRoute do not
      // appear.
      if (!s->gateway.Addr[0]) return EFI_NOT_FOUND;
      return Give(size, data, &s->gateway, sizeof s->gateway);
    case Ip4Config2DataTypeDnsServer:
      if (s->dns.empty()) return EFI_NOT_FOUND;
      return Give(size, data, s->dns.data(), s->dns.size() * sizeof(EFI_IPv4_ADDRESS));
    default: return EFI_INVALID_PARAMETER;
  }
}

EFI_STATUS EFIAPI SetData(EFI_IP4_CONFIG2_PROTOCOL* This, EFI_IP4_CONFIG2_DATA_TYPE type, UINTN size, VOID* data) {
  // Null data is accepted with size 0, which is how the DNS list gets cleared.
  if (!This || (size && !data)) return EFI_INVALID_PARAMETER;
  Ip4Config2State* s = From(This);
  switch (type) {
    case Ip4Config2DataTypeInterfaceInfo: return EFI_WRITE_PROTECTED;
    case Ip4Config2DataTypePolicy:
      if (size != sizeof(EFI_IP4_CONFIG2_POLICY)) return EFI_BAD_BUFFER_SIZE;
      std::memcpy(&s->policy, data, size);
      if (s->policy >= Ip4Config2PolicyMax) {
        s->policy = Ip4Config2PolicyStatic;
        return EFI_INVALID_PARAMETER;
      }
      return EFI_SUCCESS;
    case Ip4Config2DataTypeManualAddress: {
      // Address and gateway can be set by hand under the static policy alone; the DNS servers
      // below have no such condition.
      if (s->policy != Ip4Config2PolicyStatic) return EFI_WRITE_PROTECTED;
      if (size != sizeof(EFI_IP4_CONFIG2_MANUAL_ADDRESS)) return EFI_BAD_BUFFER_SIZE;
      auto* a = static_cast<EFI_IP4_CONFIG2_MANUAL_ADDRESS*>(data);
      return s->net->SetAddress(a->Address.Addr, a->SubnetMask.Addr) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    }
    case Ip4Config2DataTypeGateway: {
      if (s->policy != Ip4Config2PolicyStatic) return EFI_WRITE_PROTECTED;
      if (size % sizeof(EFI_IPv4_ADDRESS) || !size) return EFI_BAD_BUFFER_SIZE;
      s->gateway = *static_cast<EFI_IPv4_ADDRESS*>(data);
      // Subnet and mask of zeros make this the default route. The address has to be set first: the
      // kernel refuses a gateway it can't reach on the link, which AddRoute returns as
      // EFI_NO_MAPPING.
      const uint8_t any[4] = {};
      return s->net->AddRoute(any, any, s->gateway.Addr);
    }
    case Ip4Config2DataTypeDnsServer: {
      // Size 8 stores two servers, size 6 is refused, and size 0 empties the list, after which
      // GetData answers EFI_NOT_FOUND.
      if (size % sizeof(EFI_IPv4_ADDRESS)) return EFI_BAD_BUFFER_SIZE;
      auto* a = static_cast<EFI_IPv4_ADDRESS*>(data);
      s->dns.assign(a, a + size / sizeof(EFI_IPv4_ADDRESS));
      return EFI_SUCCESS;
    }
    default: return EFI_INVALID_PARAMETER;
  }
}

// Fills both the register and the unregister slot, so a client has to read changes back with
// GetData.
EFI_STATUS EFIAPI RegisterNotify(EFI_IP4_CONFIG2_PROTOCOL*, EFI_IP4_CONFIG2_DATA_TYPE, EFI_EVENT) {
  return EFI_UNSUPPORTED;
}

}  // namespace

Ip4Config2State* InstallIp4Config2(Network& network, EFI_HANDLE* nic) {
  auto* s = new Ip4Config2State();
  s->proto = {SetData, GetData, RegisterNotify, RegisterNotify};
  s->net = &network;
  // What gets installed is a pointer into s, so s must stay allocated while the protocol can be
  // called. The caller keeps it and hands it to ReleaseIp4Config2.
  network.machine().handles().Install(nic, kEfiIp4Config2ProtocolGuid, &s->proto);
  return s;
}

// Null is fine: the network's destructor passes it when its constructor stopped before the
// install.
void ReleaseIp4Config2(Ip4Config2State* state) { delete state; }

}  // namespace emu::net
