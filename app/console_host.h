#pragma once
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "engine/port.h"

namespace veltrane {

// Standard output could not take a log line (a full disk, a closed pipe):
// the run ends at its next step, as a file error ends it.
class OutputFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Stands in for the window: the boxes are the command line's values, the
// log goes to `log` line by line, and the status to `status` as one line
// that overwrites itself (only when that stream is a terminal).
class ConsoleHost : public RunHost {
 public:
  ConsoleHost(std::string source, std::string ext_list, std::string tag, std::FILE* log,
              std::FILE* status, bool status_is_terminal);
  ~ConsoleHost() override;

  void AppendLog(const std::string& text) override;
  void SetStatus(const std::string& text) override;
  // Throws RunStopped once `stop_requested` says so, and OutputFailed once
  // a log line could not be written.
  void PumpEvents() override {
    if (stop_requested_ && stop_requested_()) throw RunStopped();
    if (!output_error_.empty()) throw OutputFailed(output_error_);
  }
  // Why a log line could not be written; empty while every one was.
  const std::string& OutputError() const { return output_error_; }
  void SetStopRequest(std::function<bool()> stop_requested) {
    stop_requested_ = std::move(stop_requested);
  }
  std::string SourceText() override { return source_; }
  std::string ExtListText() override { return ext_list_; }
  std::string TagBoxText() override { return tag_; }
  void SetSourceText(const std::string& text) override { source_ = text; }
  void SetGoEnabled(bool) override {}

  // Ends a status line still on the terminal, so later output starts clean.
  void FinishStatus();

 private:
  std::string source_;
  std::string ext_list_;
  std::string tag_;
  std::FILE* log_;
  std::FILE* status_;
  bool status_is_terminal_;
  std::size_t status_width_ = 0;
  std::function<bool()> stop_requested_;
  std::string output_error_;
};

}  // namespace veltrane
