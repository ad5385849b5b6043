#pragma once

// What the extension registers on a connection, one function per unit. Each returns an SQLite
// result code and leaves a message in *error (allocated with sqlite3_mprintf) when it fails.

#include <sqlite3ext.h>

namespace korvanta::sqlite {

// The FTS5 tokenizer "korvanta".
int register_tokenizer(::sqlite3* db, char** error);

// korvanta_match(query_text [, rule_file [, analyzer_arguments]]) and
// korvanta_tokenizer_error(arguments).
int register_query_functions(::sqlite3* db, char** error);

}  // namespace korvanta::sqlite
