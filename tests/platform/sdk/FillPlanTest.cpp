/*
 * Checks how fill plans are read from text, written back and indexed. A plan is a non-empty list
 * of outcomes whose last step stands for all later loads, so index 1,000,000 is as valid as 0.
 * Parsing ignores case and spaces around tokens, and errors name the token that was refused.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sdk/FillPlan.h"

namespace {

using sdk::FillOutcome;
using sdk::FillPlan;
constexpr FillOutcome F = FillOutcome::Fill;
constexpr FillOutcome X = FillOutcome::NoFill;
constexpr FillOutcome D = FillOutcome::DisplayFail;

TEST(FillPlan, ParsesTextForms) {
  struct Case {
    const char* text;
    std::vector<FillOutcome> steps;
    const char* canonical;
  };
  const Case cases[] = {
      {"fail,fail,fill", {X, X, F}, "fail*2,fill"},
      {" Fail * 2 , FILL ", {X, X, F}, "fail*2,fill"},
      {"always", {F}, "always"},
      {"fill", {F}, "always"},
      {" NEVER ", {X}, "never"},
      {"displayfail,fill", {D, F}, "displayfail,fill"},
      {"fill,fail,fill", {F, X, F}, "fill,fail,fill"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const FillPlan plan = FillPlan::Parse(c.text);
    EXPECT_EQ(plan.Steps(), c.steps);
    EXPECT_EQ(plan.ToString(), c.canonical);
    // Different spellings share one canonical text, and reading that text back must give an equal
    // plan.
    EXPECT_EQ(FillPlan::Parse(plan.ToString()), plan);
  }
  EXPECT_EQ(FillPlan(), FillPlan::AlwaysFill());
}

TEST(FillPlan, LastStepRepeatsForEver) {
  const FillPlan plan = FillPlan::Parse("fail,fail,fill");
  EXPECT_EQ(plan.At(0), X);
  EXPECT_EQ(plan.At(1), X);
  EXPECT_EQ(plan.At(2), F);
  EXPECT_EQ(plan.At(3), F);
  EXPECT_EQ(plan.At(1'000'000), F);
  EXPECT_EQ(FillPlan::Parse("fill,fail").At(99), X);
}

TEST(FillPlan, RejectsMalformedTextNamingTheToken) {
  struct Case {
    std::string text;
    const char* named;  // part of the message
  };
  const Case cases[] = {
      {"", "empty step"},
      {"  ", "empty step"},
      {",fill", "empty step"},
      {"fill,", "empty step"},
      {"fill,,fail", "empty step"},
      {"maybe", "'maybe'"},
      {"fill always", "'fill always'"},
      {"fail*0", "'fail*0'"},
      {"fail*", "'fail*'"},
      {"fail*x", "'fail*x'"},
      {"fail*-1", "'fail*-1'"},
      {"fail*2*3", "'fail*2*3'"},
      {"fail*1001", "'fail*1001'"},
      {"fill*600,fail*401", "more than 1000"},
      {"fill*99999999999999999999", "bad count"},
      {"bad\nstep", "'bad\\x0astep'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      FillPlan::Parse(c.text);
      // Reached only if Parse did not throw. Another exception type is not caught here and fails
      // the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
  // 600 + 400 is exactly the limit of 1000 steps. The limit applies to the sum, so 600 + 401 in
  // the table is refused although each count alone is allowed.
  EXPECT_NO_THROW(FillPlan::Parse("fill*600,fail*400"));
  EXPECT_THROW(FillPlan(std::vector<FillOutcome>{}), std::invalid_argument);
}

}  // namespace
