#pragma once
// Every fixed text the log can show, each as the user's guide shows it: a
// word in braces stands for what the run fills in (REASON is the system's
// own text). tests/package/check reads this file and finds each form in the
// guide's "The log", so no line ships unexplained. A text handed to the log
// elsewhere is looked for there too, but only by its fixed parts: here it
// is checked whole. One form to a definition.

#include <initializer_list>
#include <string>
#include <string_view>

namespace veltrane {

namespace log_form {

// A run.
inline constexpr std::string_view kSourceMissing = "\"{PATH}\" DOESNOT Exist";
inline constexpr std::string_view kSavedTo = "Found files have been saved to {MIRROR}";
inline constexpr std::string_view kDone = "...........Done";

// The copy of a tagged file.
inline constexpr std::string_view kCopyFailed = "Error in copy: {REASON}";
inline constexpr std::string_view kCopyFromTo = "{FROM}  to  {TO}";
// The source changed after it was examined, or while it was copied: the
// copy would be neither version, and nothing is published.
inline constexpr std::string_view kCopyChanged =
    "Not copied, it changed after it was examined: {FROM}  to  {TO}";
// The report's reason for that outcome.
inline constexpr std::string_view kChangedReason = "it changed after it was examined";
inline constexpr std::string_view kRemovedInterrupted = "Removed an interrupted copy: {PATH}";
// The same for what a killed run left as it wrote the index.
inline constexpr std::string_view kRemovedInterruptedWrite = "Removed an interrupted write: {PATH}";
// A dry run, in place of the copy.
inline constexpr std::string_view kWouldCopy = "Would copy: {FROM}  to  {TO}";
inline constexpr std::string_view kExistsAlready = "Exists already: {FROM}  to  {TO}";
inline constexpr std::string_view kWouldFail = "Would fail ({REASON}): {FROM}  to  {TO}";

// What the walk could not examine; the reason goes to the report as well.
inline constexpr std::string_view kPassedOver = "Passed over \"{PATH}\": {REASON}";
inline constexpr std::string_view kPassedOverNoReason = "Passed over \"{PATH}\"";
inline constexpr std::string_view kNotADiskFile = "not a disk file";
inline constexpr std::string_view kLeadsBackTo = "it leads back to \"{DIR}\"";
inline constexpr std::string_view kInsideMirror = "it lies inside the mirror \"{DIR}\"";

// The window's own.
inline constexpr std::string_view kChooseADirectory = "Please choose a directory";
inline constexpr std::string_view kNotARoot = "Please DONOT choose root dirctory!";
inline constexpr std::string_view kMarkerDoesNotFit =
    "The marker holds characters this system's code page cannot hold";
inline constexpr std::string_view kMarkerTooLong =
    "The marker is longer than the settings file can keep (2047 characters)";
inline constexpr std::string_view kMarkerHoldsBreak =
    "The marker holds a line break, which the settings file cannot keep";
inline constexpr std::string_view kExtListTooLong =
    "The extension list is longer than the settings file can keep (2047 characters)";
inline constexpr std::string_view kExtListHoldsBreak =
    "The extension list holds a line break, which the settings file cannot keep";
inline constexpr std::string_view kSourceIsMirror =
    "\"{PATH}\" is a mirror tree (\"labz\") or inside one: its files are copies";
inline constexpr std::string_view kRunStopped = "The run was stopped";

}  // namespace log_form

// `form` with its words in braces replaced by `values`, in order.
std::string LogLine(std::string_view form, std::initializer_list<std::string_view> values = {});

}  // namespace veltrane
