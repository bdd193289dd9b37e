#!/usr/bin/env python3
"""Builds the knowledge base's word shields from the word lists Debian ships.

The recognition finds keyword forms of three or more characters inside words, so that joined
names ("Footsteps", "carby", "SFXWhoosh") are recognised. An ordinary word that merely contains a
keyword ("seating" holds "eating", "merchant" holds "chant") would then decide a whole track. A
general-information entry whose form is that word absorbs the keyword: its match covers the
keyword's text and removes the keyword's hit. This script finds every such word in the word
lists and writes one entry of the category "info-shield" for it into the knowledge base.

A word is left alone when it is an audio term itself: when a keyword occurrence in it is a
whole piece of the word, that is what stands before it is empty, a keyword form of three or
more letters or a word of the lists of four or more letters, and what follows it is empty, an
inflection, or such a form or word ("chanted", "doorbell", "gunshots").

Words of up to ten letters are read (MAX_WORD below). Of the words found only the shortest are
kept: a word that contains a kept shield covering all
of its keywords needs no entry of its own ("seatings" is covered by "seating"). A shield whose
word hides several keywords that the recognition keeps side by side is listed once per keyword,
since one match removes one hit of a kind.

Rerun it whenever the knowledge base's keywords change; the knowledge-base lint fails until
then (it compares the digest of the keyword forms recorded under "wordShields"). The word lists
are the Debian packages named in packages.txt beside this script.

Usage: generate_shields.py [--knowledge-base FILE] [--dict-dir DIR]
"""

import argparse
import hashlib
import json
import os
import re
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_KB = os.path.join(HERE, "..", "resources", "knowledge_base.json")

# Word list files of the packages in packages.txt.
WORD_LISTS = [
    "american-english",
    "british-english",
    "french",
    "ngerman",
    "italian",
    "spanish",
    "portuguese",
    "dutch",
]

SHIELD_CATEGORY = "info-shield"

# Inflections after a keyword that leave it the same word, in the languages of the lists.
INFLECTIONS = set(
    "s es ed d ing ings er ers e en n ern a o as os i is ie ies y ly al".split())

# Longer words are rare in names and are mostly inflections and compounds of the lists' large
# languages; leaving them out keeps the compiled knowledge base, and with it the search, small.
MAX_WORD = 10

# Pieces of three letters are too often fragments of a word to mark a compound.
MIN_COMPOUND_PIECE = 4


def normalized(text):
    """The knowledge base's normaliser in short: fold to ASCII, lower case, runs of anything
    other than letters and digits become one space."""
    folded = "".join(c for c in unicodedata.normalize("NFKD", text) if ord(c) < 128)
    return re.sub(r"[^a-z0-9]+", " ", folded.lower())


def forms_of(entry):
    return [entry.get("keep", "")] + list(entry.get("alternatives", []))


def keyword_digest(kb):
    """Digest of every form the shields were built against, with the kind that decides how it
    counts; the lint recomputes it to tell that the shields are stale."""
    lines = set()
    for entry in kb["instruments"]:
        for form in forms_of(entry):
            lines.add("i %s %s" % (entry.get("option", "-"), form))
    for entry in kb["generalInfo"]:
        if entry.get("category") != SHIELD_CATEGORY:
            for form in forms_of(entry):
                lines.add("g %s" % form)
    return hashlib.sha256("\n".join(sorted(lines)).encode("utf-8")).hexdigest()


def searched(form):
    """A keyword form that the recognition finds inside a word."""
    return len(form) >= 3 and form != "str" and " " not in form


def read_words(dict_dir):
    words = set()
    for name in WORD_LISTS:
        path = os.path.join(dict_dir, name)
        if not os.path.exists(path):
            sys.exit("generate_shields: %s is missing; install the packages in %s" %
                     (path, os.path.join(HERE, "packages.txt")))
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                for piece in normalized(line.strip()).split():
                    if 4 <= len(piece) <= MAX_WORD and piece.isalpha():
                        words.add(piece)
    return words


class Keywords:
    def __init__(self, kb):
        self.kind = {}  # form -> "instrument" or "categorizable"
        for entry in kb["instruments"]:
            kind = "categorizable" if entry.get("option") in ("info", "weak") else "instrument"
            for form in forms_of(entry):
                if searched(form):
                    self.kind.setdefault(form, kind)
        self.all_forms = {f for section in ("instruments", "generalInfo")
                          for e in kb[section] if e.get("category") != SHIELD_CATEGORY
                          for f in forms_of(e)}
        self.general = {f for e in kb["generalInfo"] if e.get("category") != SHIELD_CATEGORY
                        for f in forms_of(e) if searched(f)}
        self.lengths = sorted({len(f) for f in self.kind})
        self.heads = {f[:3] for f in self.kind}

    def occurrences(self, word):
        """(start, end, form) of every keyword form in the word, the ones inside a longer
        occurrence's text left out, as the recognition's deduplication leaves them."""
        found = []
        for i in range(len(word) - 2):
            if word[i:i + 3] not in self.heads:
                continue
            for n in self.lengths:
                if i + n > len(word):
                    break
                if word[i:i + n] in self.kind:
                    found.append((i, i + n, word[i:i + n]))
        return [o for o in found
                if not any(p[2] != o[2] and o[2] in p[2] for p in found)]


def is_piece(word, start, end, keywords, words):
    before, after = word[:start], word[end:]

    def whole(part):
        return (len(part) >= 3 and part in keywords.all_forms) or (
            len(part) >= MIN_COMPOUND_PIECE and part in words)

    return ((not before or whole(before)) and
            (not after or after in INFLECTIONS or whole(after)))


def covered_by(word, shields):
    """A shorter shield inside the word that covers all of the word's keywords."""
    occurrences = shields[word]
    n = len(word)
    for a in range(n):
        for b in range(a + 4, n + 1):
            if b - a == n:
                continue
            other = shields.get(word[a:b])
            if other is not None and {k for _, _, k in other} >= {k for _, _, k in occurrences}:
                return True
    return False


def covered_by_general(word, occurrences, general):
    """A hand-written general-information form inside the word that holds every keyword."""
    return any(g in word and all(k in g for _, _, k in occurrences) for g in general)


def multiplicity(occurrences, keywords):
    """Hits of one kind that stay side by side; one shield match removes one of each kind."""
    counts = {}
    for form in {k for _, _, k in occurrences}:
        counts[keywords.kind[form]] = counts.get(keywords.kind[form], 0) + 1
    return max(counts.values())


def shield_entries(kb, words):
    keywords = Keywords(kb)
    shields = {}
    for word in words:
        if word in keywords.all_forms:
            continue
        occurrences = keywords.occurrences(word)
        if not occurrences:
            continue
        if any(is_piece(word, s, e, keywords, words) for s, e, _ in occurrences):
            continue
        if covered_by_general(word, occurrences, keywords.general):
            continue
        shields[word] = occurrences
    kept = sorted(w for w in shields if not covered_by(w, shields))
    entries = []
    for word in kept:
        for _ in range(multiplicity(shields[word], keywords)):
            entries.append({"category": SHIELD_CATEGORY, "keep": word})
    return entries


def dump(kb):
    """The knowledge base in its checked-in layout: one entry a line."""

    def lines(entries):
        return ",\n".join("    " + json.dumps(e, ensure_ascii=False) for e in entries)

    out = ["{", '  "version": %d,' % kb["version"], '  "instruments": [',
           lines(kb["instruments"]), "  ],", '  "generalInfo": [', lines(kb["generalInfo"])]
    if "wordShields" in kb:
        out += ["  ],", '  "wordShields": ' + json.dumps(kb["wordShields"], ensure_ascii=False)]
    else:
        out.append("  ]")
    out.append("}")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--knowledge-base", default=DEFAULT_KB)
    parser.add_argument("--dict-dir", default="/usr/share/dict")
    args = parser.parse_args()

    with open(args.knowledge_base, encoding="utf-8") as f:
        kb = json.load(f)
    kb["generalInfo"] = [e for e in kb["generalInfo"] if e.get("category") != SHIELD_CATEGORY]
    entries = shield_entries(kb, read_words(args.dict_dir))
    kb["generalInfo"] += entries
    kb["wordShields"] = {"keywordDigest": keyword_digest(kb), "wordLists": WORD_LISTS}
    text = dump(kb)
    json.loads(text)  # the layout above must stay valid JSON
    with open(args.knowledge_base + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(args.knowledge_base + ".tmp", args.knowledge_base)
    print("generate_shields: %d shield entries (%d words)" %
          (len(entries), len({e["keep"] for e in entries})))


if __name__ == "__main__":
    main()
