// The import options: switches of the dialog's draft import settings. Every control hands the
// dialog a copy of the draft with the one field changed.
#pragma once

#include "core/model/import_settings.h"

#include <QWidget>

#include <functional>

namespace mirelo {

class ImportPage : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(ImportSettings)>;

    static constexpr auto title = "Import AAF options";

    // The backup and the metadata highlight only mean something for a project from an AAF:
    // without one they are shown dimmed and cannot be changed.
    ImportPage(const ImportSettings& draft, OnChanged onChanged, bool isFromAAF,
               QWidget* parent = nullptr);
};

} // namespace mirelo
