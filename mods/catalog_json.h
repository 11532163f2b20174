#pragma once
// The catalogue's JSON reader: one whole document into a tree, under the catalogue's limits
// (values 16 deep at most, 2048 elements per array, no repeated key, strings valid UTF-8).
// Numbers keep their own characters; nothing is converted.

#include <map>
#include <string>
#include <vector>

namespace varnel::tq::catalog {

struct JsonValue {
    enum Kind { object = 0, array = 1, string = 2, number = 3, literal = 4 };
    int kind = literal;
    std::map<std::string, JsonValue> members;
    std::vector<JsonValue> elements;
    std::string text;
};

// Throws std::runtime_error("The mod catalogue contains invalid JSON.") on any violation.
JsonValue parse_document(const std::string& text);

}  // namespace varnel::tq::catalog
