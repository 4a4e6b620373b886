/*
 * Translates a postfix expression into a Program: pixel loads, inputs and constants, each bound to
 * a register, and instructions that work on registers. compile splits the text at white space and
 * feeds each token to a Compiler, whose stack holds register numbers instead of values. Operators
 * take their operands from that stack and push the register of their result. Reference counts tell
 * when a temporary register can be used again. finish accepts the program if exactly one value is
 * left, and problems are reported as CompileError.
 */
#include "expr_program.hpp"

#include "framehost/quoted.hpp"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <tuple>
#include <unordered_map>

namespace fh::expr {
namespace {

using fh::quoted;

struct OpInfo {
    std::string_view name;
    Op op;
    // How many stack values the operator consumes; each operator leaves one result.
    int arity;
};

// Names are compared with the whole token, so the order of the entries does not matter. An arity
// must agree with its operation, since apply reads and pops that many operands.
constexpr OpInfo kOps[] = {
    {"+", Op::Add, 2},          {"-", Op::Sub, 2},         {"*", Op::Mul, 2},         {"/", Op::Div, 2},
    {"%", Op::Mod, 2},          {">", Op::Gt, 2},          {"<", Op::Lt, 2},          {"=", Op::Eq, 2},
    {">=", Op::Ge, 2},          {"<=", Op::Le, 2},         {"and", Op::And, 2},       {"or", Op::Or, 2},
    {"xor", Op::Xor, 2},        {"not", Op::Not, 1},       {"min", Op::Min, 2},       {"max", Op::Max, 2},
    {"abs", Op::Abs, 1},        {"sqrt", Op::Sqrt, 1},     {"exp", Op::Exp, 1},       {"log", Op::Log, 1},
    {"pow", Op::Pow, 2},        {"sin", Op::Sin, 1},       {"cos", Op::Cos, 1},       {"trunc", Op::Trunc, 1},
    {"round", Op::Round, 1},    {"floor", Op::Floor, 1},   {"bitand", Op::BitAnd, 2}, {"bitor", Op::BitOr, 2},
    {"bitxor", Op::BitXor, 2},  {"bitnot", Op::BitNot, 1}, {"?", Op::Select, 3},
};

// These tests use fixed ASCII sets, so the result does not depend on the locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

bool isName(std::string_view s) {
    if (s.empty() || !isNameStart(s.front())) return false;
    for (char c : s)
        if (!isNameChar(c)) return false;
    return true;
}

// The whole token must be a number, so 1.5q is refused, as is a value from_chars reports as out of
// range, such as 1e999.
std::optional<float> parseNumber(std::string_view tok) {
    if (tok == "pi") return std::numbers::pi_v<float>;
    std::string_view body = tok;
    bool plus = !body.empty() && body.front() == '+';
    if (plus) body.remove_prefix(1);
    // from_chars does not accept a leading plus, so one is stripped by hand. A second sign after
    // it is refused, otherwise +-1 would pass as -1.
    if (body.empty() || (plus && (body.front() == '+' || body.front() == '-'))) return std::nullopt;
    float v = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return v;
}

// A minus sign is accepted but a plus is not, which makes x[-1,0] valid and x[+1,0] invalid.
std::optional<int> parseInt(std::string_view digits) {
    int v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return v;
}

// "dup", "dup3", "swap", "swap2", "drop4", "sort3": the count, or nullopt
// when tok is not of the form prefix + optional decimal digits.
std::optional<int> stackOpCount(std::string_view tok, std::string_view prefix, int plain) {
    // For prefix dup, dup3 gives 3 and plain dup gives the default. A token such as dupe yields
    // nullopt, so the caller can go on to try other meanings.
    if (tok.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view digits = tok.substr(prefix.size());
    if (digits.empty()) return plain;
    // parseInt would take dup-0 as 0, which the test for negative counts lets through, so signs
    // are refused here.
    if (digits.front() == '+' || digits.front() == '-') return std::nullopt;
    auto n = parseInt(digits);
    if (!n || *n < 0) return std::nullopt;
    return n;
}

// Serves a single expression: tokens in text order, then finish once, which moves the program out.
class Compiler {
public:
    Compiler(int numClips, PlaneShape plane) : numClips_(numClips), plane_(plane) {}

    // The order of the tests decides what a token means: clip letters and reserved words come
    // before variables and numbers. Number parsing is last, so any token nothing else recognises
    // ends in its error.
    void token(std::string_view tok) {
        if (tok.size() == 1 && clipIndexOfLetter(tok[0]) >= 0) return pushLoad(Load{0, clip(tok[0], tok)}, tok);
        for (const OpInfo &info : kOps)
            if (info.name == tok) return apply(info.op, info.arity, tok);
        if (tok == "N") return pushInput(InputValue{0, Input::FrameNumber, 0, {}});
        if (tok == "X") return pushInput(InputValue{0, Input::X, 0, {}});
        if (tok == "Y") return pushInput(InputValue{0, Input::Y, 0, {}});
        if (tok == "width") return pushConstant(float(plane_.width));
        if (tok == "height") return pushConstant(float(plane_.height));
        if (tok == "clip" || tok == "clamp") return clamp(tok);
        // The count is a depth below the top for dup and swap, and a number of values for drop and
        // sort. So dup alone means depth 0, swap alone means depth 1 and drop alone removes one
        // value.
        if (auto n = stackOpCount(tok, "dup", 0)) return dup(*n, tok);
        if (auto n = stackOpCount(tok, "swap", 1)) return swap(*n, tok);
        if (auto n = stackOpCount(tok, "drop", 1)) return drop(*n, tok);
        // sort has no default count; the length test lets the bare word fall through to the number
        // parser's error.
        if (auto n = stackOpCount(tok, "sort", 0); n && tok.size() > 4) return sort(*n, tok);
        // The suffix decides: name! stores and name@ loads. A one-letter name that is also a clip
        // letter is fine here, as x! is not the token x.
        if (tok.size() > 1 && (tok.back() == '!' || tok.back() == '@') && isName(tok.substr(0, tok.size() - 1)))
            return tok.back() == '!' ? store(tok.substr(0, tok.size() - 1)) : loadVariable(tok.substr(0, tok.size() - 1), tok);
        if (tok.size() > 1 && clipIndexOfLetter(tok[0]) >= 0 && (tok[1] == '[' || tok[1] == '.'))
            return tok[1] == '[' ? pixelAccess(tok) : property(tok);
        if (auto value = parseNumber(tok)) return pushConstant(*value);
        throw CompileError("Expr: failed to convert " + quoted(tok) + " to float");
    }

    Program finish() {
        // An expression without tokens ends here too, with 0 values on the stack.
        if (stack_.size() != 1)
            throw CompileError("Expr: the expression leaves " + std::to_string(stack_.size()) +
                               " values on the stack, it must leave exactly 1");
        prog_.result = stack_[0];
        // Register numbers are handed out from 0 without gaps, so the count of those created
        // covers every index the program uses.
        prog_.numRegs = int(refs_.size());
        return std::move(prog_);
    }

private:
    // Must come before any access to the stack, because pop and the direct reads do not test for
    // an empty one.
    void need(size_t count, std::string_view tok) const {
        if (stack_.size() < count)
            throw CompileError("Expr: insufficient values on the stack for " + quoted(tok));
    }

    int clip(char letter, std::string_view tok) const {
        int c = clipIndexOfLetter(letter);
        // Indices start at 0 but the message counts from 1: with two clips, z has index 2 and is
        // reported as clip 3.
        if (c >= numClips_)
            throw CompileError("Expr: " + quoted(tok) + " refers to clip " + std::to_string(c + 1) + ", but only " +
                               std::to_string(numClips_) + (numClips_ == 1 ? " clip is given" : " clips are given"));
        return c;
    }

    // Every step of the compiler is constant time per token (free list,
    // tables of constants, loads and inputs), so a long expression compiles
    // in linear time.
    uint16_t newReg(bool permanent) {
        // A permanent register gets a fresh number and does not take one from the free list,
        // because earlier instructions may already write to the freed one.
        if (!permanent && !free_.empty()) {
            uint16_t r = free_.back();
            free_.pop_back();
            return r;
        }
        // Register numbers must fit in 16 bits. The three tables below are indexed by them and
        // have to grow together.
        if (refs_.size() >= std::numeric_limits<uint16_t>::max()) throw CompileError("Expr: the expression is too long");
        refs_.push_back(0);
        permanent_.push_back(permanent);
        constant_.emplace_back();
        return uint16_t(refs_.size() - 1);
    }

    // refs_ counts the holders of a register: stack slots and variables.
    void retain(uint16_t reg) { ++refs_[reg]; }
    // Permanent registers stay off the free list even when nothing holds them, since the lookup
    // tables may hand out the same register for a later token.
    void release(uint16_t reg) {
        if (--refs_[reg] == 0 && !permanent_[reg]) free_.push_back(reg);
    }

    void push(uint16_t reg) {
        retain(reg);
        stack_.push_back(reg);
    }

    // The register may already be on the free list when this returns, so whatever still needs its
    // value has to be emitted before the pop.
    uint16_t pop() {
        uint16_t reg = stack_.back();
        stack_.pop_back();
        release(reg);
        return reg;
    }

    void pushLoad(Load load, std::string_view) {
        // Without an offset no border is crossed, so x, x[0,0] and x[0,0]:m all share one load.
        if (load.dx == 0 && load.dy == 0) load.mirror = false;
        auto key = std::make_tuple(load.clip, load.dx, load.dy, load.mirror);
        // The 0 is a placeholder, replaced at once when the key is new. A repeated access finds
        // its register here and adds no second load.
        auto [it, added] = loadReg_.try_emplace(key, 0);
        if (added) {
            it->second = newReg(true);
            load.reg = it->second;
            prog_.loads.push_back(load);
        }
        push(it->second);
    }

    void pushInput(InputValue input) {
        // Inputs that are not properties have clip 0 and an empty name, so for them the kind alone
        // tells the entries apart.
        auto key = std::make_tuple(int(input.kind), input.clip, input.property);
        auto [it, added] = inputReg_.try_emplace(key, 0);
        if (added) {
            it->second = newReg(true);
            input.reg = it->second;
            prog_.inputs.push_back(std::move(input));
        }
        push(it->second);
    }

    void pushConstant(float value) {
        // Keyed by bit pattern so that 0 and -0, which compare equal as floats, keep separate
        // registers.
        auto [it, added] = constantReg_.try_emplace(std::bit_cast<uint32_t>(value), 0);
        if (added) {
            it->second = newReg(true);
            constant_[it->second] = value;
            prog_.constants.emplace_back(it->second, value);
        }
        push(it->second);
    }

    // The destination is taken before the operands are released, so it
    // never aliases one and the row loops can promise non-overlapping rows.
    uint16_t emit(Op op, const uint16_t *operands, int arity) {
        uint16_t dst = newReg(false);
        // Operands an operator does not have repeat the first one, so every field names a valid
        // register.
        Instr instr{op, dst, operands[0], arity > 1 ? operands[1] : operands[0], arity > 2 ? operands[2] : operands[0]};
        // A constant as second operand is also stored in the instruction itself: x 2 * gets the
        // immediate 2, while 2 x * does not. The register field remains filled in either way.
        if (arity == 2 && constant_[operands[1]]) {
            instr.bIsImmediate = true;
            instr.immediate = *constant_[operands[1]];
        }
        prog_.code.push_back(instr);
        return dst;
    }

    void apply(Op op, int arity, std::string_view tok) {
        need(size_t(arity), tok);
        uint16_t operands[3] = {0, 0, 0};
        // Operands are taken in the order they were written: for x y - the first is x and the
        // second is y.
        for (int i = 0; i < arity; ++i) operands[i] = stack_[stack_.size() - size_t(arity - i)];
        uint16_t dst = emit(op, operands, arity);
        for (int i = 0; i < arity; ++i) pop();
        // A new register starts without holders; this push gives it its first one.
        push(dst);
    }

    // x lo hi clamp: min(max(x, lo), hi).
    void clamp(std::string_view tok) {
        need(3, tok);
        uint16_t hi = stack_.back();
        stack_.pop_back();  // x lo, with hi's reference kept here
        // hi must keep its reference across this step. Were it released, its register could be
        // chosen for the result of Max and overwritten before Min reads it.
        apply(Op::Max, 2, tok);
        stack_.push_back(hi);  // and moved back to the stack
        apply(Op::Min, 2, tok);
    }

    void dup(int n, std::string_view tok) {
        need(size_t(n) + 1, tok);
        // With a b c on the stack, dup2 pushes a. No instruction is emitted; the same register
        // just gains a holder.
        push(stack_[stack_.size() - 1 - size_t(n)]);
    }

    void swap(int n, std::string_view tok) {
        need(size_t(n) + 1, tok);
        // Two slots trade places, so the reference counts stay right: a b c becomes c b a with
        // swap2.
        std::swap(stack_.back(), stack_[stack_.size() - 1 - size_t(n)]);
    }

    void drop(int n, std::string_view tok) {
        // drop0 passes this check on an empty stack and does nothing.
        need(size_t(n), tok);
        for (int i = 0; i < n; ++i) pop();
    }

    // The top n values in order, the smallest on top: an odd-even
    // transposition network of max/min pairs.
    void sort(int n, std::string_view tok) {
        need(size_t(n), tok);
        std::vector<uint16_t> v(stack_.end() - n, stack_.end());  // references move into v
        stack_.resize(stack_.size() - size_t(n));
        // n rounds are enough to order n values. With sort3 on 1 2 3, the rounds give 2 1 3, then
        // 2 3 1, then 3 2 1, which leaves the smallest on top.
        for (int round = 0; round < n; ++round)
            for (int i = round % 2; i + 1 < n; i += 2) {
                uint16_t pair[2] = {v[size_t(i)], v[size_t(i) + 1]};
                uint16_t hi = emit(Op::Max, pair, 2);
                retain(hi);
                uint16_t lo = emit(Op::Min, pair, 2);
                retain(lo);
                // The pair is let go after both instructions are emitted, since Min reads the same
                // two registers as Max.
                release(pair[0]);
                release(pair[1]);
                v[size_t(i)] = hi;
                v[size_t(i) + 1] = lo;
            }
        // The slots take over the references held in v, so the counts are not touched here.
        stack_.insert(stack_.end(), v.begin(), v.end());
    }

    void store(std::string_view name) {
        need(1, std::string(name) + "!");
        uint16_t reg = stack_.back();
        stack_.pop_back();  // the reference moves to the variable
        auto [it, added] = variables_.try_emplace(std::string(name), reg);
        // Storing again under the same name gives up the old register, which becomes reusable
        // unless a stack slot or another variable still holds it.
        if (!added) {
            release(it->second);
            it->second = reg;
        }
    }

    void loadVariable(std::string_view name, std::string_view tok) {
        // Loading emits no instruction; it pushes the register the variable holds, so a value can
        // be read many times at no cost in the program.
        auto it = variables_.find(std::string(name));
        if (it == variables_.end())
            throw CompileError("Expr: " + quoted(tok) + " loads variable " + quoted(name) + " before it is stored");
        push(it->second);
    }

    // x[dx,dy], x[dx,dy]:c (clamped, the default) or x[dx,dy]:m (mirrored).
    void pixelAccess(std::string_view tok) {
        auto bad = [&] {
            return CompileError("Expr: " + quoted(tok) + " is not a pixel access (such as x[-1,0], x[1,1]:c or x[0,2]:m)");
        };
        // In x[-1,0]:m the comma is at 4 and the bracket at 6, so the offsets are the two
        // characters from 2 and the one from 5, and the suffix is :m.
        size_t comma = tok.find(','), close = tok.find(']');
        if (comma == std::string_view::npos || close == std::string_view::npos || comma > close) throw bad();
        std::string_view suffix = tok.substr(close + 1);
        if (!suffix.empty() && suffix != ":c" && suffix != ":m") throw bad();
        auto dx = parseInt(tok.substr(2, comma - 2)), dy = parseInt(tok.substr(comma + 1, close - comma - 1));
        // An empty or malformed offset, as in x[,0], gives the general syntax message; a readable
        // one that is too large gets the range message below.
        if (!dx || !dy) throw bad();
        if (*dx < -kMaxOffset || *dx > kMaxOffset || *dy < -kMaxOffset || *dy > kMaxOffset)
            throw CompileError("Expr: " + quoted(tok) + ": pixel offsets must be between " +
                               std::to_string(-kMaxOffset) + " and " + std::to_string(kMaxOffset));
        pushLoad(Load{0, clip(tok[0], tok), *dx, *dy, suffix == ":m"}, tok);
    }

    // x.PlaneStatsAverage: a property of the clip's frame.
    void property(std::string_view tok) {
        // Skips the clip letter and the dot. The name must follow the same rule as variable names,
        // so an empty one is refused.
        std::string_view name = tok.substr(2);
        if (!isName(name))
            throw CompileError("Expr: " + quoted(tok) + " is not a frame property (such as x.PlaneStatsAverage)");
        pushInput(InputValue{0, Input::Property, clip(tok[0], tok), std::string(name)});
    }

    int numClips_;
    PlaneShape plane_;
    std::vector<int> refs_;        // holders per register
    // Kept in step with refs_ and constant_: entry i of each describes register i.
    std::vector<bool> permanent_;  // loads, inputs and constants are never reused
    std::vector<std::optional<float>> constant_;  // the value of a constant's register
    std::vector<uint16_t> free_;   // temporaries nothing holds
    std::unordered_map<uint32_t, uint16_t> constantReg_;  // by the value's bits
    std::map<std::tuple<int, int, int, bool>, uint16_t> loadReg_;
    std::map<std::tuple<int, int, std::string>, uint16_t> inputReg_;
    std::map<std::string, uint16_t, std::less<>> variables_;
    // Holds register numbers with the top at the back; one register can occupy several slots.
    std::vector<uint16_t> stack_;
    Program prog_;
};

} // namespace

// x, y and z are clips 0 to 2 and the alphabet then continues from a: a is 3 and w is 25, which
// makes 26 clips in all.
int clipIndexOfLetter(char c) {
    if (c == 'x' || c == 'y' || c == 'z') return c - 'x';
    if (c >= 'a' && c <= 'w') return c - 'a' + 3;
    return -1;
}

// An empty string counts as blank too.
bool isBlank(std::string_view expression) {
    for (char c : expression)
        if (!isSpace(c)) return false;
    return true;
}

// Tokens are separated by white space alone, so none can contain a space: x[1, 0] is read as two
// tokens and refused.
Program compile(std::string_view expression, int numClips, PlaneShape plane) {
    Compiler compiler(numClips, plane);
    size_t i = 0;
    while (i < expression.size()) {
        while (i < expression.size() && isSpace(expression[i])) ++i;
        size_t start = i;
        while (i < expression.size() && !isSpace(expression[i])) ++i;
        // White space at the end of the text leaves an empty token, which is skipped.
        if (i == start) continue;
        try {
            compiler.token(expression.substr(start, i - start));
        } catch (const CompileError &e) {
            // Adds the token's place counted from 1: in x y foo, the token foo starts at offset 4
            // and is reported at character 5. Errors from finish concern the whole expression and
            // carry no position.
            throw CompileError(std::string(e.what()) + " (at character " + std::to_string(start + 1) + ")");
        }
    }
    return compiler.finish();
}

} // namespace fh::expr
