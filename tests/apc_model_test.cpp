// A differential test of the admitted-care mode's own steps: episode
// preparation, day counts, "DiagnosisCC", the choice of HRG, the spell's
// combined procedure list, the spell built from its episodes, the spell
// attributes and the whole-spell checks. A plain model of each step, written
// from the rules alone, runs beside the mode on the same random inputs
// (fixed seed, bounded number of cases) and every record must come out the
// same: fields, lists, errors in order, Success and EpisodeRefs.
//
// The engine behind the mode (rules, triggers, code deletion, combinations,
// unbundling) and the field checks of the validators are not modelled: the
// model builds its own validators from the check rows and runs them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/apc_fixture.h"
#include "tests/recorddump.h"

namespace vn::apctest {
namespace {

using testdump::Dump;

std::string IndexOf(const SpellData& spell, const GroupingRecord* record) {
  if (record == &spell.Spell) return "spell";
  for (std::size_t i = 0; i < spell.Episodes.size(); ++i) {
    if (record == &spell.Episodes[i]) return std::to_string(i);
  }
  return "elsewhere";
}

std::string Dump(const SpellData& spell) {
  std::string out = testdump::DumpRecords(spell, "episode");
  out += "refs:";
  for (const GroupingRecord* ref : spell.EpisodeRefs) out += " " + IndexOf(spell, ref);
  out += "\noutput: " + IndexOf(spell, spell.SpellOutput) + "\n";
  return out;
}

// Two requests holding the same records; EpisodeRefs point into each one's
// own episodes.
void CopySpell(const SpellData& from, SpellData& to) {
  to.Spell = from.Spell;
  to.Episodes = from.Episodes;
  to.EpisodeRefs.clear();
  for (const GroupingRecord* ref : from.EpisodeRefs) {
    to.EpisodeRefs.push_back(&to.Episodes[static_cast<std::size_t>(ref - from.Episodes.data())]);
  }
  to.SpellOutput = &to.Spell;
}

// ---------------------------------------------------------------------------
// The model, step by step as the rules state them.

namespace model {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

struct Number {
  bool HasDigit = false;
  int64_t Value = 0;
  bool Fits = true;  // within the signed 32-bit range
};

// Leading white space, an optional sign, then digits up to the first other
// character.
Number Read(std::string_view text) {
  Number number;
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    number.HasDigit = true;
    if (number.Value < 100000000000LL) number.Value = number.Value * 10 + (text[i] - '0');
  }
  if (negative) number.Value = -number.Value;
  number.Fits = number.Value >= INT32_MIN && number.Value <= INT32_MAX;
  return number;
}

// A day count or age: text without digits reads as 0.
int64_t Integer(std::string_view text) { return Read(text).Value; }

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool Blank(const std::string* value) { return value == nullptr || value->empty(); }

// The episode field checks, row by row.
void AddEpisodeChecks(EpisodeValidator& checks) {
  checks.AddField("Age", "Age", false, "0");
  checks.AddField("SEX", "SEX", false);
  checks.AddField("ADMISORC", "ADMISORC", false);
  checks.AddField("ADMIMETH", "ADMIMETH", false);
  checks.AddField("DISDEST", "DISDEST", false);
  checks.AddField("DISMETH", "DISMETH", false);
  checks.AddField("MAINSPEF", "MAINSPEF", false);
  checks.AddField("TRETSPEF", "TRETSPEF", false);
  checks.AddField("NEOCARE", "NEOCARE", true);
  checks.AddField("Diagnosis", "ICD", true);
  checks.AddField("Procedure", "OPCS", true);
  checks.AddField("EpiDur", "EpiDur", false, "0", "", "EpiDurV");
  checks.AddField("CLASSPAT", "CLASSPAT", false);
  checks.AddField("CRITICALCAREDAYS", "EpiDur", true, "0");
  checks.AddField("REHABILITATIONDAYS", "EpiDur", true, "0");
  checks.AddField("SPCDAYS", "EpiDur", true, "0");
  checks.AddField("Id", "EPIORDER", true);
  checks.AddField("PROCODET", "", false);
}

bool PrepareEpisode(const EpisodeValidator& checks, GroupingRecord& episode) {
  bool ok = true;
  if (Blank(episode.Fields.Find("Id"))) {
    episode.Errors.push_back(GroupingError::Make("Id", "", kMsgIsBlank, kSectionEpisode));
    ok = false;
  }
  TextList* diagnoses = episode.Lists.Find("Diagnosis");
  if (diagnoses == nullptr || diagnoses->empty() || diagnoses->front().empty()) {
    episode.Lists.Get("Diagnosis");
    episode.Errors.push_back(GroupingError::AtPosition("Diagnosis", "", 0, kMsgIsBlank, kSectionEpisode));
    ok = false;
  } else {
    for (std::string& code : *diagnoses) code = Upper(code);
  }
  TextList* procedures = episode.Lists.Find("Procedure");
  if (procedures != nullptr && !procedures->empty()) {
    for (std::string& code : *procedures) code = Upper(code);
  } else {
    episode.Lists.Get("Procedure");
  }
  return checks.Validate(episode) ? ok : false;
}

void DayCounts(GroupingRecord& episode) {
  FieldMap& f = episode.Fields;
  f.Set("EpiDurValue", f.Get("EpiDur"));
  int64_t n = Integer(f.Get("EpiDur")) - Integer(f.Get("CRITICALCAREDAYS")) -
              Integer(f.Get("REHABILITATIONDAYS")) - Integer(f.Get("SPCDAYS"));
  if (n < 0) n = 0;
  f.Set("EpiDur", std::to_string(n));
  TextList& array = episode.Lists.Get("EpiDurArray");
  array.push_back(f.Get("EpiDur"));
  array.push_back(f.Get("CRITICALCAREDAYS"));
  array.push_back(f.Get("REHABILITATIONDAYS"));
  array.push_back(f.Get("SPCDAYS").empty() ? "0" : f.Get("SPCDAYS"));
  f.Set("ReportingEpiDur", f.Get("EpiDur"));
  const std::string* patientClass = f.Find("CLASSPAT");
  if (n == 0 && !Blank(patientClass) && *patientClass == "1") f.Set("ReportingEpiDur", "1");
}

void DiagnosisCc(GroupingRecord& record) {
  const TextList diagnoses = record.Lists.Find("Diagnosis") ? *record.Lists.Find("Diagnosis") : TextList{};
  TextList& counted = record.Lists.Get("DiagnosisCC");
  if (diagnoses.empty()) return;
  const std::string& p = diagnoses.front();
  for (std::size_t i = 0; i < diagnoses.size(); ++i) {
    const std::string& d = diagnoses[i];
    const bool dropped = i != 0 && d.size() >= 4 && p.size() >= 3 && d.substr(0, 3) == p.substr(0, 3) &&
                         (d[3] == '9' || d.substr(3) == p.substr(3));
    if (!dropped) counted.push_back(d);
  }
}

void SelectHrg(GroupingRecord& record) {
  static const char* const kFields[] = {"TraumaHRG", "BurnHRG", "ProcHRG", "ExceptHRG", "DiagHRG"};
  static const char* const kFlags[] = {"M", "B", "P", "G", "D"};
  if (record.Errors.empty()) {
    std::string values[5];
    bool anyU = false;
    for (int i = 0; i < 5; ++i) {
      const std::string* value = record.Fields.Find(kFields[i]);
      values[i] = value == nullptr ? "" : *value;
      if (!values[i].empty() && values[i][0] == 'U') anyU = true;
    }
    if (!anyU) {
      for (int i = 0; i < 5; ++i) {
        if (values[i].empty()) continue;
        record.Fields.Set("HRG", values[i]);
        record.Fields.Set("GroupingMethodFlag", kFlags[i]);
        break;
      }
    }
  }
  if (Blank(record.Fields.Find("HRG"))) {
    record.Fields.Set("HRG", "UZ01Z");
    record.Fields.Set("GroupingMethodFlag", "U");
  }
}

// "EpiCount", then the spell's combined procedure list and EpisodeRefs, and
// the combined "ProcedureOld" (several-episode steps 1 and 2).
void CombinedProcedures(SpellData& spell) {
  GroupingRecord& record = spell.Spell;
  const std::size_t n = spell.Episodes.size();
  record.Fields.Add("EpiCount", std::to_string(n));
  TextList& procedures = record.Lists.Get("Procedure");
  procedures.clear();  // a spell-level list of the request is discarded
  spell.EpisodeRefs.clear();
  TextList& old = record.Lists.Get("ProcedureOld");
  for (std::size_t e = 0; e < n; ++e) {
    GroupingRecord* episode = &spell.Episodes[e];
    if (const TextList* codes = episode->Lists.Find("Procedure")) {
      bool emptyBefore = false;
      for (const std::string& code : *codes) {
        if (code.empty()) {
          emptyBefore = true;
          continue;
        }
        if (emptyBefore) {
          procedures.push_back("");
          spell.EpisodeRefs.push_back(episode);
        }
        emptyBefore = false;
        procedures.push_back(code);
        spell.EpisodeRefs.push_back(episode);
      }
    }
    if (e + 1 < n) {
      procedures.push_back("|");
      spell.EpisodeRefs.push_back(episode);
    }
    if (const TextList* codes = episode->Lists.Find("ProcedureOld")) {
      for (const std::string& code : *codes) old.push_back(code);
    }
  }
}

struct Hierarchies {
  const ListMap* ProcHier;
  const ListMap* DiagHier;
  const ListMap* Pnco;
};

const int32_t* Value(const ListMap* list, const std::string& code) {
  auto it = list->find(code);
  return it == list->end() ? nullptr : &it->second;
}

void Copy(const GroupingRecord& from, const char* source, GroupingRecord& to, const char* target) {
  const std::string* value = from.Fields.Find(source);
  to.Fields.Set(target, value == nullptr ? "" : *value);
}

bool CombineSpell(const Hierarchies* h, SpellData& spell) {
  if (h == nullptr) return false;
  GroupingRecord& record = spell.Spell;
  if (spell.Episodes.empty()) {
    record.Errors.push_back(GroupingError::FreeText("SPELL", "Zero episode spell"));
    return false;
  }
  GroupingRecord& first = spell.Episodes.front();

  int32_t best = -1;
  GroupingRecord* dominant = nullptr;
  if (const TextList* procedures = record.Lists.Find("Procedure")) {
    for (std::size_t k = 0; k < procedures->size(); ++k) {
      const int32_t* value = Value(h->ProcHier, (*procedures)[k]);
      if (value != nullptr && *value > best) {
        best = *value;
        dominant = spell.EpisodeRefs[k];
      }
    }
  }
  int32_t limit = 9999;
  if (best <= 2) {
    dominant = nullptr;
    limit = -1;
  }

  Copy(first, "ADMIMETH", record, "ADMIMETH");
  Copy(first, "ADMISORC", record, "ADMISORC");
  Copy(first, "CLASSPAT", record, "PSSCLASSPAT");
  Copy(first, "Age", record, "PSSAge");

  if (!Blank(first.Fields.Find("TraumaHRG"))) {
    dominant = &first;
    limit = 9999;
  }

  TextList& s = record.Lists.Get("Diagnosis");
  TextList& u = record.Lists.Get("UnbundledHRG");
  bool pnco = false;
  int64_t sums[3] = {0, 0, 0};
  for (GroupingRecord& episode : spell.Episodes) {
    if (const TextList* hrgs = episode.Lists.Find("UnbundledHRG")) {
      for (const std::string& hrg : *hrgs) u.push_back(hrg);
    }
    const TextList d = episode.Lists.Find("Diagnosis") ? *episode.Lists.Find("Diagnosis") : TextList{};
    if (d.empty()) {
      if (s.empty()) s.push_back("");
    } else {
      if (limit < 9999) {
        const int32_t* value = Value(h->DiagHier, d.front());
        if (value != nullptr && *value > limit) {
          dominant = &episode;
          limit = *value;
        }
      }
      if (dominant == &episode) {
        s.insert(s.begin(), d.begin(), d.end());
      } else {
        s.insert(s.end(), d.begin(), d.end());
      }
    }
    if (!pnco) {
      bool anyPnco = false;
      for (const std::string& code : d) {
        if (Value(h->Pnco, code) != nullptr) anyPnco = true;
      }
      if (d.empty() || !anyPnco) pnco = true;
    }
    const char* summed[3] = {"EpiDur", "EpiDurValue", "CRITICALCAREDAYS"};
    for (int i = 0; i < 3; ++i) {
      const std::string* value = episode.Fields.Find(summed[i]);
      sums[i] += Integer(value == nullptr ? "" : *value);
    }
  }
  if (limit == -1) dominant = &first;

  dominant->Fields.Set("SpellReportFlag", "1");
  for (const char* name : {"Age", "SEX", "CLASSPAT", "MAINSPEF", "TRETSPEF", "NEOCARE"}) {
    Copy(*dominant, name, record, name);
  }
  if (const TextList* d = dominant->Lists.Find("Diagnosis"); d != nullptr && !d->empty()) {
    record.Fields.Add("PDiag", (*d)[0]);
    if (d->size() >= 2) record.Fields.Add("SDiag", (*d)[1]);
  }
  const GroupingRecord& last = spell.Episodes.back();
  Copy(last, "DISMETH", record, "DISMETH");
  Copy(last, "DISDEST", record, "DISDEST");

  for (std::size_t j = 0; j < s.size(); ++j) {
    if (j > 0 && s[j] == s[0]) {
      s[j] = "";
    } else if (pnco && Value(h->Pnco, s[j]) != nullptr) {
      s[j] = "";
    }
  }

  record.Fields.Set("EpiDur", std::to_string(sums[0]));
  record.Fields.Set("SpellEpiDurValue", std::to_string(sums[1]));
  record.Fields.Set("CRITICALCAREDAYS", std::to_string(sums[2]));
  record.Fields.Set("SpellReportingEpiDur", record.Fields.Get("EpiDur"));
  const std::string* patientClass = record.Fields.Find("CLASSPAT");
  if (sums[0] == 0 && !Blank(patientClass) && *patientClass == "1") record.Fields.Set("SpellReportingEpiDur", "1");
  return true;
}

void SpellAttributes(GroupingRecord& record) {
  FieldMap& f = record.Fields;
  if (const std::string* age = f.Find("PSSAge"); !Blank(age)) {
    const Number years = Read(*age);
    if (!years.HasDigit || !years.Fits) {
      f.Set("AgeType", "");
    } else {
      f.Set("AgeType", years.Value < 19 ? "Child" : "Adult");
    }
  }
  const std::string* patientClass = f.Find("PSSCLASSPAT");
  const std::string* method = f.Find("ADMIMETH");
  if (Blank(patientClass) || Blank(method)) return;
  const char c = (*patientClass)[0];
  const char m = (*method)[0];
  if (m == '1') {
    if (c == '1') f.Set("AdmiType", "ELE");
    if (c == '2') f.Set("AdmiType", "DAY");
    if (c == '3' || c == '4') f.Set("AdmiType", "REG");
  } else {
    f.Set("AdmiType", "NON");
  }
  f.Set("AdmiTypeNE", c == '1' && m == '2' ? "EMR" : "");
}

bool ValidateSpell(const SpellValidator& own, SpellData& spell) {
  std::vector<GroupingError>& errors = spell.Spell.Errors;
  std::set<std::string> reported;
  auto once = [&](const std::string& field, int32_t message) {
    if (reported.insert(field + "#" + std::to_string(message)).second) {
      errors.push_back(GroupingError::Make(field, "", message, kSectionEpisode));
    }
  };
  bool ok = true;
  if (spell.Episodes.size() > 87) {
    errors.push_back(GroupingError::Make("", "", kMsgTooManyEpisodes, kSectionEpisode));
    ok = false;
  }
  std::set<std::string> seen;
  if (!spell.Episodes.empty()) {
    if (const std::string* id = spell.Episodes.front().Fields.Find("Id")) seen.insert(*id);
  }
  for (std::size_t i = 1; i < spell.Episodes.size(); ++i) {
    const FieldMap& previous = spell.Episodes[i - 1].Fields;
    const FieldMap& current = spell.Episodes[i].Fields;
    for (const char* name : {"SEX", "CLASSPAT", "ADMIMETH", "ADMISORC"}) {
      const std::string* a = previous.Find(name);
      const std::string* b = current.Find(name);
      if (a == nullptr || b == nullptr || *a != *b) {
        ok = false;
        once(name, kMsgInconsistent);
      }
    }
    if (previous.Find("Age") == nullptr || current.Find("Age") == nullptr) {
      errors.push_back(GroupingError::FreeText("Age", "Age must be present in every episode"));
      return false;
    }
    const int64_t a = Integer(*previous.Find("Age"));
    const int64_t b = Integer(*current.Find("Age"));
    const std::string* stay = previous.Find("EpiDurValue");
    const int64_t d = Integer(stay == nullptr ? "" : *stay);
    if (b < a) {
      ok = false;
      once("Age", kMsgAgeFalls);
    }
    if (b - a > (d + 365) / 365) {
      ok = false;
      once("Age", kMsgAgeRises);
    }
    const std::string* previousId = previous.Find("Id");
    const std::string* currentId = current.Find("Id");
    if (previousId != nullptr && currentId != nullptr) {
      if (seen.count(*currentId) != 0) {
        ok = false;
        once("Id", kMsgNotUnique);
      } else {
        seen.insert(*currentId);
      }
    }
  }
  const bool checked = own.Validate(spell.Spell);
  return ok && checked;
}

}  // namespace model

// ---------------------------------------------------------------------------
// Random inputs.

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
  bool Percent(unsigned p) { return engine_() % 100 < p; }
  template <class T>
  const T& Pick(const std::vector<T>& values) {
    return values[Below(values.size())];
  }

  // A field value: sometimes absent (nullptr) or empty.
  const char* Value(const std::vector<const char*>& values) {
    if (Percent(8)) return nullptr;
    if (Percent(8)) return "";
    return Pick(values);
  }

  // Day counts and ages with blanks, signs and junk.
  std::string Number(int max) {
    const std::string n = std::to_string(Below(static_cast<std::size_t>(max) + 1));
    switch (Below(12)) {
      case 0: return "";
      case 1: return " " + n;
      case 2: return "+" + n;
      case 3: return "-" + n;
      case 4: return n + "x";
      case 5: return "x" + n;
      case 6: return "\t 0" + n + " 7";
      case 7: return "+-" + n;
      case 8: return "00" + n;
      default: return n;
    }
  }

  TextList Codes(const std::vector<const char*>& pool, std::size_t maxLength) {
    TextList codes;
    const std::size_t length = Below(maxLength + 1);
    for (std::size_t i = 0; i < length; ++i) codes.push_back(Pick(pool));
    return codes;
  }

 private:
  std::mt19937 engine_;
};

void SetMaybe(GroupingRecord& record, const char* name, const char* value) {
  if (value != nullptr) record.Fields.Set(name, value);
}

const std::vector<const char*> kDiagnoses = {"A419", "a419", "A410", "A41",  "A4",   "A", "J181", "j189",
                                             "J18",  "S720", "s720", "R69X", "Z515", "",  "N390", "I219",
                                             "A419", "T311", "A41 ", " a41", "a4190", "\xC3\xA9" "a"};
const std::vector<const char*> kProcedures = {"W371", "w381", "X621", "x401", "M452", "K634", "",
                                              "",     "H011", "Y751", "Z941", "W37",  "x702", "U051"};

// An episode as a request may bring it: fields absent, empty, invalid or
// lower case, lists absent or holding blanks.
GroupingRecord RandomRequestEpisode(Random& random) {
  if (random.Percent(40)) {
    // A valid episode with at most one fault.
    TextList diagnoses = random.Percent(50) ? TextList{"a419", "A410", "j181"} : TextList{"A419", "A41", "T311"};
    GroupingRecord episode = ValidEpisode({}, diagnoses, random.Codes({"W371", "w381", "", "X621"}, 4));
    episode.Fields.Set("EpiDur", random.Number(12));
    if (random.Percent(50)) episode.Fields.Set("CRITICALCAREDAYS", random.Number(6));
    if (random.Percent(30)) episode.Fields.Set("SPCDAYS", random.Number(3));
    switch (random.Below(6)) {
      case 0: episode.Fields.Set("Id", ""); break;
      case 1: episode.Lists.Get("Diagnosis").insert(episode.Lists.Get("Diagnosis").begin(), ""); break;
      case 2: episode.Fields.Set("SEX", "9"); break;
      default: break;
    }
    return episode;
  }
  GroupingRecord episode;
  SetMaybe(episode, "Id", random.Value({"01", "02", "1", "03", "99", "x"}));
  SetMaybe(episode, "PROCODET", random.Value({"RX1", "RY2"}));
  SetMaybe(episode, "Age", random.Percent(85) ? random.Number(130).c_str() : nullptr);
  SetMaybe(episode, "SEX", random.Value({"1", "2", "3"}));
  SetMaybe(episode, "CLASSPAT", random.Value({"1", "2", "3", " 1"}));
  SetMaybe(episode, "ADMISORC", random.Value({"19", "51"}));
  SetMaybe(episode, "ADMIMETH", random.Value({"11", "21", "99"}));
  SetMaybe(episode, "DISDEST", random.Value({"19", "54"}));
  SetMaybe(episode, "DISMETH", random.Value({"1", "4"}));
  SetMaybe(episode, "MAINSPEF", random.Value({"300", "100", "999"}));
  SetMaybe(episode, "TRETSPEF", random.Value({"300", "320", "abc"}));
  SetMaybe(episode, "NEOCARE", random.Value({"8", "9"}));
  for (const char* days : {"EpiDur", "CRITICALCAREDAYS", "REHABILITATIONDAYS", "SPCDAYS"}) {
    if (!random.Percent(15)) episode.Fields.Set(days, random.Number(days[0] == 'E' ? 420 : 12));
  }
  if (!random.Percent(10)) episode.Lists.Get("Diagnosis") = random.Codes(kDiagnoses, 5);
  if (!random.Percent(20)) episode.Lists.Get("Procedure") = random.Codes(kProcedures, 6);
  if (random.Percent(10)) episode.Lists.Get("EpiDurArray") = {"5", "", "", "0"};
  return episode;
}

// An episode as the spell steps find it: fields mostly present, but some
// absent or empty.
GroupingRecord RandomGroupedEpisode(Random& random, int64_t age, unsigned ageMissing) {
  GroupingRecord episode;
  SetMaybe(episode, "Id", random.Value({"01", "02", "03", "04", "05"}));
  if (!random.Percent(ageMissing)) episode.Fields.Set("Age", random.Percent(8) ? random.Number(90) : std::to_string(age));
  SetMaybe(episode, "SEX", random.Percent(80) ? "1" : random.Value({"1", "2"}));
  SetMaybe(episode, "CLASSPAT", random.Percent(75) ? "1" : random.Value({"1", "2"}));
  SetMaybe(episode, "ADMISORC", random.Percent(80) ? "19" : random.Value({"19", "51"}));
  SetMaybe(episode, "ADMIMETH", random.Percent(80) ? "11" : random.Value({"11", "21"}));
  SetMaybe(episode, "DISDEST", random.Value({"19", "54"}));
  SetMaybe(episode, "DISMETH", random.Value({"1", "4"}));
  SetMaybe(episode, "MAINSPEF", random.Value({"300", "100"}));
  SetMaybe(episode, "TRETSPEF", random.Value({"300", "320", "501"}));
  SetMaybe(episode, "NEOCARE", random.Value({"8"}));
  const std::string stay = random.Percent(10) ? random.Number(800) : std::to_string(random.Below(800));
  episode.Fields.Set("EpiDurValue", stay);
  episode.Fields.Set("EpiDur", random.Percent(30) ? "0" : random.Number(30));
  episode.Fields.Set("CRITICALCAREDAYS", random.Number(5));
  if (random.Percent(15)) episode.Fields.Set("TraumaHRG", random.Percent(70) ? "VA01Z" : "");
  if (random.Percent(90)) {
    TextList diagnoses = random.Codes(kDiagnoses, 4);
    for (std::string& code : diagnoses) code = model::Upper(code);
    episode.Lists.Get("Diagnosis") = diagnoses;
  }
  if (random.Percent(90)) episode.Lists.Get("Procedure") = random.Codes(kProcedures, 5);
  if (random.Percent(80)) episode.Lists.Get("ProcedureOld") = random.Codes(kProcedures, 3);
  if (random.Percent(40)) episode.Lists.Get("UnbundledHRG") = random.Codes({"XD01Z", "VC40Z*3", "SD01A"}, 3);
  episode.Fields.Set("SpellReportFlag", "0");
  return episode;
}

std::size_t RandomEpisodeCount(Random& random) {
  static const std::vector<std::size_t> kCounts = {0, 1, 2, 2, 2, 3, 3, 4, 5, 88, 90};
  return random.Pick(kCounts);
}

// A spell whose ages mostly rise slowly, sometimes fall or jump.
std::vector<GroupingRecord> RandomEpisodes(Random& random, std::size_t count) {
  std::vector<GroupingRecord> episodes;
  int64_t age = static_cast<int64_t>(random.Below(100));
  // Half the spells have every "Age"; the others lose one now and then.
  const unsigned ageMissing = random.Percent(50) ? 0 : (count > 10 ? 2 : 10);
  for (std::size_t i = 0; i < count; ++i) {
    episodes.push_back(RandomGroupedEpisode(random, age, ageMissing));
    static const std::vector<int> kSteps = {0, 0, 0, 1, 1, -1, 2, 3};
    if (random.Percent(count > 10 ? 4 : 40)) age += random.Pick(kSteps);
  }
  return episodes;
}

// The hierarchy lists the spell steps read: ties, a value of -1 ("none")
// and a code in both "DiagHier" and "PNCO".
void AddHierarchies(ApcTables& tables) {
  tables.List("ProcHier", "W371", 3);
  tables.List("ProcHier", "W381", 3);
  tables.List("ProcHier", "X621", 2);
  tables.List("ProcHier", "X401", 1);
  tables.List("ProcHier", "M452", 5);
  tables.List("ProcHier", "K634", -1);
  tables.List("DiagHier", "A419", 3);
  tables.List("DiagHier", "J181", 5);
  tables.List("DiagHier", "S720", 5);
  tables.List("DiagHier", "I219", 1);
  tables.List("DiagHier", "N390", -1);
  tables.List("DiagHier", "A4", 0);
  tables.List("PNCO", "R69X", -1);
  tables.List("PNCO", "Z515", 1);
  tables.List("PNCO", "N390", -1);
  tables.List("PNCO", "A41", -1);
}

class ApcModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddHierarchies(tables);
    ASSERT_TRUE(mode.Prepare(tables.data));
    model::AddEpisodeChecks(episodeChecks);
    spellChecks.AddField("Id", "", false);
    hierarchies = {&tables.data.Lists.at("ProcHier"), &tables.data.Lists.at("DiagHier"),
                   &tables.data.Lists.at("PNCO")};
  }

  ApcTables tables;
  APCProcessor mode;
  EpisodeValidator episodeChecks{&tables.data.ValidationLists};
  SpellValidator spellChecks{&tables.data.ValidationLists};
  model::Hierarchies hierarchies{};
};

TEST_F(ApcModelTest, EpisodePreparationDayCountsAndDiagnosisCc) {
  Random random(20211);
  for (int c = 0; c < 3000; ++c) {
    GroupingRecord mine = RandomRequestEpisode(random);
    GroupingRecord theirs = mine;
    const std::string input = Dump(mine);
    SCOPED_TRACE("case " + std::to_string(c) + "\n" + input);

    const bool expected = model::PrepareEpisode(episodeChecks, mine);
    ASSERT_EQ(mode.PrepareEpisode(theirs), expected);
    ASSERT_EQ(Dump(theirs), Dump(mine)) << "after PrepareEpisode";

    model::DayCounts(mine);
    APCProcessor::DeriveDayCounts(theirs);
    ASSERT_EQ(Dump(theirs), Dump(mine)) << "after the day counts";

    // Also on records that bypass preparation: lower-case, blank and short
    // codes exactly as received.
    GroupingRecord raw = RandomRequestEpisode(random);
    GroupingRecord rawTheirs = raw;
    model::DiagnosisCc(mine);
    model::DiagnosisCc(raw);
    APCProcessor::DeriveDiagnosisCc(theirs);
    APCProcessor::DeriveDiagnosisCc(rawTheirs);
    ASSERT_EQ(Dump(theirs), Dump(mine)) << "after DeriveDiagnosisCc";
    ASSERT_EQ(Dump(rawTheirs), Dump(raw)) << "DeriveDiagnosisCc on a raw record";
  }

  // Never prepared: false, and the episode is left alone.
  APCProcessor unprepared;
  GroupingRecord episode = RandomRequestEpisode(random);
  const std::string before = Dump(episode);
  EXPECT_FALSE(unprepared.PrepareEpisode(episode));
  EXPECT_EQ(Dump(episode), before);
}

TEST_F(ApcModelTest, SelectHrg) {
  Random random(5202);
  const std::vector<const char*> candidates = {"VA01Z", "JD07C", "UZ02Z", "uz01z", "U", "EB12A", " U1"};
  for (int c = 0; c < 3000; ++c) {
    GroupingRecord mine;
    for (const char* name : {"TraumaHRG", "BurnHRG", "ProcHRG", "ExceptHRG", "DiagHRG"}) {
      if (random.Percent(40)) SetMaybe(mine, name, random.Value(candidates));
    }
    if (random.Percent(20)) SetMaybe(mine, "HRG", random.Value({"AB12C", "UZ01Z"}));
    if (random.Percent(20)) SetMaybe(mine, "GroupingMethodFlag", random.Value({"X", "D"}));
    if (random.Percent(15)) mine.Errors.push_back(GroupingError::Make("Diagnosis", "", kMsgUZ01, kSectionEpisode));
    GroupingRecord theirs = mine;
    SCOPED_TRACE("case " + std::to_string(c) + "\n" + Dump(mine));
    model::SelectHrg(mine);
    APCProcessor::SelectHrg(theirs);
    ASSERT_EQ(Dump(theirs), Dump(mine));
  }
}

TEST_F(ApcModelTest, SpellAttributes) {
  Random random(77);
  const std::vector<const char*> ages = {"18", "19", "0",  " 18", "-5", "+19", "abc", "", "18x",
                                         "2147483647", "2147483648", "-2147483649", "99999999999", "+", " "};
  for (int c = 0; c < 3000; ++c) {
    GroupingRecord mine;
    SetMaybe(mine, "PSSAge", random.Value(ages));
    SetMaybe(mine, "PSSCLASSPAT", random.Value({"1", "2", "3", "4", "5", "1x", " 1"}));
    SetMaybe(mine, "ADMIMETH", random.Value({"11", "12", "21", "22", "2", "1", "31", " 1"}));
    if (random.Percent(20)) SetMaybe(mine, "AdmiType", random.Value({"OLD"}));
    if (random.Percent(20)) SetMaybe(mine, "AgeType", random.Value({"OLD"}));
    GroupingRecord theirs = mine;
    SCOPED_TRACE("case " + std::to_string(c) + "\n" + Dump(mine));
    model::SpellAttributes(mine);
    APCProcessor::DeriveSpellAttributes(theirs);
    ASSERT_EQ(Dump(theirs), Dump(mine));
  }
}

TEST_F(ApcModelTest, ValidateSpell) {
  Random random(8700);
  ASSERT_NE(mode.SpellChecks(), nullptr);
  for (int c = 0; c < 400; ++c) {
    SpellData mine;
    mine.Episodes = RandomEpisodes(random, RandomEpisodeCount(random));
    SetMaybe(mine.Spell, "Id", random.Value({"S1"}));
    SpellData theirs;
    CopySpell(mine, theirs);
    SCOPED_TRACE("case " + std::to_string(c) + "\n" + Dump(mine));
    const bool expected = model::ValidateSpell(spellChecks, mine);
    ASSERT_EQ(mode.SpellChecks()->ValidateSpell(theirs), expected);
    ASSERT_EQ(Dump(theirs), Dump(mine));
  }
}

TEST_F(ApcModelTest, CombineSpell) {
  Random random(3141);
  for (int c = 0; c < 500; ++c) {
    SpellData mine;
    mine.Episodes = RandomEpisodes(random, RandomEpisodeCount(random));
    SetMaybe(mine.Spell, "Id", random.Value({"S1"}));
    if (random.Percent(10)) mine.Spell.Fields.Set("PDiag", "R69X");
    if (random.Percent(10)) mine.Spell.Lists.Get("UnbundledHRG") = {"XD02Z"};
    model::CombinedProcedures(mine);
    SpellData theirs;
    CopySpell(mine, theirs);
    SCOPED_TRACE("case " + std::to_string(c) + "\n" + Dump(mine));
    const bool expected = model::CombineSpell(&hierarchies, mine);
    ASSERT_EQ(mode.CombineSpell(theirs), expected);
    ASSERT_EQ(Dump(theirs), Dump(mine));
  }

  // Without the hierarchies bound nothing happens.
  APCProcessor unprepared;
  SpellData mine;
  mine.Episodes = RandomEpisodes(random, 2);
  model::CombinedProcedures(mine);
  SpellData theirs;
  CopySpell(mine, theirs);
  EXPECT_EQ(unprepared.CombineSpell(theirs), model::CombineSpell(nullptr, mine));
  EXPECT_EQ(Dump(theirs), Dump(mine));
}

// Through Group: nothing in these tables groups, so the spell keeps its
// combined procedure list (no exchange with "ProcedureOld") and the list
// and EpisodeRefs can be compared with the model built over the grouped
// episodes.
TEST_F(ApcModelTest, CombinedProcedureListThroughGroup) {
  Random random(1234);
  for (int c = 0; c < 200; ++c) {
    std::size_t count = RandomEpisodeCount(random);
    if (count == 1) count = 2;
    SpellData theirs;
    for (std::size_t i = 0; i < count; ++i) {
      GroupingRecord episode = ValidEpisode({}, random.Codes(kDiagnoses, 3), random.Codes(kProcedures, 6));
      if (random.Percent(20)) episode.Lists.Get("ProcedureOld") = random.Codes(kProcedures, 2);
      theirs.Episodes.push_back(std::move(episode));
    }
    if (random.Percent(30)) theirs.Spell.Lists.Get("Procedure") = random.Codes(kProcedures, 3);
    if (random.Percent(30)) theirs.Spell.Lists.Get("ProcedureOld") = random.Codes(kProcedures, 2);
    if (random.Percent(10)) theirs.Spell.Fields.Set("EpiCount", "7");
    const GroupingRecord request = theirs.Spell;
    SCOPED_TRACE("case " + std::to_string(c) + " of " + std::to_string(count) + " episodes");
    ASSERT_TRUE(mode.Group(theirs));
    ASSERT_EQ(FieldOf(theirs.Spell, "HRG"), "UZ01Z");

    SpellData mine;
    mine.Spell = request;
    mine.Episodes = theirs.Episodes;
    model::CombinedProcedures(mine);
    EXPECT_EQ(ListOf(theirs.Spell, "Procedure"), ListOf(mine.Spell, "Procedure"));
    EXPECT_EQ(ListOf(theirs.Spell, "ProcedureOld"), ListOf(mine.Spell, "ProcedureOld"));
    EXPECT_EQ(FieldOf(theirs.Spell, "EpiCount"), FieldOf(mine.Spell, "EpiCount"));
    ASSERT_EQ(theirs.EpisodeRefs.size(), mine.EpisodeRefs.size());
    for (std::size_t k = 0; k < mine.EpisodeRefs.size(); ++k) {
      EXPECT_EQ(IndexOf(theirs, theirs.EpisodeRefs[k]), IndexOf(mine, mine.EpisodeRefs[k])) << "entry " << k;
    }
  }
}

}  // namespace
}  // namespace vn::apctest
