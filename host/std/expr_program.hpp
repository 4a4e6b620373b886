// Compiled form of one Expr plane expression: a short list of row
// operations over a register file of float rows.  Compiling resolves the
// stack at creation (dup, swap, drop, variables and the sorting network of
// sortN only rename registers or add min/max ops), so evaluation is one pass
// over the op array per chunk of a row.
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
    Add, Sub, Mul, Div, Mod,
    Gt, Lt, Eq, Ge, Le,
    And, Or, Xor, Not,
    Min, Max, Abs, Sqrt, Exp, Log, Pow, Sin, Cos,
    Trunc, Round, Floor,
    BitAnd, BitOr, BitXor, BitNot,  // on the operands truncated to 32-bit integers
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

// A sample of a clip at an offset from the pixel being computed; outside
// the plane the position is clamped to the edge, or mirrored (the edge
// sample not repeated) when mirror is set.
struct Load {
    uint16_t reg;
    int clip;
    int dx = 0, dy = 0;
    bool mirror = false;
};

// Values that change per frame, per row or per lane, filled by the caller.
enum class Input : uint8_t { FrameNumber, Property, X, Y };
struct InputValue {
    uint16_t reg;
    Input kind;
    int clip = 0;          // Property: whose frame
    std::string property;  // Property: its name; a missing or non-number property reads NaN
};

// Largest pixel offset a load may name, in either direction.
constexpr int kMaxOffset = 1024;

struct Program {
    // Registers 0 .. numRegs-1.  Loads, inputs and constants keep their
    // register for the whole evaluation; the ops' temporaries reuse freed ones.
    int numRegs = 0;
    std::vector<Load> loads;
    std::vector<InputValue> inputs;
    std::vector<std::pair<uint16_t, float>> constants; // (register, value)
    std::vector<Instr> code;
    uint16_t result = 0;
};

// What an expression may refer to besides its clips: the plane's size
// (the constants width and height).
struct PlaneShape {
    int width = 0, height = 0;
};

// The clip a variable letter names: x, y, z, then a .. w (26 in all), or -1.
int clipIndexOfLetter(char c);

// Compiles one expression that may read clips 0 .. numClips-1.  An empty or
// blank expression is not compiled here (the caller copies the plane).
// Throws CompileError with a message that starts with "Expr: " and names
// the token at fault and its position (1-based, in characters).
Program compile(std::string_view expression, int numClips, PlaneShape plane = {});

// True when the expression has no tokens.
bool isBlank(std::string_view expression);

} // namespace fh::expr
