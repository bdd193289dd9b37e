// The session open in Pro Tools turned into a session description of the form the AAF service's
// extraction gives, so that the same parser and classification take it: fade clips folded into
// the clips they belong to, source files found by clip name, source points from Pro Tools, and
// the content's start written as the session's start timecode.
#pragma once

#include "core/support/json_fields.h"
#include "core/support/print.h"
#include "services/protools/pstl_service.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace mirelo {

// Clip name -> source file, from the session's clip-file list. A name ending in "_<digits>" or
// "-<digits>" is also known by its shorter base name, unless two different files claim that
// base name: then the base name maps to neither, so that a clip is never given another clip's
// audio. Exact clip names always resolve.
class ClipNameToFile {
public:
    void add(const QString& clipName, const QString& file, const PrintFn& print);
    // The file of an exact clip name, else of an unclaimed-by-two base name.
    std::optional<QString> find(const QString& name) const;
    qsizetype size() const;

private:
    QHash<QString, QString> exact_;
    QHash<QString, QString> base_;
    QSet<QString> ambiguous_;
};

// What the description is built from and with.
struct ProToolsSessionInput {
    SessionInfo session;
    ClipSourceOffsets offsets; // empty when they could not be read
    // Whether a source file is on disk; empty: the file system.
    std::function<bool(const QString& path)> fileExists;
};

struct ProToolsSessionDescription {
    Json description; // {session_info, tracks}
    Json metadata;    // {session_info {name, sample_rate, bit_depth?}, summary}
};

// The name without a trailing "_<digits>" or "-<digits>".
QString withoutNumberSuffix(const QString& name);

// Builds the description, printing the "[PTX] …" lines of what was found and what was not.
ProToolsSessionDescription describeProToolsSession(const ProToolsSessionInput& input,
                                                   const PrintFn& print);

} // namespace mirelo
