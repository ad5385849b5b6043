#include <korvanta/query/rewrite_loader.hpp>

#include <korvanta/query/rewrite_load_error.hpp>
#include <korvanta/query/rule_file_loader.hpp>

#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// A trimmed, non-empty statement and where it starts. Comments only ever remove bytes from
// a "#" to the end of its line, so the line and byte column in comment-free text are those
// of the original text.
struct Statement {
    std::string_view text;
    std::size_t line = 0;
    std::size_t column = 0;
};

// Hands out the statements of comment-free text one at a time, so a file's position
// survives while its includes are being loaded.
class StatementCursor {
public:
    explicit StatementCursor(std::string text) : text_(std::move(text)) {}

    // The next statement, or one with empty text when the text is exhausted. The view stays
    // valid until this cursor is moved or destroyed.
    Statement next() {
        const std::string_view text = text_;
        while (offset_ <= text.size()) {
            std::size_t end = text.find(';', offset_);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view statement = trim(text.substr(offset_, end - offset_));
            offset_ = end + 1;
            if (!statement.empty()) return locate(statement);
        }
        return {};
    }

private:
    // Lines are counted incrementally: statements come in text order, so every byte is
    // scanned once over the whole text.
    Statement locate(std::string_view statement) {
        const std::size_t start = static_cast<std::size_t>(statement.data() - text_.data());
        for (; counted_ < start; ++counted_) {
            if (text_[counted_] == '\n') {
                ++line_;
                line_start_ = counted_ + 1;
            }
        }
        return Statement{statement, line_, start - line_start_ + 1};
    }

    std::string text_;
    std::size_t offset_ = 0;
    std::size_t counted_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
};

bool is_include_statement(std::string_view statement) {
    if (!statement.starts_with(include_keyword)) return false;
    if (statement.size() == include_keyword.size()) return true;
    const char next = statement[include_keyword.size()];
    return is_space(next) || next == '"';
}

RewriteDefinition parse_rule_statement(std::string_view statement) {
    const RewriteOperator* found = nullptr;
    std::size_t found_at = std::string_view::npos;
    if (statement.size() >= 2) {
        for (const RewriteOperator& op : rewrite_operators) {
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

std::string spelled_out(const std::string& identity) {
    // An exception message ends at its first NUL byte, so a NUL in the path is spelled out
    // rather than cutting the path short at a name that may well exist.
    std::string out;
    for (const char byte : identity) {
        if (byte == '\0') {
            out += "\\0";
        } else {
            out += byte;
        }
    }
    return out;
}

// Why a rule file could not be opened or read, in the system's words where it has them.
struct OpenFailure {
    std::string reason;
};

// Opens a rule file and reads it whole. The stream is handed back open: a file stays open
// until its last statement, includes included, has been processed. Throws OpenFailure.
std::string read_rule_file(const std::filesystem::path& identity, std::ifstream& in) {
    // The open would stop at a NUL byte and read whatever file the bytes before it name.
    if (identity.native().find('\0') != std::string::npos) throw OpenFailure{"the path holds a NUL byte"};
    // Only a regular file (after symbolic links) is a rule file: a directory reads as nothing
    // or not at all, a FIFO blocks the open until a writer comes, and a device such as
    // /dev/zero never ends.
    std::error_code status_error;
    const std::filesystem::file_status status = std::filesystem::status(identity, status_error);
    if (status_error) throw OpenFailure{status_error.message()};
    if (status.type() == std::filesystem::file_type::not_found) throw OpenFailure{std::strerror(ENOENT)};
    if (std::filesystem::is_directory(status)) throw OpenFailure{std::strerror(EISDIR)};
    if (!std::filesystem::is_regular_file(status)) throw OpenFailure{"not a regular file"};
    errno = 0;
    in.open(identity, std::ios::binary);
    if (!in.is_open()) throw OpenFailure{errno != 0 ? std::strerror(errno) : "cannot be opened"};

    // Reading straight into a string lets an allocation failure raise std::bad_alloc; a
    // string stream would swallow it, set failbit and leave the text cut short.
    std::string bytes;
    std::error_code ignored;
    const std::uintmax_t expected_size = std::filesystem::file_size(identity, ignored);
    if (!ignored && expected_size <= bytes.max_size()) bytes.reserve(expected_size);
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    // End of file sets failbit alongside eofbit; badbit means the read itself failed, and a
    // file that cannot be read whole is one that could not be opened as a rule file.
    if (in.bad() || !in.eof()) throw OpenFailure{"read error"};
    return bytes;
}

// The first byte that is not part of well-formed UTF-8 (ICU's reading: no overlong forms, no
// surrogates, nothing above U+10FFFF), or npos.
std::size_t first_ill_formed_byte(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t at = 0;
    while (at < length) {
        // ASCII needs no decoding; most rule text is ASCII.
        if (bytes[at] < 0x80) {
            ++at;
            continue;
        }
        const std::int64_t start = at;
        UChar32 code_point = 0;
        U8_NEXT(bytes, at, length, code_point);
        if (code_point < 0) return static_cast<std::size_t>(start);
    }
    return std::string_view::npos;
}

RuleFileStamp stamp_of(const std::string& identity) {
    RuleFileStamp stamp{identity, -1, -1};
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(identity, error);
    if (error) return stamp;
    const auto modified = std::filesystem::last_write_time(identity, error);
    if (error) return stamp;
    const auto since_epoch = std::chrono::file_clock::to_sys(modified).time_since_epoch();
    stamp.size = static_cast<std::int64_t>(size);
    stamp.modified_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    return stamp;
}

// What a tool load adds to the plain one (rule_file_loader.hpp); a plain load has none of it.
struct ToolPolicy {
    const RuleLoadLimits* limits = nullptr;
    const RuleLoadInterruptCheck* interrupted = nullptr;
    std::vector<RuleFileStamp>* stamps = nullptr;
};

// How often, in statements, a tool load asks whether it should stop: often enough to stop
// within a millisecond or so, rarely enough to cost nothing.
constexpr std::size_t statements_per_interrupt_check = 256;

// One file load, with its include stack. Included files are processed with an explicit
// stack of open files rather than by recursion, so the depth of an include chain never
// grows the native stack; it is bounded by the open-file limit, past which the next file
// fails to open and the load ends with the open error.
//
// Given a list of sources, the load records each rule's source beside it and throws its
// errors as the located subclasses; without one it throws the plain types.
class FileLoad {
public:
    explicit FileLoad(std::vector<RewriteSource>* sources = nullptr, ToolPolicy policy = {})
        : sources_(sources), policy_(policy) {}

    std::vector<RewriteDefinition> run(const std::filesystem::path& path) {
        enter(path, nullptr);
        while (!chain_.empty()) {
            const Statement statement = chain_.back().statements.next();
            if (!statement.text.empty() && policy_.limits != nullptr) count_statement(statement);
            if (statement.text.empty()) {
                include_stack_.erase(chain_.back().identity);
                chain_.pop_back();
            } else if (is_include_statement(statement.text)) {
                const std::filesystem::path target =
                    locating(statement, [&] { return include_path_text(statement.text); });
                // Appending an absolute path replaces the directory, as it must.
                enter(chain_.back().directory / target, &statement);
            } else {
                rules_.push_back(
                    locating(statement, [&] { return parse_rule_statement(statement.text); }));
                if (sources_ != nullptr) sources_->push_back(source_of(statement));
            }
        }
        return std::move(rules_);
    }

private:
    struct LoadingFile {
        std::string identity;
        std::filesystem::path directory;
        std::size_t included_at_line;  // line of the include statement; 0 for the loaded file
        std::ifstream file;
        StatementCursor statements;
    };

    void count_statement(const Statement& statement) {
        ++statements_read_;
        if (statements_read_ > policy_.limits->max_statements) {
            throw RuleLoadLimitError("rule load limit reached: more than " +
                                         std::to_string(policy_.limits->max_statements) +
                                         " statements (max_statements)",
                                     source_of(statement));
        }
        if (statements_read_ % statements_per_interrupt_check == 0) check_interrupt();
    }

    void check_interrupt() const {
        if (policy_.interrupted != nullptr && *policy_.interrupted && (*policy_.interrupted)()) {
            throw RuleLoadInterrupted();
        }
    }

    // `include` is the statement that names the file, or null for the file given to the load.
    void enter(const std::filesystem::path& path, const Statement* include) {
        // Lexical only: symbolic links are not resolved, so the identity is predictable.
        std::filesystem::path identity = std::filesystem::absolute(path).lexically_normal();
        std::string key = identity.string();
        if (include_stack_.contains(key)) {
            const std::string message = "cyclic rewrite include detected for file: " + key;
            if (sources_ != nullptr) throw InvalidRewriteError(message, source_of_file(key, include));
            throw std::invalid_argument(message);
        }
        if (policy_.limits != nullptr) {
            check_interrupt();
            // Every inclusion counts: a file included twice is read twice.
            if (++files_read_ > policy_.limits->max_files) {
                throw RuleLoadLimitError("rule load limit reached: more than " +
                                             std::to_string(policy_.limits->max_files) +
                                             " files, counting each inclusion (max_files)",
                                         source_of_file(key, include));
            }
        }
        std::ifstream file;
        std::string text;
        try {
            text = read_rule_file(identity, file);
        } catch (const OpenFailure& failure) {
            std::string message = "failed to open rewrite file: " + spelled_out(key);
            if (policy_.limits != nullptr) message += " (" + failure.reason + ")";
            if (sources_ == nullptr) throw std::runtime_error(message);
            throw RewriteFileError(message, source_of_file(key, include));
        }
        if (policy_.stamps != nullptr) {
            if (stamped_.insert(key).second) policy_.stamps->push_back(stamp_of(key));
            if (const std::size_t bad = first_ill_formed_byte(text); bad != std::string::npos) {
                throw_encoding_error(key, text, bad, include);
            }
        }
        StatementCursor statements(strip_comments(text));
        include_stack_.insert(key);
        chain_.push_back(LoadingFile{std::move(key), identity.parent_path(),
                                     include == nullptr ? 0 : include->line, std::move(file),
                                     std::move(statements)});
    }

    // Runs one step of a statement; when sources are kept, its faults carry the statement.
    template <typename Step>
    auto locating(const Statement& statement, Step step) -> decltype(step()) {
        if (sources_ == nullptr) return step();
        try {
            return step();
        } catch (const std::invalid_argument& error) {
            throw InvalidRewriteError(error.what(), source_of(statement));
        }
    }

    // A statement of the innermost file being loaded.
    RewriteSource source_of(const Statement& statement) const {
        std::vector<IncludeSite> include_chain;
        include_chain.reserve(chain_.size() - 1);
        for (std::size_t depth = 0; depth + 1 < chain_.size(); ++depth) {
            include_chain.push_back(IncludeSite{chain_[depth].identity, chain_[depth + 1].included_at_line});
        }
        return RewriteSource{chain_.back().identity, statement.line, statement.column,
                             std::string(statement.text), std::move(include_chain)};
    }

    // A file that failed to load: located at the include statement that named it, or at the
    // file itself when it is the one given to the load.
    RewriteSource source_of_file(const std::string& identity, const Statement* include) const {
        if (include == nullptr) return RewriteSource{identity, 0, 0, {}, {}};
        return source_of(*include);
    }

    [[noreturn]] void throw_encoding_error(const std::string& identity, std::string_view text, std::size_t at,
                                           const Statement* include) const {
        const std::size_t line_start = text.rfind('\n', at) == std::string_view::npos ? 0 : text.rfind('\n', at) + 1;
        const auto line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
        // The file is not entered yet: its chain is the files being loaded, down to the one
        // whose include statement named it.
        std::vector<IncludeSite> include_chain;
        if (include != nullptr) {
            include_chain = source_of(*include).include_chain;
            include_chain.push_back(IncludeSite{chain_.back().identity, include->line});
        }
        char byte_text[8];
        std::snprintf(byte_text, sizeof byte_text, "0x%02x", static_cast<unsigned char>(text[at]));
        throw RuleFileEncodingError(
            std::string("rule file is not UTF-8: ill-formed byte sequence from byte ") + byte_text,
            RewriteSource{identity, line, at - line_start + 1, {}, std::move(include_chain)},
            static_cast<unsigned char>(text[at]));
    }

    std::vector<RewriteSource>* sources_;
    ToolPolicy policy_;
    std::size_t files_read_ = 0;
    std::size_t statements_read_ = 0;
    std::unordered_set<std::string> stamped_;
    std::vector<RewriteDefinition> rules_;
    std::unordered_set<std::string> include_stack_;
    std::vector<LoadingFile> chain_;
};

}  // namespace

std::vector<RewriteDefinition> RewriteLoader::parse(std::string_view text) const {
    std::vector<RewriteDefinition> rules;
    StatementCursor statements(strip_comments(text));
    for (Statement statement = statements.next(); !statement.text.empty();
         statement = statements.next()) {
        if (is_include_statement(statement.text)) {
            throw std::invalid_argument(
                "rewrite include statements are only supported when loading from a file");
        }
        rules.push_back(parse_rule_statement(statement.text));
    }
    return rules;
}

std::vector<RewriteDefinition> RewriteLoader::load_file(const std::filesystem::path& path) const {
    return FileLoad().run(path);
}

std::vector<LocatedRewrite> RewriteLoader::load_file_with_sources(
    const std::filesystem::path& path) const {
    std::vector<RewriteSource> sources;
    std::vector<RewriteDefinition> rules = FileLoad(&sources).run(path);
    std::vector<LocatedRewrite> located;
    located.reserve(rules.size());
    for (std::size_t index = 0; index < rules.size(); ++index) {
        located.push_back(LocatedRewrite{std::move(rules[index]), std::move(sources[index])});
    }
    return located;
}

}  // namespace korvanta::query

namespace korvanta::query {

RuleFileSet RuleFileLoader::load(const std::filesystem::path& path) const {
    RuleFileSet loaded;
    std::vector<RewriteSource> sources;
    std::vector<RewriteDefinition> rules =
        FileLoad(&sources, ToolPolicy{&limits_, &interrupted_, &loaded.files}).run(path);
    loaded.rules.reserve(rules.size());
    for (std::size_t index = 0; index < rules.size(); ++index) {
        loaded.rules.push_back(LocatedRewrite{std::move(rules[index]), std::move(sources[index])});
    }
    return loaded;
}

std::vector<RuleFileStamp> current_stamps(const std::vector<RuleFileStamp>& files) {
    std::vector<RuleFileStamp> now;
    now.reserve(files.size());
    for (const RuleFileStamp& file : files) now.push_back(stamp_of(file.file));
    return now;
}

bool rule_files_changed(const std::vector<RuleFileStamp>& files) { return current_stamps(files) != files; }

std::string describe_load_error(const std::exception& error) {
    const auto* location = dynamic_cast<const RewriteLoadLocation*>(&error);
    if (location == nullptr) return error.what();
    const RewriteSource& where = location->where();
    const std::string message = error.what();
    // A file that could not be opened is named by its message (with a NUL spelled out, which
    // the path itself would cut short); any other fault of the given file itself is put after it.
    if (where.line == 0) {
        return dynamic_cast<const RewriteFileError*>(&error) != nullptr ? message : where.file + ": " + message;
    }
    std::string out = where.file;
    out.append(":").append(std::to_string(where.line));
    if (dynamic_cast<const RuleFileEncodingError*>(&error) != nullptr) {
        out.append(":").append(std::to_string(where.column));
    }
    return out.append(": ").append(message);
}

}  // namespace korvanta::query
