/*
 * The C interface between the PostgreSQL extension (plain C, which PostgreSQL's error handling
 * longjmps through) and the korvanta library (C++, which throws). Every function here catches
 * every exception and reports it through a KvError instead, so no exception ever leaves the
 * library and no longjmp ever crosses a C++ frame: the C side raises the PostgreSQL error only
 * after the call has returned.
 *
 * Strings are UTF-8 byte ranges (pointer and length), not NUL-terminated. Results that are
 * strings live in a buffer of the calling thread and stay valid until the next call of the same
 * function; the C side copies them into PostgreSQL memory.
 */
#ifndef KORVANTA_BRIDGE_H
#define KORVANTA_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum KvErrorKind {
	KV_OK = 0,
	KV_INVALID_PARAMETER, /* an option name or value refused */
	KV_INVALID_RULES,     /* rule text refused */
	KV_OUT_OF_MEMORY,
	KV_INTERNAL           /* anything else the library threw */
} KvErrorKind;

typedef struct KvError {
	KvErrorKind kind;
	char message[1024];
} KvError;

typedef struct KvAnalyzer KvAnalyzer;

/* One word token of a text: its bytes are [start, end) of the text. */
typedef struct KvSpan {
	uint32_t start;
	uint32_t end;
} KvSpan;

/*
 * An English analyzer whose options are set from name/value pairs, starting from the defaults
 * (the names are those of the library's option table). NULL on failure.
 */
KvAnalyzer *kv_analyzer_create(const char *const *names, const char *const *values, int count, KvError *error);
void kv_analyzer_destroy(KvAnalyzer *analyzer);

/*
 * The word tokens of a text, as the tokenizer cuts it, in text order; *count gets their number.
 * The array is malloc'ed (free it with free()); NULL with *count 0 for a text without words, and
 * NULL with error->kind set on failure.
 */
KvSpan *kv_tokenize(const char *text, size_t length, size_t *count, KvError *error);

/*
 * The analyzer's steps run on one word token: 1 and the term in *term and *term_length, 0 for a
 * token the steps drop (a stop word), -1 on failure.
 */
int kv_lexize(const KvAnalyzer *analyzer, const char *token, size_t length, const char **term,
			  size_t *term_length, KvError *error);

/*
 * The tsquery text of a query analyzed with the rules (rule text, no includes) by an analyzer
 * with the options (written as the SQLite tokenizer's arguments: "ascii_folding 1"). An empty
 * string when the query can match nothing; NULL on failure.
 */
const char *kv_tsquery_text(const char *query, size_t query_length, const char *rules, size_t rules_length,
							const char *options, size_t options_length, size_t *result_length, KvError *error);

/* The same, analyzed by a copy of the analyzer (a dictionary's). */
const char *kv_tsquery_text_with(const char *query, size_t query_length, const char *rules, size_t rules_length,
								 const KvAnalyzer *analyzer, size_t *result_length, KvError *error);

#ifdef __cplusplus
}
#endif

#endif
