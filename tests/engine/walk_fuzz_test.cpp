// Random trees, names and contents on the fake platform, each run compared
// with a slow walk that follows the rules one by one. Runs a few seconds in
// the test command; VELTRANE_FUZZ_SECONDS=N runs longer, VELTRANE_FUZZ_SEED
// replays one tree.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "engine/collector.h"
#include "engine/text_search.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/recording_host.h"

namespace veltrane {
namespace {

using Lines = std::vector<std::string>;

enum class Type { kDir, kFile, kPipe, kLink };

// A node owns its children; target and parent are plain pointers into the same tree. Each child
// sits behind its own unique_ptr, so those pointers stay valid while the children vectors grow.
// The root is the one node with a null parent, and loops that climb the tree stop there.
struct Node {
  std::string name;
  Type type = Type::kDir;
  std::string bytes;
  std::uint32_t name_error = 0;
  Node* target = nullptr;  // a link's directory; null for a dangling link
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;
  bool holds_link = false;  // a link somewhere below
};

// Both end in a backslash, as a child's name is appended directly to them, and kRoot's length is
// what gets cut off a path to make it relative.
const std::string kRoot = "C:\\w\\src\\";
const std::string kMirror = "C:\\w\\labz\\";

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  std::string Name(bool dir) {
    static const char* const kStems[] = {"a", "B", "build", "Build", "BUILD", "x.y", "t", "lab"};
    static const char* const kExts[] = {".c", ".h", ".C", ".b", ".bat", ".o", "", ".", ".tar.c"};
    std::string name = kStems[Pick(8)];
    // Every third name ends in 0 and the others get the counter after its increment: 0, 2, 3, 0,
    // 5, 6. The repeated 0 lets stems that differ only in case collide, such as "Build0" and
    // "BUILD0".
    name += std::to_string(counter_++ % 3 == 0 ? 0 : counter_);
    // The bare name in mixed case is a directory the walk must skip, while "build0" from the line
    // above is an ordinary one it must enter.
    if (dir && Chance(20)) return Chance(50) ? "build" : "bUiLd";
    if (!dir || Chance(20)) name += kExts[Pick(9)];
    return name;
  }

  std::string Content(const std::string& tag) {
    std::string text;
    const int parts = Pick(6);
    for (int i = 0; i < parts; ++i) {
      switch (Pick(7)) {
        case 0:
          text += tag;
          break;
        case 1:
          text += "\r\n";
          break;
        case 2:
          text += '\n';
          break;
        case 3:
          text += '\r';
          break;
        case 4:
          text += std::string(1, '\0');
          break;
        case 5:
          // The first half of the tag is a near miss: for "Tag_SC" it adds "Tag".
          text += tag.substr(0, tag.size() / 2);
          break;
        default:
          text += "xy";
          break;
      }
    }
    if (!Chance(25)) return text;
    // UTF-16 with the mark: ASCII units, others, surrogates, an odd byte.
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
      const char16_t u = Chance(10)  ? static_cast<char16_t>(0xD800 + Pick(0x800))
                         : Chance(5) ? u'\u00E9'
                                     : static_cast<char16_t>(static_cast<unsigned char>(c));
      // Low byte first, to agree with the FF FE mark.
      bytes += static_cast<char>(u & 0xFF);
      bytes += static_cast<char>(u >> 8);
    }
    // Half a unit at the end, which a reader has to ignore.
    if (Chance(20)) bytes += 'z';
    return bytes;
  }

  std::string Tag() {
    // The tags with line breaks cannot match inside one line of ANSI text, but can in UTF-16 text,
    // which is searched as a single entry. The empty tag matches nothing.
    static const char* const kTags[] = {"Tag_SC", "T", "ag", "xyT", "Tag_SC\r\nT", "\n", ""};
    return kTags[Pick(7)];
  }

  std::unique_ptr<Node> Tree(const std::string& tag) {
    auto root = std::make_unique<Node>();
    Fill(*root, 0, tag);
    std::vector<Node*> dirs;
    // Taken before links are added, so the list holds real directories only. It includes the root,
    // so it is never empty and Pick gets at least 1.
    Collect(*root, dirs);
    const int links = Pick(4);
    for (int i = 0; i < links; ++i)
      AddLink(*dirs[static_cast<std::size_t>(Pick(static_cast<int>(dirs.size())))], dirs);
    return root;
  }

 private:
  void Fill(Node& dir, int depth, const std::string& tag) {
    const int count = Pick(depth == 0 ? 6 : 4);
    std::set<std::string> used;
    for (int i = 0; i < count; ++i) {
      auto child = std::make_unique<Node>();
      const bool is_dir = depth < 3 && Chance(35);
      child->name = Name(is_dir);
      std::string upper;
      for (char c : child->name) upper += AsciiUpper(c);
      // Names in one directory must differ by more than ASCII case. A duplicate is dropped, not
      // renamed, so a directory may end up with fewer than count children.
      if (!used.insert(upper).second) continue;
      child->parent = &dir;
      if (Chance(5)) child->name_error = kErrorNoUnicodeTranslation;
      if (is_dir) {
        child->type = Type::kDir;
        Fill(*child, depth + 1, tag);
      } else {
        child->type = Chance(5) ? Type::kPipe : Type::kFile;
        child->bytes = Content(tag);
      }
      dir.children.push_back(std::move(child));
    }
  }

  void Collect(Node& dir, std::vector<Node*>& dirs) {
    dirs.push_back(&dir);
    for (auto& c : dir.children) {
      if (c->type == Type::kDir) Collect(*c, dirs);
    }
  }

  static bool Within(const Node* node, const Node* dir) {
    for (; node; node = node->parent) {
      if (node == dir) return true;
    }
    return false;
  }

  // The link's name needs no check against its siblings: the counter makes it unique among links,
  // and no stem begins with "ln". With kind 2, or when no directory qualifies for kind 1, target
  // stays null and the link dangles.
  void AddLink(Node& dir, const std::vector<Node*>& dirs) {
    auto link = std::make_unique<Node>();
    link->type = Type::kLink;
    link->name = "ln" + std::to_string(counter_++);
    link->parent = &dir;
    // Back to an ancestor (a loop), nowhere, or into a part of the tree
    // with no links, so the walk stays finite without the loop check too.
    const int kind = Pick(3);
    if (kind == 0) {
      Node* up = &dir;
      // Climbs zero to two levels and stops at the root; zero makes the link point at its own
      // directory.
      for (int steps = Pick(3); steps > 0 && up->parent; --steps) up = up->parent;
      link->target = up;
    } else if (kind == 1) {
      std::vector<Node*> plain;
      for (Node* d : dirs) {
        // Within also rules out dir itself and its ancestors, since a link to one of those would
        // be a loop.
        if (!d->holds_link && !Within(&dir, d)) plain.push_back(d);
      }
      if (!plain.empty())
        link->target = plain[static_cast<std::size_t>(Pick(static_cast<int>(plain.size())))];
    }
    // Marked only after the target is chosen, and for dangling links too, so later links of kind 1
    // avoid this directory and everything above it.
    for (Node* up = &dir; up; up = up->parent) up->holds_link = true;
    dir.children.push_back(std::move(link));
  }

  std::mt19937 rng_;
  int counter_ = 0;
};

std::string PathOf(const Node& node) {
  if (!node.parent) return "C:\\w\\src";
  return PathOf(*node.parent) + "\\" + node.name;
}

// Adds children in the model's order, which is also the order SlowWalk visits them; the logs are
// compared line by line, so order matters. A link can be added before the directory it points to,
// which is why its target is given as a path.
void Build(FakePlatform& fake, const Node& dir, const std::string& path) {
  fake.AddDir(path);
  for (const auto& c : dir.children) {
    const std::string child = path + "\\" + c->name;
    switch (c->type) {
      case Type::kDir:
        Build(fake, *c, child);
        break;
      case Type::kFile:
      case Type::kPipe:
        fake.AddFile(child, c->bytes);
        if (c->type == Type::kPipe) fake.SetKind(child, EntryKind::kOther);
        break;
      case Type::kLink:
        fake.AddLink(child, c->target ? PathOf(*c->target) : "C:\\nowhere");
        break;
    }
    if (c->name_error) fake.SetNameError(child, c->name_error);
  }
}

// The rules, one by one, on the model.
class SlowWalk {
 public:
  SlowWalk(FakePlatform& fake, std::string ext, std::string tag, bool kinds_known)
      : fake_(fake), ext_(std::move(ext)), tag_(std::move(tag)), kinds_known_(kinds_known) {}

  // path must end in a backslash. stack holds the directories from the root down to dir, each with
  // the path it was reached by; the caller puts the root there first. The order of the checks is
  // part of the rules: a name error comes before everything else, and a file's extension is
  // checked before its kind, so a pipe of no interest is passed over silently.
  void Walk(const Node& dir, const std::string& path,
            std::vector<std::pair<const Node*, std::string>>& stack) {
    for (const auto& c : dir.children) {
      const std::string child = path + c->name;
      const bool is_dir = c->type == Type::kDir || c->type == Type::kLink;
      if (c->name_error) {
        // Where the listing does not tell kinds, it may be a directory.
        if (is_dir || !kinds_known_ || Interest(c->name))
          log.push_back("Passed over \"" + child + "\": " + Text(c->name_error));
        continue;
      }
      if (c->type == Type::kLink && !c->target) {
        log.push_back("Passed over \"" + child + "\": " + Text(kErrorFileNotFound));
        continue;
      }
      if (is_dir) {
        std::string upper;
        for (char ch : c->name) upper += AsciiUpper(ch);
        if (upper == "BUILD") continue;
        // Loops are found by comparing the real directories, not paths. With a link "ln4" in "a2"
        // that points to the root, the root's node is already on the stack, so "C:\w\src\a2\ln4"
        // is logged as leading back to "C:\w\src\".
        const Node* real = c->type == Type::kLink ? c->target : c.get();
        bool loop = false;
        for (const auto& [node, at] : stack) {
          if (node == real) {
            log.push_back("Passed over \"" + child + "\": it leads back to \"" + at + "\"");
            loop = true;
            break;
          }
        }
        if (loop) continue;
        stack.emplace_back(real, child + "\\");
        Walk(*real, child + "\\", stack);
        // Popped so that only the current chain counts: two links to the same directory are both
        // walked, each under its own path.
        stack.pop_back();
        continue;
      }
      if (!Interest(c->name)) continue;
      if (c->type == Type::kPipe) {
        log.push_back("Passed over \"" + child + "\": not a disk file");
        continue;
      }
      if (Holds(c->bytes)) {
        const std::string rel = child.substr(kRoot.size());
        if (!copies.emplace(rel, c->bytes).second) {
          log.push_back("Error in copy: " + Text(kErrorFileExists));
          log.push_back(child + "  to  " + kMirror + rel);
        }
      }
    }
  }

  Lines log;
  std::map<std::string, std::string> copies;

 private:
  bool Interest(const std::string& name) const {
    const auto dot = name.rfind('.');
    // Looks for the text from the last dot on anywhere in the list, with case mattering. With
    // ".c;.H", "a2.c" and "t0.tar.c" match and "a2.C" does not, but "a2." does, since a lone dot
    // occurs in the list.
    return dot != std::string::npos && ext_.find(name.substr(dot)) != std::string::npos;
  }

  std::string Text(std::uint32_t code) { return SysText(fake_, code); }

  bool Holds(const std::string& bytes) const {
    if (tag_.empty()) return false;
    std::vector<std::string> entries;
    if (HasUtf16Mark(bytes.data(), bytes.size())) {
      std::string text;
      for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned u =
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        // Units from 0x80 up become '?', which occurs in none of the tags, so they can break a
        // match but never make one.
        text += u < 0x80 ? static_cast<char>(u) : '?';
      }
      entries.push_back(text);
    } else {
      // ANSI text ends at the first NUL; without one, find gives npos and substr keeps it all. The
      // UTF-16 branch does not stop at a NUL.
      const std::string text = bytes.substr(0, bytes.find('\0'));
      std::string line;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
          entries.push_back(line);
          line.clear();
          if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
          line += text[i];
        }
      }
      if (!line.empty()) entries.push_back(line);
    }
    for (const auto& e : entries) {
      if (e.find(tag_) != std::string::npos) return true;
    }
    return false;
  }

  FakePlatform& fake_;
  std::string ext_;
  std::string tag_;
  bool kinds_known_;
};

// Tag, list, tree, listing mode and thread count all come from one generator in this order, so
// moving or adding a draw changes what a given seed replays.
void CheckOneTree(std::uint32_t seed) {
  Generator gen(seed);
  const std::string tag = gen.Tag();
  const std::string ext = gen.Chance(80) ? kDefaultExtList : ".c;.H";
  auto tree = gen.Tree(tag);

  FakePlatform fake;
  fake.SetErrorText(kErrorNoUnicodeTranslation, "Fake: no mapping.");
  const bool kinds_known = gen.Chance(70);
  fake.ListingKnowsKinds(kinds_known);
  Build(fake, *tree, "C:\\w\\src");

  SlowWalk slow(fake, ext, tag, kinds_known);
  std::vector<std::pair<const Node*, std::string>> stack = {{tree.get(), kRoot}};
  slow.Walk(*tree, kRoot, stack);
  slow.log.push_back("Found files have been saved to " + kMirror);
  slow.log.push_back("...........Done");

  testing::RecordingHost host;
  host.source = "C:\\w\\src";
  host.ext_list = ext;
  host.tag = tag;
  Collector collector(fake, host);
  // No read-ahead, a fixed number of workers, or as many as pay.
  static constexpr int kThreads[] = {0, 1, 2, 8, -1};
  const int threads = kThreads[gen.Pick(5)];
  // The expected log was made without regard to threads, so any number of them must give the same
  // lines in the same order.
  collector.SetReadAheadThreads(threads);
  collector.Button2Click();

  ASSERT_EQ(host.log, slow.log) << "seed " << seed << " threads " << threads;
  std::map<std::string, std::string> copies;
  for (const auto& rel : fake.FilesBelow("C:\\w\\labz")) {
    copies[rel] = *fake.FileContent(kMirror + rel);
  }
  ASSERT_EQ(copies, slow.copies) << "seed " << seed;
}

TEST(WalkFuzz, RandomTreesGiveTheSlowWalksLogAndCopies) { testing::ForFuzzSeeds(CheckOneTree); }

// The streamed search against the whole text, with random bytes and chunk
// sizes that put every boundary everywhere.
TEST(WalkFuzz, StreamedSearchGivesTheWholeTextsAnswer) {
  FakePlatform fake;
  std::mt19937 rng(7);
  // The explicit length keeps the NUL and what follows it. There are no line breaks in the
  // alphabet, so the expected answer needs no splitting into lines.
  const std::string alphabet("\xFF\xFE\0TagT", 7);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    const int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) bytes += alphabet[rng() % alphabet.size()];
    if (rng() % 3 == 0) bytes.insert(0, "\xFF\xFE");
    // Gives "T", "Ta" or "Tag", never an empty tag.
    const std::string tag = std::string("Tag", 1 + rng() % 3);
    bool expected;
    if (HasUtf16Mark(bytes.data(), bytes.size())) {
      std::u16string units;
      for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8));
      }
      expected = fake.FromUtf16(units.data(), units.size()).find(tag) != std::string::npos;
    } else {
      expected = bytes.substr(0, bytes.find('\0')).find(tag) != std::string::npos;
    }
    // Sizes run from 2 to 8, so "Tag" can be longer than a chunk, and in UTF-16, at six bytes,
    // often is.
    TextSearch search(fake, 2 + rng() % 7);
    MemoryFile file(bytes);
    ASSERT_TRUE(search.Start(file));
    ASSERT_EQ(search.Search(file, tag) == SearchResult::kFound, expected) << round;
  }
}

}  // namespace
}  // namespace veltrane
