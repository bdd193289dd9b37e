// Clip classification of one session: the session description that the AAF service extracted
// goes in as JSON text and comes back with a category for every clip and track.
#pragma once

#include "common/result.hpp"
#include "core/model/categories_settings.h"
#include "core/model/session_description.h"
#include "core/support/print.h"
#include "services/classify/clip_classification.h"
#include "services/classify/name_recognition_service.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace mirelo {

// Called after each batch of classifier runs: runs finished so far, all runs, and the size of
// the batch followed by " clips".
using ClassificationProgress = std::function<void(int done, int total, const QString& label)>;

// Why a description could not be classified: not JSON, or a value of the wrong type.
struct ClassificationError {
    QString message;
};

// The classified description as JSON text, or why it could not be classified.
using ClassifiedDescription = common::BasicResult<QString, ClassificationError>;
// The same as the typed description, for building the project from it.
using ClassifiedSession = common::BasicResult<SessionDescription, ClassificationError>;

// What classification asks: the name recognition engine, the clip classifier program (both
// required; they must outlive the call), and how many runs of the program may go at once.
struct ClassificationServices {
    naming::NameRecognitionService* names = nullptr;
    ClipClassifier* classifier = nullptr;
    // The processor count; the batch size is this clamped to 4..64.
    int processorCount = 1;
    PrintFn print = printToStdout;
};

// Classifies the session description. `settings` are the category settings of the import
// settings; `renameAll` is set when the import settings rename every track. Nothing but the
// classifier runs of one batch runs in parallel; every call is awaited on the UI thread. The
// services are the application context's (or a test's own).
QCoro::Task<ClassifiedDescription> processAudioJson(QString json, CategorySettings settings,
                                                    ClassificationProgress progress, bool renameAll,
                                                    ClassificationServices services);

// The same on the decoded description: what processAudioJson runs between decoding the text
// and encoding the result.
QCoro::Task<ClassifiedSession> classifySessionDescription(SessionDescription description,
                                                          CategorySettings settings,
                                                          ClassificationProgress progress,
                                                          bool renameAll,
                                                          ClassificationServices services);

} // namespace mirelo
