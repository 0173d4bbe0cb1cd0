// A machine for tests that call code directly: the emulated board's core
// services with a virtual clock and an in-memory store, and the product's
// base services pointed at it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "platform/emu/machine.h"

namespace fwtest {

// Builds a machine; the given function may adjust the configuration.
class TestMachine {
 public:
  explicit TestMachine(const std::function<void(emu::MachineConfig&)>& configure = {});
  ~TestMachine();
  emu::Machine& operator*() { return *machine_; }
  emu::Machine* operator->() { return machine_.get(); }
  EFI_SYSTEM_TABLE* st() { return machine_->SystemTable(); }
  EFI_BOOT_SERVICES* bs() { return machine_->BootServices(); }
  EFI_RUNTIME_SERVICES* rt() { return machine_->RuntimeServices(); }
  // Runs code that may end the boot (a reset, an OS boot).
  emu::EndReason Run(const std::function<void()>& body) { return machine_->Run(body); }

 private:
  std::unique_ptr<emu::Machine> machine_;
};

// A fixture whose tests fail when the machine recorded a fault.
class MachineTest : public ::testing::Test {
 protected:
  void TearDown() override;
  TestMachine m;
};

// A fresh temporary directory, removed with its contents at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);

// The source tree (FWSETUP_SOURCE overrides the one the tests were built
// from).
std::string SourceDir();

// Runs a program, capturing its standard output and exit code.
struct ProcessResult {
  int exitCode = -1;
  std::string output;
};
ProcessResult RunProcess(const std::string& commandLine);
// Starts a shell command line that replaces the shell (`exec` is put in
// front: the process id is the program's), its output thrown away; the
// caller waits for it.
pid_t StartProcess(const std::string& commandLine);

}  // namespace fwtest
