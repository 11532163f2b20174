/*
 * Turns a whole JSON text into a JsonValue tree, built from the nlohmann parser's events.
 * parse_document hands over the text and the parser calls the builder for each token; scalars and
 * opening brackets go through place, which checks the depth and array limits. A false from an
 * event stops the parse, and parse_document turns that into its one exception.
 */
#include "mods/catalog_json.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace varnel::tq::catalog {
namespace {

// Counts the containers open around a value: a number inside 16 nested arrays passes and one
// inside 17 is refused, though the 17th array may stand there empty.
constexpr std::size_t max_depth = 16;
constexpr std::size_t max_elements = 2048;

// Builds the tree from the parser's events and refuses what the catalogue's limits forbid.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    JsonValue root;

    bool null() override { return scalar(JsonValue::literal, "null"); }
    bool boolean(bool value) override {
        return scalar(JsonValue::literal, value ? "true" : "false");
    }
    // Only numbers written with a minus sign come here; "-0" must keep its sign as text.
    bool number_integer(number_integer_t value) override {
        return scalar(JsonValue::number, value == 0 ? "-0" : std::to_string(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar(JsonValue::number, std::to_string(value));
    }
    // An integer too large for 64 bits arrives here too; its text is kept because the parsed
    // double would lose digits.
    bool number_float(number_float_t, const string_t& text) override {
        return scalar(JsonValue::number, text);
    }
    bool string(string_t& value) override { return scalar(JsonValue::string, std::move(value)); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(JsonValue::object); }
    bool key(string_t& value) override {
        // Refused before key_ takes the name; otherwise the emplace in place would silently drop
        // the second value.
        if (stack_.back()->members.count(value) != 0) return false;
        key_ = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JsonValue::array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // The path from the root to the innermost open container. The pointers stay good because an
    // array grows only while it is on top, when none of its elements is open, and map nodes do not
    // move.
    std::vector<JsonValue*> stack_;
    // Holds a name until its value is placed. A nested object uses it up on opening, before its
    // own keys arrive.
    std::string key_;
    bool have_root_ = false;

    JsonValue* place(JsonValue value) {
        if (stack_.size() > max_depth) return nullptr;
        if (stack_.empty()) {
            if (have_root_) return nullptr;
            have_root_ = true;
            root = std::move(value);
            return &root;
        }
        JsonValue* parent = stack_.back();
        if (parent->kind == JsonValue::array) {
            if (parent->elements.size() >= max_elements) return nullptr;
            parent->elements.push_back(std::move(value));
            return &parent->elements.back();
        }
        return &parent->members.emplace(std::move(key_), std::move(value)).first->second;
    }

    bool scalar(int kind, std::string text) {
        JsonValue value;
        value.kind = kind;
        value.text = std::move(text);
        return place(std::move(value)) != nullptr;
    }

    bool open(int kind) {
        JsonValue value;
        value.kind = kind;
        JsonValue* placed = place(std::move(value));
        if (!placed) return false;
        stack_.push_back(placed);
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }
};

}  // namespace

JsonValue parse_document(const std::string& text) {
    // The parser would skip a byte-order mark; the catalogue format has none.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        throw std::runtime_error("The mod catalogue contains invalid JSON.");
    TreeBuilder builder;
    // Strict mode refuses anything after the document, and comments count as errors.
    bool ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true,
                                        false);
    if (!ok) throw std::runtime_error("The mod catalogue contains invalid JSON.");
    // A member of a local is not moved by itself; without std::move the whole tree would be
    // copied.
    return std::move(builder.root);
}

}  // namespace varnel::tq::catalog
