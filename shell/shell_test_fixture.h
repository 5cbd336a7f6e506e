// Test-only: the world around the shell, made of recording doubles that share
// one journal, so that a test sees the order of calls across the hosted
// clients, the package and the native modules.
#pragma once

#include <gtest/gtest.h>

#include "platform/base/serial_queue.h"
#include "platform/device/application_main.h"
#include "platform/fakes/call_journal.h"
#include "platform/fakes/fake_app_package.h"
#include "platform/fakes/journaling_app_package.h"
#include "platform/fakes/recording_hosted_clients.h"
#include "platform/fakes/recording_log.h"
#include "platform/fakes/recording_native_module.h"
#include "platform/fakes/temporary_folder.h"
#include "platform/framework/native_module.h"
#include "shell/app_delegate.h"

namespace strivora::shell {

class ShellTest : public testing::Test {
 protected:
  ShellTest() {
    modules_.registerModule(
        "Store", platform::fakes::RecordingNativeModule::factory("Store", queue_, journal_));
  }

  // Puts a script bundle into the package.
  void packBundle() {
    fakePackage_.setResource("main", "jsbundle",
                             folder_.write("main.jsbundle", "registerComponent();"));
  }

  AppDelegateServices services() {
    return AppDelegateServices{.framework = {.log = log_, .modules = modules_},
                               .clients = clients_.clients(),
                               .package = package_};
  }

  platform::fakes::TemporaryFolder folder_;
  platform::fakes::CallJournal journal_;
  platform::fakes::RecordingLogChannel log_;
  platform::fakes::FakeAppPackage fakePackage_{folder_.path()};
  platform::fakes::JournalingAppPackage package_{fakePackage_, journal_};
  platform::fakes::RecordingHostedClients clients_{&journal_};
  platform::SerialQueue queue_{"test.store"};
  platform::ModuleRegistry modules_;
};

}  // namespace strivora::shell
