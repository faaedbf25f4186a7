// Directory listings on POSIX, read from the kernel a buffer at a time.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/posix/posix_platform.h"
#include "platform/posix/support.h"

namespace veltrane {
namespace {

using posix::Fail;
using posix::Fd;
using posix::FreshFacts;
using posix::t_last_error;

EntryKind KindOf(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_REG:
      return EntryKind::kFile;
    case DT_LNK:
      return EntryKind::kLink;
    case DT_UNKNOWN:
      return EntryKind::kUnknown;
    default:
      return EntryKind::kOther;
  }
}

// Reads the directory's entries straight from the kernel: opendir would
// also ask for the directory's attributes, one request more per directory
// on a network file system, only to size its buffer.
class PosixListing : public DirListing {
 public:
  explicit PosixListing(int fd) : fd_(fd), buffer_(TakeBuffer()) {}
  ~PosixListing() override {
    if (!t_spare_buffer) t_spare_buffer = std::move(buffer_);
  }
  PosixListing(const PosixListing&) = delete;
  PosixListing& operator=(const PosixListing&) = delete;

  bool Next(DirEntry& entry) override {
    for (;;) {
      while (at_ < got_) {
        const auto* d = reinterpret_cast<const struct dirent64*>(buffer_->bytes + at_);
        at_ += d->d_reclen;
        // An entry being removed may show with no inode; readdir skips it too.
        if (d->d_ino == 0) continue;
        entry.name = d->d_name;
        entry.kind = KindOf(d->d_type);
        entry.attributes = kInvalidAttributes;
        entry.name_error = 0;
        return true;
      }
      if (exhausted_) return false;
      const ssize_t n = ::getdents64(fd_.get(), buffer_->bytes, kBufferBytes);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = t_last_error = static_cast<std::uint32_t>(errno);
        exhausted_ = true;
        return false;
      }
      got_ = static_cast<std::size_t>(n);
      at_ = 0;
    }
  }
  std::uint32_t Error() const override { return error_; }
  bool EntryFacts(const std::string& name, FileFacts& facts) override;
  bool Identity(FileId& id) override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return false;
    id = FileId{static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino)};
    return true;
  }

 private:
  // Open until the listing is dropped, which the walk does once it has read
  // it whole and asked what it needs of its entries.
  Fd fd_;
  bool exhausted_ = false;
  std::uint32_t error_ = 0;
  std::size_t at_ = 0;
  std::size_t got_ = 0;
  // As much as readdir asks for at once.
  static constexpr std::size_t kBufferBytes = 32768;
  struct alignas(struct dirent64) Block {
    char bytes[kBufferBytes];
  };
  // A run lists thousands of directories on each thread, one at a time:
  // one buffer per thread, kept, rather than one allocated and freed per
  // listing (a free of that size makes the allocator sweep its small
  // blocks, each time). A listing made while another is open gets its own.
  static inline thread_local std::unique_ptr<Block> t_spare_buffer;
  static std::unique_ptr<Block> TakeBuffer() {
    if (t_spare_buffer) return std::move(t_spare_buffer);
    return std::make_unique<Block>();
  }

  std::unique_ptr<Block> buffer_;
};

bool PosixListing::EntryFacts(const std::string& name, FileFacts& facts) {
  facts = FileFacts{};
  bool regular = false;
  if (FreshFacts(fd_.get(), name.c_str(), AT_SYMLINK_NOFOLLOW, facts, regular) != 0 || !regular) {
    facts = FileFacts{};
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<DirListing> PosixPlatform::List(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Fail();
    return nullptr;
  }
  return std::make_unique<PosixListing>(fd);
}

}  // namespace veltrane
