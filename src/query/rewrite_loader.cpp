#include <korvanta/query/rewrite_loader.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace korvanta::query {
namespace {

constexpr std::string_view include_keyword = "include";

bool is_space(char byte) {
    return std::isspace(static_cast<unsigned char>(byte)) != 0;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Drops every "#" up to the next line feed. Line feeds themselves are kept, so statements
// that span lines keep their shape; only trimming ever removes them.
std::string strip_comments(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    bool in_comment = false;
    for (const char byte : text) {
        if (byte == '\n') {
            in_comment = false;
        } else if (byte == '#') {
            in_comment = true;
        }
        if (!in_comment) kept.push_back(byte);
    }
    return kept;
}

// Hands out the trimmed, non-empty statements of comment-free text one at a time, so a
// file's position survives while its includes are being loaded.
class StatementCursor {
public:
    explicit StatementCursor(std::string text) : text_(std::move(text)) {}

    // The next statement, or an empty view when the text is exhausted. The view stays
    // valid until this cursor is moved or destroyed.
    std::string_view next() {
        const std::string_view text = text_;
        while (offset_ <= text.size()) {
            std::size_t end = text.find(';', offset_);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view statement = trim(text.substr(offset_, end - offset_));
            offset_ = end + 1;
            if (!statement.empty()) return statement;
        }
        return {};
    }

private:
    std::string text_;
    std::size_t offset_ = 0;
};

bool is_include_statement(std::string_view statement) {
    if (!statement.starts_with(include_keyword)) return false;
    if (statement.size() == include_keyword.size()) return true;
    const char next = statement[include_keyword.size()];
    return is_space(next) || next == '"';
}

RewriteDefinition parse_rule_statement(std::string_view statement) {
    struct Operator {
        std::string_view text;
        RewriteKind kind;
    };
    static constexpr Operator operators[] = {
        {"=>", RewriteKind::EQUIVALENT},
        {"~>", RewriteKind::EXPANSION},
        {"->", RewriteKind::CANONICAL},
    };

    const Operator* found = nullptr;
    std::size_t found_at = std::string_view::npos;
    if (statement.size() >= 2) {
        for (const Operator& op : operators) {
            const std::size_t at = statement.find(op.text);
            if (at < found_at) {
                found = &op;
                found_at = at;
            }
        }
    }
    if (found == nullptr) {
        throw std::invalid_argument("invalid rewrite statement: " + std::string(statement));
    }

    const std::string_view match = trim(statement.substr(0, found_at));
    const std::string_view rewrite = trim(statement.substr(found_at + found->text.size()));
    if (match.empty() || rewrite.empty()) {
        throw std::invalid_argument("rewrite statements require non-empty match and rewrite text");
    }
    return RewriteDefinition{std::string(match), std::string(rewrite), found->kind};
}

// The path named by an include statement, quotes removed, not yet resolved.
std::string include_path_text(std::string_view statement) {
    const std::string_view path = trim(statement.substr(include_keyword.size()));
    if (path.empty()) throw std::invalid_argument("rewrite include statement is missing a path");
    if (path.front() != '"') return std::string(path);
    if (path.size() < 2 || path.back() != '"') {
        throw std::invalid_argument("rewrite include path must end with a quote");
    }
    return std::string(path.substr(1, path.size() - 2));
}

[[noreturn]] void throw_open_error(const std::string& identity) {
    std::string message = "failed to open rewrite file: ";
    // An exception message ends at its first NUL byte, so a NUL in the path is spelled out
    // rather than cutting the path short at a name that may well exist.
    for (const char byte : identity) {
        if (byte == '\0') {
            message += "\\0";
        } else {
            message += byte;
        }
    }
    throw std::runtime_error(message);
}

// Opens a rule file and reads it whole. The stream is handed back open: a file stays open
// until its last statement, includes included, has been processed.
std::string read_rule_file(const std::filesystem::path& identity, std::ifstream& in) {
    // The open would stop at a NUL byte and read whatever file the bytes before it name.
    if (identity.native().find('\0') != std::string::npos) throw_open_error(identity.string());
    // Only a regular file (after symbolic links) is a rule file: a directory reads as nothing
    // or not at all, a FIFO blocks the open until a writer comes, and a device such as
    // /dev/zero never ends.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(identity, ignored)) throw_open_error(identity.string());
    in.open(identity, std::ios::binary);
    if (!in.is_open()) throw_open_error(identity.string());

    // Reading straight into a string lets an allocation failure raise std::bad_alloc; a
    // string stream would swallow it, set failbit and leave the text cut short.
    std::string bytes;
    const std::uintmax_t expected_size = std::filesystem::file_size(identity, ignored);
    if (!ignored && expected_size <= bytes.max_size()) bytes.reserve(expected_size);
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    // End of file sets failbit alongside eofbit; badbit means the read itself failed, and a
    // file that cannot be read whole is one that could not be opened as a rule file.
    if (in.bad() || !in.eof()) throw_open_error(identity.string());
    return bytes;
}

// One file load, with its include stack. Included files are processed with an explicit
// stack of open files rather than by recursion, so the depth of an include chain never
// grows the native stack; it is bounded by the open-file limit, past which the next file
// fails to open and the load ends with the open error.
class FileLoad {
public:
    std::vector<RewriteDefinition> run(const std::filesystem::path& path) {
        enter(path);
        while (!chain_.empty()) {
            const std::string_view statement = chain_.back().statements.next();
            if (statement.empty()) {
                include_stack_.erase(chain_.back().identity);
                chain_.pop_back();
            } else if (is_include_statement(statement)) {
                const std::filesystem::path target = include_path_text(statement);
                // Appending an absolute path replaces the directory, as it must.
                enter(chain_.back().directory / target);
            } else {
                rules_.push_back(parse_rule_statement(statement));
            }
        }
        return std::move(rules_);
    }

private:
    struct LoadingFile {
        std::string identity;
        std::filesystem::path directory;
        std::ifstream file;
        StatementCursor statements;
    };

    void enter(const std::filesystem::path& path) {
        // Lexical only: symbolic links are not resolved, so the identity is predictable.
        std::filesystem::path identity = std::filesystem::absolute(path).lexically_normal();
        std::string key = identity.string();
        if (include_stack_.contains(key)) {
            throw std::invalid_argument("cyclic rewrite include detected for file: " + key);
        }
        std::ifstream file;
        StatementCursor statements(strip_comments(read_rule_file(identity, file)));
        include_stack_.insert(key);
        chain_.push_back(LoadingFile{std::move(key), identity.parent_path(), std::move(file),
                                     std::move(statements)});
    }

    std::vector<RewriteDefinition> rules_;
    std::unordered_set<std::string> include_stack_;
    std::vector<LoadingFile> chain_;
};

}  // namespace

std::vector<RewriteDefinition> RewriteLoader::parse(std::string_view text) const {
    std::vector<RewriteDefinition> rules;
    StatementCursor statements(strip_comments(text));
    for (std::string_view statement = statements.next(); !statement.empty();
         statement = statements.next()) {
        if (is_include_statement(statement)) {
            throw std::invalid_argument(
                "rewrite include statements are only supported when loading from a file");
        }
        rules.push_back(parse_rule_statement(statement));
    }
    return rules;
}

std::vector<RewriteDefinition> RewriteLoader::load_file(const std::filesystem::path& path) const {
    return FileLoad().run(path);
}

}  // namespace korvanta::query
