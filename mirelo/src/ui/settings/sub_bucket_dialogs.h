// The dialogs a sub-category row opens: the tag picker ("What lands in …?"), which moves the
// category's catalogue tags in and out of one bucket on a draft of the tag homes, and the rename
// dialog of a bucket.
#pragma once

#include "core/model/categories_settings.h"
#include "core/operations/sub_buckets.h"
#include "core/support/print.h"
#include "ui/common/hover_progress.h"

#include <QAbstractButton>
#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace mirelo {

enum class ChipVariant { here, general, elsewhere };

// A rounded pill: a here chip is tinted with the accent and starts with "×"; general and
// elsewhere chips are neutral (elsewhere fainter) and start with "+". The second text follows
// the label in small dim type.
class PickerChip : public QAbstractButton {
    Q_OBJECT
public:
    PickerChip(QString label, QString second, ChipVariant variant, QWidget* parent = nullptr);

    ChipVariant variant() const { return variant_; }
    const QString& second() const { return second_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString second_;
    ChipVariant variant_;
    HoverProgress hover_; // 120 ms
};

// A titled group of chips (the title in capitals), or its placeholder in dim italics.
class PickerSection : public QWidget {
    Q_OBJECT
public:
    PickerSection(const QString& title, std::vector<PickerChip*> chips,
                  const QString& placeholder = QStringLiteral("\u2014"), QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const std::vector<PickerChip*>& chips() const { return chips_; }
    // The placeholder shown without chips; empty when there are chips.
    QString placeholderText() const;

private:
    QString title_;
    std::vector<PickerChip*> chips_;
    QString placeholder_;
};

class TagPickerDialog : public QDialog {
    Q_OBJECT
public:
    using OnAnswer = std::function<void(std::optional<sub_buckets::TagHomes>)>;
    static constexpr int width = 460;

    TagPickerDialog(Category category, QString bucket, QString bucketName,
                    const CategorySettings& settings, OnAnswer onAnswer, QWidget& window);

    const sub_buckets::TagHomes& draft() const { return draft_; }
    // The sections shown, from the top.
    std::vector<PickerSection*> sections() const;
    QString titleText() const;
    QString lineText() const;
    // Moves `tag` here, or to General when it is here.
    void tap(const QString& tag);
    // "Done": answers the draft; "Cancel" and dismissal answer nothing.
    void accept() override;

private:
    void rebuildSections();
    void answer(std::optional<sub_buckets::TagHomes> homes);

    Category category_;
    QString bucket_;
    QString bucketName_;
    CategorySettings settings_;
    OnAnswer onAnswer_;
    sub_buckets::TagHomes draft_;
    bool answered_ = false;
    QWidget* sections_ = nullptr;
    QVBoxLayout* sectionColumn_;
};

class SubRenameDialog : public QDialog {
    Q_OBJECT
public:
    using OnAnswer = std::function<void(std::optional<QString>)>;

    // `catalogueLabel` is the hint and brings "Reset"; none for a custom bucket.
    SubRenameDialog(const QString& current, const std::optional<QString>& catalogueLabel,
                    OnAnswer onAnswer, QWidget& window, PrintFn print = printToStdout);

    QLineEdit& field() const { return *field_; }
    bool hasReset() const { return hasReset_; }
    // "Save" and Enter: the field's text; "Reset": the empty text.
    void save();
    void reset();

private:
    void answer(std::optional<QString> text);

    OnAnswer onAnswer_;
    QLineEdit* field_;
    bool hasReset_;
    bool answered_ = false;
};

} // namespace mirelo
