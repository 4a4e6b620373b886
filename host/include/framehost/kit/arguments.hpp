// Argument tables: per plugin function, one row per argument with its
// name, type, default, accepted values, unit and meaning.  The create code
// takes its defaults and range checks from the rows (FindArg, Default,
// Accepts), the registration its signature (Signature), and the reference
// pages are generated from the same rows (ReferencePage), so the pages
// cannot say other than the code does.  The messages of failed checks stay
// in the create code: they are the plugin's own texts.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace fh::kit {

enum class ArgType { Clip, Int, Float, Data };

// API-3 tables name clips "clip", API-4 tables "vnode".
enum class HostApi { V3, V4 };

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

struct Arg {
    std::string_view name;
    ArgType type = ArgType::Int;
    bool array = false;
    bool optional = false;
    double fallback = 0;               // the default of an optional number
    std::string_view defaultText = {}; // the default in words, where it is not one number
    double low = -kUnbounded;          // accepted values, inclusive
    double high = kUnbounded;
    std::span<const double> choices = {}; // when only these values are accepted
    std::string_view rangeText = {};      // the accepted values in words, where a check needs more
    std::string_view unit = {};
    std::string_view meaning = {};

    // Written so that NaN is refused.
    constexpr bool Accepts(double v) const {
        if (!choices.empty()) {
            for (double c : choices)
                if (v == c) return true;
            return false;
        }
        return low <= v && v <= high;
    }
    template <typename T> constexpr T Default() const { return static_cast<T>(fallback); }
};

struct FunctionDoc {
    std::string_view ns;
    std::string_view name;
    std::span<const Arg> args;
    std::string_view summary;     // one paragraph
    std::string_view returns;     // what the clip it returns holds
    std::string_view notes = {};  // more paragraphs of Markdown, may be empty
    HostApi api = HostApi::V3;
};

// The row named `name`; in a constant expression, a missing name does not
// compile.
constexpr const Arg &FindArg(std::span<const Arg> args, std::string_view name) {
    for (const Arg &a : args)
        if (a.name == name) return a;
    throw "no such argument"; // not a constant expression: a compile error where it is one
}

inline std::string TypeName(const Arg &a, HostApi api) {
    std::string t;
    switch (a.type) {
    case ArgType::Clip: t = api == HostApi::V3 ? "clip" : "vnode"; break;
    case ArgType::Int: t = "int"; break;
    case ArgType::Float: t = "float"; break;
    case ArgType::Data: t = "data"; break;
    }
    return a.array ? t + "[]" : t;
}

// The registration signature: "name:type[:opt];" per row (API-3), or the
// same joined by ";" without the last one (API-4).
inline std::string Signature(const FunctionDoc &f) {
    std::string s;
    for (const Arg &a : f.args) {
        if (!s.empty() && f.api == HostApi::V4) s += ';';
        s += std::string(a.name) + ":" + TypeName(a, f.api) + (a.optional ? ":opt" : "");
        if (f.api == HostApi::V3) s += ';';
    }
    return s;
}

// A number as the pages print it: integers without a decimal point, others
// in the shortest form that reads back the same.
inline std::string NumberText(double v) {
    if (std::isinf(v)) return v > 0 ? "∞" : "−∞";
    char text[32];
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", v);
        return text;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    return text;
}

inline std::string DefaultText(const Arg &a) {
    if (!a.optional) return "required";
    if (!a.defaultText.empty()) return std::string(a.defaultText);
    if (a.type == ArgType::Clip || a.type == ArgType::Data) return "none";
    return a.array ? "[" + NumberText(a.fallback) + "]" : NumberText(a.fallback);
}

inline std::string RangeText(const Arg &a) {
    if (!a.rangeText.empty()) return std::string(a.rangeText);
    if (!a.choices.empty()) {
        std::string s;
        for (std::size_t i = 0; i < a.choices.size(); ++i)
            s += (i == 0 ? "" : i + 1 == a.choices.size() ? " or " : ", ") + NumberText(a.choices[i]);
        return s;
    }
    if (a.low == -kUnbounded && a.high == kUnbounded) return "";
    if (a.high == kUnbounded) return "≥ " + NumberText(a.low);
    if (a.low == -kUnbounded) return "≤ " + NumberText(a.high);
    return NumberText(a.low) + " … " + NumberText(a.high);
}

// The call as a user writes it: optional arguments with their default where
// it is one number, None where the table says it in words.
inline std::string CallText(const FunctionDoc &f) {
    std::string s = std::string(f.ns) + "." + std::string(f.name) + "(";
    for (std::size_t i = 0; i < f.args.size(); ++i) {
        const Arg &a = f.args[i];
        s += (i ? ", " : "") + std::string(a.name);
        const bool number = a.type == ArgType::Int || a.type == ArgType::Float;
        if (a.optional) s += "=" + (number && a.defaultText.empty() ? DefaultText(a) : std::string("None"));
    }
    return s + ")";
}

// The first sentence of a summary.
inline std::string_view FirstSentence(std::string_view text) {
    const std::size_t end = text.find(". ");
    return end == std::string_view::npos ? text : text.substr(0, end + 1);
}

// The Markdown reference page of one function.
inline std::string ReferencePage(const FunctionDoc &f) {
    auto cell = [](std::string text) {
        std::string out;
        for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
        return out;
    };
    std::string p = "# " + std::string(f.ns) + "." + std::string(f.name) + "\n\n";
    p += "```\n" + CallText(f) + "\n```\n\n";
    p += std::string(f.summary) + "\n\n";
    p += "| argument | type | default | accepted | unit | meaning |\n|---|---|---|---|---|---|\n";
    for (const Arg &a : f.args)
        p += "| " + std::string(a.name) + " | " + TypeName(a, HostApi::V3) + " | " + cell(DefaultText(a)) + " | " +
             cell(RangeText(a)) + " | " + cell(std::string(a.unit)) + " | " + cell(std::string(a.meaning)) + " |\n";
    p += "\nReturns: " + std::string(f.returns) + "\n";
    if (!f.notes.empty()) p += "\n" + std::string(f.notes) + "\n";
    return p;
}

} // namespace fh::kit
