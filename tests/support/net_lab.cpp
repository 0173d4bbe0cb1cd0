/*
 * Builds a throwaway network from shell commands: the constructor makes the two namespaces, the
 * link between them and a temporary folder, and the Start methods launch servers in the server
 * namespace. Configuration, certificates, pid files and logs share that folder. Each Start method
 * puts its pid file's path in pidFiles_, which is how the destructor later finds the processes to
 * stop. Callers check Available() and then ok() before starting servers, because the constructor
 * reports failure only through that flag.
 */
#include "support/net_lab.h"

#include "support/test_machine.h"
#include "update/net/update_servers.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fwtest {

namespace {
// Together with the process id this keeps names apart, both for several labs in one process and
// for test processes running side by side.
std::atomic<int> gLabCount{0};

// The name goes into the shell command unquoted, so it must be a plain word, as the literals in
// Available() are.
bool Exists(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace

// Writes `why` only when returning false, and names just the first tool found missing.
bool NetLab::Available(std::string* why) {
  if (geteuid() != 0) {
    *why = "needs root (network namespaces)";
    return false;
  }
  for (const char* tool : {"ip", "dnsmasq", "nginx", "openssl", "python3"})
    if (!Exists(tool)) {
      *why = std::string("needs ") + tool;
      return false;
    }
  return true;
}

// True only if the shell reports exit status 0; for a command ending in "&" that says nothing
// about the program itself.
bool NetLab::Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

NetLab::NetLab() {
  std::string id = std::to_string(getpid()) + "-" + std::to_string(gLabCount++);
  clientNs = "fwc-" + id;
  serverNs = "fws-" + id;
  char tmpl[] = "/tmp/fwsetup-netlab-XXXXXX";
  // mkdtemp fills in the X's in place. On failure dir stays empty, which makes the destructor skip
  // the removal, and ok_ stays false.
  if (!mkdtemp(tmpl)) return;
  dir = tmpl;
  std::string c = "ip netns exec " + clientNs + " ", s = "ip netns exec " + serverNs + " ";
  // The chain stops at the first failure. Both namespaces must exist before the veth pair, whose
  // ends are created directly inside them, so the fixed interface names do not clash between labs.
  // The client end is given no address here.
  ok_ = Run("ip netns add " + clientNs) && Run("ip netns add " + serverNs) &&
        Run("ip link add fwnic0 netns " + clientNs + " address 02:54:41:52:4e:01 type veth peer name fwsrv0 netns " +
            serverNs) &&
        Run(c + "sysctl -w net.ipv6.conf.all.disable_ipv6=1") &&
        Run(s + "sysctl -w net.ipv6.conf.all.disable_ipv6=1") && Run(c + "ip link set lo up") &&
        Run(s + "ip link set lo up") && Run(c + "ip link set fwnic0 up") &&
        Run(s + "ip addr add 10.77.0.1/24 dev fwsrv0") && Run(s + "ip addr add 10.77.0.2/24 dev fwsrv0") &&
        Run(s + "ip link set fwsrv0 up");
}

// Processes go first, latest started first, since their pid files lie in the folder removed last.
// The error_code overload keeps a failed removal from throwing.
NetLab::~NetLab() {
  for (auto it = pidFiles_.rbegin(); it != pidFiles_.rend(); ++it) Kill(*it);
  Run("ip netns del " + clientNs);
  Run("ip netns del " + serverNs);
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

void NetLab::Kill(const std::string& pidFile) {
  std::ifstream in(pidFile);
  int pid = 0;
  // A missing or empty pid file means nothing to stop. The pid must be positive because kill()
  // takes 0 and negative values as process groups.
  if (in >> pid && pid > 0) {
    kill(pid, SIGTERM);
    // Its sockets must be gone before the next step (a stopped server).
    for (int i = 0; i < 200 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool NetLab::StartDnsmasq(bool router) {
  std::string pid = dir + "/dnsmasq.pid";
  // Recorded before the start, so the destructor also looks for a server whose start reported
  // failure.
  pidFiles_.push_back(pid);
  // Option 3 without a value stops dnsmasq from announcing itself as the router, which it does by
  // default.
  return Run("ip netns exec " + serverNs + " dnsmasq --conf-file=/dev/null --pid-file=" + pid +
             " --bind-interfaces --listen-address=10.77.0.1 --no-resolv --no-hosts --no-ping"
             " --dhcp-range=10.77.0.50,10.77.0.99,255.255.255.0,1h" +
             std::string(router ? " --dhcp-option=3,10.77.0.1" : " --dhcp-option=3") +
             " --dhcp-option=6,10.77.0.1 --address=/update.tarn.test/10.77.0.1"
             " --address=/mirror.tarn.test/10.77.0.1 --address=/" FW_UPDATE_UPLOAD_HOST
             "/10.77.0.1"
             " --address=/" FW_UPDATE_DOWNLOAD_HOST "/10.77.0.1 --dhcp-leasefile=" +
             dir + "/leases --user=root --log-facility=" + dir + "/dnsmasq.log");
}

// Success is remembered, so later servers reuse the same files; after a failure the next call
// tries again. The server's certificate is signed by ca.pem, while other-ca.pem signs nothing
// here.
bool NetLab::MakeCertificates() {
  if (certificates_) return true;
  std::string d = dir;
  std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(d + "/server.ext") << "subjectAltName=DNS:update.tarn.test,DNS:" FW_UPDATE_UPLOAD_HOST
                                      ",DNS:" FW_UPDATE_DOWNLOAD_HOST "\nbasicConstraints=CA:FALSE\n";
  certificates_ =
      Run("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
          "/ca.pem -days 2 -subj /CN=fwsetup-test-CA") &&
      Run("openssl req -x509" + ec + " -keyout " + d + "/other-ca.key -out " + d +
          "/other-ca.pem -days 2 -subj /CN=fwsetup-other-CA") &&
      Run("openssl req" + ec + " -keyout " + d + "/server.key -out " + d + "/server.csr -subj /CN=update.tarn.test") &&
      Run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
          "/ca.key -CAcreateserial -days 2 -out " + d + "/server.pem -extfile " + d + "/server.ext");
  return certificates_;
}

bool NetLab::StartNginx(const std::vector<std::pair<std::string, std::string>>& files, size_t bytesPerSecond) {
  if (!MakeCertificates()) return false;
  std::string d = dir;
  std::filesystem::create_directories(d + "/www");
  std::filesystem::create_directories(d + "/nginx-tmp");
  for (auto& [name, content] : files) {
    // A name may contain folders: "a/b.bin" needs www/a before the file can be written.
    std::filesystem::create_directories(std::filesystem::path(d + "/www/" + name).parent_path());
    std::ofstream(d + "/www/" + name, std::ios::binary) << content;
  }
  std::ofstream(d + "/nginx.conf")
      << "daemon on; pid " << d << "/nginx.pid; error_log " << d << "/nginx.err; worker_processes 1; user root;\n"
      << "events { worker_connections 64; }\n"
      << "http { access_log off; client_body_temp_path " << d << "/nginx-tmp; proxy_temp_path " << d
      << "/nginx-tmp; fastcgi_temp_path " << d << "/nginx-tmp; uwsgi_temp_path " << d << "/nginx-tmp; scgi_temp_path "
      << d << "/nginx-tmp;\n"
      << " server { listen 10.77.0.1:80; listen 10.77.0.1:443 ssl; server_name update.tarn.test;\n"
      << "  ssl_certificate " << d << "/server.pem; ssl_certificate_key " << d << "/server.key;\n"
      << "  root " << d << "/www; limit_rate " << bytesPerSecond << "; location = /error { return 500; } } }\n";
  pidFiles_.push_back(d + "/nginx.pid");
  return Run("ip netns exec " + serverNs + " nginx -p " + d + " -c " + d + "/nginx.conf");
}

void NetLab::StopNginx() { Kill(dir + "/nginx.pid"); }

bool NetLab::StartPeer(const std::string& arguments) {
  if (!MakeCertificates()) return false;
  return StartScript("net_peer.py", arguments);
}

bool NetLab::StartPppoeServer() {
  std::string pid = dir + "/pppoe-server.pid";
  pidFiles_.push_back(pid);
  // It forks into the background; -X writes the daemon's pid.
  return Run("ip netns exec " + serverNs + " pppoe-server -I fwsrv0 -S BIOS -C tarn-lab-ac -L 10.88.0.1" +
             " -R 10.88.0.50 -N 4 -q /bin/false -X " + pid) &&
         [&] {
           // Waits for the pid file for up to 400 x 5 ms, about 2 seconds.
           for (int i = 0; i < 400; ++i) {
             if (std::filesystem::exists(pid)) return true;
             std::this_thread::sleep_for(std::chrono::milliseconds(5));
           }
           return false;
         }();
}

bool NetLab::StartPppPeer(const std::string& arguments) {
  return StartScript("ppp_peer.py", "--report " + PppReport() + " " + arguments);
}

std::string NetLab::PppReport() const { return dir + "/ppp-report.txt"; }

// The number of pid files so far makes the name unique: with two servers already started, the
// script gets peer2.pid and peer2.pid.ready.
bool NetLab::StartScript(const std::string& script, const std::string& arguments) {
  std::string pid = dir + "/peer" + std::to_string(pidFiles_.size()) + ".pid";
  pidFiles_.push_back(pid);
  std::string ready = pid + ".ready";
  // The trailing "&" lets the shell return at once, so the ready file, not this result, shows that
  // the script is up.
  bool started = Run("ip netns exec " + serverNs + " python3 " + SourceDir() + "/tests/support/" + script + " --dir " +
                     dir + " --pid-file " + pid + " --ready " + ready + " " + arguments + " &");
  for (int i = 0; started && i < 400; ++i) {
    if (std::filesystem::exists(ready)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace fwtest
