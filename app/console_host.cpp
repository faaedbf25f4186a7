/*
 * Writes the log and a status line that overwrites itself. AppendLog clears the status before each
 * line and keeps the first write error, which PumpEvents later throws. SetStatus and FinishStatus
 * share status_width_, the length of the text now showing.
 */
#include "app/console_host.h"

#include <cerrno>
#include <cstring>

namespace veltrane {

ConsoleHost::ConsoleHost(std::string source, std::string ext_list, std::string tag, std::FILE* log,
                         std::FILE* status, bool status_is_terminal)
    : source_(std::move(source)),
      ext_list_(std::move(ext_list)),
      tag_(std::move(tag)),
      log_(log),
      status_(status),
      status_is_terminal_(status_is_terminal) {}

ConsoleHost::~ConsoleHost() { FinishStatus(); }

void ConsoleHost::AppendLog(const std::string& text) {
  FinishStatus();
  // After a failed write nothing more is written: the log would have a gap.
  if (!output_error_.empty()) return;
  // Keeps an older error code out of the message; EIO stands in when none is set.
  errno = 0;
  // Flushing each line makes a full disk show at once.
  const bool written = std::fwrite(text.data(), 1, text.size(), log_) == text.size() &&
                       std::fputc('\n', log_) != EOF && std::fflush(log_) == 0;
  if (!written) {
    const int code = errno != 0 ? errno : EIO;
    output_error_ = std::string("cannot write the log to standard output: ") + std::strerror(code);
  }
}

void ConsoleHost::SetStatus(const std::string& text) {
  if (!status_is_terminal_) return;
  // Blank out what a longer previous status left behind.
  std::string line(1, '\r');
  line += text;
  if (text.size() < status_width_) {
    // "Done" after "Reading" gets three blanks, then is written again so the cursor ends behind
    // it.
    line.append(status_width_ - text.size(), ' ');
    line += '\r';
    line += text;
  }
  status_width_ = text.size();
  std::fwrite(line.data(), 1, line.size(), status_);
  std::fflush(status_);
}

void ConsoleHost::FinishStatus() {
  if (!status_is_terminal_ || status_width_ == 0) return;
  std::string blank(status_width_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  std::fwrite(blank.data(), 1, blank.size(), status_);
  std::fflush(status_);
  status_width_ = 0;
}

}  // namespace veltrane
