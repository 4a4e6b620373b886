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
#define TRAVEX_SCENE_CHANGE_NOTE                                                                                      \
    "**thscd1 and noise.** thscd1 is the SAD of an 8×8 block on the 0–255 scale, whatever the block size. Noise "  \
    "alone gives every block a SAD of about 8·8·1.13·σ for a noise of σ (on the 0–255 scale): about 360 at σ = 5, " \
    "720 at σ = 10, 1450 at σ = 20. A block counts as changed when its SAD is above thscd1, so with the default "  \
    "400 every block of a clip with σ ≈ 10 is a changed block, every frame a scene change, and no vector is used. " \
    "Set thscd1 well above the noise: about 4 × 72·σ (3200 at σ = 10)."
inline constexpr const char *kSceneChangeNotes = TRAVEX_SCENE_CHANGE_NOTE;
// Degrain's page: the same, and how to choose thsad, with what it gave on
// real footage.
inline constexpr const char *kDenoiseNotes =
    TRAVEX_SCENE_CHANGE_NOTE
    "\n\n**Choosing thsad.** A little above the noise's SAD: 400 at σ = 5, 800 at σ = 10, 1600 at σ = 20, with "
    "thscd1 = 4 × thsad; lower it when fine detail or small motion gets smeared. Measured on vtest.avi (opencv-doc; "
    "Gaussian noise on the luma, radius 2, 8×8 blocks, overlap 4, luma PSNR against the clean frames): σ = 5: "
    "34.2 dB noisy, 39.3 dB with the defaults; σ = 10: 28.2 dB noisy and with the defaults (unchanged), 33.8 dB "
    "with thsad 800, thscd1 3200; σ = 20: 22.2 dB noisy and with the defaults, 28.0 dB with thsad 1600, "
    "thscd1 6400.";
#undef TRAVEX_SCENE_CHANGE_NOTE
