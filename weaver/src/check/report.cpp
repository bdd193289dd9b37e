/*
 * Assembles the check report from items that other functions produce and derives one verdict from
 * them. build_check_report collects the critical items in a JSON array, hands that array to
 * overall_verdict, and adds the file facts and advisory items, which the verdict does not see.
 * check_item supplies the neutral item that a check then fills in. An item's status text is the
 * sole link between a check and the verdict: status_of reads it, and only "warn" and "fail" count
 * against the import.
 */
#include "check/report.hpp"

#include "check/advisory.hpp"
#include "check/media_handling.hpp"
#include "check/summary.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

namespace weaver::check {
namespace {

using nlohmann::json;

struct Advisory {
    std::string_view key;
    std::string_view label;
    // A plain function pointer, which lets the table below be constexpr.
    json (*check)(const aaf::AafParser&);
};

// The advisory items, in the order the report lists them; each check sets its own key and
// label, which are kept here beside it so that the list reads as the report does.
constexpr std::array<Advisory, 4> advisories = {{
    {"clip_gain", "Clip gain", clip_gain_advisory},
    {"level_automation", "Level automation", level_automation_advisory},
    {"rendered_effects", "Rendered effects", rendered_effects_advisory},
    {"handle_length", "Handle length", handle_length_advisory},
}};

// A status for counting: anything but a "warn" or "fail" text passes.
std::string_view status_of(const json& item) {
    // The returned view points into the item's own string, so the item must outlive it. A missing
    // or non-text status reads as "info" instead of throwing.
    const auto it = item.find("status");
    return it != item.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                               : std::string_view("info");
}

} // namespace

json check_item(std::string_view key, std::string_view label) {
    return json{{"key", key},
                {"label", label},
                {"value", "Not detected"},
                {"status", "info"},
                {"detail", nullptr}};
}

json rounded(double value, int decimals) {
    // Scales, rounds and scales back: 0.125 at 2 decimals becomes 12.5, then 13, then 0.13. A
    // value so large that the scaling overflows ends up as null.
    const double scale = std::pow(10.0, decimals);
    double r = std::round(value * scale) / scale; // std::round: halves away from zero
    if (r == 0)
        r = 0; // a level just below unity reads 0.0 dB, not -0.0
    return std::isfinite(r) ? json(r) : json(nullptr);
}

json overall_verdict(const json& summary, double analysed_seconds) {
    // Each item adds to at most one of the two counts.
    std::size_t warned = 0;
    std::size_t failed = 0;
    for (const json& item : summary) {
        const std::string_view status = status_of(item);
        warned += status == "warn";
        failed += status == "fail";
    }
    const std::size_t total = summary.size();
    // Passed is what remains after the other two counts, so "info" items are in it: 6 items with
    // one "warn" and one "fail" give 4 passed.
    json overall{{"analysed_seconds", rounded(analysed_seconds, 2)},
                 {"critical_total", total},
                 {"critical_passed", total - warned - failed},
                 {"critical_warned", warned},
                 {"critical_failed", failed}};
    // Failures are tested first, so one failed item outweighs any number of warnings.
    if (failed > 0) {
        overall["status"] = "fail";
        overall["label"] = "Issues found \u2014 do not import";
        overall["summary_text"] = fmt::format(
            "{} of {} critical checks failed. Resolve before importing.", failed, total);
    } else if (warned > 0) {
        // The verdict says "warning" where an item says "warn"; readers of the JSON must not mix
        // the two.
        overall["status"] = "warning";
        overall["label"] = fmt::format("Review before importing \u2014 {} warning(s)", warned);
        overall["summary_text"] = fmt::format(
            "{} of {} critical checks need review. Confirm with mixer before importing.", warned,
            total);
    } else {
        overall["status"] = "ready";
        overall["label"] = "Ready to import";
        overall["summary_text"] = fmt::format("All {} critical checks passed. Safe to import or "
                                              "share. Use Advisory to review optional flags.",
                                              total);
    }
    return overall;
}

json build_check_report(const aaf::AafParser& parser, double analysed_seconds) {
    json summary = json::array();
    summary.push_back(container_format(parser));
    summary.push_back(media_handling_check(parser));
    summary.push_back(sample_rate(parser));
    summary.push_back(bit_depth(parser));
    json rate = frame_rate(parser);
    // Copied out before the item is moved into the summary, because edit_rate_vs_picture puts this
    // text in its own value.
    const std::string rate_value = rate["value"].get<std::string>();
    summary.push_back(std::move(rate));
    // The size item exists only for OMF names, so critical_total is 6 for an AAF and 7 for an OMF.
    summary.push_back(edit_rate_vs_picture(parser, rate_value));
    if (is_omf_container(parser.path))
        summary.push_back(omf_file_size(parser));

    json file_info = json::array({session_name(parser), source_software(parser), created(parser),
                                  composition_length(parser), audio_tracks(parser),
                                  video_tracks(parser), media_files(parser), aaf_version(parser)});

    json advisory = json::array();
    for (const Advisory& a : advisories) {
        json item = a.check(parser);
        item["key"] = a.key;
        item["label"] = a.label;
        advisory.push_back(std::move(item));
    }

    // Must run before the summary is moved into the result below; afterwards there would be no
    // items left to count.
    json overall = overall_verdict(summary, analysed_seconds);
    return json{{"overall", std::move(overall)},
                {"summary", std::move(summary)},
                {"file_info", std::move(file_info)},
                {"advisory", std::move(advisory)}};
}

} // namespace weaver::check
