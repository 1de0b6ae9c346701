#include "tools/batch/run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vn::batch {
namespace {

constexpr std::size_t kItemsPerJob = 64;  // requests per thread in each batch
constexpr std::size_t kBatches = 8;       // batches on their way at once
constexpr std::size_t kClaim = 8;         // requests a worker takes at a time
constexpr std::size_t kWakeChunk = 64;    // requests grouped before a waiting calling thread is woken
constexpr std::size_t kReplyPool = 64 << 10;  // bytes a thread keeps for the document of a reply
constexpr std::size_t kKeptReply = 8 << 10;   // the longest reply whose room an item keeps

// Where an item is on its way. A grouped request is settled (its warnings,
// counts and rows found) by the calling thread as it hands the results on,
// by its worker when the calling thread is a batch or more behind, or by an
// idle worker from the far end of a batch; whoever moves it from kGrouped
// to kSettling does it.
enum ItemState : int { kPending, kGrouped, kSettling, kDone };

// One request on its way through the run. The calling thread writes the
// first fields when it reads the item, the worker and the settler the
// others, on cache lines apart: each side clears only its own, so that
// reading the next batch does not pull in the lines the workers wrote.
struct Item {
  std::string_view text;  // the request: a line of its batch's block, or `request`
  std::string request;    // an extract spell's request
  uint64_t line = 0;
  bool blank = false;
  bool fresh = false;  // reset for the batch being read, not yet handed on
  std::atomic<int> state{kDone};
  ExtractSpell spell;  // an extract's rows, built into `request` by the worker

  alignas(64) std::string reply;
  bool rejected = false;
  bool unreadable = false;  // not grouped under --strict
  bool skipped = false;     // an extract spell without a readable row: no reply
  bool settleDue = false;   // grouped: the warnings, counts and rows are still to find
  std::string spellId;
  std::vector<InputWarning> warnings;
  std::array<std::string, kTables> rows;
  uint64_t records = 0;
  const ModeSchema* mode = nullptr;  // the grouping method known before grouping

  // The calling thread, before reading the item.
  void Reset() {
    state.store(kPending, std::memory_order_relaxed);
    text = {};
    request.clear();
    blank = false;
  }
  // The worker, before grouping it.
  void ResetResults() {
    rejected = unreadable = skipped = settleDue = false;
    records = 0;
    spellId.clear();
    // A long reply's room is not kept for the slot's next request: over a
    // run every slot would come to hold room for the longest it ever had.
    if (reply.capacity() > kKeptReply) std::string().swap(reply);
    reply.clear();
    warnings.clear();
    for (std::string& text : rows) text.clear();
  }
};

// The bytes a batch of JSON lines was read into, each line ended by a NUL
// in place of its line feed (or carriage return), so that the items are
// views of it and no line is copied.
class Block {
 public:
  char* data() { return data_.get(); }
  std::size_t size() const { return size_; }
  void Clear() { size_ = 0; }
  // Room for `more` bytes after the size (moving the bytes when it grows).
  char* Room(std::size_t more) {
    if (size_ + more > capacity_) {
      const std::size_t capacity = std::max(size_ + more, capacity_ * 2);
      auto grown = std::make_unique_for_overwrite<char[]>(capacity);
      if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
      data_ = std::move(grown);
      capacity_ = capacity;
    }
    return data_.get() + size_;
  }
  void Grow(std::size_t n) { size_ += n; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// The ring of batches. The calling thread fills a batch (its items, `n`)
// only while no worker is in it (left == workers) and it has been handed
// on; an idle worker may still look at its items' states meanwhile, and
// settles only an item it moves from kGrouped itself. Item slots are made
// once and kept, so that their addresses never change.
struct Batch {
  std::unique_ptr<std::unique_ptr<Item>[]> items;  // BatchSize() slots
  Block block;  // JSON lines: the bytes its items' texts are in
  std::atomic<std::size_t> n{0};
  alignas(64) std::atomic<std::size_t> next{0};     // the next request to take
  alignas(64) std::atomic<std::size_t> grouped{0};  // requests grouped
  std::atomic<std::size_t> helpFrom{0};  // idle workers take the items below this, one by one
  unsigned left = 0;     // workers that have left it, under mutex_
  unsigned workers = 0;  // workers that will pass through it
};

// Asks for the cache lines of [at, at + bytes) ahead of their use, to write
// or to read. An item passes between threads (the calling thread reads it,
// a worker groups it, a thread settles it, the calling thread hands it on),
// so its lines are in another core's cache whenever the next thread comes
// to it: asked for early, they arrive while the thread works on the item
// before.
constexpr std::size_t kLine = 64;
constexpr std::size_t kPrefetchedReply = 4 << 10;  // the most of a reply's room asked for ahead
void PrefetchForWrite(const void* at, std::size_t bytes) {
  const char* begin = static_cast<const char*>(at);
  for (std::size_t offset = 0; offset < bytes; offset += kLine) __builtin_prefetch(begin + offset, 1);
}
void PrefetchForRead(const void* at, std::size_t bytes) {
  const char* begin = static_cast<const char*>(at);
  for (std::size_t offset = 0; offset < bytes; offset += kLine) __builtin_prefetch(begin + offset, 0);
}

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

class Runner {
 public:
  Runner(const BatchOptions& options, const GroupFunction& group, BatchOutput& output, BatchSummary* summary)
      : options_(options), group_(group), output_(output), summary_(summary), tally_(SIZE_MAX) {}

  bool Run(ByteSource& source, std::string* error) {
    if (options_.Modes == nullptr) {
      *error = "no schema";
      return false;
    }
    inspector_ = std::make_unique<RequestInspector>(*options_.Modes);
    if (!options_.Mode.empty()) {
      mode_ = FindMode(*options_.Modes, options_.Mode);
      if (mode_ == nullptr) {
        *error = "no grouping method '" + options_.Mode + "' in the schema (it has";
        for (const ModeSchema& mode : *options_.Modes) *error += " " + mode.Name;
        *error += ")";
        return false;
      }
    }
    bool ok = options_.Format == InputFormat::kCsv ? RunExtract(source, error) : RunJsonLines(source, error);
    if (ok && source.Failed()) {
      *error = "read error (a damaged or cut-off file?)";
      ok = false;
    }
    for (std::size_t k = 0; k < kWarningKinds; ++k) {
      auto kind = static_cast<WarningKind>(k);
      if (tally_.Count(kind) > 0) summary_->Warnings.emplace_back(kind, tally_.Count(kind));
    }
    for (const WorkerCounts& counts : counts_) summary_->Counts.Merge(counts.counts);
    return ok;
  }

 private:
  bool RunJsonLines(ByteSource& source, std::string* error) {
    bool more = true;
    auto read = [&](Batch& batch) {
      const std::size_t n = ReadLines(source, batch, &more);
      if (options_.Tables && layout_ == nullptr) ChooseTableMode(batch, n);
      return n;
    };
    bool ok = Pipeline(read, [&] { return more; }, source, error);
    if (ok && options_.Tables && layout_ == nullptr) ChooseTableMode(batches_[0], 0);
    return ok;
  }

  // Reads the next BatchSize() lines (fewer at the end of the input) into
  // the batch's block and its items, numbered from 1 over the run: a line feed
  // ends a line and is not part of it, nor is a carriage return before it;
  // a last line without a line feed still counts. The bytes read past the
  // last line are carried to the next batch's block. *more turns false once
  // the input has ended.
  std::size_t ReadLines(ByteSource& source, Batch& batch, bool* more) {
    Block& block = batch.block;
    block.Clear();
    if (!carry_.empty()) {
      std::memcpy(block.Room(carry_.size()), carry_.data(), carry_.size());
      block.Grow(carry_.size());
      carry_ = {};
    }
    const std::size_t want = BatchSize();
    spans_.clear();
    std::size_t begin = 0;    // of the line being cut
    std::size_t scanned = 0;  // bytes searched for a line feed
    auto cut = [&](std::size_t end) {  // the line [begin, end), without a carriage return at its end
      std::size_t length = end - begin;
      if (length > 0 && block.data()[end - 1] == '\r') --length;
      block.data()[begin + length] = '\0';
      spans_.emplace_back(begin, length);
    };
    while (spans_.size() < want) {
      const char* start = block.data();
      const void* feed = scanned < block.size() ? std::memchr(start + scanned, '\n', block.size() - scanned) : nullptr;
      if (feed != nullptr) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
        cut(at);
        begin = scanned = at + 1;
        continue;
      }
      scanned = block.size();
      if (!atEnd_) {
        // About what the lines still wanted take, judged by those read so far.
        const std::size_t average = linesRead_ + spans_.size() > 0
                                        ? (bytesRead_ + begin) / (linesRead_ + spans_.size()) + 1
                                        : 1024;
        const std::size_t chunk = std::clamp((want - spans_.size()) * average + average, std::size_t{16} << 10,
                                             std::size_t{16} << 20);
        const std::size_t n = source.Read(block.Room(chunk + 1), chunk);
        if (n > 0) {
          block.Grow(n);
          continue;
        }
        atEnd_ = true;
      }
      // The input has ended: what follows the last line feed is the last line.
      block.Room(1);  // for its NUL
      if (begin < block.size()) {
        cut(block.size());
        begin = block.size();
      }
      break;
    }
    if (begin < block.size()) carry_ = std::string_view(block.data() + begin, block.size() - begin);
    bytesRead_ += begin;
    *more = !(atEnd_ && carry_.empty());
    const char* start = block.data();
    for (std::size_t i = 0; i < spans_.size(); ++i) {
      Item& item = NextItem(batch, i);
      item.line = ++linesRead_;
      item.text = std::string_view(start + spans_[i].first, spans_[i].second);
      item.blank = IsBlank(item.text);
    }
    summary_->LinesRead = linesRead_;
    return spans_.size();
  }

  bool RunExtract(ByteSource& source, std::string* error) {
    if (mode_ == nullptr) {
      *error = "an extract needs the grouping method (--mode)";
      return false;
    }
    CsvReader reader(source, options_.Delimiter);
    CsvRow row;
    if (!reader.Next(&row)) {
      summary_->LinesRead = reader.lines();
      StartTables(mode_, {});
      return true;
    }
    ExtractLayout layout;
    ExtractOptions extract{
        .Mode = mode_, .ColumnMap = options_.ColumnMap, .Keep = options_.Keep, .Delimiter = reader.delimiter()};
    if (!layout.Build(row.Cells, extract, error)) return false;
    if (!layout.unusedColumns().empty()) {
      std::string names;
      for (const std::string& name : layout.unusedColumns()) names += (names.empty() ? "" : ", ") + name;
      Warn(InputWarning{.Kind = WarningKind::kUnusedColumns, .Field = names});
    }
    StartTables(mode_, layout.keptNames());
    extract_ = &layout;
    RequestBuilder builder(layout);
    const std::ptrdiff_t keyColumn = builder.keyColumn();
    RawCsvRow raw;
    bool more = true;
    auto read = [&](Batch& batch) {
      std::size_t n = 0;
      while (n < BatchSize() && more) {
        Item& item = NextItem(batch, n);
        bool done = (more = reader.NextRaw(&raw, keyColumn)) ? builder.Add(raw, &item.spell)
                                                              : builder.Finish(&item.spell);
        if (!done) continue;
        ++n;
        item.line = item.spell.FirstLine;
      }
      summary_->LinesRead = reader.lines();
      return n;
    };
    return Pipeline(read, [&] { return more; }, source, error);
  }

  std::size_t BatchSize() const { return kItemsPerJob * std::max(1u, options_.Jobs); }

  Item& NextItem(Batch& batch, std::size_t index) {
    if (batch.items[index] == nullptr) batch.items[index] = std::make_unique<Item>();
    Item& item = *batch.items[index];
    if (!item.fresh) item.Reset();
    item.fresh = true;
    return item;
  }

  // For JSON lines without --mode: the tables take the mode of the first
  // request of the first batch that names one, else the first mode. The
  // layout is settled before the workers see that batch and never changes
  // afterwards, since they read it while the next batches are read.
  void ChooseTableMode(const Batch& batch, std::size_t n) {
    const ModeSchema* mode = mode_;
    for (std::size_t i = 0; i < n && mode == nullptr; ++i) {
      const Item& item = *batch.items[i];
      if (item.blank) continue;
      RequestGlance glance;
      std::vector<InputWarning> ignored;
      InspectRequest(item.text, 0, *options_.Modes, &glance, &ignored);
      mode = FindMode(*options_.Modes, glance.Group);
    }
    if (mode == nullptr) mode = &options_.Modes->front();
    StartTables(mode, {});
  }

  void StartTables(const ModeSchema* mode, std::span<const std::string> kept) {
    if (!options_.Tables || layout_ != nullptr) return;
    layout_ = std::make_unique<TableLayout>(*mode, kept);
    CsvTableText headers;
    layout_->WriteHeaders(headers);
    for (std::size_t t = 0; t < kTables; ++t) headerText_[t] = std::move(headers.text[t]);
    headersPending_ = true;
  }

  void Warn(const InputWarning& warning) {
    tally_.Admit(warning.Kind);
    output_.Warning(warning);
  }

  void Deliver(const InputWarning& warning) {
    if (warning.Kind == WarningKind::kUnreadableLine) summary_->NoteUnreadable(warning.Line);
    Warn(warning);
  }

  // The workers are kept for the whole run: the calling thread reads
  // batches ahead into a ring and hands the results on in order, settling
  // each grouped request it comes to, right behind the workers, while the
  // workers go from one batch to the next without waiting for one another,
  // for the input or for the output. The calling thread's share of the
  // settling shrinks to what it has time for: workers settle their own
  // requests while it is a whole batch or more behind them, a worker that
  // finds nothing left to group settles requests from the far end of the
  // batches not yet handed on, and the calling thread, while it waits for
  // a request, settles those grouped after it (SettleAhead).
  template <typename Read, typename More>
  bool Pipeline(Read& read, More more, ByteSource& source, std::string* error) {
    const unsigned workers = std::max(1u, options_.Jobs);
    counts_.resize(workers + 1);  // the last for the calling thread
    for (Batch& batch : batches_) batch.items = std::make_unique<std::unique_ptr<Item>[]>(BatchSize());
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) threads.emplace_back([this, w, workers] { Work(w, workers); });
    bool ok = true;
    uint64_t delivered = 0;
    for (;;) {
      // Read ahead while a batch is free: one that every worker has left.
      while (published_.load(std::memory_order_relaxed) - delivered < kBatches && more()) {
        const uint64_t sequence = published_.load(std::memory_order_relaxed);
        Batch& batch = batches_[sequence % kBatches];
        {
          std::unique_lock lock(mutex_);
          done_.wait(lock, [&] { return batch.left == batch.workers; });
        }
        std::size_t n = read(batch);
        if (n == 0) break;
        batch.n.store(n, std::memory_order_release);
        batch.next.store(0, std::memory_order_relaxed);
        batch.grouped.store(0, std::memory_order_relaxed);
        batch.helpFrom.store(n, std::memory_order_relaxed);
        batch.left = 0;
        batch.workers = workers;
        {
          std::lock_guard lock(mutex_);
          published_.store(sequence + 1, std::memory_order_release);
        }
        wake_.notify_all();
      }
      if (delivered == published_.load(std::memory_order_relaxed)) break;
      const bool handed = Deliver(delivered, source, error);
      delivering_.store(++delivered, std::memory_order_release);
      if (!handed) {
        ok = false;
        break;
      }
    }
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads) thread.join();
    return ok;
  }

  // A worker: takes the requests of each published batch in turn, a few at
  // a time, as many as it can get, and says when it leaves the batch.
  void Work(unsigned worker, unsigned workers) {
    ReplyCounts& counts = counts_[worker].counts;
    for (uint64_t sequence = 0;; ++sequence) {
      if (!AwaitBatch(sequence, counts)) return;
      Batch& batch = batches_[sequence % kBatches];
      const std::size_t n = batch.n.load(std::memory_order_acquire);
      for (std::size_t first; (first = batch.next.fetch_add(kClaim, std::memory_order_relaxed)) < n;) {
        const std::size_t last = std::min(n, first + kClaim);
        // With the calling thread a whole batch or more behind, it has no
        // time to settle these: the worker does.
        const uint64_t at = delivering_.load(std::memory_order_relaxed);
        const bool behind =
            at < sequence && (sequence - at) * n + first > handing_.load(std::memory_order_relaxed) + n;
        for (std::size_t i = first; i < last; ++i) {
          if (i + 1 < last) PrefetchForWrite(batch.items[i + 1].get(), sizeof(Item));
          Process(*batch.items[i], behind ? &counts : nullptr);
        }
        const std::size_t grouped = batch.grouped.fetch_add(last - first, std::memory_order_seq_cst) + (last - first);
        if (waitSequence_.load(std::memory_order_seq_cst) == sequence &&
            grouped >= wakeAt_.load(std::memory_order_seq_cst)) {
          { std::lock_guard lock(mutex_); }
          done_.notify_all();
        }
      }
      bool allLeft;
      {
        std::lock_guard lock(mutex_);
        allLeft = ++batch.left == workers;
      }
      if (allLeft) done_.notify_all();
    }
  }

  // Until batch `sequence` is published (true) or the run has finished
  // (false), settling what the calling thread has not come to yet.
  bool AwaitBatch(uint64_t sequence, ReplyCounts& counts) {
    for (;;) {
      if (published_.load(std::memory_order_acquire) > sequence) return true;
      if (HelpSettle(counts)) continue;
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return finished_ || published_.load(std::memory_order_relaxed) > sequence; });
      if (published_.load(std::memory_order_relaxed) <= sequence) return false;
    }
  }

  // Settles one grouped request of the batches not yet handed on, taken
  // from the far end of the oldest; false when there is none. Each index is
  // taken by one worker only (helpFrom counts down), so that idle workers
  // do not search the same items over.
  bool HelpSettle(ReplyCounts& counts) {
    const uint64_t oldest = delivering_.load(std::memory_order_acquire);
    const uint64_t end = published_.load(std::memory_order_acquire);
    for (uint64_t sequence = oldest; sequence < end && sequence < oldest + kBatches; ++sequence) {
      Batch& batch = batches_[sequence % kBatches];
      const std::size_t n = batch.n.load(std::memory_order_acquire);
      for (;;) {
        // Not below the item the calling thread is at.
        const std::size_t floor = sequence == oldest ? handing_.load(std::memory_order_relaxed) : 0;
        std::size_t from = batch.helpFrom.load(std::memory_order_relaxed);
        while (from > floor && !batch.helpFrom.compare_exchange_weak(from, from - 1, std::memory_order_relaxed)) {
        }
        if (from <= floor) break;
        if (from > n) continue;  // a batch read again meanwhile
        if (TrySettle(*batch.items[from - 1], counts)) return true;
      }
    }
    return false;
  }

  // The calling thread: until the item of batch `sequence` is grouped,
  // asleep until a few more requests of the batch have been.
  void AwaitGrouped(const Batch& batch, uint64_t sequence, std::size_t index, const Item& item) {
    while (item.state.load(std::memory_order_acquire) == kPending) {
      if (SettleAhead(sequence, index)) continue;
      const std::size_t n = batch.n.load(std::memory_order_relaxed);
      const std::size_t target = std::min(n, batch.grouped.load(std::memory_order_relaxed) + kWakeChunk);
      std::unique_lock lock(mutex_);
      waitSequence_.store(sequence, std::memory_order_seq_cst);
      wakeAt_.store(target, std::memory_order_seq_cst);
      done_.wait(lock, [&] { return batch.grouped.load(std::memory_order_seq_cst) >= target; });
      wakeAt_.store(SIZE_MAX, std::memory_order_relaxed);
    }
  }

  // While the calling thread waits for item `index` of batch `sequence`:
  // settles one request grouped after it, in the batches not yet handed on,
  // so that the wait is not lost and the workers have less to settle. Goes
  // forward from where it last stopped, past requests still being grouped,
  // up to the first one no worker has taken yet; false when it found none.
  bool SettleAhead(uint64_t sequence, std::size_t index) {
    if (aheadSequence_ < sequence || (aheadSequence_ == sequence && aheadIndex_ <= index)) {
      aheadSequence_ = sequence;
      aheadIndex_ = index + 1;
    }
    const uint64_t end = published_.load(std::memory_order_acquire);
    for (; aheadSequence_ < end && aheadSequence_ < sequence + kBatches; ++aheadSequence_, aheadIndex_ = 0) {
      Batch& batch = batches_[aheadSequence_ % kBatches];
      const std::size_t taken = std::min(batch.n.load(std::memory_order_acquire),
                                         batch.next.load(std::memory_order_relaxed));
      while (aheadIndex_ < taken) {
        if (TrySettle(*batch.items[aheadIndex_++], counts_.back().counts)) return true;
      }
      if (taken < batch.n.load(std::memory_order_relaxed)) return false;  // the workers' front
    }
    return false;
  }

  // Hands on the results of batch `sequence` in order.
  bool Deliver(uint64_t sequence, ByteSource& source, std::string* error) {
    if (headersPending_) {
      headersPending_ = false;
      for (std::size_t t = 0; t < kTables; ++t) {
        if (!output_.TableRows(static_cast<Table>(t), headerText_[t])) return Refused(error);
      }
    }
    const Batch& batch = batches_[sequence % kBatches];
    const std::size_t n = batch.n.load(std::memory_order_relaxed);
    ReplyCounts& counts = counts_.back().counts;
    for (std::size_t i = 0; i < n; ++i) {
      handing_.store(i, std::memory_order_relaxed);
      Item& item = *batch.items[i];
      // The items to come: the one after next, and the reply of the next
      // once it is grouped (its lines were asked for one item earlier).
      if (i + 2 < n) PrefetchForRead(batch.items[i + 2].get(), sizeof(Item));
      if (i + 1 < n) {
        const Item& next = *batch.items[i + 1];
        if (next.state.load(std::memory_order_acquire) != kPending) {
          PrefetchForRead(next.reply.data(), std::min(next.reply.size(), kPrefetchedReply));
        }
      }
      AwaitGrouped(batch, sequence, i, item);
      if (!TrySettle(item, counts)) {
        while (item.state.load(std::memory_order_acquire) != kDone) std::this_thread::yield();
      }
      item.fresh = false;
      for (const InputWarning& warning : item.warnings) Deliver(warning);
      if (item.unreadable) summary_->NoteUnreadable(item.line);
      if (item.skipped) continue;
      if (options_.Replies && !output_.Reply(item.reply)) return Refused(error);
      if (options_.Tables) {
        for (std::size_t t = 0; t < kTables; ++t) {
          if (!item.rows[t].empty() && !output_.TableRows(static_cast<Table>(t), item.rows[t])) return Refused(error);
        }
      }
      records_ += item.records;
      output_.Progress(records_, source);
    }
    handing_.store(0, std::memory_order_relaxed);
    return true;
  }

  static bool Refused(std::string* error) {
    *error = "error writing the output";
    return false;
  }

  // On a worker: one item, grouped (kGrouped), or answered without grouping
  // or settled with `settleWith` too (kDone).
  void Process(Item& item, ReplyCounts* settleWith) {
    Group(item);
    if (item.settleDue && settleWith != nullptr) {
      Settle(item, *settleWith);
      item.settleDue = false;
    }
    item.state.store(item.settleDue ? kGrouped : kDone, std::memory_order_release);
  }

  void Group(Item& item) {
    item.ResetResults();
    if (item.blank) {
      item.reply = "{}";
      return;
    }
    const ModeSchema* mode = mode_;
    const bool jsonLines = options_.Format == InputFormat::kJsonLines;
    if (!jsonLines) {
      item.spellId = item.spell.SpellId;
      BuildRequest(*extract_, options_.Strict, &item.spell, &item.warnings);
      item.request.swap(item.spell.Request);
      item.text = item.request;
      item.rejected = item.spell.Rejected;
      if (item.request.empty() && !item.rejected) {
        item.skipped = true;  // no row of it could be read: nothing to answer
        return;
      }
    } else if (options_.Strict) {
      // Judged before grouping: a line with a warning is not grouped.
      Inspect(item, &mode, /*afterGrouping=*/false);
      if (!item.warnings.empty()) item.rejected = true;
    }
    if (item.rejected) {
      item.reply = "{}";
      item.unreadable = true;
      return;
    }
    // The reply is written into the room the item kept from its last one.
    PrefetchForWrite(item.reply.data(), std::min(item.reply.capacity(), kPrefetchedReply));
    group_(item.text, &item.reply);
    item.mode = mode;
    item.settleDue = true;
  }

  // Settles `item` if it is grouped and no other thread has taken it to
  // settle (this thread moves it from kGrouped to kSettling, then kDone);
  // false, leaving it alone, otherwise.
  bool TrySettle(Item& item, ReplyCounts& counts) {
    int grouped = kGrouped;
    if (item.state.load(std::memory_order_relaxed) != kGrouped ||
        !item.state.compare_exchange_strong(grouped, kSettling, std::memory_order_acquire)) {
      return false;
    }
    Settle(item, counts);
    item.state.store(kDone, std::memory_order_release);
    return true;
  }

  // After grouping, on any thread: the item's warnings, its counts and its
  // table rows.
  void Settle(Item& item, ReplyCounts& counts) {
    const ModeSchema* mode = item.mode;
    // Unless judged before grouping (--strict), judged over the request
    // text that the plug-in has read.
    if (options_.Format == InputFormat::kJsonLines && !options_.Strict) {
      Inspect(item, &mode, /*afterGrouping=*/true);
    }
    int64_t records = counts.Add(item.reply, mode != nullptr && !mode->HideSpellOutput);
    if (records < 0) {
      item.warnings.push_back(InputWarning{.Kind = WarningKind::kUnreadableLine, .Line = item.line});
      return;
    }
    item.records = static_cast<uint64_t>(records);
    if (layout_ != nullptr) {
      // Parsed into a pool of the thread's own, emptied before each reply:
      // a document parsed again keeps in its pool all that its earlier
      // parses took (a quarter of a gigabyte over 200,000 replies).
      thread_local auto pool = std::make_unique_for_overwrite<char[]>(kReplyPool);
      thread_local rapidjson::MemoryPoolAllocator<> allocator(pool.get(), kReplyPool);
      thread_local rapidjson::Document document(&allocator);
      document.SetNull();
      allocator.Clear();
      ParseReply(item.reply, &document);
      thread_local CsvTableText rows;
      for (std::string& text : rows.text) text.clear();
      layout_->WriteReply(document, item.spellId, item.spell.Kept, rows);
      for (std::size_t t = 0; t < kTables; ++t) item.rows[t].swap(rows.text[t]);
    }
  }

  // Inspects a JSON-lines request for its warnings, Spell.Id and mode; after
  // grouping the plug-in has found it well formed, and the fast reader can
  // take it.
  void Inspect(Item& item, const ModeSchema** mode, bool afterGrouping) {
    thread_local RequestGlance glance;
    if (afterGrouping) {
      inspector_->Inspect(item.text, item.line, &glance, &item.warnings, mode);
    } else {
      InspectRequest(item.text, item.line, *options_.Modes, &glance, &item.warnings);
      *mode = FindMode(*options_.Modes, glance.Group);
    }
    item.spellId.swap(glance.SpellId);
  }

  const BatchOptions& options_;
  const GroupFunction& group_;
  BatchOutput& output_;
  BatchSummary* summary_;
  WarningTally tally_;
  const ModeSchema* mode_ = nullptr;
  std::unique_ptr<RequestInspector> inspector_;  // the schema's fields by shape
  std::unique_ptr<TableLayout> layout_;
  std::array<std::string, kTables> headerText_;
  bool headersPending_ = false;
  const ExtractLayout* extract_ = nullptr;
  std::array<Batch, kBatches> batches_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a batch published, or the end
  std::condition_variable done_;  // a batch left by every worker, or grouped as far as wakeAt_
  bool finished_ = false;         // under mutex_
  alignas(64) std::atomic<uint64_t> published_{0};  // batches handed to the workers, changed under mutex_
  std::atomic<uint64_t> delivering_{0};             // the batch being handed on
  std::atomic<std::size_t> handing_{0};             // its item being handed on
  // The calling thread waits for batch waitSequence_ to be grouped as far
  // as wakeAt_ (SIZE_MAX when it does not wait).
  alignas(64) std::atomic<uint64_t> waitSequence_{UINT64_MAX};
  std::atomic<std::size_t> wakeAt_{SIZE_MAX};
  // Each thread's counts on cache lines of their own: they change on every
  // request, and a line shared between two threads would pass to and fro.
  struct alignas(64) WorkerCounts {
    ReplyCounts counts;
  };
  std::vector<WorkerCounts> counts_;
  uint64_t records_ = 0;
  // Where SettleAhead goes on from.
  uint64_t aheadSequence_ = 0;
  std::size_t aheadIndex_ = 0;
  // JSON lines: the bytes read past the last batch's last line (in that
  // batch's block), the lines and the bytes of whole lines read so far,
  // and whether the input has ended.
  std::string_view carry_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;  // the lines being cut: offset and length
  uint64_t linesRead_ = 0;
  uint64_t bytesRead_ = 0;
  bool atEnd_ = false;
};

}  // namespace

bool RunBatch(ByteSource& source, const BatchOptions& options, const GroupFunction& group, BatchOutput& output,
              BatchSummary* summary, std::string* error) {
  auto runner = std::make_shared<Runner>(options, group, output, summary);
  const bool ok = runner->Run(source, error);
  if (options.Storage != nullptr) *options.Storage = std::move(runner);
  return ok;
}

}  // namespace vn::batch
