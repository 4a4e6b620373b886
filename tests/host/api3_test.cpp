// The API-3 table seen by an API-3 program: its signature grammar, preset
// and registered formats, and the touch append mode.
#include "vsapi3.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives the host through the API-3 function table alone, as a plugin or program built for that
// version would. Each test gets its own core from the fixture, and the signature test also loads a
// test plugin to register functions on. Maps made or returned along the way are freed by the
// caller, while format records and plugin pointers are only borrowed.
const VSAPI *vs() { return getVapourSynthAPI(VAPOURSYNTH_API_VERSION); }

struct Api3Core : ::testing::Test {
    VSCore *core = vs()->createCore(2);
    ~Api3Core() override { vs()->freeCore(core); }
    // Loads the library through the std plugin and then looks it up by its namespace, fht3. A size
    // of -1 makes propSetData measure the path as a C string. The check on the error is an EXPECT
    // because ASSERT cannot be used in a function that returns a value; callers test the pointer
    // for null instead.
    VSPlugin *load_test_plugin() {
        VSMap *args = vs()->createMap();
        vs()->propSetData(args, "path", FH_TEST_PLUGIN_DIR "/fhtest3.so", -1, paReplace);
        VSMap *out = vs()->invoke(vs()->getPluginByNs("std", core), "LoadPlugin", args);
        EXPECT_EQ(vs()->getError(out), nullptr);
        vs()->freeMap(out);
        vs()->freeMap(args);
        return vs()->getPluginByNs("fht3", core);
    }
};

// Registration needs a function address, but these tests never call what they register.
void VS_CC nothing(const VSMap *, VSMap *, void *, VSCore *, const VSAPI *) {}

TEST_F(Api3Core, SignaturesOfTheApi3GrammarAreParsedAtRegistration) {
    VSPlugin *plugin = load_test_plugin();
    ASSERT_NE(plugin, nullptr);
    struct Case { const char *args; bool ok; };
    const Case cases[] = {
        {"clip:clip;", true},
        {"clips:clip[];f:frame:opt;fn:func:opt;d:data[]:opt:empty;x:float;", true},
        {"clip:vnode;", false}, // an API-4 type in the API-3 grammar
        {"x:int:opt:often;", false},
        {"x;", false},
        {"x:int;x:int;", false},
    };
    int i = 0;
    for (const Case &c : cases) {
        // A fresh name for each case keeps an earlier success from being counted for a later one.
        std::string name = "Sig" + std::to_string(i++);
        vs()->registerFunction(name.c_str(), c.args, nothing, nullptr, plugin);
        // registerFunction returns nothing, so success shows only in the plugin's function list.
        VSMap *functions = vs()->getFunctions(plugin);
        EXPECT_EQ(vs()->propNumElements(functions, name.c_str()) == 1, c.ok) << '"' << c.args << '"';
        vs()->freeMap(functions);
    }
}

TEST_F(Api3Core, PresetAndRegisteredFormatsAreOneRecordEach) {
    const VSFormat *preset = vs()->getFormatPreset(pfYUV420P10, core);
    ASSERT_NE(preset, nullptr);
    EXPECT_STREQ(preset->name, "YUV420P10");
    EXPECT_EQ(preset->id, pfYUV420P10);
    // Compares pointers, not contents: describing a preset's properties must lead to the very same
    // record.
    EXPECT_EQ(vs()->registerFormat(cmYUV, stInteger, 10, 1, 1, core), preset);
    const VSFormat *ps = vs()->registerFormat(cmYUV, stFloat, 32, 1, 1, core);
    ASSERT_NE(ps, nullptr);
    EXPECT_STREQ(ps->name, "YUV420PS");
    EXPECT_EQ(ps->bytesPerSample, 4);
    // API-4 ids keep the family in bits 28 and up, so an id of a real family is at least 1 << 28
    // there.
    EXPECT_LT(ps->id, 1 << 28) << "an API-3 id";
    EXPECT_EQ(vs()->registerFormat(cmYUV, stFloat, 32, 1, 1, core), ps);
    EXPECT_EQ(vs()->getFormatPreset(ps->id, core), ps);
    // RGB cannot be subsampled, and the compat family cannot be registered.
    EXPECT_EQ(vs()->registerFormat(cmRGB, stInteger, 8, 1, 0, core), nullptr);
    EXPECT_EQ(vs()->registerFormat(cmCompat, stInteger, 8, 0, 0, core), nullptr);
}

TEST_F(Api3Core, TouchAndTypeCodes) {
    VSMap *m = vs()->createMap();
    // paTouch creates the key with its type but stores no value, so the 0 passed here is ignored
    // and the element count stays 0.
    EXPECT_EQ(vs()->propSetInt(m, "a", 0, paTouch), 0);
    EXPECT_EQ(vs()->propNumElements(m, "a"), 0);
    EXPECT_EQ(vs()->propGetType(m, "a"), ptInt);
    EXPECT_EQ(vs()->propSetInt(m, "a", 0, paTouch), 0) << "same type again";
    EXPECT_NE(vs()->propSetFloat(m, "a", 0, paTouch), 0) << "other type";
    EXPECT_EQ(vs()->propGetType(m, "none"), ptUnset);
    int err = 0;
    // The key exists but is empty, so even index 0 is out of range; a missing key is a different
    // case.
    vs()->propGetInt(m, "a", 0, &err);
    EXPECT_EQ(err, peIndex);
    vs()->freeMap(m);
}

TEST_F(Api3Core, CoreInfoNamesTheApi) {
    const VSCoreInfo *info = vs()->getCoreInfo(core);
    EXPECT_EQ(info->api, VAPOURSYNTH_API_VERSION);
    EXPECT_EQ(info->numThreads, 2);
    EXPECT_NE(info->versionString, nullptr);
}

} // namespace
