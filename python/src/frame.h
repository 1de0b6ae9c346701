// A data frame in the CSV route's shape grouped to the four flat tables:
// the frame's cells go through the batch library's extract rules (column
// rules, column map, spells of consecutive rows, input diagnostics) into
// requests, the requests through the data set, the replies into the rows
// of the same tables the CSV route writes.
#ifndef VN_PYTHON_FRAME_H_
#define VN_PYTHON_FRAME_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "python/src/cells.h"
#include "python/src/dataset.h"
#include "tools/batch/diagnostics.h"
#include "tools/batch/extract.h"
#include "tools/batch/schema.h"
#include "tools/batch/tables.h"

namespace vnpy {

// The cells of one table, row by row: Ends[i] is where cell i ends in Text.
struct TableCells {
  std::size_t Columns = 0;
  std::string Text;
  std::vector<std::size_t> Ends;

  std::size_t Rows() const { return Columns == 0 ? 0 : Ends.size() / Columns; }
  std::string_view Cell(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : Ends[index - 1];
    return std::string_view(Text).substr(begin, Ends[index] - begin);
  }
};

using TableBlock = std::array<TableCells, vn::batch::kTables>;

struct FrameTables {
  std::array<std::vector<std::string>, vn::batch::kTables> Headers;
  // The rows of the tables in blocks of consecutive spells, in order.
  std::vector<TableBlock> Blocks;
  std::vector<vn::batch::InputWarning> Warnings;  // row order; Line is the frame's row position + 1
  std::vector<std::string> UnusedColumns;
};

struct FrameRequest {
  const vn::batch::ModeSchema* Mode = nullptr;
  std::vector<vn::batch::ColumnMapEntry> ColumnMap;
  std::vector<std::string> Keep;
  unsigned int Jobs = 1;
};

// Contract:
//  - BindFrame checks the layout of `cells` for `request` (false, with the
//    reason in *error, when a kept column is missing); it needs the
//    interpreter's lock only as long as the caller holds `cells`.
//  - GroupFrame then does the rest without touching any Python object:
//    safe to run with the lock released. The tables' rows are in the order
//    of the spells in the frame, whatever the number of threads.
class FrameGrouping {
 public:
  FrameGrouping(const DataSet& data, const CellTable& cells, const FrameRequest& request)
      : data_(data), cells_(cells), request_(request) {}
  bool BindFrame(std::string* error);
  FrameTables GroupFrame();

 private:
  const DataSet& data_;
  const CellTable& cells_;
  const FrameRequest& request_;
  vn::batch::ExtractLayout layout_;
};

}  // namespace vnpy

#endif  // VN_PYTHON_FRAME_H_
