/*
 * Turns the run's records into JSON Lines or CSV and writes them as one file. WriteReport builds
 * the whole content in memory through FormatRecord before WriteFileComplete gets it. Text fields
 * pass through ShownToUtf8 in both formats.
 */
#include "app/report_file.h"

#include <nlohmann/json.hpp>

#include "engine/system_text.h"
#include "platform/files.h"

namespace veltrane {

namespace {

// Only the text is folded to lower case, so the suffix must be given in lower case.
bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c = text[text.size() - suffix.size() + i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != suffix[i]) return false;
  }
  return true;
}

nlohmann::ordered_json Field(const std::string& shown) {
  if (shown.empty()) return nullptr;
  return ShownToUtf8(shown);
}

std::string CsvField(const std::string& shown) {
  const std::string text = ShownToUtf8(shown);
  // A line break inside a field also needs quotes, or it would end the record.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    // A quote is doubled: a"b becomes "a""b".
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

}  // namespace

std::optional<ReportFormat> ReportFormatFor(const std::string& path) {
  if (EndsWithNoCase(path, ".jsonl")) return ReportFormat::kJsonLines;
  if (EndsWithNoCase(path, ".csv")) return ReportFormat::kCsv;
  return std::nullopt;
}

std::string FormatRecord(ReportFormat format, const ReportRecord& record) {
  if (format == ReportFormat::kCsv) {
    // The outcome is written unquoted, so it must hold no comma, quote or line break.
    return CsvField(record.source) + "," + CsvField(record.mirror) + "," + record.outcome + "," +
           CsvField(record.reason);
  }
  // The ordered type keeps the keys as inserted.
  nlohmann::ordered_json line;
  line["source"] = Field(record.source);
  line["mirror"] = Field(record.mirror);
  line["outcome"] = record.outcome;
  line["reason"] = Field(record.reason);
  // Indent -1 keeps the record on one line; invalid UTF-8 is replaced instead of making dump
  // throw.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool WriteReport(const std::string& path, ReportFormat format,
                 const std::vector<ReportRecord>& records, Platform& platform,
                 const GiveWay& give_way, std::string& error) {
  const char* const end = format == ReportFormat::kCsv ? "\r\n" : "\n";
  std::string content;
  if (format == ReportFormat::kCsv) content += std::string("source,mirror,outcome,reason") + end;
  for (const ReportRecord& record : records) content += FormatRecord(format, record) + end;
  std::uint32_t code = 0;
  if (!WriteFileComplete(path, content, code, give_way)) {
    error = SysText(platform, code);
    return false;
  }
  return true;
}

}  // namespace veltrane
