"""Random texts for the differential tests: words that exercise every analysis step, stop
words, punctuation and separators, and random characters from across Unicode. PostgreSQL
refuses NUL and surrogates in text, so none are made."""

WORDS = ["The", "cats", "Running", "SHOES", "don't", "McDonald's", "foo:bar", "3.14", "42", "U.S.A.", "a", "of",
         "and", "café", "naïve", "Straße", "ＡＢＣ", "İstanbul", "ﬁne", "e\u0301", "東京", "😀", "Кошка", "C++", "C#",
         "x" * 300, "happiness", "relational", "o'neil", "it's", "_", "__init__", "AT&T", "e-mail", "5th", "½"]
SEPARATORS = [" ", " ", " ", "", ", ", ". ", "\n", "\t", " - ", "  ", "\u00a0", "/", "'", '"', "(", ")", "…"]


def random_character(rng):
    while True:
        code = rng.choice([rng.randrange(0x20, 0x7F), rng.randrange(0xA0, 0x800), rng.randrange(0x800, 0x10000),
                           rng.randrange(0x10000, 0x110000)])
        if not 0xD800 <= code < 0xE000:
            return chr(code)


def random_text(rng):
    pieces = []
    for _ in range(rng.choice([0, 1, 3, 8, 30, 80])):
        if rng.random() < 0.15:
            pieces.append("".join(random_character(rng) for _ in range(rng.randint(1, 4))))
        else:
            pieces.append(rng.choice(WORDS))
        pieces.append(rng.choice(SEPARATORS))
    return "".join(pieces)
