#include "python/src/frame.h"

#include <algorithm>

#include <rapidjson/document.h>

#include "python/src/threads.h"

namespace vnpy {
namespace {

using vn::batch::Table;

constexpr std::size_t kSpellsPerBlock = 256;  // spells a thread takes at a time
constexpr std::size_t kBlocksPerJob = 16;     // blocks per thread in a round
constexpr char kDelimiter = ',';              // of the row texts handed to the builder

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
      .Mode = request_.Mode, .ColumnMap = request_.ColumnMap, .Keep = request_.Keep, .Delimiter = kDelimiter};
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

  // The rows are gathered into spells here, in row order, a round at a
  // time; each round's spells are built into requests, grouped and written
  // in blocks on the threads, so that only one round's requests are held.
  const unsigned int jobs = std::max(request_.Jobs, 1u);
  const std::size_t roundSpells = kSpellsPerBlock * kBlocksPerJob * jobs;
  std::vector<vn::batch::ExtractSpell> spells;
  spells.reserve(roundSpells);
  std::vector<std::vector<vn::batch::InputWarning>> warnings;

  auto groupRound = [&] {
    const std::size_t blocks = (spells.size() + kSpellsPerBlock - 1) / kSpellsPerBlock;
    const std::size_t first = result.Blocks.size();
    result.Blocks.resize(first + blocks);
    for (std::size_t b = first; b < result.Blocks.size(); ++b) {
      for (std::size_t t = 0; t < vn::batch::kTables; ++t) result.Blocks[b][t].Columns = result.Headers[t].size();
    }
    warnings.assign(blocks, {});
    RunOnThreads(blocks, jobs, [&](std::size_t b, std::vector<char>& buffer) {
      CellSink sink(result.Blocks[first + b]);
      rapidjson::Document reply;
      const std::size_t end = std::min(spells.size(), (b + 1) * kSpellsPerBlock);
      for (std::size_t s = b * kSpellsPerBlock; s < end; ++s) {
        vn::batch::ExtractSpell& spell = spells[s];
        vn::batch::BuildRequest(layout_, /*strict=*/false, &spell, &warnings[b]);
        vn::batch::ParseReply(data_.Process(spell.Request.c_str(), buffer), &reply);
        tables.WriteReply(reply, spell.SpellId, spell.Kept, sink);
      }
    });
    for (std::vector<vn::batch::InputWarning>& block : warnings) {
      for (vn::batch::InputWarning& warning : block) result.Warnings.push_back(std::move(warning));
    }
    spells.clear();
  };

  // Each row goes to the builder as the CSV reader hands over a row it has
  // not split: its text (the cells joined as RFC 4180 writes them), the
  // cell that keys the spell, and whether every cell is blank.
  vn::batch::RequestBuilder builder(layout_);
  const std::ptrdiff_t keyColumn = builder.keyColumn();
  std::vector<std::string_view> cells(cells_.Header().size());
  vn::batch::RawCsvRow row;
  vn::batch::ExtractSpell done;
  for (std::size_t r = 0; r < cells_.Rows(); ++r) {
    row.Blank = true;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      cells[c] = cells_.Cell(c, r);
      row.Blank = row.Blank && cells[c].find_first_not_of(" \t") == std::string_view::npos;
    }
    row.Text.clear();
    vn::batch::AppendCsvRow(cells, &row.Text, kDelimiter);
    row.Key.assign(keyColumn >= 0 ? cells[static_cast<std::size_t>(keyColumn)] : std::string_view());
    row.Line = r + 1;
    if (builder.Add(row, &done)) {
      spells.push_back(std::move(done));
      if (spells.size() == roundSpells) groupRound();
    }
  }
  if (builder.Finish(&done)) spells.push_back(std::move(done));
  groupRound();
  return result;
}

}  // namespace vnpy
