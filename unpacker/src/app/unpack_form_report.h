// What the -d form (the usage's "for unpack: PROG -d PKG_FILE_NAME") prints, in the one place:
// progress lines on standard output, failures on standard error.
#pragma once

#include "vondrel/walk.h"

namespace vondrel {

class UnpackFormReport final : public api::WalkObserver {
public:
    // `package_name` names the package in every error line.
    explicit UnpackFormReport(const char* package_name);

    void entry_started(const api::WalkEntry& entry) override;
    void entry_failed(const api::WalkEntry& entry, const char* what) override;
    void package_failed(const char* what) override;
    void version_refused(uint32_t version) override;
    void walk_ended(const api::WalkSummary& summary) override;

private:
    const char* package_name_;
    api::ShownName shown_;
};

}  // namespace vondrel
