// Plugins loaded from disk: entry points of both APIs, refused duplicates,
// several outputs, map elements and functions crossing between the APIs.
#include "test_plugins.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include <filesystem>
#include <fstream>

namespace {

using fh::api;

TEST(PluginLoading, BothTestPluginsLoadWithTheirFunctionsInRegistrationOrder) {
    fhtest::PluginCore pc;
    // functions lists the names in the order in which the plugin's entry point registers them, so
    // adding or moving a registration there means changing this table too.
    struct Case { const char *ns, *id; std::vector<std::string> functions; };
    const Case cases[] = {
        {"fht3", "org.framehost.test3", {"Split", "Modes", "Sum", "MakeFunc", "FreedCount", "Echo"}},
        {"fht4", "org.framehost.test4", {"Source", "Modes", "Fail", "Grab", "Split", "Echo"}},
    };
    for (const Case &c : cases) {
        VSPlugin *p = pc.core.plugin(c.ns);
        ASSERT_NE(p, nullptr) << c.ns;
        EXPECT_STREQ(api()->getPluginID(p), c.id);
        EXPECT_EQ(api()->getPluginByID(c.id, pc.core.get()), p);
        std::vector<std::string> names;
        // Passing nullptr asks for the first function, and passing the previous one asks for the
        // next, until nullptr ends the walk.
        for (VSPluginFunction *f = api()->getNextPluginFunction(nullptr, p); f; f = api()->getNextPluginFunction(f, p))
            names.push_back(api()->getPluginFunctionName(f));
        EXPECT_EQ(names, c.functions) << c.ns;
        EXPECT_NE(std::string(api()->getPluginPath(p)).find("fhtest"), std::string::npos);
    }
}

// Three loads of the same code: the same file, a copy that still claims the same identifier and
// namespace, and that copy under names of its own. The first two must fail without harming the
// plugin already loaded.
TEST(PluginLoading, SecondPluginWithATakenNameIsRefusedAndTheCoreStaysUsable) {
    fhtest::PluginCore pc;
    // The same file again.
    EXPECT_THROW(pc.core.load_plugin(fhtest::plugin_path(4)), fh::Error);
    // A copy under another name: same identifier and namespace.
    auto copy = std::filesystem::temp_directory_path() / ("fhtest4_copy_" + std::to_string(::getpid()) + ".so");
    // The process id in the name keeps parallel runs apart. Overwriting covers a copy left behind
    // by an earlier run that had the same id.
    std::filesystem::copy_file(fhtest::plugin_path(4), copy, std::filesystem::copy_options::overwrite_existing);
    std::string e = pc.core.error_of("std", "LoadPlugin", fh::Map().set("path", copy.string()));
    EXPECT_NE(e.find("already taken"), std::string::npos) << e;
    EXPECT_NE(e.find("org.framehost.test4"), std::string::npos) << e;
    // Under a namespace and identifier of its own it loads.
    e = pc.core.error_of("std", "LoadPlugin",
                         fh::Map().set("path", copy.string()).set("forcens", "other").set("forceid", "org.framehost.other"));
    EXPECT_EQ(e, "");
    // The library is already mapped, so on POSIX systems its code stays usable after the file is
    // gone, as the call into the other namespace then shows.
    std::filesystem::remove(copy);
    EXPECT_EQ(pc.core.clip("other", "Source", fh::Map().set("frames", 3)).num_frames(), 3);
    EXPECT_EQ(pc.source(5).frame(4).prop_int("n"), 4);
}

// A version holds the major number in its upper 16 bits and the minor in the lower: 0x30006 is
// 3.6. An older minor such as 3.0 is served, a newer one such as 3.7 is not, and a bare 3 or 4
// works as well.
TEST(PluginLoading, ApiTablesByVersion) {
    struct Case { int version; bool present; };
    const Case cases[] = {{0x30006, true}, {0x30000, true}, {3, true},       {0x30007, false},
                          {0x40000, true}, {4, true},       {0x40001, false}, {0x20000, false}, {0x50000, false}};
    for (const Case &c : cases) EXPECT_EQ(getVapourSynthAPI(c.version) != nullptr, c.present) << std::hex << c.version;
    EXPECT_NE(static_cast<const void *>(getVapourSynthAPI(0x30006)), static_cast<const void *>(getVapourSynthAPI(0x40000)));
}

TEST(PluginLoading, AutoloadFailureGoesToTheLogAndTheCoreIsCreated) {
    auto dir = std::filesystem::temp_directory_path() / ("fh_autoload_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // core looks for plugins.
    std::ofstream(dir / "libbroken.so") << "not a library";
    std::string old = std::getenv("FRAMEHOST_PLUGIN_PATH") ? std::getenv("FRAMEHOST_PLUGIN_PATH") : "";
    ::setenv("FRAMEHOST_PLUGIN_PATH", (old + ":" + dir.string()).c_str(), 1);
    std::vector<std::string> messages;
    // Static because the handler has to convert to a plain function pointer, which rules out
    // lambda captures. The vector is handed over as user data instead.
    static std::mutex m;
    auto handler = [](int type, const char *msg, void *user) {
        std::lock_guard lock(m);
        (void)type; // API-3 numbering
        static_cast<std::vector<std::string> *>(user)->push_back(msg);
    };
    // API-3 handlers are process-wide and also see what a core logs while it is made.
    const auto *api3 = reinterpret_cast<const char *>(getVapourSynthAPI(0x30006));
    using Add = int (*)(void (*)(int, const char *, void *), void (*)(void *), void *);
    using Remove = int (*)(int);
    // The API-3 table is read as an array of pointer-sized slots, with the two functions in slots
    // 74 and 75. With 8-byte pointers these start at bytes 592 and 600. Copying the bytes avoids
    // casting object pointers to function pointers.
    Add addHandler = nullptr;
    Remove removeHandler = nullptr;
    std::memcpy(&addHandler, api3 + 74 * sizeof(void *), sizeof addHandler);
    std::memcpy(&removeHandler, api3 + 75 * sizeof(void *), sizeof removeHandler);
    // Must come before the core is made, since autoloading happens during its construction.
    // messages has to outlive the handler, which is removed below by the id returned here.
    int id = addHandler(handler, nullptr, &messages);
    {
        // The inner scope destroys the core while the handler is still registered, so messages
        // logged during teardown also have somewhere to go.
        fh::Core core(1);
        EXPECT_NE(core.plugin("std"), nullptr);
    }
    removeHandler(id);
    ::setenv("FRAMEHOST_PLUGIN_PATH", old.c_str(), 1);
    std::filesystem::remove_all(dir);
    bool found = false;
    for (const std::string &msg : messages) found = found || msg.find("libbroken.so") != std::string::npos;
    EXPECT_TRUE(found) << "no log message names the broken library";
}

TEST(PluginOutputs, OneFilterWithSeveralOutputsInApi3AndSeveralClipsInApi4) {
    fhtest::PluginCore pc;
    for (const char *ns : {"fht3", "fht4"}) {
        // The same call works for both plugins, because either way the result is a clip key with
        // three elements, element k being output k.
        fh::Map out = pc.core.invoke(ns, "Split", fh::Map().set("clip", pc.source(6)).set("count", 3));
        ASSERT_EQ(out.error(), "") << ns;
        ASSERT_EQ(out.size("clip"), 3) << ns;
        for (int k = 0; k < 3; k++) {
            fh::Frame f = out.get_clip("clip", k).frame(4);
            EXPECT_EQ(f.prop_int("output"), k) << ns;
            // Plane 0 of source frame 4 holds the value 4 and output k adds k, so the three
            // outputs read 4, 5 and 6.
            EXPECT_EQ(f.at<uint8_t>(0, 5, 5), 4 + k) << ns << ": plane 0 of output " << k;
            EXPECT_EQ(f.at<uint8_t>(0, 5, 5), 4 + k);
        }
    }
    // Plane sharing in newVideoFrame2 keeps the other planes of the source.
    fh::Clip yuv = pc.core.clip("fht4", "Source", fh::Map().set("frames", 2).set("format", int64_t(pfYUV420P8)));
    fh::Map out = pc.core.invoke("fht4", "Split", fh::Map().set("clip", yuv).set("count", 2));
    // In source frame 1 the planes hold 1, 2 and 3. Output 1 adds 1 to plane 0, giving 2, and
    // planes 1 and 2 must still read 2 and 3.
    fh::Frame f = out.get_clip("clip", 1).frame(1);
    EXPECT_EQ(f.at<uint8_t>(0, 0, 0), 2);
    EXPECT_EQ(f.at<uint8_t>(1, 0, 0), 2);
    EXPECT_EQ(f.at<uint8_t>(2, 0, 0), 3);
}

// Sum counts its frame-ready calls and writes the number to the frame. Of three inputs, two are
// announced that way and the last arrives as the all-frames-ready call, hence 2. The n property
// comes from the first clip's frame, which the result is copied from.
TEST(PluginOutputs, FrameReadyActivationsNameTheCompletedFrames) {
    fhtest::PluginCore pc;
    fh::Clip a = pc.source(4), b = pc.source(4), c = pc.source(4);
    fh::Clip sum = pc.core.clip("fht3", "Sum", fh::Map().set("clips", std::vector<fh::Clip>{a, b, c}));
    fh::Frame f = sum.frame(2);
    EXPECT_EQ(f.prop_int("n"), 2);
    EXPECT_EQ(f.prop_int("frame_ready"), 2) << "one frame-ready call per input but the last";
}

// Echo of either plugin copies every argument with that plugin's map calls.
class CrossApiEcho : public ::testing::TestWithParam<const char *> {};

TEST_P(CrossApiEcho, EveryKindOfElementSurvivesTheOtherApi) {
    fhtest::PluginCore pc;
    fh::Clip clip = pc.source(3);
    fh::Frame frame = clip.frame(1);
    fh::Map fn_holder = pc.core.invoke("fht3", "MakeFunc", fh::Map().set("step", 10));
    ASSERT_EQ(fn_holder.error(), "");
    // This reference belongs to the test until mapConsumeFunction below takes it over, so there is
    // no freeFunction for it.
    VSFunction *fn = api()->mapGetFunction(fn_holder.get(), "fn", 0, nullptr);
    fh::Map args;
    args.set("i", std::vector<int64_t>{1, -2, int64_t(1) << 40});
    args.set("f", std::vector<double>{0.5, -1e300});
    // The size is given as 3 because measuring would stop at the zero after the a. The second
    // element uses -1, so both ways of giving a size make the round trip.
    api()->mapSetData(args.get(), "s", "a\0b", 3, dtBinary, maAppend);
    api()->mapSetData(args.get(), "s", "text", -1, dtUtf8, maAppend);
    args.append("c", clip).append("c", clip);
    args.set("v", frame);
    api()->mapConsumeFunction(args.get(), "fn", fn, maReplace);
    fh::Map out = pc.core.invoke(GetParam(), "Echo", args);
    ASSERT_EQ(out.error(), "");
    EXPECT_EQ(out.size("i"), 3);
    EXPECT_EQ(out.get_int("i", 2), int64_t(1) << 40);
    EXPECT_EQ(out.get_float("f", 1), -1e300);
    EXPECT_EQ(out.get_data("s", 0), std::string("a\0b", 3));
    EXPECT_EQ(out.get_data("s", 1), "text");
    EXPECT_EQ(out.get_clip("c", 1).get(), clip.get()) << "a node is the same object in both APIs";
    EXPECT_EQ(out.get_frame("v").get(), frame.get());
    VSFunction *back = api()->mapGetFunction(out.get(), "fn", 0, nullptr);
    // adopt takes over the reference returned by the getter. MakeFunc was given step 10, so
    // calling the function with 5 gives 15.
    fh::Func call = fh::Func::adopt(back);
    EXPECT_EQ(call.call(fh::Map().set("x", 5)).get_int("x"), 15) << "an API-3 function called through API 4";
}

INSTANTIATE_TEST_SUITE_P(Plugins, CrossApiEcho, ::testing::Values("fht3", "fht4"));

// Three references are alive at first: the one in holder, fn and second. Dropping two of them must
// leave the counter alone, and dropping the third must raise it by exactly one.
TEST(PluginFunctions, FunctionDataIsFreedOnceWhenTheLastReferenceGoes) {
    fhtest::PluginCore pc;
    auto freed = [&] { return pc.core.invoke("fht3", "FreedCount").get_int("freed"); };
    // The plugin's counter is a global and is never reset, so the test compares with this value
    // and not with zero.
    int64_t before = freed();
    fh::Map holder = pc.core.invoke("fht3", "MakeFunc");
    VSFunction *fn = api()->mapGetFunction(holder.get(), "fn", 0, nullptr);
    VSFunction *second = api()->addFunctionRef(fn);
    holder = fh::Map();
    api()->freeFunction(fn);
    EXPECT_EQ(freed(), before);
    api()->freeFunction(second);
    EXPECT_EQ(freed(), before + 1);
}

TEST(PluginFunctions, EchoTypesUseEachApisTypeCodes) {
    fhtest::PluginCore pc;
    fh::Map args;
    args.set("i", 1).set("f", 2.0).set("s", "x");
    // Keys come out sorted, so f precedes i and s. The API-3 plugin sees letters as type codes,
    // while the API-4 plugin sees the numbers 2, 1 and 3 for the same elements.
    EXPECT_EQ(pc.core.invoke("fht3", "Echo", args).get_data("types"), "f=f;i=i;s=s;");
    EXPECT_EQ(pc.core.invoke("fht4", "Echo", args).get_data("types"), "f=2;i=1;s=3;");
    fh::Map empty;
    // i is the one argument of the API-3 Echo whose signature allows an empty array, so the key
    // reaches the function and has to come back with no elements.
    api()->mapSetEmpty(empty.get(), "i", ptInt);
    fh::Map out = pc.core.invoke("fht3", "Echo", empty);
    ASSERT_EQ(out.error(), "");
    EXPECT_EQ(out.size("i"), 0);
    EXPECT_EQ(out.get_int("touch_other_type"), 1) << "touching a key of another type fails";
}

} // namespace
