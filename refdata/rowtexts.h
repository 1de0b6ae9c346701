// The rows of a data folder's six table files as deciphered text, for
// showing a data manager the row behind a grouping decision. Read on
// demand by the explaining tools, never while grouping, so the tables
// themselves keep only each entry's row number.
#ifndef VN_REFDATA_ROWTEXTS_H_
#define VN_REFDATA_ROWTEXTS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/text.h"
#include "model/trace.h"

namespace vn {

struct KeyChoice;  // refdata/tablekey.h

class RowTexts {
 public:
  // Deciphers every file of `dataFolder` (a path prefix ending with its
  // separator) with the TableFileKey setting. False when no usable key was
  // found; a file that cannot be opened simply has no rows.
  bool Load(const std::string& dataFolder);
  // The same with the key `key` stands for.
  bool Load(const std::string& dataFolder, const KeyChoice& key);

  // The fields of a row (1-based, header included); empty when there is
  // no such row.
  const std::vector<std::string>* Row(TableRow row) const;

  // The row of Lists.csv.enc that gives `code` its value in the list
  // `list` (the last such row, as the loader keeps the last); 0 when none.
  int32_t ListRow(std::string_view list, std::string_view code) const;

 private:
  static constexpr std::size_t kFiles = 7;  // TableFile values, None included
  std::array<std::vector<std::vector<std::string>>, kFiles> rows_;
  TextMap<int32_t> listRows_;  // "list\ncode" to its row
};

}  // namespace vn

#endif  // VN_REFDATA_ROWTEXTS_H_
