// Reads a JSON grouping request straight into a SpellData, without building
// a document tree.
#ifndef VN_PLUGIN_REQUESTREADER_H_
#define VN_PLUGIN_REQUESTREADER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "model/record.h"
#include "model/text.h"

namespace vn {

// The members of a request's root object other than the spell.
struct RequestHeader {
  std::string Group;              // the mode name, byte for byte
  bool HasMaxErrors = false;
  int32_t MaxErrors = 0;          // read, and deliberately without effect
  TextList ExtraSpellItems;       // string elements of "ExtraSpellItems"
  TextList ExtraEpisodeItems;     // string elements of "ExtraEpisodeItems"

  // As new, keeping the room of the texts and lists.
  void Clear() {
    Group.clear();
    HasMaxErrors = false;
    MaxErrors = 0;
    ExtraSpellItems.clear();
    ExtraEpisodeItems.clear();
  }
};

enum class ReadStatus {
  kOk,
  kNotJson,     // not one well-formed JSON text
  kNoGroup,     // a well-formed object without "Group"
  kWrongShape,  // root, "Group", "Spell", "Episodes" or an episode of the wrong type
};

// Parses the NUL-terminated `json` into `header` and `spell`, which must be
// new or cleared. Only kOk leaves them meaningful.
//
// Rules:
//  - Root members: "Group" (a string), "Spell" (an object), "MaxErrors" (a
//    string read by its leading digits, or a number), "ExtraSpellItems" and
//    "ExtraEpisodeItems" (arrays; anything else is ignored). When a root
//    member occurs twice the first one counts and later ones are skipped.
//    Other root members are skipped.
//  - Spell and episode members: a string is set in the record's Fields (a
//    later duplicate wins); an array creates its list in Lists, even when
//    empty, and appends its string elements in order (elements of other
//    types, nested arrays and objects are skipped; a duplicate appends to
//    the same list); members of other types are ignored. The spell member
//    "Episodes" must be an array of objects; each object becomes one
//    record of spell->Episodes, in order (a second "Episodes" appends).
//  - Numbers of any size and precision are accepted (and ignored as
//    numbers are), also beyond the range of a double.
//  - Values are stored byte for byte, embedded NULs included.
//  - Nesting depth costs heap, not stack: a request nested deeply is read
//    by an iterative parser.
ReadStatus ReadRequest(const char* json, RequestHeader* header, SpellData* spell);

// The same for the `json.size()` bytes of `json` (which hold no NUL), read
// from a copy in `text`: the parser decodes the copy in place, so names and
// values reach the records without a copy of their own. A `text` kept from
// request to request keeps its room.
ReadStatus ReadRequest(std::string_view json, std::string& text, RequestHeader* header, SpellData* spell);

// The two readers behind ReadRequest, open to the tests and the fuzz
// targets that hold one to the other.
//
// ReadRequestDirect reads the requests hosts send day to day straight from
// `json`: one object whose names and texts hold no escape and no control
// byte, numbers in any form the grammar allows, nesting no deeper than
// kDirectDepth, less than 4 GiB in all. It returns true only for a request that RapidJSON reads as
// well-formed and of the right shape, and then leaves `header` and `spell`
// exactly as ReadRequestParsed does (ReadRequest reports kOk). Anything
// else it hands over by returning false, with `header` and `spell` read in
// part: they must be cleared before they are read again.
//
// ReadRequestParsed reads with RapidJSON alone (in place, in the copy
// `text`), whatever the request holds: the reference for every reply.
inline constexpr int kDirectDepth = 32;
bool ReadRequestDirect(std::string_view json, RequestHeader* header, SpellData* spell);
ReadStatus ReadRequestParsed(std::string_view json, std::string& text, RequestHeader* header, SpellData* spell);

}  // namespace vn

#endif  // VN_PLUGIN_REQUESTREADER_H_
