#include "terminal/json.h"

#include <cstdio>
#include <string_view>

#include "rpkgpatch/platform.h"
#include "translation/exchange_formats.h"

namespace rpkg::cli {

namespace {

void PutEscapedByte(std::string& out, unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\\\x%02X", c);
    out += text;
}

// Appends UTF-8 text escaped for a JSON string; a byte that does not belong to well-formed
// UTF-8 is written as the text \xNN.
void PutEscaped(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const std::size_t bad = rpkgpatch::exchange::FirstNonUtf8(text);
        const std::string_view good = text.substr(0, bad);
        for (char c : good) {
            const auto u = static_cast<unsigned char>(c);
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (u < 0x20 || u == 0x7F) {
                        char escape[8];
                        std::snprintf(escape, sizeof escape, "\\u%04X", u);
                        out += escape;
                    } else {
                        out += c;
                    }
            }
        }
        if (bad == std::string_view::npos) break;
        PutEscapedByte(out, static_cast<unsigned char>(text[bad]));
        text.remove_prefix(bad + 1);
    }
}

bool IsGbkLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
bool IsGbkTrail(unsigned char c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
}

// GBK as escaped UTF-8: all at once where the whole converts, else character by character,
// with what converts to nothing as \\xNN.
void PutEscapedGbk(std::string& out, const std::string& gbk) {
    std::string utf8;
    if (rpkgpatch::platform::GbkToUtf8(gbk, utf8)) {
        PutEscaped(out, utf8);
        return;
    }
    for (std::size_t i = 0; i < gbk.size();) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) {
            PutEscaped(out, std::string_view(gbk).substr(i++, 1));
        } else if (i + 1 < gbk.size() && IsGbkLead(c) &&
                   IsGbkTrail(static_cast<unsigned char>(gbk[i + 1])) &&
                   rpkgpatch::platform::GbkToUtf8(gbk.substr(i, 2), utf8)) {
            PutEscaped(out, utf8);
            i += 2;
        } else {
            PutEscapedByte(out, c);
            ++i;
        }
    }
}

}  // namespace

std::string JsonQuoted(const std::string& utf8) {
    std::string out = "\"";
    PutEscaped(out, utf8);
    return out + "\"";
}

std::string JsonQuotedGbk(const std::string& gbk) {
    std::string out = "\"";
    PutEscapedGbk(out, gbk);
    return out + "\"";
}

void JsonObject::Name(const std::string& name) {
    if (!fields_.empty()) fields_ += ',';
    fields_ += JsonQuoted(name);
    fields_ += ':';
}

JsonObject& JsonObject::String(const std::string& name, const std::string& utf8) {
    Name(name);
    fields_ += JsonQuoted(utf8);
    return *this;
}

JsonObject& JsonObject::Gbk(const std::string& name, const std::string& gbk) {
    Name(name);
    fields_ += JsonQuotedGbk(gbk);
    return *this;
}

JsonObject& JsonObject::Number(const std::string& name, std::uint64_t value) {
    Name(name);
    fields_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Seconds(const std::string& name, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value < 0 ? 0.0 : value);
    Name(name);
    fields_ += text;
    return *this;
}

JsonObject& JsonObject::Bool(const std::string& name, bool value) {
    Name(name);
    fields_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::Null(const std::string& name) {
    Name(name);
    fields_ += "null";
    return *this;
}

JsonObject& JsonObject::Object(const std::string& name, const JsonObject& value) {
    Name(name);
    fields_ += value.Text();
    return *this;
}

JsonObject& JsonObject::Array(const std::string& name, const JsonArray& value) {
    Name(name);
    fields_ += value.Text();
    return *this;
}

void JsonArray::Next() {
    if (!items_.empty()) items_ += ',';
}

JsonArray& JsonArray::String(const std::string& utf8) {
    Next();
    items_ += JsonQuoted(utf8);
    return *this;
}

JsonArray& JsonArray::Object(const JsonObject& value) {
    Next();
    items_ += value.Text();
    return *this;
}

void PrintJson(const JsonObject& object) {
    std::fputs(object.Text().c_str(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace rpkg::cli
