#pragma once
// One run of the collector over the fake platform's C:\w\src, for tests
// that build a tree and look at what the run did to it.

#include <string>

#include "engine/collector.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/recording_host.h"

namespace veltrane::testing {

struct FakeRun {
  FakeRun() : collector(platform, host) {}

  void Run() {
    host.source = "C:\\w\\src";
    collector.Button2Click();
  }

  FakePlatform platform;
  RecordingHost host;
  Collector collector;
};

}  // namespace veltrane::testing
