// The card shown over the home page while a session is read, checked and classified: header
// with the status pill, the session information (or the pager of several AAFs), the AAF
// check's issues, the parsing and classifying bars, the error, and the export and close
// buttons. The home page hands in new inputs at every step; the card keeps only the pager's
// page index and the export button's state.
#pragma once

#include "core/support/print.h"
#include "ui/analysing/analyzing_dialog_model.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QVBoxLayout;

namespace mirelo {

class AnalyzingDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 520;
    static constexpr int issuesMaxHeight = 132;
    static constexpr std::chrono::milliseconds savedShownFor{3000};

    enum class ExportState { idle, exporting, saved };

    // Runs `action` once after `delay`, unless the dialog is gone by then; tests hand in their
    // own to step through the saved state without waiting.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()>)>;

    explicit AnalyzingDialog(QWidget* parent = nullptr, PrintFn print = printToStdout);

    void setInputs(AnalyzingDialogInputs inputs);
    const AnalyzingDialogInputs& inputs() const { return inputs_; }
    void setScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }

    int pageIndex() const { return pageIndex_; }
    ExportState exportState() const { return exportState_; }
    // What the export button does when pressed: nothing unless idle.
    void startExport();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void showPage(int index);
    QCoro::Task<> runExport(ExportAction action);

    AnalyzingDialogInputs inputs_;
    PrintFn print_;
    Scheduler scheduler_;
    int pageIndex_ = 0;
    ExportState exportState_ = ExportState::idle;
    QVBoxLayout* column_;
    QPointer<QWidget> content_;
};

// The colours of the pill's levels and of the dots: faint white, green, amber and red.
QColor statusColour(SessionStatusLevel level);
QColor lightColour(AafCheckLight light);
QColor barColour(BarColour colour);

} // namespace mirelo
