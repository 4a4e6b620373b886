// invoke checks the arguments against the signature before the function
// runs, and argument signatures of the API-4 grammar are parsed when a
// function is registered.
#include "test_plugins.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using fh::api;

// Read before and after a call to tell whether copy_args ran. The count carries over from one test
// to the next, so tests compare it with an earlier reading and not with zero.
std::atomic<int> g_calls{0};

// Copies its arguments to the result.
void VS_CC copy_args(const VSMap *in, VSMap *out, void *, VSCore *, const VSAPI *vsapi) {
    g_calls++;
    vsapi->copyMap(in, out);
}

// Only i is required. The keys a and e are both int[] and optional and differ just in the empty
// flag, so an array of no elements is refused for a and accepted for e.
constexpr const char *kArgs = "i:int;f:float:opt;s:data:opt;c:vnode:opt;a:int[]:opt;e:int[]:empty:opt;fn:func:opt;";

// Adds Args to the loaded fht4 plugin. gtest builds a new fixture, and with it a new core, for
// each test, so the name is free again every time SetUp runs. pc must stay declared before plugin,
// whose initializer uses it.
struct InvokeFixture : ::testing::Test {
    fhtest::PluginCore pc{1};
    VSPlugin *plugin = pc.core.plugin("fht4");
    void SetUp() override {
        ASSERT_NE(plugin, nullptr);
        ASSERT_NE(api()->registerFunction("Args", kArgs, "any", copy_args, nullptr, plugin), 0);
    }
};

TEST_F(InvokeFixture, ArgumentErrorsNameTheFunctionAndTheArgument) {
    fh::Clip clip = pc.source(1);
    fh::Frame frame = clip.frame(0);
    // argument keeps its quotation marks, so that a search for "i" matches the quoted name and not
    // a letter inside some other word of the message.
    struct Case { const char *what; std::function<void(fh::Map &)> build; const char *argument; const char *text; };
    // Each row breaks one rule. Where the fault lies in another argument, i is given a valid value
    // first, so that the missing required argument can't be the error reported.
    const Case cases[] = {
        {"missing required", [](fh::Map &) {}, "\"i\"", "required"},
        {"unknown argument", [](fh::Map &m) { m.set("i", 1).set("zz", 2); }, "\"zz\"", "no argument named"},
        {"data for int", [](fh::Map &m) { m.set("i", "one"); }, "\"i\"", "must be int"},
        {"float for int", [](fh::Map &m) { m.set("i", 1.5); }, "\"i\"", "must be int"},
        {"frame for clip", [&](fh::Map &m) { m.set("i", 1).set("c", frame); }, "\"c\"", "must be vnode"},
        {"clip for data", [&](fh::Map &m) { m.set("i", 1).set("s", clip); }, "\"s\"", "must be data"},
        {"two values for a single", [](fh::Map &m) { m.append("i", int64_t(1)).append("i", int64_t(2)); }, "\"i\"", "one value"},
        {"empty array not allowed", [](fh::Map &m) { m.set("i", 1); api()->mapSetEmpty(m.get(), "a", ptInt); }, "\"a\"", "no value"},
        {"empty single", [](fh::Map &m) { api()->mapSetEmpty(m.get(), "i", ptInt); }, "\"i\"", "no value"},
    };
    for (const Case &c : cases) {
        fh::Map args;
        c.build(args);
        int before = g_calls.load();
        std::string e = pc.core.error_of("fht4", "Args", args);
        EXPECT_NE(e.find("Args"), std::string::npos) << c.what << ": " << e;
        EXPECT_NE(e.find(c.argument), std::string::npos) << c.what << ": " << e;
        EXPECT_NE(e.find(c.text), std::string::npos) << c.what << ": " << e;
        EXPECT_EQ(g_calls.load(), before) << c.what << ": the function ran with bad arguments";
    }
}

// The reverse of the error cases: here the map returned by copy_args shows what the function was
// given after the host's checks and conversions.
TEST_F(InvokeFixture, GoodArgumentsReachTheFunction) {
    fh::Map args;
    // f is set from the int 2 on purpose. It has to come back with type ptFloat and the value 2.0.
    args.set("i", 3).set("f", 2).set("a", std::vector<int64_t>{1, 2, 3});
    api()->mapSetEmpty(args.get(), "e", ptInt);
    fh::Map out = pc.core.invoke("fht4", "Args", args);
    ASSERT_EQ(out.error(), "");
    EXPECT_EQ(out.get_int("i"), 3);
    EXPECT_EQ(out.type("f"), ptFloat) << "an int given for a float argument arrives as a float";
    EXPECT_EQ(out.get_float("f"), 2.0);
    EXPECT_EQ(out.size("a"), 3);
    EXPECT_EQ(out.size("e"), 0);
}

TEST_F(InvokeFixture, UnknownFunctionIsAnError) {
    std::string e = pc.core.error_of("fht4", "NoSuchThing");
    EXPECT_NE(e.find("NoSuchThing"), std::string::npos) << e;
}

TEST_F(InvokeFixture, SignaturesAreParsedAtRegistration) {
    struct Case { const char *args; bool ok; };
    const Case cases[] = {
        {"", true},
        {"clip:vnode;", true},
        {"a:int;b:float:opt;c:data[]:opt:empty;d:func;e:vframe[];f:anode:opt;g:aframe:opt;", true},
        {"clip:vnode;any", true},
        {"x:int", true}, // the last separator may be left out
        {"clip", false},
        {"clip:clip;", false},           // an API-3 type in the API-4 grammar
        {"x:integer;", false},
        {"x:int:optional;", false},
        {"x:int;x:float;", false},
        {"1x:int;", false},
        {":int;", false},
        {"x:int[;", false},
    };
    // Gives each row a name of its own, Sig0 to Sig12. With a shared name, rows after the first
    // accepted one would be refused for the name and not for their signature.
    int i = 0;
    for (const Case &c : cases) {
        std::string name = "Sig" + std::to_string(i++);
        int ok = api()->registerFunction(name.c_str(), c.args, "any", copy_args, nullptr, plugin);
        EXPECT_EQ(ok != 0, c.ok) << '"' << c.args << '"';
        // The lookup must agree with the return value: a refused signature leaves no function
        // behind under its name.
        EXPECT_EQ(api()->getPluginFunctionByName(name.c_str(), plugin) != nullptr, c.ok) << '"' << c.args << '"';
    }
    // The signature is valid and SetUp has already registered Args, so the name is the one reason
    // left for a refusal.
    EXPECT_EQ(api()->registerFunction("Args", "x:int;", "any", copy_args, nullptr, plugin), 0) << "name taken";
    EXPECT_EQ(api()->registerFunction("Ret", "x:int;", "clip:nonsense;", copy_args, nullptr, plugin), 0)
        << "a malformed return type is refused too";
}

TEST_F(InvokeFixture, AnyAcceptsExtraArguments) {
    ASSERT_NE(api()->registerFunction("Loose", "i:int;any", "any", copy_args, nullptr, plugin), 0);
    fh::Map out = pc.core.invoke("fht4", "Loose", fh::Map().set("i", 1).set("extra", "yes"));
    EXPECT_EQ(out.error(), "");
    EXPECT_EQ(out.get_data("extra"), "yes");
    // The trailing any admits undeclared names but doesn't relax the declared ones: extra is
    // accepted here, and the error is still about the missing i.
    EXPECT_NE(pc.core.error_of("fht4", "Loose", fh::Map().set("extra", 1)).find("\"i\""), std::string::npos);
}

} // namespace
