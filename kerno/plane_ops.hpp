// The six per-plane operations, indexed by operation number.  Each takes
// (source plane, destination plane, width, height, stride in bytes,
// instance); source, destination and temporaries share the stride.
#pragma once

#include "kerno_instance.hpp"

#include <cstddef>
#include <cstdint>

namespace kerno {

using FilterFunc = void (*)(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride,
                            const KernoInstance *instance);

void KernoDilate(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, const KernoInstance *d);
void KernoErode(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, const KernoInstance *d);
void KernoOpen(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, const KernoInstance *d);
void KernoClose(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, const KernoInstance *d);
void KernoTopHat(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, const KernoInstance *d);
void KernoBottomHat(const uint8_t *src, uint8_t *dst, int width, int height, ptrdiff_t stride, const KernoInstance *d);

// Both end with a null entry.
extern const char *const FilterNames[7];
extern const FilterFunc FilterFuncs[7];
inline constexpr int kOperationCount = 6;

} // namespace kerno
