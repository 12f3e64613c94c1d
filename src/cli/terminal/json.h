// JSON for scripts (--json): one object per run on stdout, built in memory and printed at the
// end, so that a run that fails prints none. Field names are lower_snake_case and keep the order
// they were added in; counts are numbers. Texts go out as UTF-8: dictionary texts are GBK and
// are converted, and a byte that converts to nothing becomes the text \xNN (a backslash, x and
// two hex digits; "\\xNN" in the JSON), as the terminal shows it. The writing itself is
// nlohmann::json's; this layer only decides what the texts become.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace rpkg::cli {

class JsonArray;

class JsonObject {
  public:
    JsonObject();

    JsonObject& String(const std::string& name, const std::string& utf8);
    // A dictionary or subtitle text, converted from GBK.
    JsonObject& Gbk(const std::string& name, const std::string& gbk);
    JsonObject& Number(const std::string& name, std::uint64_t value);
    JsonObject& Seconds(const std::string& name, double value);  // to the millisecond
    JsonObject& Bool(const std::string& name, bool value);
    JsonObject& Null(const std::string& name);
    JsonObject& Object(const std::string& name, const JsonObject& value);
    JsonObject& Array(const std::string& name, const JsonArray& value);

    // The object on one line, without spaces.
    std::string Text() const;

  private:
    friend class JsonArray;
    nlohmann::ordered_json value_;
};

class JsonArray {
  public:
    JsonArray();

    JsonArray& String(const std::string& utf8);
    JsonArray& Object(const JsonObject& value);
    bool Empty() const { return value_.empty(); }

    std::string Text() const;

  private:
    friend class JsonObject;
    nlohmann::ordered_json value_;
};

// The text as a JSON string, quotes included. Bytes that are not UTF-8 come out as \xNN.
std::string JsonQuoted(const std::string& utf8);
// A GBK text as a JSON string.
std::string JsonQuotedGbk(const std::string& gbk);

// Prints the object and a line end on stdout.
void PrintJson(const JsonObject& object);

}  // namespace rpkg::cli
