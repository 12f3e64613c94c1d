// The dictionary text format as MVTStringDict::SaveToTXTFileA writes it, a piece at a time, for
// a writer that streams its records instead of building a dictionary first: the header with the
// time of the save, each record, and the end line. Header, records in order and end line, put
// one after the other, are the bytes SaveToTXTFileA writes for the same records at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rpkgpatch {

// The header, with the current time.
std::string DictTextHeader();
// The header with a time given as UTC seconds since 1970 (up to the end of the year 9999 at UTC+8,
// as the header shows it), for a writer whose output is to be the same bytes every time it is made.
std::string DictTextHeaderAt(std::uint64_t secondsSince1970);

// The bytes a record with texts of these lengths takes at most (a record numbered beyond eight
// digits takes more markup).
std::size_t DictTextRecordBytes(std::size_t engLength, std::size_t chiLength,
                                std::size_t remarkLength);

// Writes record `index` with its three texts at out, which has room for DictTextRecordBytes of
// them; returns the end of what was written. A text is written as it is: one that holds its own
// end marker makes a file that does not read back.
char* PutDictTextRecord(char* out, std::uint32_t index, std::string_view eng, std::string_view chi,
                        std::string_view remark);

// Appends record `index` to out.
void AppendDictTextRecord(std::string& out, std::uint32_t index, std::string_view eng,
                          std::string_view chi, std::string_view remark);

// The line that ends the text.
std::string_view DictTextEndLine();

}  // namespace rpkgpatch
