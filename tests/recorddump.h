// Canonical text of records and requests, so that tests comparing a model
// with the program (or one reader with another) show readable differences.
#ifndef VN_TESTS_RECORDDUMP_H_
#define VN_TESTS_RECORDDUMP_H_

#include <string>

#include "model/record.h"
#include "plugin/requestreader.h"

namespace vn::testdump {

// Success, then the fields and lists in name order, then the errors in order.
inline std::string Dump(const GroupingRecord& record) {
  std::string out = record.Success ? "Success\n" : "Failure\n";
  record.Fields.ForEach([&](const std::string& name, const std::string& value) {
    out += "  F " + name + " = [" + value + "]\n";
  });
  record.Lists.ForEach([&](const std::string& name, const TextList& list) {
    out += "  L " + name + " =";
    for (const std::string& value : list) out += " [" + value + "]";
    out += "\n";
  });
  for (const GroupingError& error : record.Errors) {
    out += "  E field=[" + error.Field + "] value=[" + error.Value + "] index=[" + error.Index +
           "] message=" + std::to_string(error.MessageId) + " section=" + std::to_string(error.SectionId) + "\n";
  }
  return out;
}

// The spell record, then each episode headed by `episodeWord` and its number.
inline std::string DumpRecords(const SpellData& spell, const char* episodeWord) {
  std::string out = "spell:\n" + Dump(spell.Spell);
  for (std::size_t i = 0; i < spell.Episodes.size(); ++i) {
    out += std::string(episodeWord) + " " + std::to_string(i) + ":\n" + Dump(spell.Episodes[i]);
  }
  return out;
}

// A request as read: its header, then the records as DumpRecords gives them.
inline std::string DumpRequest(const RequestHeader& header, const SpellData& spell) {
  std::string out = "group [" + header.Group + "]\n";
  out += header.HasMaxErrors ? "max errors " + std::to_string(header.MaxErrors) + "\n" : "no max errors\n";
  for (const std::string& item : header.ExtraSpellItems) out += "extra spell [" + item + "]\n";
  for (const std::string& item : header.ExtraEpisodeItems) out += "extra episode [" + item + "]\n";
  if (spell.SpellOutput != &spell.Spell || !spell.EpisodeRefs.empty()) out += "spell output or references set\n";
  return out + DumpRecords(spell, "episode");
}

}  // namespace vn::testdump

#endif  // VN_TESTS_RECORDDUMP_H_
