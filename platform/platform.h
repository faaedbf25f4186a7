#pragma once
// The one seam between the engine and the operating system. Everything the
// collection run takes from the system goes through here, so the engine can
// run unchanged on Win32, on POSIX and on the in-memory fake used by tests.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace veltrane {

// What GetFileAttributesA gives for a path it cannot read. The walk treats
// such an entry as a directory, exactly as the all-bits-set value implies.
inline constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFFu;
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
inline constexpr std::uint32_t kAttrNormal = 0x80;

// Windows error codes the engine and the tests talk about. The POSIX layer
// reports errno values instead; only the fake and Win32 use these.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorInvalidName = 123;
inline constexpr std::uint32_t kErrorNoUnicodeTranslation = 1113;
// Set by OpenRead for something that is not a disk file (a device, a pipe,
// a socket). Bit 29 marks a code of the program's own on Windows, so it
// clashes with no system code there nor with any errno value.
inline constexpr std::uint32_t kErrorNotRegularFile = 0x20000001u;
// Set by RemoveTemporary: a live copy holds the temporary, or the entry is
// not provably one of the program's own.
inline constexpr std::uint32_t kErrorTemporaryInUse = 0x20000002u;
inline constexpr std::uint32_t kErrorNotOwnTemporary = 0x20000003u;
// Set by CopyNoOverwrite when the source has become a directory since it
// was listed.
inline constexpr std::uint32_t kErrorSourceIsDirectory = 0x20000004u;
// Set by CopyNoOverwrite when the source is no longer what was examined:
// another file stands at its name, or its size, times or identity changed
// before the copy was complete. Nothing is published then.
inline constexpr std::uint32_t kErrorSourceChanged = 0x20000005u;

// How paths are spelled on a platform.
struct PathStyle {
  char separator = '\\';
  bool drive_colon = true;       // "C:" ends a path element
  bool case_insensitive = true;  // names compare without regard to case
};

// How the other openers of a file are treated while we hold it.
enum class ShareMode {
  kReadWrite,  // others may read and write (the first, probing open)
  kRead,       // others may read but not write (the text load's open)
};

// What a listing tells of an entry without asking again by path.
enum class EntryKind : std::uint8_t {
  kUnknown,    // the listing does not say: ask by path
  kFile,       // a plain (disk) file
  kDirectory,  // a directory that is no link
  kLink,       // a symbolic link or reparse point: ask by path where it leads
  kOther,      // a pipe, socket or device node
};

// What the system says of a file without opening it: enough to tell, on
// a later run, whether it may have changed since.
struct FileFacts {
  bool known = false;
  std::uint64_t size = 0;
  // Nanoseconds since the system's own epoch (1601 on Windows, 1970 on
  // POSIX), as ClockNow counts them.
  std::int64_t write_time = 0;
  std::int64_t change_time = 0;  // the metadata's last change; 0 where none is kept
  std::uint64_t volume = 0;      // with `index`, the file's identity; 0 where none
  std::uint64_t index_high = 0;
  std::uint64_t index_low = 0;
  friend bool operator==(const FileFacts&, const FileFacts&) = default;
};

struct DirEntry {
  // The name as the program shows it and joins it into paths.
  std::string name;
  EntryKind kind = EntryKind::kUnknown;
  // The listing's attributes where it gives them (Windows), otherwise
  // kInvalidAttributes.
  std::uint32_t attributes = kInvalidAttributes;
  // Non-zero when `name` does not lead back to this entry (the system's
  // name did not survive conversion to the narrow code page): the code to
  // report. Such a name must never be joined into a path.
  std::uint32_t name_error = 0;
  // The facts of a plain file where the listing gives them (Windows);
  // unknown otherwise, and for a link, whose own facts say nothing of
  // what it leads to.
  FileFacts facts;
};

// Identifies a directory whatever path leads to it: device and inode on
// POSIX, volume serial number and file index on Windows.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index_high = 0;
  std::uint64_t index_low = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// A directory listing in the order the file system gives its entries,
// "." and ".." included where the system reports them.
class DirListing {
 public:
  virtual ~DirListing() = default;
  // Gives the next entry; false once the listing is exhausted or failed.
  virtual bool Next(DirEntry& entry) = 0;
  // After Next gave false: 0 when the listing was exhausted, otherwise the
  // code of the failure that cut it short.
  virtual std::uint32_t Error() const = 0;
  // The facts of the plain file `name` in the listed directory, asked of
  // the directory this listing has open rather than by a full path: a
  // lookup of one name, not of every directory on the way. False where the
  // listing cannot tell, or `name` is no plain file now.
  virtual bool EntryFacts(const std::string& name, FileFacts& facts) {
    (void)name;
    facts = FileFacts{};
    return false;
  }
  // The identity of the directory listed, asked of the listing's own open
  // directory: what was listed, with no path looked up again. False where
  // the listing cannot tell; the platform's Identity then asks by path.
  virtual bool Identity(FileId& id) {
    (void)id;
    return false;
  }
};

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `size` bytes; `got` is 0 at the end of the file. False on a
  // read error, with the code in Platform::LastError. Only disk files are
  // opened, and they give fewer bytes than asked only at their end, so a
  // short read ends the file without another call.
  virtual bool Read(char* buffer, std::size_t size, std::size_t& got) = 0;
  // The file's size where the system knows it; only a hint for buffer sizing.
  virtual std::uint64_t SizeHint() = 0;
  // What the system says of the open file now, asked of the handle, not of
  // its name; false where it cannot tell.
  virtual bool FactsNow(FileFacts& facts) {
    facts = FileFacts{};
    return false;
  }
  // What the system said of the file as it was opened, before anything was
  // read; false where the open does not tell.
  virtual bool Facts(FileFacts& facts) {
    facts = FileFacts{};
    return false;
  }
  // Tells the system that the first `size` bytes will be read soon, so that
  // it may fetch them while the caller opens other files; the read itself
  // still waits where they have not arrived. Does nothing where the system
  // takes no such word.
  virtual void WillRead(std::size_t size) { (void)size; }
};

// What a copy knows of its source from the file's examination.
struct CopySource {
  InputFile* file = nullptr;  // the examination's open file, or null
  FileFacts examined;         // the file's facts when it was examined, where known
};

// Whether `now` may be the file `then` described: every fact both know
// agrees (a time or identity of 0 is one the system does not keep).
inline bool SameFacts(const FileFacts& then, const FileFacts& now) {
  if (!then.known || !now.known) return true;
  const auto same = [](std::uint64_t a, std::uint64_t b) { return a == 0 || b == 0 || a == b; };
  return then.size == now.size && then.write_time == now.write_time &&
         same(static_cast<std::uint64_t>(then.change_time),
              static_cast<std::uint64_t>(now.change_time)) &&
         same(then.volume, now.volume) &&
         (then.index_high == now.index_high || then.index_high == 0 || now.index_high == 0) &&
         same(then.index_low, now.index_low);
}

class Platform {
 public:
  virtual ~Platform() = default;

  virtual PathStyle Style() const = 0;
  // True when `byte` starts a double-byte character of the ANSI code page.
  virtual bool IsLeadByte(unsigned char byte) const = 0;

  // Lists the directory `dir` (ending in the separator). Null when the
  // listing cannot be opened.
  virtual std::unique_ptr<DirListing> List(const std::string& dir) = 0;
  // Attributes read by path; kInvalidAttributes on failure.
  virtual std::uint32_t Attributes(const std::string& path) = 0;
  // Creates `dir` and every missing directory above it; doubled separators
  // are tolerated. False when the directory does not exist afterwards, with
  // the code of the step that failed.
  virtual bool CreateDirectories(const std::string& dir) = 0;
  // As CreateDirectories, and `made` is the outermost directory on the way
  // to `dir` (ending in the separator) that this call made, so that nothing
  // an earlier run left can be below it; empty when it made none, or where
  // the system cannot tell.
  virtual bool MakeDirectories(const std::string& dir, std::string& made) {
    made.clear();
    return CreateDirectories(dir);
  }
  // As MakeDirectories, where `standing` (a directory above `dir`, ending
  // in the separator) is known to stand: only the directories below it are
  // made, outermost first, so that one whose parent stands costs a single
  // step and none is tried before the one above it. Where `standing` is
  // gone meanwhile, the whole way is made as MakeDirectories makes it.
  virtual bool MakeDirectoriesBelow(const std::string& standing, const std::string& dir,
                                    std::string& made) {
    (void)standing;
    return MakeDirectories(dir, made);
  }
  // What `path` is, following links; false (with the code) when it cannot
  // be told.
  virtual bool Identity(const std::string& path, FileId& id) = 0;
  // Copies `from` to `to`, failing with the system's "file exists" code
  // when anything stands at `to`, a dangling link included: never
  // overwrites, and reads nothing of `from` then. The copy is written under
  // a temporary name of the program's own beside `to`, held open until it
  // is published complete, so `to` never holds a partial file and no other
  // run can take the temporary meanwhile. `give_way` is called between the
  // chunks of a long copy; when it throws, the temporary is removed and the
  // exception passes on.
  //
  // `source.file`, where given, is the open file the examination read: the
  // copy reads it whole from its start, whatever name `from` leads to now;
  // otherwise `from` is opened here. Where `source.examined` is known, the
  // file opened must still have those facts, and in every case the file
  // must have the same facts after the copy as before it: else the copy
  // fails with kErrorSourceChanged and nothing is published.
  virtual bool CopyExamined(const std::string& from, const std::string& to,
                            const std::function<void()>& give_way, const CopySource& source) = 0;
  bool CopyNoOverwrite(const std::string& from, const std::string& to,
                       const std::function<void()>& give_way) {
    return CopyExamined(from, to, give_way, CopySource{});
  }
  // True when an entry stands at `path` itself, as CopyNoOverwrite asks
  // before it refuses: a link counts, wherever it leads.
  virtual bool EntryExists(const std::string& path) = 0;
  // The code CreateDirectories would fail with because something that is
  // no directory stands on the way to `dir`; 0 when nothing stands in the
  // way (whether it may be created is known only by trying).
  virtual std::uint32_t ProbeDirectories(const std::string& dir) = 0;
  // Removes `path` only when it is provably a temporary of the program's
  // own that an interrupted copy left: named in that form, a plain file
  // reached without a link, and held by no live copy. False otherwise, with
  // kErrorTemporaryInUse, kErrorNotOwnTemporary or the system's code.
  virtual bool RemoveTemporary(const std::string& path) = 0;
  // True when `code` says that a path leads to nothing (no such file, no
  // such directory on the way).
  virtual bool IsAbsent(std::uint32_t code) const = 0;
  // True when `code` is the one CopyNoOverwrite fails with because an
  // entry stands at its target: the copy was refused, nothing failed.
  virtual bool IsTaken(std::uint32_t code) const = 0;
  // True when `code` says that no descriptor (handle) was left for another
  // open: the same open may succeed once others are closed.
  virtual bool IsOutOfDescriptors(std::uint32_t code) const {
    (void)code;
    return false;
  }
  // Makes `path` a full path (current directory, "." and "..", separator
  // runs), naming the directory that the system's own calls reach with
  // `path`: on POSIX a ".." after a link climbs from the link's target.
  // False on failure, with the code in LastError.
  virtual bool FullPath(const std::string& path, std::string& full) = 0;

  // Opens a disk file for reading, without blocking on whatever the name
  // leads to; null on failure, with the code in LastError
  // (kErrorNotRegularFile when it is no disk file).
  virtual std::unique_ptr<InputFile> OpenRead(const std::string& path, ShareMode share) = 0;
  // How many files the process may hold open ahead of reading them, for
  // InputFile::WillRead to fetch their first bytes meanwhile, and still
  // have the open files it needs for everything else. 0 where WillRead
  // fetches nothing: then an early open gains nothing, and may keep other
  // programs from writing the file.
  virtual std::size_t FilesToHoldAhead() const { return 0; }
  // How many examined files the process may keep open until their copies
  // read them, beyond everything else it needs open: past that a copy
  // opens its file again. By default as many as may be held ahead.
  virtual std::size_t FilesToKeepOpen() const { return FilesToHoldAhead(); }

  // The error code of the last failed call on this thread.
  virtual std::uint32_t LastError() const = 0;
  // The system's raw message text for `code` (empty when it has none).
  virtual std::string ErrorText(std::uint32_t code) = 0;

  // UTF-16 code units to the narrow encoding (the ANSI code page on
  // Windows); characters it cannot hold become its default character and
  // zero characters stay in the result.
  virtual std::string FromUtf16(const char16_t* units, std::size_t count) = 0;

  virtual void SeedRandom(std::uint32_t seed) = 0;
  // A whole number drawn uniformly from 0 to 9.
  virtual int RandomDigit() = 0;

  // The facts of the file `path` leads to, links followed; false when they
  // cannot be told (then the file is examined as ever).
  virtual bool Facts(const std::string& path, FileFacts& facts) {
    (void)path;
    facts = FileFacts{};
    return false;
  }
  // The system's clock, in the units and from the epoch of FileFacts'
  // times.
  virtual std::int64_t ClockNow() { return 0; }
  // How many processors this process may run on, which a container, a
  // job object or an affinity mask may hold below the machine's; 0 where
  // the system does not tell.
  virtual int Processors() const { return 0; }
  // Writes `content` to `path` so that `path` is never seen half-written:
  // through a temporary of the program's own, published whole, replacing
  // what stands at `path` (a link itself, never what it leads to). False
  // with the code in LastError. `give_way` is called between the chunks
  // and before the file is published; when it throws, the temporary is
  // removed, nothing is published and the exception passes on.
  virtual bool WriteComplete(const std::string& path, const std::string& content,
                             const std::function<void()>& give_way) {
    (void)path;
    (void)content;
    (void)give_way;
    return false;
  }
};

// The real platform of the machine the program was built for.
Platform& SystemPlatform();

}  // namespace veltrane
