// The home page. For now it holds the drop area for AAF files; the analysis of a dropped file
// and the timeline come with their own screens.
#pragma once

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

class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);
    AafDropArea* dropArea() const { return dropArea_; }

private:
    AafDropArea* dropArea_;
};

} // namespace mirelo
