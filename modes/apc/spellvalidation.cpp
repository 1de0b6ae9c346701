// The whole-spell checks of admitted patient care.
#include <string>
#include <string_view>
#include <vector>

#include "modes/apc/apcprocessor.h"
#include "validation/episodevalidator.h"

namespace vn {

namespace {

// Reports each kind of spell problem at most once, however many episode
// pairs show it.
class OnceReporter {
 public:
  explicit OnceReporter(std::vector<GroupingError>& errors) : errors_(errors) {}
  void Report(char& reported, std::string_view field, int32_t messageId) {
    if (reported) return;
    reported = 1;
    errors_.push_back(GroupingError::Make(field, "", messageId, kSectionEpisode));
  }

 private:
  std::vector<GroupingError>& errors_;
};

}  // namespace

bool SpellValidator::ValidateSpell(SpellData& spell) const {
  std::vector<GroupingError>& errors = spell.Spell.Errors;
  OnceReporter once(errors);
  bool ok = true;
  if (spell.Episodes.size() > static_cast<std::size_t>(APCProcessor::kMaxEpisodes)) {
    errors.push_back(GroupingError::Make("", "", kMsgTooManyEpisodes, kSectionEpisode));
    ok = false;
  }

  // Identifiers seen so far; a spell has at most a few dozen episodes.
  std::vector<std::string_view> seen;
  if (!spell.Episodes.empty()) {
    if (const std::string* id = spell.Episodes.front().Fields.Find("Id")) seen.push_back(*id);
  }

  std::vector<char> inconsistent(ConsistentFields.size(), 0);
  char ageFalls = 0, ageRises = 0, idRepeated = 0;
  for (std::size_t e = 1; e < spell.Episodes.size(); ++e) {
    const FieldMap& previous = spell.Episodes[e - 1].Fields;
    const FieldMap& current = spell.Episodes[e].Fields;

    for (std::size_t f = 0; f < ConsistentFields.size(); ++f) {
      const std::string* a = previous.Find(ConsistentFields[f]);
      const std::string* b = current.Find(ConsistentFields[f]);
      if (a == nullptr || b == nullptr || *a != *b) {
        ok = false;
        once.Report(inconsistent[f], ConsistentFields[f], kMsgInconsistent);
      }
    }

    const std::string* previousAge = previous.Find("Age");
    const std::string* currentAge = current.Find("Age");
    if (previousAge == nullptr || currentAge == nullptr) {
      errors.push_back(GroupingError::FreeText("Age", "Age must be present in every episode"));
      return false;
    }
    // The age may rise by one year per full 365 days of the earlier
    // episode's stay, plus one.
    const int64_t a = LeadingInt(*previousAge);
    const int64_t b = LeadingInt(*currentAge);
    const int64_t stay = LeadingInt(previous.ValueOr("EpiDurValue"));
    if (b < a) {
      ok = false;
      once.Report(ageFalls, "Age", kMsgAgeFalls);
    }
    if (b - a > (stay + 365) / 365) {
      ok = false;
      once.Report(ageRises, "Age", kMsgAgeRises);
    }

    const std::string* previousId = previous.Find("Id");
    const std::string* currentId = current.Find("Id");
    if (previousId != nullptr && currentId != nullptr) {
      bool repeated = false;
      for (std::string_view id : seen) {
        if (id == *currentId) {
          repeated = true;
          break;
        }
      }
      if (repeated) {
        ok = false;
        once.Report(idRepeated, "Id", kMsgNotUnique);
      } else {
        seen.push_back(*currentId);
      }
    }
  }

  const bool fieldsOk = Validate(spell.Spell);
  return ok && fieldsOk;
}

}  // namespace vn
