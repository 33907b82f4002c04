// Reading back what the control program's window shows, for the widget tests.
#pragma once

#include <QAction>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <string>
#include <vector>

// The status panel's cells, row by row, as the labels show them.
inline std::vector<std::vector<std::string>> ShownInfoRows(QWidget& panel) {
    std::vector<std::vector<std::string>> rows;
    auto* grid = qobject_cast<QGridLayout*>(panel.layout());
    for (int row = 0; grid != nullptr && row < grid->rowCount(); ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < grid->columnCount(); ++column) {
            QLayoutItem* item = grid->itemAtPosition(row, column);
            auto* label = item != nullptr ? qobject_cast<QLabel*>(item->widget()) : nullptr;
            // A cell that spans several columns is met once per column: take it once.
            if (label != nullptr && (column == 0 || grid->itemAtPosition(row, column - 1) != item))
                cells.push_back(label->text().toStdString());
        }
        if (!cells.empty())
            rows.push_back(cells);
    }
    return rows;
}

// The menu as text lines: "-" for a separator, "[x] text" for an enabled item, "[ ] text" for a greyed one.
inline std::vector<std::string> ShownMenu(const QMenu& menu) {
    std::vector<std::string> lines;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator())
            lines.push_back("-");
        else
            lines.push_back((action->isEnabled() ? "[x] " : "[ ] ") + action->text().toStdString());
    }
    return lines;
}

// Saves a grabbed widget; true when the file holds an image of the widget's size.
inline bool SaveGrab(QWidget& widget, const std::string& path) {
    const QPixmap picture = widget.grab();
    return !picture.isNull() && picture.save(QString::fromStdString(path), "PNG") &&
           QImage(QString::fromStdString(path)).size() == picture.size();
}
