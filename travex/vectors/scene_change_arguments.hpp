// The scene-change arguments every vector consumer takes, as rows of its
// argument table (one definition of their defaults and ranges).
#pragma once

#include "framehost/kit/arguments.hpp"

// The largest thscd1 a consumer accepts: a whole 8x8 block at 255.
inline constexpr double kMaxThSCD1 = 16320.0;

inline constexpr fh::kit::Arg kThSCD1Arg = {
    .name = "thscd1", .type = fh::kit::ArgType::Float, .optional = true, .fallback = 400, .high = kMaxThSCD1,
    .unit = "SAD of an 8×8 block, 0–255 sample scale",
    .meaning = "a block whose SAD is above this counts as changed (scaled to the block size)"};
inline constexpr fh::kit::Arg kThSCD2Arg = {
    .name = "thscd2", .type = fh::kit::ArgType::Float, .optional = true, .fallback = 130,
    .unit = "256ths of the blocks",
    .meaning = "a frame with more than thscd2/256 of its blocks changed is a scene change: its vectors are not used"};

// For the reference pages of the consumers.
inline constexpr const char *kSceneChangeNotes =
    "**Choosing thsad and thscd1.** Both are SADs of an 8×8 block on the 0–255 scale, whatever the block size. "
    "Noise alone gives every block a SAD of about 8·8·σ·1.13 for a noise of σ (on the 0–255 scale): about 360 at "
    "σ = 5, 720 at σ = 10, 1450 at σ = 20. A block counts as changed when its SAD is above thscd1, so the default "
    "thscd1 = 400 makes every block of a clip with σ ≈ 10 a changed block, every frame a scene change, and every "
    "reference unusable: the filter then returns its input. Set thscd1 well above the noise (about 4 × thsad, "
    "e.g. 3200 at σ = 10) and thsad a little above it (800 at σ = 10, 400 at σ = 5, 1600 at σ = 20); lower thsad "
    "when fine detail or small motion gets smeared.";
