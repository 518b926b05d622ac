/*
 * Checks how command arguments are read from a JSON payload, and the exact text of each refusal. A
 * table row goes through Args::parse, then decode picks the decoder by name and turns its result
 * into JSON text or an error, which is compared with the row. The helpers build the expected
 * errors around one shared prefix. A second test looks at the payload forms themselves: blank, not
 * an object, broken, and with extra keys.
 */
#include "src/commands/args.h"

#include <gtest/gtest.h>

#include <functional>

namespace vo::commands {
namespace {

// One decoding case: the payload, the kind's decoder run for key "k" of command "cmd", and
// either the value written back as JSON or the error text.
struct Case {
  // Selects the branch in decode; a name that has no branch there comes back as the error "unknown
  // kind".
  std::string kind;
  std::string payload;
  // A row sets either this or `error`. The loop looks at `error` first and otherwise dereferences
  // this field without a check, so a new row must fill one of them.
  std::optional<std::string> value_json;  // on success
  std::optional<std::string> error;       // on failure
};

// Expected for an absent key, and also for a payload that is valid JSON but no object, such as
// `[1]`.
std::string missing() {
  return "invalid args `k` for command `cmd`: command cmd missing required key k";
}
// Adds the shared prefix to the JSON reader's own complaint, such as "invalid type: map, expected
// a sequence", which names the type found and the type wanted.
std::string wrong(const std::string& reader_text) { return "invalid args `k` for command `cmd`: " + reader_text; }
// Expected when the payload is not JSON at all. It applies to optional kinds too: `\x01raw` is an
// error for opt_text, while an absent key is not.
std::string bytes() {
  return "invalid args `k` for command `cmd`: command cmd expected a value for key k but the IPC call used a bytes "
         "payload";
}

// Runs the named decoder and writes its value as JSON.
std::expected<std::string, std::string> decode(const std::string& kind, const Args& a) {
  // Generic in both parameters because the decoders return different types. An error passes
  // through untouched, and to_json runs only when there is a value.
  auto out = [](auto r, auto to_json) -> std::expected<std::string, std::string> {
    if (!r) return std::unexpected(r.error());
    return json::write(to_json(*r));
  };
  if (kind == "text") return out(arg_text("cmd", "k", a), [](auto& v) { return json::Value(v); });
  if (kind == "opt_text")
    return out(arg_opt_text("cmd", "k", a), [](auto& v) { return v ? json::Value(*v) : json::Value(); });
  if (kind == "flag") return out(arg_flag("cmd", "k", a), [](auto& v) { return json::Value(v); });
  if (kind == "number") return out(arg_number("cmd", "k", a), [](auto& v) { return json::Value(v); });
  if (kind == "json") return out(arg_json("cmd", "k", a), [](auto& v) { return v; });
  if (kind == "opt_json")
    return out(arg_opt_json("cmd", "k", a), [](auto& v) { return v ? *v : json::Value("<none>"); });
  // Each point is written as a pair, so `{"px":1,"py":2.5}` becomes `[1.0,2.5]`. An unknown field
  // such as `extra` leaves no trace in the result.
  if (kind == "points")
    return out(arg_points("cmd", "k", a), [](auto& v) {
      json::Value list = json::Value::array();
      for (auto& p : v) list.push_back(json::Value::array({p.px, p.py}));
      return list;
    });
  return std::unexpected("unknown kind");
}

TEST(ArgsTest, EveryKindDecodesOrRefusesWithItsText) {
  // Results are compared as text, so the form of a number counts: 120 must come back as `120.0`,
  // which shows that it was read as floating point.
  const std::vector<Case> cases = {
      // text
      {"text", R"({"k":"abc"})", R"("abc")", {}},
      {"text", R"({"k":""})", R"("")", {}},
      {"text", R"({})", {}, missing()},
      {"text", R"({"K":"abc"})", {}, missing()},
      {"text", R"({"k":5})", {}, wrong("invalid type: integer `5`, expected a string")},
      {"text", R"({"k":null})", {}, wrong("invalid type: null, expected a string")},
      {"text", "not json", {}, bytes()},
      // optional text
      {"opt_text", R"({"k":"x"})", R"("x")", {}},
      {"opt_text", R"({"k":null})", "null", {}},
      {"opt_text", R"({})", "null", {}},
      {"opt_text", R"({"k":5})", {}, wrong("invalid type: integer `5`, expected a string")},
      {"opt_text", "\x01raw", {}, bytes()},
      // flag
      {"flag", R"({"k":true})", "true", {}},
      {"flag", R"({"k":false})", "false", {}},
      {"flag", R"({})", {}, missing()},
      {"flag", R"({"k":null})", {}, wrong("invalid type: null, expected a boolean")},
      {"flag", R"({"k":1})", {}, wrong("invalid type: integer `1`, expected a boolean")},
      {"flag", R"({"k":"true"})", {}, wrong("invalid type: string \"true\", expected a boolean")},
      // number
      {"number", R"({"k":120})", "120.0", {}},
      {"number", R"({"k":-1.5})", "-1.5", {}},
      {"number", R"({"k":"120"})", {}, wrong("invalid type: string \"120\", expected f64")},
      {"number", R"({})", {}, missing()},
      // JSON value
      {"json", R"({"k":null})", "null", {}},
      {"json", R"({"k":{"a":[1,2]}})", R"({"a":[1,2]})", {}},
      {"json", R"({"k":false})", "false", {}},
      {"json", R"({})", {}, missing()},
      // optional JSON value
      {"opt_json", R"({"k":null})", R"("<none>")", {}},
      {"opt_json", R"({})", R"("<none>")", {}},
      {"opt_json", R"({"k":0})", "0", {}},
      {"opt_json", R"({"k":{}})", "{}", {}},
      // list of map points
      {"points", R"({"k":[{"px":1,"py":2.5},{"px":-3,"py":4,"extra":true}]})", "[[1.0,2.5],[-3.0,4.0]]", {}},
      {"points", R"({"k":[]})", "[]", {}},
      {"points", R"({"k":{}})", {}, wrong("invalid type: map, expected a sequence")},
      {"points", R"({"k":[{"px":1}]})", {}, wrong("missing field `py`")},
      {"points", R"({"k":[{"px":"1","py":2}]})", {}, wrong("invalid type: string \"1\", expected f64")},
      {"points", R"({"k":[[1,2]]})", {}, wrong("invalid type: sequence, expected struct MapPoint")},
      {"points", R"({})", {}, missing()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.payload);
    auto got = decode(c.kind, Args::parse(c.payload));
    if (c.error) {
      // The message is evaluated only when the assertion fails, that is when a value is present,
      // so the dereference is valid. The success branch relies on the same for error().
      ASSERT_FALSE(got.has_value()) << *got;
      EXPECT_EQ(got.error(), *c.error);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.value_json);
    }
  }
}

TEST(ArgsTest, PayloadForms) {
  // An empty payload is an empty object; a JSON value that is no object has no keys.
  EXPECT_FALSE(Args::parse("").raw_bytes());
  EXPECT_EQ(Args::parse("  ").find("k"), nullptr);
  // An array parses as JSON, so the refusal is the missing key and not the bytes text.
  EXPECT_EQ(arg_flag("cmd", "k", Args::parse("[1]")).error(), missing());
  EXPECT_TRUE(Args::parse("{oops").raw_bytes());
  // Extra keys are ignored; a snake_case spelling is another key.
  Args a = Args::parse(R"({"forceRefresh":true,"force_refresh":false,"other":1})");
  // The two spellings carry opposite values, so reading the wrong key would give false.
  EXPECT_EQ(arg_flag("cmd", "forceRefresh", a).value(), true);
}

}  // namespace
}  // namespace vo::commands
