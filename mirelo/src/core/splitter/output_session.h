#pragma once

#include "core/model/categories.h"

#include <QString>

#include <optional>
#include <set>

namespace mirelo {

// How the outputs of a split are proposed, in declaration order.
enum class SplitMode { oneSession, threeByCategory, custom };

// Where one output goes, in declaration order.
enum class SessionTarget {
    newPtx,         // a new session `filename` in `parentDir`
    currentSession, // the session open in Pro Tools
    openExisting,   // the session file `existingPath`
    fromTemplate,   // a new session from a template; only ever set through setTarget
};

// Targets that create a session file, and so need a folder to create it in.
inline bool isNewSession(SessionTarget target) {
    return target == SessionTarget::newPtx || target == SessionTarget::fromTemplate;
}

using CategorySet = std::set<Category>;

struct OutputSessionOptions {
    std::optional<QString> id = std::nullopt; // a new version-4 UUID when absent
    std::optional<QString> existingPath = std::nullopt;
    std::optional<QString> parentDir = std::nullopt;
    bool importTemplateTracks = true;
};

// What a copy of an output may change. An absent field keeps the old value, so a folder or an
// existing path once set cannot be taken back to none; the id never changes.
struct OutputSessionChanges {
    std::optional<QString> existingPath = std::nullopt;
    std::optional<QString> filename = std::nullopt;
    std::optional<bool> importTemplateTracks = std::nullopt;
    std::optional<CategorySet> includeCategories = std::nullopt;
    std::optional<QString> parentDir = std::nullopt;
    std::optional<SessionTarget> target = std::nullopt;
};

// One planned output session of a split: an immutable value, named by its id in every edit.
class OutputSession {
public:
    OutputSession(QString filename, CategorySet includeCategories, SessionTarget target,
                  OutputSessionOptions options = {});

    OutputSession copyWith(OutputSessionChanges changes) const;

    const QString& id() const { return id_; }
    // The session's name, without ".ptx".
    const QString& filename() const { return filename_; }
    SessionTarget target() const { return target_; }
    const std::optional<QString>& existingPath() const { return existingPath_; }
    const std::optional<QString>& parentDir() const { return parentDir_; }
    const CategorySet& includeCategories() const { return includeCategories_; }
    bool importTemplateTracks() const { return importTemplateTracks_; }

    friend bool operator==(const OutputSession&, const OutputSession&) = default;

private:
    QString id_;
    QString filename_;
    SessionTarget target_;
    std::optional<QString> existingPath_;
    std::optional<QString> parentDir_;
    CategorySet includeCategories_;
    bool importTemplateTracks_;
};

} // namespace mirelo
