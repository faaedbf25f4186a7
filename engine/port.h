#pragma once
#include <exception>
#include <string>

namespace veltrane {

// How the engine reaches the window while it works. Implemented by the main
// window and by the console host.
class MainWindowPort {
 public:
  virtual ~MainWindowPort() = default;
  // Adds `text` as a new last line of the log.
  virtual void AppendLog(const std::string& text) = 0;
  // Makes `text` the status bar's text.
  virtual void SetStatus(const std::string& text) = 0;
  // Handles the window events that are waiting, then returns. May run any
  // handler of the window, so callers must not rely on the boxes' texts.
  // May throw RunStopped.
  virtual void PumpEvents() = 0;
};

// Thrown by a host's PumpEvents when the user asks the run to stop: the run
// ends where it stands, a copy being written is removed, and Go! is
// enabled again.
class RunStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// What a collection run needs of its host beyond the port: the three edit
// boxes (source, extension list, marker) and the Go! button.
class RunHost : public MainWindowPort {
 public:
  virtual std::string SourceText() = 0;
  virtual std::string ExtListText() = 0;
  virtual std::string TagBoxText() = 0;
  virtual void SetSourceText(const std::string& text) = 0;
  virtual void SetGoEnabled(bool enabled) = 0;
};

}  // namespace veltrane
