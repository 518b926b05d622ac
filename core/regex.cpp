/*
 * Puts PCRE2's compiled patterns and match buffers behind owning types, so that the library's
 * header is needed only here. A pattern is compiled first, a match buffer is then sized from it,
 * and a search fills that buffer with byte offsets. The group accessors read those offsets and
 * hold no text, so the searched text must be supplied again and still be alive.
 */
#include "core/regex.h"

// Must precede the include: it maps the unsuffixed pcre2 names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <new>
#include <stdexcept>

namespace vo::core {

// Either pointer may still be null when this is destroyed; the free functions accept that.
struct Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  ~Impl() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

struct RegexMatch::Data {
  pcre2_match_data* data = nullptr;
  ~Data() { pcre2_match_data_free(data); }
};

std::expected<Regex, std::string> Regex::compile(std::string_view pattern, RegexOptions options) {
  uint32_t flags = PCRE2_UTF | PCRE2_UCP;
  if (options.anchored) flags |= PCRE2_ANCHORED;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.dotall) flags |= PCRE2_DOTALL;
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Owned from the start, so the error return and the throw below release whatever was already
  // made.
  auto impl = std::make_unique<Impl>();
  impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset,
                             nullptr);
  if (!impl->code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    return std::unexpected(std::string(reinterpret_cast<char*>(message)) + " at offset " + std::to_string(offset));
  }
  pcre2_jit_compile(impl->code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is unavailable
  // Without a limit the context stays null, and pcre2_match uses its defaults.
  if (options.match_limit) {
    impl->context = pcre2_match_context_create(nullptr);
    if (!impl->context) throw std::bad_alloc();
    pcre2_set_match_limit(impl->context, options.match_limit);
  }
  Regex r;
  r.impl_ = std::move(impl);
  return r;
}

Regex::Regex(std::string_view pattern, RegexOptions options) {
  auto compiled = compile(pattern, options);
  if (!compiled) throw std::logic_error("pattern does not compile: " + compiled.error());
  impl_ = std::move(compiled->impl_);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

// A positive result is the highest matched group plus one. Zero means the buffer has too few pairs
// and ends as NoMatch, hence a buffer made for at least as many groups. With the UTF check off,
// `start` must also lie on a character boundary.
Regex::Outcome Regex::search(std::string_view text, size_t start, RegexMatch& match) const {
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
                       PCRE2_NO_UTF_CHECK, match.data_->data, impl_->context);
  if (rc > 0) return Outcome::Match;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
      rc == PCRE2_ERROR_JIT_STACKLIMIT)
    return Outcome::LimitReached;
  return Outcome::NoMatch;
}

RegexMatch::RegexMatch(const Regex& regex) : data_(std::make_unique<Data>()) {
  data_->data = pcre2_match_data_create_from_pattern(regex.impl_->code, nullptr);
  if (!data_->data) throw std::bad_alloc();
}

RegexMatch::~RegexMatch() = default;

uint32_t RegexMatch::groups() const { return pcre2_get_ovector_count(data_->data); }

bool RegexMatch::matched(uint32_t group) const {
  // Offsets lie in pairs, group 2 at indexes 4 and 5; the range test comes first to stay inside
  // the array.
  return group < groups() && pcre2_get_ovector_pointer(data_->data)[2 * group] != PCRE2_UNSET;
}

// No range or participation check here: ask matched() first.
size_t RegexMatch::begin(uint32_t group) const { return pcre2_get_ovector_pointer(data_->data)[2 * group]; }
size_t RegexMatch::end(uint32_t group) const { return pcre2_get_ovector_pointer(data_->data)[2 * group + 1]; }

std::string_view RegexMatch::text(std::string_view searched, uint32_t group) const {
  if (!matched(group)) return {};
  return searched.substr(begin(group), end(group) - begin(group));
}

}  // namespace vo::core
