// Compiled form of one Expr plane expression: a short list of row
// operations over a register file of float rows.  Compiling resolves the
// stack at creation (dup and swap only rename registers), so evaluation is
// one pass over the op array per chunk of a row.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fh::expr {

// Thrown by compile(); the text is the whole user-facing message.
struct CompileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Op : uint8_t {
    Add, Sub, Mul, Div,
    Gt, Lt, Eq, Ge, Le,
    And, Or, Xor, Not,
    Min, Max, Abs, Sqrt, Exp, Log, Pow,
    Select,  // dst = a > 0 ? b : c
};

struct Instr {
    Op op;
    uint16_t dst, a, b, c;
    // For binary ops whose second operand is a constant: b is not read,
    // the value is used directly (one memory stream less).
    bool bIsImmediate = false;
    float immediate = 0.0f;
};

struct Program {
    // Registers 0 .. numRegs-1.  Loads and constants keep their register for
    // the whole evaluation; the ops' temporaries reuse freed ones.
    int numRegs = 0;
    std::vector<std::pair<uint16_t, int>> loads;      // (register, clip index)
    std::vector<std::pair<uint16_t, float>> constants; // (register, value)
    std::vector<Instr> code;
    uint16_t result = 0;
};

// The clip a variable letter names: x, y, z, then a .. w (26 in all), or -1.
int clipIndexOfLetter(char c);

// Compiles one expression that may read clips 0 .. numClips-1.  An empty or
// blank expression is not compiled here (the caller copies the plane).
// Throws CompileError with a message that starts with "Expr: ".
Program compile(std::string_view expression, int numClips);

// True when the expression has no tokens.
bool isBlank(std::string_view expression);

} // namespace fh::expr
