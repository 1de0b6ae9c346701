#include "refdata/rowtexts.h"

#include "refdata/tablefilereader.h"
#include "refdata/tablekey.h"

namespace vn {
namespace {

std::string ListKey(std::string_view list, std::string_view code) {
  std::string key(list);
  key += '\n';
  key.append(code);
  return key;
}

}  // namespace

bool RowTexts::Load(const std::string& dataFolder) { return Load(dataFolder, KeyChoice::Setting()); }

bool RowTexts::Load(const std::string& dataFolder, const KeyChoice& choice) {
  for (auto& rows : rows_) rows.clear();
  listRows_.clear();
  const TableKey key = ChooseTableKey(dataFolder, choice);
  if (!key.Problem.empty()) return false;
  for (std::size_t f = 1; f < kFiles; ++f) {
    TableFileReader reader;
    // Every row is kept, the header too, so that row n is entry n - 1.
    if (!reader.Open(dataFolder + TableFileName(static_cast<TableFile>(f)), key.Value, TableReadOptions{})) continue;
    auto& rows = rows_[f];
    while (reader.ReadRow() != 0) {
      const auto fields = reader.Row();
      rows.emplace_back(fields.begin(), fields.end());
    }
  }
  const auto& lists = rows_[static_cast<std::size_t>(TableFile::Lists)];
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (lists[i].size() != 3) continue;
    listRows_.insert_or_assign(ListKey(lists[i][0], lists[i][1]), static_cast<int32_t>(i + 1));
  }
  return true;
}

const std::vector<std::string>* RowTexts::Row(TableRow row) const {
  const auto& rows = rows_[static_cast<std::size_t>(row.File)];
  if (row.Row < 1 || static_cast<std::size_t>(row.Row) > rows.size()) return nullptr;
  return &rows[static_cast<std::size_t>(row.Row) - 1];
}

int32_t RowTexts::ListRow(std::string_view list, std::string_view code) const {
  const int32_t* row = FindIn(listRows_, ListKey(list, code));
  return row == nullptr ? 0 : *row;
}

}  // namespace vn
