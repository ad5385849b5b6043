// Uses the installed library the way an outside C++ project would.
#include <korvanta/english_analyzer.hpp>

#include <iostream>

int main() {
    const korvanta::EnglishAnalyzer analyzer;
    std::cout << analyzer.analyze_to_string("Hello, the Worlds!", " ") << '\n';
    return 0;
}
