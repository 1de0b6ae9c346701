// The direct request reader against RapidJSON's: for every request the
// direct one either reads exactly what RapidJSON reads or hands the request
// over, and ReadRequest's answer is RapidJSON's either way.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/requestreader.h"
#include "recorddump.h"

namespace vn {
namespace {

// What a read leaves behind, as text: the status and, when it is kOk, the
// header and every record.
std::string Describe(ReadStatus status, const RequestHeader& header, const SpellData& spell) {
  std::string out = "status " + std::to_string(static_cast<int>(status)) + "\n";
  return status == ReadStatus::kOk ? out + testdump::DumpRequest(header, spell) : out;
}

// RapidJSON alone, into a new header and spell.
std::string Reference(std::string_view json) {
  RequestHeader header;
  SpellData spell;
  std::string text;
  const ReadStatus status = ReadRequestParsed(json, text, &header, &spell);
  return Describe(status, header, spell);
}

// ReadRequest into `header` and `spell` (new, or cleared after use).
std::string Combined(std::string_view json, RequestHeader& header, SpellData& spell) {
  std::string text;
  const ReadStatus status = ReadRequest(json, text, &header, &spell);
  return Describe(status, header, spell);
}

bool ReadsDirectly(std::string_view json) {
  RequestHeader header;
  SpellData spell;
  return ReadRequestDirect(json, &header, &spell);
}

// Holds one request to RapidJSON: the direct reader takes it or not as
// expected, and what ReadRequest leaves is what RapidJSON leaves.
void ExpectAsReference(std::string_view json, bool direct) {
  SCOPED_TRACE(testing::Message() << "request: " << json);
  EXPECT_EQ(ReadsDirectly(json), direct);
  RequestHeader header;
  SpellData spell;
  EXPECT_EQ(Combined(json, header, spell), Reference(json));
}

struct Case {
  std::string json;
  bool direct;  // whether the direct reader reads it
};

std::string Wrap(std::string_view spellMembers) {
  return R"({"Group":"T","Spell":{)" + std::string(spellMembers) + "}}";
}

TEST(RequestDirectTest, PlainRequestsAndTheirWhiteSpace) {
  const std::vector<Case> cases = {
      {R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"1","Diagnosis":["A01","B02"],"Procedure":[]}]}})",
       true},
      // The four white-space bytes of the grammar, everywhere they may stand.
      {" \t\r\n{ \"Group\" :\t\"T\" ,\r\"Spell\"\n: { \"Id\" : \"S\" , \"Episodes\" : [ { \"A\" : [ \"x\" , \"y\" ] } ,"
       " { } ] , \"L\" : [ ] } , \"MaxErrors\" : 4 , \"ExtraSpellItems\" : [ \"HRG\" ] } \n\t",
       true},
      // Other white space is not the grammar's.
      {"\f" + Wrap(""), false},
      {R"({"Group":"T",)" "\v" R"("Spell":{}})", false},
      {Wrap(R"("Id":"S")") + "\xc2\xa0", false},
      // Empty objects and arrays wherever they may stand.
      {Wrap(""), true},
      {Wrap(R"("Episodes":[])"), true},
      {Wrap(R"("Episodes":[{},{}],"L":[],"O":{})"), true},
      {R"({"Group":"T","Z":[{},[],{"a":[]}],"ExtraEpisodeItems":[],"Spell":{}})", true},
      {R"({"Group":"","Spell":{"":"","E":""}})", true},
      // Repeated names: the first root member counts, later fields win,
      // lists and episodes append.
      {R"({"Group":"T","Group":5,"Spell":{"Id":"1","Id":"2","L":["a"],"L":["b"],"Episodes":[{"Id":"E1"}],)"
       R"("Episodes":[{"Id":"E2","Episodes":["x"]}]},"Spell":[],"MaxErrors":"3","MaxErrors":{},)"
       R"("ExtraSpellItems":["A"],"ExtraSpellItems":"B"})",
       true},
      // Values of every type where they are ignored; lists keep their strings only.
      {Wrap(R"("N":null,"B":true,"F":false,"O":{"k":["v",{"d":[]}]},"L":["a",1,true,null,["b"],{"c":"d"},"e"])"),
       true},
      {R"({"Group":"T","ExtraSpellItems":["HRG",["x"],{"y":"z"},7],"MaxErrors":[5],"Spell":{}})", true},
  };
  for (const Case& c : cases) ExpectAsReference(c.json, c.direct);
}

TEST(RequestDirectTest, StringsEscapesAndBytes) {
  const std::vector<Case> cases = {
      // Any byte from 0x20 up stands for itself: encoding is not checked.
      {Wrap("\"Id\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""), true},
      {Wrap("\"\xff\xfe\":\"\xc3\x7f\x80\""), true},
      {Wrap("\"Id\":\" !#$%&'()*+,-./:;<=>?@[]^_`{|}~\""), true},
      // Long strings, so that a word-wise scan meets the quote at every place.
      {Wrap("\"Id\":\"" + std::string(7, 'x') + "\""), true},
      {Wrap("\"Id\":\"" + std::string(8, 'x') + "\""), true},
      {Wrap("\"Id\":\"" + std::string(9, 'x') + "\",\"" + std::string(23, 'n') + "\":\"v\""), true},
      // Every escape is handed over, in names and in values.
      {Wrap(R"("Id":"a\"b")"), false},
      {Wrap(R"("Id":"a\\")"), false},
      {Wrap(R"("Id":"\/\b\f\n\r\t")"), false},
      {Wrap(R"("I\u0064":"x")"), false},
      {Wrap(R"("Id":"\u00e9\u0000z")"), false},
      {Wrap(R"("Id":"\ud83d\ude00")"), false},
      {Wrap(R"("Id":"\ud800")"), false},
      {Wrap(R"("Id":"\x41")"), false},
      {Wrap(R"("Id":"\u12")"), false},
      {R"({"Gro\u0075p":"T","Spell":{}})", false},
      {R"({"Group":"A\u0050C","Spell":{}})", false},
      {Wrap(R"("L":["a","\"b"])"), false},
      // Control bytes inside a string are malformed.
      {Wrap("\"Id\":\"a\tb\""), false},
      {Wrap("\"Id\":\"a\nb\""), false},
      {Wrap("\"Id\":\"\x01\""), false},
      {Wrap("\"Id\":\"\x1f" + std::string(12, 'y') + "\""), false},
      // An unterminated string.
      {R"({"Group":"T","Spell":{"Id":"S)", false},
  };
  for (const Case& c : cases) ExpectAsReference(c.json, c.direct);
}

TEST(RequestDirectTest, NumbersAndLiterals) {
  const std::string huge = "9" + std::string(400, '9');
  const std::vector<std::string> wellFormed = {
      "0", "-0", "7", "-12", "10", "1.5", "-0.25", "0.000", "1e5", "1E+5", "1e-5", "-0.0e-0", "2E07",
      "18446744073709551616", "-9223372036854775809", "123456789012345678901234567890.5", "1e308", "1e309",
      "1e400", "-1e999999", "1e-999999", "0.1e2147483648", huge, huge + ".9e+99",
  };
  for (const std::string& number : wellFormed) {
    ExpectAsReference(Wrap(R"("Age":)" + number + R"(,"L":[)" + number + R"(,"x"],"SEX":"1")"), true);
    ExpectAsReference(R"({"Group":"T","MaxErrors":)" + number + R"(,"Spell":{"SEX":"1"}})", true);
  }
  const std::vector<std::string> malformed = {
      "01", "-01", "00", "-", "+1", ".5", "1.", "1.e5", "1e", "1e+", "1E-", "0x1", "--1", "1-", "1..2",
      "NaN", "Infinity", "-Infinity", "1e5.5", "tru", "True", "nul", "nulll", "falsey", "t",
  };
  for (const std::string& value : malformed) {
    ExpectAsReference(Wrap(R"("Age":)" + value + R"(,"SEX":"1")"), false);
    ExpectAsReference(Wrap(R"("L":["a",)" + value + "])"), false);
  }
  for (const char* literal : {"true", "false", "null"}) {
    ExpectAsReference(R"({"Group":"T","MaxErrors":)" + std::string(literal) + R"(,"Spell":{"B":)" + literal +
                          R"(,"Episodes":[{"L":[)" + literal + "]}]}}",
                      true);
  }
}

TEST(RequestDirectTest, MalformedAndWrongShapesAreHandedOver) {
  const std::vector<std::string> requests = {
      "", " ", "\"T\"", "[]", "7", "null", "{}", R"({"Spell":{}})", R"({"Group":"T"})",
      R"({"Group":7,"Spell":{}})", R"({"Group":{},"Spell":{}})", R"({"Group":["T"],"Spell":{}})",
      R"({"Group":"T","Spell":"S"})", R"({"Group":"T","Spell":[{}]})", R"({"Group":"T","Spell":null})",
      Wrap(R"("Episodes":{})"), Wrap(R"("Episodes":"E")"), Wrap(R"("Episodes":7)"), Wrap(R"("Episodes":null)"),
      Wrap(R"("Episodes":[{},"E"])"), Wrap(R"("Episodes":[[]])"), Wrap(R"("Episodes":[{},7])"),
      // Missing or extra punctuation.
      R"({"Group":"T","Spell":{}}})", R"({"Group":"T","Spell":{}} x)", R"({"Group":"T","Spell":{}}{})",
      R"({"Group":"T","Spell":{}},)", R"({"Group":"T","Spell":{},})", R"({"Group":"T""Spell":{}})",
      R"({"Group""T","Spell":{}})", R"({"Group":"T",,"Spell":{}})", R"({,"Group":"T","Spell":{}})",
      R"({"Group":"T","Spell":{"L":["a",]}})", R"({"Group":"T","Spell":{"L":["a""b"]}})",
      R"({"Group":"T","Spell":{"L":[,"a"]}})", R"({"Group":"T","Spell":{"Episodes":[{}{}]}})",
      R"({"Group":"T","Spell":{"Episodes":[{},]}})", R"({"Group":"T","Spell":{"Id":"S",}})",
      R"({"Group":"T","Spell":{"Id"}})", R"({"Group":"T","Spell":{Id:"S"}})", R"({'Group':'T','Spell':{}})",
      R"({"Group":"T","X":[1 2],"Spell":{}})", R"({"Group":"T","X":{"a" 1},"Spell":{}})",
      R"({"Group":"T","X":{"a":1,},"Spell":{}})", R"({"Group":"T","X":{1:2},"Spell":{}})",
      R"({"Group":"T","Spell":{}}/**/)", "{\"Group\":\"T\",\"Spell\":{}}\x1a",
  };
  for (const std::string& json : requests) ExpectAsReference(json, false);
}

TEST(RequestDirectTest, NestingAtTheLimit) {
  // The root object stands at nesting 1; a root member's value at 2, a
  // spell member's at 3, an element of a list in an episode at 6.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const auto nestedObjects = [](int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += R"({"a":)";
      close += "}";
    }
    return open + "1" + close;
  };
  for (int extra : {-1, 0, 1}) {
    SCOPED_TRACE(extra);
    const bool direct = extra <= 0;
    ExpectAsReference(R"({"Group":"T","X":)" + nested(kDirectDepth - 1 + extra) + R"(,"Spell":{}})", direct);
    ExpectAsReference(R"({"Group":"T","X":)" + nestedObjects(kDirectDepth - 1 + extra) + R"(,"Spell":{}})",
                      direct);
    ExpectAsReference(Wrap(R"("X":)" + nested(kDirectDepth - 2 + extra)), direct);
    ExpectAsReference(Wrap(R"("Episodes":[{"L":["a",)" + nested(kDirectDepth - 5 + extra) + R"(,"b"]}])"), direct);
  }
  // Far beyond it, where RapidJSON starts over with the parser that needs no stack.
  ExpectAsReference(Wrap(R"("Procedure":["A"],"X":)" + nested(5000) + R"(,"SEX":"1")"), false);
}

TEST(RequestDirectTest, EveryCutAndEveryChangedByteOfASmallRequest) {
  const std::string request =
      R"({"Group":"NAC","MaxErrors":-1.5e2,"Spell":{"Id":"N1","Episodes":[{"Id":"1","Age":"34",)"
      R"("Procedure":["X62","A1"],"F":[true,null,{}]},{}],"N":0},"ExtraSpellItems":["HRG"]})";
  ASSERT_TRUE(ReadsDirectly(request));
  // A request cut short is never read directly; RapidJSON decides.
  for (std::size_t length = 0; length < request.size(); ++length) {
    ExpectAsReference(std::string_view(request).substr(0, length), false);
  }
  // Each byte in turn replaced by each of the bytes that matter to the
  // grammar: the direct reader reads some of the changed requests (a
  // letter in a value, a digit in a number) and hands the rest over.
  const std::string bytes = "\"\\ ,:{}[]0-.eE+a\x01\x7f\xff\t";
  for (std::size_t at = 0; at < request.size(); ++at) {
    for (char byte : bytes) {
      std::string changed = request;
      changed[at] = byte;
      SCOPED_TRACE(testing::Message() << "at " << at << " byte " << static_cast<int>(byte));
      RequestHeader header;
      SpellData spell;
      EXPECT_EQ(Combined(changed, header, spell), Reference(changed));
    }
  }
}

TEST(RequestDirectTest, AHandedOverRequestFindsItsRecordsAsNew) {
  // Records that held a larger request are reused; the next request is
  // read directly up to an escape in its last episode, then handed over.
  const std::string before =
      R"({"Group":"APC","MaxErrors":9,"ExtraEpisodeItems":["Diagnosis"],"Spell":{"Id":"S0","P":"p",)"
      R"("Episodes":[{"Id":"1","A":"a","Diagnosis":["A01","B02"]},{"Id":"2","B":"b"},{"Id":"3"}]}})";
  const std::string handedOver =
      R"({"Group":"NAC","Spell":{"Id":"S1","Episodes":[{"Id":"1","Diagnosis":["C03"]},{"Id":"\u0032"}]}})";
  ASSERT_FALSE(ReadsDirectly(handedOver));
  RequestHeader header;
  SpellData spell;
  ASSERT_NE(Combined(before, header, spell).find("status 0"), std::string::npos);
  header.Clear();
  spell.Clear();
  const std::string read = Combined(handedOver, header, spell);
  EXPECT_EQ(read, Reference(handedOver));
  ASSERT_EQ(spell.Episodes.size(), 2u);
  EXPECT_EQ(spell.Episodes[1].Fields.ValueOr("Id"), "2");
  EXPECT_EQ(spell.Episodes[0].Fields.Find("A"), nullptr);
  EXPECT_FALSE(header.HasMaxErrors);
  EXPECT_TRUE(header.ExtraEpisodeItems.empty());
  // And a malformed one after it leaves nothing that a later read sees.
  header.Clear();
  spell.Clear();
  Combined(R"({"Group":"T","Spell":{"Id":"S2","Episodes":[{"Id":"1"},{"Id":"2")", header, spell);
  header.Clear();
  spell.Clear();
  EXPECT_EQ(Combined(Wrap(R"("Episodes":[{}])"), header, spell), Reference(Wrap(R"("Episodes":[{}])")));
}

}  // namespace
}  // namespace vn
