// The home page. For now it holds the drop area for AAF files; one dropped AAF is analysed
// with the analysing dialog over the page. The timeline comes with its own screen.
#pragma once

#include "ui/home/home_workflow.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace mirelo {

// A dashed area that takes dropped AAF files (by their extension, in any case).
class AafDropArea : public QWidget {
    Q_OBJECT
public:
    explicit AafDropArea(QWidget* parent = nullptr);
    bool isDragOver() const { return dragOver_; }

    // The local AAF files among dropped addresses.
    static QStringList aafPaths(const QList<QUrl>& urls);

Q_SIGNALS:
    void aafsDropped(const QStringList& paths);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool dragOver_ = false;
};

class AnalyzingDialog;
class AppContext;

class HomePage : public QWidget {
    Q_OBJECT
public:
    // Without a context the page only shows the drop area.
    explicit HomePage(QWidget* parent = nullptr);
    // The page of the application: a dropped AAF starts its workflow. Hooks left empty but
    // the report's export get their steps when their screens exist; the export writes through
    // the desktop's file dialog.
    HomePage(AppContext& context, HomeWorkflowHooks hooks, QWidget* parent = nullptr,
             PrintFn print = printToStdout);

    AafDropArea* dropArea() const { return dropArea_; }
    HomeWorkflow* workflow() const { return workflow_; }
    AnalyzingDialog* analyzingDialog() const { return dialog_; }
    // The dimmed layer that holds the dialog over the page.
    QWidget* analyzingLayer() const { return layer_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void dropped(const QStringList& paths);
    void refreshDialog();

    AafDropArea* dropArea_;
    HomeWorkflow* workflow_ = nullptr;
    QWidget* layer_ = nullptr;
    AnalyzingDialog* dialog_ = nullptr;
};

} // namespace mirelo
