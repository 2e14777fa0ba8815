/*
 * Converts between the text of a fill plan and its list of outcomes. Parse tries the two
 * whole-plan words, then splits at commas and expands each count into repeated steps for the
 * constructor, which checks the size limits. At answers by index and changes nothing, so the
 * caller keeps the load count.
 */
#include "platform/sdk/FillPlan.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "core/log/LogText.h"

namespace sdk {

namespace {

// The result views the argument's characters and must not outlive them. The casts are needed
// because std::isspace is undefined for negative char values.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

[[noreturn]] void Reject(std::string_view why, std::string_view token) {
  throw std::invalid_argument("fill plan: " + std::string(why) + " '" + core::EscapeForLog(token, 64) +
                              "' (expected fill, fail or displayfail, optionally *count, "
                              "comma separated; or always / never)");
}

FillOutcome ParseOutcome(std::string_view token) {
  const std::string word = Lower(token);
  if (word == "fill") return FillOutcome::Fill;
  if (word == "fail") return FillOutcome::NoFill;
  if (word == "displayfail") return FillOutcome::DisplayFail;
  Reject("unknown step", token);
}

}  // namespace

std::string_view FillOutcomeName(FillOutcome outcome) {
  switch (outcome) {
    case FillOutcome::Fill:
      return "fill";
    case FillOutcome::NoFill:
      return "fail";
    case FillOutcome::DisplayFail:
      return "displayfail";
  }
  return "fill";
}

FillPlan::FillPlan() : steps_{FillOutcome::Fill} {}

FillPlan::FillPlan(std::vector<FillOutcome> steps) : steps_(std::move(steps)) {
  if (steps_.empty()) throw std::invalid_argument("fill plan: no steps");
  if (steps_.size() > kMaxSteps) throw std::invalid_argument("fill plan: more than 1000 steps");
}

FillPlan FillPlan::AlwaysFill() { return FillPlan({FillOutcome::Fill}); }
FillPlan FillPlan::NeverFill() { return FillPlan({FillOutcome::NoFill}); }

FillPlan FillPlan::Parse(std::string_view text) {
  const std::string whole = Lower(Trim(text));
  // These words count only as the whole text: "always,fill" goes on to the loop and is rejected as
  // an unknown step.
  if (whole == "always") return AlwaysFill();
  if (whole == "never") return NeverFill();

  std::vector<FillOutcome> steps;
  std::string_view rest = text;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view token = Trim(rest.substr(0, comma));
    // Catches empty text, doubled commas and a trailing comma, since "fill," leaves an empty rest
    // for the next pass.
    if (token.empty()) Reject("empty step", text);

    std::string_view word = token;
    std::size_t count = 1;
    if (const std::size_t star = token.find('*'); star != std::string_view::npos) {
      word = Trim(token.substr(0, star));
      const std::string_view digits = Trim(token.substr(star + 1));
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
      // The end check refuses trailing characters as in "2x", and the error code covers overflow.
      // Capping count here also keeps the sum below from wrapping.
      if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || count < 1 || count > kMaxSteps)
        Reject("bad count in step", token);
    }
    const FillOutcome outcome = ParseOutcome(word);
    if (steps.size() + count > kMaxSteps) Reject("more than 1000 steps at", token);
    steps.insert(steps.end(), count, outcome);

    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return FillPlan(std::move(steps));
}

std::string FillPlan::ToString() const {
  // Equality compares the step lists, so "fail*2" prints as itself although it answers every load
  // as "never" does.
  if (*this == AlwaysFill()) return "always";
  if (*this == NeverFill()) return "never";
  std::string out;
  for (std::size_t i = 0; i < steps_.size();) {
    std::size_t run = 1;
    while (i + run < steps_.size() && steps_[i + run] == steps_[i]) ++run;
    if (!out.empty()) out += ',';
    out += FillOutcomeName(steps_[i]);
    if (run > 1) {
      out += '*';
      out += std::to_string(run);
    }
    i += run;
  }
  return out;
}

// With "fail*2,fill", load 0 gives fail and load 5 is held to index 2, fill. The subtraction
// cannot wrap, as the constructors ensure at least one step.
FillOutcome FillPlan::At(std::size_t loadIndex) const { return steps_[std::min(loadIndex, steps_.size() - 1)]; }

}  // namespace sdk
