#pragma once

#include "picturelist/PictureList.h"

#include <QAbstractListModel>
#include <QListView>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::widgets {

// Shows a PictureList without copying it: one row per entry, the entry's bytes decoded from the
// local 8-bit encoding. The model tells its views about rows only after the store has changed
// (rowCount() reports what the views were told), so a batch of appends costs one notification.
class PictureListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit PictureListModel(QObject* parent = nullptr);

    const PictureList& list() const { return m_list; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void append(std::string_view entry);
    void appendAll(const std::vector<std::string>& entries);
    void removeAt(int index);
    void clear();
    // Replaces every entry; the views are reset once.
    void assign(const std::vector<std::string>& entries);
    // Replaces the store with another list; the views are reset once.
    void assignList(PictureList list);

    // While a batch is open, appends reach the store but not the views; closing it announces
    // all new rows at once, which keeps the selection.
    void beginBatch();
    void endBatch();

private:
    void announceAppended();

    PictureList m_list;
    int m_shown = 0;
    int m_batchDepth = 0;
};

// The list box: single selection, uniform rows of 13 pixels, no widget item per entry.
// userSelectionChanged() is emitted when the user picks an entry with the mouse or the keyboard
// (also when clicking the entry that is already selected), never for changes made in code.
class ListBox : public QListView {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);

    PictureListModel& items() { return *m_model; }
    const PictureList& list() const { return m_model->list(); }
    int count() const { return m_model->list().size(); }

    // Selected index, -1 when none.
    int itemIndex() const;
    // Selects in code (-1 clears); emits nothing for the user.
    void setItemIndex(int index);

    // Which dropped files the list takes: a drag that carries none of them is refused (and the
    // pointer says so). Without a filter every local file is taken.
    void setDropFilter(std::function<bool(const QString&)> accepts);

    // RAII batch of appends (see PictureListModel::beginBatch).
    class Batch {
    public:
        explicit Batch(ListBox& box) : m_model(box.items()) { m_model.beginBatch(); }
        ~Batch() { m_model.endBatch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        PictureListModel& m_model;
    };

signals:
    void userSelectionChanged();
    // Local files and folders dropped on the list, in the drag's order.
    void filesDropped(const QStringList& paths);
    // The Delete key, pressed in the list.
    void deletePressed();

protected:
    void rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    bool acceptsAny(const QStringList& files) const;

    PictureListModel* m_model;
    bool m_selectedRemoved = false;
    std::function<bool(const QString&)> m_accepts;
};

} // namespace velmora::widgets
