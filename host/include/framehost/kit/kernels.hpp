// Choosing kernels: the scalar switch, the CPU check and the one way a
// kernel table is filled.
//
// The rule, everywhere: a family's table is filled with its scalar
// references, then each faster level overwrites the entries it has, level
// by level, stopping at the first level the CPU lacks or the limit
// excludes.  A filter instance picks its level once, at creation
// (InstanceCpuLevel), and keeps the kernels or the table it picked; no
// frame reads the environment or asks the CPU.
//
// A file of kernels for a level is built with that level's flags by CMake
// (fh_kernel_sources), never by pragmas or attributes, and its code is
// reached only through its installer, after CpuRuns.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace fh::kit {

// FH_SCALAR_KERNELS set to a non-empty value other than "0" keeps the
// scalar references, for tests and for anyone who suspects a fast path.
inline bool ScalarKernelsForced() {
    const char *v = std::getenv("FH_SCALAR_KERNELS");
    return v && *v && std::strcmp(v, "0") != 0;
}

// Instruction-set levels, slowest first.  Avx2 files are built with
// -mavx2 -mfma, Avx512 files with those and -mavx512f -mavx512dq
// -mavx512bw -mavx512vl; contraction stays off, so FMA appears only where
// the code asks for std::fma, which rounds once with or without the
// instruction.
enum class CpuLevel { Scalar = 0, Avx2 = 1, Avx512 = 2 };

inline constexpr CpuLevel kCpuLevels[] = {CpuLevel::Scalar, CpuLevel::Avx2, CpuLevel::Avx512};

inline const char *CpuLevelName(CpuLevel level) {
    switch (level) {
    case CpuLevel::Avx2: return "avx2";
    case CpuLevel::Avx512: return "avx512";
    default: return "scalar";
    }
}

inline bool CpuRuns(CpuLevel level) {
    if (level == CpuLevel::Scalar) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (level == CpuLevel::Avx2) return avx2;
    return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

// FH_CPU_LEVEL naming a faster level ("avx2", "avx512") caps the levels new
// instances use, so that a benchmark can set one level against another in
// one process; unset or any other value caps nothing (FH_SCALAR_KERNELS
// stays the one way to the references).
inline CpuLevel CpuLevelLimit() {
    if (const char *v = std::getenv("FH_CPU_LEVEL"))
        for (CpuLevel level : kCpuLevels)
            if (level != CpuLevel::Scalar && std::strcmp(v, CpuLevelName(level)) == 0) return level;
    return CpuLevel::Avx512;
}

// The best level this CPU runs.
inline CpuLevel BestCpuLevel() {
    CpuLevel best = CpuLevel::Scalar;
    for (CpuLevel level : kCpuLevels)
        if (CpuRuns(level)) best = level;
    return best;
}

// The level a new filter instance uses: the best up to the cap, or Scalar
// when forced.
inline CpuLevel InstanceCpuLevel() {
    if (ScalarKernelsForced()) return CpuLevel::Scalar;
    const CpuLevel best = BestCpuLevel(), limit = CpuLevelLimit();
    return best < limit ? best : limit;
}

// The table a new filter instance takes, of a family that keeps two filled
// once per process: the references when scalar kernels are forced, else
// the fastest the CPU runs.  The instance keeps what it took.  (A family
// with entries above Avx2 keeps a table per level instead, so that the cap
// holds.)
template <typename Table> const Table &InstanceTable(const Table &references, const Table &fastest) {
    return InstanceCpuLevel() == CpuLevel::Scalar ? references : fastest;
}

// One faster level of a family: the entries it overwrites.
template <typename Table> struct Installer {
    CpuLevel level;
    void (*install)(Table &table);
};

// Overwrites a table already holding the references with the faster
// levels, slowest first, up to `limit` and while the CPU runs them.
template <typename Table>
void InstallKernels(Table &table, CpuLevel limit, std::initializer_list<Installer<Table>> faster) {
    for (const Installer<Table> &i : faster) {
        if (i.level > limit || !CpuRuns(i.level)) return;
        i.install(table);
    }
}

} // namespace fh::kit
