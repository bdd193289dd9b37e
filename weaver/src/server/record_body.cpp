/*
 * Reads a JSON object or array into a Record in one streaming pass, without building a JSON tree.
 * read_record runs nlohmann's SAX parser over the body through counting iterators, and its events
 * land in RecordReader, where scalar and open ask target which field a value belongs to and check
 * it against that field's type. Iterators and reader share one byte count, which places the faults
 * found in events. The first fault is kept and stops the parse. Closing the root checks that
 * nothing required is absent, and only a run without a fault hands out the record.
 */
#include "server/record_body.hpp"

#include "server/json_reading.hpp"

#include <nlohmann/json.hpp>

namespace weaver::server {
namespace {

using json = nlohmann::json;

// The result is put after "expected " in fault texts, so these strings are wording that callers
// see, not C++ type names.
std::string expected_of(FieldType type) {
    switch (type) {
    case FieldType::string:
        return "a string";
    case FieldType::unsigned_integer:
        return "usize";
    case FieldType::boolean:
        return "a boolean";
    case FieldType::number:
        return "f64";
    }
    return "a value";
}

// An event returns true to let the parser go on and false to stop it. Values at depth_ 1 belong to
// the record; deeper ones are only walked through, so an unknown key may hold any well-formed
// value within the depth limit.
class RecordReader final : public nlohmann::json_sax<json> {
public:
    // The text, type name and fields are kept as views and must outlive the reader. The record's
    // values and seen_ get one slot per field, so a field's index fits both.
    RecordReader(std::string_view text, std::string_view type_name,
                 std::span<const RecordField> fields)
        : text_(text), type_name_(type_name),
          fields_(fields), record_{std::vector<std::optional<FieldValue>>(fields.size())},
          seen_(fields.size(), false) {}

    // The iterators write through this pointer during the parse, so the reader must not move until
    // the parse ends.
    std::size_t* taken() { return &taken_; }
    const std::optional<std::pair<std::string, std::size_t>>& fault() const { return fault_; }
    bool finished() const { return finished_; }
    Record take() { return std::move(record_); }

    bool null() override { return scalar("null", std::monostate{}); }
    bool boolean(bool v) override { return scalar(v ? "boolean `true`" : "boolean `false`", v); }
    // The parser reports integers written with a minus sign here and the others through
    // number_unsigned; scalar relies on that split when it words faults for unsigned fields.
    bool number_integer(number_integer_t v) override {
        return scalar("integer `" + std::to_string(v) + "`", static_cast<std::int64_t>(v),
                      number_end());
    }
    bool number_unsigned(number_unsigned_t v) override {
        return scalar("integer `" + std::to_string(v) + "`", static_cast<std::uint64_t>(v),
                      number_end());
    }
    bool number_float(number_float_t v, const string_t& raw) override {
        return scalar("floating point `" + raw + "`", static_cast<double>(v), number_end());
    }
    bool binary(binary_t&) override { return scalar("bytes", std::monostate{}); }
    bool string(string_t& s) override { return scalar("string \"" + s + "\"", s); }

    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool key(string_t& k) override {
        if (depth_ != 1)
            return true;
        // An unknown key leaves no current field, so its value is skipped; unknown keys may also
        // repeat.
        current_ = std::nullopt;
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (fields_[i].name == k) {
                // seen_ is set when a value is read, null included, so {"a":null,"a":1} fails at
                // the second key if "a" is an optional field.
                if (seen_[i])
                    return fail("duplicate field `" + k + "`");
                current_ = i;
            }
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t pos, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        // The parser's count can run past the last byte when the text ends early, hence the clamp
        // to the body's size.
        return fail_at(syntax_fault(ex.what(), pos, text_), std::min(pos, text_.size()));
    }

private:
    using Scalar =
        std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string>;

    std::size_t here() const { return taken_; }

    bool fail_at(std::string text, std::size_t pos) {
        if (!fault_)
            fault_ = std::make_pair(std::move(text), pos);
        return false;
    }
    bool fail(std::string text) { return fail_at(std::move(text), here()); }

    // The field that the value now read belongs to, if any.
    std::optional<std::size_t> target() {
        if (depth_ != 1)
            return std::nullopt;
        if (is_list_) {
            // Nulls count as elements too; close compares this total with the number of fields.
            const std::size_t i = elements_++;
            if (i >= fields_.size()) {
                too_long_ = true;
                return std::nullopt;
            }
            return i;
        }
        // Taking the field also clears it, so one key serves one value.
        return std::exchange(current_, std::nullopt);
    }

    // A number ends where its last byte is; the parser has looked one byte past it unless it
    // ended the text.
    std::size_t number_end() const {
        std::size_t end = here();
        // For [12,3] the parser has taken four bytes when it reports 12; the last is the comma, so
        // the end moves back to 3.
        if (end > 0 && !is_number_byte(text_[end - 1]))
            --end;
        return end;
    }

    bool scalar(const std::string& description, Scalar value,
                std::optional<std::size_t> end = std::nullopt) {
        const auto fail = [&](std::string text) {
            return fail_at(std::move(text), end.value_or(here()));
        };
        if (depth_ == 0)
            return fail("invalid type: " + description + ", expected " + std::string(type_name_));
        const auto field = target();
        // target returns no field both for a surplus list element and for an unknown key's value;
        // too_long_ tells the fault from the value to skip.
        if (too_long_)
            return fail("trailing characters");
        if (!field)
            return true;
        seen_[*field] = true;
        const RecordField& rule = fields_[*field];
        // Null in an optional field leaves its slot empty but still counts as seen.
        if (std::holds_alternative<std::monostate>(value)) {
            if (rule.required)
                return fail("invalid type: null, expected " + expected_of(rule.type));
            return true;
        }
        auto wrong = [&] {
            return fail("invalid type: " + description + ", expected " + expected_of(rule.type));
        };
        auto& slot = record_.values[*field];
        switch (rule.type) {
        case FieldType::string:
            if (auto* s = std::get_if<std::string>(&value))
                slot = std::move(*s);
            else
                return wrong();
            break;
        case FieldType::boolean:
            if (auto* b = std::get_if<bool>(&value))
                slot = *b;
            else
                return wrong();
            break;
        case FieldType::unsigned_integer:
            // A signed integer has the right kind but the wrong range: -1 gives "invalid value:
            // integer `-1`, expected usize", while 1.5 gives "invalid type: floating point `1.5`,
            // expected usize".
            if (auto* u = std::get_if<std::uint64_t>(&value))
                slot = *u;
            else if (std::holds_alternative<std::int64_t>(value))
                return fail("invalid value: " + description + ", expected " +
                            expected_of(rule.type));
            else
                return wrong();
            break;
        case FieldType::number:
            // Whole numbers are accepted as well, so 3 is stored as 3.0; integers beyond 2^53 may
            // be rounded.
            if (auto* d = std::get_if<double>(&value))
                slot = *d;
            else if (auto* i = std::get_if<std::int64_t>(&value))
                slot = static_cast<double>(*i);
            else if (auto* u2 = std::get_if<std::uint64_t>(&value))
                slot = static_cast<double>(*u2);
            else
                return wrong();
            break;
        }
        return true;
    }

    bool open(bool list) {
        if (depth_ == 0) {
            is_list_ = list;
            ++depth_;
            return true;
        }
        if (depth_ == 1) {
            const auto field = target();
            if (too_long_)
                return fail_at("trailing characters", here());
            // No field type holds an array or object, so one given for a known field is a fault at
            // its opening bracket.
            if (field)
                return fail_at("invalid type: " + std::string(list ? "sequence" : "map") +
                                   ", expected " + expected_of(fields_[*field].type),
                               here());
        }
        // The root counts as the first level: 128 nested levels pass and the 129th fails.
        if (++depth_ > max_body_depth)
            return fail("recursion limit exceeded");
        return true;
    }

    bool close() {
        if (--depth_ > 0)
            return true;
        // Set before the checks below, so finished_ alone does not mean success; read_record looks
        // at the fault first.
        finished_ = true;
        if (is_list_) {
            // The list form needs a value at each position, optional fields included, where null
            // can stand in. With three fields, ["a"] gives "invalid length 1" and "with 3
            // elements".
            if (elements_ < fields_.size())
                return fail("invalid length " + std::to_string(elements_) + ", expected " +
                            std::string(type_name_) + " with " + std::to_string(fields_.size()) +
                            (fields_.size() == 1 ? " element" : " elements"));
            return true;
        }
        // Fields are checked in their given order, so the first missing required one is named.
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (fields_[i].required && !seen_[i])
                return fail("missing field `" + std::string(fields_[i].name) + "`");
        return true;
    }

    std::string_view text_;
    std::string_view type_name_;
    std::span<const RecordField> fields_;
    Record record_;
    std::vector<bool> seen_;
    std::size_t taken_ = 0;
    int depth_ = 0;
    bool is_list_ = false;
    bool too_long_ = false;
    bool finished_ = false;
    std::size_t elements_ = 0;
    std::optional<std::size_t> current_;
    std::optional<std::pair<std::string, std::size_t>> fault_;
};

} // namespace

std::variant<Record, std::string> read_record(std::string_view body, std::string_view type_name,
                                              std::span<const RecordField> fields) {
    RecordReader reader(body, type_name, fields);
    CountingIterator first(body.data(), reader.taken());
    CountingIterator last(body.data() + body.size(), reader.taken());
    // The final true makes the parser demand the end of the text after the root, so {} x ends in
    // parse_error even though the root has closed.
    const bool ok = json::sax_parse(first, last, &reader, json::input_format_t::json, true);
    if (const auto& fault = reader.fault())
        return placed(fault->first, fault->second, body);
    // Fallback for a run that ended with no recorded fault and no completed root; it is placed at
    // the end of the body.
    if (!ok || !reader.finished())
        return placed("expected value", body.size(), body);
    return reader.take();
}

} // namespace weaver::server
