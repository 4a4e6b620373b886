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
// -mavx2 -mfma; contraction stays off, so FMA appears only where the code
// asks for std::fma, which rounds once with or without the instruction.
enum class CpuLevel { Scalar = 0, Avx2 = 1 };

inline const char *CpuLevelName(CpuLevel level) { return level == CpuLevel::Avx2 ? "avx2" : "scalar"; }

inline bool CpuRuns(CpuLevel level) {
    if (level == CpuLevel::Scalar) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// The best level this CPU runs.
inline CpuLevel BestCpuLevel() { return CpuRuns(CpuLevel::Avx2) ? CpuLevel::Avx2 : CpuLevel::Scalar; }

// The level a new filter instance uses: the best, or Scalar when forced.
inline CpuLevel InstanceCpuLevel() { return ScalarKernelsForced() ? CpuLevel::Scalar : BestCpuLevel(); }

// The table a new filter instance takes, of a family that keeps two filled
// once per process: the references when scalar kernels are forced, else
// the fastest the CPU runs.  The instance keeps what it took.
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
