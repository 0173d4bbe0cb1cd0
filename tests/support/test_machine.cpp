/*
 * Boots and tears down the in-process test machine, restoring the product's globals on both sides
 * so that one boot's state cannot reach the next. The fixture turns recorded machine faults into
 * test failures. The rest are helpers for temporary directories, files and child processes.
 */
#include "support/test_machine.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/services.h"
#include "support/product_state.h"

namespace fwtest {

TestMachine::TestMachine(const std::function<void(emu::MachineConfig&)>& configure) {
  emu::MachineConfig config;
  config.echoConsole = false;
  if (configure) configure(config);
  // A new machine is a new boot: the product starts as a loaded image.
  RestoreProductState();
  machine_ = std::make_unique<emu::Machine>(config);
  // Must follow the restore, which would wipe what this sets in the product's globals.
  fw::BaseInitialize(machine_->images().CoreHandle(), machine_->SystemTable());
}

TestMachine::~TestMachine() {
  machine_.reset();
  // Nothing of the product may point into the machine that is gone.
  RestoreProductState();
}

void MachineTest::TearDown() {
  for (auto& f : m->Faults()) ADD_FAILURE() << "machine fault: " << f;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/fwsetup-test-XXXXXX";
  char* p = mkdtemp(tmpl);
  if (!p) std::abort();
  path_ = p;
}

TempDir::~TempDir() {
  // The error code keeps remove_all from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string SourceDir() {
  const char* s = std::getenv("FWSETUP_SOURCE");
  return s ? s : FWSETUP_SOURCE_DIR;
}

ProcessResult RunProcess(const std::string& commandLine) {
  ProcessResult r;
  FILE* p = popen(commandLine.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int status = pclose(p);
  // Exit status 3 gives 3; death by a signal gives -1, as does a failed popen.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

pid_t StartProcess(const std::string& commandLine) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  std::string command = "exec " + commandLine + " >/dev/null 2>&1";
  execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
  // Reached only when execl fails; _exit skips the exit handlers and stdio buffers inherited from
  // the parent.
  _exit(127);
}

}  // namespace fwtest
