/*
 * Builds protobuf descriptors at run time from a JSON description of messages and enumerations,
 * then uses them to check JSON bodies, print them back in one fixed form and look up names.
 * PtslSchema::load fills a FileDescriptorProto through add_message and add_enum, has a descriptor
 * pool build it, and sets a message factory on top of that pool. Later calls only read the schema:
 * lookups go to the pool, while check and normalize also take an empty message from the factory
 * and parse into it. An absent message gives a reason from check but an exception from normalize.
 */
#include "ptsl_schema.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/json_util.h>

namespace standin {

namespace fs = std::filesystem;
namespace pb = google::protobuf;
using nlohmann::json;

namespace {

// Enumerations and messages have just their kind here; which one a field refers to comes from its
// separate type_name. A name outside this table makes add_message throw, so a new kind has to be
// entered here first.
const std::map<std::string, pb::FieldDescriptorProto::Type>& scalar_types() {
    using T = pb::FieldDescriptorProto;
    static const std::map<std::string, T::Type> types = {
        {"string", T::TYPE_STRING},     {"bytes", T::TYPE_BYTES},
        {"bool", T::TYPE_BOOL},         {"int32", T::TYPE_INT32},
        {"int64", T::TYPE_INT64},       {"uint32", T::TYPE_UINT32},
        {"uint64", T::TYPE_UINT64},     {"sint32", T::TYPE_SINT32},
        {"sint64", T::TYPE_SINT64},     {"fixed32", T::TYPE_FIXED32},
        {"fixed64", T::TYPE_FIXED64},   {"sfixed32", T::TYPE_SFIXED32},
        {"sfixed64", T::TYPE_SFIXED64}, {"float", T::TYPE_FLOAT},
        {"double", T::TYPE_DOUBLE},     {"enum", T::TYPE_ENUM},
        {"message", T::TYPE_MESSAGE}};
    return types;
}

void add_enum(pb::EnumDescriptorProto& out, const json& in) {
    out.set_name(in.at("name").get<std::string>());
    std::set<int> numbers;
    bool aliased = false;
    for (const json& value : in.at("values")) {
        auto* v = out.add_value();
        v->set_name(value.at("name").get<std::string>());
        v->set_number(value.at("number").get<int>());
        // insert reports false for a number already present, so values A = 1 and B = 1 set aliased
        // at the second one. Protobuf refuses such an enumeration without allow_alias, and the
        // whole schema would then fail to build.
        aliased |= !numbers.insert(v->number()).second;
    }
    if (aliased)
        out.mutable_options()->set_allow_alias(true);
}

// Calls itself for nested messages, so they can be nested to further levels. Missing "nested" or
// "enums" keys count as empty lists, while a missing "name" or "fields" throws a JSON exception
// that load reports.
void add_message(pb::DescriptorProto& out, const json& in) {
    out.set_name(in.at("name").get<std::string>());
    for (const json& field : in.at("fields")) {
        auto* f = out.add_field();
        f->set_name(field.at("name").get<std::string>());
        f->set_number(field.at("number").get<int>());
        f->set_label(field.at("label") == "repeated" ? pb::FieldDescriptorProto::LABEL_REPEATED
                                                     : pb::FieldDescriptorProto::LABEL_OPTIONAL);
        const std::string type = field.at("type").get<std::string>();
        const auto known = scalar_types().find(type);
        if (known == scalar_types().end())
            throw std::runtime_error("field " + out.name() + "." + f->name() +
                                     " has an unknown type \"" + type + "\"");
        f->set_type(known->second);
        // The name is kept as text and resolved when load calls BuildFile, so a field may refer to
        // a message or enumeration that is added later.
        if (field.contains("type_name"))
            f->set_type_name(field.at("type_name").get<std::string>());
    }
    for (const json& nested : in.value("nested", json::array()))
        add_message(*out.add_nested_type(), nested);
    for (const json& e : in.value("enums", json::array()))
        add_enum(*out.add_enum_type(), e);
}

} // namespace

fs::path schema_file(const fs::path& dir, const std::string& release) {
    return dir / ("ptsl-" + release + ".json");
}

fs::path schema_dir_or(const fs::path& fallback) {
    // A variable that is set but empty counts as unset; otherwise it would give an empty path
    // instead of the fallback.
    if (const char* dir = std::getenv("PTSL_SCHEMA_DIR"); dir && *dir)
        return dir;
    return fallback;
}

// Defined here because the header only forward-declares the pool and the factory, and unique_ptr
// needs the complete types to destroy them.
PtslSchema::PtslSchema() = default;
PtslSchema::~PtslSchema() = default;

std::unique_ptr<PtslSchema> PtslSchema::load(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the PTSL schema " + file.string());
    pb::FileDescriptorProto proto;
    try {
        const json decoded = json::parse(in);
        // The description is either the whole document or the first element of an array; later
        // elements are ignored. An empty array makes at(0) throw, which is reported below as
        // malformed.
        const json& description = decoded.is_array() ? decoded.at(0) : decoded;
        proto.set_name(description.value("file", "PTSL.proto"));
        proto.set_package(description.value("package", "ptsl"));
        proto.set_syntax(description.value("syntax", "proto3"));
        for (const json& e : description.at("enums"))
            add_enum(*proto.add_enum_type(), e);
        for (const json& m : description.at("messages"))
            add_message(*proto.add_message_type(), m);
    } catch (const json::exception& e) {
        // JSON exceptions do not derive from std::runtime_error, so they need a handler of their
        // own; the next one puts the file name in front of add_message's unknown-type error.
        throw std::runtime_error("the PTSL schema " + file.string() + " is malformed: " + e.what());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("the PTSL schema " + file.string() + ": " + e.what());
    }
    std::unique_ptr<PtslSchema> schema(new PtslSchema);
    schema->pool_ = std::make_unique<pb::DescriptorPool>();
    // BuildFile returns null when the parts do not fit together, for instance when a type_name
    // resolves to nothing. No dependencies are declared, so the types that fields refer to must be
    // in this one description.
    if (!schema->pool_->BuildFile(proto))
        throw std::runtime_error("the PTSL schema " + file.string() +
                                 " does not build into descriptors");
    // The factory works on the pool's descriptors, so the pool must outlive it. The members are
    // declared pool first, which makes the factory go first on destruction.
    schema->factory_ = std::make_unique<pb::DynamicMessageFactory>(schema->pool_.get());
    return schema;
}

// The lookups put "ptsl." in front of the name, so they find types only when the description's
// package is "ptsl", which is also load's default.
bool PtslSchema::has_message(const std::string& name) const {
    return pool_->FindMessageTypeByName("ptsl." + name) != nullptr;
}

const pb::EnumDescriptor* PtslSchema::enumeration(const std::string& name) const {
    return pool_->FindEnumTypeByName("ptsl." + name);
}

bool PtslSchema::has_command(const std::string& name) const {
    const auto* commands = enumeration("CommandId");
    return commands && commands->FindValueByName(name) != nullptr;
}

// Finds the value by name, then collects the names that share its number. With A = 1, B = 2 and C
// = 2, the text "C" gives B and C in declared order, which is why first_spelling can take the
// front entry.
std::vector<std::string> PtslSchema::spellings(const std::string& enumeration_name,
                                               const std::string& text) const {
    std::vector<std::string> out;
    const auto* e = enumeration(enumeration_name);
    const auto* named = e ? e->FindValueByName(text) : nullptr;
    if (!named)
        return out;
    for (int i = 0; i < e->value_count(); ++i)
        if (e->value(i)->number() == named->number())
            out.push_back(e->value(i)->name());
    return out;
}

std::optional<std::string> PtslSchema::first_spelling(const std::string& enumeration_name,
                                                      const std::string& text) const {
    const auto all = spellings(enumeration_name, text);
    if (all.empty())
        return std::nullopt;
    return all.front();
}

std::optional<std::string> PtslSchema::check(const std::string& message,
                                             const std::string& json_text) const {
    const auto* descriptor = pool_->FindMessageTypeByName("ptsl." + message);
    if (!descriptor)
        return "the schema has no message " + message;
    // The factory keeps the prototype; New() makes a separate message that the caller owns. It
    // serves only to see whether parsing succeeds and is dropped on return.
    std::unique_ptr<pb::Message> parsed(factory_->GetPrototype(descriptor)->New());
    pb::util::JsonParseOptions options;
    options.ignore_unknown_fields = false;
    const auto status = pb::util::JsonStringToMessage(json_text, parsed.get(), options);
    if (status.ok())
        return std::nullopt;
    return std::string(status.message());
}

std::string PtslSchema::normalize(const std::string& message, const json& value) const {
    const auto* descriptor = pool_->FindMessageTypeByName("ptsl." + message);
    if (!descriptor)
        throw std::invalid_argument("the schema has no message " + message);
    std::unique_ptr<pb::Message> parsed(factory_->GetPrototype(descriptor)->New());
    pb::util::JsonParseOptions parse;
    parse.ignore_unknown_fields = false;
    // Invalid UTF-8 in a string is replaced rather than making dump throw a JSON exception, so
    // callers have only std::invalid_argument to expect for a bad value.
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    if (auto status = pb::util::JsonStringToMessage(text, parsed.get(), parse); !status.ok())
        throw std::invalid_argument(message + " " + text + ": " + std::string(status.message()));
    pb::util::JsonPrintOptions print;
    // Without this the printer would turn names such as track_name into trackName.
    print.preserve_proto_field_names = true;
    std::string out;
    if (auto status = pb::util::MessageToJsonString(*parsed, &out, print); !status.ok())
        throw std::invalid_argument(message + ": " + std::string(status.message()));
    return out;
}

std::vector<PtslSchema::Field> PtslSchema::fields(const std::string& message) const {
    std::vector<Field> out;
    const auto* descriptor = pool_->FindMessageTypeByName("ptsl." + message);
    if (!descriptor)
        return out;
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const auto* f = descriptor->field(i);
        Field field{f->name(), f->number(), f->type_name(),
                    f->is_repeated() ? "repeated" : "optional", ""};
        // Enumeration and message fields carry the short name, without package or enclosing
        // message; scalar fields keep the empty string.
        if (f->enum_type())
            field.type_name = f->enum_type()->name();
        else if (f->message_type())
            field.type_name = f->message_type()->name();
        out.push_back(std::move(field));
    }
    return out;
}

std::vector<std::pair<std::string, int>> PtslSchema::values(const std::string& name) const {
    std::vector<std::pair<std::string, int>> out;
    if (const auto* e = enumeration(name))
        for (int i = 0; i < e->value_count(); ++i)
            out.emplace_back(e->value(i)->name(), e->value(i)->number());
    return out;
}

} // namespace standin
