// A translation layer for patch runs that install replacement files only: nothing to read,
// judge or convert, every dictionary load accepted.
#pragma once

#include <string>

#include "install/patch_run.h"

namespace rpkgtest {

class NoTranslation : public rpkg::cli::PatchTranslation {
  public:
    rpkg::cli::Status Read(rpkg::cli::PatchOptions&, rpkg::cli::RunListener&) override {
        return {};
    }
    rpkg::cli::Status Judge(const rpkg::cli::PatchOptions&, const std::string&,
                            rpkg::cli::RunListener&) override {
        return {};
    }
    rpkg::cli::Result<std::string> WriteConverted(rpkg::cli::InterruptCleanup&,
                                                  rpkg::cli::RunListener&) override {
        return rpkg::cli::Failure{"", "no conversion in this test", ""};
    }
    void NoteLeftOut(const rpkg::cli::PatchOptions&, rpkg::cli::RunListener&) override {}
    rpkg::cli::Status Accept(const rpkg::cli::PatchOptions&,
                             const rpkgpatch::DictionaryLoad&) override {
        return {};
    }
};

}  // namespace rpkgtest
