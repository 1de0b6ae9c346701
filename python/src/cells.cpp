#include "python/src/cells.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace py = pybind11;

namespace vnpy {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53

template <typename T>
std::string IntegerCell(T value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// Reads a strided one-dimensional array of T as cells, `text` making each.
template <typename T, typename Text>
void ReadNumbers(const py::array& values, std::vector<std::string_view>& cells, const Text& text) {
  const char* data = static_cast<const char*>(values.data());
  const py::ssize_t stride = values.strides(0);
  for (std::size_t row = 0; row < cells.size(); ++row) {
    T value;
    std::memcpy(&value, data + static_cast<py::ssize_t>(row) * stride, sizeof value);
    cells[row] = text(value);
  }
}

}  // namespace

std::string FloatCell(double value) {
  if (std::isnan(value)) return {};
  if (std::fabs(value) <= kLargestExactInteger && value == std::trunc(value)) {
    return IntegerCell(static_cast<int64_t>(value));
  }
  char digits[32];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

CellTable::CellTable(const py::sequence& columns, const py::tuple& missing) {
  for (const py::handle& value : missing) missing_.push_back(value.ptr());
  bool first = true;
  for (const py::handle& column : columns) {
    py::tuple pair = py::reinterpret_borrow<py::tuple>(column);
    if (!py::isinstance<py::tuple>(column) || pair.size() != 2) {
      throw py::type_error("a column is a (header, values) pair");
    }
    header_.push_back(py::str(pair[0]));
    py::array values = py::reinterpret_borrow<py::array>(pair[1]);
    if (!py::isinstance<py::array>(pair[1]) || values.ndim() != 1) {
      throw py::type_error("the values of column '" + header_.back() + "' are not a one-dimensional array");
    }
    const std::size_t rows = static_cast<std::size_t>(values.shape(0));
    if (first) rows_ = rows;
    first = false;
    if (rows != rows_) throw py::value_error("the columns differ in length");
    cells_.emplace_back(rows_);
    ReadColumn(header_.back(), values, cells_.back());
  }
}

void CellTable::ReadColumn(const std::string& header, const py::array& values, std::vector<std::string_view>& cells) {
  const py::dtype type = values.dtype();
  const char kind = type.kind();
  const py::ssize_t size = type.itemsize();
  auto keepInteger = [this](auto value) { return Keep(IntegerCell(value)); };
  auto keepFloat = [this](double value) { return Keep(FloatCell(value)); };
  if (kind == 'O') {
    ReadObjects(values, cells);
  } else if (kind == 'i' && size == 8) {
    ReadNumbers<int64_t>(values, cells, keepInteger);
  } else if (kind == 'i' && size == 4) {
    ReadNumbers<int32_t>(values, cells, keepInteger);
  } else if (kind == 'i' && size == 2) {
    ReadNumbers<int16_t>(values, cells, keepInteger);
  } else if (kind == 'i' && size == 1) {
    ReadNumbers<int8_t>(values, cells, [this](int8_t v) { return Keep(IntegerCell(int{v})); });
  } else if (kind == 'u' && size == 8) {
    ReadNumbers<uint64_t>(values, cells, keepInteger);
  } else if (kind == 'u' && size == 4) {
    ReadNumbers<uint32_t>(values, cells, keepInteger);
  } else if (kind == 'u' && size == 2) {
    ReadNumbers<uint16_t>(values, cells, keepInteger);
  } else if (kind == 'u' && size == 1) {
    ReadNumbers<uint8_t>(values, cells, [this](uint8_t v) { return Keep(IntegerCell(unsigned{v})); });
  } else if (kind == 'f' && size == 8) {
    ReadNumbers<double>(values, cells, keepFloat);
  } else if (kind == 'f' && size == 4) {
    ReadNumbers<float>(values, cells, keepFloat);
  } else if (kind == 'b' && size == 1) {
    ReadNumbers<bool>(values, cells,
                      [](bool v) { return std::string_view(v ? "True" : "False"); });
  } else {
    throw py::type_error("column '" + header + "' holds values of the type " +
                         std::string(py::str(py::handle(type))) + ", which cannot be read as cells");
  }
}

void CellTable::ReadObjects(const py::array& values, std::vector<std::string_view>& cells) {
  const char* data = static_cast<const char*>(values.data());
  const py::ssize_t stride = values.strides(0);
  for (std::size_t row = 0; row < cells.size(); ++row) {
    PyObject* item;
    std::memcpy(&item, data + static_cast<py::ssize_t>(row) * stride, sizeof item);
    // Texts first: they are most of an extract's cells.
    if (PyUnicode_Check(item)) {
      if (PyUnicode_IS_COMPACT_ASCII(item)) {
        cells[row] = Keep(std::string_view(static_cast<const char*>(PyUnicode_DATA(item)),
                                           static_cast<std::size_t>(PyUnicode_GET_LENGTH(item))));
        continue;
      }
      Py_ssize_t length = 0;
      const char* text = PyUnicode_AsUTF8AndSize(item, &length);
      if (text == nullptr) throw py::error_already_set();
      cells[row] = Keep(std::string_view(text, static_cast<std::size_t>(length)));
    } else if (item == Py_None) {
      continue;
    } else if (PyFloat_Check(item)) {
      const double value = PyFloat_AS_DOUBLE(item);
      if (!std::isnan(value)) cells[row] = Keep(FloatCell(value));
    } else if (std::find(missing_.begin(), missing_.end(), item) != missing_.end()) {
      continue;
    } else if (PyBool_Check(item)) {
      cells[row] = item == Py_True ? "True" : "False";
    } else if (PyLong_Check(item)) {
      int overflow = 0;
      const long long value = PyLong_AsLongLongAndOverflow(item, &overflow);
      cells[row] = overflow == 0 ? Keep(IntegerCell(value)) : Keep(std::string(py::str(item)));
    } else {
      cells[row] = Keep(std::string(py::str(item)));
    }
  }
}

std::string_view CellTable::Keep(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > left_) {
    const std::size_t size = std::max(kBlockSize, text.size());
    blocks_.push_back(std::make_unique<char[]>(size));
    free_ = blocks_.back().get();
    left_ = size;
  }
  std::memcpy(free_, text.data(), text.size());
  std::string_view kept(free_, text.size());
  free_ += text.size();
  left_ -= text.size();
  return kept;
}

}  // namespace vnpy
