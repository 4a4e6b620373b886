// Map semantics through the API-4 table: sorted keys, typed element lists,
// getter error codes, the error state, data with zero bytes.
#include "framehost/host.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using fh::api;

// Hands each test an empty map of its own and frees it afterwards, also when an ASSERT leaves the
// test body early.
struct MapFixture : ::testing::Test {
    VSMap *m = api()->createMap();
    ~MapFixture() override { api()->freeMap(m); }
};

TEST_F(MapFixture, KeysAreSortedWhateverTheInsertionOrder) {
    for (const char *k : {"zeta", "alpha", "Mid", "_x", "beta2", "beta"}) api()->mapSetInt(m, k, 1, maReplace);
    std::vector<std::string> keys;
    for (int i = 0; i < api()->mapNumKeys(m); i++) keys.push_back(api()->mapGetKey(m, i));
    // The order is by byte value and not alphabetical: 'M' is 77, '_' is 95 and 'a' is 97, so Mid
    // comes before _x and _x before alpha. A key that is a prefix of another, such as beta of
    // beta2, comes first.
    EXPECT_EQ(keys, (std::vector<std::string>{"Mid", "_x", "alpha", "beta", "beta2", "zeta"}));
    // Six keys make 0 to 5 the valid indexes, so 6 and -1 lie just outside at either end.
    EXPECT_EQ(api()->mapGetKey(m, 6), nullptr);
    EXPECT_EQ(api()->mapGetKey(m, -1), nullptr);
}

TEST_F(MapFixture, AppendKeepsOrderReplaceStartsOverAndTypesDoNotMix) {
    EXPECT_EQ(api()->mapSetInt(m, "a", 1, maAppend), 0);
    EXPECT_EQ(api()->mapSetInt(m, "a", 2, maAppend), 0);
    EXPECT_EQ(api()->mapSetInt(m, "a", 3, maAppend), 0);
    EXPECT_EQ(api()->mapNumElements(m, "a"), 3);
    int err;
    const int64_t *arr = api()->mapGetIntArray(m, "a", &err);
    ASSERT_EQ(err, peSuccess);
    // Packs the elements into one number, 1 * 100 + 2 * 10 + 3 = 123, so that a wrong value or a
    // wrong order shows up in a single comparison.
    EXPECT_EQ(arr[0] * 100 + arr[1] * 10 + arr[2], 123);
    EXPECT_NE(api()->mapSetFloat(m, "a", 1.5, maAppend), 0) << "appending another type must fail";
    // The refused append must leave the three ints as they were.
    EXPECT_EQ(api()->mapNumElements(m, "a"), 3);
    EXPECT_EQ(api()->mapSetFloat(m, "a", 1.5, maReplace), 0) << "replace may change the type";
    EXPECT_EQ(api()->mapGetType(m, "a"), ptFloat);
    EXPECT_EQ(api()->mapNumElements(m, "a"), 1);
}

TEST_F(MapFixture, GetterErrorCodes) {
    api()->mapSetInt(m, "i", 7, maReplace);
    api()->mapSetData(m, "d", "text", -1, dtUtf8, maReplace);
    struct Case { const char *what; std::function<int()> get; int expected; };
    // Builds a getter call to be run later. e starts at -1, which is none of the expected codes,
    // so a getter that doesn't write its error code fails the case. The key pointer and index are
    // captured by value because the lambda outlives this call.
    auto int_at = [&](const char *k, int idx) { return [=, this] { int e = -1; api()->mapGetInt(m, k, idx, &e); return e; }; };
    const Case cases[] = {
        {"present", int_at("i", 0), peSuccess},
        {"absent key", int_at("nothing", 0), peUnset},
        {"wrong type", [&] { int e = -1; api()->mapGetFloat(m, "i", 0, &e); return e; }, peType},
        {"index past the end", int_at("i", 1), peIndex},
        {"negative index", int_at("i", -1), peIndex},
        {"data as node", [&] { int e = -1; api()->mapGetNode(m, "d", 0, &e); return e; }, peType},
        {"data size of int", [&] { int e = -1; api()->mapGetDataSize(m, "i", 0, &e); return e; }, peType},
        {"int array of data", [&] { int e = -1; api()->mapGetIntArray(m, "d", &e); return e; }, peType},
    };
    for (const Case &c : cases) EXPECT_EQ(c.get(), c.expected) << c.what;
    // An absent key counts -1 elements, which sets it apart from a key that exists with 0
    // elements.
    EXPECT_EQ(api()->mapNumElements(m, "nothing"), -1);
    EXPECT_EQ(api()->mapGetType(m, "nothing"), ptUnset);
}

// Setting an error drops the keys and puts the map in a state where reading i gives peError, not
// the peUnset of a key that is merely absent. clearMap ends that state.
TEST_F(MapFixture, ErrorStateClearsTheMapAndFailsEveryGetter) {
    api()->mapSetInt(m, "i", 7, maReplace);
    api()->mapSetError(m, "broken: reason");
    EXPECT_STREQ(api()->mapGetError(m), "broken: reason");
    EXPECT_EQ(api()->mapNumKeys(m), 0);
    int e = 0;
    api()->mapGetInt(m, "i", 0, &e);
    EXPECT_EQ(e, peError);
    api()->clearMap(m);
    EXPECT_EQ(api()->mapGetError(m), nullptr);
}

TEST_F(MapFixture, DataKeepsEmbeddedZerosAndSizeMinusOneMeasures) {
    const char bytes[] = {'a', 0, 'b', 0, 'c'};
    ASSERT_EQ(api()->mapSetData(m, "bin", bytes, 5, dtBinary, maReplace), 0);
    // Size -1 measures up to the first zero byte, so the 8 bytes of "measured" are stored and the
    // rest of the literal is dropped. An explicit size, as for bin, keeps inner zeros.
    ASSERT_EQ(api()->mapSetData(m, "txt", "measured\0ignored", -1, dtUtf8, maReplace), 0);
    ASSERT_EQ(api()->mapSetData(m, "empty", "", 0, dtUtf8, maReplace), 0);
    int e;
    EXPECT_EQ(api()->mapGetDataSize(m, "bin", 0, &e), 5);
    EXPECT_EQ(std::memcmp(api()->mapGetData(m, "bin", 0, &e), bytes, 5), 0);
    // Index 5 is one past the five stored bytes. It holds a terminator that the reported size
    // doesn't count.
    EXPECT_EQ(api()->mapGetData(m, "bin", 0, &e)[5], 0) << "data is zero-terminated";
    EXPECT_EQ(api()->mapGetDataTypeHint(m, "bin", 0, &e), dtBinary);
    EXPECT_EQ(api()->mapGetDataSize(m, "txt", 0, &e), 8);
    EXPECT_STREQ(api()->mapGetData(m, "txt", 0, &e), "measured");
    EXPECT_EQ(api()->mapGetDataSize(m, "empty", 0, &e), 0);
    EXPECT_STREQ(api()->mapGetData(m, "empty", 0, &e), "");
}

TEST_F(MapFixture, ArraysEmptyKeysAndSaturation) {
    // 2^40 is 1099511627776, far above INT_MAX, and its negative is far below INT_MIN, so the
    // saturating getter has to clamp at both ends. The 5 fits and comes back unchanged.
    const int64_t ints[] = {int64_t(1) << 40, -(int64_t(1) << 40), 5};
    ASSERT_EQ(api()->mapSetIntArray(m, "ints", ints, 3), 0);
    int e;
    EXPECT_EQ(api()->mapGetIntSaturated(m, "ints", 0, &e), INT_MAX);
    EXPECT_EQ(api()->mapGetIntSaturated(m, "ints", 1, &e), INT_MIN);
    EXPECT_EQ(api()->mapGetIntSaturated(m, "ints", 2, &e), 5);
    EXPECT_NE(api()->mapSetIntArray(m, "neg", ints, -1), 0);
    // 1e300 fits a double but exceeds the largest float, about 3.4e38, so the saturated read gives
    // that maximum and not infinity.
    ASSERT_EQ(api()->mapSetFloat(m, "big", 1e300, maReplace), 0);
    EXPECT_EQ(api()->mapGetFloatSaturated(m, "big", 0, &e), std::numeric_limits<float>::max());
    // Creates a key that has a type and no elements. Reading element 0 of it therefore gives
    // peIndex, where an absent key would give peUnset.
    ASSERT_EQ(api()->mapSetEmpty(m, "nodes", ptVideoNode), 0);
    EXPECT_EQ(api()->mapNumElements(m, "nodes"), 0);
    EXPECT_EQ(api()->mapGetType(m, "nodes"), ptVideoNode);
    EXPECT_NE(api()->mapSetEmpty(m, "nodes", ptInt), 0) << "an existing key is refused";
    api()->mapGetNode(m, "nodes", 0, &e);
    EXPECT_EQ(e, peIndex);
    // The return value tells whether there was a key to delete: 1 the first time, 0 once it is
    // gone.
    EXPECT_EQ(api()->mapDeleteKey(m, "nodes"), 1);
    EXPECT_EQ(api()->mapDeleteKey(m, "nodes"), 0);
}

TEST_F(MapFixture, InvalidKeysAreRefused) {
    // The bad keys are an empty one, one starting with a digit, and ones holding a dash, a space
    // or a dot.
    for (const char *k : {"", "1abc", "a-b", "a b", "a.b"}) {
        EXPECT_NE(api()->mapSetInt(m, k, 1, maReplace), 0) << '"' << k << '"';
        EXPECT_NE(api()->mapSetEmpty(m, k, ptInt), 0) << '"' << k << '"';
    }
    EXPECT_EQ(api()->mapNumKeys(m), 0);
    // The key is valid here, so the refusal can only come from the append mode.
    EXPECT_NE(api()->mapSetInt(m, "ok", 1, 7), 0) << "unknown append mode";
}

// The float under a gives way to both ints of the source, with no merging of the two lists. The
// key keep, which the source lacks, survives the copy.
TEST_F(MapFixture, CopyMapReplacesKeysOfTheSameName) {
    VSMap *src = api()->createMap();
    api()->mapSetInt(src, "a", 1, maAppend);
    api()->mapSetInt(src, "a", 2, maAppend);
    api()->mapSetData(src, "s", "x", -1, dtUtf8, maReplace);
    api()->mapSetFloat(m, "a", 9.0, maReplace);
    api()->mapSetInt(m, "keep", 3, maReplace);
    api()->copyMap(src, m);
    // Freed before the checks, so that they read values held by m itself and not by the source
    // map.
    api()->freeMap(src);
    int e;
    EXPECT_EQ(api()->mapGetType(m, "a"), ptInt);
    EXPECT_EQ(api()->mapNumElements(m, "a"), 2);
    EXPECT_EQ(api()->mapGetInt(m, "keep", 0, &e), 3);
    EXPECT_STREQ(api()->mapGetData(m, "s", 0, &e), "x");
}

// Takes away the other owners one by one, first the original map, then the clip handle and the
// frame handle, and then uses the node and the frame through the copied map.
TEST(MapReferences, MapsHoldTheirOwnReferences) {
    fh::Core core(1);
    fh::Frame f = core.new_frame(core.query_format(cfGray, stInteger, 8), 8, 8);
    fh::Clip clip = core.clip_from_frames({f});
    VSMap *m = api()->createMap();
    api()->mapSetNode(m, "c", clip.get(), maReplace);
    api()->mapSetFrame(m, "f", f.get(), maReplace);
    VSMap *copy = api()->createMap();
    api()->copyMap(m, copy);
    api()->freeMap(m);
    // The copy keeps both alive after the original map and the handles go.
    VSNode *node = clip.release();
    api()->freeNode(node);
    f = fh::Frame();
    int e;
    // The getter returns a reference of the caller's own, which is why again, and kept further
    // down, are freed separately from the map.
    VSNode *again = api()->mapGetNode(copy, "c", 0, &e);
    ASSERT_EQ(e, 0);
    char msg[256];
    const VSFrame *got = api()->getFrame(0, again, msg, sizeof msg);
    ASSERT_NE(got, nullptr) << msg;
    api()->freeFrame(got);
    api()->freeNode(again);
    const VSFrame *kept = api()->mapGetFrame(copy, "f", 0, &e);
    EXPECT_EQ(api()->getFrameWidth(kept, 0), 8);
    api()->freeFrame(kept);
    api()->freeMap(copy);
}

} // namespace
