// The cells of a pandas data frame as the CSV route sees the cells of an
// extract: one text per row and column. Read once with the interpreter's
// lock held; afterwards only plain C++ memory is touched, so grouping can
// run without the lock on many threads.
#ifndef VN_PYTHON_CELLS_H_
#define VN_PYTHON_CELLS_H_

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vnpy {

// What each kind of value becomes, as it would read in a CSV extract:
//  - str: its UTF-8 text, as it stands (the route trims it like any cell);
//  - a missing value (None, a float NaN, or one of the caller's missing-
//    value objects: pandas' NA and NaT): an empty cell, as a missing value
//    is written to a CSV file, so that a float column of ages with gaps
//    reads like the column of text it came from; a text such as "NaN"
//    stays a text;
//  - an integer, and a float with an integral value of at most 2^53: its
//    decimal digits ("45", not "45.0");
//  - any other float: the shortest text that reads back as the same number;
//  - bool: "True" or "False";
//  - anything else: str(value).
class CellTable {
 public:
  // `columns` is a sequence of (header, values) pairs, values a
  // one-dimensional numpy array of objects, integers, floats or bools, all
  // of one length; `missing` holds the objects that stand for a missing
  // value besides None. Raises TypeError or ValueError otherwise.
  CellTable(const pybind11::sequence& columns, const pybind11::tuple& missing);
  CellTable(const CellTable&) = delete;
  CellTable& operator=(const CellTable&) = delete;

  const std::vector<std::string>& Header() const { return header_; }
  std::size_t Rows() const { return rows_; }
  std::string_view Cell(std::size_t column, std::size_t row) const { return cells_[column][row]; }

 private:
  void ReadColumn(const std::string& header, const pybind11::array& values, std::vector<std::string_view>& cells);
  void ReadObjects(const pybind11::array& values, std::vector<std::string_view>& cells);
  // A copy of `text` in the table's own storage.
  std::string_view Keep(std::string_view text);

  std::vector<std::string> header_;
  std::size_t rows_ = 0;
  std::vector<std::vector<std::string_view>> cells_;  // [column][row]
  std::vector<PyObject*> missing_;  // borrowed: the caller's tuple holds them
  std::vector<std::unique_ptr<char[]>> blocks_;  // the cell texts, block by block
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

// The cell text of one float value, by the rules above ("" for NaN).
std::string FloatCell(double value);

}  // namespace vnpy

#endif  // VN_PYTHON_CELLS_H_
