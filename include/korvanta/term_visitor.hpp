#pragma once

// A callback for analyzed terms, for indexers that consume each term as it is made instead
// of collecting a list. The visitor only refers to its callable (it owns nothing), so it is
// cheap to pass and must not outlive the callable. The text a TermView shows lives only until
// the callback returns: copy it to keep it.

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>

namespace korvanta {

// One analyzed term with the fields of its token.
struct TermView {
    std::string_view text;
    std::uint64_t start_offset = 0;
    std::uint64_t end_offset = 0;
    std::uint64_t position = 0;
    std::uint64_t position_increment = 1;
    bool keyword = false;
};

class TermVisitor {
public:
    template <typename Callable>
        requires(!std::is_same_v<std::remove_cvref_t<Callable>, TermVisitor> &&
                 std::is_invocable_v<Callable&, const TermView&>)
    TermVisitor(Callable&& callable) noexcept  // NOLINT: converts from any callable on purpose
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_([](void* object, const TermView& term) {
              (*static_cast<std::remove_reference_t<Callable>*>(object))(term);
          }) {}

    void operator()(const TermView& term) const { call_(object_, term); }

private:
    void* object_;
    void (*call_)(void*, const TermView&);
};

}  // namespace korvanta
