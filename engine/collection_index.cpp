/*
 * Remembers, for each file path of a collection, the facts seen about the file and one yes/no
 * answer, so that a later run can reuse the answer while the facts are the same. Load checks and
 * unpacks the bytes of an earlier index and builds the hash table that Recall and Keep search. A
 * new index starts with Begin, takes entries through Record or, by reference to the earlier index,
 * through Keep, and is written by Serialize. The earlier index must therefore stay alive and
 * unchanged until Serialize is done. Load and Serialize must agree field by field.
 */
#include "engine/collection_index.h"

#include <algorithm>
#include <vector>

namespace veltrane {

namespace {

// The first bytes of every index: what it is, and the layout's own number.
constexpr std::string_view kMagic = "VELTRANE INDEX 1\n";

// The standard 64-bit FNV-1a starting value; a caller may pass an earlier result instead to go on
// hashing.
constexpr std::uint64_t kFnvStart = 14695981039346656037ull;

// Works byte by byte, so hashing two pieces in a chain equals hashing them joined. Find relies on
// this. The cast keeps bytes above 0x7F from being sign-extended.
std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash = kFnvStart) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// Maps small numbers of either sign to small unsigned ones, which Number stores in few bytes: 0,
// -1, 1, -2 become 0, 1, 2, 3.
std::uint64_t ZigZag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}
std::int64_t UnZigZag(std::uint64_t value) {
  // The low bit holds the sign: the right side is all ones when it is set and 0 otherwise. For 3
  // that gives 1 with all bits flipped, which is -2.
  return static_cast<std::int64_t>((value >> 1) ^ (~(value & 1) + 1));
}

class Writer {
 public:
  // Only an estimate to save regrowing; longer output still fits.
  explicit Writer(std::size_t records) { out_.reserve(64 + records * 48); }
  // Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
  // 0x02.
  void Number(std::uint64_t value) {
    while (value >= 0x80) {
      out_ += static_cast<char>(0x80 | (value & 0x7F));
      value >>= 7;
    }
    out_ += static_cast<char>(value);
  }
  void Text(std::string_view text) {
    Number(text.size());
    out_ += text;
  }
  void Bytes(std::string_view text) { out_ += text; }
  std::string Finish() {
    // The checksum covers all that was written before it and goes last, lowest byte first. The
    // text is moved out, so nothing may be written afterwards.
    std::uint64_t sum = Fnv1a(out_);
    for (int i = 0; i < 8; ++i, sum >>= 8) out_ += static_cast<char>(sum & 0xFF);
    return std::move(out_);
  }

 private:
  std::string out_;
};

// Reads what Writer wrote; every read checks the bounds, so a cut or
// damaged index is told, never read past.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : in_(bytes) {}
  bool Number(std::uint64_t& value) {
    value = 0;
    // Ten bytes are enough for 64 bits; a number that still continues after the tenth is refused.
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ >= in_.size()) return false;
      const auto byte = static_cast<unsigned char>(in_[at_++]);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }
  // The view points into the input and is not a copy. Comparing with what is left, rather than
  // adding to at_, cannot overflow, as at_ never passes the end.
  bool Bytes(std::size_t count, std::string_view& text) {
    if (count > in_.size() - at_) return false;
    text = in_.substr(at_, count);
    at_ += count;
    return true;
  }
  bool Text(std::string_view& text) {
    std::uint64_t size = 0;
    // The size is checked before the cast, so a 64-bit value cannot be cut down to a plausible one
    // where size_t is smaller.
    return Number(size) && size <= in_.size() && Bytes(static_cast<std::size_t>(size), text);
  }
  bool AtEnd() const { return at_ == in_.size(); }
  std::size_t Left() const { return in_.size() - at_; }

 private:
  std::string_view in_;
  std::size_t at_ = 0;
};

}  // namespace

// The zero bytes between the parts keep "ab" + "c" and "a" + "bc" apart. Two keys could still
// share a hash, which is why Load compares the key stored inside the index.
std::string CollectionIndex::FileName(const IndexKey& key) {
  std::string all = key.source;
  all += '\0';
  all += key.tag;
  all += '\0';
  all += key.ext_list;
  std::uint64_t hash = Fnv1a(all);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) name[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
  return name + ".vtx";
}

const char* CollectionIndex::Why(Ignored why) {
  switch (why) {
    case Ignored::kNone:
      return "used";
    case Ignored::kDamaged:
      return "damaged or cut short";
    case Ignored::kForeign:
      return "made for another collection";
    case Ignored::kOtherVersion:
      return "made by another version";
    case Ignored::kClockWentBack:
      return "the clock went back since it was made";
  }
  return "";
}

// Empties the index and sets the time against which Record judges file changes, so it must come
// before the first Record.
void CollectionIndex::Begin(std::int64_t now) {
  recorded_at_ = now;
  paths_.clear();
  records_.clear();
  order_.clear();
  table_.clear();
  kept_ = nullptr;
  last_kept_ = 0;
}

void CollectionIndex::Add(std::string_view relative, const FileFacts& facts, bool tagged) {
  Entry entry;
  // Paths lie end to end in one block, and an entry holds offset and length. Growing the block
  // therefore leaves entries valid.
  entry.path_at = static_cast<std::uint32_t>(paths_.size());
  entry.path_size = static_cast<std::uint32_t>(relative.size());
  entry.facts = facts;
  entry.tagged = tagged;
  paths_ += relative;
  // The new entry is not put in the hash table, so Find does not see it.
  order_.push_back(static_cast<std::uint32_t>(records_.size()));
  records_.push_back(entry);
}

// Takes over a record by reference, without copying its path. Only the path is matched here;
// whether the facts still hold is for the caller to settle. False means nothing was added.
bool CollectionIndex::Keep(const CollectionIndex& previous, std::string_view relative) {
  // Kept items are bare positions in one earlier index, so a second one cannot be mixed in.
  if (kept_ != nullptr && kept_ != &previous) return false;
  // Both runs walk in the same order: the answer after the last one kept
  // is nearly always the one asked for.
  const std::size_t next = last_kept_ + 1;
  // The guess is checked against the path, so a wrong one costs only the table search.
  const Entry* entry = nullptr;
  if (!order_.empty() && next < previous.records_.size() &&
      previous.PathOf(previous.records_[next]) == relative) {
    entry = &previous.records_[next];
  } else {
    entry = previous.Find(relative, {});
  }
  if (entry == nullptr || order_.size() >= kKept) return false;
  kept_ = &previous;
  last_kept_ = static_cast<std::uint32_t>(entry - previous.records_.data());
  // The kKept mark tells this position in the earlier index from a position in records_.
  order_.push_back(last_kept_ | kKept);
  return true;
}

// Open addressing with linear probing. Returns false when a path occurs twice, which Load treats
// as damage.
bool CollectionIndex::MakeTable() {
  // A power of two, at least twice the record count: 100 records get 256 slots. Some slots thus
  // stay empty, and these end each probe.
  std::size_t slots = 16;
  while (slots < records_.size() * 2) slots *= 2;
  table_.assign(slots, 0);
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const std::string_view path = PathOf(records_[i]);
    std::size_t at = static_cast<std::size_t>(Fnv1a(path)) & (slots - 1);
    for (; table_[at] != 0; at = (at + 1) & (slots - 1)) {
      if (PathOf(records_[table_[at] - 1]) == path) return false;
    }
    // Stored plus one, since 0 means an empty slot.
    table_[at] = static_cast<std::uint32_t>(i + 1);
  }
  return true;
}

// Looks up the path made of both pieces without joining them; `second` may be empty.
const CollectionIndex::Entry* CollectionIndex::Find(std::string_view first,
                                                    std::string_view second) const {
  if (table_.empty()) return nullptr;
  const std::size_t mask = table_.size() - 1;
  std::size_t at = static_cast<std::size_t>(Fnv1a(second, Fnv1a(first))) & mask;
  const std::size_t size = first.size() + second.size();
  for (; table_[at] != 0; at = (at + 1) & mask) {
    const Entry& entry = records_[table_[at] - 1];
    // Cheap refusal first; it also makes sure that the path is long enough for both substr calls.
    if (entry.path_size != size) continue;
    const std::string_view path = PathOf(entry);
    if (path.substr(0, first.size()) == first && path.substr(first.size()) == second) {
      return &entry;
    }
  }
  return nullptr;
}

CollectionIndex::Ignored CollectionIndex::Load(std::string_view bytes, const IndexKey& key,
                                               std::int64_t now, std::string_view version) {
  // Drops old contents but keeps the recorded time, which changes only when the load succeeds.
  Begin(recorded_at_);
  if (bytes.size() < kMagic.size() + 8 || bytes.substr(0, kMagic.size()) != kMagic) {
    return Ignored::kDamaged;
  }
  const std::string_view body = bytes.substr(0, bytes.size() - 8);
  std::uint64_t sum = 0;
  for (int i = 7; i >= 0; --i) {
    sum = (sum << 8) | static_cast<unsigned char>(bytes[body.size() + static_cast<std::size_t>(i)]);
  }
  if (sum != Fnv1a(body)) return Ignored::kDamaged;

  Reader in(body.substr(kMagic.size()));
  std::string_view made_by, source, tag, ext_list;
  std::uint64_t recorded = 0, count = 0;
  if (!in.Text(made_by) || !in.Text(source) || !in.Text(tag) || !in.Text(ext_list) ||
      !in.Number(recorded) || !in.Number(count)) {
    return Ignored::kDamaged;
  }
  // Asked before the key, so an index that differs in both is reported as another version's.
  if (made_by != version) return Ignored::kOtherVersion;
  if (source != key.source || tag != key.tag || ext_list != key.ext_list) return Ignored::kForeign;
  const std::int64_t recorded_at = UnZigZag(recorded);
  // A clock set back may stamp a new write with a time already recorded.
  if (now < recorded_at) return Ignored::kClockWentBack;
  // A record takes at least nine bytes, so such a count cannot be true. The check also keeps the
  // reserves below within the size of the input.
  if (count > in.Left()) return Ignored::kDamaged;

  // Whatever is not wholly well-formed leaves the index empty.
  const auto damaged = [this] {
    Begin(recorded_at_);
    return Ignored::kDamaged;
  };
  records_.reserve(static_cast<std::size_t>(count));
  order_.reserve(static_cast<std::size_t>(count));
  std::size_t previous_at = 0;
  std::size_t previous_size = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t shared = 0, size = 0, write = 0, change = 0;
    std::string_view rest, tagged;
    Entry entry;
    FileFacts& facts = entry.facts;
    // The shared part may not exceed the previous path, and the block must stay within 32-bit
    // offsets. The first record can share nothing, as previous_size starts at 0.
    if (!in.Number(shared) || shared > previous_size || !in.Text(rest) || !in.Number(size) ||
        !in.Number(write) || !in.Number(change) || !in.Number(facts.volume) ||
        !in.Number(facts.index_high) || !in.Number(facts.index_low) || !in.Bytes(1, tagged) ||
        static_cast<unsigned char>(tagged[0]) > 1 ||
        paths_.size() + shared + rest.size() > UINT32_MAX) {
      return damaged();
    }
    facts.known = true;
    facts.size = size;
    facts.write_time = UnZigZag(write);
    // Added as unsigned, so odd values wrap round rather than overflow a signed number.
    facts.change_time = static_cast<std::int64_t>(static_cast<std::uint64_t>(facts.write_time) +
                                                  static_cast<std::uint64_t>(UnZigZag(change)));
    entry.tagged = tagged[0] == 1;
    // The part shared with the previous path is that path's start, already
    // in the block.
    entry.path_at = static_cast<std::uint32_t>(paths_.size());
    paths_.reserve(paths_.size() + static_cast<std::size_t>(shared) + rest.size());
    paths_.append(paths_, previous_at, static_cast<std::size_t>(shared));
    paths_ += rest;
    entry.path_size = static_cast<std::uint32_t>(paths_.size() - entry.path_at);
    order_.push_back(static_cast<std::uint32_t>(records_.size()));
    records_.push_back(entry);
    previous_at = entry.path_at;
    previous_size = entry.path_size;
  }
  // Bytes left over after the last record count as damage too.
  if (!in.AtEnd() || !MakeTable()) return damaged();
  recorded_at_ = recorded_at;
  return Ignored::kNone;
}

// An empty result means the answer is not known: the file is new, its facts differ, or they could
// not be had.
std::optional<bool> CollectionIndex::Recall(std::string_view relative, const FileFacts& now) const {
  if (!now.known) return std::nullopt;
  const Entry* entry = Find(relative, {});
  if (entry == nullptr || !(entry->facts == now)) return std::nullopt;
  return entry->tagged;
}

void CollectionIndex::Record(std::string_view relative, const FileFacts& facts, bool tagged) {
  if (!facts.known) return;
  const std::int64_t changed = std::max(facts.write_time, facts.change_time);
  // A file changed too close to the recorded time could change again and still show the same
  // timestamp, and Recall would then return an outdated answer. Such files, and those dated later
  // than the recorded time, get no entry.
  if (changed > recorded_at_ || recorded_at_ - changed < kTimestampStep) return;
  Add(relative, facts, tagged);
}

std::string CollectionIndex::Serialize(const IndexKey& key, std::string_view version) const {
  Writer out(order_.size());
  out.Bytes(kMagic);
  out.Text(version);
  out.Text(key.source);
  out.Text(key.tag);
  out.Text(key.ext_list);
  out.Number(ZigZag(recorded_at_));
  out.Number(order_.size());
  // In the walk's order, where a directory's files follow one another, each
  // path is stored as what it shares with the one before and the rest: a
  // few bytes a file.
  std::string_view previous;
  for (const std::uint32_t item : order_) {
    const Entry& entry = EntryOf(item);
    const std::string_view path = HolderOf(item).PathOf(entry);
    const FileFacts& facts = entry.facts;
    // After "src/a.c", the path "src/b.c" is stored as 4 and "b.c".
    std::size_t shared = 0;
    while (shared < previous.size() && shared < path.size() && previous[shared] == path[shared]) {
      ++shared;
    }
    out.Number(shared);
    out.Text(path.substr(shared));
    out.Number(facts.size);
    out.Number(ZigZag(facts.write_time));
    // Most systems change both times at once: the difference is a byte.
    out.Number(ZigZag(static_cast<std::int64_t>(static_cast<std::uint64_t>(facts.change_time) -
                                                static_cast<std::uint64_t>(facts.write_time))));
    out.Number(facts.volume);
    out.Number(facts.index_high);
    out.Number(facts.index_low);
    // The length is given because a view made from "\0" alone would be empty, and Load expects
    // exactly one byte.
    out.Bytes(entry.tagged ? std::string_view("\1", 1) : std::string_view("\0", 1));
    previous = path;
  }
  return out.Finish();
}

}  // namespace veltrane
