/*
 * Maps colour description names to integer codes and back to text by linear search through one
 * constant table per quantity. code_of and names_of both reach their array through table, so a
 * name added to an array is accepted and also shows up in the error messages. property_of is a
 * separate switch that gives the frame property key for a quantity. No mutable state is kept, so
 * calls from several threads do not disturb each other.
 */
#include "colorimetry.hpp"

#include <cstdlib>
#include <utility>

namespace fhresize {

namespace {

struct Name {
    const char *name;
    int code;
};

// Names need not be unique per code: "601" and "170m" both give 6.
constexpr Name matrices[] = {{"rgb", 0},      {"709", 1},       {"unspec", 2},    {"fcc", 4},
                             {"470bg", 5},    {"601", 6},       {"170m", 6},      {"240m", 7},
                             {"ycgco", 8},    {"2020ncl", 9},   {"2020cl", 10},   {"chromancl", 12},
                             {"chromacl", 13}, {"ictcp", 14}};
constexpr Name transfers[] = {{"709", 1},     {"unspec", 2},    {"470m", 4},      {"470bg", 5},
                              {"601", 6},     {"240m", 7},      {"linear", 8},    {"log100", 9},
                              {"log316", 10}, {"xvycc", 11},    {"srgb", 13},     {"2020_10", 14},
                              {"2020_12", 15}, {"st2084", 16},  {"std-b67", 18}};
constexpr Name primaries[] = {{"709", 1},     {"unspec", 2},    {"470m", 4},      {"470bg", 5},
                              {"170m", 6},    {"240m", 7},      {"film", 8},      {"2020", 9},
                              {"st428", 10},  {"st431-2", 11},  {"st432-1", 12},  {"jedec-p22", 22}};
constexpr Name ranges[] = {{"limited", 0}, {"full", 1}};
constexpr Name chroma_locations[] = {{"left", 0}, {"center", 1}, {"top_left", 2},
                                     {"top", 3},  {"bottom_left", 4}, {"bottom", 5}};

template <size_t N> std::pair<const Name *, const Name *> span(const Name (&a)[N]) { return {a, a + N}; }

// ChromaLocation leaves the switch and is served by the final return, so each path returns a table
// without a default label.
std::pair<const Name *, const Name *> table(Quantity q) {
    switch (q) {
    case Quantity::Matrix: return span(matrices);
    case Quantity::Transfer: return span(transfers);
    case Quantity::Primaries: return span(primaries);
    case Quantity::Range: return span(ranges);
    case Quantity::ChromaLocation: break;
    }
    return span(chroma_locations);
}

} // namespace

std::optional<int> code_of(Quantity q, const std::string &name) {
    auto [begin, end] = table(q);
    for (const Name *n = begin; n != end; ++n)
        if (name == n->name) return n->code;
    // Decimal codes are accepted for everything but the range, whose
    // numbers mean opposite things in zimg and in frame properties.
    if (q != Quantity::Range && !name.empty() && name.size() < 4) {
        // Names win over numbers: "709" as a matrix has already returned 1 above. With at most
        // three characters strtol cannot overflow. A number counts only if the table holds that
        // code: "9" gives 9 for the matrix, "3" gives nothing.
        char *stop = nullptr;
        long v = std::strtol(name.c_str(), &stop, 10);
        if (*stop == '\0')
            for (const Name *n = begin; n != end; ++n)
                if (n->code == v) return int(v);
    }
    return std::nullopt;
}

std::string names_of(Quantity q) {
    auto [begin, end] = table(q);
    std::string out;
    for (const Name *n = begin; n != end; ++n) {
        if (!out.empty()) out += ", ";
        out += '"';
        out += n->name;
        out += '"';
    }
    return out;
}

const char *property_of(Quantity q) {
    switch (q) {
    case Quantity::Matrix: return "_Matrix";
    case Quantity::Transfer: return "_Transfer";
    case Quantity::Primaries: return "_Primaries";
    case Quantity::Range: return "_ColorRange";
    case Quantity::ChromaLocation: break;
    }
    return "_ChromaLocation";
}

} // namespace fhresize
