/*
 * Shows a picture list as rows and reports what the user does with them. Additions go to m_list
 * first and reach the views when announceAppended() raises m_shown to the list's size;
 * m_batchDepth holds that back while a batch is open. The mouse and key handlers compare the
 * selection before and after the base class acts to decide whether to emit userSelectionChanged().
 * Drags pass through localFiles() and the filter before filesDropped() is emitted.
 */
#include "widgets/ListBox.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <algorithm>

namespace velmora::widgets {

namespace {

constexpr int kItemHeight = 13;

class FixedHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight};
    }
};

} // namespace

PictureListModel::PictureListModel(QObject* parent) : QAbstractListModel(parent)
{
}

int PictureListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children. Entries not yet announced are left out, as the views
    // must not ask for them.
    return parent.isValid() ? 0 : m_shown;
}

QVariant PictureListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
        const std::string_view entry = m_list.view(index.row());
        return QString::fromLocal8Bit(entry.data(), static_cast<qsizetype>(entry.size()));
    }
    return {};
}

// With 3 rows shown and 5 entries stored, rows 3 to 4 are announced. m_shown changes between the
// begin and end calls, as Qt requires of the row count.
void PictureListModel::announceAppended()
{
    if (m_batchDepth > 0)
        return;
    const int now = m_list.size();
    if (now > m_shown) {
        beginInsertRows(QModelIndex(), m_shown, now - 1);
        m_shown = now;
        endInsertRows();
    }
}

void PictureListModel::append(std::string_view entry)
{
    m_list.append(entry);
    announceAppended();
}

void PictureListModel::appendAll(const std::vector<std::string>& entries)
{
    // Entries that fitted before a full list raised are announced as well.
    struct Announce {
        PictureListModel* model;
        ~Announce() { model->announceAppended(); }
    } announce{this};
    // Locals are destroyed in reverse order: Leave lowers the depth first, then Announce finds it
    // at 0 and tells the views. Declared the other way round, the announcement would be held back.
    // Inside an outer batch the depth stays above 0 and the rows wait for endBatch().
    ++m_batchDepth;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{m_batchDepth};
    m_list.appendAll(entries);
}

void PictureListModel::removeAt(int index)
{
    if (index < 0 || index >= m_list.size())
        return;
    // An entry the views have not been told about goes silently; announcing its removal would name
    // a row they do not know.
    if (index < m_shown) {
        beginRemoveRows(QModelIndex(), index, index);
        m_list.removeAt(index);
        --m_shown;
        endRemoveRows();
    } else {
        m_list.removeAt(index);
    }
}

void PictureListModel::clear()
{
    beginResetModel();
    m_list.clear();
    m_shown = 0;
    endResetModel();
}

void PictureListModel::assignList(PictureList list)
{
    beginResetModel();
    m_list = std::move(list);
    m_shown = m_list.size();
    endResetModel();
}

void PictureListModel::assign(const std::vector<std::string>& entries)
{
    beginResetModel();
    // Runs also when appendAll() throws, so the reset is always closed and m_shown matches the
    // entries that got in.
    struct End {
        PictureListModel* model;
        ~End()
        {
            model->m_shown = model->m_list.size();
            model->endResetModel();
        }
    } end{this};
    m_list.clear();
    m_shown = 0;
    m_list.appendAll(entries);
}

void PictureListModel::beginBatch()
{
    ++m_batchDepth;
}

// Batches nest: only the close that brings the depth to 0 announces. A close without an open
// leaves the depth at 0.
void PictureListModel::endBatch()
{
    if (m_batchDepth > 0)
        --m_batchDepth;
    announceAppended();
}

ListBox::ListBox(QWidget* parent) : QListView(parent), m_model(new PictureListModel(this))
{
    setModel(m_model);
    setItemDelegate(new FixedHeightDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);
    setLayoutMode(QListView::SinglePass);
    // Files from the file manager; the view's own row moving stays off.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);

    // The view moves the selection to the next row when the selected row goes; a list box
    // leaves nothing selected instead.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (m_selectedRemoved)
            selectionModel()->clearSelection();
        m_selectedRemoved = false;
    });
}

// The selected row is noted before the base class runs, because that already moves the selection
// on. If row 4 is selected and removed, the flag is set and the rowsRemoved handler clears the new
// selection; with none selected, -1 is below any first row.
void ListBox::rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    const int selected = itemIndex();
    m_selectedRemoved = selected >= first && selected <= last;
    QListView::rowsAboutToBeRemoved(parent, first, last);
}

int ListBox::itemIndex() const
{
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ListBox::setItemIndex(int index)
{
    // Any index out of range clears the selection, not just -1.
    if (index < 0 || index >= m_model->rowCount()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex i = m_model->index(index);
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    scrollTo(i);
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    // A single-selection list box never deselects by a click; a click on empty space changes
    // nothing.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    if (event && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        // Other buttons leave the selection alone; keyboard moves and left presses on a row select
        // just that row.
        if (mouse->button() != Qt::LeftButton)
            return QItemSelectionModel::NoUpdate;
    }
    return QItemSelectionModel::ClearAndSelect;
}

void ListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const int before = itemIndex();
    const bool onItem = indexAt(event->position().toPoint()).isValid();
    QListView::mousePressEvent(event);
    const int after = itemIndex();
    // Pressing the selected row again leaves the index unchanged but still emits, because onItem
    // is true. A press on empty space changes nothing and stays silent.
    if (after >= 0 && (after != before || onItem))
        emit userSelectionChanged();
}

void ListBox::mouseMoveEvent(QMouseEvent* event)
{
    const int before = itemIndex();
    QListView::mouseMoveEvent(event);
    if (itemIndex() != before && itemIndex() >= 0)
        emit userSelectionChanged();
}

void ListBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double-click is a press for the list: the second press selects again.
    mousePressEvent(event);
}

namespace {

// The local files a drag carries, in its order; empty when it carries anything else too.
QStringList localFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        // One URL that is not local empties the whole result, which acceptsAny() then refuses.
        if (!url.isLocalFile())
            return {};
        files.push_back(url.toLocalFile());
    }
    return files;
}

} // namespace

void ListBox::setDropFilter(std::function<bool(const QString&)> accepts)
{
    m_accepts = std::move(accepts);
}

bool ListBox::acceptsAny(const QStringList& files) const
{
    // An empty list gives false even without a filter, so drags without local files are refused.
    return std::any_of(files.begin(), files.end(),
                       [this](const QString& file) { return !m_accepts || m_accepts(file); });
}

void ListBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (!acceptsAny(localFiles(event->mimeData()))) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ListBox::dragMoveEvent(QDragMoveEvent* event)
{
    // Anywhere over the list: the files go to its end, whatever row is under the pointer.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ListBox::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void ListBox::dropEvent(QDropEvent* event)
{
    const QStringList files = localFiles(event->mimeData());
    if (!acceptsAny(files)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // One accepted file lets the whole drop through, so the receiver also gets files the filter
    // would refuse.
    emit filesDropped(files);
}

void ListBox::keyPressEvent(QKeyEvent* event)
{
    // The keypad's Delete counts too; with Shift, Ctrl or Alt held, the key goes to the base
    // class.
    if (event->key() == Qt::Key_Delete && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        emit deletePressed();
        return;
    }
    const int before = itemIndex();
    QListView::keyPressEvent(event);
    if (itemIndex() != before && itemIndex() >= 0)
        emit userSelectionChanged();
}

} // namespace velmora::widgets
