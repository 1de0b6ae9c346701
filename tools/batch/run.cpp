#include "tools/batch/run.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vn::batch {
namespace {

constexpr std::size_t kItemsPerJob = 256;  // requests per thread in each batch
constexpr std::size_t kBatches = 4;         // batches on their way at once

// One request on its way through the run.
struct Item {
  std::string request;
  uint64_t line = 0;
  bool blank = false;
  bool rejected = false;
  bool unreadable = false;  // not grouped under --strict
  std::string spellId;
  ExtractSpell spell;  // an extract's rows, built into `request` by the worker
  std::string reply;
  std::vector<InputWarning> warnings;
  std::array<std::string, kTables> rows;
  uint64_t records = 0;
  const ModeSchema* mode = nullptr;  // the grouping method known before grouping
  bool settle = false;   // grouped; the warnings, counts and rows are still to find
  bool fresh = false;    // reset for the batch being read, not yet handed on
  bool skipped = false;  // an extract spell without a readable row: no reply

  void Reset() {
    records = 0;
    skipped = false;
    settle = false;
    request.clear();
    blank = rejected = unreadable = false;
    spellId.clear();
    reply.clear();
    warnings.clear();
    for (std::string& text : rows) text.clear();
  }
};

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
    LineSplitter lines(source);
    std::string_view line;
    bool more = true;
    auto read = [&](std::vector<std::unique_ptr<Item>>& items) {
      std::size_t n = 0;
      while (n < BatchSize() && (more = lines.Next(&line))) {
        Item& item = NextItem(items, n++);
        item.line = lines.lineNumber();
        item.blank = IsBlank(line);
        if (!item.blank) item.request.assign(line);
      }
      summary_->LinesRead = lines.lineNumber();
      if (options_.Tables && layout_ == nullptr) ChooseTableMode(items, n);
      return n;
    };
    bool ok = Pipeline(read, [&] { return more; }, source, error);
    if (ok && options_.Tables && layout_ == nullptr) ChooseTableMode(batches_[0].items, 0);
    return ok;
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
    auto read = [&](std::vector<std::unique_ptr<Item>>& items) {
      std::size_t n = 0;
      while (n < BatchSize() && more) {
        Item& item = NextItem(items, n);
        bool done = (more = reader.NextRaw(&raw, keyColumn)) ? builder.Add(raw, &item.spell)
                                                              : builder.Finish(&item.spell);
        if (!done) continue;
        ++n;
        item.line = item.spell.FirstLine;
        item.spellId = item.spell.SpellId;
      }
      summary_->LinesRead = reader.lines();
      return n;
    };
    return Pipeline(read, [&] { return more; }, source, error);
  }

  std::size_t BatchSize() const { return kItemsPerJob * std::max(1u, options_.Jobs); }

  Item& NextItem(std::vector<std::unique_ptr<Item>>& items, std::size_t index) {
    if (index == items.size()) items.push_back(std::make_unique<Item>());
    Item& item = *items[index];
    if (!item.fresh) item.Reset();
    item.fresh = true;
    return item;
  }

  // For JSON lines without --mode: the tables take the mode of the first
  // request of the first batch that names one, else the first mode. The
  // layout is settled before the workers see that batch and never changes
  // afterwards, since they read it while the next batches are read.
  void ChooseTableMode(const std::vector<std::unique_ptr<Item>>& items, std::size_t n) {
    const ModeSchema* mode = mode_;
    for (std::size_t i = 0; i < n && mode == nullptr; ++i) {
      if (items[i]->blank) continue;
      RequestGlance glance;
      std::vector<InputWarning> ignored;
      InspectRequest(items[i]->request, 0, *options_.Modes, &glance, &ignored);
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
  // batches ahead into a ring and hands them on in order as they are done,
  // while the workers go from one batch to the next without waiting for
  // one another, for the input or for the output. With one worker the
  // calling thread also finds each grouped request's warnings, counts and
  // rows (Settle), so that the worker does nothing but group.
  template <typename Read, typename More>
  bool Pipeline(Read& read, More more, ByteSource& source, std::string* error) {
    const unsigned workers = std::max(1u, options_.Jobs);
    counts_.resize(workers);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) threads.emplace_back([this, w, workers] { Work(w, workers); });
    bool ok = true;
    uint64_t delivered = 0;
    for (;;) {
      // Read ahead while a batch is free: one that every worker has left.
      while (published_ - delivered < kBatches && more()) {
        Batch& batch = batches_[published_ % kBatches];
        {
          std::unique_lock lock(mutex_);
          done_.wait(lock, [&] { return batch.left == batch.workers; });
        }
        std::size_t n = read(batch.items);
        if (n == 0) break;
        batch.n = n;
        batch.next.store(0, std::memory_order_relaxed);
        batch.done.store(0, std::memory_order_relaxed);
        batch.left = 0;
        batch.workers = workers;
        {
          std::lock_guard lock(mutex_);
          ++published_;
        }
        wake_.notify_all();
      }
      if (delivered == published_) break;
      Batch& batch = batches_[delivered % kBatches];
      {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return batch.done.load(std::memory_order_acquire) == batch.n; });
      }
      ++delivered;
      if (!Deliver(batch.items, batch.n, source, error)) {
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

  // A worker: takes the requests of each published batch in turn, as many
  // as it can get, and says when it leaves the batch and when it finished
  // the batch's last request.
  void Work(unsigned worker, unsigned workers) {
    for (uint64_t sequence = 0;; ++sequence) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return finished_ || published_ > sequence; });
        if (published_ <= sequence) return;
      }
      Batch& batch = batches_[sequence % kBatches];
      bool last = false;
      for (std::size_t i; (i = batch.next.fetch_add(1, std::memory_order_relaxed)) < batch.n;) {
        Process(*batch.items[i], counts_[worker].counts);
        if (batch.done.fetch_add(1, std::memory_order_acq_rel) + 1 == batch.n) last = true;
      }
      bool allLeft;
      {
        std::lock_guard lock(mutex_);
        allLeft = ++batch.left == workers;
      }
      if (last || allLeft) done_.notify_all();
    }
  }

  // Hands on the results of items [0, n) in order.
  bool Deliver(std::vector<std::unique_ptr<Item>>& items, std::size_t n, ByteSource& source, std::string* error) {
    if (headersPending_) {
      headersPending_ = false;
      for (std::size_t t = 0; t < kTables; ++t) {
        if (!output_.TableRows(static_cast<Table>(t), headerText_[t])) return Refused(error);
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      Item& item = *items[i];
      item.fresh = false;
      if (item.settle) Settle(item, counts_[0].counts);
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
    return true;
  }

  static bool Refused(std::string* error) {
    *error = "error writing the output";
    return false;
  }

  // On any thread: one item, with its own counts.
  void Process(Item& item, ReplyCounts& counts) {
    if (item.blank) {
      item.reply = "{}";
      return;
    }
    const ModeSchema* mode = mode_;
    const bool jsonLines = options_.Format == InputFormat::kJsonLines;
    if (!jsonLines) {
      BuildRequest(*extract_, options_.Strict, &item.spell, &item.warnings);
      item.request.swap(item.spell.Request);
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
    group_(item.request, &item.reply);
    item.mode = mode;
    if (settleInDeliver_) {
      item.settle = true;
    } else {
      Settle(item, counts);
    }
  }

  // After grouping: the item's warnings, its counts and its table rows.
  void Settle(Item& item, ReplyCounts& counts) {
    item.settle = false;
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
      thread_local rapidjson::Document document;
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
    RequestGlance glance;
    if (afterGrouping) {
      InspectReadRequest(item.request, item.line, *options_.Modes, &glance, &item.warnings);
    } else {
      InspectRequest(item.request, item.line, *options_.Modes, &glance, &item.warnings);
    }
    item.spellId = std::move(glance.SpellId);
    *mode = FindMode(*options_.Modes, glance.Group);
  }

  const BatchOptions& options_;
  const GroupFunction& group_;
  BatchOutput& output_;
  BatchSummary* summary_;
  WarningTally tally_;
  const ModeSchema* mode_ = nullptr;
  std::unique_ptr<TableLayout> layout_;
  std::array<std::string, kTables> headerText_;
  bool headersPending_ = false;
  const ExtractLayout* extract_ = nullptr;
  // The ring of batches; `n`, `workers` and the items are written by the
  // calling thread only while no worker is in the batch (left == workers).
  struct Batch {
    std::vector<std::unique_ptr<Item>> items;
    std::size_t n = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    unsigned left = 0;     // workers that have left it, under mutex_
    unsigned workers = 0;  // workers that will pass through it
  };
  std::array<Batch, kBatches> batches_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a batch published, or the end
  std::condition_variable done_;  // a batch finished, or left by every worker
  uint64_t published_ = 0;        // batches handed to the workers, under mutex_
  bool finished_ = false;
  const bool settleInDeliver_ = options_.Jobs <= 1;
  // Each worker's counts on cache lines of their own: they change on every
  // request, and a line shared between two workers would pass to and fro.
  struct alignas(64) WorkerCounts {
    ReplyCounts counts;
  };
  std::vector<WorkerCounts> counts_;
  uint64_t records_ = 0;
};

}  // namespace

bool RunBatch(ByteSource& source, const BatchOptions& options, const GroupFunction& group, BatchOutput& output,
              BatchSummary* summary, std::string* error) {
  Runner runner(options, group, output, summary);
  return runner.Run(source, error);
}

}  // namespace vn::batch
