/*
 * Keeps a text field and the stored handle size in step, in both directions. Finished input is
 * parsed and handed to the notifier, or replaced by the stored size when it does not parse.
 * Changes of the stored size come back through a subscription, and `shown_` remembers the last
 * size seen there.
 */
#include "ui/session_data/inline_handle_size_editor.h"

#include "io/settings/session_data_notifier.h"
#include "ui/common/look.h"
#include "ui/session_data/session_data_fields.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace mirelo {

InlineHandleSizeEditor::InlineHandleSizeEditor(SessionDataNotifier& sessionData, PrintFn print,
                                               QWidget* parent)
    : QWidget(parent), sessionData_(sessionData), print_(std::move(print)),
      field_(new QLineEdit(this)), shown_(sessionData.value().handleSize) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The pattern also accepts an empty text, so editingFinished still fires for it and submit()
    // can restore the stored size. It sets no upper limit either; that is left to the parser.
    field_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field_));
    field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field_->setFont(look::tabularFont(13));
    field_->setFixedWidth(96);
    field_->setStyleSheet(QStringLiteral(
        "QLineEdit { color: #F2F2F3; background: rgba(255, 255, 255, 15);"
        " border: 1px solid rgba(255, 255, 255, 31); border-radius: 6px; padding: 4px 8px; }"
        "QLineEdit:focus { border-color: #FF4402; }"));
    row->addWidget(field_);
    auto* unit = new QLabel(QStringLiteral("ms"), this);
    unit->setFont(look::font(13));
    look::setTextColour(*unit, look::secondaryText());
    row->addWidget(unit);
    updateText();
    connect(field_, &QLineEdit::editingFinished, this, [this] { submit(); });
    subscription_ = sessionData_.listen([this](const SessionData& stored) {
        // The notifier reports changes to any session data. Without this test, a change elsewhere
        // would overwrite digits the user is still typing.
        if (stored.handleSize == shown_)
            return;
        shown_ = stored.handleSize;
        updateText();
    });
}

void InlineHandleSizeEditor::updateText() {
    field_->setText(QString::number(sessionData_.value().handleSize));
}

void InlineHandleSizeEditor::submit() {
    const auto size = handle_size::fromText(field_->text());
    if (!size) {
        updateText();
        return;
    }
    reportIfUnsaved(sessionData_.setHandleSize(*size), print_);
}

} // namespace mirelo
