/*
 * Drives the platform layer's copies, opens, listings, directory creation, path resolution and
 * removal of temporaries against real files, links, FIFOs, sockets and mounts. A typical test lays
 * out a tree below the temporary root, makes the call through `p`, reads LastError on the same
 * thread right after a failure, and then looks at the directory for changes or leftovers. Alarms,
 * descriptor limits and mounts belong to more than one test's scope, so guards and TearDown undo
 * them before the next test runs.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "descriptor_limit.h"
#include "engine/work_ahead.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/temporary_name.h"
#include "temp_dir.h"

namespace veltrane {
namespace {

constexpr auto kExists = static_cast<std::uint32_t>(EEXIST);

// Ends the test program instead of letting a call that blocks hang it.
class HangGuard {
 public:
  // A process has a single alarm timer. A second guard inside the first would replace its ten
  // seconds and, on ending, cancel them altogether.
  HangGuard() {
    ::signal(SIGALRM, OnAlarm);
    ::alarm(10);
  }
  // Zero cancels the pending alarm. The handler stays installed, which does no harm with no alarm
  // due.
  ~HangGuard() { ::alarm(0); }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  static void OnAlarm(int) {
    // A signal handler may call few functions: write and _exit are among them, while stdio and
    // exit are not. The array's size includes the terminating zero, hence the 1 taken off.
    static const char kText[] = "a platform call blocked\n";
    (void)!::write(2, kText, sizeof kText - 1);
    ::_exit(1);
  }
};

class PosixPlatform : public testing::TempDirTest {
 protected:
  Platform& p = SystemPlatform();

  // The entries of `rel`, "." and ".." left out.
  std::vector<std::string> Names(const std::string& rel) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_ / rel)) {
      names.push_back(e.path().filename().string());
    }
    // A directory iterator gives names in no fixed order, so they are sorted to compare with a
    // list written out in sorted order.
    std::sort(names.begin(), names.end());
    return names;
  }

  struct stat Stat(const std::string& rel) const {
    struct stat st {};
    EXPECT_EQ(::lstat(Path(rel).c_str(), &st), 0) << rel;
    return st;
  }

  // Sets access and modification time alike, on a link itself rather than its target. A failed
  // ASSERT here leaves the helper, not the calling test.
  void SetTimes(const std::string& rel, std::time_t sec, long nsec) const {
    const timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path(rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  // Binding is what creates the entry in the file system, and closing the descriptor does not
  // remove it. The socket file therefore stays for the test to use.
  void MakeSocket(const std::string& rel) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(Path(rel).size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, Path(rel).c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
};

TEST_F(PosixPlatform, RefusedCopyTouchesNeitherTargetNorSourceNorLeftovers) {
  // Each source would fail at once if it were read; each target must stay
  // exactly as it was, a dangling link included.
  std::filesystem::create_directories(Path("src"));
  // Opening a FIFO for reading blocks while it has no writer, so a copy that opened the source
  // first could hang here.
  ASSERT_EQ(::mkfifo(Path("src/fifo.c").c_str(), 0600), 0);
  // Reading this file from offset 0 fails with EIO, as nothing is mapped there.
  std::filesystem::create_symlink("/proc/self/mem", Path("src/eio.c"));
  Write("out/file.c", "old");
  // A fixed time far in the past makes a later write to the target show up as a changed
  // modification time.
  SetTimes("out/file.c", 1000000000, 0);
  std::filesystem::create_symlink(Path("nowhere"), Path("out/dangling.c"));
  std::filesystem::create_directories(Path("out/dir.c"));
  Write("out/~vtn-x.partial", "left by a killed run");

  HangGuard guard;
  // Nine pairs are tried, and the missing source counts too: EEXIST must win over ENOENT, so the
  // target's state decides before the source's does.
  for (const std::string from : {"src/fifo.c", "src/eio.c", "src/missing.c"}) {
    for (const std::string to : {"out/file.c", "out/dangling.c", "out/dir.c"}) {
      EXPECT_FALSE(p.CopyNoOverwrite(Path(from), Path(to), {})) << from << " " << to;
      EXPECT_EQ(p.LastError(), kExists) << from << " " << to;
    }
  }
  EXPECT_EQ(p.ErrorText(EEXIST), std::strerror(EEXIST));
  EXPECT_EQ(Read("out/file.c"), "old");
  EXPECT_EQ(Stat("out/file.c").st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(std::filesystem::read_symlink(Path("out/dangling.c")), Path("nowhere"));
  EXPECT_EQ(Names("out"),
            (std::vector<std::string>{"dangling.c", "dir.c", "file.c", "~vtn-x.partial"}));
}

TEST_F(PosixPlatform, PublishedCopyKeepsBytesModeAndTimesAndLeavesNoTemporary) {
  // The pattern repeats after 251 bytes, a length that does not divide the usual block sizes.
  // Losing 4096 bytes, for instance, would shift what follows by 4096 - 16 * 251 = 80 places and
  // show in the comparison.
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  std::string version;
  {
    std::ifstream in("/proc/version");
    version.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_FALSE(version.empty());
  // The modes include 0400, which the copy must carry although its bytes have to be written first,
  // and 0755 on an empty file.
  struct Case {
    std::string from;  // relative, or absolute for a file of the system
    std::string bytes;
    mode_t mode;
  } const cases[] = {
      {"a.c", "Tag_SC", 0640},
      {"empty.c", "", 0755},
      {"big.c", big, 0400},
      // procfs files claim to be empty; older kernels' in-kernel copy then
      // copies nothing, though read() gives the text.
      {"/proc/version", version, 0444},
  };
  for (const auto& c : cases) {
    const bool system_file = c.from[0] == '/';
    const std::string from = system_file ? c.from : Path(c.from);
    if (!system_file) {
      Write(c.from, c.bytes);
      // Mode and times follow the write, because writing would move the modification time and a
      // file at 0400 could not be opened for writing by an ordinary user.
      ASSERT_EQ(::chmod(from.c_str(), c.mode), 0);
      SetTimes(c.from, 1000000000, 123456789);
    }
    struct stat source {};
    // The expected times are taken from the source itself, since the test sets none on the file in
    // /proc.
    ASSERT_EQ(::stat(from.c_str(), &source), 0);
    const std::string to = "out/" + std::filesystem::path(c.from).filename().string();
    std::filesystem::create_directories(Path("out"));
    ASSERT_TRUE(p.CopyNoOverwrite(from, Path(to), {})) << c.from << ": " << p.LastError();
    EXPECT_EQ(Read(to), c.bytes) << c.from;
    const struct stat copy = Stat(to);
    // The mask keeps the permission, set-id and sticky bits and drops the file type.
    EXPECT_EQ(copy.st_mode & 07777, c.mode) << c.from;
    EXPECT_EQ(copy.st_mtim.tv_sec, source.st_mtim.tv_sec) << c.from;
    EXPECT_EQ(copy.st_mtim.tv_nsec, source.st_mtim.tv_nsec) << c.from;
    // The target must be the sole entry: a temporary left beside it would appear as a second name.
    // Removing the directory afterwards gives the next case an empty one.
    EXPECT_EQ(Names("out"), std::vector<std::string>{std::filesystem::path(to).filename()});
    std::filesystem::remove_all(Path("out"));
  }

  // The copy does not make the target's directory; a missing one is the caller's to create and
  // comes back as ENOENT.
  Write("a.c", "x");
  EXPECT_FALSE(p.CopyNoOverwrite(Path("a.c"), Path("missing/c.c"), {}));
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOENT));
}

// Seven entries are tried, and one goes at first: the plain file with an own name that nobody
// holds. A lock, a link, a directory, a foreign name, changed letter case or a linked folder on
// the way each prevents removal.
TEST_F(PosixPlatform, OnlyTheProgramsOwnUnheldTemporariesAreRemoved) {
  const std::string own = TemporaryName(1);
  const std::string live = TemporaryName(2);
  const std::string linked = TemporaryName(3);
  const std::string dir = TemporaryName(4);
  const std::string beyond = TemporaryName(5);
  Write("outside/precious.txt", "precious");
  // A folder on the way that is a link: what it leads to is not the mirror's.
  Write("outside/" + beyond, "precious");
  Write("out/" + own, "killed");
  std::filesystem::create_directory_symlink(Path("outside"), Path("out/via"));
  Write("out/" + live, "being written");
  std::filesystem::create_symlink(Path("outside/precious.txt"), Path("out/" + linked));
  std::filesystem::create_directories(Path("out/" + dir));
  Write("out/~vtn-abc.partial", "the user's");
  // The same name in another letter case is a look-alike, not the program's.
  std::string upper = TemporaryName(0xabcdef);
  Write("out/" + upper, "killed");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The same number gives the same name again, so this finds the file written just above.
  std::filesystem::rename(Path("out/" + TemporaryName(0xabcdef)), Path("out/" + upper));
  // A run still writing holds its temporary locked.
  const int held = ::open(Path("out/" + live).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A flock lock belongs to the open file, not to the process. A second open within this same
  // process therefore meets it as another program's would.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  struct Case {
    std::string name;
    bool removed;
    std::uint32_t code;
  } const cases[] = {
      {own, true, 0},
      {live, false, kErrorTemporaryInUse},
      {linked, false, kErrorNotOwnTemporary},
      {dir, false, kErrorNotOwnTemporary},
      {"~vtn-abc.partial", false, kErrorNotOwnTemporary},
      {upper, false, kErrorNotOwnTemporary},
      {"via/" + beyond, false, kErrorNotOwnTemporary},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.RemoveTemporary(Path("out/" + c.name)), c.removed) << c.name;
    // The code counts just for refusals; the 0 given for the removed file is not compared.
    if (!c.removed) {
      EXPECT_EQ(p.LastError(), c.code) << c.name;
    }
  }
  ::close(held);
  EXPECT_EQ(Read("outside/precious.txt"), "precious");
  EXPECT_EQ(Read("outside/" + beyond), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(Path("out/" + linked)));
  EXPECT_EQ(Read("out/~vtn-abc.partial"), "the user's");
  EXPECT_FALSE(std::filesystem::exists(Path("out/" + own)));
  // Closing `held` released the lock, so the very file refused in the loop can now go. That shows
  // the refusal came from the lock and not from the name.
  EXPECT_TRUE(p.RemoveTemporary(Path("out/" + live))) << "no longer held";
}

// The probes change nothing and predict the real calls: 0 from ProbeDirectories means that the
// path could be made, otherwise it is the error to expect. EntryExists counts a dangling link as
// present, because a copy would be refused there.
TEST_F(PosixPlatform, ProbesAnswerAsTheCopyAndTheDirectoriesWould) {
  Write("out/file.c", "");
  std::filesystem::create_symlink(Path("nowhere"), Path("out/dangling.c"));
  std::filesystem::create_symlink(Path("out"), Path("dirlink"));
  EXPECT_TRUE(p.EntryExists(Path("out/file.c")));
  EXPECT_TRUE(p.EntryExists(Path("out/dangling.c")));
  EXPECT_FALSE(p.EntryExists(Path("out/free.c")));
  EXPECT_EQ(p.ProbeDirectories(Path("out/new/deeper/")), 0u);
  EXPECT_EQ(p.ProbeDirectories(Path("dirlink/new/")), 0u);
  EXPECT_EQ(p.ProbeDirectories(Path("out/file.c/sub/")), static_cast<std::uint32_t>(ENOTDIR));
  EXPECT_EQ(p.ProbeDirectories(Path("out/file.c/")), static_cast<std::uint32_t>(ENOTDIR));
  // For a dangling link some error is required, but which one is left open.
  EXPECT_NE(p.ProbeDirectories(Path("out/dangling.c/")), 0u);
  // What the probes say, the real calls do.
  EXPECT_FALSE(p.CreateDirectories(Path("out/file.c/sub/")));
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOTDIR));
  EXPECT_FALSE(p.CopyNoOverwrite(Path("out/file.c"), Path("out/dangling.c"), {}));
  EXPECT_EQ(p.LastError(), kExists);
}

// The callback is how a caller stops a copy: what it throws must come out of CopyNoOverwrite with
// its type intact, after the temporary has been removed.
TEST_F(PosixPlatform, ACopyThatIsToldToStopLeavesNothing) {
  Write("big.c", std::string(std::size_t{20} << 20, 'x'));
  std::filesystem::create_directories(Path("out"));
  struct Stop {};
  int calls = 0;
  EXPECT_THROW(p.CopyNoOverwrite(Path("big.c"), Path("out/big.c"),
                                 [&] {
                                   // The first call returns normally, so the 20 MiB copy has been
                                   // let go on once before it is stopped.
                                   if (++calls == 1) throw Stop{};
                                 }),
               Stop);
  EXPECT_TRUE(Names("out").empty());
}

// Told to stop while it writes or just before it publishes: what stood
// at the name stays, and no temporary is left beside it.
TEST_F(PosixPlatform, AWriteThatIsToldToStopPublishesNothingAndLeavesNothing) {
  const std::string content(std::size_t{3} << 20, 'i');
  // Stopping at 4 also requires that 3 MiB cause at least four calls. With fewer nothing would be
  // thrown, and EXPECT_THROW would fail.
  for (const int stop_at : {1, 2, 4}) {
    Write("out/index", "the one before");
    struct Stop {};
    int calls = 0;
    std::uint32_t code = 0;
    EXPECT_THROW(WriteFileComplete(Path("out/index"), content, code,
                                   [&] {
                                     if (++calls == stop_at) throw Stop{};
                                   }),
                 Stop)
        << stop_at;
    EXPECT_EQ(Names("out"), std::vector<std::string>{"index"}) << stop_at;
    EXPECT_EQ(Read("out/index"), "the one before") << stop_at;
  }
}

TEST_F(PosixPlatform, WhatIsNoDiskFileIsRefusedAtOnceWithoutBlocking) {
  ASSERT_EQ(::mkfifo(Path("fifo.c").c_str(), 0600), 0);
  MakeSocket("socket.c");
  std::filesystem::create_symlink("/dev/null", Path("device.c"));
  std::filesystem::create_directories(Path("out"));
  // Opening a FIFO that has no writer could wait for ever, so the guard covers the calls below.
  HangGuard guard;
  for (const std::string name : {"fifo.c", "socket.c", "device.c"}) {
    // Attributes still answers for these entries, as something that exists and is no directory.
    // The refusal comes from opening or copying them.
    const std::uint32_t attributes = p.Attributes(Path(name));
    EXPECT_NE(attributes, kInvalidAttributes) << name;
    EXPECT_EQ(attributes & kAttrDirectory, 0u) << name;
    for (const ShareMode share : {ShareMode::kReadWrite, ShareMode::kRead}) {
      EXPECT_EQ(p.OpenRead(Path(name), share), nullptr) << name;
      EXPECT_EQ(p.LastError(), kErrorNotRegularFile) << name;
    }
    // The target name is free, so the code must come from the source's kind and not from EEXIST.
    EXPECT_FALSE(p.CopyNoOverwrite(Path(name), Path("out/" + name), {})) << name;
    EXPECT_EQ(p.LastError(), kErrorNotRegularFile) << name;
  }
  EXPECT_TRUE(Names("out").empty());

  Write("a.c", "Tag_SC");
  auto file = p.OpenRead(Path("a.c"), ShareMode::kRead);
  ASSERT_NE(file, nullptr);
  char buffer[16];
  std::size_t got = 0;
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, got));
  EXPECT_EQ(std::string(buffer, got), "Tag_SC");
  EXPECT_EQ(p.Attributes(Path("nothing")), kInvalidAttributes);
  // A directory is an ordinary failure: the caller asks what it is.
  EXPECT_EQ(p.OpenRead(Path("out"), ShareMode::kRead), nullptr);
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(EISDIR));
}

TEST_F(PosixPlatform, ListingTellsEachEntrysKind) {
  Write("d/file", "");
  std::filesystem::create_directories(Path("d/dir"));
  std::filesystem::create_symlink("dir", Path("d/link"));
  ASSERT_EQ(::mkfifo(Path("d/fifo").c_str(), 0600), 0);
  auto listing = p.List(Path("d") + "/");
  ASSERT_NE(listing, nullptr);
  std::map<std::string, EntryKind> kinds;
  for (DirEntry entry; listing->Next(entry);) {
    // The listing leaves the attributes unset and tells just the kind, so code that needs
    // attributes must ask for them by path.
    EXPECT_EQ(entry.attributes, kInvalidAttributes) << entry.name;
    EXPECT_EQ(entry.name_error, 0u) << entry.name;
    // A map makes the comparison independent of the listing's order. It would also hide an entry
    // given twice, which the test with many entries checks.
    kinds[entry.name] = entry.kind;
  }
  EXPECT_EQ(listing->Error(), 0u);
  // tmpfs and ext4 tell every kind; a file system that does not says kUnknown.
  const std::map<std::string, EntryKind> expected = {
      {".", EntryKind::kDirectory}, {"..", EntryKind::kDirectory}, {"dir", EntryKind::kDirectory},
      {"file", EntryKind::kFile},   {"link", EntryKind::kLink},    {"fifo", EntryKind::kOther},
  };
  EXPECT_EQ(kinds, expected);
  EXPECT_EQ(p.List(Path("nope") + "/"), nullptr);
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOENT));
}

// Facts asked of the open listing are those asked by path, for a plain
// file only: a link is not followed, and an entry that became something
// else since it was listed gives none.
TEST_F(PosixPlatform, ListingGivesTheFactsOfItsPlainFilesAsAskedByPath) {
  Write("d/file", "some bytes");
  Write("d/target", "");
  std::filesystem::create_symlink("target", Path("d/link"));
  Write("d/becomes-dir", "");
  auto listing = p.List(Path("d") + "/");
  ASSERT_NE(listing, nullptr);
  // The listing is read to its end before anything is replaced, so becomes-dir was listed as a
  // plain file. It also shows that facts can still be asked once the entries have run out.
  for (DirEntry entry; listing->Next(entry);) {
  }
  std::filesystem::remove(Path("d/becomes-dir"));
  std::filesystem::create_directories(Path("d/becomes-dir"));
  FileFacts listed, by_path;
  ASSERT_TRUE(listing->EntryFacts("file", listed));
  ASSERT_TRUE(p.Facts(Path("d/file"), by_path));
  EXPECT_EQ(listed, by_path);
  EXPECT_EQ(listed.size, 10u);
  // `listed` still holds the facts of d/file when the loop starts, so the check on `known` proves
  // that a failed call clears what was there.
  for (const char* name : {"link", "becomes-dir", "nope"}) {
    EXPECT_FALSE(listing->EntryFacts(name, listed)) << name;
    EXPECT_FALSE(listed.known) << name;
  }
}

// Files held open ahead of their reads take descriptors the run needs for
// its listings, files and copies: under a low limit none are held, and the
// usual limit of 1024 still lets every worker hold a whole batch.
TEST_F(PosixPlatform, FilesHeldAheadLeaveTheRunMostOfItsDescriptors) {
  for (const rlim_t most : {rlim_t{32}, rlim_t{128}, rlim_t{300}, rlim_t{1024}}) {
    // A process without privilege cannot raise its limit above the hard one, so larger values are
    // passed over.
    if (most > testing::DescriptorLimit::Highest()) continue;
    std::size_t held = 0;
    {
      // The inner scope restores the old limit before the checks, which may themselves need
      // descriptors to report a failure.
      const testing::DescriptorLimit limit(most);
      ASSERT_TRUE(limit.Set()) << most;
      held = p.FilesToHoldAhead();
    }
    // The bound is half of what exceeds 128: 0 for limits of 32 and 128, (300 - 128) / 2 = 86 for
    // 300, and 448 for 1024.
    EXPECT_LE(held, (most - std::min<rlim_t>(most, 128)) / 2) << most;
    if (most == 1024) {
      EXPECT_GE(held, WorkAhead::kBatch * static_cast<std::size_t>(WorkerCount::kMost));
    }
  }
}

// The kernel hands a listing over in pieces; every entry comes once.
TEST_F(PosixPlatform, AListingOfManyPiecesGivesEveryEntryOnce) {
  std::filesystem::create_directories(Path("d"));
  std::vector<std::string> expected = {".", ".."};
  for (int i = 0; i < 3000; ++i) {
    expected.push_back("entry-with-a-longer-name-" + std::to_string(i) + ".c");
    Write("d/" + expected.back(), "");
  }
  auto listing = p.List(Path("d") + "/");
  ASSERT_NE(listing, nullptr);
  std::vector<std::string> names;
  for (DirEntry entry; listing->Next(entry);) names.push_back(entry.name);
  EXPECT_EQ(listing->Error(), 0u);
  // Asking again after the end must keep giving false rather than start over.
  DirEntry after;
  EXPECT_FALSE(listing->Next(after));
  // Sorted vectors are compared instead of sets, so an entry given twice fails the test as surely
  // as a lost one.
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST_F(PosixPlatform, IdentityIsTheSameThroughALinkAndDiffersBetweenDirectories) {
  std::filesystem::create_directories(Path("d"));
  std::filesystem::create_directories(Path("e"));
  std::filesystem::create_symlink(Path("d"), Path("link"));
  FileId d, link, e;
  ASSERT_TRUE(p.Identity(Path("d"), d));
  // The trailing slash asks for the directory behind the link, which must have the same identity
  // as d.
  ASSERT_TRUE(p.Identity(Path("link") + "/", link));
  ASSERT_TRUE(p.Identity(Path("e"), e));
  EXPECT_EQ(d, link);
  EXPECT_FALSE(d == e);
  EXPECT_FALSE(p.Identity(Path("nope"), d));
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOENT));
}

TEST_F(PosixPlatform, CreatesDirectoriesThroughDoubledSeparators) {
  std::string made;
  EXPECT_TRUE(p.MakeDirectories(Path("") + "/x//y///z/", made));
  // `made` gives the outermost new directory as a path ending in a slash, with the doubled
  // separators after it left out.
  EXPECT_EQ(made, Path("") + "/x/");
  EXPECT_EQ(p.Attributes(Path("x/y/z")), kAttrDirectory);
  EXPECT_TRUE(p.MakeDirectories(Path("x/y/z/"), made));  // already there
  EXPECT_EQ(made, "");
  EXPECT_TRUE(p.MakeDirectories(Path("x/y/w/v/"), made));
  EXPECT_EQ(made, Path("x/y/w") + "/");
  Write("f", "");
  EXPECT_FALSE(p.CreateDirectories(Path("f/g/")));
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOTDIR));
  EXPECT_FALSE(p.CreateDirectories(Path("f/")));
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOTDIR));
}

// From a directory known to stand, each step is made outermost first: what
// it made, a file on the way and a standing directory gone meanwhile all
// come out as MakeDirectories gives them.
TEST_F(PosixPlatform, MakesDirectoriesBelowOneThatStands) {
  std::string made;
  ASSERT_TRUE(p.MakeDirectories(Path("m/"), made));
  EXPECT_TRUE(p.MakeDirectoriesBelow(Path("m/"), Path("m/a//b/c/"), made));
  EXPECT_EQ(made, Path("m/a") + "/");
  EXPECT_EQ(p.Attributes(Path("m/a/b/c")), kAttrDirectory);
  // a and b remain from the call before, so d is the first directory made and the one reported.
  EXPECT_TRUE(p.MakeDirectoriesBelow(Path("m/a/"), Path("m/a/b/d/"), made));
  EXPECT_EQ(made, Path("m/a/b/d") + "/");
  EXPECT_TRUE(p.MakeDirectoriesBelow(Path("m/a/"), Path("m/a/b/"), made));  // already there
  EXPECT_EQ(made, "");
  Write("m/f", "");
  for (const char* dir : {"m/f/", "m/f/g/"}) {
    EXPECT_FALSE(p.MakeDirectoriesBelow(Path("m/"), Path(dir), made)) << dir;
    EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOTDIR)) << dir;
    EXPECT_EQ(made, "") << dir;
  }
  std::filesystem::remove_all(Path("m"));
  // The caller's claim that m/a/ stands is out of date here. Trusting it would end in ENOENT; the
  // call has to make the missing parents as well.
  EXPECT_TRUE(p.MakeDirectoriesBelow(Path("m/a/"), Path("m/a/b/"), made));
  EXPECT_EQ(made, Path("m") + "/");
  EXPECT_EQ(p.Attributes(Path("m/a/b")), kAttrDirectory);
}

TEST_F(PosixPlatform, LastErrorBelongsToTheThreadThatFailed) {
  Write("a.c", "");
  FileId id;
  EXPECT_FALSE(p.Identity(Path("nope"), id));
  // The thread's copy onto itself fails with EEXIST. It has been joined before the last check, so
  // a shared error value would surely show EEXIST there instead of ENOENT.
  std::thread([&] {
    EXPECT_FALSE(p.CopyNoOverwrite(Path("a.c"), Path("a.c"), {}));
    EXPECT_EQ(p.LastError(), kExists);
  }).join();
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOENT));
}

TEST_F(PosixPlatform, FullPathClimbsFromALinksTargetAsTheKernelDoes) {
  std::filesystem::create_directories(Path("real/sub/x"));
  std::filesystem::create_directories(Path("other/x"));
  std::filesystem::create_symlink(Path("real/sub"), Path("other/link"));
  char* resolved = ::realpath(root_.c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string root = resolved;
  std::free(resolved);
  struct Case {
    std::string in;
    std::string out;
  } const cases[] = {
      {Path("other/link/../x"), root + "/real/x"},
      {Path("other/link/../x/"), root + "/real/x/"},
      {Path("other/link/.."), root + "/real"},
      // After the last "..", a link stays as typed.
      {Path("other/x/../link//./x"), root + "/other/link/x"},
  };
  // In the last case, the part up to ".." resolves to other, and "link//./x" is then added with
  // its empty and "." steps dropped but the link not followed.
  for (const auto& c : cases) {
    std::string full;
    ASSERT_TRUE(p.FullPath(c.in, full)) << c.in;
    EXPECT_EQ(full, c.out) << "in " << c.in;
  }
  std::string full;
  EXPECT_FALSE(p.FullPath(Path("nope/../real"), full));
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOENT));
}

TEST(PosixFullPath, KeepsTheTypedNamesWhenThereIsNoParentStep) {
  Platform& p = SystemPlatform();
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  // getcwd gives a path free of links, so cutting the last name off as text yields the true
  // parent. The minimum of 1 keeps "/" for a directory directly below the root.
  const std::string parent = here.substr(0, std::max<std::size_t>(1, here.rfind('/')));
  struct Case {
    std::string in;
    std::string out;
  } const cases[] = {
      {"/a/b/", "/a/b/"},
      {"/a/b/.", "/a/b"},
      {"/a//b/./c", "/a/b/c"},
      {"/", "/"},
      {"/..", "/"},
      {"..", parent},
      {"src", here + "/src"},
      {"./src/", here + "/src/"},
      {"/proc/self", "/proc/self"},
  };
  // A final slash is kept while a final "/." goes with its slash, and ".." at the root stays
  // there. /proc/self is a link and still comes back as typed.
  for (const auto& c : cases) {
    std::string full;
    ASSERT_TRUE(p.FullPath(c.in, full));
    EXPECT_EQ(full, c.out) << "in " << c.in;
  }
}

TEST(PosixUtf16, ConvertsToUtf8WithQuestionMarksForLoneSurrogates) {
  const char16_t units[] = {u'a', 0x00E9, 0xD83D, 0xDE00, 0xD800, u'b', 0};
  // The length is given because the text ends in a zero that belongs to the result; without it the
  // string would stop one byte short.
  EXPECT_EQ(SystemPlatform().FromUtf16(units, 7), std::string("a\xC3\xA9\xF0\x9F\x98\x80?b\0", 10));
}

// A small tmpfs of its own, where the test may run out of room.
class SmallDisk : public PosixPlatform {
 protected:
  void Mount(const std::string& options) {
    std::filesystem::create_directories(Path("disk"));
    // GTEST_SKIP returns from this helper alone, so a test has to check mounted_ and return by
    // itself.
    if (::mount("tmpfs", Path("disk").c_str(), "tmpfs", 0, options.c_str()) != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  // The unmount comes before the base class's TearDown, since a directory cannot be removed while
  // something is mounted on it. A file still open on the disk would make the unmount fail.
  void TearDown() override {
    if (mounted_) {
      EXPECT_EQ(::umount(Path("disk").c_str()), 0);
    }
    PosixPlatform::TearDown();
  }
  bool mounted_ = false;
};

TEST_F(SmallDisk, CopyThatRunsOutOfRoomLeavesNoFileAndSaysSo) {
  Mount("size=2m");
  if (!mounted_) return;
  Write("big.c", std::string(900 * 1024, 'x'));
  int copied = 0;
  // Two copies of 900 KiB take 1800 of the disk's 2048 KiB, and the 248 left are too few for a
  // third. `copied` is not raised on the break, so it ends at 2. The bound of 10 ends the loop if
  // no copy fails.
  for (; copied < 10; ++copied) {
    const std::string to = "disk/" + std::to_string(copied) + ".c";
    if (!p.CopyNoOverwrite(Path("big.c"), Path(to), {})) {
      EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOSPC));
      EXPECT_FALSE(std::filesystem::exists(Path(to)));
      break;
    }
    EXPECT_EQ(Read(to).size(), 900u * 1024) << to;
  }
  EXPECT_EQ(copied, 2);
  EXPECT_EQ(Names("disk"), (std::vector<std::string>{"0.c", "1.c"}));
}

TEST_F(SmallDisk, DirectoryCreationGivesTheCodeOfTheMkdirThatFailed) {
  // The disk's own root takes one of the three inodes, so a and b can be made and c fails with
  // ENOSPC. Going on to d would give ENOENT for want of its parent, which must not replace the
  // first code.
  Mount("size=1m,nr_inodes=3");
  if (!mounted_) return;
  EXPECT_FALSE(p.CreateDirectories(Path("disk/a/b/c/d/")));
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOSPC));
}

// A sparse file's holes stay holes in its copy, where the file system
// keeps them: a 5 GiB file of a few bytes takes a few blocks, not 5 GiB.
TEST_F(PosixPlatform, ASparseFilesCopyIsSparse) {
  const off_t size = off_t{5} << 30;
  {
    std::ofstream file(Path("sparse.c"));
    file << "Tag_SC head";
  }
  // Growing the file this way writes no data, so the space between head and tail is a hole. The
  // stream above was closed first, so its bytes are already in the file.
  ASSERT_EQ(::truncate(Path("sparse.c").c_str(), size), 0);
  {
    // Opening for both reading and writing keeps the contents, where opening for writing alone
    // would empty the file. The four bytes go at the very end and leave the size as it is.
    std::fstream file(Path("sparse.c"), std::ios::in | std::ios::out);
    file.seekp(size - 4);
    file << "tail";
  }
  struct stat source {};
  ASSERT_EQ(::stat(Path("sparse.c").c_str(), &source), 0);
  // st_blocks counts units of 512 bytes. A source that already takes 1 MiB or more shows that
  // holes are not kept here, and the copy could not be judged.
  if (static_cast<std::uint64_t>(source.st_blocks) * 512 >= std::uint64_t{1} << 20) {
    GTEST_SKIP() << "this file system keeps no holes";
  }
  std::filesystem::create_directories(Path("out"));
  ASSERT_TRUE(p.CopyNoOverwrite(Path("sparse.c"), Path("out/sparse.c"), {})) << p.LastError();
  struct stat copy {};
  ASSERT_EQ(::stat(Path("out/sparse.c").c_str(), &copy), 0);
  EXPECT_EQ(copy.st_size, size);
  EXPECT_LT(static_cast<std::uint64_t>(copy.st_blocks) * 512, std::uint64_t{1} << 20);
  std::ifstream in(Path("out/sparse.c"));
  std::string head(11, '\0');
  in.read(head.data(), 11);
  EXPECT_EQ(head, "Tag_SC head");
  in.seekg(size - 4);
  std::string tail(4, '\0');
  in.read(tail.data(), 4);
  EXPECT_EQ(tail, "tail");
}

TEST_F(PosixPlatform, CopyKilledHalfwayLeavesOnlyATemporaryThatIsProvablyTheProgramsOwn) {
  // Two chunks, and the copy caught between them.
  { std::ofstream(Path("huge.c")) << std::string(std::size_t{12} << 20, 'x'); }
  std::filesystem::create_directories(Path("out"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The callback sleeps far longer than the parent waits, so the child is still inside the copy
    // when it is killed. Should the copy return, _exit keeps the child from running the test's
    // teardown on the parent's files.
    p.CopyNoOverwrite(Path("huge.c"), Path("out/huge.c"), [] { ::sleep(60); });
    ::_exit(0);
  }
  bool seen = false;
  // Polls for about two seconds or somewhat more, 20000 rounds with 100 microseconds between them,
  // until a name of the program's own kind appears.
  for (int i = 0; i < 20000 && !seen; ++i) {
    for (const auto& name : Names("out")) seen |= IsOwnTemporaryName(name);
    if (!seen) ::usleep(100);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  // The child is reaped before `seen` is checked, so a failure leaves no process behind. Its
  // descriptors are closed by then, and a lock held through them is gone, which the removal below
  // depends on.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(seen);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before it could be interrupted";
  ASSERT_EQ(Names("out").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(Path("out/huge.c")));
  EXPECT_TRUE(p.RemoveTemporary(Path("out/" + Names("out").front())));
  EXPECT_TRUE(Names("out").empty());
}

}  // namespace
}  // namespace veltrane
