// The TableFileKey setting: the 15-character pass phrase of the table files.
//
// It is taken from the environment variable VN_TABLE_FILE_KEY (an empty
// value counts as not set), or else from the first line of the file
// TableFileKey.txt in the data folder (a trailing carriage return or line
// feed is not part of it). A usable key is exactly 15 printable ASCII
// characters (bytes 0x20 to 0x7E).
//
// The key is a secret of the data supplier: nothing here logs or prints
// it, and the problem texts describe the key without quoting it.
#ifndef VN_REFDATA_TABLEKEY_H_
#define VN_REFDATA_TABLEKEY_H_

#include <string>
#include <string_view>

#include "refdata/referencedata.h"

namespace vn {

inline constexpr std::size_t kTableKeyLength = 15;
inline constexpr const char* kTableKeyVariable = "VN_TABLE_FILE_KEY";
inline constexpr const char* kTableKeyFileName = "TableFileKey.txt";

// Overwrites the whole of `text`'s storage with zeros and empties it.
void WipeText(std::string& text) noexcept;

// Every copy wipes its key text when it is destroyed.
struct TableKey {
  std::string Value;                   // the key; empty unless usable
  KeySource Source = KeySource::None;  // where it was found
  std::string Origin;                  // the same in words, e.g. "the key file data/TableFileKey.txt"
  std::string Problem;                 // empty when the key is usable

  ~TableKey() { WipeText(Value); }
};

// The key a preparation is to use: the TableFileKey setting, read when the
// preparation starts (what the plug-in does), or a key its caller chose,
// with words for where that one came from. Each copy wipes its key text
// when it is destroyed; the text is never printed.
struct KeyChoice {
  bool FromSetting = true;
  std::string Text;    // the chosen key (unless FromSetting)
  std::string Origin;  // where it came from, e.g. "the key file k.txt given with --key-file"

  ~KeyChoice() { WipeText(Text); }

  static KeyChoice Setting() { return KeyChoice{}; }
  static KeyChoice Given(std::string_view key, std::string origin) {
    return KeyChoice{false, std::string(key), std::move(origin)};
  }
};

// Empty when `key` is usable, else what is wrong with it, e.g. "the key
// has 14 characters; it must have 15".
std::string TableKeyProblem(std::string_view key);

// Reads a key from the first line of `path` (Source KeyFile). A missing or
// unreadable file, or an unusable key, is reported in Problem.
TableKey ReadTableKeyFile(const std::string& path);

// The setting for the data folder `dataFolder` (a path prefix to which the
// file name is appended unchanged): the environment, else the key file.
TableKey ResolveTableKey(const std::string& dataFolder);

// The key `choice` stands for, for the data folder `dataFolder`: the
// setting (ResolveTableKey), or the chosen key (Source Explicit, Origin as
// the choice names it), its Problem naming the origin.
TableKey ChooseTableKey(const std::string& dataFolder, const KeyChoice& choice);

// Words for a key source: "the environment variable VN_TABLE_FILE_KEY",
// "the file TableFileKey.txt", ...
std::string_view KeySourceText(KeySource source);

}  // namespace vn

#endif  // VN_REFDATA_TABLEKEY_H_
