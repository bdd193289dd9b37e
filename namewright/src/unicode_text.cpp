/*
 * Splits, counts, re-cases and decomposes UTF-8 text. Splitting, counting and case mapping test
 * for ASCII first and then work on bytes alone. Other text goes through ICU: as a UTF-16 copy for
 * case mapping and decomposition, or in place as a UText when it is split. The counting shortcut
 * has to agree with the splitter, so both take CR LF as one character. The one piece of shared
 * state is the break-iterator prototype, and each split works on its own clone.
 */
#include "unicode_text.hpp"

#include "common/text.hpp"
#include "common/utf8.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <cstdint>
#include <memory>

namespace namewright::unicode {

namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Creating a character break iterator loads rules; cloning a prototype is much cheaper. The
// prototype is never used itself, so sharing it read-only between threads is safe.
std::unique_ptr<icu::BreakIterator> characterIterator() {
    // Built once, on the first call. If that fails the pointer stays null for the rest of the
    // process, and callers use their fallback.
    static const std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            it.reset();
        return it;
    }();
    if (!prototype)
        return nullptr;
    return std::unique_ptr<icu::BreakIterator>(prototype->clone());
}

} // namespace

bool isAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty())
        return out;
    // ASCII text breaks between every byte except inside CR LF.
    if (isAscii(text)) {
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            // "a\r\nb" gives "a", "\r\n" and "b". The bound on i + 1 lets a CR at the very end
            // stand alone.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                out.push_back(text.substr(i, 2));
                ++i;
            } else {
                out.push_back(text.substr(i, 1));
            }
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    // A UText over UTF-8 counts in bytes, so the boundaries found below can be used directly as
    // offsets into the text.
    UText* ut =
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    auto it = characterIterator();
    if (U_SUCCESS(status) && it) {
        it->setText(ut, status);
    }
    if (U_FAILURE(status) || !it) {
        // Without break rules, fall back to one character per code point start.
        utext_close(ut);
        std::size_t start = 0;
        for (std::size_t i = 1; i <= text.size(); ++i) {
            // Continuation bytes have the form 10xxxxxx and never start a slice: C3 A9 61 is cut
            // at 2 and 3. The end is tested first, so text[i] is not read past it.
            if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                out.push_back(text.substr(start, i - start));
                start = i;
            }
        }
        return out;
    }
    std::int32_t start = it->first();
    for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
        out.push_back(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        start = end;
    }
    // The iterator reads through the UText, so it goes first.
    it.reset();
    utext_close(ut);
    return out;
}

std::size_t characterCount(std::string_view text) {
    if (isAscii(text)) {
        std::size_t n = text.size();
        // Each CR LF pair was counted as two bytes: "a\r\nb" has 4 bytes and 3 characters.
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == '\r' && text[i + 1] == '\n')
                --n;
        }
        return n;
    }
    return characters(text).size();
}

int asciiCode(std::string_view character) {
    if (character.size() == 1) {
        auto c = static_cast<unsigned char>(character[0]);
        return c < 0x80 ? c : -1;
    }
    if (character == "\r\n")
        return 10;
    return -1;
}

std::string toUpper(std::string_view text) {
    if (isAscii(text))
        return common::ascii_upper(text);
    return toUtf8(fromUtf8(text).toUpper(icu::Locale::getRoot()));
}

std::string toLower(std::string_view text) {
    if (isAscii(text))
        return common::ascii_lower(text);
    return toUtf8(fromUtf8(text).toLower(icu::Locale::getRoot()));
}

std::string nfkd(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status))
        return sanitize(text);
    icu::UnicodeString out = nfkd->normalize(fromUtf8(text), status);
    if (U_FAILURE(status))
        return sanitize(text);
    return toUtf8(out);
}

std::string sanitize(std::string_view text) {
    return common::utf8_lossy(text);
}

} // namespace namewright::unicode
