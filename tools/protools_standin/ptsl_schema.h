// Pro Tools' published PTSL schema of one release (the messages and enumerations of its
// PTSL.proto, decoded to JSON), built into protobuf descriptors so that bodies are read and
// written with protobuf's own JSON mapping: unknown keys and enumeration texts are refused as a
// real Pro Tools refuses them, and answers carry the first-declared spelling of each value.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace google::protobuf {
class DescriptorPool;
class DynamicMessageFactory;
class EnumDescriptor;
} // namespace google::protobuf

namespace standin {

// The releases whose schema the stand-in can play, oldest first.
inline const std::vector<std::string>& known_releases() {
    static const std::vector<std::string> releases = {"2024.06", "2025.06", "2025.10"};
    return releases;
}

// `dir`/ptsl-<release>.json.
std::filesystem::path schema_file(const std::filesystem::path& dir, const std::string& release);

// Where the schema folder is: the PTSL_SCHEMA_DIR environment setting, else `fallback`.
std::filesystem::path schema_dir_or(const std::filesystem::path& fallback);

class PtslSchema {
public:
    // Reads one release's decoded schema; throws std::runtime_error naming the file and the
    // first thing that does not fit.
    static std::unique_ptr<PtslSchema> load(const std::filesystem::path& file);
    ~PtslSchema();
    PtslSchema(const PtslSchema&) = delete;
    PtslSchema& operator=(const PtslSchema&) = delete;

    bool has_message(const std::string& name) const;
    // The command's name is one of CommandId's spellings.
    bool has_command(const std::string& name) const;
    // Every spelling of the enumeration's value that `text` spells; empty when none does.
    std::vector<std::string> spellings(const std::string& enumeration,
                                       const std::string& text) const;
    // The enumeration's first-declared spelling of `text`'s value; none when `text` is not one.
    std::optional<std::string> first_spelling(const std::string& enumeration,
                                              const std::string& text) const;

    // Why `json_text` is not a `message` as protobuf's JSON parser reads it (unknown key, an
    // enumeration text the release lacks, a value of the wrong kind); none when it is one.
    std::optional<std::string> check(const std::string& message,
                                     const std::string& json_text) const;
    // `value` read as a `message` and printed back: field names as declared, defaults left out,
    // every enumeration value in its first-declared spelling. Throws std::invalid_argument with
    // check()'s reason when it is not one.
    std::string normalize(const std::string& message, const nlohmann::json& value) const;

    // The message's fields, by name: {number, type, label, type name}; for the schema test.
    struct Field {
        std::string name;
        int number = 0;
        std::string type;      // "string", "int32", "enum", "message", ...
        std::string label;     // "optional", "repeated"
        std::string type_name; // "TaskStatus" for enums and messages; else empty
    };
    std::vector<Field> fields(const std::string& message) const;
    // The enumeration's values as (name, number), in declared order; empty when it is absent.
    std::vector<std::pair<std::string, int>> values(const std::string& enumeration) const;

private:
    PtslSchema();
    const google::protobuf::EnumDescriptor* enumeration(const std::string& name) const;

    std::unique_ptr<google::protobuf::DescriptorPool> pool_;
    std::unique_ptr<google::protobuf::DynamicMessageFactory> factory_;
};

} // namespace standin
