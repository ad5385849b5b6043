// The entry point SQLite calls when the extension is loaded into a connection. SQLite derives
// its name from the file name korvanta_sqlite.so, so loading needs no entry-point argument.

#include "registration.hpp"

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

extern "C" __attribute__((visibility("default"))) int sqlite3_korvantasqlite_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    int rc = korvanta::sqlite::register_tokenizer(db, error);
    if (rc == SQLITE_OK) rc = korvanta::sqlite::register_query_functions(db, error);
    return rc;
}
