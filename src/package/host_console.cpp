#include "package/host_console.h"

#include <cinttypes>
#include <cstdio>

#include "package/messages.h"

namespace rpkgpatch {
namespace {

// A %s of the messages takes a decimal number formatted beforehand, so that no 64-bit printf
// conversion is needed where the host's C library has none.
std::string WithIndex(const char* format, std::uint32_t index) {
    char text[512];
    std::snprintf(text, sizeof text, format, index);
    return text;
}

std::string WithIndexAndValue(const char* format, std::uint32_t index, std::uint64_t value) {
    char decimal[24];
    std::snprintf(decimal, sizeof decimal, "%" PRIu64, value);
    char text[512];
    std::snprintf(text, sizeof text, format, index, decimal);
    return text;
}

}  // namespace

std::string FatalConsoleLine(const PatchResult& r) {
    using namespace messages;
    switch (r.status) {
        case PatchStatus::kDone:
            return {};
        case PatchStatus::kBadMagic:
            return kBadMagicMessage;
        case PatchStatus::kCountMismatch:
            return kCountMismatchMessage;
        case PatchStatus::kTablesOutOfReach:
            return kTablesTooLargeMessage;
        case PatchStatus::kTruncatedPackage: {
            const std::uint32_t table = r.faultIndex < 4 ? r.faultIndex : 3;
            char text[512];
            std::snprintf(text, sizeof text, kTruncatedPackageMessage, kTableNames[table]);
            return text;
        }
        case PatchStatus::kBadEntryOffset:
            return WithIndexAndValue(kBadOffsetMessage, r.faultIndex, r.faultValue);
        case PatchStatus::kEntryTooLarge:
            return WithIndexAndValue(kEntryTooLargeMessage, r.faultIndex, r.faultValue);
        case PatchStatus::kUnsafeTempPath:
            return kUnsafeTempMessage;
        case PatchStatus::kUnsafeDictPath:
            return kUnsafeDictMessage;
        case PatchStatus::kReplacementTooLarge:
            return WithIndex(kReplacementTooLargeMessage, r.faultIndex);
        case PatchStatus::kReplacementReadFailed:
            // The host has always been told of a replacement file it could not read as of a
            // failed read; the line stays what installers may look for.
            return kPackageReadFailedMessage;
        case PatchStatus::kDictionaryReadFailed:
            return kDictionaryReadFailedMessage;
        case PatchStatus::kTempWriteFailed:
            return kTempWriteFailedMessage;
        case PatchStatus::kPackageReadFailed:
            return kPackageReadFailedMessage;
        case PatchStatus::kReplaceFailed:
            return kReplaceFailedMessage;
        case PatchStatus::kStoppedByObserver:
        case PatchStatus::kInternalError:
            break;
    }
    return kInternalErrorMessage;
}

}  // namespace rpkgpatch
