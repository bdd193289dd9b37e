/*
 * Builds one planned output and derives edited copies of it. The constructor settles the id, and
 * copyWith starts from a full copy before overwriting the given fields, so the id carries over and
 * later edits still find the output.
 */
#include "core/splitter/output_session.h"

#include "core/support/copy_with.h"

#include <QUuid>

namespace mirelo {

OutputSession::OutputSession(QString filename, CategorySet includeCategories, SessionTarget target,
                             OutputSessionOptions options)
    : id_(options.id ? std::move(*options.id) : QUuid::createUuid().toString(QUuid::WithoutBraces)),
      filename_(std::move(filename)), target_(target),
      existingPath_(std::move(options.existingPath)), parentDir_(std::move(options.parentDir)),
      includeCategories_(std::move(includeCategories)),
      importTemplateTracks_(options.importTemplateTracks) {}

OutputSession OutputSession::copyWith(OutputSessionChanges changes) const {
    OutputSession next = *this;
    // The stored path is itself optional, so assigning without this test would let an absent
    // change erase it.
    if (changes.existingPath)
        next.existingPath_ = std::move(changes.existingPath);
    if (changes.parentDir)
        next.parentDir_ = std::move(changes.parentDir);
    replaceIfGiven(next.filename_, changes.filename);
    replaceIfGiven(next.importTemplateTracks_, changes.importTemplateTracks);
    replaceIfGiven(next.includeCategories_, changes.includeCategories);
    replaceIfGiven(next.target_, changes.target);
    return next;
}

} // namespace mirelo
