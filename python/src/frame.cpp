#include "python/src/frame.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <rapidjson/document.h>

namespace vnpy {
namespace {

using vn::batch::Table;

constexpr std::size_t kSpellsPerBlock = 256;  // spells a thread takes at a time

// Collects table rows into cells.
class CellSink : public vn::batch::RowSink {
 public:
  explicit CellSink(TableBlock& tables) : tables_(tables) {}
  void Row(Table table, std::span<const std::string_view> cells) override {
    TableCells& out = tables_[static_cast<std::size_t>(table)];
    for (std::size_t c = 0; c < out.Columns; ++c) {
      if (c < cells.size()) out.Text.append(cells[c]);
      out.Ends.push_back(out.Text.size());
    }
  }

 private:
  TableBlock& tables_;
};

}  // namespace

bool FrameGrouping::BindFrame(std::string* error) {
  const vn::batch::ExtractOptions options{
      .Mode = request_.Mode, .ColumnMap = request_.ColumnMap, .Keep = request_.Keep};
  return layout_.Build(cells_.Header(), options, error);
}

FrameTables FrameGrouping::GroupFrame() {
  FrameTables result;
  result.UnusedColumns = layout_.unusedColumns();
  const vn::batch::TableLayout tables(*request_.Mode, layout_.keptNames());
  for (std::size_t t = 0; t < vn::batch::kTables; ++t) {
    auto header = tables.Header(static_cast<Table>(t));
    result.Headers[t].assign(header.begin(), header.end());
  }

  // The spells, built in row order as the CSV route builds them.
  std::vector<vn::batch::ExtractSpell> spells;
  {
    vn::batch::RequestBuilder builder(layout_);
    vn::batch::CsvRow row;
    row.Cells.resize(cells_.Header().size());
    vn::batch::ExtractSpell done;
    auto take = [&] {
      vn::batch::BuildRequest(layout_, /*strict=*/false, &done, &result.Warnings);
      spells.push_back(std::move(done));
    };
    for (std::size_t r = 0; r < cells_.Rows(); ++r) {
      for (std::size_t c = 0; c < row.Cells.size(); ++c) row.Cells[c].assign(cells_.Cell(c, r));
      row.Line = r + 1;
      if (builder.Add(row, &done)) take();
    }
    if (builder.Finish(&done)) take();
  }

  // Grouped and written block by block on the threads; the blocks are
  // joined in order afterwards.
  const std::size_t blocks = (spells.size() + kSpellsPerBlock - 1) / kSpellsPerBlock;
  result.Blocks.resize(blocks);
  for (TableBlock& block : result.Blocks) {
    for (std::size_t t = 0; t < vn::batch::kTables; ++t) block[t].Columns = result.Headers[t].size();
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    std::vector<char> buffer;
    rapidjson::Document reply;
    for (std::size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < blocks;) {
      CellSink sink(result.Blocks[b]);
      const std::size_t end = std::min(spells.size(), (b + 1) * kSpellsPerBlock);
      for (std::size_t s = b * kSpellsPerBlock; s < end; ++s) {
        vn::batch::ParseReply(data_.Process(spells[s].Request.c_str(), buffer), &reply);
        tables.WriteReply(reply, spells[s].SpellId, spells[s].Kept, sink);
      }
    }
  };
  const unsigned int jobs =
      static_cast<unsigned int>(std::clamp<std::size_t>(request_.Jobs, 1, std::max<std::size_t>(blocks, 1)));
  std::vector<std::thread> threads;
  threads.reserve(jobs - 1);
  for (unsigned int t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();

  return result;
}

}  // namespace vnpy
