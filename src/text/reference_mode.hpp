#pragma once

// The one switch between the fast paths and the plain one. Every fast path, table and cache of
// the analysis (the ASCII segmenter, the English term cache, the normalization and folding
// tables, the packed word lookup, the fused token steps, the byte-wise ASCII forms of the text
// primitives) gives exactly what the plain ICU steps give; in reference mode none of them runs,
// so a user who suspects a wrong term reruns with KORVANTA_REFERENCE=1 and compares.
//
// The environment variable is read once per process, on the first call. Tests switch the mode
// inside one process with ReferenceModeOverride; nothing else changes it.

namespace korvanta::detail {

// True when KORVANTA_REFERENCE is set to anything but "" or "0" (or a test forces the mode).
bool reference_mode() noexcept;

// Forces the mode for the life of the object (process-wide), then restores what was in force.
// Meant for tests that compare both modes in one process; switching while another thread
// analyzes gives that thread a mixture of both paths, each exact, so still the same results.
class ReferenceModeOverride {
public:
    explicit ReferenceModeOverride(bool reference);
    ~ReferenceModeOverride();
    ReferenceModeOverride(const ReferenceModeOverride&) = delete;
    ReferenceModeOverride& operator=(const ReferenceModeOverride&) = delete;

private:
    int previous_;
};

}  // namespace korvanta::detail
