#include "terminal/json.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "common/gbk.h"
#include "common/utf8.h"
#include "rpkgpatch/platform.h"

namespace rpkg::cli {

namespace {

using Json = nlohmann::ordered_json;

void PutByteAsText(std::string& out, unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", c);
    out += text;
}

// The text with every byte that does not belong to well-formed UTF-8 replaced by the text
// \xNN, so that the writer always has valid UTF-8 to write and the byte stays visible.
std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t bad = rpkgpatch::common::FirstNonUtf8(text);
        out.append(text.substr(0, bad));
        if (bad == std::string_view::npos) break;
        PutByteAsText(out, static_cast<unsigned char>(text[bad]));
        text.remove_prefix(bad + 1);
    }
    return out;
}

using rpkgpatch::common::IsGbkLead;
using rpkgpatch::common::IsGbkTrail;

// GBK as UTF-8: all at once where the whole converts, else character by character, with what
// converts to nothing as \xNN.
std::string Utf8FromGbk(const std::string& gbk) {
    std::string utf8;
    if (rpkgpatch::platform::GbkToUtf8(gbk, utf8)) return ValidUtf8(utf8);
    std::string out;
    for (std::size_t i = 0; i < gbk.size();) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) {
            out += gbk[i++];
        } else if (i + 1 < gbk.size() && IsGbkLead(c) &&
                   IsGbkTrail(static_cast<unsigned char>(gbk[i + 1])) &&
                   rpkgpatch::platform::GbkToUtf8(gbk.substr(i, 2), utf8)) {
            out += ValidUtf8(utf8);
            i += 2;
        } else {
            PutByteAsText(out, c);
            ++i;
        }
    }
    return out;
}

// Compact, UTF-8 as it is rather than \u escapes. The texts are valid UTF-8 by now; should one
// slip through, it is replaced rather than thrown out of a command that has done its work.
std::string Dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string JsonQuoted(const std::string& utf8) {
    return Dump(Json(ValidUtf8(utf8)));
}

std::string JsonQuotedGbk(const std::string& gbk) {
    return Dump(Json(Utf8FromGbk(gbk)));
}

JsonObject::JsonObject() : value_(Json::object()) {}

JsonObject& JsonObject::String(const std::string& name, const std::string& utf8) {
    value_[name] = ValidUtf8(utf8);
    return *this;
}

JsonObject& JsonObject::Gbk(const std::string& name, const std::string& gbk) {
    value_[name] = Utf8FromGbk(gbk);
    return *this;
}

JsonObject& JsonObject::Number(const std::string& name, std::uint64_t value) {
    value_[name] = value;
    return *this;
}

JsonObject& JsonObject::Seconds(const std::string& name, double value) {
    // Milliseconds are all a timing on this scale says; the rest is noise.
    value_[name] = value > 0 ? std::round(value * 1000) / 1000 : 0.0;
    return *this;
}

JsonObject& JsonObject::Bool(const std::string& name, bool value) {
    value_[name] = value;
    return *this;
}

JsonObject& JsonObject::Null(const std::string& name) {
    value_[name] = nullptr;
    return *this;
}

JsonObject& JsonObject::Object(const std::string& name, const JsonObject& value) {
    value_[name] = value.value_;
    return *this;
}

JsonObject& JsonObject::Array(const std::string& name, const JsonArray& value) {
    value_[name] = value.value_;
    return *this;
}

std::string JsonObject::Text() const {
    return Dump(value_);
}

JsonArray::JsonArray() : value_(Json::array()) {}

JsonArray& JsonArray::String(const std::string& utf8) {
    value_.push_back(ValidUtf8(utf8));
    return *this;
}

JsonArray& JsonArray::Object(const JsonObject& value) {
    value_.push_back(value.value_);
    return *this;
}

std::string JsonArray::Text() const {
    return Dump(value_);
}

void PrintJson(const JsonObject& object) {
    std::fputs(object.Text().c_str(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace rpkg::cli
