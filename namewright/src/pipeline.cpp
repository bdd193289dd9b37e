/*
 * Turns the keyword matches found in one track name into a rewritten name and a cleaned name. The
 * run searches the lower-cased name, orders the matches into candidates, and makes a hit for each
 * candidate that passes the short-form and duplicate checks. The hits live in the output's deque,
 * while the lists for the different kinds hold pointers to them. The list checks run in a fixed
 * order, since each works on the lists as the one before left them. The renaming is written from
 * the surviving hits, but the cleaned name goes back to the raw matches.
 */
#include "pipeline.hpp"

#include "common/text.hpp"
#include "unicode_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <map>

namespace namewright {

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view sliceOf(std::string_view text, std::int64_t start, std::int64_t end) {
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Spaces and tabs off both ends.
std::string_view trimBlank(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string_view firstCharacter(std::string_view text) {
    if (text.empty())
        return {};
    // In plain ASCII each byte is a character of its own, except that CR LF counts as one, so the
    // full segmentation is needed only for other text.
    if (unicode::isAscii(text))
        return text.substr(0, text.size() > 1 && text[0] == '\r' && text[1] == '\n' ? 2 : 1);
    return unicode::characters(text).front();
}

std::string_view lastCharacter(std::string_view text) {
    if (text.empty())
        return {};
    if (unicode::isAscii(text)) {
        const std::size_t n = text.size();
        return n > 1 && text[n - 2] == '\r' && text[n - 1] == '\n' ? text.substr(n - 2)
                                                                   : text.substr(n - 1);
    }
    return unicode::characters(text).back();
}

// A character made of one decimal digit code point (ASCII or not).
bool isDigitCharacter(std::string_view character) {
    if (character.size() == 1)
        return isAsciiDigit(character[0]);
    // `character` must not be empty, because U8_NEXT reads a byte before it looks at the length.
    // Ill-formed UTF-8 gives a negative `c`, and `i == length` rejects a digit followed by a
    // further code point, such as a combining mark.
    std::int32_t i = 0;
    UChar32 c = 0;
    const auto length = static_cast<std::int32_t>(character.size());
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), i, length, c);
    return c >= 0 && i == length && u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}

std::string tokenOf(const Hit& hit) {
    std::string token = hit.keyword;
    if (hit.possibleNumber && !hit.possibleNumber->empty()) {
        token += ' ';
        token += *hit.possibleNumber;
    }
    return token;
}

void removeHit(HitList& list, const Hit* hit) {
    list.erase(std::remove(list.begin(), list.end(), hit), list.end());
}

} // namespace

// ---- matches to hits ----

bool Pipeline::passesShortFormRule(std::string_view normalized, std::int64_t start,
                                   std::int64_t end) {
    const std::int64_t length = end - start;
    // Longer forms may sit inside a word. For the short ones only letters count as neighbours, not
    // digits: "gt" passes in "gt2" and fails in "gtr".
    if (length >= 3 &&
        !(length == 3 && common::ascii_lower(sliceOf(normalized, start, end)) == "str"))
        return true;
    const auto size = static_cast<std::int64_t>(normalized.size());
    if (start > 0 && isAsciiLetter(normalized[static_cast<std::size_t>(start - 1)]))
        return false;
    if (end < size && isAsciiLetter(normalized[static_cast<std::size_t>(end)]))
        return false;
    return true;
}

std::vector<Pipeline::Candidate>
Pipeline::buildCandidates(const std::vector<PatternMatch>& matches) const {
    std::vector<PatternMatch> sorted = matches;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PatternMatch& a, const PatternMatch& b) {
                         if (a.patternIndex != b.patternIndex)
                             return a.patternIndex < b.patternIndex;
                         if (a.start != b.start)
                             return a.start < b.start;
                         return a.end < b.end;
                     });

    const auto& owners = kb_.patternOwners();
    const auto& categoryCounts = kb_.formCategoryCount();
    const auto& entries = kb_.entries();
    std::vector<Candidate> candidates;
    std::int32_t pattern = -1;
    std::int64_t lastEnd = -1;
    for (const PatternMatch& m : sorted) {
        if (m.patternIndex != pattern) {
            pattern = m.patternIndex;
            lastEnd = -1;
        }
        // An overlapping repeat of the same form is one occurrence.
        if (m.start < lastEnd)
            continue;
        // Only a kept occurrence moves the limit: form "aa" in "aaaa" matches at 0, 1 and 2, and
        // those at 0 and 2 remain.
        lastEnd = m.end;
        const auto p = static_cast<std::size_t>(m.patternIndex);
        for (const FormOwner& owner : owners[p])
            candidates.push_back(
                Candidate{owner.entryIndex, m.start, m.end, owner.isCanonical, categoryCounts[p]});
    }

    // This order decides how duplicates fall in `run`: candidates are taken kind by kind, by entry
    // id, then left to right, with the longer one first at the same start. Ties keep the pattern
    // order from the first sort.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&entries](const Candidate& a, const Candidate& b) {
                         const Entry& ea = entries[static_cast<std::size_t>(a.entryIndex)];
                         const Entry& eb = entries[static_cast<std::size_t>(b.entryIndex)];
                         if (ea.kind != eb.kind)
                             return ea.kind < eb.kind;
                         if (ea.id != eb.id)
                             return ea.id < eb.id;
                         if (a.start != b.start)
                             return a.start < b.start;
                         return a.end - a.start > b.end - b.start;
                     });
    return candidates;
}

// Compares texts, not positions. If the new text contains or equals a listed one, the old hit
// leaves the list; if a listed text contains the new one, `skip` tells the caller to drop the
// newcomer. So "bass drum" displaces "bass", while "bass" after "bass drum" is skipped. The first
// related hit ends the scan. `foundStr` must already be lower case, as only the stored text is
// lowered here.
void Pipeline::processDedup(std::string_view foundStr, HitList& list, bool& skip) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        const Hit& hit = **it;
        if (!hit.stringFound || hit.stringFound->empty())
            continue;
        const std::string existing = common::ascii_lower(*hit.stringFound);
        if (foundStr.find(existing) != std::string_view::npos) {
            list.erase(it);
            return;
        }
        if (existing.find(foundStr) != std::string::npos) {
            skip = true;
            return;
        }
    }
}

std::string Pipeline::collapseWhitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (char c : text) {
        if (c == ' ') {
            // A space is only noted here and written before the next other character, so leading
            // and trailing spaces vanish and inner runs shrink to one: "  Tom   1 " becomes "Tom
            // 1".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out.push_back(' ');
        pendingSpace = false;
        out.push_back(c);
    }
    return out;
}

std::optional<std::size_t> Pipeline::indexOfSubsequence(std::string_view needle,
                                                        std::string_view haystack) {
    if (needle.empty() || needle.size() > haystack.size())
        return std::nullopt;
    const auto at = haystack.find(needle);
    if (at == std::string_view::npos)
        return std::nullopt;
    return at;
}

namespace {

// The digits after the first occurrence of the collapsed matched text in the collapsed name.
std::optional<std::string> numberAfterFirst(std::string_view collapsedName,
                                            std::string_view foundText) {
    const std::string found = Pipeline::collapseWhitespace(foundText);
    if (found.empty())
        return std::nullopt;
    const auto at = Pipeline::indexOfSubsequence(found, collapsedName);
    if (!at)
        return std::nullopt;
    std::size_t q = *at + found.size();
    // Steps over one space when something follows it: after "Tom" in "Tom 12", `q` goes from 3 to
    // 4, the digits end at 6, and the result is "12".
    if (q + 1 < collapsedName.size() && collapsedName[q] == ' ')
        ++q;
    std::size_t end = q;
    while (end < collapsedName.size() && isAsciiDigit(collapsedName[end]))
        ++end;
    if (end == q)
        return std::nullopt;
    return std::string(collapsedName.substr(q, end - q));
}

} // namespace

std::optional<std::string> Pipeline::checkNumberPresence(std::string_view normalized,
                                                         std::string_view foundText) {
    return numberAfterFirst(collapseWhitespace(normalized), foundText);
}

// ---- hit checks ----

Hit* Pipeline::promote(const Hit& hit, HitList& list, std::deque<Hit>& pool) {
    // `hit` may itself live in `pool`: adding at the end of a deque leaves references to its
    // elements valid. The copy loses its option, so later checks do not see it as strong.
    Hit& copy = pool.emplace_back(hit);
    copy.option.reset();
    copy.matchedLength = copy.end - copy.start;
    list.push_back(&copy);
    return &copy;
}

// Settles main against particular hits in each category, then finds a use for the categorizable
// hits: they can become instruments only when no instrument is left, and otherwise count as
// general information. `categorizable` is empty afterwards.
void Pipeline::checkGeneralParticular(HitList& instruments, HitList& categorizable,
                                      HitList& generalInfo, std::deque<Hit>& pool) {
    struct Found {
        std::size_t index = 0;
        bool isMain = false;
    };
    std::map<std::string, Found, std::less<>> found;
    std::vector<bool> removed(instruments.size(), false);
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        Hit& hit = *instruments[i];
        if (!hit.category)
            continue;
        // The hit itself is changed, so a percussion hit counts with the drums here and in the
        // later steps, including the collected categories.
        if (*hit.category == "PERCUSSION")
            hit.category = "DRUMS";
        // Between one main hit and one other hit of the same category the main hit goes, whichever
        // comes first. Two main hits, or two others, do not remove each other. A hit with no
        // category takes no part and is kept.
        const bool isMain = hit.option == Option::main;
        const auto it = found.find(*hit.category);
        if (it == found.end()) {
            found.emplace(*hit.category, Found{i, isMain});
        } else if (isMain) {
            if (it->second.isMain)
                it->second = Found{i, true};
            else
                removed[i] = true;
        } else {
            if (it->second.isMain)
                removed[it->second.index] = true;
            it->second = Found{i, false};
        }
    }
    HitList kept;
    kept.reserve(instruments.size());
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        if (!removed[i])
            kept.push_back(instruments[i]);
    }
    instruments = std::move(kept);

    std::vector<const Hit*> promoted;
    if (instruments.empty() && !categorizable.empty()) {
        const auto weak = std::find_if(categorizable.begin(), categorizable.end(),
                                       [](const Hit* h) { return h->option == Option::weak; });
        std::vector<std::string_view> categories;
        for (const Hit* h : categorizable) {
            if (h->category &&
                std::find(categories.begin(), categories.end(), *h->category) == categories.end())
                categories.push_back(*h->category);
        }
        // A weak option matters only when the categories disagree: then the first weak hit alone
        // is promoted. With fewer than two categories, or no weak hit, every categorizable hit is
        // promoted.
        if (weak != categorizable.end() && categories.size() >= 2) {
            promote(**weak, instruments, pool);
            promoted.push_back(*weak);
        } else {
            for (const Hit* h : categorizable) {
                promote(*h, instruments, pool);
                promoted.push_back(h);
            }
        }
    }
    for (Hit* h : categorizable) {
        if (std::find(promoted.begin(), promoted.end(), h) == promoted.end())
            generalInfo.push_back(h);
    }
    categorizable.clear();
}

void Pipeline::checkIntersections(HitList& instruments, HitList& generalInfo) {
    struct Tagged {
        Hit* hit;
        bool isInstrument;
    };
    std::vector<Tagged> all;
    all.reserve(instruments.size() + generalInfo.size());
    for (Hit* h : instruments)
        all.push_back({h, true});
    for (Hit* h : generalInfo)
        all.push_back({h, false});
    std::stable_sort(all.begin(), all.end(),
                     [](const Tagged& a, const Tagged& b) { return a.hit->start < b.hit->start; });

    std::vector<Hit*> marked;
    auto mark = [&marked](Hit* h) {
        if (std::find(marked.begin(), marked.end(), h) == marked.end())
            marked.push_back(h);
    };
    // Only neighbours in start order are compared. Marked hits stay in the sequence until the loop
    // ends, so a hit that is to go is still compared with the next one.
    for (std::size_t k = 0; k + 1 < all.size(); ++k) {
        const Tagged& a = all[k];
        const Tagged& b = all[k + 1];
        if (b.hit->start >= a.hit->end)
            continue;
        // Across the lists the instrument wins whatever the lengths. Within one list the longer
        // keyword wins, measured in characters of the entry's text rather than of the match; on a
        // tie the later hit stays.
        if (a.isInstrument != b.isInstrument) {
            mark(a.isInstrument ? b.hit : a.hit);
        } else {
            const auto lengthA = unicode::characterCount(a.hit->keyword);
            const auto lengthB = unicode::characterCount(b.hit->keyword);
            mark(lengthB >= lengthA ? a.hit : b.hit);
        }
    }
    for (const Hit* h : marked) {
        removeHit(instruments, h);
        removeHit(generalInfo, h);
    }
}

// The first strong hit becomes the only instrument. The rest are moved rather than dropped, so
// their keywords and categories still reach the renaming.
void Pipeline::applyStrongOption(HitList& instruments, HitList& generalInfo) {
    const auto strong = std::find_if(instruments.begin(), instruments.end(),
                                     [](const Hit* h) { return h->option == Option::strong; });
    if (strong == instruments.end())
        return;
    Hit* kept = *strong;
    for (Hit* h : instruments) {
        if (h != kept)
            generalInfo.push_back(h);
    }
    instruments.assign(1, kept);
}

// Merges two or more instruments of one category into a synthetic hit: keywords "Kick" and "Snare"
// under DRUMS become keyword "Kick Snare" with instrument "DRUMS". Hits without a category do not
// prevent the merge, and their keywords are joined too. If none has a category, or two differ, the
// list is left alone.
void Pipeline::checkSameGroup(HitList& instruments, std::deque<Hit>& pool) {
    if (instruments.size() < 2)
        return;
    const std::string* category = nullptr;
    for (const Hit* h : instruments) {
        if (!h->category)
            continue;
        if (!category)
            category = &*h->category;
        else if (*category != *h->category)
            return;
    }
    if (!category)
        return;
    // The group is given no position, so its start of 0 puts it at the front of the renaming, and
    // no number, so those of its members are not written.
    Hit group;
    group.entryId = -1;
    group.category = *category;
    group.instrument = *category;
    for (const Hit* h : instruments) {
        if (!group.keyword.empty())
            group.keyword += ' ';
        group.keyword += h->keyword;
    }
    group.isCanonical = false;
    group.formCategoryCount = 1;
    group.matchedLength = 0;
    instruments.assign(1, &pool.emplace_back(std::move(group)));
}

// ---- renaming and cleaned name ----

Pipeline::Renaming Pipeline::makeRenaming(const HitList& instruments, const HitList& generalInfo,
                                          std::string_view cleaned,
                                          std::vector<std::string>& collected) {
    HitList all = instruments;
    all.insert(all.end(), generalInfo.begin(), generalInfo.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const Hit* a, const Hit* b) { return a->start < b->start; });

    std::string text;
    std::string token = all.empty() ? std::string() : tokenOf(*all.front());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Hit& hit = *all[i];
        // One entry per hit, repeats included, so the size test below is about hits and not
        // distinct categories. `collected` is expected to be empty on entry, or its earlier
        // content counts as well.
        if (hit.category)
            collected.push_back(*hit.category);
        std::string next = i + 1 < all.size() ? tokenOf(*all[i + 1]) : std::string();
        bool dropNumber = false;
        // Keeps a number from being written twice when it is also the next keyword. With both
        // words of "Tom 808" as keywords, the tokens are "Tom 808" and "808"; 8 meets 8, so only
        // "Tom" is written for the first and the result is "TOM 808".
        if (i + 1 < all.size() && !token.empty() && !next.empty()) {
            const std::string_view last = lastCharacter(token);
            dropNumber = last == firstCharacter(next) && isDigitCharacter(last);
        }
        text += dropNumber ? hit.keyword : token;
        text += ' ';
        token = std::move(next);
    }
    // A lone OTHERS category discards the text built above. Hits without a category do not affect
    // this test.
    if (collected.size() == 1 && collected.front() == "OTHERS")
        return {unicode::toUpper(cleaned), true};
    return {unicode::toUpper(trimBlank(text)), false};
}

std::optional<std::string> Pipeline::trailingNumber(std::int64_t after,
                                                    std::string_view normalized) {
    std::size_t p = after < 0 ? normalized.size() : static_cast<std::size_t>(after);
    if (p < normalized.size() && normalized[p] == ' ')
        ++p;
    std::size_t end = p;
    while (end < normalized.size() && isAsciiDigit(normalized[end]))
        ++end;
    if (end == p)
        return std::nullopt;
    return std::string(normalized.substr(p, end - p));
}

// Works from the raw matches, so no duplicate check applies and a keyword that occurs twice is
// written twice. Each piece is cut from the name itself and followed by its number, if it has one.
std::string Pipeline::makeCleanedName(const std::vector<PatternMatch>& matches,
                                      std::string_view normalized) {
    std::vector<PatternMatch> kept;
    kept.reserve(matches.size());
    for (const PatternMatch& m : matches) {
        if (passesShortFormRule(normalized, m.start, m.end))
            kept.push_back(m);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const PatternMatch& a, const PatternMatch& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.end - a.start > b.end - b.start;
    });
    std::string text;
    std::int64_t lastEnd = -1;
    for (const PatternMatch& m : kept) {
        // With the longer match first at equal starts, this keeps the leftmost longest match and
        // passes over what overlaps it: of 0 to 9, 0 to 4 and 5 to 9 only the first is written.
        if (m.start < lastEnd)
            continue;
        if (!text.empty())
            text += ' ';
        text += sliceOf(normalized, m.start, m.end);
        if (auto digits = trailingNumber(m.end, normalized)) {
            text += ' ';
            text += *digits;
        }
        lastEnd = m.end;
    }
    std::string cleanedName = unicode::toUpper(trimBlank(text));
    if (!cleanedName.empty())
        return cleanedName;
    // Without usable matches the words of the whole name are joined by single spaces; a name of
    // spaces only gives an empty text.
    std::string collapsed;
    std::size_t i = 0;
    while (i < normalized.size()) {
        const auto start = normalized.find_first_not_of(' ', i);
        if (start == std::string_view::npos)
            break;
        auto end = normalized.find(' ', start);
        if (end == std::string_view::npos)
            end = normalized.size();
        if (!collapsed.empty())
            collapsed += ' ';
        collapsed += normalized.substr(start, end - start);
        i = end;
    }
    return unicode::toUpper(collapsed);
}

// ---- the whole run ----

Pipeline::Output Pipeline::run(std::string_view cleaned, std::string_view normalized) const {
    Output out;
    out.normalized = std::string(normalized);
    out.cleaned = std::string(cleaned);

    // ASCII lowering keeps the length, so positions found in `lowered` also cut the right piece
    // out of `normalized`, whose capitals are kept for the stored text.
    const std::string lowered = common::ascii_lower(normalized);
    const std::vector<PatternMatch> matches = kb_.automaton().search(lowered);
    const std::vector<Candidate> candidates = buildCandidates(matches);

    const auto& entries = kb_.entries();
    // Collapsed once for the whole name, not once per hit.
    const std::string collapsedName = collapseWhitespace(normalized);
    HitList categorizable;
    for (const Candidate& c : candidates) {
        const Entry& e = entries[static_cast<std::size_t>(c.entryIndex)];
        if (!passesShortFormRule(normalized, c.start, c.end))
            continue;
        const std::string_view foundText = sliceOf(normalized, c.start, c.end);
        const std::string_view foundStr = sliceOf(lowered, c.start, c.end);
        bool skip = false;
        processDedup(foundStr, out.instruments, skip);
        processDedup(foundStr, categorizable, skip);
        processDedup(foundStr, out.generalInfo, skip);
        if (skip)
            continue;

        const bool general = e.kind == EntryKind::generalInfo;
        // A deque keeps its elements in place as it grows at the end, so this reference and the
        // pointers in the lists stay valid through later hits, promotions and the group.
        Hit& hit = out.hits.emplace_back();
        hit.entryId = e.id;
        hit.category = e.category;
        if (!general) {
            hit.instrument = e.instrument;
            hit.option = e.option;
        }
        hit.keyword = e.keep;
        hit.start = c.start;
        hit.end = c.end;
        hit.possibleNumber = numberAfterFirst(collapsedName, foundText);
        hit.stringFound = std::string(foundText);
        hit.isCanonical = c.isCanonical;
        hit.formCategoryCount = c.formCategoryCount;
        hit.matchedLength = c.end - c.start;
        switch (e.kind) {
        case EntryKind::instrument:
            out.instruments.push_back(&hit);
            break;
        case EntryKind::categorizable:
            categorizable.push_back(&hit);
            break;
        case EntryKind::generalInfo:
            out.generalInfo.push_back(&hit);
            break;
        }
    }

    // The order matters: promotion first fills an empty instrument list, overlaps are cleared
    // before a strong hit moves the others into the general list, and grouping comes last because
    // its synthetic hit has no range to compare.
    checkGeneralParticular(out.instruments, categorizable, out.generalInfo, out.hits);
    out.leftoverCategorizable = categorizable;
    checkIntersections(out.instruments, out.generalInfo);
    applyStrongOption(out.instruments, out.generalInfo);
    checkSameGroup(out.instruments, out.hits);

    auto renaming =
        makeRenaming(out.instruments, out.generalInfo, cleaned, out.collectedCategories);
    out.name = std::move(renaming.name);
    out.isOthersOnly = renaming.othersOnly;
    out.cleanedName = makeCleanedName(matches, normalized);
    return out;
}

} // namespace namewright
