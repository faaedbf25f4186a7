/*
 * Opens a file, searches it for a tag and answers with an outcome, an error code and the file's
 * facts. Examine drives the work: Open takes a prepared file or opens one anew and starts search_
 * on it, and Search then goes on over that same file. Both steps share search_, so one examiner
 * handles one file at a time.
 */
#include "engine/file_examiner.h"

namespace veltrane {

namespace {

Examination Answered(Examination::Outcome outcome, std::uint32_t code, const FileFacts& facts) {
  Examination result;
  result.outcome = outcome;
  result.code = code;
  result.facts = facts;
  return result;
}

}  // namespace

std::unique_ptr<InputFile> FileExaminer::Open(const std::string& path, Examination& failure) {
  auto fail = [&](Examination::Outcome outcome, std::uint32_t code) {
    failure = Answered(outcome, code, {});
    return nullptr;
  };
  // Denying writers first: a file being written by another program is
  // refused, as loading ANSI text always has been.
  std::unique_ptr<InputFile> file;
  // A taken entry stays behind as a null pointer until Unprepare, so it is skipped here, and a
  // path prepared twice serves two opens.
  for (auto& [prepared_path, prepared] : prepared_) {
    if (prepared && prepared_path == path) {
      file = std::move(prepared);
      break;
    }
  }
  if (!file) file = platform_.OpenRead(path, ShareMode::kRead);
  if (!file) {
    // Kept before the second open can replace it: a file that proves not to be UTF-16 is answered
    // with this first sharing violation.
    const std::uint32_t code = platform_.LastError();
    if (code != kErrorSharingViolation) return fail(Examination::Outcome::kOpenFailed, code);
    // A UTF-16 file has always been read through an open that lets writers
    // go on; only for one is the writer's hold no failure.
    file = platform_.OpenRead(path, ShareMode::kReadWrite);
    if (!file) return fail(Examination::Outcome::kOpenFailed, platform_.LastError());
    if (!search_.Start(*file))
      return fail(Examination::Outcome::kReadFailed, platform_.LastError());
    if (!search_.Utf16()) return fail(Examination::Outcome::kOpenFailed, code);
    return file;
  }
  if (!search_.Start(*file)) return fail(Examination::Outcome::kReadFailed, platform_.LastError());
  return file;
}

void FileExaminer::Prepare(const std::string& path) {
  auto file = platform_.OpenRead(path, ShareMode::kRead);
  if (!file) return;
  file->WillRead(search_.Chunk());
  prepared_.emplace_back(path, std::move(file));
}

Examination FileExaminer::Examine(const std::string& path, std::string_view tag,
                                  const std::atomic<bool>* cancel, const GiveWay& give_way) {
  Examination result;
  auto file = Open(path, result);
  if (!file) return result;
  FileFacts facts;
  file->Facts(facts);
  switch (search_.Search(*file, tag, cancel, give_way)) {
    case SearchResult::kFound: {
      Examination found = Answered(Examination::Outcome::kFound, 0, facts);
      // Only a find hands the file on; on the other paths it closes as Examine returns.
      found.file = std::move(file);
      found.opened = facts;
      return found;
    }
    case SearchResult::kNotFound:
      return Answered(Examination::Outcome::kNotFound, 0, facts);
    case SearchResult::kReadError:
      break;
  }
  // The code is read while the file is still open, since locals are destroyed after the result is
  // built.
  return Answered(Examination::Outcome::kReadFailed, platform_.LastError(), facts);
}

}  // namespace veltrane
