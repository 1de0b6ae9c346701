// The whole-spell checks: episode count, consistency, age, unique identifiers.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/fieldkeys.h"
#include "model/catalogue.h"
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

// The episode identifiers seen so far. A spell usually has a handful of
// episodes, searched in a small array kept on the stack; a request of very
// many episodes (the count is not limited before grouping) is searched
// through a hash set, so that its checks stay linear in the number of
// episodes.
class SeenIds {
 public:
  explicit SeenIds(std::size_t episodes) : hashed_(episodes > kLinearLimit) {
    if (hashed_) many_.reserve(episodes);
  }
  bool Contains(std::string_view id) const {
    if (hashed_) return many_.count(id) != 0;
    for (std::size_t i = 0; i < count_; ++i) {
      if (few_[i] == id) return true;
    }
    return false;
  }
  void Insert(std::string_view id) {
    if (hashed_) {
      many_.insert(id);
    } else {
      few_[count_++] = id;  // at most one per episode, and there are at most kLinearLimit
    }
  }

 private:
  static constexpr std::size_t kLinearLimit = 16;
  bool hashed_;
  std::string_view few_[kLinearLimit];
  std::size_t count_ = 0;
  std::unordered_set<std::string_view> many_;
};

}  // namespace

bool SpellValidator::ValidateSpell(SpellData& spell) const {
  std::vector<GroupingError>& errors = spell.Spell.Errors;
  OnceReporter once(errors);
  bool ok = true;
  if (spell.Episodes.size() > static_cast<std::size_t>(MaxEpisodes)) {
    errors.push_back(GroupingError::Make("", "", kMsgTooManyEpisodes, kSectionEpisode));
    ok = false;
  }

  // The identifiers of the first episode and of every episode paired with
  // an identified predecessor; the texts live in the episodes.
  SeenIds seen(spell.Episodes.size());
  if (!spell.Episodes.empty()) {
    if (const std::string* id = spell.Episodes.front().Fields.Find(Field<"Id">())) seen.Insert(*id);
  }

  // Per consistent field: reported already (on the stack for the usual few).
  constexpr std::size_t kFewFields = 8;
  char fewReported[kFewFields] = {};
  std::vector<char> manyReported;
  char* inconsistent = fewReported;
  if (spell.Episodes.size() > 1 && ConsistentFields.size() > kFewFields) {
    manyReported.assign(ConsistentFields.size(), 0);
    inconsistent = manyReported.data();
  }
  char ageFalls = 0, ageRises = 0, idRepeated = 0;
  for (std::size_t e = 1; e < spell.Episodes.size(); ++e) {
    const FieldMap& previous = spell.Episodes[e - 1].Fields;
    const FieldMap& current = spell.Episodes[e].Fields;

    for (std::size_t f = 0; f < ConsistentFields.size(); ++f) {
      const std::string* a = previous.Find(ConsistentFields[f]);
      const std::string* b = current.Find(ConsistentFields[f]);
      if (a == nullptr || b == nullptr || *a != *b) {
        ok = false;
        once.Report(inconsistent[f], ConsistentFields[f].Name(), kMsgInconsistent);
      }
    }

    const std::string* previousAge = previous.Find(Field<"Age">());
    const std::string* currentAge = current.Find(Field<"Age">());
    if (previousAge == nullptr || currentAge == nullptr) {
      errors.push_back(GroupingError::FreeText("Age", kTextAgeInEveryEpisode));
      return false;
    }
    // The age may rise by one year per full 365 days of the earlier
    // episode's stay, plus one.
    const int64_t a = LeadingInt(*previousAge);
    const int64_t b = LeadingInt(*currentAge);
    const int64_t stay = LeadingInt(previous.ValueOr(Field<"EpiDurValue">()));
    if (b < a) {
      ok = false;
      once.Report(ageFalls, "Age", kMsgAgeFalls);
    }
    if (b - a > (stay + 365) / 365) {
      ok = false;
      once.Report(ageRises, "Age", kMsgAgeRises);
    }

    const std::string* previousId = previous.Find(Field<"Id">());
    const std::string* currentId = current.Find(Field<"Id">());
    if (previousId != nullptr && currentId != nullptr) {
      if (seen.Contains(*currentId)) {
        ok = false;
        once.Report(idRepeated, "Id", kMsgNotUnique);
      } else {
        seen.Insert(*currentId);
      }
    }
  }

  const bool fieldsOk = Validate(spell.Spell);
  return ok && fieldsOk;
}

}  // namespace vn
