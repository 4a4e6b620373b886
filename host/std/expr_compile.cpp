#include "expr_program.hpp"

#include "framehost/quoted.hpp"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <unordered_map>

namespace fh::expr {
namespace {

struct OpInfo {
    std::string_view name;
    Op op;
    int arity;
};

constexpr OpInfo kOps[] = {
    {"+", Op::Add, 2},     {"-", Op::Sub, 2},     {"*", Op::Mul, 2},     {"/", Op::Div, 2},
    {">", Op::Gt, 2},      {"<", Op::Lt, 2},      {"=", Op::Eq, 2},      {">=", Op::Ge, 2},
    {"<=", Op::Le, 2},     {"and", Op::And, 2},   {"or", Op::Or, 2},     {"xor", Op::Xor, 2},
    {"not", Op::Not, 1},   {"min", Op::Min, 2},   {"max", Op::Max, 2},   {"abs", Op::Abs, 1},
    {"sqrt", Op::Sqrt, 1}, {"exp", Op::Exp, 1},   {"log", Op::Log, 1},   {"pow", Op::Pow, 2},
    {"?", Op::Select, 3},
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::optional<float> parseNumber(std::string_view tok) {
    if (tok == "pi") return std::numbers::pi_v<float>;
    std::string_view body = tok;
    bool plus = !body.empty() && body.front() == '+';
    if (plus) body.remove_prefix(1);
    if (body.empty() || (plus && (body.front() == '+' || body.front() == '-'))) return std::nullopt;
    float v = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return v;
}

// "dup", "dup3", "swap", "swap2": the depth, or nullopt when tok is not of
// the form prefix + optional decimal digits.
std::optional<int> stackOpDepth(std::string_view tok, std::string_view prefix, int plainDepth) {
    if (tok.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view digits = tok.substr(prefix.size());
    if (digits.empty()) return plainDepth;
    int depth = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), depth);
    if (ec != std::errc() || end != digits.data() + digits.size() || depth < 0) return std::nullopt;
    return depth;
}

using fh::quoted;

class Compiler {
public:
    explicit Compiler(int numClips) : numClips_(numClips), loadReg_(size_t(numClips), -1) {}

    void token(std::string_view tok) {
        if (tok.size() == 1) {
            int clip = clipIndexOfLetter(tok[0]);
            if (clip >= 0) return pushClip(clip, tok);
        }
        for (const OpInfo &info : kOps)
            if (info.name == tok) return apply(info);
        if (auto depth = stackOpDepth(tok, "dup", 0)) return dup(*depth, tok);
        if (auto depth = stackOpDepth(tok, "swap", 1)) return swap(*depth, tok);
        if (auto value = parseNumber(tok)) return pushConstant(*value);
        throw CompileError("Expr: failed to convert " + quoted(tok) + " to float");
    }

    Program finish() {
        if (stack_.size() != 1)
            throw CompileError("Expr: the expression leaves " + std::to_string(stack_.size()) +
                               " values on the stack, it must leave exactly 1");
        prog_.result = stack_[0];
        prog_.numRegs = int(refs_.size());
        return std::move(prog_);
    }

private:
    void need(size_t count, std::string_view tok) const {
        if (stack_.size() < count)
            throw CompileError("Expr: insufficient values on the stack for " + quoted(tok));
    }

    // Every step of the compiler is constant time per token (free list,
    // constant table), so a long expression compiles in linear time.
    uint16_t newReg(bool permanent) {
        if (!permanent && !free_.empty()) {
            uint16_t r = free_.back();
            free_.pop_back();
            return r;
        }
        if (refs_.size() >= std::numeric_limits<uint16_t>::max()) throw CompileError("Expr: the expression is too long");
        refs_.push_back(0);
        permanent_.push_back(permanent);
        constant_.emplace_back();
        return uint16_t(refs_.size() - 1);
    }

    void push(uint16_t reg) {
        ++refs_[reg];
        stack_.push_back(reg);
    }

    uint16_t pop() {
        uint16_t reg = stack_.back();
        stack_.pop_back();
        if (--refs_[reg] == 0 && !permanent_[reg]) free_.push_back(reg);
        return reg;
    }

    void pushClip(int clip, std::string_view tok) {
        if (clip >= numClips_)
            throw CompileError("Expr: " + quoted(tok) + " refers to clip " + std::to_string(clip + 1) + ", but only " +
                               std::to_string(numClips_) + (numClips_ == 1 ? " clip is given" : " clips are given"));
        if (loadReg_[size_t(clip)] < 0) {
            uint16_t reg = newReg(true);
            loadReg_[size_t(clip)] = reg;
            prog_.loads.emplace_back(reg, clip);
        }
        push(uint16_t(loadReg_[size_t(clip)]));
    }

    void pushConstant(float value) {
        auto [it, added] = constantReg_.try_emplace(std::bit_cast<uint32_t>(value), 0);
        if (added) {
            it->second = newReg(true);
            constant_[it->second] = value;
            prog_.constants.emplace_back(it->second, value);
        }
        push(it->second);
    }

    void apply(const OpInfo &info) {
        need(size_t(info.arity), info.name);
        // The destination is taken before the operands are freed, so it never
        // aliases one and the row loops can promise non-overlapping rows.
        uint16_t dst = newReg(false);
        uint16_t operands[3] = {0, 0, 0};
        for (int i = info.arity - 1; i >= 0; --i) operands[i] = pop();
        Instr instr{info.op, dst, operands[0], operands[1], operands[2]};
        if (info.arity == 2 && constant_[operands[1]]) {
            instr.bIsImmediate = true;
            instr.immediate = *constant_[operands[1]];
        }
        prog_.code.push_back(instr);
        push(dst);
    }

    void dup(int depth, std::string_view tok) {
        need(size_t(depth) + 1, tok);
        push(stack_[stack_.size() - 1 - size_t(depth)]);
    }

    void swap(int depth, std::string_view tok) {
        need(size_t(depth) + 1, tok);
        std::swap(stack_.back(), stack_[stack_.size() - 1 - size_t(depth)]);
    }

    int numClips_;
    std::vector<int> loadReg_;
    std::vector<int> refs_;        // stack occurrences per register
    std::vector<bool> permanent_;  // loads and constants are never reused
    std::vector<std::optional<float>> constant_;  // the value of a constant's register
    std::vector<uint16_t> free_;   // temporaries no longer on the stack
    std::unordered_map<uint32_t, uint16_t> constantReg_;  // by the value's bits
    std::vector<uint16_t> stack_;
    Program prog_;
};

} // namespace

int clipIndexOfLetter(char c) {
    if (c == 'x' || c == 'y' || c == 'z') return c - 'x';
    if (c >= 'a' && c <= 'w') return c - 'a' + 3;
    return -1;
}

bool isBlank(std::string_view expression) {
    for (char c : expression)
        if (!isSpace(c)) return false;
    return true;
}

Program compile(std::string_view expression, int numClips) {
    Compiler compiler(numClips);
    size_t i = 0;
    while (i < expression.size()) {
        while (i < expression.size() && isSpace(expression[i])) ++i;
        size_t start = i;
        while (i < expression.size() && !isSpace(expression[i])) ++i;
        if (i > start) compiler.token(expression.substr(start, i - start));
    }
    return compiler.finish();
}

} // namespace fh::expr
