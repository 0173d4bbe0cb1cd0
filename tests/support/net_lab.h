// A test network for the emulated board's NIC: two fresh network
// namespaces joined by a veth pair, the board's end ("fwnic0", in the
// client namespace) and the servers' end ("fwsrv0", 10.77.0.1/24 and
// 10.77.0.2/24, in the server namespace), with real servers started on
// demand: dnsmasq (DHCP and DNS), nginx (HTTP on 80 and HTTPS on 443 with
// a certificate from a test CA made for the run), and the lying peers of
// net_peer.py, pppoe-server and the scripted PPPoE concentrator of
// ppp_peer.py. Everything lives in the namespaces and a temporary folder
// and goes with the lab. Needs root, `ip`, dnsmasq, nginx and openssl
// (and pppoe-server for StartPppoeServer); Available() says why not.
#pragma once

#include <string>
#include <vector>

namespace fwtest {

class NetLab {
 public:
  static bool Available(std::string* why);

  NetLab();
  ~NetLab();
  bool ok() const { return ok_; }

  std::string clientNs, serverNs;
  const std::string clientIf = "fwnic0";
  std::string dir;  // the lab's temporary folder

  // dnsmasq on 10.77.0.1: leases from 10.77.0.50-99/24, router (unless
  // `router` is false) and DNS server 10.77.0.1, update.tarn.test and
  // mirror.tarn.test at 10.77.0.1, and so are the build's two update
  // servers (update/net/update_servers.h), which the certificate names too.
  bool StartDnsmasq(bool router = true);
  // nginx on 10.77.0.1:80 and :443 (update.tarn.test), serving `files`
  // (path under its root, content); /error answers 500. A rate (bytes per
  // second and connection; 0 none) makes a download take its time.
  bool StartNginx(const std::vector<std::pair<std::string, std::string>>& files, size_t bytesPerSecond = 0);
  // A peer of net_peer.py (MODE and its arguments), in the server namespace.
  bool StartPeer(const std::string& arguments);
  // pppoe-server on fwsrv0, offering the service "BIOS" as access
  // concentrator "tarn-lab-ac"; the program it starts for a session exits
  // at once (this kernel has no PPP), so a PADT follows each PADS.
  bool StartPppoeServer();
  // The scripted concentrator of ppp_peer.py (its arguments); what it saw
  // goes to PppReport().
  bool StartPppPeer(const std::string& arguments);
  std::string PppReport() const;
  std::string CaFile() const { return dir + "/ca.pem"; }
  std::string OtherCaFile() const { return dir + "/other-ca.pem"; }
  void StopNginx();

 private:
  bool Run(const std::string& command);
  bool StartScript(const std::string& script, const std::string& arguments);
  bool MakeCertificates();
  void Kill(const std::string& pidFile);
  bool ok_ = false;
  bool certificates_ = false;
  std::vector<std::string> pidFiles_;
};

}  // namespace fwtest
