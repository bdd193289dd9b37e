/*
 * Keeps a working copy of the category list, changes it by index and writes the whole list to the
 * shared set-up after each edit. A listener on the same set-up brings in changes made elsewhere; a
 * flag raised around the editor's own save lets it tell the two apart. The row widgets hold their
 * index in their callbacks, so an edit that changes the order or the count must rebuild them,
 * while a rename leaves them alone. The routes to choose from arrive through a coroutine that ends
 * in a message for the user, whether the read worked or not.
 */
#include "ui/settings/export_categories_editor.h"

#include "core/support/detached_task.h"
#include "io/settings/export_setup_notifier.h"
#include "services/protools/export_engine.h"
#include "services/protools/pstl_service.h"
#include "ui/common/look.h"
#include "ui/settings/settings_notice.h"
#include "ui/settings/settings_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <functional>

namespace mirelo {
namespace {

constexpr int kHealthCheckRounds = 3;
constexpr QRgb kRemoveHover = 0xFFF44336;

// An underlined text link that takes the accent while the pointer is over it.
class ExportLinkText : public QLabel {
public:
    ExportLinkText(const QString& label, std::function<void()> onTap, QWidget* parent)
        : QLabel(label, parent), onTap_(std::move(onTap)) {
        QFont font = look::font(13, QFont::Medium);
        font.setUnderline(true);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        look::setTextColour(*this, look::secondaryText());
    }

protected:
    void enterEvent(QEnterEvent*) override {
        look::setTextColour(*this, QColor::fromRgba(look::accent));
    }
    void leaveEvent(QEvent*) override { look::setTextColour(*this, look::secondaryText()); }
    // Letting go outside the link cancels the click.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            onTap_)
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The six dots a row is dragged by. A drag ends where the button is let go; the owner turns
// that point into the new place.
class DragHandle : public QWidget {
public:
    DragHandle(std::function<void(QPoint global)> onDrop, QWidget* parent)
        : QWidget(parent), onDrop_(std::move(onDrop)) {
        setFixedSize(14, 20);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(look::white(0.35));
        // The dots sit at x 4.5 and 9.5 and at y 5, 10 and 15, so the pattern is centred on the 14
        // by 20 handle.
        for (int column = 0; column < 2; ++column)
            for (int line = 0; line < 3; ++line)
                painter.drawEllipse(QPointF(4.5 + column * 5, 5 + line * 5), 1.4, 1.4);
    }
    // Handling the press also accepts it, which QWidget's default would not do. The handle thus
    // stays the mouse's target, and the release reaches it even when the pointer is over another
    // row by then.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            setCursor(Qt::ClosedHandCursor);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        setCursor(Qt::OpenHandCursor);
        // The point is global because the owner compares it with the rows' places on the screen. A
        // plain click is reported too; it lands on the handle's own row, which the owner treats as
        // no move.
        if (event->button() == Qt::LeftButton && onDrop_)
            onDrop_(event->globalPosition().toPoint());
    }

private:
    std::function<void(QPoint)> onDrop_;
};

// The route field: the route's name, or what to do to get one; a click opens the route menu.
class RouteField : public QLabel {
public:
    // `opens` changes just the colour and the cursor. A click calls onTap_ either way; with no
    // routes read, openRouteMenu() answers null and no menu appears.
    RouteField(const QString& text, bool opens, std::function<void()> onTap, QWidget* parent)
        : QLabel(text, parent), onTap_(std::move(onTap)) {
        setFont(look::font(13));
        setMinimumWidth(160);
        setContentsMargins(10, 5, 10, 5);
        look::setTextColour(*this, opens ? look::primaryText() : look::disabledText());
        setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 10); border: 1px solid "
                                     "rgba(255, 255, 255, 26); border-radius: 6px;"));
        if (opens)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onTap_)
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

// A cross that turns red under the pointer.
class RemoveButton : public QWidget {
public:
    explicit RemoveButton(std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), onTap_(std::move(onTap)) {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Remove category"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(hovered_ ? QColor::fromRgba(kRemoveHover) : look::white(0.45), 1.6,
                            Qt::SolidLine, Qt::RoundCap));
        // The inset of 7 leaves a 10 by 10 cross in the middle of the 24 by 24 click target.
        const QRectF box = QRectF(rect()).adjusted(7, 7, -7, -7);
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomLeft());
    }
    void enterEvent(QEnterEvent*) override { setHovered(true); }
    void leaveEvent(QEvent*) override { setHovered(false); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            onTap_)
            onTap_();
    }

private:
    void setHovered(bool hovered) {
        hovered_ = hovered;
        update();
    }
    std::function<void()> onTap_;
    bool hovered_ = false;
};

QLabel* columnLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(look::font(11, QFont::DemiBold, 0.06));
    look::setTextColour(*label, look::disabledText());
    return label;
}

} // namespace

QString RouteReadMessages::read(std::size_t count) {
    return QStringLiteral("Read %1 routes from Pro Tools.").arg(count);
}

QCoro::Task<QString> readRouteOutputs(PstlService& proTools, ExportEngine& engine,
                                      ExportSetupNotifier& exportSetup) {
    try {
        if (!co_await proTools.healthCheck(kHealthCheckRounds))
            co_return QLatin1String(RouteReadMessages::notRunning);
        // A session that cannot be read counts as none.
        OrderedJson session = OrderedJson::object();
        // The inner catch leaves `session` as the empty object, so the name lookup below fails and
        // the user is asked to open a session. Without it the outer catch would report a failed
        // I/O read instead.
        try {
            session = co_await proTools.getCurrentSession();
        } catch (...) {
        }
        const auto name = session.find("session_name");
        if (name == session.end() || !name->is_string() || name->get<std::string>().empty())
            co_return QLatin1String(RouteReadMessages::noSession);
        std::vector<RouteOutput> routes = co_await engine.fetchRouteOutputs();
        // Counted first, because the next line moves the vector away.
        const std::size_t count = routes.size();
        exportSetup.setRouteOutputs(std::move(routes));
        co_return RouteReadMessages::read(count);
    } catch (...) {
        // Covers the health check, the route read and the storing. refreshIo() counts on getting a
        // message back in each case, since it resets its reading flag only after this returns.
        co_return QLatin1String(RouteReadMessages::failed);
    }
}

// Taking the category out shifts the later ones up by one, so a target behind it drops by one.
// With A B C, `from` 0 and `to` 3, `to` becomes 2, the list shrinks to B C, and A goes in at 2: B
// C A. With `from` 2 and `to` 0 nothing is adjusted and the result is C A B. `to` equal to `from`
// or `from` + 1 gives the same order back, and an index out of range returns the list unchanged.
std::vector<ExportCategory> withCategoryMoved(std::vector<ExportCategory> categories,
                                              std::size_t from, std::size_t to) {
    if (from >= categories.size() || to > categories.size())
        return categories;
    if (from < to)
        --to;
    ExportCategory moved = std::move(categories[from]);
    categories.erase(categories.begin() + std::ptrdiff_t(from));
    categories.insert(categories.begin() + std::ptrdiff_t(to), std::move(moved));
    return categories;
}

// seen_ is copied from draft_, so draft_ must stay declared before it in the class. Both start
// equal to the set-up, which keeps the listener from taking the first unrelated notice for an
// outside change.
ExportCategoriesEditor::ExportCategoriesEditor(ExportSetupNotifier& exportSetup,
                                               PstlService& proTools, ExportEngine& engine,
                                               QWidget* parent)
    : QWidget(parent), exportSetup_(exportSetup), proTools_(proTools), engine_(engine),
      draft_(exportSetup.value().categories), seen_(draft_),
      seenRoutes_(exportSetup.value().routeOutputs) {
    auto* heading = new QHBoxLayout;
    heading->addWidget(buildPageTitle(QLatin1String(title), this));
    heading->addStretch(1);
    refreshLink_ = new ExportLinkText(
        QLatin1String(refreshText), [this] { fireAndForget(refreshIo()); }, this);
    heading->addWidget(refreshLink_, 0, Qt::AlignVCenter);

    auto* intro = new QLabel(QStringLiteral("A category ties a name to a Pro Tools bus or output "
                                            "— selecting it in a print pulls in every track that "
                                            "feeds that route."),
                             this);
    intro->setWordWrap(true);
    intro->setFont(look::font(13));
    look::setTextColour(*intro, look::secondaryText());

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("categoriesPanel"));
    panel->setStyleSheet(QStringLiteral("#categoriesPanel { background: rgba(0, 0, 0, 46); "
                                        "border: 1px solid rgba(255, 255, 255, 20); "
                                        "border-radius: 8px; }"));
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(14, 12, 14, 12);
    panelColumn->setSpacing(8);
    auto* labels = new QHBoxLayout;
    labels->setSpacing(10);
    // Stands in for the drag handle of a row, 14 wide, and the gap of 10 after it. The number
    // label's width of 22 and the closing 24 likewise match the position label and the remove
    // button, so a change to a row's measures belongs here too.
    labels->addSpacing(14 + 10);
    auto* number = columnLabel(QStringLiteral("#"), panel);
    number->setFixedWidth(22);
    labels->addWidget(number);
    labels->addWidget(columnLabel(QStringLiteral("CATEGORY"), panel), 1);
    labels->addWidget(columnLabel(QStringLiteral("ROUTING SOURCE"), panel), 1);
    labels->addSpacing(24);
    panelColumn->addLayout(labels);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(4);
    panelColumn->addLayout(rows_);
    panelColumn->addWidget(new ExportLinkText(
                               QLatin1String(addText), [this] { addCategory(); }, panel),
                           0, Qt::AlignLeft);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addLayout(heading);
    column->addWidget(intro);
    column->addSpacing(8);
    column->addWidget(panel);
    column->addStretch(1);

    // Needs rows_ to be in the panel's layout already, as the new rows take their parent from it.
    rebuildRows();
    // A change of the categories from elsewhere (a preset applied, a settings file imported,
    // the file read at start) replaces the rows; the editor's own saves keep them, so a name
    // being typed keeps its field.
    subscription_ = exportSetup_.listen([this](const ExportSetupState& state) {
        // When the categories changed as well, the rebuild is left to the code below, so an
        // outside change of both builds the rows once.
        if (state.routeOutputs != seenRoutes_) {
            seenRoutes_ = state.routeOutputs;
            if (state.categories == seen_)
                rebuildRows(); // the route fields read differently now
        }
        if (state.categories == seen_)
            return;
        // Noted before the own-edit test, so that the editor's own save counts as seen too.
        // Otherwise the next notice, say of new routes, would look like an outside change of the
        // categories.
        seen_ = state.categories;
        if (ownEdit_) {
            ownEdit_ = false;
            return;
        }
        draft_ = state.categories;
        rebuildRows();
    });
}

ExportCategoriesEditor::~ExportCategoriesEditor() = default;

void ExportCategoriesEditor::afterEdit() {
    // Must be raised before the save, as the listener tests it during the notice that
    // setAllCategories() sends. This relies on the notice arriving before that call returns, since
    // the flag is lowered right after it.
    ownEdit_ = true;
    (void)exportSetup_.setAllCategories(draft_); // a failed write is silent; the list stays
    // Nothing changed in the set-up (the same list again): no notice cleared the flag.
    ownEdit_ = false;
    exportSetup_.rehydrateFavorites();
}

void ExportCategoriesEditor::addCategory() {
    draft_ = withCustomCategoryAdded(std::move(draft_));
    afterEdit();
    rebuildRows();
}

void ExportCategoriesEditor::removeCategory(std::size_t index) {
    // The remove button queues its call, so the list may have become shorter since the click; an
    // index past the end does nothing.
    if (index >= draft_.size())
        return;
    draft_.erase(draft_.begin() + std::ptrdiff_t(index));
    afterEdit();
    rebuildRows();
}

// Runs on each keystroke and so saves each time. It leaves out rebuildRows(), which would replace
// the very field being typed in and lose its focus and cursor.
void ExportCategoriesEditor::renameCategory(std::size_t index, const QString& name) {
    if (index >= draft_.size())
        return;
    draft_[index] = draft_[index].copyWith({.name = name});
    afterEdit();
}

void ExportCategoriesEditor::chooseRoute(std::size_t index, const RouteOutput& route) {
    if (index >= draft_.size())
        return;
    draft_[index] = draft_[index].copyWith({.routeOutput = std::optional<RouteOutput>(route)});
    afterEdit();
    rebuildRows();
}

void ExportCategoriesEditor::moveCategory(std::size_t from, std::size_t to) {
    // The list is moved out and assigned back; an index out of range returns it unchanged, so
    // draft_ is never left empty by a refused move.
    draft_ = withCategoryMoved(std::move(draft_), from, to);
    afterEdit();
    rebuildRows();
}

QString ExportCategoriesEditor::routeFieldText(std::size_t index) const {
    // Tested first, so a category that has a route still shows this text as long as the set-up
    // holds no routes.
    if (exportSetup_.value().routeOutputs.empty())
        return QLatin1String(noRoutesText);
    if (index < draft_.size() && draft_[index].routeOutput)
        return draft_[index].routeOutput->displayName();
    return QString::fromUtf8(chooseRouteText);
}

QMenu* ExportCategoriesEditor::openRouteMenu(std::size_t index) {
    const auto& routes = exportSetup_.value().routeOutputs;
    // The size of draft_ is tested as well as that of rowWidgets_, because an empty list still has
    // one row widget, the "No categories yet." label.
    if (routes.empty() || index >= draft_.size() || index >= rowWidgets_.size())
        return nullptr;
    // The editor is the parent, not the row, so the menu survives the rebuild that choosing a
    // route sets off.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(settingsMenuStyle());
    menu->setFixedWidth(routeMenuWidth);
    const QString current =
        draft_[index].routeOutput ? draft_[index].routeOutput->displayName() : QString();
    for (const auto& route : routes) {
        const QString tag =
            route.type == QStringLiteral("bus") ? QStringLiteral("BUS") : QStringLiteral("OUT");
        QAction* action = menu->addAction(tag + QStringLiteral("   ") + route.displayName());
        action->setCheckable(true);
        // Routes are matched by display name. The null test matters because a null QString equals
        // an empty one: a category without a route would otherwise tick a route with an empty
        // name.
        action->setChecked(!current.isNull() && route.displayName() == current);
        const QString id = draft_[index].id;
        // The id and the route are captured as copies, since the menu stays open after this
        // function returns and a refresh may replace the set-up's route list meanwhile.
        connect(action, &QAction::triggered, this, [this, id, route] {
            // The row may have moved while the menu was open: find it by its category.
            for (std::size_t i = 0; i < draft_.size(); ++i)
                if (draft_[i].id == id)
                    chooseRoute(i, route);
        });
    }
    // Found by the object name set in rebuildRows(). RouteField has no Q_OBJECT of its own, so the
    // search asks for its base, QLabel.
    QWidget* field = rowWidgets_[index]->findChild<QLabel*>(QStringLiteral("routeField"));
    QWidget* anchor = field ? field : rowWidgets_[index];
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
    return menu;
}

QCoro::Task<void> ExportCategoriesEditor::refreshIo() {
    if (reading_)
        co_return;
    // Set before the first suspension, so a second click during the read returns at once.
    reading_ = true;
    updateRefreshLink();
    // The editor may be destroyed while the read is suspended. Past the co_await no member may be
    // touched until this pointer has been checked.
    QPointer<ExportCategoriesEditor> self(this);
    const QString message = co_await readRouteOutputs(proTools_, engine_, exportSetup_);
    if (!self)
        co_return;
    reading_ = false;
    updateRefreshLink();
    lastMessage_ = message;
    showSettingsNotice(*this, message);
    Q_EMIT messageShown(message);
}

void ExportCategoriesEditor::updateRefreshLink() {
    // The reading text holds an ellipsis character outside Latin-1 and must be decoded as UTF-8;
    // the plain one is ASCII.
    refreshLink_->setText(reading_ ? QString::fromUtf8(readingText) : QLatin1String(refreshText));
}

void ExportCategoriesEditor::rebuildRows() {
    // A rebuild can start inside an event handler of a row's own child, such as the release of a
    // drag handle. Deleting at once would destroy that widget while its handler runs, so the rows
    // are hidden now and deleted later by the event loop.
    for (QWidget* row : rowWidgets_) {
        row->hide();
        row->deleteLater();
    }
    rowWidgets_.clear();
    while (QLayoutItem* item = rows_->takeAt(0)) {
        // The old rows still have the panel as parent and are already due for deletion, so just
        // their layout items go here; a widget without a parent would have no other owner.
        if (QWidget* widget = item->widget(); widget && !widget->parent())
            delete widget;
        delete item;
    }
    auto* parent = rows_->parentWidget();
    if (draft_.empty()) {
        auto* empty = new QLabel(QLatin1String(emptyText), parent);
        empty->setFont(look::font(13));
        look::setTextColour(*empty, look::disabledText());
        empty->setContentsMargins(0, 10, 0, 10);
        rows_->addWidget(empty);
        // Listed like a row, so that the next rebuild removes it.
        rowWidgets_.push_back(empty);
        return;
    }
    const bool routesRead = !exportSetup_.value().routeOutputs.empty();
    for (std::size_t i = 0; i < draft_.size(); ++i) {
        auto* row = new QWidget(parent);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(10);
        line->addWidget(new DragHandle(
            [this, i](QPoint global) {
                // The insertion point: before the row under the pointer, or after it when the
                // pointer is in its lower half.
                std::size_t to = draft_.size();
                // Finds the first row whose middle lies below the pointer. With rows 30 high at
                // tops 0, 34 and 68, the middles are 15, 49 and 83: a drop at 60 gives `to` 2, and
                // dragging row 0 there puts it second. A drop below 83 keeps `to` at the list's
                // size, the end.
                for (std::size_t r = 0; r < rowWidgets_.size(); ++r) {
                    const QRect box(rowWidgets_[r]->mapToGlobal(QPoint(0, 0)),
                                    rowWidgets_[r]->size());
                    if (global.y() < box.top() + box.height() / 2) {
                        to = r;
                        break;
                    }
                }
                // Both values mean the row's present place, just before or just after itself, so
                // nothing is saved or rebuilt.
                if (to != i && to != i + 1)
                    moveCategory(i, to);
            },
            row));
        auto* position = new QLabel(QString::number(i + 1), row);
        position->setFixedWidth(22);
        position->setFont(look::font(13));
        look::setTextColour(*position, look::secondaryText());
        line->addWidget(position);
        auto* name = new QLineEdit(draft_[i].name, row);
        name->setObjectName(QStringLiteral("categoryName"));
        // textEdited reports typing but not text set by code. The captured index stays right
        // because each edit that shifts the rows builds new ones.
        connect(name, &QLineEdit::textEdited, this,
                [this, i](const QString& text) { renameCategory(i, text); });
        line->addWidget(name, 1);
        auto* route = new RouteField(
            routeFieldText(i), routesRead, [this, i] { openRouteMenu(i); }, row);
        route->setObjectName(QStringLiteral("routeField"));
        line->addWidget(route, 1);
        line->addWidget(new RemoveButton(
            [this, i] {
                // Not while the button's own row is being torn down under the click.
                QMetaObject::invokeMethod(
                    this, [this, i] { removeCategory(i); }, Qt::QueuedConnection);
            },
            row));
        rows_->addWidget(row);
        rowWidgets_.push_back(row);
    }
}

} // namespace mirelo
