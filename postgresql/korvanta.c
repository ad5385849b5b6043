/*
 * The PostgreSQL side of the korvanta extension: the text search parser "korvanta", the
 * dictionary template "korvanta" and korvanta_tsquery(). The analysis itself happens behind
 * korvanta_bridge.h, whose calls never throw; errors they report are raised here, after the call
 * has returned, as PostgreSQL errors.
 */
#include "postgres.h"

#include "commands/defrem.h"
#include "fmgr.h"
#include "mb/pg_wchar.h"
#include "tsearch/ts_cache.h"
#include "tsearch/ts_public.h"
#include "tsearch/ts_type.h"
#include "tsearch/ts_utils.h"
#include "utils/builtins.h"
#include "utils/memutils.h"

#include <stdlib.h>

#include "korvanta_bridge.h"

PG_MODULE_MAGIC;

/*
 * Token type ids. The headline function is the built-in one (prsd_headline), which tells words
 * from blanks by the ids of the built-in parser; these are its ids for a word and for blank.
 */
#define KORVANTA_WORD 2
#define KORVANTA_BLANK 12

/*
 * to_tsvector and ts_headline skip any token of MAXSTRLEN bytes or more with a notice, so longer
 * blanks are handed out in pieces (ts_headline would otherwise drop them from the document). Word
 * tokens are at most 255 UTF-16 units, 765 bytes.
 */
#define KORVANTA_MAX_BLANK (MAXSTRLEN - 1)

pg_attribute_noreturn() static void raise_bridge_error(const KvError *error, const char *what);

static void
raise_bridge_error(const KvError *error, const char *what)
{
	int			code;

	switch (error->kind)
	{
		case KV_INVALID_PARAMETER:
			code = ERRCODE_INVALID_PARAMETER_VALUE;
			break;
		case KV_INVALID_RULES:
			code = ERRCODE_INVALID_TEXT_REPRESENTATION;
			break;
		case KV_OUT_OF_MEMORY:
			code = ERRCODE_OUT_OF_MEMORY;
			break;
		default:
			code = ERRCODE_INTERNAL_ERROR;
			break;
	}
	ereport(ERROR, (errcode(code), errmsg("%s: %s", what, error->message)));
}

/* The library reads UTF-8 only; other database encodings are refused rather than misread. */
static void
require_utf8(void)
{
	if (GetDatabaseEncoding() != PG_UTF8)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("korvanta text search needs a UTF8 database, not %s", GetDatabaseEncodingName())));
}

/* ---------------------------------------------------------------- the parser */

typedef struct ParserState
{
	char	   *text;
	int			length;
	KvSpan	   *words;			/* palloc'ed copy of the tokenizer's word spans */
	size_t		word_count;
	size_t		next_word;
	int			offset;			/* where the next token starts */
} ParserState;

PG_FUNCTION_INFO_V1(korvanta_parser_start);
Datum
korvanta_parser_start(PG_FUNCTION_ARGS)
{
	ParserState *state = palloc0(sizeof(ParserState));
	KvError		error;
	KvSpan	   *spans;
	size_t		count;

	require_utf8();
	state->text = (char *) PG_GETARG_POINTER(0);
	state->length = PG_GETARG_INT32(1);
	spans = kv_tokenize(state->text, (size_t) state->length, &count, &error);
	if (error.kind != KV_OK)
		raise_bridge_error(&error, "korvanta parser");
	if (count > 0)
	{
		/* Copied into this call's memory at once, so no error path can leak the malloc'ed array. */
		state->words = palloc_extended(count * sizeof(KvSpan), MCXT_ALLOC_NO_OOM | MCXT_ALLOC_HUGE);
		if (state->words != NULL)
			memcpy(state->words, spans, count * sizeof(KvSpan));
		free(spans);
		if (state->words == NULL)
			ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
	}
	state->word_count = count;
	PG_RETURN_POINTER(state);
}

/*
 * Hands out the text as consecutive tokens: each word span of the tokenizer, and whatever lies
 * between words as blanks, so that the tokens put together are the text.
 */
PG_FUNCTION_INFO_V1(korvanta_parser_token);
Datum
korvanta_parser_token(PG_FUNCTION_ARGS)
{
	ParserState *state = (ParserState *) PG_GETARG_POINTER(0);
	char	  **token = (char **) PG_GETARG_POINTER(1);
	int		   *token_length = (int *) PG_GETARG_POINTER(2);
	int			end;

	/* Spans are in text order and do not overlap; an empty or overlapping one is passed over. */
	while (state->next_word < state->word_count &&
		   (int) state->words[state->next_word].end <= state->offset)
		state->next_word++;
	if (state->offset >= state->length)
		PG_RETURN_INT32(0);

	*token = state->text + state->offset;
	if (state->next_word < state->word_count && (int) state->words[state->next_word].start <= state->offset)
	{
		*token_length = (int) state->words[state->next_word].end - state->offset;
		state->offset = (int) state->words[state->next_word].end;
		state->next_word++;
		PG_RETURN_INT32(KORVANTA_WORD);
	}
	end = state->next_word < state->word_count ? (int) state->words[state->next_word].start : state->length;
	if (end - state->offset > KORVANTA_MAX_BLANK)
	{
		/* Cut at a character boundary. */
		end = state->offset + KORVANTA_MAX_BLANK;
		while (end > state->offset && (state->text[end] & 0xC0) == 0x80)
			end--;
	}
	*token_length = end - state->offset;
	state->offset = end;
	PG_RETURN_INT32(KORVANTA_BLANK);
}

PG_FUNCTION_INFO_V1(korvanta_parser_end);
Datum
korvanta_parser_end(PG_FUNCTION_ARGS)
{
	ParserState *state = (ParserState *) PG_GETARG_POINTER(0);

	if (state->words != NULL)
		pfree(state->words);
	pfree(state);
	PG_RETURN_VOID();
}

PG_FUNCTION_INFO_V1(korvanta_parser_lextype);
Datum
korvanta_parser_lextype(PG_FUNCTION_ARGS)
{
	LexDescr   *descr = palloc0(3 * sizeof(LexDescr));

	descr[0].lexid = KORVANTA_WORD;
	descr[0].alias = pstrdup("word");
	descr[0].descr = pstrdup("Word, as the korvanta tokenizer cuts it");
	descr[1].lexid = KORVANTA_BLANK;
	descr[1].alias = pstrdup("blank");
	descr[1].descr = pstrdup("Text between words");
	descr[2].lexid = 0;
	PG_RETURN_POINTER(descr);
}

/* ---------------------------------------------------------------- the dictionary */

typedef struct Dictionary
{
	KvAnalyzer *analyzer;
	MemoryContextCallback release;
} Dictionary;

static void
release_dictionary(void *arg)
{
	Dictionary *dictionary = (Dictionary *) arg;

	kv_analyzer_destroy(dictionary->analyzer);
	dictionary->analyzer = NULL;
}

/*
 * The dictionary's options are the analyzer's, by the library's option names; an unknown name
 * or a refused value fails CREATE/ALTER TEXT SEARCH DICTIONARY.
 */
PG_FUNCTION_INFO_V1(korvanta_dictionary_init);
Datum
korvanta_dictionary_init(PG_FUNCTION_ARGS)
{
	List	   *options = (List *) PG_GETARG_POINTER(0);
	int			count = list_length(options);
	const char **names = palloc0(sizeof(char *) * (count + 1));
	const char **values = palloc0(sizeof(char *) * (count + 1));
	Dictionary *dictionary;
	KvError		error;
	ListCell   *cell;
	int			i = 0;

	foreach(cell, options)
	{
		DefElem    *option = (DefElem *) lfirst(cell);

		names[i] = option->defname;
		values[i] = defGetString(option);
		i++;
	}
	dictionary = palloc0(sizeof(Dictionary));
	dictionary->analyzer = kv_analyzer_create(names, values, count, &error);
	if (dictionary->analyzer == NULL)
		raise_bridge_error(&error, "korvanta dictionary");
	/* The analyzer lives as long as the memory the text search cache keeps this dictionary in. */
	dictionary->release.func = release_dictionary;
	dictionary->release.arg = dictionary;
	MemoryContextRegisterResetCallback(CurrentMemoryContext, &dictionary->release);
	PG_RETURN_POINTER(dictionary);
}

PG_FUNCTION_INFO_V1(korvanta_dictionary_lexize);
Datum
korvanta_dictionary_lexize(PG_FUNCTION_ARGS)
{
	Dictionary *dictionary = (Dictionary *) PG_GETARG_POINTER(0);
	char	   *token = (char *) PG_GETARG_POINTER(1);
	int			length = PG_GETARG_INT32(2);
	const char *term = NULL;
	size_t		term_length = 0;
	KvError		error;
	TSLexeme   *result;
	int			kept;

	require_utf8();
	kept = kv_lexize(dictionary->analyzer, token, (size_t) length, &term, &term_length, &error);
	if (kept < 0)
		raise_bridge_error(&error, "korvanta dictionary");
	/*
	 * Always an answer, never NULL: an empty list marks a stop word, which keeps its position as
	 * a gap, as the analyzer keeps it.
	 */
	result = palloc0(sizeof(TSLexeme) * 2);
	/*
	 * A tsvector cannot hold a lexeme of MAXSTRLEN bytes or more, which normalization can make
	 * of a long token (NFKC spells some ligatures out in 18 characters). It is left out with
	 * the notice PostgreSQL gives a word too long to index, and keeps its position as a gap.
	 */
	if (kept > 0 && term_length >= MAXSTRLEN)
		ereport(NOTICE,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("word is too long to be indexed"),
				 errdetail("Words longer than %d bytes are ignored.", MAXSTRLEN)));
	else if (kept > 0)
		result[0].lexeme = pnstrdup(term, term_length);
	PG_RETURN_POINTER(result);
}

/* ---------------------------------------------------------------- queries */

/*
 * The tsquery for a bridge's answer: its error raised, the empty tsquery for an empty text (its
 * input function would add a notice), otherwise the text read by tsquery's input function, which
 * takes quoted lexemes as they are.
 */
static Datum
tsquery_result(const char *expression, size_t length, const KvError *error)
{
	TSQuery		empty;

	if (expression == NULL)
		raise_bridge_error(error, "korvanta_tsquery");
	if (length > 0)
		return DirectFunctionCall1(tsqueryin, CStringGetDatum(pnstrdup(expression, length)));
	empty = palloc0(HDRSIZETQ);
	SET_VARSIZE(empty, HDRSIZETQ);
	empty->size = 0;
	return PointerGetDatum(empty);
}

PG_FUNCTION_INFO_V1(korvanta_tsquery);
Datum
korvanta_tsquery(PG_FUNCTION_ARGS)
{
	text	   *query = PG_GETARG_TEXT_PP(0);
	text	   *rules = PG_GETARG_TEXT_PP(1);
	text	   *options = PG_GETARG_TEXT_PP(2);
	size_t		length = 0;
	KvError		error;
	const char *expression;

	require_utf8();
	expression = kv_tsquery_text(VARDATA_ANY(query), VARSIZE_ANY_EXHDR(query), VARDATA_ANY(rules),
								 VARSIZE_ANY_EXHDR(rules), VARDATA_ANY(options), VARSIZE_ANY_EXHDR(options),
								 &length, &error);
	PG_RETURN_DATUM(tsquery_result(expression, length, &error));
}

/* korvanta_tsquery(query, rules, dictionary): analyzed as the dictionary analyzes its words. */
PG_FUNCTION_INFO_V1(korvanta_tsquery_dictionary);
Datum
korvanta_tsquery_dictionary(PG_FUNCTION_ARGS)
{
	text	   *query = PG_GETARG_TEXT_PP(0);
	text	   *rules = PG_GETARG_TEXT_PP(1);
	Oid			dictionary_id = PG_GETARG_OID(2);
	TSDictionaryCacheEntry *entry;
	size_t		length = 0;
	KvError		error;
	const char *expression;

	require_utf8();
	entry = lookup_ts_dictionary_cache(dictionary_id);
	/* Only a dictionary of this template holds an analyzer. */
	if (entry->lexize.fn_addr != korvanta_dictionary_lexize)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("korvanta_tsquery: text search dictionary %s is not made from the korvanta template",
						DatumGetCString(DirectFunctionCall1(regdictionaryout, ObjectIdGetDatum(dictionary_id))))));
	expression = kv_tsquery_text_with(VARDATA_ANY(query), VARSIZE_ANY_EXHDR(query), VARDATA_ANY(rules),
									  VARSIZE_ANY_EXHDR(rules), ((Dictionary *) entry->dictData)->analyzer,
									  &length, &error);
	PG_RETURN_DATUM(tsquery_result(expression, length, &error));
}
