#pragma once

// The ASCII folding transliterator, one per thread: creating it parses and links four
// transliterators (about as costly as folding a whole page of text), while reusing it is
// exact, because a transliterator keeps nothing of one non-incremental call for the next.
// It is not safe to share between threads, hence one per thread; it is made on the thread's
// first fold and destroyed when the thread ends.

#include <unicode/translit.h>

namespace korvanta::detail {

// The id that defines folding: compatibility decomposition, removal of nonspacing marks of
// any script, ICU's Latin-to-ASCII transliteration, canonical composition.
inline constexpr char16_t folding_transliterator_id[] =
    u"NFKD; [:Nonspacing Mark:] Remove; Latin-ASCII; NFC";

// Throws std::runtime_error "failed to create ICU ASCII folding transliterator" when ICU
// cannot make it; nothing is kept then, so the thread's next fold tries again.
icu::Transliterator& thread_folding_transliterator();

}  // namespace korvanta::detail
