#pragma once
// The run's report as a file: JSON Lines or CSV, in UTF-8, written under a
// temporary name and published complete.

#include <optional>
#include <string>
#include <vector>

#include "engine/give_way.h"
#include "engine/run_report.h"

namespace veltrane {

enum class ReportFormat { kJsonLines, kCsv };

// By the file's extension: ".jsonl" or ".csv", in any letter case.
std::optional<ReportFormat> ReportFormatFor(const std::string& path);

// One record as a line of `format`, without the line break. Paths and
// reasons as the program shows them, converted to UTF-8; absent fields are
// JSON null or an empty CSV field.
std::string FormatRecord(ReportFormat format, const ReportRecord& record);

// Writes every record to `path`; false with the reason in `error`.
// `give_way` is called while it is written; when it throws, nothing is
// published and the exception passes on.
bool WriteReport(const std::string& path, ReportFormat format,
                 const std::vector<ReportRecord>& records, Platform& platform,
                 const GiveWay& give_way, std::string& error);

}  // namespace veltrane
