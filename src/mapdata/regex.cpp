/*
 * Compiles patterns with PCRE2 and walks a text match by match. A Pattern owns the compiled code
 * and the match context that carries its step limit; scan borrows both, allocates its own match
 * data and hands each result to the callback as a Match. Because the match data belongs to one
 * scan, a callback may start another scan, even with the same pattern.
 */
#include "src/mapdata/regex.h"

// Has to come before the header, which uses it to map the generic names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>

#include "src/base/log.h"

namespace vo::mapdata {
namespace {

constexpr std::string_view kLogTarget = "vaelmor_overlay_lib::map_data";

struct MatchDataFree {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t sequence_length(unsigned char lead) {
  // ASCII and continuation bytes both fall here; a lead of 0xE2 gives 3.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

Pattern::Pattern(std::string name, std::string_view source, uint32_t match_limit) : name_(std::move(name)) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), PCRE2_UTF | PCRE2_UCP, &error,
                        &offset, nullptr);
  if (!code_) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::logic_error("pattern " + name_ + " does not compile: " + reinterpret_cast<char*>(message));
  }
  pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // the interpreter serves when JIT is unavailable
  context_ = pcre2_match_context_create(nullptr);
  if (!context_) throw std::bad_alloc();
  pcre2_set_match_limit(context_, match_limit);
}

Pattern::~Pattern() {
  pcre2_match_context_free(context_);
  pcre2_code_free(code_);
}

int Pattern::group_number(std::string_view group) const {
  std::string n(group);
  int number = pcre2_substring_number_from_name(code_, reinterpret_cast<PCRE2_SPTR>(n.c_str()));
  if (number <= 0) throw std::logic_error("pattern " + name_ + " has no group " + n);
  return number;
}

std::string_view Match::group(int number) const {
  if (number < 0 || static_cast<uint32_t>(number) >= pairs_) return {};
  PCRE2_SIZE b = ov_[2 * number];
  PCRE2_SIZE e = ov_[2 * number + 1];
  // A group that took no part is marked unset, and using that marker as an offset would run past
  // the text.
  if (b == PCRE2_UNSET || e < b) return {};
  return text_.substr(b, e - b);
}

ScanEnd scan(const Pattern& pattern, std::string_view text, const std::function<bool(const Match&)>& on_match) {
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create_from_pattern(pattern.code(), nullptr));
  if (!data) throw std::bad_alloc();
  auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  // The first search checks the whole text; later ones start at character boundaries of
  // text already known to be UTF-8, so they skip the check (it would make a scan quadratic).
  uint32_t options = 0;
  size_t start = 0;
  // The end position itself is searched too, since a pattern may match empty there.
  while (start <= text.size()) {
    int rc = pcre2_match(pattern.code(), subject, text.size(), start, options, data.get(),
                         const_cast<pcre2_match_context*>(pattern.context()));
    if (rc == PCRE2_ERROR_NOMATCH) return ScanEnd::Done;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
        rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY) {
      VO_WARN(kLogTarget, "pattern {} reached its match limit at byte {}; the rest of the text is not scanned",
              pattern.name(), start);
      return ScanEnd::LimitHit;
    }
    // Options are still 0 only on the first search, the one that checks the encoding, so a
    // remaining error there is reported as bad UTF-8.
    if (rc < 0) return options == 0 ? ScanEnd::NotUtf8 : ScanEnd::Done;
    options = PCRE2_NO_UTF_CHECK;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    // The Match points into match data that the next search overwrites, so it must not outlive the
    // callback; the views from group() last as long as the text.
    Match m(text, ov, pcre2_get_ovector_count(data.get()));
    if (!on_match(m)) return ScanEnd::Stopped;
    size_t next = ov[1];
    // Without this step the same empty match would come back forever. Before a two-byte character
    // at offset 0, next becomes 2.
    if (ov[1] <= ov[0]) {  // an empty match: step over one character
      if (ov[0] >= text.size()) return ScanEnd::Done;
      next = ov[0] + sequence_length(static_cast<unsigned char>(text[ov[0]]));
    }
    start = next;
  }
  return ScanEnd::Done;
}

}  // namespace vo::mapdata
