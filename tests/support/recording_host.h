/*
 * Stands in for the window in tests: public fields supply the texts a run asks for and store its
 * output for later checks.
 */
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/port.h"

namespace veltrane::testing {

// A host that records what the run does to the window.
class RecordingHost : public RunHost {
 public:
  std::string source = "<...Source...>";
  std::string ext_list = ".c;.h;.bat;.xml;.txt;.asl;.inf;.dsc;.fdf;.bat;.asm;.uni;.vfi;.vfr";
  std::string tag = "Tag_SC";
  std::vector<std::string> log;
  std::vector<std::string> statuses;
  std::vector<bool> go_changes;
  bool go_enabled = true;
  int pumps = 0;
  // Called after pumps is incremented, so it sees 1 the first time; may be empty.
  std::function<void()> on_pump;

  void AppendLog(const std::string& text) override { log.push_back(text); }
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
  void PumpEvents() override {
    ++pumps;
    if (on_pump) on_pump();
  }
  std::string SourceText() override { return source; }
  std::string ExtListText() override { return ext_list; }
  std::string TagBoxText() override { return tag; }
  // Replaces the input itself, so a later SourceText returns the new text.
  void SetSourceText(const std::string& text) override { source = text; }
  void SetGoEnabled(bool enabled) override {
    // go_enabled holds the latest state; go_changes keeps repeats too, in call order.
    go_enabled = enabled;
    go_changes.push_back(enabled);
  }
};

}  // namespace veltrane::testing
