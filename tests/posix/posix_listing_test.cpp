// The POSIX platform layer on real files: what it opens and lists, the
// identities of directories, and each thread's last error.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "descriptor_limit.h"
#include "engine/work_ahead.h"
#include "platform/files.h"
#include "posix_platform_fixture.h"

namespace veltrane {
namespace {

using testing::HangGuard;
using testing::kExists;
using testing::PosixPlatform;

TEST_F(PosixPlatform, WhatIsNoDiskFileIsRefusedAtOnceWithoutBlocking) {
  ASSERT_EQ(::mkfifo(Path("fifo.c").c_str(), 0600), 0);
  MakeSocket("socket.c");
  std::filesystem::create_symlink("/dev/null", Path("device.c"));
  std::filesystem::create_directories(Path("out"));
  HangGuard guard;
  for (const std::string name : {"fifo.c", "socket.c", "device.c"}) {
    const std::uint32_t attributes = p.Attributes(Path(name));
    EXPECT_NE(attributes, kInvalidAttributes) << name;
    EXPECT_EQ(attributes & kAttrDirectory, 0u) << name;
    for (const ShareMode share : {ShareMode::kReadWrite, ShareMode::kRead}) {
      EXPECT_EQ(p.OpenRead(Path(name), share), nullptr) << name;
      EXPECT_EQ(p.LastError(), kErrorNotRegularFile) << name;
    }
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
    EXPECT_EQ(entry.attributes, kInvalidAttributes) << entry.name;
    EXPECT_EQ(entry.name_error, 0u) << entry.name;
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
  for (DirEntry entry; listing->Next(entry);) {
  }
  std::filesystem::remove(Path("d/becomes-dir"));
  std::filesystem::create_directories(Path("d/becomes-dir"));
  FileFacts listed, by_path;
  ASSERT_TRUE(listing->EntryFacts("file", listed));
  ASSERT_TRUE(p.Facts(Path("d/file"), by_path));
  EXPECT_EQ(listed, by_path);
  EXPECT_EQ(listed.size, 10u);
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
    if (most > testing::DescriptorLimit::Highest()) continue;
    std::size_t held = 0;
    {
      const testing::DescriptorLimit limit(most);
      ASSERT_TRUE(limit.Set()) << most;
      held = p.FilesToHoldAhead();
    }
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
  DirEntry after;
  EXPECT_FALSE(listing->Next(after));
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
  ASSERT_TRUE(p.Identity(Path("link") + "/", link));
  ASSERT_TRUE(p.Identity(Path("e"), e));
  EXPECT_EQ(d, link);
  EXPECT_FALSE(d == e);
  EXPECT_FALSE(p.Identity(Path("nope"), d));
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOENT));
}

TEST_F(PosixPlatform, LastErrorBelongsToTheThreadThatFailed) {
  Write("a.c", "");
  FileId id;
  EXPECT_FALSE(p.Identity(Path("nope"), id));
  std::thread([&] {
    EXPECT_FALSE(p.CopyNoOverwrite(Path("a.c"), Path("a.c"), {}));
    EXPECT_EQ(p.LastError(), kExists);
  }).join();
  EXPECT_EQ(p.LastError(), static_cast<std::uint32_t>(ENOENT));
}

}  // namespace
}  // namespace veltrane
