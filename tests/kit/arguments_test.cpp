// Argument tables: what the checks accept, the signatures the plugins
// register from them (pinned to the published ones), and the pages.
#include "framehost/kit/arguments.hpp"

#include "cosq/cosq_arguments.hpp"
#include "glyphon/glyphon_arguments.hpp"
#include "kerno/kerno_arguments.hpp"
#include "lissar/lissar_arguments.hpp"
#include "splicor/splicor_arguments.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using fh::kit::Arg;
using fh::kit::ArgType;

// The value 3 lies between two listed choices, so the cases below can tell membership in the set
// from a plain check against the smallest and largest entry.
constexpr double kChoices[] = {1, 2, 4};

TEST(KitArguments, AcceptsTheRangeOrTheChoicesAndNeverNaN) {
    const Arg range{.name = "r", .low = 0, .high = 2};
    // No upper bound is given here; 1e300 is expected to pass and 1.5 to fail, so leaving out high
    // keeps the range open upwards.
    const Arg above{.name = "a", .low = 2};
    const Arg choice{.name = "c", .choices = kChoices};
    const struct {
        // The rows refer to the Args declared above instead of copying them, so those must stay
        // alive as long as the table.
        const Arg &arg;
        double value;
        bool accepted;
    } cases[] = {
        {range, 0, true},   {range, 2, true},  {range, -1, false},      {range, 2.5, false},
        {range, NAN, false}, {above, 2, true}, {above, 1e300, true},    {above, 1.5, false},
        {choice, 4, true},  {choice, 3, false}, {choice, NAN, false},
    };
    for (const auto &c : cases) EXPECT_EQ(c.arg.Accepts(c.value), c.accepted) << c.arg.name << " " << c.value;
}

TEST(KitArguments, TheSmallPluginsRegisterTheirPublishedSignatures) {
    EXPECT_EQ(fh::kit::Signature(cosq::kFilter), "clip:clip;factors:float[];");
    EXPECT_EQ(fh::kit::Signature(lissar::kLissar), "input:clip;threshold:float:opt;radius:int:opt;");
    EXPECT_EQ(fh::kit::Signature(splicor::kReplace), "clip:clip;clips:clip[];intervals:data[];");
    // These signatures name the clip type vnode and have no semicolon after the last argument,
    // unlike the others in this test, so Signature must take its syntax from the function's own
    // description.
    for (const auto &f : kerno::kKernoFunctions)
        EXPECT_EQ(fh::kit::Signature(f), "clip:vnode;size:int:opt;shape:int:opt") << f.name;
    const char *glyphon[] = {"clip:clip;text:data;alignment:int:opt;", "clip:clip;alignment:int:opt;"};
    // Whatever is not called Text is held to the second signature, so a new entry in the table is
    // checked against that one too.
    for (const auto &f : glyphon::kGlyphonFunctions)
        EXPECT_EQ(fh::kit::Signature(f), f.name == "Text" ? glyphon[0] : glyphon[1]) << f.name;
}

TEST(KitArguments, APageShowsEveryRowAndTheCall) {
    const std::string page = fh::kit::ReferencePage(lissar::kLissar);
    EXPECT_NE(page.find("# lissar.lissar\n"), std::string::npos);
    // The sample call shows a required argument by its bare name and an optional one with its
    // fallback.
    EXPECT_NE(page.find("lissar.lissar(input, threshold=5.5, radius=2)"), std::string::npos) << page;
    EXPECT_NE(page.find("| radius | int | 2 | ≥ 0 (the low 32 bits count) | pixels |"), std::string::npos) << page;
    EXPECT_NE(page.find("| input | clip | required |"), std::string::npos) << page;

    // A bare pipe in the range text would end the Markdown cell early, so the page has to escape
    // it. The type is left unset and the row is expected to read int.
    const Arg pipe{.name = "p", .optional = true, .fallback = 0.1, .rangeText = "a | b"};
    const Arg rows[] = {pipe};
    const std::string escaped = fh::kit::ReferencePage({"ns", "F", rows, "S.", "R."});
    EXPECT_NE(escaped.find("| p | int | 0.1 | a \\| b |"), std::string::npos) << escaped;
}

TEST(KitArguments, NumbersReadBackExactly) {
    // The comparison is exact. 1.0 / 3.0 has no short decimal form, so it passes only if enough
    // digits are written to restore the same double.
    for (double v : {0.0, 5.5, 400.0, -3.0, 0.1, 1.0 / 3.0, 16320.0})
        EXPECT_EQ(std::strtod(fh::kit::NumberText(v).c_str(), nullptr), v) << v;
    EXPECT_EQ(fh::kit::NumberText(400), "400");
    EXPECT_EQ(fh::kit::NumberText(5.5), "5.5");
}

} // namespace
