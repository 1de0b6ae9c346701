#include "plugin/requesthandler.h"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "model/catalogue.h"
#include "model/record.h"
#include "plugin/replybuffer.h"
#include "plugin/replywriter.h"
#include "plugin/requestreader.h"
#include "plugin/threadnumber.h"

namespace vn {
namespace {

// Runs the mode. An exception that escapes it (a conversion error of the
// rule evaluator, memory exhaustion) counts as a failed Group: whatever the
// mode had decided about success no longer holds.
bool GroupGuarded(const IModeProcessor& mode, SpellData& spell) {
  try {
    return mode.Group(spell);
  } catch (...) {
    spell.Spell.Success = false;
    for (GroupingRecord& episode : spell.Episodes) episode.Success = false;
    return false;
  }
}

// The VN_MAX_REQUEST_BYTES setting, read at the first request: a positive
// decimal number of bytes; anything else leaves the default.
std::size_t ReadMaxRequestBytes() {
  const char* text = std::getenv(kMaxRequestBytesVariable);
  if (text == nullptr || *text == '\0') return kDefaultMaxRequestBytes;
  uint64_t value = 0;
  const char* end = text + std::strlen(text);
  auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || value == 0) return kDefaultMaxRequestBytes;
  return value >= std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max() - 1
                                                          : static_cast<std::size_t>(value);
}

// The length of `request`, or of its first `limit` + 1 bytes when it is
// longer than `limit`: reads at most one byte beyond the limit.
std::size_t LengthUpTo(const char* request, std::size_t limit) { return strnlen(request, limit + 1); }

// Gives every record of the request the sink (a record a mode makes later
// from these inherits it).
void AttachTrace(SpellData& spell, TraceSink* trace) {
  spell.Spell.Trace = trace;
  for (GroupingRecord& episode : spell.Episodes) episode.Trace = trace;
}

// The outcome of one record as the reply gives it, and the errors it reports.
void TraceOutcome(TraceSink* trace, std::string_view name, const GroupingRecord& record) {
  trace->Fact(TraceFact{.Kind = TraceKind::kOutcome,
                        .Subject = name,
                        .Value = record.Fields.ValueOr("HRG"),
                        .Detail = record.Fields.ValueOr("GroupingMethodFlag"),
                        .Holds = static_cast<int8_t>(record.Success)});
  TraceErrors(trace, name, record.Errors);
}

// The spell's own outcome when it is a record of its own with outputs (a
// several-episode admitted-care spell), else only its errors; then each
// episode's.
void TraceOutcomes(TraceSink* trace, const SpellData& spell, bool spellHasOutput) {
  TraceStep step(trace, "outcome");
  if (spellHasOutput && spell.SpellOutput == &spell.Spell) {
    TraceOutcome(trace, "spell", spell.Spell);
  } else {
    TraceErrors(trace, "spell", spell.Spell.Errors);
  }
  for (const GroupingRecord& episode : spell.Episodes) {
    TraceOutcome(trace, "episode " + std::string(episode.Fields.ValueOr("Id")), episode);
  }
}

// One request as it is read and grouped.
struct Request {
  std::string Text;  // the copy the reader decodes in place
  RequestHeader Header;
  SpellData Spell;
};

// Requests answered before lend their records to the next ones, so that a
// request like the last allocates almost nothing: a row of slots, each
// holding a request not in use or nothing. A thread takes one out and puts
// it back with an atomic exchange each; when the slots it looks at are
// empty it makes a request of its own, and when they are full on its
// return it gives the request up. A thread starts looking at the slot of
// its number (ThreadNumber), so that threads working at once do not meet
// in one slot and a thread finds its own request again. The slots are
// never emptied: what they hold is freed with the process (also when a
// host unloads the library, whose heaps live on as well), and no
// destructor runs at a thread's exit.
class RequestPool {
 public:
  static Request* Take(unsigned start) {
    for (unsigned i = 0; i < kProbes; ++i) {
      std::atomic<Request*>& slot = slots_[(start + i) % kSlots].Held;
      if (slot.load(std::memory_order_relaxed) == nullptr) continue;
      if (Request* request = slot.exchange(nullptr, std::memory_order_acquire)) return request;
    }
    return nullptr;
  }
  static void Give(Request* request, unsigned start) noexcept {
    for (unsigned i = 0; i < kProbes; ++i) {
      Request* empty = nullptr;
      std::atomic<Request*>& slot = slots_[(start + i) % kSlots].Held;
      if (slot.compare_exchange_strong(empty, request, std::memory_order_release, std::memory_order_relaxed)) {
        return;
      }
    }
    delete request;
  }
  // The slot a thread looks at first: its own while there are no more
  // threads than slots.
  static unsigned Start() { return ThreadNumber() % kSlots; }

 private:
  static constexpr unsigned kSlots = 64;
  static constexpr unsigned kProbes = 8;
  struct alignas(64) Slot {
    std::atomic<Request*> Held{nullptr};
  };
  static Slot slots_[kSlots];
};

RequestPool::Slot RequestPool::slots_[RequestPool::kSlots];

// A request out of the pool, cleared, for the length of one answer.
class LentRequest {
 public:
  LentRequest() : start_(RequestPool::Start()), request_(RequestPool::Take(start_)) {
    if (request_ == nullptr) {
      request_ = new Request();
    } else {
      request_->Header.Clear();
      request_->Spell.Clear();
    }
  }
  ~LentRequest() {
    // The copy of a long request is not kept for the next one.
    constexpr std::size_t kKeptText = std::size_t{64} << 10;
    if (request_->Text.capacity() > kKeptText) std::string().swap(request_->Text);
    RequestPool::Give(request_, start_);
  }
  LentRequest(const LentRequest&) = delete;
  LentRequest& operator=(const LentRequest&) = delete;

  std::string& Text() { return request_->Text; }
  RequestHeader& Header() { return request_->Header; }
  SpellData& Spell() { return request_->Spell; }

 private:
  unsigned start_;
  Request* request_;
};

unsigned int Answer(const ModeRegistry& registry, const char* request, ReplyBuffer& out, TraceSink* trace) {
  LentRequest lent;
  SpellData& spell = lent.Spell();
  RequestHeader& header = lent.Header();
  const std::size_t length = request == nullptr ? 0 : LengthUpTo(request, MaxRequestBytes());
  if (request == nullptr || length > MaxRequestBytes() ||
      ReadRequest(std::string_view(request, length), lent.Text(), &header, &spell) != ReadStatus::kOk) {
    TraceNote(trace, "the request cannot be read: it is answered {}");
    WriteEmptyReply(out);
    return out.Result();
  }
  if (trace != nullptr) AttachTrace(spell, trace);

  ReplyContent content;
  content.ExtraSpellItems = &header.ExtraSpellItems;
  content.ExtraEpisodeItems = &header.ExtraEpisodeItems;
  if (const IModeProcessor* mode = FindMode(registry, header.Group)) {
    content.OutputSpellFields = &mode->OutputSpellFields();
    content.OutputEpisodeFields = &mode->OutputEpisodeFields();
    content.ResolvedSpellFields = mode->ResolvedOutputSpellFields();
    content.ResolvedEpisodeFields = mode->ResolvedOutputEpisodeFields();
    content.Grouped = GroupGuarded(*mode, spell);
    if (!content.Grouped) {
      spell.Spell.Errors.push_back(GroupingError::FreeText("PLUGIN", kTextInternalError));
    }
  } else {
    spell.Spell.Errors.push_back(GroupingError::FreeText("PLUGIN", kTextUnknownMode));
  }
  if (trace != nullptr) {
    TraceOutcomes(trace, spell, content.OutputSpellFields != nullptr && !content.OutputSpellFields->empty());
  }
  WriteReply(out, spell, content);
  return out.Result();
}

}  // namespace

std::size_t MaxRequestBytes() {
  static const std::size_t limit = ReadMaxRequestBytes();
  return limit;
}

unsigned int HandleRequest(const ModeRegistry& registry, const char* request, char* buffer,
                           unsigned int size) {
  return HandleRequest(registry, request, buffer, size, nullptr);
}

unsigned int HandleRequest(const ModeRegistry& registry, const char* request, char* buffer,
                           unsigned int size, TraceSink* trace) {
  if (buffer == nullptr || size < kMinReplyBuffer) return 0;
  ReplyBuffer out(buffer, size);
  try {
    return Answer(registry, request, out, trace);
  } catch (...) {
    // Out of memory while reading or writing: start over with the reply of
    // a request that cannot be read, which needs no memory.
    out.Reset();
    WriteEmptyReply(out);
    return out.Result();
  }
}

}  // namespace vn
