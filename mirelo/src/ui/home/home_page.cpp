#include "ui/home/home_page.h"

#include "core/support/detached_task.h"
#include "services/pdf/aaf_check_pdf_export.h"
#include "ui/analysing/analyzing_dialog.h"
#include "ui/common/glyphs.h"
#include "ui/common/look.h"
#include "ui/common/qt_file_dialogs.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace mirelo {
namespace {

// The dimmed layer over the whole page with the analysing dialog in its centre.
class AnalyzingLayer : public QWidget {
public:
    explicit AnalyzingLayer(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("analyzingLayer"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), look::black(0.6));
    }
};

QLabel* text(const QString& content, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    look::setTextColour(*label, colour);
    return label;
}

} // namespace

AafDropArea::AafDropArea(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    setMinimumSize(360, 220);
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addSpacing(56); // the painted document glyph sits above the texts
    column->addWidget(text(QStringLiteral("Drop an AAF file here"), look::font(16, QFont::DemiBold),
                           look::primaryText(), this));
    column->addSpacing(4);
    column->addWidget(text(QStringLiteral("as exported from the picture edit"), look::font(12),
                           look::secondaryText(), this));
    column->addStretch(1);
}

QStringList AafDropArea::aafPaths(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).suffix().compare(QLatin1String("aaf"), Qt::CaseInsensitive) == 0)
            paths.append(path);
    }
    return paths;
}

void AafDropArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen dashes(dragOver_ ? QColor::fromRgba(look::accent) : look::white(0.16), 1.5);
    dashes.setDashPattern({6, 5});
    painter.setPen(dashes);
    painter.setBrush(dragOver_ ? look::withOpacity(look::accent, 0.06) : look::white(0.02));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
    const QRectF glyph(width() / 2.0 - 20, height() / 2.0 - 62, 40, 40);
    paintGlyph(painter, Glyph::document, glyph,
               dragOver_ ? QColor::fromRgba(look::accent) : look::secondaryText());
}

void AafDropArea::dragEnterEvent(QDragEnterEvent* event) {
    if (!aafPaths(event->mimeData()->urls()).isEmpty()) {
        dragOver_ = true;
        update();
        event->acceptProposedAction();
    }
}

void AafDropArea::dragLeaveEvent(QDragLeaveEvent* event) {
    dragOver_ = false;
    update();
    QWidget::dragLeaveEvent(event);
}

void AafDropArea::dropEvent(QDropEvent* event) {
    dragOver_ = false;
    update();
    const QStringList paths = aafPaths(event->mimeData()->urls());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    Q_EMIT aafsDropped(paths);
}

HomePage::HomePage(AppContext& context, HomeWorkflowHooks hooks, QWidget* parent, PrintFn print)
    : HomePage(parent) {
    if (!hooks.exportReport) {
        hooks.exportReport = [this](qint64 analysisMs, AafCheckResult result,
                                    QString aafName) -> QCoro::Task<ExportOutcome> {
            QtFileDialogs dialogs(this);
            co_return AafCheckPdfExport::exportAndSave(
                analysisMs, result, aafName, dialogs,
                defaultPdfReportSettings(QCoreApplication::applicationDirPath()));
        };
    }
    workflow_ = new HomeWorkflow(context, std::move(hooks), print, this);
    layer_ = new AnalyzingLayer(this);
    auto* centre = new QVBoxLayout(layer_);
    dialog_ = new AnalyzingDialog(layer_, print);
    centre->addWidget(dialog_, 0, Qt::AlignCenter);
    layer_->setGeometry(rect());
    layer_->hide();
    connect(workflow_, &HomeWorkflow::changed, this, &HomePage::refreshDialog);
    connect(dropArea_, &AafDropArea::aafsDropped, this, &HomePage::dropped);
}

void HomePage::dropped(const QStringList& paths) {
    // Several AAFs are arranged on one timeline by their own workflow, which is not here yet.
    if (!workflow_ || paths.size() != 1)
        return;
    fireAndForget(workflow_->analyzeAAF(paths.first()));
}

void HomePage::refreshDialog() {
    const bool shown = workflow_->state().showAnalyzingDialog;
    if (shown)
        dialog_->setInputs(workflow_->dialogInputs());
    layer_->setVisible(shown);
    if (shown)
        layer_->raise();
}

void HomePage::resizeEvent(QResizeEvent* event) {
    if (layer_)
        layer_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

HomePage::HomePage(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 28, 40, 40);
    column->setSpacing(24);
    auto* name = new QLabel(QStringLiteral("Mirel"), this);
    name->setFont(look::font(22, QFont::Bold));
    look::setTextColour(*name, look::primaryText());
    column->addWidget(name);
    dropArea_ = new AafDropArea(this);
    column->addWidget(dropArea_, 1);
}

} // namespace mirelo
