/*
 * Turns the service's JSON check report into typed lines, and those into a verdict and a short
 * session status. mergeCheckTimecodes edits the raw JSON, so it has to run before
 * AafCheckResult::fromJson, which copies the values out. computeAafCheckVerdict then sorts the
 * lines into failures and reviews, and computeSessionStatus reduces that verdict to a level and a
 * few words. Absent or null parts of the report are accepted throughout, while the parts checked
 * for their kind give an Error naming the place.
 */
#include "core/model/aaf_check_result.h"

#include "core/operations/multi_aaf/tc_shift.h"
#include "core/time/sample_conversion_operations.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mirelo {
namespace {

// The same dash as the default of CheckEntry::value, so a null value and an absent one look alike.
const QString dash = QStringLiteral("\u2014");

// Drop-frame words that the video rate's label and the edit-rate line carry; the rate alone
// is what the editor compares.
const QRegularExpression& dropFrameWords() {
    // The order of the alternatives matters: with the bare "drop" first, "drop-frame" would match
    // only up to the hyphen and leave "-frame" behind. The leading blanks go with the words, so
    // "29.97 drop-frame" becomes "29.97".
    static const QRegularExpression re(
        QStringLiteral(R"(\s*(non[-\s]?drop|drop[-\s]?frame|drop)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Only the non-drop words: a drop-frame rate says how its labels count, which the start, length
// and end beside it depend on.
const QRegularExpression& nonDropWords() {
    // "23.976 fps non-drop frame" becomes "23.976 fps", while "29.97 fps drop-frame" has no "non"
    // and stays whole.
    static const QRegularExpression re(QStringLiteral(R"(\s*non[-\s]?drop([-\s]?frame)?\b)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Names a field by its place in the report for error texts, such as "summary[2].label".
QString where(const char* list, std::size_t index, const char* field) {
    return QStringLiteral("%1[%2].%3")
        .arg(QLatin1String(list))
        .arg(index)
        .arg(QLatin1String(field));
}

Error wrongKind(const QString& what) {
    return Error{QStringLiteral("the check report's %1 has the wrong type").arg(what)};
}

// A text field that may be absent or null; any other kind is an error.
Result<std::optional<QString>> optionalText(const Json& item, const char* field,
                                            const QString& whereText) {
    const auto it = item.find(field);
    // Absent and null both succeed with an empty optional, so callers have to tell three outcomes
    // apart: an error, no text, and a text.
    if (it == item.end() || it->is_null())
        return std::optional<QString>{};
    if (!it->is_string())
        return wrongKind(whereText);
    return std::optional<QString>{fromJsonText(it->get_ref<const std::string&>())};
}

// Text is taken as it is because dump() would put it in quotes; other kinds use their JSON form,
// so 48000 gives "48000" and true gives "true".
QString valueText(const Json& value) {
    if (value.is_null())
        return dash;
    if (value.is_string())
        return fromJsonText(value.get_ref<const std::string&>());
    return fromJsonText(value.dump());
}

// The detail's missing files and count, where it has them; any other shape names none.
void readMissingFiles(const Json& item, CheckEntry& entry) {
    const auto detail = item.find("detail");
    if (detail == item.end() || !detail->is_object())
        return;
    if (const auto files = detail->find("missing_files");
        files != detail->end() && files->is_array())
        for (const Json& file : *files)
            if (file.is_string())
                entry.missingFiles.append(fromJsonText(file.get_ref<const std::string&>()));
    // Negative and non-integer counts are ignored. Larger ones are capped at 1 << 30, which keeps
    // the cast within range even where qsizetype has 32 bits.
    const auto count = detail->find("missing");
    if (count != detail->end() && count->is_number_integer() && count->get<std::int64_t>() >= 0)
        entry.missingCount =
            static_cast<qsizetype>(std::min<std::int64_t>(count->get<std::int64_t>(), 1 << 30));
    // Has to come after the names are read: the total may exceed the listed names but not fall
    // below them. Five names with a count of 12 give 12; three names without a count give 3.
    entry.missingCount = std::max(entry.missingCount, entry.missingFiles.size());
}

// Reads one list into entries, in the report's order. An absent or null list is empty, but one
// malformed text field fails the whole list instead of dropping its line.
Result<QList<CheckEntry>> readList(const Json& report, const char* list) {
    QList<CheckEntry> entries;
    const auto it = report.find(list);
    if (it == report.end() || it->is_null())
        return entries;
    if (!it->is_array())
        return wrongKind(QLatin1String(list));
    for (std::size_t i = 0; i < it->size(); ++i) {
        const Json& item = (*it)[i];
        // Skipped items still advance i, so the position in an error text is the one in the
        // report, not the one in the entries.
        if (!item.is_object())
            continue;
        CheckEntry entry;
        // The key and label are required to be text but not to be there: an absent or null one
        // becomes an empty string.
        for (const auto& [field, target] :
             {std::pair{"key", &entry.key}, std::pair{"label", &entry.label}}) {
            auto text = optionalText(item, field, where(list, i, field));
            if (!text)
                return Error{text.error()};
            *target = text->value_or(QString());
        }
        const auto value = item.find("value");
        // Without a value the entry keeps the dash it was created with.
        if (value != item.end())
            entry.value = valueText(*value);
        auto status = optionalText(item, "status", where(list, i, "status"));
        if (!status)
            return Error{status.error()};
        // An absent status becomes info, which the verdict does not count.
        entry.status = checkStatusFromString(*status);
        auto explanation = optionalText(item, "explanation", where(list, i, "explanation"));
        if (!explanation)
            return Error{explanation.error()};
        entry.explanation = *explanation;
        auto action = optionalText(item, "action", where(list, i, "action"));
        if (!action)
            return Error{action.error()};
        entry.action = *action;
        readMissingFiles(item, entry);
        entries.append(std::move(entry));
    }
    return entries;
}

// The report's own verdict is not used, but a report whose verdict has the wrong shape is not
// one the application understands.
Result<void> checkOverall(const Json& report) {
    // Looks only at the kinds of the fields and keeps nothing. A missing verdict passes, as do
    // missing or null fields within it.
    const auto it = report.find("overall");
    if (it == report.end() || it->is_null())
        return {};
    if (!it->is_object())
        return wrongKind(QStringLiteral("overall"));
    for (const char* field : {"status", "label", "summary_text"}) {
        const auto f = it->find(field);
        if (f != it->end() && !f->is_null() && !f->is_string())
            return wrongKind(QStringLiteral("overall.") + QLatin1String(field));
    }
    for (const char* field :
         {"critical_total", "critical_passed", "critical_warned", "critical_failed"}) {
        const auto f = it->find(field);
        if (f != it->end() && !f->is_null() && !f->is_number())
            return wrongKind(QStringLiteral("overall.") + QLatin1String(field));
    }
    return {};
}

// The list named `list` when the report has one; a list of another kind is an error.
Result<Json*> listOf(Json& report, const char* list) {
    // A null pointer in a successful result means that the report has no such list. Callers must
    // check for the error first and then for null.
    const auto it = report.find(list);
    if (it == report.end() || it->is_null())
        return static_cast<Json*>(nullptr);
    if (!it->is_array())
        return wrongKind(QLatin1String(list));
    return &*it;
}

// The first object of the list whose key is `key`.
Json* findItem(Json* list, const char* key) {
    // Accepting null lets mergeCheckTimecodes pass a list the report may not have. The pointer
    // returned leads into the list itself, so writes through it change the report, and it must not
    // be used after items are inserted.
    if (!list)
        return nullptr;
    for (Json& item : *list) {
        if (!item.is_object())
            continue;
        const auto k = item.find("key");
        if (k != item.end() && k->is_string() && k->get_ref<const std::string&>() == key)
            return &item;
    }
    return nullptr;
}

const Json* member(const Json* object, const char* name) {
    // Null and non-object parents give null, so calls can be nested to walk a path without
    // checking each step. A member that holds JSON null is still returned, as a pointer to that
    // null.
    if (!object || !object->is_object())
        return nullptr;
    const auto it = object->find(name);
    return it == object->end() ? nullptr : &*it;
}

std::optional<QString> textMember(const Json* object, const char* name) {
    const Json* value = member(object, name);
    if (!value || !value->is_string())
        return std::nullopt;
    return fromJsonText(value->get_ref<const std::string&>());
}

// 25 -> "25", 23.976 -> "23.976", 29.97 -> "29.97".
QString rateNumber(double fps) {
    // Three decimals are always written, so the trailing zeros removed are decimals: 30 becomes
    // "30.000" and then "30", not "3". 29.97 goes through "29.970".
    QString text = QString::number(fps, 'f', 3);
    static const QRegularExpression trailing(QStringLiteral(R"(\.?0+$)"));
    return text.replace(trailing, QString());
}

QString withoutDropFrameWords(QString text) {
    return text.remove(dropFrameWords());
}

// The nominal rate (30 or 60) of drop-frame timecode, from the info description's timecode
// rate; none for any other timecode.
std::optional<std::int64_t> dropFrameNominalRate(const Json* timecodeRate) {
    const Json* drop = member(timecodeRate, "drop_frame");
    const Json* fps = member(timecodeRate, "fps");
    // Only the JSON value true counts as drop-frame; a text "true" or a missing rate gives none,
    // and the length is then left as it was.
    if (!drop || *drop != true || !fps || !fps->is_number())
        return std::nullopt;
    const std::int64_t nominal = nominalFrameRate(fps->get<double>());
    if (nominal != 30 && nominal != 60)
        return std::nullopt;
    return nominal;
}

// A length that counts frames, "HH:MM:SS:FF" at the nominal rate, as the drop-frame label of
// that many frames; none when it is not such a text.
std::optional<QString> dropFrameLength(const QString& length, std::int64_t nominal) {
    const std::optional<Timecode> count = Timecode::tryParse(length);
    // A frame field at or above the nominal rate cannot belong to this count: at 30, the last
    // field may be 29 at most.
    if (!count || count->frames >= nominal)
        return std::nullopt;
    // Every second counts as the full nominal number of frames here, as the input is a plain
    // count: "01:00:00:00" at 30 is 3600 * 30 = 108000 frames. Drop-frame labels skip some frame
    // numbers, so the conversion has to start from this total and not from the text.
    const std::int64_t frames =
        ((count->hours * 60 + count->minutes) * 60 + count->seconds) * nominal + count->frames;
    return dfLabelFromFrameIndex(frames, nominal).format();
}

// The session's bit depth as a number: a text is reduced to its digits.
std::optional<long long> bitDepthNumber(const Json& depth) {
    if (depth.is_number_integer())
        return depth.get<long long>();
    // Integers have been handled above, so this takes the fractional kind: 24.0 gives 24.
    if (depth.is_number())
        return static_cast<long long>(std::trunc(depth.get<double>()));
    if (depth.is_string()) {
        QString digits;
        for (const QChar c : fromJsonText(depth.get_ref<const std::string&>()))
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits.append(c);
        // toLongLong also reports failure for a text without digits or a number too large, and
        // both end as no depth.
        bool ok = false;
        const long long n = digits.toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

} // namespace

// The comparison is exact, so "PASS" or a new word from the service reads as info and neither
// fails the check nor asks for a review.
CheckStatus checkStatusFromString(const std::optional<QString>& status) {
    if (!status)
        return CheckStatus::info;
    if (*status == QLatin1String("pass"))
        return CheckStatus::pass;
    if (*status == QLatin1String("fail"))
        return CheckStatus::fail;
    if (*status == QLatin1String("warn") || *status == QLatin1String("warning") ||
        *status == QLatin1String("review"))
        return CheckStatus::warn;
    return CheckStatus::info;
}

Result<AafCheckResult> AafCheckResult::fromJson(const Json& report) {
    if (!report.is_object())
        return Error{QStringLiteral("the check report is not a JSON object")};
    // The verdict's shape is checked before the lists, so its error is the one reported when both
    // are malformed.
    if (auto overall = checkOverall(report); !overall)
        return Error{overall.error()};
    AafCheckResult result;
    // Pairs each list name with the field it fills. The first error discards what was read so far,
    // so callers get a whole result or none.
    for (const auto& [list, target] :
         {std::pair{"summary", &result.summary}, std::pair{"file_info", &result.fileInfo},
          std::pair{"advisory", &result.advisory}}) {
        auto entries = readList(report, list);
        if (!entries)
            return Error{entries.error()};
        *target = std::move(*entries);
    }
    return result;
}

// Works in five steps, each skipped when the info lacks its value or the report lacks its list or
// item. Call it once per report: a second call would add the start and end rows again. The
// advisory of the last step needs a start of exactly 00:00:00:00 and a list to go into, and its
// warn status makes the later verdict ask for a review.
Result<void> mergeCheckTimecodes(Json& report, const Json& info) {
    if (!report.is_object())
        return Error{QStringLiteral("the check report is not a JSON object")};
    // All three lists are checked before the first change, so an error leaves the report
    // untouched. The pointers lead into the report; the steps may add items to a list but must not
    // replace or remove the list itself.
    auto summary = listOf(report, "summary");
    auto fileInfo = listOf(report, "file_info");
    auto advisory = listOf(report, "advisory");
    for (const auto* list : {&summary, &fileInfo, &advisory})
        if (!*list)
            return Error{list->error()};

    const Json* tier1 = member(member(&info, "aaf_metadata"), "tier_1");
    if (tier1 && !tier1->is_object())
        tier1 = nullptr;
    const std::optional<QString> aafStart = textMember(tier1, "aaf_start");
    const std::optional<QString> aafEnd = textMember(tier1, "aaf_end");
    const Json* videoRate = member(tier1, "video_rate");
    const Json* bitDepth = member(member(&info, "session_info"), "bit_depth");
    // A null depth is treated as absent, since valueText would otherwise turn it into a dash
    // followed by "-bit".
    if (bitDepth && bitDepth->is_null())
        bitDepth = nullptr;

    // 1. The picture's rate, as the editor reads it, replaces the service's frame-rate value.
    if (videoRate && videoRate->is_object()) {
        // A numeric fps wins over the label: 29.97 with drop_frame true gives "29.97 fps
        // drop-frame". The label is used only without one, less its non-drop words.
        QString text;
        const Json* fps = member(videoRate, "fps");
        const Json* drop = member(videoRate, "drop_frame");
        if (fps && fps->is_number())
            text = rateNumber(fps->get<double>()) + QStringLiteral(" fps") +
                   (drop && *drop == true ? QStringLiteral(" drop-frame") : QString());
        else if (auto label = textMember(videoRate, "label"))
            text = QString(*label).remove(nonDropWords()).trimmed();
        // With neither a rate nor a usable label the service's value and label both stay.
        if (!text.isEmpty()) {
            if (Json* item = findItem(*summary, "frame_rate")) {
                (*item)["value"] = toJsonText(text);
                (*item)["label"] = "Video rate";
            }
        }
    }

    // 2. The edit rate without its drop-frame words.
    if (Json* item = findItem(*summary, "edit_rate_vs_picture")) {
        const auto value = item->find("value");
        if (value != item->end() && value->is_string()) {
            static const QRegularExpression blanksBeforeBracket(QStringLiteral(R"(\s+\))"));
            QString text =
                withoutDropFrameWords(fromJsonText(value->get_ref<const std::string&>()));
            // Removing the words can leave the blank that followed them: "(25 non-drop )" becomes
            // "(25 )" and here "(25)".
            text.replace(blanksBeforeBracket, QStringLiteral(")"));
            *value = toJsonText(text.trimmed());
        }
    }

    // 3. The session's bit depth and what it means for the mix.
    if (bitDepth && *summary) {
        if (Json* item = findItem(*summary, "bit_depth")) {
            (*item)["value"] = toJsonText(valueText(*bitDepth) + QStringLiteral("-bit"));
            // The shown value is replaced even when no number can be read from it. The status
            // changes for 24, 16 and 32 alone; with another depth the service's status stands.
            if (const auto depth = bitDepthNumber(*bitDepth)) {
                if (*depth == 24)
                    (*item)["status"] = "pass";
                else if (*depth == 16 || *depth == 32)
                    (*item)["status"] = "warn";
            }
        }
    }

    // 4. Start and end timecode, right after the composition length; with drop-frame
    // timecode the start and end are drop-frame labels, and so becomes the length.
    if (const auto nominal = dropFrameNominalRate(member(tier1, "timecode_rate"))) {
        // A length that dropFrameLength cannot read keeps its text.
        if (Json* item = findItem(*fileInfo, "composition_length")) {
            const auto value = item->find("value");
            if (value != item->end() && value->is_string())
                if (const auto label = dropFrameLength(
                        fromJsonText(value->get_ref<const std::string&>()), *nominal))
                    *value = toJsonText(*label);
        }
    }
    if (*fileInfo) {
        Json& list = **fileInfo;
        // Without a composition length the rows go at the end of the list. With it at index 2, at
        // becomes 3 and the rows follow it directly.
        std::size_t at = list.size();
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Json& item = list[i];
            const auto k = item.is_object() ? item.find("key") : item.end();
            if (item.is_object() && k != item.end() && k->is_string() &&
                k->get_ref<const std::string&>() == "composition_length") {
                at = i + 1;
                break;
            }
        }
        // Both rows are gathered first and inserted together, so the start stays ahead of the end
        // whichever of them exists. With neither, the insert adds nothing.
        Json rows = Json::array();
        if (aafStart)
            rows.push_back({{"key", "aaf_start"},
                            {"label", "Start TC"},
                            {"value", toJsonText(*aafStart)},
                            {"status", "info"}});
        if (aafEnd)
            rows.push_back({{"key", "aaf_end"},
                            {"label", "End TC"},
                            {"value", toJsonText(*aafEnd)},
                            {"status", "info"}});
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), rows.begin(), rows.end());
    }

    // 5. A start at zero often means the picture reference was lost on export.
    if (aafStart == QLatin1String("00:00:00:00") && *advisory) {
        (*advisory)->push_back(
            {{"key", "start_tc_zero"},
             {"label", "Start timecode at zero"},
             {"value", "00:00:00:00"},
             {"status", "warn"},
             {"explanation", "AAF starts at 00:00:00:00. Professional sessions usually start at "
                             "01:00:00:00. Verify that the picture reference was honoured when "
                             "this AAF was exported."}});
    }
    return {};
}

QString pluralise(qsizetype count, const QString& one, const QString& many) {
    // Zero takes the plural form: 1 gives "1 item", 0 gives "0 items".
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

// Copies the failing and warning lines into the verdict, summary before advisory and each in
// report order. An advisory line weighs as much as a critical one here, and the file information
// is not looked at.
AafCheckVerdict computeAafCheckVerdict(const AafCheckResult& result) {
    AafCheckVerdict verdict;
    for (const QList<CheckEntry>* list : {&result.summary, &result.advisory}) {
        for (const CheckEntry& entry : *list) {
            if (entry.status == CheckStatus::fail)
                verdict.fails.append(entry);
            else if (entry.status == CheckStatus::warn)
                verdict.reviews.append(entry);
        }
    }
    // One failure decides the light whatever the number of reviews; reviews alone give warn. With
    // no lines at all the light is pass.
    if (verdict.fails.isEmpty() && verdict.reviews.isEmpty()) {
        verdict.light = AafCheckLight::pass;
        verdict.message = QStringLiteral("All %1 critical checks passed. Safe to import or share.")
                              .arg(result.summary.size());
    } else if (verdict.fails.isEmpty()) {
        verdict.light = AafCheckLight::warn;
        verdict.message = QStringLiteral("Importable, but ") +
                          pluralise(verdict.reviews.size(), QStringLiteral("item needs"),
                                    QStringLiteral("items need")) +
                          QStringLiteral(" review.");
    } else {
        verdict.light = AafCheckLight::fail;
        verdict.message = pluralise(verdict.fails.size(), QStringLiteral("critical issue found"),
                                    QStringLiteral("critical issues found")) +
                          QStringLiteral(" \u2014 may block clean import.");
        // Reviews are only mentioned after the failures, as in "2 critical issues found", the
        // import warning, then "Plus 1 item needing review."
        if (!verdict.reviews.isEmpty())
            verdict.message +=
                QStringLiteral(" Plus ") +
                pluralise(verdict.reviews.size(), QStringLiteral("item"), QStringLiteral("items")) +
                QStringLiteral(" needing review.");
    }
    return verdict;
}

SessionStatus computeSessionStatus(const std::optional<Json>& info,
                                   const std::optional<AafCheckResult>& check,
                                   const std::optional<QString>& error, AafCheckProgress progress) {
    // The order of these tests is the precedence: an error hides everything else, and without the
    // info the session still counts as loading even if a check result is there.
    if (error)
        return {SessionStatusLevel::error, QStringLiteral("Cannot import")};
    if (!info)
        return {SessionStatusLevel::loading, QStringLiteral("Reading session")};
    if (!check) {
        // A check that failed says nothing about the AAF; showing it as clean would hide that
        // nobody looked.
        if (progress == AafCheckProgress::failed)
            return {SessionStatusLevel::warning, QStringLiteral("Check unavailable")};
        // A pending check does not hold back the import, so this status can still turn to a
        // warning or an error once the result arrives.
        return {SessionStatusLevel::ok, QStringLiteral("Ready to import")};
    }
    // Only the light is used; the verdict's message and lines are left to other callers.
    switch (computeAafCheckVerdict(*check).light) {
    case AafCheckLight::fail:
        return {SessionStatusLevel::error, QStringLiteral("Critical issues")};
    case AafCheckLight::warn:
        return {SessionStatusLevel::warning, QStringLiteral("Needs review")};
    case AafCheckLight::pass:
        break;
    }
    return {SessionStatusLevel::ok, QStringLiteral("Ready to import")};
}

} // namespace mirelo
